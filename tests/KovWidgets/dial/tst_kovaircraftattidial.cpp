/*
 * Checks the attitude dial through the pixels it paints and the geometry it reports. Single probes
 * tell sky from ground for the horizon, and cut-outs compared between attitudes show that the yaw
 * read-out is left undisturbed. The boxes of the pitch ladder's numbers are held against the
 * ladder's band. In the tests the size and the attitude are set first, since picture and number
 * boxes are read for the state of that moment.
 */
#include "KovWidgets/dial/KovAircraftAttiDial.h"

#include <QTest>

#include <limits>

namespace {

// Sky needs blue well above red, ground red well above blue, so no colour passes both. White and
// grey pass neither: a probe that lands on a scale line or on the aircraft symbol fails instead of
// passing by chance.
bool isSky(const QColor &c)
{
    return c.blue() > 150 && c.blue() > c.red() + 60;
}
bool isGround(const QColor &c)
{
    return c.red() > c.blue() + 40 && c.green() > c.blue();
}

} // namespace

class TestKovAircraftAttiDial : public QObject
{
    Q_OBJECT

private slots:
    void horizonFollowsPitchAndRoll_data();
    void horizonFollowsPitchAndRoll();
    void nonFiniteAnglesShowLevel();
    void yawReadoutClearOfTheMovingScale_data();
    void yawReadoutClearOfTheMovingScale();
    void ladderNumbersShowWhole_data();
    void ladderNumbersShowWhole();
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
    // Same probe as the row above, 15 pixels below the centre: ground when level, sky once the
    // horizon has dropped by 20 degrees.
    QTest::newRow("nose up: horizon drops") << 0.f << 20.f << QPoint(30, 115) << true;
    QTest::newRow("nose down: horizon rises") << 0.f << -20.f << QPoint(30, 80) << false;
    // At 90 degrees the horizon stands upright, so the side of x = 100 decides. The probe is low
    // on the left, where a level dial shows ground, so ignoring the roll would fail the row. The
    // next row mirrors this, high on the right.
    QTest::newRow("rolled 90: sky on the left") << 90.f << 0.f << QPoint(60, 160) << true;
    QTest::newRow("rolled 90: ground on the right") << 90.f << 0.f << QPoint(140, 40) << false;
}

void TestKovAircraftAttiDial::horizonFollowsPitchAndRoll()
{
    QFETCH(float, roll);
    QFETCH(float, pitch);
    QFETCH(QPoint, probe);
    QFETCH(bool, sky);
    // Has to be declared before the dial. Locals are destroyed in reverse order, so the dial
    // leaves its parent first; the other way round the host would delete a child that lives on the
    // stack.
    QWidget host;
    KovAircraftAttiDial dial(&host);
    dial.resize(200, 200);
    dial.setAttiData(roll, pitch, 0.f);
    // The dial is never shown; grab() paints it on demand.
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
    // Roll and yaw are NaN and pitch is infinite. Each must act like 0, as the whole picture, yaw
    // read-out included, has to equal the level one.
    dial.setAttiData(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(dial.grab().toImage(), level);
}

void TestKovAircraftAttiDial::yawReadoutClearOfTheMovingScale_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("pitch");
    QTest::newRow("dashboard, nose up") << 200 << 0.f << 20.f;
    QTest::newRow("dashboard, nose down") << 200 << 0.f << -25.f;
    QTest::newRow("dashboard, banked and climbing") << 200 << 35.f << 12.f;
    QTest::newRow("dashboard, steep dive") << 200 << -60.f << -45.f;
    // Half the size, since fixed pixel sizes or margins would weigh more on a small dial.
    QTest::newRow("cluster row, nose up") << 100 << 0.f << 20.f;
    QTest::newRow("cluster row, banked") << 100 << 25.f << -8.f;
}

// Neither the pitch ladder nor the horizon ever crosses the yaw read-out: its box shows the same
// pixels at any attitude, and it lies inside the face, below the centre.
void TestKovAircraftAttiDial::yawReadoutClearOfTheMovingScale()
{
    QFETCH(int, side);
    QFETCH(float, roll);
    QFETCH(float, pitch);
    QWidget host;
    KovAircraftAttiDial dial(&host);
    dial.resize(side, side);
    // Read once before any attitude is set and used for both pictures, so the place of the
    // read-out must not depend on roll or pitch.
    const QRectF plate = dial.yawReadoutRect();
    QVERIFY(plate.top() > side / 2.0);
    // For a side of 200 the plate has to lie between 100 and 192 and be at least 50 wide; for 100,
    // between 50 and 92 and at least 25.
    QVERIFY(plate.bottom() < side - 8);
    QVERIFY(plate.width() >= side / 4.0);
    // Inside the plate's rounded corners.
    const QRect box = plate.adjusted(3, 1, -3, -1).toRect();

    // The yaw is 273 in both pictures, so the figures are the same and a difference can come just
    // from the moving parts.
    dial.setAttiData(0.f, 0.f, 273.f);
    const QImage level = dial.grab().toImage().copy(box);
    dial.setAttiData(roll, pitch, 273.f);
    QCOMPARE(dial.grab().toImage().copy(box), level);
    // The read-out itself is there: light text on the plate.
    int light = 0;
    for (int y = 0; y < level.height(); ++y) {
        for (int x = 0; x < level.width(); ++x)
            light += level.pixelColor(x, y).lightness() > 200 ? 1 : 0;
    }
    // Guards against an empty plate, which would also look the same at both attitudes.
    QVERIFY(light > 5);
}

