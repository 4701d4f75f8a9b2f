#include "KovCore/link/KovUdpReadPacer.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

using namespace std::chrono;
using TimePoint = KovUdpReadPacer::TimePoint;

namespace {

// What a stock kernel reports for its largest receive buffer (net.core.rmem_max doubled), and what
// it charges a small datagram on loopback.
constexpr int kStockBuffer = 425984;
constexpr int kChargeBytes = 768;

// Any steady-clock reading far from its epoch, as a real one is.
const TimePoint kStart = TimePoint(seconds(1000));

TimePoint at(qint64 us)
{
    return kStart + microseconds(us);
}

struct Outcome
{
    qint64 delivered = 0;
    qint64 lost = 0;
    qint64 wakeUps = 0; // reads the link thread woke for
    int waits = 0;
    milliseconds longestWait{0};
    qint64 maxLatencyUs = 0; // from a datagram's arrival to its read
    qint64 markLatencyUs = -1; // of the datagram arriving at markUs
    int firstWaitAfterMarkMs = -1;
    milliseconds longestWaitAfterMark{0}; // begun a pacing period or more after the mark, in traffic
    bool settled = true; // back to reading as datagrams come within a second of the last one
};

// A socket with a receive buffer, fed on a schedule and read the way the link thread reads it:
// each announced datagram at once (a pass of up to 64, then one more through the socket) unless
// the pacer asks for a wait, and after a wait in passes until it is empty. Reads take no time.
Outcome drive(const std::vector<qint64> &arrivalsUs, int bufferBytes, qint64 markUs)
{
    constexpr qint64 kPass = 64;
    KovUdpReadPacer pacer;
    pacer.restart(at(0));
    Outcome out;
    std::deque<qint64> queue;
    std::size_t next = 0;
    qint64 now = 0;
    qint64 deadline = 0;
    bool waiting = false;
    bool backlog = false;
    auto admit = [&] {
        for (; next < arrivalsUs.size() && arrivalsUs[next] <= now; ++next) {
            if (qint64(queue.size() + 1) * kChargeBytes > bufferBytes)
                ++out.lost;
            else
                queue.push_back(arrivalsUs[next]);
        }
    };
    auto take = [&](qint64 wanted) {
        const qint64 n = std::min<qint64>(wanted, qint64(queue.size()));
        for (qint64 i = 0; i < n; ++i) {
            const qint64 arrived = queue.front();
            queue.pop_front();
            out.maxLatencyUs = std::max(out.maxLatencyUs, now - arrived);
            if (arrived == markUs && out.markLatencyUs < 0)
                out.markLatencyUs = now - arrived;
        }
        out.delivered += n;
        pacer.took(n);
        return n;
    };
    auto beginWait = [&](milliseconds wait) {
        pacer.waitBegan(at(now));
        waiting = true;
        deadline = now + duration_cast<microseconds>(wait).count();
        ++out.waits;
        out.longestWait = std::max(out.longestWait, wait);
        if (markUs >= 0 && now >= markUs) {
            if (out.firstWaitAfterMarkMs < 0)
                out.firstWaitAfterMarkMs = int(wait.count());
            // The wait that saw the change first was set by what came before it, and the waits
            // after the traffic by the silence.
            if (now >= markUs + duration_cast<microseconds>(KovUdpReadPacer::kPace).count()
                && next < arrivalsUs.size())
                out.longestWaitAfterMark = std::max(out.longestWaitAfterMark, wait);
        }
    };
    for (;;) {
        if (!waiting) {
            if (queue.empty()) {
                if (next == arrivalsUs.size())
                    break;
                now = std::max(now, arrivalsUs[next]);
            }
            admit();
            if (const auto wait = pacer.announced(at(now), backlog, [bufferBytes] { return bufferBytes; })) {
                beginWait(*wait);
                continue;
            }
            ++out.wakeUps;
            backlog = take(kPass) == kPass;
            take(1);
            continue;
        }
        now = deadline;
        if (next == arrivalsUs.size() && queue.empty() && now > arrivalsUs.back() + 1000000) {
            out.settled = false;
            break;
        }
        admit();
        ++out.wakeUps;
        pacer.waitEnded(at(now), double(qint64(queue.size()) * kChargeBytes), bufferBytes);
        while (take(kPass) == kPass) {
        }
        backlog = false;
        if (const auto wait = pacer.drained(at(now)))
            beginWait(*wait);
        else
            waiting = false;
    }
    return out;
}

// count datagrams gapUs apart from startUs; returns where the next would come.
qint64 append(std::vector<qint64> &arrivals, qint64 startUs, int count, qint64 gapUs)
{
    for (int i = 0; i < count; ++i)
        arrivals.push_back(startUs + i * gapUs);
    return startUs + count * gapUs;
}

// Ten datagrams a millisecond on a large buffer, each read as it comes, until the pacer offers a
// wait (the first window closes); now ends where it did.
KovUdpReadPacer::Wait untilWaitOffered(KovUdpReadPacer &pacer, qint64 &now)
{
    KovUdpReadPacer::Wait wait;
    for (; now < 20000; now += 100) {
        wait = pacer.announced(at(now), false, [] { return 20 * kStockBuffer; });
        if (wait)
            break;
        pacer.took(1);
    }
    return wait;
}

} // namespace

