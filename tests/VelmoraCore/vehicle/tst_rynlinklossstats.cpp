/*
 * Checks the counters and the two rates that RynLinkLossStats reports for telemetry windows and
 * acknowledgements. A string of one-letter marks is replayed on a fresh object, and the snapshot
 * taken afterwards is compared with a table row holding the counts and rates worked out by hand.
 * Further tests cover counting after a reset and snapshots taken while two other threads are still
 * marking. That last test depends on its order of joins, because the threads work on locals of the
 * test function by reference.
 */
#include "VelmoraCore/vehicle/RynLinkLossStats.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Marks by letter: S window started, A active, Q quiet (silent), E ack expected, R received, L lost.
void applyMarks(RynLinkLossStats &stats, const QByteArray &marks)
{
    // Marks are applied strictly from left to right, one call for each letter. An unknown letter
    // records a failure and leaves the helper, so the letters after it are not applied.
    for (char mark : marks) {
        switch (mark) {
        case 'S': stats.markTelemetryWindowStarted(); break;
        case 'A': stats.markTelemetryWindowActive(); break;
        case 'Q': stats.markTelemetryWindowSilent(); break;
        case 'E': stats.markAckExpected(); break;
        case 'R': stats.markAckReceived(); break;
        case 'L': stats.markAckLost(); break;
        default: QFAIL("unknown mark"); break;
        }
    }
}
} // namespace

class TestRynLinkLossStats : public QObject
{
    Q_OBJECT

private slots:
    void snapshot_data();
    void snapshot();
    void resetClearsEverything();
    void snapshotIsConsistentUnderConcurrentMarks();
};

// Qt Test runs this before snapshot() and then calls snapshot() once per row. The column names
// must match the strings used there in QFETCH and QTEST, and each row must stream its values in
// column order.
void TestRynLinkLossStats::snapshot_data()
{
    QTest::addColumn<QByteArray>("marks");
    QTest::addColumn<quint64>("windows");
    QTest::addColumn<quint64>("active");
    QTest::addColumn<quint64>("silent");
    QTest::addColumn<double>("silentRate");
    QTest::addColumn<quint64>("expected");
    QTest::addColumn<quint64>("received");
    QTest::addColumn<quint64>("lost");
    QTest::addColumn<double>("lossRate");

    QTest::newRow("new object all zero") << QByteArray() << quint64(0) << quint64(0) << quint64(0) << 0.0 << quint64(0)
                                         << quint64(0) << quint64(0) << 0.0;
    QTest::newRow("one active one silent window") << QByteArray("SASQ") << quint64(2) << quint64(1) << quint64(1) << 0.5
                                                  << quint64(0) << quint64(0) << quint64(0) << 0.0;
    QTest::newRow("one received one lost ack") << QByteArray("EREL") << quint64(0) << quint64(0) << quint64(0) << 0.0
                                               << quint64(2) << quint64(1) << quint64(1) << 0.5;
    // Three windows are started and one is silent, so the rate is 1/3. Dividing by the settled
    // windows alone would give 1.0.
    QTest::newRow("open window counts in denominator") << QByteArray("SSSQ") << quint64(3) << quint64(0) << quint64(1)
                                                       << 1.0 / 3.0 << quint64(0) << quint64(0) << quint64(0) << 0.0;
    // The same rule for acknowledgements: one lost out of four expected gives 0.25, although three
    // are still undecided.
    QTest::newRow("awaited ack counts in denominator") << QByteArray("EEEEL") << quint64(0) << quint64(0) << quint64(0)
                                                       << 0.0 << quint64(4) << quint64(0) << quint64(1) << 0.25;
    // Two silent marks over one started window give 2 / 1 = 2.0, so the rate may exceed 1.
    QTest::newRow("silent without start not clamped") << QByteArray("SQQ") << quint64(1) << quint64(0) << quint64(2)
                                                      << 2.0 << quint64(0) << quint64(0) << quint64(0) << 0.0;
    // With nothing expected the denominator is zero. The rate must then be 0.0, while the lost
    // count still shows 1.
    QTest::newRow("lost without expected rate zero") << QByteArray("L") << quint64(0) << quint64(0) << quint64(0) << 0.0
                                                     << quint64(0) << quint64(0) << quint64(1) << 0.0;
    // Silent is 0 of 1 and lost is 1 of 1, so rates that shared a numerator would show up here.
    QTest::newRow("the two counts are independent") << QByteArray("SAEL") << quint64(1) << quint64(1) << quint64(0)
                                                    << 0.0 << quint64(1) << quint64(0) << quint64(1) << 1.0;
}

