// The flight track: batching into segments of a thousand points, the refresh timer, pens, the
// drawn line before and after a pan, and closing a map with a long track in any order.
#include "tests/VelmoraMaps/item/MapItemTestSupport.h"

#include "VelmoraMaps/item/TrackManager.h"
#include "VelmoraMaps/item/TrackPathItem.h"

#include <QGraphicsScene>
#include <QPainterPath>
#include <QtTest>

using namespace MapItemTestSupport;

// Feeds positions to a manager, forces or awaits its refresh tick, and inspects the path segments
// that result. Positions wait in a queue until the tick moves them into TrackPathItem objects,
// which hold at most a thousand points each and keep latitude and longitude so they can follow the
// view. Most checks compare a path element, mapped to the scene, with the view's own projection of
// the same position; others look at rendered pixels. The last test deletes manager, scene and view
// in several orders, because each outlives the others in some case.
class TestTrackManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void batchesIntoSegmentsOfAThousand();
    void segmentAppendLimits();
    void timerDrivesRefreshAndClearRestartsIt();
    void penReachesEverySegment();
    void withoutViewNothingIsRecorded();
    void drawsTheTrackAndFollowsAPan();
    void closingInAnyOrder_data();
    void closingInAnyOrder();

private:
    // Calls the slot by name, so a test need not wait for the timer; renaming onRefreshTimer
    // breaks this only at run time. A failing QVERIFY leaves just this helper, and the calling
    // test runs on.
    static void refresh(TrackManager &manager) { QVERIFY(QMetaObject::invokeMethod(&manager, "onRefreshTimer")); }
    // Longitude grows with i, so no two points coincide, while latitude zigzags: point(8) is
    // 0.00001 north and 0.00016 east of the centre. point(0) is the centre itself.
    static std::pair<double, double> point(int i) { return {kLat + 0.00001 * (i % 7), kLon + 0.00002 * i}; }
};

void TestTrackManager::initTestCase()
{
    useClosedTileHosts();
}

