// UDP link: datagrams in through a real loopback socket to the link's datagram handler, and sends
// made while the link is flooded.
//
//   bench_udp_link                                   all cases
//   bench_udp_link --benchmark_filter=SendUnderFlood
//
// plain: 1 reads with a plain reader (a thread blocked in recv) in place of the link, on the same
// buffer, to set beside the link's row.
//
// rcvbuf: 0 leaves the link's receive buffer as this machine's kernel grants it; 212992 sets it,
// once the link is open, to what a stock kernel grants (net.core.rmem_max), whatever this one
// allows.
//
// Every rate is taken over the sending window only (the time the sender ran), never over the wait
// for stragglers afterwards; that window is also the reported (manual) time.
//
// Where the process may use four cores or more, the sender runs on a core apart from the reading
// thread, as a vehicle on another machine would: on a shared core the reader woken by a burst
// waits for the sender's time slice.
//
// Counters:
//   sent_per_s, delivered_per_s   datagrams per second sent / handed to the handler in the window
//   loss                          share of the sent datagrams that never reached the handler
//   MB/s(dec)                     delivered payload, 10^6 bytes per second (bytes_per_second beside
//                                 it is Google Benchmark's, in 2^20 bytes per second)
//   link_cpu                      CPU time of the link thread (or the plain reader) over the
//                                 window, in cores (1 = one core busy all the time)
//   proc_cpu                      CPU time of all threads of the process (sender included) over the
//                                 window, in cores
//   link_cpu_us_per_dgram         link thread CPU per delivered datagram, in microseconds
//   proc_cpu_us_per_dgram         CPU time of all threads of the process (sender included) over the
//                                 window per datagram delivered in it, in microseconds
//   wake_ups_per_dgram            times the reading thread went to sleep and woke again over the
//                                 window, per datagram delivered in it (1: a wake-up for each)
//   send_p50_ms, send_p99_ms, send_max_ms   how long sendData took, in milliseconds
//   sends_failed                  sends that returned false
//   lossless_per_s                (Lossless) the highest rate, in datagrams per second, at which a
//                                 paced run of one second lost no datagram
//   lossy_per_s                   (Lossless) the lowest rate tried that lost datagrams; 0 when none
//                                 did
//   sender_ceiling_per_s          (Lossless) the lowest rate the sender could not keep (three
//                                 tries); 0 when it kept every rate tried
//   sender_limited                (Lossless) 1 when the search ended at the sender's ceiling, not
//                                 at a rate the link lost datagrams at: the link's own ceiling lies
//                                 higher
//   max_catch_up                  the most datagrams the sender sent back to back to catch up with
//                                 its schedule (Lossless: over the runs that counted)
//
// A run of the lossless search counts when the sender sent 95 % of its rate over the second; it is
// judged by what was sent and what was delivered in that window. The sender's catch-up bursts
// after a late wake-up (timer jitter: a few hundred datagrams on a busy machine) are part of the
// traffic a vehicle's radio hands over too, so they are reported, not held against the run. A run
// that does not count is tried again.
//   granted_rcvbuf                the receive buffer as the kernel reports it, in bytes
//
// Burst (a trickle or a quiet spell, then a burst of 2000 datagrams back to back, four times what
// a stock buffer holds, into a fresh link or plain reader on a stock buffer; 15 rounds):
//   first_read_delay_us           median over the rounds of the time from sending the burst's first
//                                 datagram to its handler call, in microseconds (a lost one counts
//                                 as later than any)
//   first_read_delay_max_us       the same, the slowest round (-1: its first datagram was lost)
//   burst_loss                    median over the rounds of the share of the burst lost

#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"

#include "../BenchMain.h"
#include "tests/support/LoopbackUdp.h"
#include "tests/support/UdpReceiveBufferCap.h"
#include "tests/support/TestNet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDatagramSize = 64;
constexpr int kRunSeconds = 2;

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// How often the thread went to sleep and woke again so far; 0 when unknown.
qint64 wakeUpsOf(pid_t tid)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (tid <= 0 || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return 0;
}

