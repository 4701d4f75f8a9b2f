// One CLI request as a script sees it: a client connects to the station's endpoint over a real
// local socket, writes one framed request, waits for the reply frame and the close, as the
// command-line program does with its blocking waits. The server runs in a thread of its own with
// an event loop, standing in for the station's GUI thread; it reads the frame, parses it, has the
// router answer "system.ping" (whose params it ignores) and writes the reply.
//
//   bench_cli_ipc_server
//
// Units: the time column is wall time per request (µs for 1 KiB, ms for 4 MiB); cpu_us_per_req is
// the CPU time of every thread of the process (client and server together) per request;
// MB_per_s is decimal megabytes of request payload per second of wall time.

#include "VelmoraCore/cli/VelmoraCliIpcServer.h"
#include "VelmoraCore/cli/VelmoraCliProtocol.h"

#include "../BenchMain.h"
#include "../BenchTelemetryStream.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace {

// {"method":"system.ping","params":{"pad":"xx...x"}} of exactly `size` bytes, framed.
QByteArray framedPing(int size)
{
    const QByteArray head = R"({"method":"system.ping","apiVersion":"1","params":{"pad":")";
    const QByteArray tail = R"("}})";
    const QByteArray payload = head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
    return makeLengthPrefix(quint32(payload.size())) + payload;
}

// One exchange; false when no whole reply came.
bool exchange(const QString &endpoint, const QByteArray &request)
{
    QLocalSocket socket;
    socket.connectToServer(endpoint);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(5000))
        return false;
    QByteArray reply;
    quint32 length = 0;
    while (!readUInt32LE(reply, 0, &length) || reply.size() < qint64(length) + 4) {
        if (!socket.waitForReadyRead(5000))
            return false;
        reply += socket.readAll();
    }
    return reply.contains(R"("ok":true)");
}

class ServerThread
{
public:
    ServerThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server = std::make_unique<VelmoraCliIpcServer>(VelmoraCliServiceContext());
                m_server->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<VelmoraCliIpcServer> m_server;
};

void BM_CliRequest(benchmark::State &state)
{
    const int size = int(state.range(0));
    const QByteArray request = framedPing(size);
    const QString endpoint = VelmoraCliProtocol::endpointName();
    const double cpuStart = BenchTelemetryStream::processCpuSeconds();
    for (auto _ : state) {
        if (!exchange(endpoint, request)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    const double cpu = BenchTelemetryStream::processCpuSeconds() - cpuStart;
    const auto requests = double(state.iterations());
    state.counters["cpu_us_per_req"] = benchmark::Counter(cpu * 1e6 / requests);
    state.counters["MB_per_s"] = benchmark::Counter(double(size) * requests / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_CliRequest)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CliRequest)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>()));
    // A private folder for the endpoint, so a running station is never touched.
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ServerThread server;
    return runBenchmarks(argc, argv);
}
