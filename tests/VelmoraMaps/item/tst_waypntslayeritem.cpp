// The waypoint layer: legs as points are appended, deleted and moved, the hit test, renumbering,
// re-projection, and the routes, icons, numbers and leg labels it paints.
#include "tests/VelmoraMaps/item/MapItemTestSupport.h"

#include "VelmoraMaps/item/WaypntsLayerItem.h"

#include <QtTest>

using namespace MapItemTestSupport;

namespace {

// Three points of a route: A, B, C.
const double kPts[3][2] = {{kLat, kLon}, {kLat + 0.002, kLon + 0.001}, {kLat + 0.001, kLon + 0.004}};

KovWayPointInfo leg(int from, int to)
{
    return {MapGraphicsView::getDistanceBetweenLatlons(kPts[from][0], kPts[from][1], kPts[to][0], kPts[to][1]),
            MapGraphicsView::getCourseBetweenLatlons(kPts[from][0], kPts[from][1], kPts[to][0], kPts[to][1])};
}

bool sameLeg(const KovWayPointInfo &a, const KovWayPointInfo &b)
{
    return a.distance == b.distance && a.course == b.course;
}

} // namespace

class TestWaypntsLayerItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void appendBuildsLegs();
    void deleteRepairsLegs_data();
    void deleteRepairsLegs();
    void moveRepairsLegs_data();
    void moveRepairsLegs();
    void hitTest_data();
    void hitTest();
    void routesComeAndGo();
    void followsPansAndZooms();
    void paintsRoutesNumbersAndLabels();
    void keptPicturesPaintAsDrawing();

private:
    WayPt wayPt(const MapFixture &f, int i) const
    {
        const QPointF p = f.scenePt(kPts[i][0], kPts[i][1]);
        return WayPt{kPts[i][1], kPts[i][0], 50.0, false, p.x(), p.y()};
    }
    void appendAbc(const MapFixture &f, WaypntsLayerItem &layer) const
    {
        for (int i = 0; i < 3; ++i)
            layer.appendPoint(wayPt(f, i));
    }
};

void TestWaypntsLayerItem::initTestCase()
{
    useClosedTileHosts();
}

void TestWaypntsLayerItem::appendBuildsLegs()
{
    MapFixture f;
    WaypntsLayerItem layer(&f.view, ITEM_WAYPOINT_LAYER);
    QCOMPARE(layer.getItemType(), ITEM_WAYPOINT_LAYER);
    QCOMPARE(layer.getEdittingFlNo(), 0);
    QVERIFY(!layer.displayWayPointRelationDataEnabled());

    layer.appendPoint(wayPt(f, 0));
    QCOMPARE(layer.getMapWPs()->value(0).size(), 1);
    QVERIFY(sameLeg(layer.getWayPointInfo(0, 0), KovWayPointInfo{}));
    layer.appendPoint(wayPt(f, 1));
    QVERIFY(sameLeg(layer.getWayPointInfo(0, 0), leg(0, 1)));
    QVERIFY(layer.getWayPointInfo(0, 0).distance > 100);
    // The last point starts no leg; missing routes and indexes give the shared empty value.
    QCOMPARE(&layer.getWayPointInfo(0, 1), &WaypntsLayerItem::emptyWayPointInfo());
    QCOMPARE(&layer.getWayPointInfo(0, -1), &WaypntsLayerItem::emptyWayPointInfo());
    QCOMPARE(&layer.getWayPointInfo(7, 0), &WaypntsLayerItem::emptyWayPointInfo());

    // Points go to the editing route only.
    layer.setEidttingFlNo(3);
    layer.appendPoint(wayPt(f, 2));
    QCOMPARE(layer.getMapWPs()->value(0).size(), 2);
    QCOMPARE(layer.getMapWPs()->value(3).size(), 1);
    QCOMPARE(layer.getWayPnt(3, 0)->lat, kPts[2][0]);
    QCOMPARE(layer.getWayPnt(3, 0)->alt, 50.0);
    QVERIFY(!layer.getWayPnt(3, 1));
    QVERIFY(!layer.getWayPnt(3, -1));
    QVERIFY(!layer.getWayPnt(1, 0));
}

void TestWaypntsLayerItem::deleteRepairsLegs_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("left"); // the points that remain, by their original number
    QTest::newRow("middle: A, C joined") << 1 << QList<int>{0, 2};
    QTest::newRow("first: B, C") << 0 << QList<int>{1, 2};
    QTest::newRow("last: A, B") << 2 << QList<int>{0, 1};
    QTest::newRow("index past the end: nothing") << 3 << QList<int>{0, 1, 2};
    QTest::newRow("negative index: nothing") << -1 << QList<int>{0, 1, 2};
}