class TestKovUdpReadPacer : public QObject
{
    Q_OBJECT
private slots:
    void traffic_data();
    void traffic();
    void refusedWaitReadsAsTheyComeAndOffersAgain();
    void unknownQueueKeepsTheWait();
};

void TestKovUdpReadPacer::traffic_data()
{
    // Two stretches of traffic with a quiet spell between; the mark is the second stretch's first
    // datagram.
    QTest::addColumn<int>("firstCount");
    QTest::addColumn<qint64>("firstGapUs");
    QTest::addColumn<qint64>("quietUs");
    QTest::addColumn<int>("thenCount");
    QTest::addColumn<qint64>("thenGapUs");
    QTest::addColumn<int>("bufferBytes");
    QTest::addColumn<bool>("waits");
    QTest::addColumn<bool>("inPasses"); // fewer wake-ups than a quarter of the datagrams
    QTest::addColumn<int>("longestWaitMs");
    // Of the mark's read (-1: not judged), and of the first wait begun at or after it (-1: none).
    QTest::addColumn<qint64>("markLatencyUs");
    QTest::addColumn<int>("firstWaitAfterMarkMs");
    QTest::addColumn<int>("longestWaitAfterMarkMs"); // -1: not judged

    // Half a datagram a millisecond is not dense: every one is read as it comes.
    QTest::newRow("trickle") << 400 << qint64(2000) << qint64(0) << 0 << qint64(0) << kStockBuffer << false << false
                             << 0 << qint64(-1) << -1 << -1;
    // The datagram that ends a quiet spell is read at once, and a burst shorter than a pacing
    // window of such datagrams never waits, even one past what the buffer holds.
    QTest::newRow("burst after quiet") << 1 << qint64(0) << qint64(50000) << 2000 << qint64(1) << kStockBuffer
                                       << false << false << 0 << qint64(0) << -1 << 0;
    QTest::newRow("burst after a trickle") << 40 << qint64(2000) << qint64(2000) << 2000 << qint64(1) << kStockBuffer
                                           << false << false << 0 << qint64(0) << -1 << 0;
    // A fleet's telemetry (4000 a second) is read on the timer, the wait growing to the longest.
    QTest::newRow("dense steady traffic") << 4000 << qint64(250) << qint64(0) << 0 << qint64(0) << kStockBuffer
                                          << true << true << 10 << qint64(-1) << -1 << -1;
    // Dense traffic again after a pause starts over with the shortest wait.
    QTest::newRow("dense after a pause") << 2000 << qint64(250) << qint64(30000) << 2000 << qint64(250)
                                         << kStockBuffer << true << true << 10 << qint64(0) << 1 << 10;
    // 10 000 a second fill a quarter of a stock buffer in just over a pacing period: still waited
    // for, and the gathering stays far from what the buffer holds.
    QTest::newRow("stock buffer, dense at its limit") << 10000 << qint64(100) << qint64(0) << 0 << qint64(0)
                                                      << kStockBuffer << true << true << 10 << qint64(-1) << -1 << -1;
    // What the waits measured of the kernel's charge per datagram (less than first assumed) lets a
    // later, denser stretch wait too.
    QTest::newRow("stock buffer, denser after a pause") << 10000 << qint64(100) << qint64(30000) << 6000
                                                        << qint64(83) << kStockBuffer << true << true << 10
                                                        << qint64(0) << 1 << 10;
    // 100 000 a second would fill a stock buffer within a few milliseconds: read as they come,
    // as a plain reader would.
    QTest::newRow("stock buffer near full") << 20000 << qint64(10) << qint64(0) << 0 << qint64(0) << kStockBuffer
                                            << false << false << 0 << qint64(-1) << -1 << -1;
    // A sender held from its core for a few milliseconds leaves a gap in such traffic: the window
    // across the gap says slow, and the traffic after it is read as it comes too.
    QTest::newRow("stock buffer near full, gap of 5 ms") << 10000 << qint64(10) << qint64(5000) << 10000 << qint64(10)
                                                         << kStockBuffer << false << false << 0 << qint64(0) << -1
                                                         << 0;
    // The same rate on a buffer twenty times as large leaves room for the longest wait.
    QTest::newRow("raised buffer") << 20000 << qint64(10) << qint64(0) << 0 << qint64(0) << 20 * kStockBuffer << true
                                   << true << 10 << qint64(-1) << -1 << -1;
    // A rate that quadruples in the middle of a wait loses nothing, and the waits after it shorten
    // to what the new rate leaves room for.
    QTest::newRow("rate quadruples while waiting") << 5000 << qint64(100) << qint64(100) << 20000 << qint64(25)
                                                   << kStockBuffer << true << true << 10 << qint64(-1) << -1 << 3;
    // Five times the rate from the start of a wait leaves the buffer over half full: the rate that
    // came is not known then, and the rest is read as it comes.
    QTest::newRow("stock buffer half full") << 5000 << qint64(100) << qint64(100) << 25000 << qint64(20)
                                            << kStockBuffer << true << false << 10 << qint64(-1) << -1 << 0;
}

