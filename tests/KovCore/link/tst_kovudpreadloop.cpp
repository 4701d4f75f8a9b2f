#include "KovCore/link/KovUdpReadLoop.h"
#include "KovCore/link/KovUdpSendChannel.h"

#include "UdpPacingFigures.h"

#include <QtTest>

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

using namespace std::chrono;
using namespace UdpPacingFigures;
using TimePoint = KovUdpReadLoop::TimePoint;

namespace {

struct Outcome
{
    qint64 delivered = 0;
    qint64 lost = 0;
    qint64 wakeUps = 0; // announcements and timer expiries the link thread woke for
    int waits = 0;
    milliseconds longestWait{0};
    qint64 maxLatencyUs = 0;   // from a datagram's arrival to its read
    qint64 markLatencyUs = -1; // of the datagram arriving at markUs
    int firstWaitAfterMarkMs = -1;
    milliseconds longestWaitAfterMark{0}; // begun a pacing period or more after the mark, in traffic
    bool settled = true;                  // back to reading as datagrams come within a second of the last one
    bool stranded = false;                // datagrams waited with neither the socket's notice nor the timer armed
    // After a send: when it was made, the longest latency of a datagram that came within the
    // reply window after it, and the waits begun in that window.
    qint64 sentAtUs = -1;
    qint64 replyWindowLatencyUs = 0;
    int replyWindowWaits = 0;
};

// A socket with a receive buffer fed on a schedule, its notice and the pace timer, on a clock that
// moves only between wake-ups (reads take no time). The notice announces what waits once, then
// stays silent until a read through the socket arms it again, as QUdpSocket's does.
class SimulatedSocket : public KovUdpReadLoop::Io
{
public:
    SimulatedSocket(const std::vector<qint64> &arrivalsUs, int bufferBytes, qint64 markUs)
        : m_arrivals(arrivalsUs)
        , m_bufferBytes(bufferBytes)
        , m_markUs(markUs)
    {
        m_channel->publish(1);
        m_loop.setSendChannel(m_channel);
        m_loop.opened();
    }

    // The station sends at sendAtUs (none when negative), from another thread: a reply is awaited.
    void sendAt(qint64 us) { m_sendAt = us; }

    Outcome run()
    {
        constexpr qint64 kNever = std::numeric_limits<qint64>::max();
        for (;;) {
            const bool pending = !m_queue.empty() || m_next < m_arrivals.size();
            const qint64 nextArrival = m_next < m_arrivals.size() ? m_arrivals[m_next] : kNever;
            const qint64 timerAt = m_timerArmed ? std::max(m_now, m_deadline) : kNever;
            const qint64 sendAt = m_sendAt >= 0 ? std::max(m_now, m_sendAt) : kNever;
            const qint64 noticeAt = !m_noticeArmed ? kNever : !m_queue.empty() ? m_now : nextArrival;
            const qint64 t = std::min({timerAt, sendAt, noticeAt});
            if (t == kNever) {
                m_out.stranded = pending;
                break;
            }
            if (t == timerAt && !pending && t > m_arrivals.back() + 1000000) {
                m_out.settled = false;
                break;
            }
            m_now = t;
            admit();
            if (t == timerAt) {
                ++m_out.wakeUps;
                m_timerArmed = false;
                m_loop.timerFired();
            } else if (t == sendAt) {
                m_sendAt = -1;
                m_out.sentAtUs = t;
                // The sender wakes the link thread only when it found it reading on its timer.
                if (m_channel->noteSend(at(t))) {
                    ++m_out.wakeUps;
                    m_loop.readNow();
                }
            } else {
                m_noticeArmed = false;
                ++m_out.wakeUps;
                m_loop.announced();
            }
        }
        return m_out;
    }

    KovUdpReadLoop &loop() { return m_loop; }
    KovUdpSendChannel &channel() { return *m_channel; }

