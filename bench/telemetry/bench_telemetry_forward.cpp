// Telemetry forwarding as the station runs it: a stand-in link thread cuts a serial stream of
// heartbeats and telemetry of four vehicles, the raw frames cross to the GUI thread (the
// benchmark's main thread) queued, the forwarding service hands the telemetry to its TCP server's
// thread, and real loopback clients (read in the main thread) take it. An iteration ends when
// every client has all telemetry bytes of one pass (with no client: when the GUI thread has taken
// every frame of the pass).
//
//   bench_telemetry_forward
//
// Units: frames is frames per second of wall time (all frames cut, heartbeats included);
// MB_per_s is decimal megabytes of forwarded telemetry per second per client; cpu_ns_per_frame is
// the CPU time of every thread of the process (link, GUI, server thread; the clients' reading
// included) per frame.

#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RawEb90FrameTranslator.h"
#include "VelmoraCore/telemetry/TelemetryTcpForwardService.h"

#include "../BenchMain.h"
#include "../BenchTelemetryStream.h"
#include "tests/support/TestNet.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 20000;
using BenchTelemetryStream::packed;
using BenchTelemetryStream::processCpuSeconds;
constexpr int kChunkSize = 512;

struct Stream
{
    QList<QByteArray> chunks;
    qint64 telemetryBytes = 0;
};

const Stream &stream()
{
    static const Stream built = [] {
        Stream s;
        QByteArray all;
        for (int i = 0; i < kFrames; ++i) {
            const QByteArray frame = packed(i);
            if (RawEb90FrameTranslator::isTelemetryFrame(frame))
                s.telemetryBytes += frame.size();
            all += frame;
        }
        for (qsizetype at = 0; at < all.size(); at += kChunkSize)
            s.chunks.append(all.mid(at, kChunkSize));
        return s;
    }();
    return built;
}

void BM_ForwardTelemetry(benchmark::State &state)
{
    const int clientCount = int(state.range(0));
    const quint16 port = TestNet::freeTcpPort();
    OskSettings *settings = OskSettings::getInstance();
    settings->setTelemetryTcpForwardEnabled(true);
    settings->setTelemetryTcpForwardPort(port);
    settings->setTelemetryTcpForwardMaxClients(5);

    VelmoraProtocolProcesser processer;
    TelemetryTcpForwardService service;
    const auto translator = std::make_shared<RawEb90FrameTranslator>();
    service.setFrameTranslator(translator);
    service.attachProtocolProcesser(&processer);
    service.startFromSettings();
    while (!service.isListening())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<qint64> received(clientCount, 0);
    for (int i = 0; i < clientCount; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(),
                         [&received, i, raw = socket.get()] { received[i] += raw->readAll().size(); });
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->waitForConnected(10000);
        clients.push_back(std::move(socket));
    }
    while (service.clientCount() < clientCount)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

    QThread linkThread;
    QObject linkContext;
    linkContext.moveToThread(&linkThread);
    linkThread.start();
    QObject guiContext;
    std::atomic<int> passesTaken{0};

    const Stream &s = stream();
    int passes = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        ++passes;
        QMetaObject::invokeMethod(
            &linkContext,
            [&] {
                for (const QByteArray &chunk : s.chunks)
                    processer.handleSerialLinkData(chunk, nullptr);
                // Queued behind the frames of the pass: when it runs, the GUI thread has them all.
                QMetaObject::invokeMethod(
                    &guiContext, [&passesTaken] { ++passesTaken; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        const auto done = [&] {
            if (passesTaken.load() < passes)
                return false;
            for (qint64 bytes : received) {
                if (bytes < s.telemetryBytes * passes)
                    return false;
            }
            return true;
        };
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    linkThread.quit();
    linkThread.wait();

    const double frames = double(kFrames) * double(passes);
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter(clientCount > 0 ? double(s.telemetryBytes) * passes / 1e6 : 0.0,
                                                    benchmark::Counter::kIsRate);
    state.counters["cpu_ns_per_frame"] = cpuSeconds * 1e9 / frames;
    clients.clear();
    service.stop();
}
BENCHMARK(BM_ForwardTelemetry)->Arg(0)->Arg(1)->Arg(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The forwarding reads the settings store: this run's settings go to a folder of its own, never
    // into the user's.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>()));
    return runBenchmarks(argc, argv);
}
