// UDP link ingest: how many datagrams per second reach the datagram handler, and how many are lost
// when a sender on loopback paces them at a fixed rate.
//
//   bench_udp_link                       all cases
//   bench_udp_link --benchmark_filter=Paced
//
// Counters: delivered_per_s (datagrams handed to the handler per second of the run), loss (share of
// sent datagrams that never reached the handler), sent_per_s (the rate the sender achieved).

#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"

#include "../BenchMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int kDatagramSize = 64;
constexpr int kRunSeconds = 2;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// A UDP link on a free loopback port whose handler counts what it gets.
class IngestRig
{
public:
    IngestRig()
        : m_recvPort(freeUdpPort())
        , m_link(std::make_unique<KovUdpSocketLink>())
    {
        m_link->registerRecvdDatagramHandleFunc([this](const QString &sender, const QByteArray &data) {
            benchmark::DoNotOptimize(sender.size() + data.size());
            m_delivered.fetch_add(1, std::memory_order_relaxed);
        });
        m_link->open(std::make_shared<KovUdpSocketLinkConfig>(9, m_recvPort));
        QElapsedTimer timer;
        timer.start();
        while (!m_link->isOpen() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    bool isOpen() const { return m_link->isOpen(); }
    quint16 port() const { return m_recvPort; }
    qint64 delivered() const { return m_delivered.load(std::memory_order_relaxed); }

    // Waits until count datagrams arrived or nothing more came for quietMs.
    void settle(qint64 count, int quietMs = 500) const
    {
        qint64 last = -1;
        QElapsedTimer quiet;
        quiet.start();
        while (delivered() < count) {
            const qint64 now = delivered();
            if (now != last) {
                last = now;
                quiet.restart();
            } else if (quiet.elapsed() > quietMs) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    quint16 m_recvPort;
    std::unique_ptr<KovUdpSocketLink> m_link;
    std::atomic<qint64> m_delivered{0};
};

// Waits for the datagrams still on their way, then reports the run that began at start.
void finishRun(benchmark::State &state, const IngestRig &rig, qint64 before, qint64 sent,
               std::chrono::steady_clock::time_point start)
{
    rig.settle(before + sent);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const qint64 delivered = rig.delivered() - before;
    state.counters["sent"] = double(sent);
    state.counters["delivered"] = double(delivered);
    state.counters["sent_per_s"] = double(sent) / seconds;
    state.counters["delivered_per_s"] = double(delivered) / seconds;
    state.counters["loss"] = sent > 0 ? double(sent - delivered) / double(sent) : 0.0;
}

// The sender keeps its own schedule: datagram i leaves at i / rate seconds, sent in catch-up bursts.
void BM_UdpLinkIngestPaced(benchmark::State &state)
{
    const qint64 rate = state.range(0);
    IngestRig rig;
    if (!rig.isOpen()) {
        state.SkipWithError("the UDP link did not open");
        return;
    }
    const QByteArray datagram(kDatagramSize, 'v');
    for (auto _ : state) {
        const qint64 before = rig.delivered();
        const qint64 total = rate * kRunSeconds;
        qint64 sent = 0;
        const auto start = std::chrono::steady_clock::now();
        std::thread sender([&]() {
            QUdpSocket socket;
            const QHostAddress to(QHostAddress::LocalHost);
            while (sent < total) {
                const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const qint64 due = std::min<qint64>(total, qint64(elapsed * double(rate)) + 1);
                for (; sent < due; ++sent)
                    socket.writeDatagram(datagram, to, rig.port());
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        sender.join();
        finishRun(state, rig, before, sent, start);
    }
}
BENCHMARK(BM_UdpLinkIngestPaced)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sender never has more than a window of datagrams in flight, so nothing overflows: the
// delivered rate is what the link sustains without loss.
void BM_UdpLinkIngestLossless(benchmark::State &state)
{
    const qint64 window = state.range(0);
    IngestRig rig;
    if (!rig.isOpen()) {
        state.SkipWithError("the UDP link did not open");
        return;
    }
    const QByteArray datagram(kDatagramSize, 'v');
    for (auto _ : state) {
        const qint64 before = rig.delivered();
        qint64 sent = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(kRunSeconds);
        {
            QUdpSocket socket;
            const QHostAddress to(QHostAddress::LocalHost);
            while (std::chrono::steady_clock::now() < end) {
                while (sent - (rig.delivered() - before) < window) {
                    socket.writeDatagram(datagram, to, rig.port());
                    ++sent;
                }
                std::this_thread::yield();
            }
        }
        finishRun(state, rig, before, sent, start);
    }
}
BENCHMARK(BM_UdpLinkIngestLossless)->Arg(256)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
