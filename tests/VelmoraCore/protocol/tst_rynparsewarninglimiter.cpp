/*
 * Checks how the limiter caps parse warnings per time window and counts the excess in a summary
 * line. Each test injects a clock that reads a local variable, so windows pass by arithmetic and
 * not by sleeping. A LogCapture collects the output and is declared before the limiter, so it is
 * still there for the summary written when the limiter is destroyed.
 */
#include "tests/support/LogCapture.h"

#include "VelmoraCore/protocol/RynParseWarningLimiter.h"

#include <QtTest>

#include <memory>

namespace {

const char *const kStart = "parse result RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH";
const char *const kCrc = "parse result RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR";
const char *const kSummary = "<Protocol> parse result warnings suppressed:";

} // namespace

class TestRynParseWarningLimiter : public QObject
{
    Q_OBJECT

private slots:
    void quotaPerWindowThenOneSummary();
    void heldBackLinesAreReportedWhenTheLimiterGoes();
    void quietTrafficWritesNoSummary();
    void severalWarningsShareTheQuotaInOrder();
};

void TestRynParseWarningLimiter::quotaPerWindowThenOneSummary()
{
    LogCapture log;
    qint64 now = 50000;
    RynParseWarningLimiter limiter([&now] { return now; });

    limiter.warn(kCrc);
    limiter.warn(kStart, 3);
    // The three lines above plus one crc line leave room for one more here, as the quota is 5; the
    // other 999999 are only counted.
    limiter.warn(kStart, 1000000); // one call for a whole run of dropped bytes
    QCOMPARE(log.count(kCrc, spdlog::level::warn), 1);
    QCOMPARE(log.count(kStart, spdlog::level::warn), RynParseWarningLimiter::kLinesPerWindow - 1);
    QCOMPARE(log.count(kSummary), 0);

    // One millisecond short of the end, the window still holds: the crc warning is counted, not
    // written, and the flush stays silent.
    now += RynParseWarningLimiter::kWindowMs - 1;
    limiter.warn(kCrc);
    limiter.flush();
    QCOMPARE(log.count(kCrc, spdlog::level::warn), 1);
    QCOMPARE(log.count(kSummary), 0);

    // The window is over: its count comes out on the next flush, once, and the quota is back.
    now += 1;
    limiter.flush();
    limiter.flush();
    QCOMPARE(log.matching(kSummary),
             QStringList{QStringLiteral("%1 %2 lines over %3 ms")
                             .arg(kSummary)
                             .arg(1000000 + 3 + 1 - (RynParseWarningLimiter::kLinesPerWindow - 1))
                             .arg(RynParseWarningLimiter::kWindowMs)});
    limiter.warn(kCrc, 2);
    QCOMPARE(log.count(kCrc, spdlog::level::warn), 3);

    // A new flood ends its window with a warning as well as with a flush.
    limiter.warn(kStart, 10);
    // The two crc lines left room for three of the ten, so 7 are held back. The summary gives the
    // time really elapsed, 5000 ms, not the window length.
    now += 5 * RynParseWarningLimiter::kWindowMs;
    limiter.warn(kStart);
    QCOMPARE(log.count(kSummary), 2);
    QVERIFY(log.matching(kSummary).last().contains(QStringLiteral(" 7 lines over 5000 ms")));
    QCOMPARE(log.count(kStart, spdlog::level::warn), RynParseWarningLimiter::kLinesPerWindow - 1 + 3 + 1);
}

void TestRynParseWarningLimiter::heldBackLinesAreReportedWhenTheLimiterGoes()
{
    LogCapture log;
    qint64 now = 0;
    {
        RynParseWarningLimiter limiter([&now] { return now; });
        limiter.warn(kStart, 12);
        // The window is still open here, so only the destructor can report the 12 - 5 = 7
        // held-back lines, with the 300 ms that passed.
        now = 300;
    }
    QCOMPARE(log.count(kStart, spdlog::level::warn), RynParseWarningLimiter::kLinesPerWindow);
    QCOMPARE(
        log.matching(kSummary),
        QStringList{
            QStringLiteral("%1 %2 lines over 300 ms").arg(kSummary).arg(12 - RynParseWarningLimiter::kLinesPerWindow)});
}

void TestRynParseWarningLimiter::quietTrafficWritesNoSummary()
{
    LogCapture log;
    qint64 now = 0;
    {
        RynParseWarningLimiter limiter([&now] { return now; });
        for (int second = 0; second < 20; ++second) {
            // Exactly the quota: one line more per window would produce a summary.
            limiter.warn(kStart, RynParseWarningLimiter::kLinesPerWindow);
            now += RynParseWarningLimiter::kWindowMs;
            limiter.flush();
        }
    }
    QCOMPARE(log.count(kStart, spdlog::level::warn), 20 * RynParseWarningLimiter::kLinesPerWindow);
    QCOMPARE(log.count(kSummary), 0);
}

void TestRynParseWarningLimiter::severalWarningsShareTheQuotaInOrder()
{
    LogCapture log;
    qint64 now = 0;
    qint64 clockReads = 0;
    {
        RynParseWarningLimiter limiter([&now, &clockReads] {
            ++clockReads;
            return now;
        });
        // The zero count writes nothing. These four lines leave room for one kStart from the next
        // call, so 2 + 4 = 6 are held back.
        limiter.warn({{kCrc, 2}, {kStart, 0}, {kStart, 2}});
        limiter.warn({{kStart, 3}, {kCrc, 4}});
        // One clock read per call, however many entries it has; checked before the destructor
        // runs.
        QCOMPARE(clockReads, 2);
        QCOMPARE(log.matching(QStringLiteral("parse result RYNPROTO")),
                 (QStringList{kCrc, kCrc, kStart, kStart, kStart}));
        now = 400;
    }
    QCOMPARE(log.matching(kSummary), QStringList{QStringLiteral("%1 6 lines over 400 ms").arg(kSummary)});
}

QTEST_GUILESS_MAIN(TestRynParseWarningLimiter)
#include "tst_rynparsewarninglimiter.moc"