void spinFor(std::chrono::nanoseconds cost)
{
    const auto end = Clock::now() + cost;
    while (Clock::now() < end) {}
}

// A UDP link on a free loopback port whose handler counts what it gets, optionally spending a set
// time on every datagram. Its plain sends go to a loopback sink nobody reads. With plainReader the
// link is left closed and a plain reader (a thread blocked in recv) counts on a port of its own
// instead: what a plain reader keeps on the same buffer, to set beside the link.
class IngestRig
{
public:
    explicit IngestRig(std::chrono::nanoseconds handlerCost = {}, int receiveBufferCap = 0, bool plainReader = false)
        : m_recvPort(TestNet::freeUdpPort())
        , m_link(std::make_unique<KovUdpSocketLink>())
    {
        m_sink.bind(QHostAddress::LocalHost, 0);
        if (plainReader) {
            m_plain = std::make_unique<LoopbackUdp::PlainReader>(
                receiveBufferCap, [this](const char *data, qint64 size) { count(data, size); });
            m_recvPort = m_plain->port();
            m_grantedReceiveBuffer = UdpReceiveBufferCap::grantedFor(m_recvPort);
        } else {
            m_link->registerRecvdDatagramHandleFunc(
                [this, handlerCost](const KovDatagramSource &sender, const QByteArray &data) {
                    if (handlerCost.count() > 0)
                        spinFor(handlerCost);
                    benchmark::DoNotOptimize(sender.port);
                    count(data.constData(), data.size());
                });
            auto config = std::make_shared<KovUdpSocketLinkConfig>(m_sink.localPort(), m_recvPort);
            config->setBroadcastAddress(QStringLiteral("127.0.0.1"));
            m_link->open(config);
            QElapsedTimer timer;
            timer.start();
            while (!m_link->isOpen() && timer.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!m_link->isOpen())
                return;
            m_grantedReceiveBuffer = receiveBufferCap > 0
                                         ? UdpReceiveBufferCap::capBoundSocket(m_recvPort, receiveBufferCap)
                                         : UdpReceiveBufferCap::grantedFor(m_recvPort);
        }
        // One datagram through, so the reading thread's clock is known before any window starts.
        QUdpSocket warmUp;
        warmUp.writeDatagram(QByteArray(kDatagramSize, 'w'), QHostAddress(QHostAddress::LocalHost), m_recvPort);
        settle(1);
    }

    bool ready() const
    {
        return (m_link->isOpen() || (m_plain && m_plain->port() != 0))
               && m_haveLinkClock.load(std::memory_order_acquire);
    }
    quint16 port() const { return m_recvPort; }
    KovUdpSocketLink &link() { return *m_link; }
    qint64 delivered() const { return m_delivered.load(std::memory_order_relaxed); }
    qint64 bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    double linkCpu() const { return cpuSeconds(m_linkClock); }
    qint64 linkWakeUps() const { return wakeUpsOf(m_linkTid); }
    // When the handler got the first datagram that starts with kMark (steady clock, ns); -1: none
    // yet.
    static constexpr char kMark = 'M';
    qint64 markedAtNs() const { return m_markedAtNs.load(std::memory_order_acquire); }
    int grantedReceiveBuffer() const { return m_grantedReceiveBuffer; }
    // Puts the calling thread, which sends to the rig and then ends, apart from the reading
    // thread.
    void placeSender() const { m_cores.placeSender(0); }

    // Waits until count datagrams arrived in all or nothing more came for quietMs.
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
    // Called in the reading thread for every datagram.
    void count(const char *data, qint64 size)
    {
        if (!m_haveLinkClock.load(std::memory_order_acquire)) {
            pthread_getcpuclockid(pthread_self(), &m_linkClock);
            m_linkTid = ::gettid();
            m_haveLinkClock.store(true, std::memory_order_release);
        }
        if (size > 0 && data[0] == kMark && m_markedAtNs.load(std::memory_order_relaxed) < 0)
            m_markedAtNs.store(steadyNs(), std::memory_order_release);
        m_bytes.fetch_add(size, std::memory_order_relaxed);
        m_delivered.fetch_add(1, std::memory_order_relaxed);
    }

