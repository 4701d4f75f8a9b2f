/*
 * Checks the timing helpers by the lines they log. Each test function gets a new capture from init
 * and loses it in cleanup, so counts start at zero. In between, a test runs a timed scope or a
 * sequence of start, named points and stop, then reads the lines directly or as JSON through
 * lastSummary. Times are checked by lower bounds and by their order, because scheduling can
 * stretch a wait but not shorten it.
 */
#include "tests/support/LogCapture.h"

#include "KovCore/util/KovFuncRunTimeStat.h"
#include "KovCore/util/KovFuncRunTimeStatGuard.h"
#include "KovCore/util/KovFuncRunTimeTool.h"

#include <QDateTime>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace {

// Waits (without a fixed sleep) until the monotonic clock has moved on by at least ms.
void spendAtLeastMs(int ms)
{
    // The steady clock is not moved by changes of the system time, so the wait cannot end early.
    // With 0 ms the loop body does not run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

void waitWallClockPast(qint64 ms)
{
    // The comparison includes ms itself, so on return the wall clock reads at least ms + 1.
    while (QDateTime::currentMSecsSinceEpoch() <= ms)
        std::this_thread::yield();
}

} // namespace

class TestKovFuncRunTime : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void toolLogsByThreshold_data();
    void toolLogsByThreshold();

    void statSummary();
    void statThirdPointIsDroppedAtStop();
    void statWithoutClosedStretches();
    void statIgnoresPointsOutsideRun();
    void statSecondStartAndStop();
    void statReplacesInvalidUtf8();
    void guard();

private:
    nlohmann::json lastSummary() const;

    std::unique_ptr<LogCapture> m_log;
};

void TestKovFuncRunTime::init()
{
    m_log = std::make_unique<LogCapture>(spdlog::level::debug);
}

void TestKovFuncRunTime::cleanup()
{
    // Qt Test calls this after a failed check too, so one capture has gone before init builds the
    // next.
    m_log.reset();
}

nlohmann::json TestKovFuncRunTime::lastSummary() const
{
    // The brace picks out the JSON summary; the plain line with start and stop has the same prefix
    // but no brace after it.
    const QStringList lines = m_log->matching("<FuncRunTimeStat> {");
    // No summary gives JSON null instead of a parse error on empty text.
    if (lines.isEmpty())
        return nlohmann::json();
    const std::string text = lines.last().toStdString().substr(std::string("<FuncRunTimeStat> ").size());
    return nlohmann::json::parse(text);
}

void TestKovFuncRunTime::toolLogsByThreshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<int>("spendMs");
    QTest::addColumn<int>("debugLines");
    QTest::addColumn<QString>("warning");
    // Spending 3 ms is sure to pass a threshold of 0, while an empty scope stays far below 100000.
    // The two debug lines are begin and end.
    QTest::newRow("verbose, over threshold") << 0 << true << 3 << 2 << QStringLiteral("<FuncRunTime> [scope] cost:");
    QTest::newRow("verbose, under threshold") << 100000 << true << 0 << 2 << QString();
    QTest::newRow("quiet, under threshold logs nothing") << 100000 << false << 0 << 0 << QString();
    // In quiet mode the single warning also has to name the beginning, as no debug line did. It
    // has two spaces before "begin:", unlike the verbose begin line with one.
    QTest::newRow("quiet, over threshold") << 0 << false << 3 << 0 << QStringLiteral("<FuncRunTime> [scope]  begin:");
}

void TestKovFuncRunTime::toolLogsByThreshold()
{
    QFETCH(int, threshold);
    QFETCH(bool, verbose);
    QFETCH(int, spendMs);
    QFETCH(int, debugLines);
    QFETCH(QString, warning);
    {
        // The inner block destroys the tool before the log is read, so the lines written at the
        // end of the scope are included.
        KovFuncRunTimeTool tool("scope", threshold, verbose);
        spendAtLeastMs(spendMs);
    }
    int debugs = 0;
    QStringList warnings;
    for (const auto &line : m_log->lines()) {
        if (line.level == spdlog::level::debug)
            ++debugs;
        else if (line.level == spdlog::level::warn)
            warnings << QString::fromStdString(line.text);
    }
    QCOMPARE(debugs, debugLines);
    if (verbose) {
        QCOMPARE(m_log->count("<FuncRunTime> [scope] begin:"), 1);
        QCOMPARE(m_log->count("<FuncRunTime> [scope] end  :"), 1);
    }
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        return;
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
    // The cost is the last number of the line and never below what the scope spent.
    const qint64 cost = warnings.first().section(QLatin1Char(':'), -1).toLongLong();
    // Text that is not a number converts to 0 and fails here, since both rows that expect a
    // warning spend 3 ms.
    QVERIFY2(cost >= spendMs, qPrintable(warnings.first()));
}

