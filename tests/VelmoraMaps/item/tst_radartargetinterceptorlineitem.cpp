// The interceptor line: its ends and bounds, the dashed line it draws, and that it moves only
// when its owner refreshes it.
#include "tests/VelmoraMaps/item/MapItemTestSupport.h"

#include "VelmoraMaps/item/RadarTargetInterceptorLineItem.h"

#include <QtTest>

using namespace MapItemTestSupport;

// Compares the line item's end points with positions the fixture's view projects, then renders the
// scene and counts pixels in the pen colour. Coordinates go in through the two setters, come out
// as scene points, and from those follow both the bounds and the drawn dashes. The item is not
// connected to the view's signals here, so an explicit refreshPos() is the only thing that brings
// it up to date after a pan.
class TestRadarTargetInterceptorLineItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsAndBounds();
    void drawsDashedLineAndMovesOnRefresh();
};

void TestRadarTargetInterceptorLineItem::initTestCase()
{
    useClosedTileHosts();
}

void TestRadarTargetInterceptorLineItem::endsAndBounds()
{
    MapFixture f;
    RadarTargetInterceptorLineItem line(&f.view);
    QCOMPARE(line.getItemType(), ITEM_POLYGON_LAYER);
    line.setTargetCoord(kLat + 0.001, kLon);
    line.setInterceptorCoord(kLat + 0.001, kLon);
    const QPointF p = f.scenePt(kLat + 0.001, kLon);
    QCOMPARE(line.targetScenePoint(), p);
    // Both ends lie on p, so the bare rectangle has no size and only the 6 pixel margin remains:
    // 12 by 12 around p.
    QCOMPARE(line.boundingRect(), QRectF(p - QPointF(6, 6), QSizeF(12, 12)));

    line.setInterceptorCoord(kLat, kLon + 0.001);
    const QPointF q = f.scenePt(kLat, kLon + 0.001);
    QCOMPARE(line.interceptorScenePoint(), q);
    // The ends are now opposite corners; normalized() turns a negative width or height positive
    // before the margin is added, so it grows outwards on each side.
    QCOMPARE(line.boundingRect(),
             QRectF(QPointF(p.x(), q.y()), QPointF(q.x(), p.y())).normalized().adjusted(-6, -6, 6, 6));

    // Without a view the ends stay at the origin.
    RadarTargetInterceptorLineItem viewless(nullptr);
    viewless.setTargetCoord(kLat, kLon);
    viewless.setInterceptorCoord(kLat + 1, kLon + 1);
    QCOMPARE(viewless.targetScenePoint(), QPointF(0, 0));
    QCOMPARE(viewless.interceptorScenePoint(), QPointF(0, 0));
    QCOMPARE(viewless.boundingRect(), QRectF(-6, -6, 12, 12));
}

void TestRadarTargetInterceptorLineItem::drawsDashedLineAndMovesOnRefresh()
{
    MapFixture f;
    auto *line = new RadarTargetInterceptorLineItem(&f.view);
    f.scene.addItem(line);
    line->setTargetCoord(kLat + 0.002, kLon + 0.002);
    line->setInterceptorCoord(kLat + 0.002, kLon + 0.004); // a horizontal line
    const QPointF a = line->targetScenePoint();
    const QPointF b = line->interceptorScenePoint();
    QVERIFY(b.x() - a.x() > 40);
    const QRectF area(a - QPointF(20, 40), QSizeF(b.x() - a.x() + 40, 80));
    const QColor pen(255, 209, 102);

    auto lineRow = [&](double sceneY) {
        // A band three pixels high, centred on the row, absorbs rounding and antialiasing. The
        // area starts 20 pixels left of and 40 above a, so for a.y() the band begins at about (20,
        // 39).
        return QRect(qRound(a.x() - area.left()), qRound(sceneY - area.top()) - 1, qRound(b.x() - a.x()), 3);
    };
    QImage image = f.render(area);
    const int lit = countNear(image, lineRow(a.y()), pen, 30);
    const int length = qRound(b.x() - a.x());
    QVERIFY2(lit > length / 3, qPrintable(QString::number(lit)));
    // Dashed: gaps along the line.
    int gaps = 0;
    // A column counts as a gap only if none of its three pixels is near the pen colour.
    for (int x = 0; x < length; ++x) {
        if (countNear(image, QRect(qRound(a.x() - area.left()) + x, qRound(a.y() - area.top()) - 1, 1, 3), pen, 30)
            == 0)
            ++gaps;
    }
    QVERIFY(gaps > length / 10);

    // A pan does not move it until its owner refreshes it.
    f.drag(QPoint(400, 300), QPoint(0, 20));
    QCOMPARE(line->targetScenePoint(), a);
    line->refreshPos();
    QCOMPARE(line->targetScenePoint(), a + QPointF(0, 20));
    image = f.render(area);
    // The pan was purely vertical, so the same columns apply; the area reaches 40 pixels below the
    // old row and still holds the new one.
    QCOMPARE(countNear(image, lineRow(a.y()), pen, 30), 0);
    QVERIFY(countNear(image, lineRow(a.y() + 20), pen, 30) > length / 3);
}

QTEST_MAIN(TestRadarTargetInterceptorLineItem)
#include "tst_radartargetinterceptorlineitem.moc"
