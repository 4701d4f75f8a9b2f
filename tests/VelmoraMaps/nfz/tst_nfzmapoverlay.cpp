// The zone overlay on a real map view offscreen: what is drawn and how, the debounced redraw, and
// box selection driven by mouse events on the viewport. Tiles come from a local server.
#include "tests/support/TestHttpServer.h"
#include "tests/VelmoraMaps/MapTestSupport.h"

#include "VelmoraMaps/nfz/NfzMapOverlay.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"
#include "VelmoraMaps/view/IMapDataProcesser.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QElapsedTimer>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr double kLat = 31.2304;
constexpr double kLon = 121.4737;

class PressCounter : public IMapDataProcesser
{
public:
    void processMousePress(MapOpType, quint8, QMouseEvent *event) override { presses.append(event->button()); }
    void processMouseMove(MapOpType, quint8, const QPoint &, bool, QMouseEvent *) override {}
    void processMouseRelease(MapOpType, quint8, QMouseEvent *event) override { releases.append(event->button()); }
    void processMouseDoubleClick(MapOpType, quint8, QMouseEvent *) override {}
    void setMapView(MapGraphicsView *view) override { view->addDataProcesser(this); }
    QList<Qt::MouseButton> presses;
    QList<Qt::MouseButton> releases;
};

struct MapFixture
{
    QGraphicsScene scene;
    MapGraphicsView view{&scene, MapSceneRangeType::Standard};
    std::shared_ptr<NfzZoneManager> store = std::make_shared<NfzZoneManager>();

    bool show()
    {
        view.resize(800, 600);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        view.getTilesPath(15, kLat, kLon);
        return true;
    }

    // WGS-84 of a viewport pixel.
    QPointF latLngAt(const QPoint &pixel) const
    {
        double lat = 0;
        double lng = 0;
        view.getGPSFromScreenPt(pixel, lat, lng);
        return {lat, lng};
    }

    void mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *viewport = view.viewport();
        QMouseEvent event(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }

    void drag(const QPoint &from, const QPoint &to, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, from, button, button);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        mouse(QEvent::MouseMove, to, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }
};

// A zone object whose box is the given one, as a polygon ring around it.
QByteArray boxZone(qint64 id, const QPointF &a, const QPointF &b, const char *color = "#0000FF")
{
    const double minLat = std::min(a.x(), b.x());
    const double maxLat = std::max(a.x(), b.x());
    const double minLng = std::min(a.y(), b.y());
    const double maxLng = std::max(a.y(), b.y());
    const QString geometry = QStringLiteral("[[%1,%2],[%3,%2],[%3,%4],[%1,%4]]")
                                 .arg(minLng, 0, 'f', 12)
                                 .arg(minLat, 0, 'f', 12)
                                 .arg(maxLng, 0, 'f', 12)
                                 .arg(maxLat, 0, 'f', 12);
    return QStringLiteral(R"({"id":%1,"color":"%2","geometry":"%3"})")
        .arg(id)
        .arg(QLatin1String(color))
        .arg(geometry)
        .toUtf8();
}

QByteArray document(const QList<QByteArray> &zones)
{
    QByteArray json = "[";
    for (int i = 0; i < zones.size(); ++i)
        json += (i ? "," : "") + zones[i];
    return json + "]";
}

int polygonItemsIn(const QGraphicsScene &scene)
{
    int count = 0;
    for (QGraphicsItem *item : scene.items()) {
        if (qgraphicsitem_cast<QGraphicsPolygonItem *>(item))
            ++count;
    }
    return count;
}

} // namespace

class TestNfzMapOverlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawsTheZonesInView();
    void redrawsOnceAfterABurst();
    void newZonesDrawnWithoutAPan();
    void boxSelection_data();
    void boxSelection();
    void otherButtonsReachTheMap();
    void destructionUndoesEverything();

private:
    TestHttpServer m_server;
};

void TestNfzMapOverlay::initTestCase()
{
    QVERIFY(m_server.start());
    MapTestSupport::useLoopbackTileHosts(m_server.port());
}