void TestKovAircraftAttiDial::ladderNumbersShowWhole_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<float>("roll");
    QTest::addColumn<float>("pitch");
    QTest::addColumn<QList<int>>("shown"); // numbers that must be there; others may be left out
    QTest::newRow("dashboard, level") << 200 << 0.f << 0.f << QList<int>{-20, -10, 10, 20};
    QTest::newRow("cluster row, level") << 100 << 0.f << 0.f << QList<int>{-20, -10, 10, 20};
    QTest::newRow("cluster row, hovering") << 100 << 1.5f << -2.3f << QList<int>{-20, -10, 10, 20};
    // At pitch 12 the number 10 sits 2 degrees below the centre and 20 sits 8 above it, while -10
    // is already 22 below and may be left out.
    QTest::newRow("dashboard, nose up") << 200 << 0.f << 12.f << QList<int>{10, 20};
    QTest::newRow("dashboard, nose down") << 200 << 0.f << -17.f << QList<int>{-10, -20};
    QTest::newRow("dashboard, banked") << 200 << 30.f << 4.f << QList<int>{-10, 10};
    // Nothing has to be there at this bank, but whatever is drawn must still be whole.
    QTest::newRow("dashboard, steep bank") << 200 << -75.f << 0.f << QList<int>{};
    QTest::newRow("cluster row, banked and climbing") << 100 << 20.f << 8.f << QList<int>{-10, 10};
}

// Every number of the pitch ladder is drawn whole inside the ladder's band, or not at all; the
// level ones are all there. A number cut at the band's edge reads as another one.
void TestKovAircraftAttiDial::ladderNumbersShowWhole()
{
    QFETCH(int, side);
    QFETCH(float, roll);
    QFETCH(float, pitch);
    QFETCH(QList<int>, shown);
    QWidget host;
    KovAircraftAttiDial dial(&host);
    dial.resize(side, side);
    dial.setAttiData(roll, pitch, 0.f);
    const QRectF band = dial.pitchLadderRect();
    QList<int> drawn;
    // The labels belong to the current attitude, so they are asked for after setAttiData().
    for (const KovAircraftAttiDial::PitchLabel &label : dial.pitchLabels()) {
        drawn << label.degrees;
        // The box is a polygon that can tilt with the roll, so each corner is tested by itself
        // against the upright band.
        for (const QPointF &corner : label.box)
            QVERIFY2(band.contains(corner), qPrintable(QStringLiteral("%1 at %2, %3 outside %4..%5")
                                                           .arg(label.degrees)
                                                           .arg(corner.x())
                                                           .arg(corner.y())
                                                           .arg(band.top())
                                                           .arg(band.bottom())));
    }
    // Tested in one direction: numbers drawn beyond the listed ones are no failure.
    for (int degrees : shown)
        QVERIFY2(drawn.contains(degrees), qPrintable(QString::number(degrees)));

    // The boxes hold the figures that are painted: light text on the sky or the ground.
    if (roll == 0.f) {
        // Without roll the boxes are upright, so their bounding rectangles hold no more than the
        // boxes themselves. The exact comparison works because roll comes straight from the
        // table's 0.f.
        const QImage image = dial.grab().toImage();
        for (const KovAircraftAttiDial::PitchLabel &label : dial.pitchLabels()) {
            // toAlignedRect() rounds outwards, which may reach past the picture; the intersection
            // keeps pixelColor() within range.
            const QRect box = label.box.boundingRect().toAlignedRect() & image.rect();
            int light = 0;
            // QRect's bottom() and right() are the last pixels inside, hence <= in both loops.
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x)
                    light += image.pixelColor(x, y).lightness() > 180 ? 1 : 0;
            }
            // Four light pixels are enough to show that a figure was painted where its box says.
            QVERIFY2(light >= 4, qPrintable(QString::number(label.degrees)));
        }
    }
}

QTEST_MAIN(TestKovAircraftAttiDial)
#include "tst_kovaircraftattidial.moc"