    // KovUdpReadLoop::Io
    TimePoint now() const override { return at(m_now); }
    bool bound() const override { return true; }
    bool interrupted() const override { return false; }
    int receiveBatch(int wanted) override { return int(take(wanted)); }
    bool receiveArming() override
    {
        m_noticeArmed = true;
        return take(1) == 1;
    }
    int receiveBufferBytes() const override { return m_bufferBytes; }
    std::optional<double> queuedBytes(double &bufferBytes) const override
    {
        bufferBytes = m_bufferBytes;
        return double(qint64(m_queue.size()) * kChargeBytes);
    }
    void startTimer(milliseconds wait) override
    {
        m_timerArmed = true;
        m_deadline = m_now + duration_cast<microseconds>(wait).count();
        if (wait > milliseconds(0))
            noteWait(wait); // a zero timer only continues a pass or follows a send
    }
    void stopTimer() override { m_timerArmed = false; }

private:
    void admit()
    {
        for (; m_next < m_arrivals.size() && m_arrivals[m_next] <= m_now; ++m_next) {
            if (qint64(m_queue.size() + 1) * kChargeBytes > m_bufferBytes)
                ++m_out.lost;
            else
                m_queue.push_back(m_arrivals[m_next]);
        }
    }

    qint64 take(qint64 wanted)
    {
        const qint64 n = std::min<qint64>(wanted, qint64(m_queue.size()));
        for (qint64 i = 0; i < n; ++i) {
            const qint64 arrived = m_queue.front();
            m_queue.pop_front();
            m_out.maxLatencyUs = std::max(m_out.maxLatencyUs, m_now - arrived);
            if (inReplyWindow(arrived))
                m_out.replyWindowLatencyUs = std::max(m_out.replyWindowLatencyUs, m_now - arrived);
            if (arrived == m_markUs && m_out.markLatencyUs < 0)
                m_out.markLatencyUs = m_now - arrived;
        }
        m_out.delivered += n;
        return n;
    }

    bool inReplyWindow(qint64 us) const
    {
        return m_out.sentAtUs >= 0 && us >= m_out.sentAtUs
               && us < m_out.sentAtUs + duration_cast<microseconds>(KovUdpReadLoop::kReplyWindow).count();
    }

    void noteWait(milliseconds wait)
    {
        if (inReplyWindow(m_now))
            ++m_out.replyWindowWaits;
        ++m_out.waits;
        m_out.longestWait = std::max(m_out.longestWait, wait);
        if (m_markUs >= 0 && m_now >= m_markUs) {
            if (m_out.firstWaitAfterMarkMs < 0)
                m_out.firstWaitAfterMarkMs = int(wait.count());
            // The wait that saw the change first was set by what came before it, and the waits
            // after the traffic by the silence.
            if (m_now >= m_markUs + duration_cast<microseconds>(KovUdpReadPacer::kPace).count()
                && m_next < m_arrivals.size())
                m_out.longestWaitAfterMark = std::max(m_out.longestWaitAfterMark, wait);
        }
    }

    const std::vector<qint64> &m_arrivals;
    const int m_bufferBytes;
    const qint64 m_markUs;
    std::shared_ptr<KovUdpSendChannel> m_channel = std::make_shared<KovUdpSendChannel>();
    KovUdpReadLoop m_loop{*this};
    Outcome m_out;
    std::deque<qint64> m_queue;
    std::size_t m_next = 0;
    qint64 m_now = 0;
    qint64 m_deadline = 0;
    bool m_timerArmed = false;
    bool m_noticeArmed = true;
    qint64 m_sendAt = -1;
};

// count datagrams gapUs apart from startUs; returns where the next would come.
qint64 append(std::vector<qint64> &arrivals, qint64 startUs, int count, qint64 gapUs)
{
    for (int i = 0; i < count; ++i)
        arrivals.push_back(startUs + i * gapUs);
    return startUs + count * gapUs;
}

} // namespace

class TestKovUdpReadLoop : public QObject
{
    Q_OBJECT
private slots:
    void traffic_data();
    void traffic();
    void sendEndsTheWaitAndRepliesAreReadAsTheyCome();
};

