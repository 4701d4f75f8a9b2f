// The home mark: bounds with and without an icon, where the icon is drawn, re-projection.
#include "tests/VelmoraMaps/item/MapItemTestSupport.h"

#include "VelmoraMaps/item/HomeItem.h"

#include <QtTest>

using namespace MapItemTestSupport;

// Checks the home mark through its public state and through pictures of the scene around it. Each
// test builds its own MapFixture, whose view projects latitude and longitude to scene points. The
// painting tests add a heap item to the scene, which then owns it, while the last test uses stack
// items and only reads positions back. Rendered areas are 40 by 40 with the item's origin at pixel
// (20, 20), so pixel columns can be counted from the centre.
class TestHomeItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutIconPaintsNothing();
    void iconCentredAtItsOwnSize();
    void followsTheViewAndNeedsOne();
};

void TestHomeItem::initTestCase()
{
    // Runs once before the other slots, so the tile hosts are set before the first fixture builds
    // a view.
    useClosedTileHosts();
}

void TestHomeItem::withoutIconPaintsNothing()
{
    MapFixture f;
    auto *item = new HomeItem(&f.view);
    f.scene.addItem(item);
    QCOMPARE(item->getItemType(), ITEM_HOME);
    // Without an icon the bounds are a 16 by 16 fallback box, not an empty one.
    QCOMPARE(item->boundingRect(), QRectF(-8, -8, 16, 16));
    item->setCoord(kLat, kLon + 0.002);
    const QRectF area(item->pos() - QPointF(20, 20), QSizeF(40, 40));
    const QImage image = f.render(area);
    QCOMPARE(countPixels(image, image.rect(), [](const QColor &c) { return c != QColor(Qt::white); }), 0);
}

void TestHomeItem::iconCentredAtItsOwnSize()
{
    MapFixture f;
    auto *item = new HomeItem(&f.view);
    f.scene.addItem(item);
    item->setIcon(":/test/home.svg"); // 25 x 25 magenta
    QCOMPARE(item->boundingRect(), QRectF(-12.5, -12.5, 25, 25));
    item->setCoord(kLat, kLon + 0.002);
    // A whole-pixel position, so the columns below are exact.
    item->setPos(item->pos().toPoint());
    const QRectF area(item->pos() - QPointF(20, 20), QSizeF(40, 40));
    const QImage image = f.render(area);
    const QColor magenta(255, 0, 255);
    // 25 pixels wide starting 12 left of the centre: columns -12 ... 12.
    QVERIFY(near(image.pixelColor(20 - 12, 20), magenta, 10));
    QVERIFY(near(image.pixelColor(20 + 12, 20), magenta, 10));
    QVERIFY(!near(image.pixelColor(20 - 13, 20), magenta, 60));
    QVERIFY(!near(image.pixelColor(20 + 13, 20), magenta, 60));
    QCOMPARE(countNear(image, image.rect(), magenta, 10), 25 * 25);
}

void TestHomeItem::followsTheViewAndNeedsOne()
{
    MapFixture f;
    HomeItem item(&f.view);
    item.setCoord(kLat - 0.001, kLon);
    QCOMPARE(item.lat(), kLat - 0.001);
    // The item is not told to update: moving the view has to reach it. The expected point is
    // computed after the move, so a stale position fails.
    f.view.centerOnLatLon(kLat + 0.01, kLon + 0.01);
    QCOMPARE(item.pos(), f.scenePt(kLat - 0.001, kLon));

    HomeItem viewless(nullptr);
    viewless.setCoord(kLat, kLon);
    // Without a view setCoord keeps nothing, so even the latitude stays 0.
    QCOMPARE(viewless.lat(), 0.0);
    QCOMPARE(viewless.pos(), QPointF(0, 0));
}

QTEST_MAIN(TestHomeItem)
#include "tst_homeitem.moc"