    // First, so that the reading thread starts on the receivers' cores.
    LoopbackUdp::CoreSplit m_cores;
    quint16 m_recvPort;
    QUdpSocket m_sink;
    std::atomic<qint64> m_delivered{0};
    std::atomic<qint64> m_bytes{0};
    std::atomic_bool m_haveLinkClock{false};
    clockid_t m_linkClock{};
    pid_t m_linkTid = 0;
    std::atomic<qint64> m_markedAtNs{-1};
    int m_grantedReceiveBuffer = 0;
    // Last, so they go first: their threads call the handler, which uses the members above.
    std::unique_ptr<LoopbackUdp::PlainReader> m_plain;
    std::unique_ptr<KovUdpSocketLink> m_link;
};

// What a run looked like at its start and at the end of its sending window.
struct Snapshot
{
    Clock::time_point at;
    qint64 delivered = 0;
    qint64 bytes = 0;
    double linkCpu = 0;
    double procCpu = 0;
    qint64 wakeUps = 0;

    static Snapshot take(const IngestRig &rig)
    {
        return {Clock::now(),     rig.delivered(), rig.bytes(), rig.linkCpu(), cpuSeconds(CLOCK_PROCESS_CPUTIME_ID),
                rig.linkWakeUps()};
    }
};

// Reports the window from start to windowEnd, then waits for the datagrams still on their way to
// count the loss and the link thread's cost per datagram.
void finishRun(benchmark::State &state, const IngestRig &rig, const Snapshot &start, const Snapshot &windowEnd,
               qint64 sent)
{
    const double window = std::chrono::duration<double>(windowEnd.at - start.at).count();
    state.SetIterationTime(window);
    const qint64 deliveredInWindow = windowEnd.delivered - start.delivered;
    const qint64 bytesInWindow = windowEnd.bytes - start.bytes;
    state.SetItemsProcessed(deliveredInWindow);
    state.SetBytesProcessed(bytesInWindow);
    state.counters["sent_per_s"] = double(sent) / window;
    state.counters["delivered_per_s"] = double(deliveredInWindow) / window;
    state.counters["MB/s(dec)"] = double(bytesInWindow) / window / 1e6;
    state.counters["link_cpu"] = (windowEnd.linkCpu - start.linkCpu) / window;
    state.counters["proc_cpu"] = (windowEnd.procCpu - start.procCpu) / window;
    state.counters["proc_cpu_us_per_dgram"] =
        deliveredInWindow > 0 ? (windowEnd.procCpu - start.procCpu) * 1e6 / double(deliveredInWindow) : 0.0;
    state.counters["wake_ups_per_dgram"] =
        deliveredInWindow > 0 ? double(windowEnd.wakeUps - start.wakeUps) / double(deliveredInWindow) : 0.0;
    state.counters["granted_rcvbuf"] = double(rig.grantedReceiveBuffer());

    rig.settle(start.delivered + sent);
    const qint64 delivered = rig.delivered() - start.delivered;
    state.counters["loss"] = sent > 0 ? double(sent - delivered) / double(sent) : 0.0;
    state.counters["link_cpu_us_per_dgram"] =
        delivered > 0 ? (rig.linkCpu() - start.linkCpu) * 1e6 / double(delivered) : 0.0;
}

// What a paced sender did: how many datagrams it sent, and the most it sent back to back.
struct Sending
{
    qint64 sent = 0;
    qint64 maxCatchUp = 0;
};