void TestWaypntsLayerItem::deleteRepairsLegs()
{
    QFETCH(int, index);
    QFETCH(QList<int>, left);
    MapFixture f;
    WaypntsLayerItem layer(&f.view, ITEM_WAYPOINT_LAYER);
    appendAbc(f, layer);
    layer.deleteWP(9, 0); // a route that does not exist: nothing
    layer.deleteWP(0, index);

    const QList<WayPt> points = layer.getMapWPs()->value(0);
    QCOMPARE(points.size(), left.size());
    for (int i = 0; i < left.size(); ++i)
        QCOMPARE(points.at(i).lat, kPts[left.at(i)][0]);
    for (int i = 0; i + 1 < left.size(); ++i)
        QVERIFY2(sameLeg(layer.getWayPointInfo(0, i), leg(left.at(i), left.at(i + 1))), qPrintable(QString::number(i)));
    QCOMPARE(&layer.getWayPointInfo(0, static_cast<int>(left.size()) - 1), &WaypntsLayerItem::emptyWayPointInfo());
}

void TestWaypntsLayerItem::moveRepairsLegs_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << 1;
    QTest::newRow("last") << 2;
}

void TestWaypntsLayerItem::moveRepairsLegs()
{
    QFETCH(int, index);
    MapFixture f;
    WaypntsLayerItem layer(&f.view, ITEM_WAYPOINT_LAYER);
    appendAbc(f, layer);
    QVERIFY(!layer.setWPLatLon(0, index, kPts[index][0], kPts[index][1]));
    QVERIFY(!layer.setWPLatLon(0, 3, kLat, kLon));
    QVERIFY(!layer.setWPLatLon(1, 0, kLat, kLon));

    const double lat = kLat - 0.003;
    const double lon = kLon - 0.002;
    QVERIFY(layer.setWPLatLon(0, index, lat, lon));
    const WayPt *p = layer.getWayPnt(0, index);
    QCOMPARE(QPointF(p->sceneX, p->sceneY), f.scenePt(lat, lon));
    // Every leg equals the leg between its (new) ends.
    const QList<WayPt> points = layer.getMapWPs()->value(0);
    for (int i = 0; i + 1 < points.size(); ++i) {
        const WayPt &a = points.at(i);
        const WayPt &b = points.at(i + 1);
        const KovWayPointInfo expected{MapGraphicsView::getDistanceBetweenLatlons(a.lat, a.lon, b.lat, b.lon),
                                       MapGraphicsView::getCourseBetweenLatlons(a.lat, a.lon, b.lat, b.lon)};
        QVERIFY2(sameLeg(layer.getWayPointInfo(0, i), expected), qPrintable(QString::number(i)));
    }

    // A given scene position is stored as it is; only a full repeat is refused.
    QVERIFY(layer.setWPLatLonAndScenePos(0, index, lat, lon, 12, 34));
    QCOMPARE(layer.getWayPnt(0, index)->sceneX, 12.0);
    QVERIFY(!layer.setWPLatLonAndScenePos(0, index, lat, lon, 12, 34));
}

void TestWaypntsLayerItem::hitTest_data()
{
    QTest::addColumn<QPoint>("offset"); // from waypoint B of route 0
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("route");
    QTest::addColumn<int>("index");
    QTest::newRow("centre") << QPoint(0, 0) << true << 0 << 1;
    QTest::newRow("left edge") << QPoint(-15, 0) << true << 0 << 1;
    QTest::newRow("bottom-right corner") << QPoint(15, 15) << true << 0 << 1;
    QTest::newRow("just outside") << QPoint(16, 0) << false << -1 << 99;
    QTest::newRow("far away") << QPoint(500, 500) << false << -1 << 99;
}

void TestWaypntsLayerItem::hitTest()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, found);
    QFETCH(int, route);
    QFETCH(int, index);
    MapFixture f;
    WaypntsLayerItem layer(&f.view, ITEM_WAYPOINT_LAYER);
    // Route 5 holds a copy of B as well: where squares overlap, the lower route wins.
    layer.setEidttingFlNo(5);
    layer.appendPoint(wayPt(f, 1));
    layer.setEidttingFlNo(0);
    appendAbc(f, layer);
    WayPt *b = layer.getWayPnt(0, 1);
    b->sceneX = 1000;
    b->sceneY = 1000;
    layer.getWayPnt(5, 0)->sceneX = 1000;
    layer.getWayPnt(5, 0)->sceneY = 1000;

    QPoint at = QPoint(1000, 1000) + offset;
    bool hit = true;
    int outRoute = 42;
    int outIndex = 99;
    layer.detectWaypnt(&at, hit, outRoute, outIndex);
    QCOMPARE(hit, found);
    QCOMPARE(outRoute, route);
    QCOMPARE(outIndex, index);
}

