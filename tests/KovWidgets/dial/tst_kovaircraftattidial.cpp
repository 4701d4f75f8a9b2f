#include "KovWidgets/dial/KovAircraftAttiDial.h"

#include <QTest>

#include <limits>

namespace {

bool isSky(const QColor &c) { return c.blue() > 150 && c.blue() > c.red() + 60; }
bool isGround(const QColor &c) { return c.red() > c.blue() + 40 && c.green() > c.blue(); }

} // namespace

class TestKovAircraftAttiDial : public QObject
{
    Q_OBJECT

private slots:
    void horizonFollowsPitchAndRoll_data();
    void horizonFollowsPitchAndRoll();
    void nonFiniteAnglesShowLevel();
};

void TestKovAircraftAttiDial::horizonFollowsPitchAndRoll_data()
{
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<bool>("sky");
    // Dial of 200 × 200: centre (100, 100), radius 98. Probes avoid the aircraft symbol.
    QTest::newRow("level: above is sky") << 0.f << 0.f << QPoint(30, 80) << true;
    QTest::newRow("level: below is ground") << 0.f << 0.f << QPoint(30, 115) << false;
    QTest::newRow("nose up: horizon drops") << 0.f << 20.f << QPoint(30, 115) << true;
    QTest::newRow("nose down: horizon rises") << 0.f << -20.f << QPoint(30, 80) << false;
    QTest::newRow("rolled 90: sky on the left") << 90.f << 0.f << QPoint(60, 160) << true;
    QTest::newRow("rolled 90: ground on the right") << 90.f << 0.f << QPoint(140, 40) << false;
}

void TestKovAircraftAttiDial::horizonFollowsPitchAndRoll()
{
    QFETCH(float, roll);
    QFETCH(float, pitch);
    QFETCH(QPoint, probe);
    QFETCH(bool, sky);
    QWidget host;
    KovAircraftAttiDial dial(&host);
    dial.resize(200, 200);
    dial.setAttiData(roll, pitch, 0.f);
    const QColor c = dial.grab().toImage().pixelColor(probe);
    QVERIFY2(sky ? isSky(c) : isGround(c), qPrintable(c.name()));
}

void TestKovAircraftAttiDial::nonFiniteAnglesShowLevel()
{
    QWidget host;
    KovAircraftAttiDial dial(&host);
    dial.resize(200, 200);
    dial.setAttiData(0.f, 0.f, 0.f);
    const QImage level = dial.grab().toImage();
    dial.setAttiData(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(dial.grab().toImage(), level);
}

QTEST_MAIN(TestKovAircraftAttiDial)
#include "tst_kovaircraftattidial.moc"