void TestNfzMapOverlay::drawsTheZonesInView()
{
    MapFixture f;
    QVERIFY(f.show());
    const QPointF a = f.latLngAt({100, 100});
    const QPointF b = f.latLngAt({200, 200});
    const QPointF c = f.latLngAt({400, 300});
    const QPointF outside = f.latLngAt({3000, 3000});
    const QString circle = QStringLiteral(R"({"id":4,"shape":0,"lat":%1,"lng":%2,"radius":0,"color":"#FF0000"})")
                               .arg(c.x(), 0, 'f', 12)
                               .arg(c.y(), 0, 'f', 12);
    const QString twoPoints =
        QStringLiteral(
            R"({"id":5,"geometry":"[[%2,%1],[%4,%3]]","bboxMinLat":%1,"bboxMaxLat":%3,"bboxMinLng":%2,"bboxMaxLng":%4})")
            .arg(b.x(), 0, 'f', 12)
            .arg(a.y(), 0, 'f', 12)
            .arg(a.x(), 0, 'f', 12)
            .arg(b.y(), 0, 'f', 12);
    const QString onePoint =
        QStringLiteral(
            R"({"id":6,"geometry":"[[%2,%1]]","bboxMinLat":%1,"bboxMaxLat":%1,"bboxMinLng":%2,"bboxMaxLng":%2})")
            .arg(a.x(), 0, 'f', 12)
            .arg(a.y(), 0, 'f', 12);
    QVERIFY(f.store->reloadFromJsonUtf8(
        document({boxZone(1, a, b, "#00FF00"), boxZone(2, a, c), boxZone(2, b, c), circle.toUtf8(), twoPoints.toUtf8(),
                  onePoint.toUtf8(), boxZone(9, outside, outside)})));

    NfzMapOverlay overlay(&f.view, f.store);
    QCOMPARE(overlay.zoneItems().size(), 0); // nothing before the first refresh
    overlay.refreshNow();

    const auto &items = overlay.zoneItems();
    QCOMPARE(items.size(), 5);
    QCOMPARE(items.count(2), 2);                    // one id, two zones: both drawn
    QVERIFY(!items.contains(6));                    // a single point is no polygon
    QVERIFY(!items.contains(9));                    // outside the view
    QCOMPARE(items.value(4)->polygon().size(), 37); // radius 0 drawn at 1 m
    QCOMPARE(items.value(4)->polygon().first(), items.value(4)->polygon().last());
    QCOMPARE(items.value(5)->polygon().size(), 3); // two points closed to three

    QGraphicsPolygonItem *zone1 = items.value(1);
    QCOMPARE(zone1->polygon().size(), 5); // four corners closed
    QCOMPARE(zone1->zValue(), 5.0);
    QCOMPARE(zone1->opacity(), 0.85);
    QCOMPARE(zone1->pen().widthF(), 0.0);
    QCOMPARE(zone1->pen().color(), QColor(0, 255, 0));
    QCOMPARE(zone1->brush().color(), QColor(0, 255, 0, 50));
    QCOMPARE(zone1->brush().style(), Qt::SolidPattern);
    QCOMPARE(zone1->scene(), &f.scene);
    // Drawn where the map shows those coordinates.
    QPointF inside;
    QPointF beside;
    f.view.getScenePtFromGPS((a.x() + b.x()) / 2, (a.y() + b.y()) / 2, &inside);
    f.view.getScenePtFromGPS(c.x(), c.y(), &beside);
    QVERIFY(zone1->polygon().containsPoint(inside, Qt::OddEvenFill));
    QVERIFY(!zone1->polygon().containsPoint(beside, Qt::OddEvenFill));
    QCOMPARE(polygonItemsIn(f.scene), 5);

    // Each refresh replaces every item; both of id 2 go.
    QVERIFY(f.store->reloadFromJsonUtf8(document({boxZone(1, a, b)})));
    overlay.refreshNow();
    QCOMPARE(overlay.zoneItems().size(), 1);
    QCOMPARE(polygonItemsIn(f.scene), 1);
}

void TestNfzMapOverlay::redrawsOnceAfterABurst()
{
    MapFixture f;
    QVERIFY(f.show());
    const QPointF a = f.latLngAt({100, 100});
    const QPointF b = f.latLngAt({200, 200});
    QVERIFY(f.store->reloadFromJsonUtf8(document({boxZone(1, a, b)})));
    NfzMapOverlay overlay(&f.view, f.store);
    // Only the timing of the redraws is under test here: the store's own change signal would
    // redraw at each reload below.
    QObject::disconnect(f.store.get(), nullptr, &overlay, nullptr);
    overlay.refreshNow();
    QVERIFY(overlay.zoneItems().contains(1));

    // Five calls 50 ms apart: the zones change only 200 ms after the last one.
    QVERIFY(f.store->reloadFromJsonUtf8(document({boxZone(2, a, b)})));
    // A loaded machine may stretch a wait past the debounce, and then a redraw is due; the timing
    // is judged only while every gap stayed short. Coarse timers may fire up to 5 % early.
    const qint64 shortGap = NfzMapOverlay::kDebounceMs * 9 / 10;
    QElapsedTimer sinceLast;
    bool stretched = false;
    for (int i = 0; i < 5; ++i) {
        overlay.scheduleRefresh();
        sinceLast.start();
        QTest::qWait(50);
        stretched = stretched || sinceLast.elapsed() >= shortGap;
        if (!stretched)
            QVERIFY(overlay.zoneItems().contains(1));
    }
    QTRY_VERIFY(overlay.zoneItems().contains(2));
    if (!stretched)
        QVERIFY2(sinceLast.elapsed() >= shortGap, qPrintable(QString::number(sinceLast.elapsed())));

    // A view change schedules the same redraw.
    QVERIFY(f.store->reloadFromJsonUtf8(document({boxZone(3, a, b)})));
    emit f.view.childNeedRefreshPos();
    QTRY_VERIFY(overlay.zoneItems().contains(3));

    // refreshNow draws at once and cancels what was pending.
    QVERIFY(f.store->reloadFromJsonUtf8(document({boxZone(4, a, b)})));
    overlay.scheduleRefresh();
    overlay.refreshNow();
    QVERIFY(overlay.zoneItems().contains(4));
    QVERIFY(f.store->reloadFromJsonUtf8(document({boxZone(5, a, b)})));
    QTest::qWait(NfzMapOverlay::kDebounceMs + 150);
    QVERIFY(overlay.zoneItems().contains(4));
}

// The zones a load brings (the cache at start-up, a sync, an import) are drawn as soon as the
// store has them, with the view left where it is.
void TestNfzMapOverlay::newZonesDrawnWithoutAPan()
{
    MapFixture f;
    QVERIFY(f.show());
    NfzMapOverlay overlay(&f.view, f.store);
    overlay.refreshNow();
    QVERIFY(overlay.zoneItems().isEmpty());

    QTemporaryDir dir;
    QFile cache(dir.filePath(QStringLiteral("nfz_cache.json")));
    QVERIFY(cache.open(QIODevice::WriteOnly));
    cache.write(document({boxZone(7, f.latLngAt({300, 200}), f.latLngAt({500, 400}), "#FF0000")}));
    cache.close();
    QSignalSpy finished(f.store.get(), &NfzZoneManager::reloadFinished);
    f.store->reloadFromFileInBackground(cache.fileName());
    QVERIFY(finished.wait(30000));
    QVERIFY(finished.first().first().toBool());
    QVERIFY(overlay.zoneItems().contains(7));

    // On screen: the middle of the zone is tinted red, a spot beside it is not.
    const QImage shot = f.view.viewport()->grab().toImage();
    const QColor inside = shot.pixelColor(400, 300);
    const QColor outside = shot.pixelColor(650, 300);
    QVERIFY2(inside.red() > outside.red() + 10 && inside.red() > inside.green() + 10,
             qPrintable(QStringLiteral("inside %1, outside %2").arg(inside.name(), outside.name())));

    // A direct load is drawn at once as well.
    QVERIFY(f.store->reloadFromJsonUtf8(document({boxZone(8, f.latLngAt({100, 100}), f.latLngAt({200, 200}))})));
    QCOMPARE(overlay.zoneItems().keys(), QList<qint64>{8});
}

void TestNfzMapOverlay::boxSelection_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<int>("vertices");

    // Zones: 1 spans pixels (100..200, 100..200); 2 is a 65-gon circle around (500, 400);
    // 3 is a box the size of one pixel's point at (300, 250); 1 and 4 share nothing else.
    QTest::newRow("box around zone 1") << QPoint(90, 90) << QPoint(210, 210) << QList<qint64>{1} << 4;
    QTest::newRow("dragged backwards") << QPoint(210, 210) << QPoint(150, 150) << QList<qint64>{1} << 4;
    QTest::newRow("box over 1 and the circle") << QPoint(150, 150) << QPoint(520, 420) << QList<qint64>{1, 3, 2} << 12;
    QTest::newRow("click on the one-pixel zone") << QPoint(300, 250) << QPoint(300, 250) << QList<qint64>{3} << 4;
    QTest::newRow("click next to it") << QPoint(302, 252) << QPoint(302, 252) << QList<qint64>() << 0;
    QTest::newRow("nothing there") << QPoint(600, 100) << QPoint(700, 150) << QList<qint64>() << 0;
}