void TestWaypntsLayerItem::routesComeAndGo()
{
    MapFixture f;
    WaypntsLayerItem layer(&f.view, ITEM_WAYPOINT_LAYER);
    appendAbc(f, layer);
    layer.resortWps(0);
    QCOMPARE(layer.getWayPnt(0, 0)->nextWpNo, quint8(2));
    QCOMPARE(layer.getWayPnt(0, 1)->nextWpNo, quint8(3));
    QCOMPARE(layer.getWayPnt(0, 2)->nextWpNo, quint8(1));

    // Re-projection recomputes every scene position.
    f.view.getTilesPath(kLevel + 1, kLat, kLon);
    layer.refreshPos();
    QCOMPARE(QPointF(layer.getWayPnt(0, 2)->sceneX, layer.getWayPnt(0, 2)->sceneY), f.scenePt(kPts[2][0], kPts[2][1]));

    // Removed, the route comes back anew on the next point, its legs with it.
    layer.deleteWPs(0);
    QVERIFY(!layer.getMapWPs()->contains(0));
    QCOMPARE(&layer.getWayPointInfo(0, 0), &WaypntsLayerItem::emptyWayPointInfo());
    layer.appendPoint(wayPt(f, 2));
    layer.appendPoint(wayPt(f, 0));
    QCOMPARE(layer.getMapWPs()->value(0).size(), 2);
    QVERIFY(sameLeg(layer.getWayPointInfo(0, 0), leg(2, 0)));

    // Deleted one by one down to none, it keeps its number and grows again from scratch.
    layer.deleteWP(0, 1);
    layer.deleteWP(0, 0);
    QVERIFY(layer.getMapWPs()->contains(0));
    layer.appendPoint(wayPt(f, 1));
    layer.appendPoint(wayPt(f, 2));
    QVERIFY(sameLeg(layer.getWayPointInfo(0, 0), leg(1, 2)));
    QCOMPARE(&layer.getWayPointInfo(0, 1), &WaypntsLayerItem::emptyWayPointInfo());
}

