#include "VelmoraCore/telemetry/RynRowTimeText.h"

#include <QDateTime>
#include <QTest>

#include <time.h>

namespace {

QByteArray converted(qint64 second)
{
    return QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd_hh:mm:ss.")).toUtf8();
}

// Every zone of these rows is read from the system's zone files.
void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

// The counted seconds must read exactly as a conversion of each second would.
class TestRynRowTimeText : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void countsAsConversion_data();
    void countsAsConversion();
};

void TestRynRowTimeText::cleanupTestCase()
{
    qunsetenv("TZ");
    tzset();
}

void TestRynRowTimeText::countsAsConversion_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("step");

    // 2026-03-29 01:00 UTC: Berlin goes from 02:59:59 to 04:00:00; 2026-10-25 01:00 UTC back.
    QTest::newRow("clocks forward") << QByteArray("Europe/Berlin") << qint64(1774745400) << 3600 << 1;
    QTest::newRow("clocks back") << QByteArray("Europe/Berlin") << qint64(1792889400) << 3600 << 1;
    QTest::newRow("half-hour zone, new year") << QByteArray("Asia/Kolkata") << qint64(1798741800 - 1800) << 3600 << 1;
    QTest::newRow("seconds skipped") << QByteArray("UTC") << qint64(1700000000) << 600 << 7;
    QTest::newRow("before 1970") << QByteArray("UTC") << qint64(-3700) << 3600 << 1;
    // Offset -0:44:30 until 1972: local minutes do not start with the UTC ones.
    QTest::newRow("offset not whole minutes") << QByteArray("Africa/Monrovia") << qint64(60000000) << 600 << 1;
}

void TestRynRowTimeText::countsAsConversion()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, from);
    QFETCH(int, seconds);
    QFETCH(int, step);

    useZone(zone);
    RynRowTimeText text;
    for (qint64 second = from; second < from + seconds; second += step) {
        const QByteArray expected = converted(second);
        const QByteArray made = text.prefix(second);
        if (made != expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                 .arg(second)
                                 .arg(QString::fromUtf8(made), QString::fromUtf8(expected))));
        QCOMPARE(text.prefix(second), expected); // asked again within the second
    }
}

QTEST_GUILESS_MAIN(TestRynRowTimeText)
#include "tst_rynrowtimetext.moc"