void TestNfzMapOverlay::boxSelection()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QList<qint64>, ids);
    QFETCH(int, vertices);

    MapFixture f;
    QVERIFY(f.show());
    const QPointF a = f.latLngAt({100, 100});
    const QPointF b = f.latLngAt({200, 200});
    const QPointF centre = f.latLngAt({500, 400});
    const QPointF pixel = f.latLngAt({300, 250});
    const QPointF epsilon(1e-9, 1e-9);
    QString ring;
    for (int i = 0; i <= 64; ++i) {
        const double t = i % 64 * 2 * M_PI / 64;
        ring += QStringLiteral("%1[%2,%3]")
                    .arg(i ? "," : "")
                    .arg(centre.y() + 0.0001 * std::sin(t), 0, 'f', 12)
                    .arg(centre.x() + 0.0001 * std::cos(t), 0, 'f', 12);
    }
    QVERIFY(f.store->reloadFromJsonUtf8(
        document({boxZone(1, a, b), QStringLiteral(R"({"id":2,"geometry":"[%1]"})").arg(ring).toUtf8(),
                  boxZone(3, pixel - epsilon, pixel + epsilon)})));
    QCOMPARE(f.store->zoneCount(), quint64(3));
    // Store order, whatever the drag: 1, 2, 3 by document, so the expected list is reordered.
    QList<qint64> expected;
    for (qint64 id : {1, 2, 3}) {
        if (ids.contains(id))
            expected.append(id);
    }

    NfzMapOverlay overlay(&f.view, f.store);
    QSignalSpy selected(&overlay, &NfzMapOverlay::nfzZonesSelected);
    PressCounter processor;
    processor.setMapView(&f.view);

    overlay.startBoxSelect();
    overlay.startBoxSelect();
    QCOMPARE(f.view.cursor().shape(), Qt::CrossCursor);
    f.drag(from, to);
    QCOMPARE(selected.size(), 1);
    const auto got = selected.first().at(0).value<std::vector<qint64>>();
    QCOMPARE(QList<qint64>(got.begin(), got.end()), expected);
    QCOMPARE(selected.first().at(1).toInt(), int(expected.size()));
    QCOMPARE(selected.first().at(2).toInt(), vertices);
    QVERIFY(processor.presses.isEmpty()); // the left button never pans while selecting

    overlay.stopBoxSelect();
    overlay.stopBoxSelect();
    QCOMPARE(f.view.cursor().shape(), Qt::ArrowCursor);
    f.drag(from, to);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(processor.presses, QList<Qt::MouseButton>{Qt::LeftButton});
    f.view.removeDataProcesser(&processor);
}

