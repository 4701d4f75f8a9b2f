// The texts of the flight status codes: every known code, the codes around them, and codes passed
// in a wider integer, which count by their low byte.
#include "app/mainctrl/FlightStatusText.h"

#include <QtTest>

class TestFlightStatusText : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
};

void TestFlightStatusText::texts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QStringList armed{"未解锁", "已解锁"};
    const QStringList modes{"姿态", "手动", "定高", "自动", "引导", "定点", "返航", "环绕", "起飞", "降落", "光流定点"};
    const QStringList states{"未飞行", "爬升中", "悬停中", "航行中", "下降中", "怠速中", "手动飞行中"};
    const std::pair<QString, QStringList> tables[] = {{"armed", armed}, {"mode", modes}, {"state", states}};
    for (const auto &[kind, texts] : tables) {
        for (int code = 0; code < texts.size(); ++code)
            QTest::addRow("%s %d", qPrintable(kind), code) << kind << code << texts.at(code);
        QTest::addRow("%s first unknown", qPrintable(kind)) << kind << int(texts.size()) << QStringLiteral("--");
        QTest::addRow("%s 255", qPrintable(kind)) << kind << 255 << QStringLiteral("--");
    }
    QTest::newRow("armed 2") << "armed" << 2 << QStringLiteral("--");
    QTest::newRow("mode 0x101 counts as 1") << "mode" << 0x101 << QStringLiteral("手动");
    QTest::newRow("state 0x203 counts as 3") << "state" << 0x203 << QStringLiteral("航行中");
    QTest::newRow("armed 0x100 counts as 0") << "armed" << 0x100 << QStringLiteral("未解锁");
    QTest::newRow("mode -1 counts as 255") << "mode" << -1 << QStringLiteral("--");
}

void TestFlightStatusText::texts()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, text);
    // The functions take the wire's byte; a wider value narrows on the way in, as callers pass it.
    const auto byte = static_cast<unsigned char>(code);
    if (kind == QLatin1String("armed"))
        QCOMPARE(FlightStatusText::armedText(byte), text);
    else if (kind == QLatin1String("mode"))
        QCOMPARE(FlightStatusText::flightModeText(byte), text);
    else
        QCOMPARE(FlightStatusText::flightStateText(byte), text);
}

QTEST_GUILESS_MAIN(TestFlightStatusText)
#include "tst_flightstatustext.moc"