void TestTrackManager::batchesIntoSegmentsOfAThousand()
{
    MapFixture f;
    TrackManager manager(&f.view);
    for (int i = 0; i < 2500; ++i)
        manager.appendPoint(point(i).first, point(i).second);
    // No event loop has run since the first append, so the timer cannot have fired yet.
    QCOMPARE(manager.totalPointCount(), 0); // queued until the tick

    refresh(manager);
    QCOMPARE(manager.segmentCount(), 3);
    QCOMPARE(manager.totalPointCount(), 2500);
    const QList<TrackPathItem *> segments = manager.segments();
    QCOMPARE(segments.at(0)->pointCount(), 1000);
    QCOMPARE(segments.at(1)->pointCount(), 1000);
    QCOMPARE(segments.at(2)->pointCount(), 500);
    QCOMPARE(segments.at(0)->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    QCOMPARE(segments.at(1)->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    // Only full segments are cached; this one still has room for 500 points and will change with
    // the next batch.
    QCOMPARE(segments.at(2)->cacheMode(), QGraphicsItem::NoCache);

    // Point 1001 opens the second segment with a move: nothing joins it to point 1000.
    const QPainterPath second = segments.at(1)->path();
    QCOMPARE(second.elementCount(), 1000);
    QCOMPARE(second.elementAt(0).type, QPainterPath::MoveToElement);
    // Path elements are in the item's own coordinates, so they must be mapped before they can be
    // compared with a scene position. Point 1001 has index 1000.
    QCOMPARE(segments.at(1)->mapToScene(QPointF(second.elementAt(0))),
             f.scenePt(point(1000).first, point(1000).second));
    QCOMPARE(second.elementAt(1).type, QPainterPath::LineToElement);

    // Made before the scene was known: added when it is installed.
    QVERIFY(!segments.at(0)->scene());
    manager.installToScene(&f.scene);
    for (TrackPathItem *s : segments) {
        QCOMPARE(s->scene(), &f.scene);
        QCOMPARE(s->zValue(), 11.0);
    }
    // The next batch fills the last segment first.
    for (int i = 2500; i < 3100; ++i)
        manager.appendPoint(point(i).first, point(i).second);
    // Of these 600 points, 500 fill the third segment and 100 open the fourth.
    refresh(manager);
    QCOMPARE(manager.segmentCount(), 4);
    QCOMPARE(manager.segments().at(2)->pointCount(), 1000);
    QCOMPARE(manager.segments().at(3)->pointCount(), 100);
    // This segment was made after installToScene(), so it has to join the scene as it is created.
    QCOMPARE(manager.segments().at(3)->scene(), &f.scene);
    QCOMPARE(manager.segments().at(3)->zValue(), 11.0);
}

void TestTrackManager::segmentAppendLimits()
{
    MapFixture f;
    TrackPathItem viewless(nullptr);
    QVERIFY(!viewless.appendPoint(kLat, kLon));
    QCOMPARE(viewless.appendPoints({{kLat, kLon}}), 0);

    TrackPathItem segment(&f.view);
    QCOMPARE(segment.pen().color(), QColor(Qt::green));
    QCOMPARE(segment.pen().widthF(), 2.0);
    QVERIFY(segment.appendPoint(kLat, kLon));
    QList<std::pair<double, double>> many;
    for (int i = 1; i < 1200; ++i)
        many.append(point(i));
    // One point is already stored and 1199 are offered, so 999 fit and the rest are dropped; the
    // return value is the number taken. The last one stored is point(999), which the checks on
    // element 999 rely on.
    QCOMPARE(segment.appendPoints(many), 999);
    QVERIFY(segment.isFull());
    QVERIFY(!segment.appendPoint(kLat, kLon));
    QCOMPARE(segment.appendPoints(many), 0);

    // A re-projection moves the path; the stored positions stay, so the first point is found
    // where the view now puts it, and the cached bounds follow.
    const QRectF before = segment.boundingRect();
    f.view.getTilesPath(kLevel + 1, kLat, kLon);
    segment.rebuildPath();
    QCOMPARE(segment.mapToScene(QPointF(segment.path().elementAt(0))), f.scenePt(kLat, kLon));
    QCOMPARE(segment.mapToScene(QPointF(segment.path().elementAt(999))),
             f.scenePt(point(999).first, point(999).second));
    // One level up doubles the scale. The factor 1.9 rather than 2 leaves room for any part of the
    // bounds that does not grow with the path.
    QVERIFY(before.width() * 1.9 < segment.boundingRect().width());
    QVERIFY(segment.boundingRect().contains(segment.path().controlPointRect()));

    // A pan only shifts the mapping: the segment moves as a whole and keeps its device cache.
    segment.enableCache();
    const QPainterPath built = segment.path();
    f.drag(QPoint(400, 300), QPoint(25, -10));
    segment.rebuildPath();
    // The path's coordinates are unchanged although its scene positions moved, so the shift must
    // come from the item's own placement. Rewriting the path instead would make the cached picture
    // stale.
    QCOMPARE(segment.path(), built);
    QCOMPARE(segment.mapToScene(QPointF(segment.path().elementAt(999))),
             f.scenePt(point(999).first, point(999).second));
    QCOMPARE(segment.cacheMode(), QGraphicsItem::DeviceCoordinateCache);

    // Points appended after a pan that nobody followed join the rest under the new mapping.
    TrackPathItem growing(&f.view);
    growing.appendPoint(kLat, kLon);
    f.drag(QPoint(400, 300), QPoint(-30, 40));
    growing.appendPoint(kLat + 0.001, kLon);
    QCOMPARE(growing.path().elementCount(), 2);
    // No rebuildPath() was called after the drag, so the append itself has to bring the older
    // point under the new mapping; otherwise the two elements would be 30 and 40 pixels out of
    // step.
    QCOMPARE(growing.mapToScene(QPointF(growing.path().elementAt(0))), f.scenePt(kLat, kLon));
    QCOMPARE(growing.mapToScene(QPointF(growing.path().elementAt(1))), f.scenePt(kLat + 0.001, kLon));
}

void TestTrackManager::timerDrivesRefreshAndClearRestartsIt()
{
    MapFixture f;
    TrackManager manager(&f.view);
    manager.installToScene(&f.scene);
    QCOMPARE(manager.refreshInterval(), 500);
    manager.setRefreshInterval(0);
    manager.setRefreshInterval(-5);
    // Zero and negative intervals are refused and the previous value stays.
    QCOMPARE(manager.refreshInterval(), 500);
    manager.setRefreshInterval(200);
    QCOMPARE(manager.refreshInterval(), 200);

    manager.appendPoint(kLat, kLon);
    manager.appendPoint(kLat, kLon + 0.001);
    // QTRY_COMPARE runs the event loop while it waits, which lets the real timer fire.
    QTRY_COMPARE(manager.totalPointCount(), 2);

    manager.clear();
    QCOMPARE(manager.segmentCount(), 0);
    QCOMPARE(manager.totalPointCount(), 0);
    QVERIFY(!f.scene.items().contains(nullptr));
    // The scene may hold other items, so only track segments are looked for.
    for (QGraphicsItem *item : f.scene.items())
        QVERIFY(!dynamic_cast<TrackPathItem *>(item));

    // The timer stopped with clear(); the next position starts it and a new first segment.
    manager.appendPoint(kLat, kLon);
    manager.appendPoint(kLat + 0.001, kLon);
    QTRY_COMPARE(manager.segmentCount(), 1);
    // Both points were queued before the event loop ran again, so a single tick delivers them
    // together.
    QCOMPARE(manager.totalPointCount(), 2);
    QCOMPARE(manager.segments().first()->path().elementAt(0).type, QPainterPath::MoveToElement);
}

void TestTrackManager::penReachesEverySegment()
{
    MapFixture f;
    TrackManager manager(&f.view);
    for (int i = 0; i < 1500; ++i)
        manager.appendPoint(point(i).first, point(i).second);
    refresh(manager);
    QCOMPARE(manager.segmentCount(), 2);

    manager.setLineWidth(4);
    // Set after the width, so the checks below also show that a new colour keeps the width.
    manager.setPenColor(Qt::red);
    for (TrackPathItem *s : manager.segments()) {
        QCOMPARE(s->pen().widthF(), 4.0);
        QCOMPARE(s->pen().color(), QColor(Qt::red));
        QCOMPARE(s->pen().capStyle(), Qt::RoundCap);
        QCOMPARE(s->pen().joinStyle(), Qt::RoundJoin);
    }
    // New segments take the stored pen.
    for (int i = 1500; i < 2100; ++i)
        manager.appendPoint(point(i).first, point(i).second);
    // The second segment takes 500 of the 600 points and a third gets the other 100, so last() is
    // a segment made after the pen was changed.
    refresh(manager);
    QCOMPARE(manager.segments().last()->pen().color(), QColor(Qt::red));
    QCOMPARE(manager.segments().last()->pen().widthF(), 4.0);
}

void TestTrackManager::withoutViewNothingIsRecorded()
{
    QGraphicsScene scene;
    TrackManager manager(nullptr);
    manager.installToScene(&scene);
    manager.appendPoint(kLat, kLon);
    refresh(manager);
    QCOMPARE(manager.segmentCount(), 0);
    QVERIFY(scene.items().isEmpty());
}

void TestTrackManager::drawsTheTrackAndFollowsAPan()
{
    MapFixture f;
    TrackManager manager(&f.view);
    manager.installToScene(&f.scene);
    // The manager follows a pan only through this connection; the drag below relies on it.
    connect(&f.view, &MapGraphicsView::childNeedRefreshPos, &manager, &TrackManager::rebuildAllSegments);
    // A straight line eastwards from 300 m west of the centre, some 150 pixels long.
    for (int i = 0; i <= 100; ++i)
        manager.appendPoint(kLat + 0.001, kLon - 0.003 + 0.00005 * i);
    refresh(manager);

    const QColor green(Qt::green);
    const QPointF a = f.scenePt(kLat + 0.001, kLon - 0.003);
    const QPointF b = f.scenePt(kLat + 0.001, kLon + 0.002);
    const QPointF mid = (a + b) / 2;
    // The line's middle sits at (200, 200) in the image, leaving room for the line both before and
    // after the 60 pixel shift.
    const QRectF area(mid - QPointF(200, 200), QSizeF(400, 400));
    QImage image = f.render(area);
    QVERIFY(countNear(image, around(mid - area.topLeft(), 2), green) > 0);
    QVERIFY(countNear(image, around(a - area.topLeft(), 2), green) > 0);
    // This spot must be empty now, or finding green there after the drag would prove nothing.
    QCOMPARE(countNear(image, around(mid - area.topLeft() + QPointF(0, 60), 3), green), 0);

    // Dragging the map 60 pixels down moves the track with it.
    f.drag(QPoint(400, 300), QPoint(0, 60));
    QCOMPARE(f.scenePt(kLat + 0.001, kLon - 0.003), a + QPointF(0, 60));
    image = f.render(area);
    QCOMPARE(countNear(image, around(mid - area.topLeft(), 3), green), 0);
    QVERIFY(countNear(image, around(mid - area.topLeft() + QPointF(0, 60), 2), green) > 0);
}

void TestTrackManager::closingInAnyOrder_data()
{
    // Each letter deletes one object, from left to right: m the manager, s the scene, v the view.
    QTest::addColumn<QString>("order");
    QTest::newRow("manager, then scene and view") << "msv";
    QTest::newRow("scene first") << "smv";
    QTest::newRow("view first") << "vms";
    QTest::newRow("view and scene, manager last") << "vsm";
}

void TestTrackManager::closingInAnyOrder()
{
    QFETCH(QString, order);
    // Created singly rather than through MapFixture, since the test itself must decide when each
    // one is deleted.
    auto *scene = new QGraphicsScene;
    auto *view = new MapGraphicsView(scene, MapSceneRangeType::Standard);
    view->getTilesPath(kLevel, kLat, kLon);
    auto *manager = new TrackManager(view);
    manager->installToScene(scene);
    for (int i = 0; i < 5500; ++i)
        manager->appendPoint(point(i).first, point(i).second);
    refresh(*manager);
    // Five full segments and one of 500 points, so cached and uncached items are both present at
    // deletion.
    QCOMPARE(manager->segmentCount(), 6);

    for (const QChar c : order) {
        if (c == u'm') {
            delete manager;
            // The null pointer tells the later branches to skip their calls on the manager.
            manager = nullptr;
        } else if (c == u's') {
            delete scene;
            scene = nullptr;
            if (manager) {
                // The scene took the segments with it; the manager forgot them and carries on.
                QCOMPARE(manager->segmentCount(), 0);
                manager->rebuildAllSegments();
                manager->clear();
            }
        } else {
            delete view;
            view = nullptr;
            if (manager) {
                // With the view gone, rebuilding, appending and a tick must still be harmless,
                // whether or not the scene is left.
                manager->rebuildAllSegments();
                manager->appendPoint(kLat, kLon);
                refresh(*manager);
            }
        }
    }
}

QTEST_MAIN(TestTrackManager)
#include "tst_trackmanager.moc"