void TestKovUdpReadPacer::traffic()
{
    QFETCH(int, firstCount);
    QFETCH(qint64, firstGapUs);
    QFETCH(qint64, quietUs);
    QFETCH(int, thenCount);
    QFETCH(qint64, thenGapUs);
    QFETCH(int, bufferBytes);
    QFETCH(bool, waits);
    QFETCH(bool, inPasses);
    QFETCH(int, longestWaitMs);
    QFETCH(qint64, markLatencyUs);
    QFETCH(int, firstWaitAfterMarkMs);
    QFETCH(int, longestWaitAfterMarkMs);

    std::vector<qint64> arrivals;
    // Traffic starts well after the link opened, as it does on a real link.
    qint64 t = append(arrivals, 100000, firstCount, firstGapUs);
    const qint64 markUs = thenCount > 0 ? t - firstGapUs + quietUs : -1;
    append(arrivals, markUs, thenCount, thenGapUs);
    const qint64 total = qint64(arrivals.size());

    const Outcome out = drive(arrivals, bufferBytes, markUs);
    qInfo("%lld datagrams: %lld wake-ups, %d waits, longest %lld ms, latency up to %.1f ms, lost %lld", total,
          out.wakeUps, out.waits, qint64(out.longestWait.count()), double(out.maxLatencyUs) / 1000, out.lost);

    QVERIFY(out.settled);
    QCOMPARE(out.lost, qint64(0));
    QCOMPARE(out.delivered, total);
    QCOMPARE(out.waits > 0, waits);
    QCOMPARE(out.longestWait, milliseconds(longestWaitMs));
    // Nothing waits in the socket longer than the longest wait.
    QVERIFY(out.maxLatencyUs <= duration_cast<microseconds>(KovUdpReadPacer::kPace).count());
    QCOMPARE(out.wakeUps * 4 < total, inPasses);
    if (!waits)
        QCOMPARE(out.maxLatencyUs, qint64(0));
    if (markLatencyUs >= 0) {
        QCOMPARE(out.markLatencyUs, markLatencyUs);
        QCOMPARE(out.firstWaitAfterMarkMs, firstWaitAfterMarkMs);
    }
    if (longestWaitAfterMarkMs >= 0)
        QCOMPARE(int(out.longestWaitAfterMark.count()), longestWaitAfterMarkMs);
}

void TestKovUdpReadPacer::refusedWaitReadsAsTheyComeAndOffersAgain()
{
    // Dense traffic on a large buffer: the pacer asks for a wait, which the link refuses while it
    // awaits a reply, and asks again at the next datagram.
    KovUdpReadPacer pacer;
    pacer.restart(at(0));
    const auto buffer = [] { return 20 * kStockBuffer; };
    qint64 now = 0;
    const KovUdpReadPacer::Wait wait = untilWaitOffered(pacer, now);
    QCOMPARE(wait, KovUdpReadPacer::Wait(KovUdpReadPacer::kMinPace));
    pacer.waitRefused(at(now));
    QVERIFY(!pacer.waiting());
    QCOMPARE(pacer.announced(at(now + 100), false, buffer), KovUdpReadPacer::Wait(KovUdpReadPacer::kMinPace));
    // A pass that left more waiting is finished first.
    QCOMPARE(pacer.announced(at(now + 200), true, buffer), KovUdpReadPacer::Wait());

    // Refused after a wait that found the traffic still dense: the next datagram may wait again.
    now += 200;
    pacer.waitBegan(at(now));
    now += 1000;
    pacer.waitEnded(at(now), 10.0 * kChargeBytes, 20.0 * kStockBuffer);
    pacer.took(10);
    const auto next = pacer.drained(at(now));
    QCOMPARE(next, KovUdpReadPacer::Wait(milliseconds(2)));
    pacer.waitRefused(at(now));
    QVERIFY(!pacer.waiting());
    QCOMPARE(pacer.announced(at(now + 100), false, buffer), KovUdpReadPacer::Wait(milliseconds(2)));
}

void TestKovUdpReadPacer::unknownQueueKeepsTheWait()
{
    // When the kernel's count cannot be read the wait stays as it was, and the traffic is taken
    // as still dense.
    KovUdpReadPacer pacer;
    pacer.restart(at(0));
    qint64 now = 0;
    const KovUdpReadPacer::Wait wait = untilWaitOffered(pacer, now);
    QVERIFY(wait);
    pacer.waitBegan(at(now));
    pacer.waitEnded(at(now + 1000), std::nullopt, 0);
    QCOMPARE(pacer.drained(at(now + 1000)), KovUdpReadPacer::Wait(KovUdpReadPacer::kMinPace));
    QVERIFY(pacer.waiting());
}

QTEST_GUILESS_MAIN(TestKovUdpReadPacer)
#include "tst_kovudpreadpacer.moc"