void TestRynLinkLossStats::snapshot()
{
    QFETCH(QByteArray, marks);
    RynLinkLossStats stats;
    applyMarks(stats, marks);
    const RynLinkLossStatsSnapshot snap = stats.snapshot();

    QTEST(snap.downTelemetryWindowCount, "windows");
    QTEST(snap.downTelemetryActiveWindowCount, "active");
    QTEST(snap.downTelemetrySilentWindowCount, "silent");
    QTEST(snap.downTelemetrySilentRate, "silentRate");
    QTEST(snap.downAckExpectedCount, "expected");
    QTEST(snap.downAckRecvCount, "received");
    QTEST(snap.downAckLostCount, "lost");
    QTEST(snap.downAckLossRate, "lossRate");
}

void TestRynLinkLossStats::resetClearsEverything()
{
    RynLinkLossStats stats;
    // These marks leave all six counters above zero (2 started, 1 active, 1 silent, 3 expected, 1
    // received, 2 lost), so a counter that reset() missed would be seen below.
    applyMarks(stats, "SSAQERELEL");
    stats.reset();
    const RynLinkLossStatsSnapshot snap = stats.snapshot();
    QCOMPARE(snap.downTelemetryWindowCount, quint64(0));
    QCOMPARE(snap.downTelemetryActiveWindowCount, quint64(0));
    QCOMPARE(snap.downTelemetrySilentWindowCount, quint64(0));
    QCOMPARE(snap.downTelemetrySilentRate, 0.0);
    QCOMPARE(snap.downAckExpectedCount, quint64(0));
    QCOMPARE(snap.downAckRecvCount, quint64(0));
    QCOMPARE(snap.downAckLostCount, quint64(0));
    QCOMPARE(snap.downAckLossRate, 0.0);

    // Counting goes on from zero.
    applyMarks(stats, "SQ");
    // One silent of one started gives 1.0. Had the earlier counts survived, it would be 2 of 3.
    QCOMPARE(stats.snapshot().downTelemetrySilentRate, 1.0);
}

void TestRynLinkLossStats::snapshotIsConsistentUnderConcurrentMarks()
{
    // Writers always mark the opening count before the settling one, so any snapshot taken at one
    // moment has settled <= opened; a snapshot pieced together from several moments breaks that.
    RynLinkLossStats stats;
    // A multiple of 4, so the i % 4 and i % 2 splits below come out as exact quarters and halves.
    constexpr int kRounds = 20000;
    std::atomic<bool> done{false};
    // The watcher only records a violation here; the verdict is given in the test's own thread
    // after the joins.
    std::atomic<bool> mixed{false};
    std::vector<std::thread> writers;
    // One writer handles acknowledgements and the other telemetry windows, so each kind keeps its
    // own order of opening before settling.
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            stats.markAckExpected();
            (i % 4 == 0) ? stats.markAckLost() : stats.markAckReceived();
        }
    });
    writers.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            stats.markTelemetryWindowStarted();
            (i % 2 == 0) ? stats.markTelemetryWindowActive() : stats.markTelemetryWindowSilent();
        }
    });
    std::thread watcher([&] {
        while (!done.load()) {
            const RynLinkLossStatsSnapshot snap = stats.snapshot();
            // Equality is allowed, since everything opened so far may already be settled.
            if (snap.downAckRecvCount + snap.downAckLostCount > snap.downAckExpectedCount
                || snap.downTelemetryActiveWindowCount + snap.downTelemetrySilentWindowCount
                       > snap.downTelemetryWindowCount) {
                mixed.store(true);
            }
        }
    });
    // The writers finish before done is set, which keeps the watcher's loop going until the last
    // mark.
    for (std::thread &t : writers) {
        t.join();
    }
    done.store(true);
    watcher.join();
    // A failing check returns from the function, so it must come after the joins: destroying a
    // std::thread that is still joinable terminates the program.
    QVERIFY2(!mixed.load(), "a snapshot mixed two moments");

    const RynLinkLossStatsSnapshot snap = stats.snapshot();
    QCOMPARE(snap.downAckExpectedCount, quint64(kRounds));
    // i % 4 == 0 holds for 0, 4, ... 19996, which makes 5000 lost and 15000 received. A mark
    // dropped by a race would change these totals.
    QCOMPARE(snap.downAckLostCount, quint64(kRounds / 4));
    QCOMPARE(snap.downAckRecvCount, quint64(kRounds - kRounds / 4));
    QCOMPARE(snap.downAckLossRate, 0.25);
    QCOMPARE(snap.downTelemetryWindowCount, quint64(kRounds));
    // Odd rounds are silent: 10000 of 20000.
    QCOMPARE(snap.downTelemetrySilentRate, 0.5);
}

QTEST_GUILESS_MAIN(TestRynLinkLossStats)
#include "tst_rynlinklossstats.moc"