// Sends rate datagrams a second for seconds to the rig, on its own schedule: datagram i leaves at
// i / rate seconds, sent in catch-up bursts. The socket is connected, so the kernel keeps its
// route, and the thread's timer slack is a microsecond, so its short sleeps end when asked: the
// sender keeps up with rates a plain loopback socket would fall behind. Called in a thread of its
// own, which ends with the sending.
Sending sendPaced(const IngestRig &rig, qint64 rate, int seconds, Clock::time_point start)
{
    Sending sending;
    rig.placeSender();
    const int fd = LoopbackUdp::connectedSocket(rig.port());
    if (fd < 0)
        return sending;
    const unsigned long previousSlack = static_cast<unsigned long>(::prctl(PR_GET_TIMERSLACK));
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
    const QByteArray datagram(kDatagramSize, 'v');
    const qint64 total = rate * seconds;
    while (sending.sent < total) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const qint64 due = std::min<qint64>(total, qint64(elapsed * double(rate)) + 1);
        sending.maxCatchUp = std::max(sending.maxCatchUp, due - sending.sent);
        for (; sending.sent < due; ++sending.sent)
            ::send(fd, datagram.constData(), std::size_t(datagram.size()), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::prctl(PR_SET_TIMERSLACK, previousSlack);
    ::close(fd);
    return sending;
}

// sendPaced in a sender thread of its own, waited for.
Sending sendPacedApart(const IngestRig &rig, qint64 rate, int seconds, Clock::time_point start)
{
    Sending sending;
    std::thread([&] { sending = sendPaced(rig, rate, seconds, start); }).join();
    return sending;
}

void BM_UdpLinkIngestPaced(benchmark::State &state)
{
    const qint64 rate = state.range(0);
    IngestRig rig({}, int(state.range(1)), state.range(2) != 0);
    if (!rig.ready()) {
        state.SkipWithError("the UDP link did not open");
        return;
    }
    for (auto _ : state) {
        const Snapshot start = Snapshot::take(rig);
        const Sending sending = sendPacedApart(rig, rate, kRunSeconds, start.at);
        finishRun(state, rig, start, Snapshot::take(rig), sending.sent);
        state.counters["max_catch_up"] = double(sending.maxCatchUp);
    }
}
BENCHMARK(BM_UdpLinkIngestPaced)
    ->ArgNames({"rate", "rcvbuf", "plain"})
    ->ArgsProduct({{10000, 50000, 100000}, {0, UdpReceiveBufferCap::kStockRmemMax}, {0}})
    ->Args({100000, UdpReceiveBufferCap::kStockRmemMax, 1})
    // A hundred vehicles' telemetry: the link gathers it and reads it in passes, waking far less
    // often than once a datagram as the plain reader does.
    ->Args({4000, UdpReceiveBufferCap::kStockRmemMax, 0})
    ->Args({4000, UdpReceiveBufferCap::kStockRmemMax, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A trickle of a datagram every trickle_ms (0: a quiet spell of 50 ms instead), then a burst of
// 2000 datagrams back to back, into a fresh link (what one burst taught it stays out of the next)
// or plain reader on a stock buffer, 15 rounds: how soon the burst's first datagram reaches the
// handler, and how much of the burst is lost. The time reported is the rounds' sending windows.
void BM_UdpLinkBurst(benchmark::State &state)
{
    constexpr int kRounds = 15;
    constexpr int kTrickle = 40;
    constexpr int kBurst = 2000;
    const auto trickleGap = std::chrono::milliseconds(state.range(0));
    const bool plain = state.range(1) != 0;
    for (auto _ : state) {
        std::vector<qint64> delaysNs;
        std::vector<double> losses;
        double windows = 0;
        for (int round = 0; round < kRounds; ++round) {
            IngestRig rig({}, UdpReceiveBufferCap::kStockRmemMax, plain);
            if (!rig.ready()) {
                state.SkipWithError("the UDP link did not open");
                return;
            }
            const Snapshot start = Snapshot::take(rig);
            qint64 markSentNs = 0;
            qint64 trickleSent = 0;
            std::thread([&] {
                rig.placeSender();
                const int fd = LoopbackUdp::connectedSocket(rig.port());
                ::prctl(PR_SET_TIMERSLACK, 1000UL);
                const QByteArray datagram(kDatagramSize, 'b');
                if (trickleGap.count() == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                } else {
                    auto next = Clock::now();
                    for (int i = 0; i < kTrickle; ++i, next += trickleGap) {
                        std::this_thread::sleep_until(next);
                        trickleSent += ::send(fd, datagram.constData(), std::size_t(datagram.size()), 0) > 0;
                    }
                    std::this_thread::sleep_until(next);
                }
                QByteArray first = datagram;
                first[0] = IngestRig::kMark;
                markSentNs = steadyNs();
                ::send(fd, first.constData(), std::size_t(first.size()), 0);
                for (int i = 1; i < kBurst; ++i)
                    ::send(fd, datagram.constData(), std::size_t(datagram.size()), 0);
                ::close(fd);
            }).join();
            windows += std::chrono::duration<double>(Clock::now() - start.at).count();
            rig.settle(start.delivered + trickleSent + kBurst);
            const qint64 markedAt = rig.markedAtNs();
            delaysNs.push_back(markedAt < 0 ? std::numeric_limits<qint64>::max() : markedAt - markSentNs);
            losses.push_back(double(kBurst - (rig.delivered() - start.delivered - trickleSent)) / kBurst);
        }
        std::sort(delaysNs.begin(), delaysNs.end());
        std::sort(losses.begin(), losses.end());
        const auto us = [](qint64 ns) { return ns == std::numeric_limits<qint64>::max() ? -1.0 : double(ns) / 1e3; };
        state.SetIterationTime(windows);
        state.counters["first_read_delay_us"] = us(delaysNs[delaysNs.size() / 2]);
        state.counters["first_read_delay_max_us"] = us(delaysNs.back());
        state.counters["burst_loss"] = losses[losses.size() / 2];
    }
}
BENCHMARK(BM_UdpLinkBurst)
    ->ArgNames({"trickle_ms", "plain"})
    ->ArgsProduct({{0, 2}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One paced run of a second at the given rate: whether every datagram sent arrived, and whether
// the sender kept its rate over the window (a sender that falls behind says nothing about the
// link).
struct Probe
{
    bool lossless = false;
    bool counts = false;
    qint64 maxCatchUp = 0;
};

constexpr int kProbeTries = 3;

Probe probeRate(const IngestRig &rig, qint64 rate)
{
    Probe probe;
    for (int attempt = 0; attempt < kProbeTries && !probe.counts; ++attempt) {
        const Snapshot start = Snapshot::take(rig);
        const Sending sending = sendPacedApart(rig, rate, 1, start.at);
        const double window = std::chrono::duration<double>(Clock::now() - start.at).count();
        rig.settle(start.delivered + sending.sent);
        probe.lossless = rig.delivered() - start.delivered == sending.sent;
        probe.counts = double(sending.sent) / window >= 0.95 * double(rate);
        probe.maxCatchUp = sending.maxCatchUp;
    }
    return probe;
}

// The highest rate the link takes without losing a datagram: the rate doubles from 10000 a
// second until a run loses datagrams or the sender cannot keep it, then the gap below that rate is
// halved until it is within 5 %. Only runs whose sender kept the rate count; a rate the sender
// cannot keep bounds the search like a lossy one, so the answer is the sender's ceiling where the
// link loses nothing below it. The time reported is the whole search's.
void BM_UdpLinkIngestLossless(benchmark::State &state)
{
    IngestRig rig({}, int(state.range(0)), state.range(1) != 0);
    if (!rig.ready()) {
        state.SkipWithError("the UDP link did not open");
        return;
    }
    constexpr qint64 kFirstRate = 10000;
    constexpr qint64 kMaxRate = 2000000;
    for (auto _ : state) {
        const auto searchStart = Clock::now();
        qint64 lossless = 0;
        qint64 lossy = 0;
        qint64 senderCeiling = 0; // the lowest rate the sender could not keep
        qint64 maxCatchUp = 0;
        const auto upper = [&] {
            if (lossy == 0)
                return senderCeiling;
            return senderCeiling == 0 ? lossy : std::min(lossy, senderCeiling);
        };
        const auto tryRate = [&](qint64 rate) {
            const Probe probe = probeRate(rig, rate);
            if (!probe.counts) {
                senderCeiling = senderCeiling == 0 ? rate : std::min(senderCeiling, rate);
                return;
            }
            maxCatchUp = std::max(maxCatchUp, probe.maxCatchUp);
            if (probe.lossless)
                lossless = std::max(lossless, rate);
            else
                lossy = lossy == 0 ? rate : std::min(lossy, rate);
        };
        for (qint64 rate = kFirstRate; rate <= kMaxRate && upper() == 0; rate *= 2)
            tryRate(rate);
        while (upper() > 0 && lossless > 0 && double(upper() - lossless) > 0.05 * double(upper()))
            tryRate((lossless + upper()) / 2);
        const bool senderLimited = senderCeiling > 0 && (lossy == 0 || senderCeiling < lossy);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - searchStart).count());
        state.counters["lossless_per_s"] = double(lossless);
        state.counters["lossy_per_s"] = double(lossy);
        state.counters["sender_ceiling_per_s"] = double(senderCeiling);
        state.counters["sender_limited"] = senderLimited ? 1.0 : 0.0;
        state.counters["max_catch_up"] = double(maxCatchUp);
        state.counters["granted_rcvbuf"] = double(rig.grantedReceiveBuffer());
    }
}
BENCHMARK(BM_UdpLinkIngestLossless)
    ->ArgNames({"rcvbuf", "plain"})
    ->Args({0, 0})
    ->Args({UdpReceiveBufferCap::kStockRmemMax, 0})
    ->Args({UdpReceiveBufferCap::kStockRmemMax, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The handler spends 20 us on every datagram, so it can take 50000 a second; inbound traffic comes
// at the given percentage of that. Meanwhile this thread sends through the link every 5 ms, as the
// GUI or the request queue would, and each send's time is recorded.
void BM_UdpLinkSendUnderFlood(benchmark::State &state)
{
    constexpr auto kHandlerCost = std::chrono::microseconds(20);
    constexpr qint64 kHandlerCapacity = 1000000 / 20;
    const qint64 rate = kHandlerCapacity * state.range(0) / 100;
    IngestRig rig(kHandlerCost);
    if (!rig.ready()) {
        state.SkipWithError("the UDP link did not open");
        return;
    }
    for (auto _ : state) {
        const Snapshot start = Snapshot::take(rig);
        std::atomic_bool sending{true};
        qint64 sent = 0;
        std::thread sender([&]() {
            sent = sendPaced(rig, rate, kRunSeconds, start.at).sent;
            sending = false;
        });
        std::vector<double> latenciesMs;
        int failed = 0;
        const QByteArray command(32, 'c');
        auto next = Clock::now();
        while (sending.load()) {
            next += std::chrono::milliseconds(5);
            const auto before = Clock::now();
            if (!rig.link().sendData(command))
                ++failed;
            latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            std::this_thread::sleep_until(next);
        }
        sender.join();
        finishRun(state, rig, start, Snapshot::take(rig), sent);

        std::sort(latenciesMs.begin(), latenciesMs.end());
        const auto at = [&latenciesMs](double share) {
            if (latenciesMs.empty())
                return 0.0;
            return latenciesMs[std::min(latenciesMs.size() - 1, size_t(share * double(latenciesMs.size())))];
        };
        state.counters["send_p50_ms"] = at(0.50);
        state.counters["send_p99_ms"] = at(0.99);
        state.counters["send_max_ms"] = latenciesMs.empty() ? 0.0 : latenciesMs.back();
        state.counters["sends"] = double(latenciesMs.size());
        state.counters["sends_failed"] = double(failed);
    }
}
BENCHMARK(BM_UdpLinkSendUnderFlood)
    ->Arg(50)
    ->Arg(200)
    ->ArgName("load_pct")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