void TestNfzMapOverlay::otherButtonsReachTheMap()
{
    MapFixture f;
    QVERIFY(f.show());
    NfzMapOverlay overlay(&f.view, f.store);
    QSignalSpy selected(&overlay, &NfzMapOverlay::nfzZonesSelected);
    PressCounter processor;
    processor.setMapView(&f.view);
    overlay.startBoxSelect();

    f.drag({100, 100}, {200, 200}, Qt::RightButton);
    QCOMPARE(processor.presses, QList<Qt::MouseButton>{Qt::RightButton});
    QCOMPARE(processor.releases, QList<Qt::MouseButton>{Qt::RightButton});
    // A left release without a press of its own is the map's too.
    f.mouse(QEvent::MouseButtonRelease, {150, 150}, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(processor.releases.size(), 2);
    QCOMPARE(selected.size(), 0);

    // Without a store a selection ends quietly.
    NfzMapOverlay bare(&f.view, nullptr);
    QSignalSpy bareSelected(&bare, &NfzMapOverlay::nfzZonesSelected);
    overlay.stopBoxSelect();
    bare.startBoxSelect();
    f.drag({100, 100}, {200, 200});
    QCOMPARE(bareSelected.size(), 0);
    f.view.removeDataProcesser(&processor);
}

void TestNfzMapOverlay::destructionUndoesEverything()
{
    MapFixture f;
    QVERIFY(f.show());
    const QPointF a = f.latLngAt({100, 100});
    const QPointF b = f.latLngAt({200, 200});
    QVERIFY(f.store->reloadFromJsonUtf8(document({boxZone(1, a, b), boxZone(1, b, a)})));
    PressCounter processor;
    processor.setMapView(&f.view);
    {
        NfzMapOverlay overlay(&f.view, f.store);
        overlay.refreshNow();
        QCOMPARE(polygonItemsIn(f.scene), 2);
        overlay.startBoxSelect();
        f.mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    }
    QCOMPARE(polygonItemsIn(f.scene), 0);
    QCOMPARE(f.view.cursor().shape(), Qt::ArrowCursor);
    f.drag({100, 100}, {200, 200});
    QCOMPARE(processor.presses, QList<Qt::MouseButton>{Qt::LeftButton});
    f.view.removeDataProcesser(&processor);
}

QTEST_MAIN(TestNfzMapOverlay)
#include "tst_nfzmapoverlay.moc"
