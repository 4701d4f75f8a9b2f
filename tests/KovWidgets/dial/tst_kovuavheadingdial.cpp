/*
 * Checks the heading dial by rendering it with grab() and reading the pixels back. The mean
 * position of the orange pixels gives the place of the N and so the turn of the rose, while one
 * pixel just above the centre gives the colour of the aircraft mark. Every dial is sized 160 by
 * 160, so the centre lies at 80, 80 and positions can be written as constants. The lost state is
 * checked against a second dial that never had a heading.
 */
#include "KovWidgets/dial/KovUavHeadingDial.h"

#include <QTest>

namespace {

// Centre of the orange pixels: the "N" of the rose is drawn in the warning colour.
QPointF northMark(KovUavHeadingDial &dial)
{
    const QImage image = dial.grab().toImage();
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Ranges rather than one exact colour let blended edge pixels of the letter count too.
            // Anything else drawn within this band would pull the mean away from the N.
            if (c.red() > 200 && c.green() > 90 && c.green() < 170 && c.blue() < 110) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    // Without a match there is no mean to take; -1 is outside every image, so callers can tell a
    // missing N from a found one.
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

} // namespace

class TestKovUavHeadingDial : public QObject
{
    Q_OBJECT

private slots:
    void roseTurnsUnderTheMark_data();
    void roseTurnsUnderTheMark();
    void headingWrapsToOneTurn();
    void colourOfTheMarkCanBeChanged();
    void lostDialRestsGreyWithoutHeading();
};

void TestKovUavHeadingDial::roseTurnsUnderTheMark_data()
{
    QTest::addColumn<int>("heading");
    QTest::addColumn<QString>("side");
    QTest::newRow("north: N on top") << 0 << "top";
    // The rose turns against the heading: at 90 east comes up under the mark, which puts north a
    // quarter turn to the left.
    QTest::newRow("east: N on the left") << 90 << "left";
    QTest::newRow("south: N at the bottom") << 180 << "bottom";
    QTest::newRow("west: N on the right") << 270 << "right";
}

void TestKovUavHeadingDial::roseTurnsUnderTheMark()
{
    QFETCH(int, heading);
    QFETCH(QString, side);
    QWidget host;
    KovUavHeadingDial dial(&host);
    dial.resize(160, 160);
    dial.setHeading(heading);
    const QPointF n = northMark(dial);
    QVERIFY2(n.x() >= 0, "the N is drawn");
    // Each side needs 30 pixels of distance from the centre along its axis and at most 20 of drift
    // across it. For 90 that means x below 50 and y between 60 and 100.
    if (side == "top")
        QVERIFY(n.y() < 50 && qAbs(n.x() - 80) < 20);
    else if (side == "left")
        QVERIFY(n.x() < 50 && qAbs(n.y() - 80) < 20);
    else if (side == "bottom")
        QVERIFY(n.y() > 110 && qAbs(n.x() - 80) < 20);
    else
        QVERIFY(n.x() > 110 && qAbs(n.y() - 80) < 20);
}

void TestKovUavHeadingDial::headingWrapsToOneTurn()
{
    QWidget host;
    KovUavHeadingDial dial(&host);
    dial.resize(160, 160);
    dial.setHeading(30);
    const QImage thirty = dial.grab().toImage();
    dial.setHeading(390);
    QCOMPARE(dial.heading(), 30);
    QCOMPARE(dial.grab().toImage(), thirty);
    // -330 + 360 = 30. The C++ remainder keeps the sign of a negative value, so negative headings
    // need the added turn.
    dial.setHeading(-330);
    QCOMPARE(dial.heading(), 30);
    dial.setHeading(-1);
    QCOMPARE(dial.heading(), 359);
}

void TestKovUavHeadingDial::colourOfTheMarkCanBeChanged()
{
    QWidget host;
    KovUavHeadingDial dial(&host);
    dial.resize(160, 160);
    const QColor grey(0x80, 0x80, 0x80);
    dial.setHeadingColor(grey, grey);
    // The aircraft mark sits on the centre, a little above it.
    QCOMPARE(dial.grab().toImage().pixelColor(80, 72), grey);
    dial.setHeadingColor(QColor(0x44, 0xF1, 0xFF), Qt::white);
    QCOMPARE(dial.grab().toImage().pixelColor(80, 72), QColor(0x44, 0xF1, 0xFF));
}

// A lost dial shows no heading: no figure, the rose north up and nothing but the lost grey, whatever
// heading and colours it had; back live, it shows them again.
void TestKovUavHeadingDial::lostDialRestsGreyWithoutHeading()
{
    QWidget host;
    // The reference image: lost from the start, with no heading or colours ever set.
    KovUavHeadingDial rested(&host);
    rested.resize(160, 160);
    rested.setLost(true);
    KovUavHeadingDial dial(&host);
    dial.resize(160, 160);
    dial.setHeading(90);
    // This blue is neither the lost grey nor within the orange band of northMark(), so a leftover
    // of it would show up in the image comparison.
    dial.setHeadingColor(QColor(71, 71, 255), QColor(71, 71, 255));
    QCOMPARE(dial.headingText(), QStringLiteral("90°"));

    dial.setLost(true);
    QVERIFY(dial.isLost());
    QCOMPARE(dial.headingText(), QStringLiteral("--"));
    const QImage lost = dial.grab().toImage();
    QCOMPARE(northMark(dial), QPointF(-1, -1)); // no orange N
    QCOMPARE(lost.pixelColor(80, 72), QColor(145, 147, 152));
    QCOMPARE(lost, rested.grab().toImage());

    // Neither heading nor colours are set again, so the dial must have kept them while it was
    // lost.
    dial.setLost(false);
    QCOMPARE(dial.headingText(), QStringLiteral("90°"));
    QCOMPARE(dial.grab().toImage().pixelColor(80, 72), QColor(71, 71, 255));
    QVERIFY(northMark(dial).x() < 50);
}

QTEST_MAIN(TestKovUavHeadingDial)
#include "tst_kovuavheadingdial.moc"
