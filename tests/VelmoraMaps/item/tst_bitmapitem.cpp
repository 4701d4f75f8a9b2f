// The pin item: where it stands for a position and for a scene point, with and without a view.
#include "tests/VelmoraMaps/MapTestSupport.h"
#include "tests/support/TestNet.h"

#include "VelmoraMaps/item/BitmapItem.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QGraphicsScene>
#include <QtTest>

class TestBitmapItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutViewKeepsOnlyThePosition();
    void standsWithItsTipOnThePosition();
    void scenePosAndBack();
};

void TestBitmapItem::initTestCase()
{
    // The views below ask for tiles they lack; nobody answers on a free loopback port.
    MapTestSupport::useLoopbackTileHosts(TestNet::freeTcpPort());
}

void TestBitmapItem::withoutViewKeepsOnlyThePosition()
{
    BitmapItem item;
    item.setItemType(ITEM_HOME);
    QCOMPARE(item.getItemType(), ITEM_HOME);
    QCOMPARE(item.zValue(), 0.0);
    QCOMPARE(item.pixmap().size(), QSize(30, 30));
    QCOMPARE(item.boundingRect(), QRectF(0, 0, 30, 30));
    item.setPosLatLng(31.2, 121.5);
    QCOMPARE(item.lat(), 31.2);
    QCOMPARE(item.lon(), 121.5);
    QCOMPARE(item.pos(), QPointF(0, 0));
    QCOMPARE(item.tipScenePos(), QPointF(0, 0));
}

void TestBitmapItem::standsWithItsTipOnThePosition()
{
    QGraphicsScene scene;
    MapGraphicsView view(&scene, MapSceneRangeType::Standard);
    view.getTilesPath(16, 31.2304, 121.4737);
    auto *item = new BitmapItem(&view, ITEM_UAV);
    scene.addItem(item);
    QCOMPARE(item->getItemType(), ITEM_UAV);
    QCOMPARE(item->zValue(), 2.0);

    item->setPosLatLng(31.2310, 121.4745);
    QPointF expected;
    view.getScenePtFromGPS(31.2310, 121.4745, &expected);
    QCOMPARE(item->tipScenePos(), expected);
    QCOMPARE(item->pos(), expected - QPointF(15, 30));

    // After the view re-projects, the item follows when asked.
    view.getTilesPath(17, 31.2304, 121.4737);
    item->updateScenePosByGps();
    view.getScenePtFromGPS(31.2310, 121.4745, &expected);
    QCOMPARE(item->pos(), expected - QPointF(15, 30));
}

void TestBitmapItem::scenePosAndBack()
{
    QGraphicsScene scene;
    MapGraphicsView view(&scene, MapSceneRangeType::Standard);
    view.getTilesPath(16, 31.2304, 121.4737);
    BitmapItem item(&view, ITEM_HOME);

    item.setScenePos(QPointF(10, 20));
    QCOMPARE(item.pos(), QPointF(10, 20));
    QCOMPARE(item.tipScenePos(), QPointF(25, 50));

    // A dragged pin takes the position under its tip and stays where it was put.
    const QPointF tip(1200, 1100);
    item.updateGpsByScenePos(tip);
    double lat = 0;
    double lon = 0;
    view.getGPSFromScenePt(tip, lat, lon);
    QCOMPARE(item.lat(), lat);
    QCOMPARE(item.lon(), lon);
    QCOMPARE(item.tipScenePos(), tip);
    QCOMPARE(item.pos(), QPointF(10, 20));
}

QTEST_MAIN(TestBitmapItem)
#include "tst_bitmapitem.moc"
