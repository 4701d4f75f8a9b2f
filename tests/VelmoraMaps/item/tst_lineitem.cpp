// The line between two pins: its box and which diagonal it draws.
#include "VelmoraMaps/item/BitmapItem.h"
#include "VelmoraMaps/item/LineItem.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

namespace {

// A pin whose tip stands at p.
void placeTip(BitmapItem &pin, const QPointF &p)
{
    // The tip of the 30 by 30 pin is at (15, 30) from its top-left corner, so the offset is taken
    // off first. A tip at (20, 30) puts the pin at (5, 0).
    pin.setScenePos(p - QPointF(15, 30));
}

bool isOrange(const QColor &c)
{
    return c.red() > 200 && c.green() > 100 && c.green() < 200 && c.blue() < 80;
}

} // namespace

// Paints a line straight into an image, with no scene or view, and reads single pixels to tell the
// two diagonals apart.
class TestLineItem : public QObject
{
    Q_OBJECT

private slots:
    void drawsTheDiagonalBetweenTheTips_data();
    void drawsTheDiagonalBetweenTheTips();
};

void TestLineItem::drawsTheDiagonalBetweenTheTips_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<bool>("falling"); // from top-left to bottom-right
    // Which pin is the start must not matter: swapping the ends keeps the diagonal, so each
    // direction is tried both ways.
    QTest::newRow("start above left") << QPointF(0, 0) << QPointF(100, 50) << true;
    QTest::newRow("start below right") << QPointF(100, 50) << QPointF(0, 0) << true;
    QTest::newRow("start below left") << QPointF(0, 50) << QPointF(100, 0) << false;
    QTest::newRow("start above right") << QPointF(100, 0) << QPointF(0, 50) << false;
}

void TestLineItem::drawsTheDiagonalBetweenTheTips()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(bool, falling);
    BitmapItem a;
    BitmapItem b;
    // Both tips move by the same (20, 30), which must show up in the line's position and leave its
    // box at the origin.
    placeTip(a, start + QPointF(20, 30));
    placeTip(b, end + QPointF(20, 30));
    LineItem line(&a, &b, ITEM_POLYGON_LAYER);
    QCOMPARE(line.getItemType(), ITEM_POLYGON_LAYER);
    QCOMPARE(line.boundingRect(), QRectF(0, 0, 100, 50));
    line.updatePos();
    QCOMPARE(line.pos(), QPointF(20, 30));

    // Ten pixels wider and higher than the 100 by 50 box, leaving room for the pen at the far
    // edges.
    QImage out(110, 60, QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    QStyleOptionGraphicsItem option;
    line.paint(&painter, &option, nullptr);
    painter.end();
    // On y = x / 2 for a falling line, on y = 50 - x / 2 for a rising one.
    QCOMPARE(isOrange(out.pixelColor(20, 10)), falling);
    // At x = 20 a falling line is at y = 10 and a rising one at y = 50 - 10 = 40, so just one of
    // the two pixels is orange.
    QCOMPARE(isOrange(out.pixelColor(20, 40)), !falling);
    // Both diagonals cross at (50, 25), so this pixel shows that a line was drawn, whichever way
    // it runs.
    QVERIFY(isOrange(out.pixelColor(50, 25)));
}

QTEST_MAIN(TestLineItem)
#include "tst_lineitem.moc"