void TestWaypntsLayerItem::followsPansAndZooms()
{
    // A pan moves the points along, a zoom projects them anew: either way each point lies where
    // the view puts its latitude and longitude.
    MapFixture f;
    WaypntsLayerItem layer(&f.view, ITEM_WAYPOINT_LAYER);
    connect(&f.view, &MapGraphicsView::childNeedRefreshPos, &layer, &WaypntsLayerItem::refreshPos);
    appendAbc(f, layer);
    const auto verifyProjected = [&] {
        for (int i = 0; i < 3; ++i) {
            const QPointF expected = f.scenePt(kPts[i][0], kPts[i][1]);
            const WayPt *p = layer.getWayPnt(0, i);
            QVERIFY2(std::abs(p->sceneX - expected.x()) < 1e-6 && std::abs(p->sceneY - expected.y()) < 1e-6,
                     qPrintable(QStringLiteral("point %1 at %2,%3, expected %4,%5")
                                    .arg(i)
                                    .arg(p->sceneX, 0, 'f', 9)
                                    .arg(p->sceneY, 0, 'f', 9)
                                    .arg(expected.x(), 0, 'f', 9)
                                    .arg(expected.y(), 0, 'f', 9)));
        }
    };
    const double xBefore = layer.getWayPnt(0, 0)->sceneX;
    f.send(QEvent::MouseButtonPress, QPoint(600, 400), Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 5; ++step)
        f.send(QEvent::MouseMove, QPoint(600 + 13 * step, 400 - 7 * step), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(qRound(layer.getWayPnt(0, 0)->sceneX - xBefore), 65);
    verifyProjected();
    f.send(QEvent::MouseButtonRelease, QPoint(665, 365), Qt::LeftButton, Qt::NoButton);
    verifyProjected();
    f.view.getTilesPath(kLevel + 1, kLat, kLon);
    layer.refreshPos();
    verifyProjected();
    f.drag(QPoint(600, 400), QPoint(-40, 25));
    verifyProjected();
}

void TestWaypntsLayerItem::paintsRoutesNumbersAndLabels()
{
    MapFixture f;
    auto *layer = new WaypntsLayerItem(&f.view, ITEM_WAYPOINT_LAYER);
    f.scene.addItem(layer);
    // Two waypoints 200 pixels apart on a line, and a lone point on route 1.
    auto add = [&](int route, double x, double y) {
        double lat = 0;
        double lon = 0;
        f.view.getGPSFromScenePt(QPointF(x, y), lat, lon);
        layer->setEidttingFlNo(route);
        layer->appendPoint(WayPt{lon, lat, 50.0, false, x, y});
    };
    add(0, 900, 1000);
    add(0, 1100, 1000);
    add(1, 900, 1200);
    const QRectF area(850, 950, 450, 300);
    const QColor orange(0xff, 0x88, 0x00);
    const QColor routeBlue(0x3d, 0x7e, 0xff);
    auto local = [&](double x, double y) { return QPointF(x, y) - area.topLeft(); };

    QImage image = f.render(area);
    // Icons, with white numbers in them.
    for (const QPointF &p : {local(900, 1000), local(1100, 1000), local(900, 1200)}) {
        QVERIFY(countNear(image, around(p + QPointF(-10, 0), 2), orange, 20) > 0);
        QVERIFY(countPixels(image, around(p, 5), [](const QColor &c) { return c.blue() > 200 && c.green() > 200; })
                > 0);
    }
    // The route line between them; none from the lone point.
    QVERIFY(countNear(image, around(local(1000, 1000), 1), routeBlue, 30) > 0);
    QCOMPARE(countNear(image, around(local(900, 1100), 3), routeBlue, 60), 0);
    // Labels are off.
    QCOMPARE(countPixels(image, image.rect(), reddish), 0);

    layer->setDisplayWayPointRelationDataEnabled(true);
    image = f.render(area);
    // The first point's label box starts at its icon's lower-right corner; the last points
    // of both routes start no leg and get none.
    QVERIFY(countPixels(image, QRect(local(900, 1000).toPoint() + QPoint(20, 14), QSize(60, 3)), reddish) > 20);
    QCOMPARE(countPixels(image, QRect(local(1100, 1000).toPoint() + QPoint(14, 14), QSize(80, 30)), reddish), 0);
    QCOMPARE(countPixels(image, QRect(local(900, 1200).toPoint() + QPoint(14, 14), QSize(80, 30)), reddish), 0);
}

void TestWaypntsLayerItem::keptPicturesPaintAsDrawing()
{
    // The line, numbers and labels are kept as pictures for painters that only translate, and
    // drawn themselves under a scale: the two must look the same, also once a point has moved and
    // its labels say something else, and once the map has been dragged by whole pixels.
    MapFixture f;
    auto *layer = new WaypntsLayerItem(&f.view, ITEM_WAYPOINT_LAYER);
    f.scene.addItem(layer);
    connect(&f.view, &MapGraphicsView::childNeedRefreshPos, layer, &WaypntsLayerItem::refreshPos);
    layer->setDisplayWayPointRelationDataEnabled(true);
    for (int i = 0; i < 12; ++i) {
        const QPointF at(800 + 60 * (i % 4), 900 + 70 * (i / 4));
        double lat = 0;
        double lon = 0;
        f.view.getGPSFromScenePt(at, lat, lon);
        layer->appendPoint(WayPt{lon, lat, 50.0, false, at.x(), at.y()});
    }
    const QRectF area(750, 850, 400, 300);
    const auto drawnThemselves = [&] {
        QImage image(area.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // A scale too small to move anything by a visible fraction of a pixel.
        f.scene.render(&painter, QRectF(QPointF(0, 0), area.size() * (1 + 1e-7)), area, Qt::IgnoreAspectRatio);
        return image;
    };
    const auto differing = [](const QImage &a, const QImage &b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QColor ca = a.pixelColor(x, y);
                const QColor cb = b.pixelColor(x, y);
                if (qAbs(ca.red() - cb.red()) + qAbs(ca.green() - cb.green()) + qAbs(ca.blue() - cb.blue()) > 24)
                    ++count;
            }
        }
        return count;
    };

    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            const double xBefore = layer->getWayPnt(0, 0)->sceneX;
            f.send(QEvent::MouseButtonPress, QPoint(600, 400), Qt::LeftButton, Qt::LeftButton);
            f.send(QEvent::MouseMove, QPoint(607, 404), Qt::NoButton, Qt::LeftButton);
            QCOMPARE(qRound(layer->getWayPnt(0, 0)->sceneX - xBefore), 7);
        }
        const QImage pictures = f.render(area);
        const QImage drawn = drawnThemselves();
        QVERIFY(countPixels(pictures, pictures.rect(), reddish) > 500);
        QVERIFY2(differing(pictures, drawn) == 0, qPrintable(QString::number(differing(pictures, drawn))));
        const QPointF moved(890 + 30 * round, 1000);
        double lat = 0;
        double lon = 0;
        f.view.getGPSFromScenePt(moved, lat, lon);
        if (round == 2)
            break;
        QVERIFY(layer->setWPLatLonAndScenePos(0, 5, lat, lon, moved.x(), moved.y())); // legs 5 and 6 change
        if (round == 0)
            QVERIFY(differing(pictures, f.render(area)) > 0);
    }
}

QTEST_MAIN(TestWaypntsLayerItem)
#include "tst_waypntslayeritem.moc"