void TestKovFuncRunTime::statSummary()
{
    // Wall clock readings on both sides of the run bracket the start and stop times in the
    // summary.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    KovFuncRunTimeStat stat("load");
    stat.start();
    // Points of one name work in pairs: the first opens a stretch, the second closes it. The two
    // pairs here last at least 3 and 2 ms, so "parse" must show a sum of at least 5 and a count of
    // 2.
    stat.updateTimePoint("parse");
    spendAtLeastMs(3);
    stat.updateTimePoint("parse");
    stat.updateTimePoint("parse");
    spendAtLeastMs(2);
    stat.updateTimePoint("parse");
    stat.updateTimePoint("write"); // opened, never closed
    stat.stop();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QStringList lines = m_log->matching("<FuncRunTimeStat> {");
    QCOMPARE(lines.size(), 1);
    // Compact, with members in ascending key order.
    QVERIFY2(lines.first().startsWith(QStringLiteral("<FuncRunTimeStat> {\"fragments\":{\"parse\":[")),
             qPrintable(lines.first()));
    // Any space would come from the JSON layout, because none of the names used here contains one.
    QVERIFY(!lines.first().mid(QStringLiteral("<FuncRunTimeStat> ").size()).contains(QLatin1Char(' ')));

    const nlohmann::json summary = lastSummary();
    QCOMPARE(summary["name"].get<std::string>(), std::string("load"));
    const auto start = summary["start"].get<quint64>();
    const auto stop = summary["stop"].get<quint64>();
    QVERIFY(start >= quint64(before) && stop <= quint64(after) && start <= stop);
    QVERIFY(summary["totalCost"].get<quint64>() >= 5);
    QVERIFY(summary["fragments"].is_object());
    // Only "parse" is listed, as the open stretch of "write" is dropped at stop.
    QCOMPARE(summary["fragments"].size(), std::size_t(1));
    const auto parse = summary["fragments"]["parse"];
    QCOMPARE(parse[1].get<int>(), 2);
    QVERIFY(parse[0].get<qint64>() >= 5);
    QVERIFY(parse[0].get<quint64>() <= summary["totalCost"].get<quint64>());

    // The plain line must repeat the very numbers of the JSON summary, so the expected text is
    // built from the parsed values.
    QCOMPARE(m_log->count(QStringLiteral("<FuncRunTimeStat> start: %1, stop: %2").arg(start).arg(stop).toStdString()),
             1);
}

void TestKovFuncRunTime::statThirdPointIsDroppedAtStop()
{
    KovFuncRunTimeStat stat("run");
    stat.start();
    // Points one and two make a closed stretch, and the third opens another that stop discards,
    // which leaves a count of 1.
    for (int i = 0; i < 3; ++i)
        stat.updateTimePoint("step");
    stat.stop();
    QCOMPARE(lastSummary()["fragments"]["step"][1].get<int>(), 1);

    // The reset at stop forgets the open stretch: the next run starts clean.
    stat.start();
    stat.updateTimePoint("step");
    stat.stop();
    QVERIFY(!lastSummary().contains("fragments"));
}

void TestKovFuncRunTime::statWithoutClosedStretches()
{
    KovFuncRunTimeStat stat;
    stat.start();
    stat.stop();
    const nlohmann::json summary = lastSummary();
    // With nothing closed the key is left out altogether, not written as an empty object, while
    // the total cost is still there.
    QVERIFY(!summary.contains("fragments"));
    QCOMPARE(summary["name"].get<std::string>(), std::string());
    QVERIFY(summary.contains("totalCost"));
}

void TestKovFuncRunTime::statIgnoresPointsOutsideRun()
{
    KovFuncRunTimeStat stat("outside");
    stat.updateTimePoint("a"); // before start: ignored, so the next one opens rather than closes
    stat.start();
    stat.updateTimePoint("a");
    stat.stop();
    stat.updateTimePoint("a"); // after stop: ignored
    QVERIFY(!lastSummary().contains("fragments"));
    QCOMPARE(m_log->count("<FuncRunTimeStat> {"), 1);
}

void TestKovFuncRunTime::statSecondStartAndStop()
{
    KovFuncRunTimeStat stat("twice");
    stat.start();
    const qint64 afterFirst = QDateTime::currentMSecsSinceEpoch();
    // The pause separates the two starts on the wall clock. If the second start replaced the
    // first, the recorded time would be later than afterFirst.
    waitWallClockPast(afterFirst + 2);
    stat.start();
    stat.stop();
    QVERIFY(lastSummary()["start"].get<qint64>() <= afterFirst);
    const int linesAfterFirstStop = int(m_log->lines().size());
    stat.stop();
    // All captured lines are counted, so a second stop may add neither a summary nor a plain line.
    QCOMPARE(int(m_log->lines().size()), linesAfterFirstStop);
}

void TestKovFuncRunTime::statReplacesInvalidUtf8()
{
    // The byte ff never occurs in UTF-8, and nlohmann's dump throws on such text by default. The
    // summary has to come out all the same, with U+FFFD (ef bf bd) in its place.
    KovFuncRunTimeStat stat(std::string("bad\xff name"));
    stat.start();
    stat.updateTimePoint(std::string("\xfe"));
    stat.updateTimePoint(std::string("\xfe"));
    stat.stop();
    const nlohmann::json summary = lastSummary();
    QCOMPARE(summary["name"].get<std::string>(), std::string("bad\xef\xbf\xbd name"));
    // Fragment names are replaced likewise, so the stretch is found under the replacement
    // character and not under the raw byte.
    QCOMPARE(summary["fragments"]["\xef\xbf\xbd"][1].get<int>(), 1);
}

void TestKovFuncRunTime::guard()
{
    {
        // A null pointer is accepted, and neither end of the guard's life may log anything.
        KovFuncRunTimeStatGuard nothing(nullptr);
    }
    QVERIFY(m_log->lines().empty());

    KovFuncRunTimeStat stat("guarded");
    {
        // The guard starts the run and stops it at the end of the block. Points outside a run are
        // ignored, so the counted stretch proves the start and the summary proves the stop.
        KovFuncRunTimeStatGuard guard(&stat);
        stat.updateTimePoint("x");
        stat.updateTimePoint("x");
    }
    QCOMPARE(m_log->count("<FuncRunTimeStat> {"), 1);
    QCOMPARE(lastSummary()["fragments"]["x"][1].get<int>(), 1);
}

QTEST_GUILESS_MAIN(TestKovFuncRunTime)
#include "tst_kovfuncruntime.moc"