void TestKovUdpReadLoop::traffic_data()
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
    QTest::newRow("burst after quiet") << 1 << qint64(0) << qint64(50000) << 2000 << qint64(1) << kStockBuffer << false
                                       << false << 0 << qint64(0) << -1 << 0;
    QTest::newRow("burst after a trickle") << 40 << qint64(2000) << qint64(2000) << 2000 << qint64(1) << kStockBuffer
                                           << false << false << 0 << qint64(0) << -1 << 0;
    // A fleet's telemetry (4000 a second) is read on the timer, the wait growing to the longest.
    QTest::newRow("dense steady traffic") << 4000 << qint64(250) << qint64(0) << 0 << qint64(0) << kStockBuffer << true
                                          << true << 10 << qint64(-1) << -1 << -1;
    // Dense traffic again after a pause starts over with the shortest wait.
    QTest::newRow("dense after a pause") << 2000 << qint64(250) << qint64(30000) << 2000 << qint64(250) << kStockBuffer
                                         << true << true << 10 << qint64(0) << 1 << 10;
    // 10 000 a second fill a quarter of a stock buffer in just over a pacing period: still waited
    // for, and the gathering stays far from what the buffer holds.
    QTest::newRow("stock buffer, dense at its limit") << 10000 << qint64(100) << qint64(0) << 0 << qint64(0)
                                                      << kStockBuffer << true << true << 10 << qint64(-1) << -1 << -1;
    // What the waits measured of the kernel's charge per datagram (less than first assumed) lets a
    // later, denser stretch wait too.
    QTest::newRow("stock buffer, denser after a pause") << 10000 << qint64(100) << qint64(30000) << 6000 << qint64(83)
                                                        << kStockBuffer << true << true << 10 << qint64(0) << 1 << 10;
    // 100 000 a second would fill a stock buffer within a few milliseconds: read as they come,
    // as a plain reader would.
    QTest::newRow("stock buffer near full") << 20000 << qint64(10) << qint64(0) << 0 << qint64(0) << kStockBuffer
                                            << false << false << 0 << qint64(-1) << -1 << -1;
    // A sender held from its core for a few milliseconds leaves a gap in such traffic: the window
    // across the gap says slow, and the traffic after it is read as it comes too.
    QTest::newRow("stock buffer near full, gap of 5 ms") << 10000 << qint64(10) << qint64(5000) << 10000 << qint64(10)
                                                         << kStockBuffer << false << false << 0 << qint64(0) << -1 << 0;
    // The same rate on a buffer twenty times as large leaves room for the longest wait.
    QTest::newRow("raised buffer") << 20000 << qint64(10) << qint64(0) << 0 << qint64(0) << 20 * kStockBuffer << true
                                   << true << 10 << qint64(-1) << -1 << -1;
    // A rate that quadruples in the middle of a wait loses nothing, and the waits after it shorten
    // to what the new rate leaves room for.
    QTest::newRow("rate quadruples while waiting") << 5000 << qint64(100) << qint64(100) << 20000 << qint64(25)
                                                   << kStockBuffer << true << true << 10 << qint64(-1) << -1 << 3;
    // Five times the rate from the start of a wait leaves the buffer over half full: the rate that
    // came is not known then, and the rest is read as it comes.
    QTest::newRow("stock buffer half full") << 5000 << qint64(100) << qint64(100) << 25000 << qint64(20) << kStockBuffer
                                            << true << false << 10 << qint64(-1) << -1 << 0;
}

void TestKovUdpReadLoop::traffic()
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

    const Outcome out = SimulatedSocket(arrivals, bufferBytes, markUs).run();
    qInfo("%lld datagrams: %lld wake-ups, %d waits, longest %lld ms, latency up to %.1f ms, lost %lld", total,
          out.wakeUps, out.waits, qint64(out.longestWait.count()), double(out.maxLatencyUs) / 1000, out.lost);

    QVERIFY(!out.stranded);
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

void TestKovUdpReadLoop::sendEndsTheWaitAndRepliesAreReadAsTheyCome()
{
    // A fleet's telemetry read on the timer; half a second in, the station sends a command.
    std::vector<qint64> arrivals;
    append(arrivals, 100000, 8000, 125);
    SimulatedSocket socket(arrivals, 20 * kStockBuffer, -1);
    const qint64 sendUs = 600050;
    socket.sendAt(sendUs);
    const Outcome out = socket.run();

    QVERIFY(!out.stranded);
    QVERIFY(out.settled);
    QCOMPARE(out.lost, qint64(0));
    QCOMPARE(out.delivered, qint64(arrivals.size()));
    QCOMPARE(out.sentAtUs, sendUs);
    // Whatever comes while the reply may come is read the moment it comes, with no wait begun...
    QCOMPARE(out.replyWindowLatencyUs, qint64(0));
    QCOMPARE(out.replyWindowWaits, 0);
    // ...and the waits come back after it, the traffic being as dense as before.
    QVERIFY(out.wakeUps * 4 < qint64(arrivals.size()));
}

QTEST_GUILESS_MAIN(TestKovUdpReadLoop)
#include "tst_kovudpreadloop.moc"
