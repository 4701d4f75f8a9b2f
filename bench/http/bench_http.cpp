// Throughput of one KovHttpManager against the local test server, and the time a reply spends
// between the server's last byte and the caller's callback (what the lane itself adds).
#include "tests/support/TestHttpServer.h"

#include "KovCore/http/KovHttpManager.h"
#include "KovCore/http/KovHttpRequest.h"

#include "../BenchMain.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

namespace {

// Points at the server on main's stack. It is set before the benchmarks run, so they dereference
// it without a null check.
TestHttpServer *g_server = nullptr;
constexpr int kBatch = 300;

// Info logging is what the station runs with; a null sink keeps the formatting and redaction cost
// without the console's.
void useLogging(bool info)
{
    // Built on the first call only. Later calls install the same logger again and just change its
    // level, so each benchmark sets its own level before it starts.
    static auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    spdlog::set_default_logger(logger);
    logger->set_level(info ? spdlog::level::info : spdlog::level::warn);
}

std::shared_ptr<KovHttpRequest> makeRequest(const std::function<void(int status)> &onReply)
{
    auto request = std::make_shared<KovHttpRequest>();
    request->setupData(KovHttpMethod::GET, g_server->url(QStringLiteral("/bench")), KovHttpParamsList{},
                       QMap<QString, QString>{{"uid", "7"}}, QByteArray());
    // The lambda keeps its own copy of onReply, since the reply arrives after makeRequest has
    // returned. Only the status is passed on.
    request->setRawDataReplyCbFunc([onReply](int status, const QByteArray &, int) { onReply(status); });
    return request;
}

// Args: lanes, concurrency per lane, info logging.
void BM_RequestsPerSecond(benchmark::State &state)
{
    useLogging(state.range(2) != 0);
    KovHttpManager manager(static_cast<quint8>(state.range(0)));
    manager.setConcurrentPerIns(static_cast<qint16>(state.range(1)));
    manager.start();

    int failures = 0;
    for (auto _ : state) {
        QEventLoop loop;
        int done = 0;
        for (int i = 0; i < kBatch; ++i) {
            // The callback holds references to loop, done and failures. That holds up because
            // exec() returns only once the 300th reply has quit the loop, so no counted callback
            // outlives them.
            manager.appendRequest(makeRequest([&](int status) {
                if (status != 200)
                    ++failures;
                // Failed replies count towards the batch too; otherwise one bad status would leave
                // the loop waiting forever.
                if (++done == kBatch)
                    loop.quit();
            }));
        }
        loop.exec();
        // Emptying the server's request record is kept out of the measured time, and stops it
        // growing from batch to batch.
        state.PauseTiming();
        g_server->clearRequests();
        state.ResumeTiming();
    }
    // kIsRate divides the total by the elapsed time: 10 iterations make 3000 requests, which over
    // 2 s reports 1500 per second.
    state.counters["req_per_s"] = benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
    state.counters["failures"] = failures;
    manager.stop();
}
BENCHMARK(BM_RequestsPerSecond)
    ->ArgNames({"lanes", "conc", "infolog"})
    ->Args({1, 1, 0})
    ->Args({1, 6, 0})
    ->Args({2, 6, 0})
    ->Args({1, 6, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One request at a time: callback time minus the time the server handed over its last byte.
void BM_LaneLatency(benchmark::State &state)
{
    useLogging(state.range(0) != 0);
    KovHttpManager manager(1);
    manager.setConcurrentPerIns(6);
    manager.start();

    std::vector<double> laneUs;
    std::vector<double> roundTripUs;
    for (auto _ : state) {
        QEventLoop loop;
        qint64 calledNs = 0;
        const qint64 sentNs = TestHttpServer::nowNs();
        manager.appendRequest(makeRequest([&](int) {
            calledNs = TestHttpServer::nowNs();
            loop.quit();
        }));
        loop.exec();
        state.PauseTiming();
        const auto seen = g_server->requests();
        // An iteration without a recorded answer time adds to neither vector, so both percentiles
        // cover the same requests.
        if (!seen.isEmpty() && seen.last().answeredNs > 0) {
            laneUs.push_back(double(calledNs - seen.last().answeredNs) / 1000.0);
            roundTripUs.push_back(double(calledNs - sentNs) / 1000.0);
        }
        g_server->clearRequests();
        state.ResumeTiming();
    }
    // Takes the vector by value, so sorting leaves the caller's samples in order. No samples gives
    // 0.
    auto percentile = [](std::vector<double> v, double p) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        // With 2000 samples, p = 0.99 picks index 1980; the min keeps p = 1 inside the vector.
        return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
    };
    state.counters["lane_us_p50"] = percentile(laneUs, 0.50);
    state.counters["lane_us_p99"] = percentile(laneUs, 0.99);
    state.counters["roundtrip_us_p50"] = percentile(roundTripUs, 0.50);
    manager.stop();
}
// The fixed iteration count gives both log settings the same number of requests, enough for a p99
// that isn't just the slowest sample.
BENCHMARK(BM_LaneLatency)
    ->ArgNames({"infolog"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(2000);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run their event loops.
    QCoreApplication app(argc, argv);
    TestHttpServer server;
    if (!server.start())
        return 1;
    server.route("GET", "/bench", TestHttpServer::Response::json(R"({"code":0,"data":{"uid":"u-1","items":[1,2,3]}})"));
    g_server = &server;

    return runBenchmarks(argc, argv);
}
