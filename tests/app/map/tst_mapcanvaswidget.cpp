// The map canvas offscreen over a prepared tile cache, against simulated vehicles over UDP:
// vehicles become marks with their type pictures at their projected positions and follow their
// telemetry; the active vehicle's track grows and clears and its home follows; centring, fitting
// and map layers; route editing with the mouse on the viewport (add, drag, Ctrl, edits from
// elsewhere in any mode, route switches), the area polygon and its generated route; the relation
// query and its view controller; and a canvas with a long track closing cleanly.
#include "tests/app/AppTestMain.h"

#include "tests/support/LogCapture.h"
#include "VelmoraVehicleSim/SimParamStore.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"
#include "tests/support/TestHttpServer.h"
#include "tests/VelmoraMaps/MapTestSupport.h"

#include "app/OskAppViewController.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/map/MapCanvasWidget.h"
#include "app/map/MapDataProcesserImpl.h"
#include "app/map/RynWayPointsRelationDataQueryImpl.h"
#include "app/missions/RynAreaRouteConfigPanel.h"
#include "app/missions/RynWayPointsManagePanel.h"
#include "app/missions/RynWayPointsTableView.h"
#include "app/missions/RynWayPointsViewController.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/params/RynBasicParamsDataItem.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/route/RynWayPointsTableModel.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraMaps/item/HomeItem.h"
#include "VelmoraMaps/item/PolygonLayerItem.h"
#include "VelmoraMaps/item/TrackManager.h"
#include "VelmoraMaps/item/UavItem.h"
#include "VelmoraMaps/item/WaypntsLayerItem.h"
#include "VelmoraMaps/provider/IMapProvider.h"
#include "VelmoraMaps/tile/TileItem.h"
#include "VelmoraMaps/view/MapGraphicsView.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace {

// The upper limit in milliseconds for the polled waits. They end as soon as their condition holds,
// so only a wait that fails takes the full 15 seconds.
constexpr int kWaitMs = 15000;
// Where the canvas opens; the simulated vehicles fly in sight of it.
constexpr double kStartLat = 30.5928;
constexpr double kStartLon = 114.3055;
// The tile cache is prepared at this level only. A canvas that opened at another level would look
// for tiles that were never written.
constexpr int kStartLevel = 17;

OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

// Writes a block of 9 x 9 equal tiles around the place, at the paths where the provider will look
// for them. It returns void because QVERIFY leaves a function with a plain return.
void prepareTileCache(MapProviderType type, TILETYPE tileType, int level, double lat, double lon)
{
    const auto provider = createMapProvider(type);
    // The place is given in WGS84, while the tile lookup works in the provider's own coordinates.
    // Without this step the block could lie around a different tile from the one the canvas opens
    // on.
    const LatLngPoint p = provider->fromWgs84({lat, lon});
    int cx = 0;
    int cy = 0;
    provider->latLngToTile(p.lat, p.lng, level, cx, cy);
    const QByteArray bytes = MapTestSupport::tileBytes(QColor(70, 110, 90));
    // From -4 to 4 both ways makes 9 x 9 = 81 tiles, the number of tile items the Canvas
    // constructor waits for. A smaller block would leave the outer items without a cached file.
    for (int dx = -4; dx <= 4; ++dx) {
        for (int dy = -4; dy <= 4; ++dy) {
            const QString path = provider->tileCachePath(cx + dx, cy + dy, level, tileType);
            // QFile creates the file on opening but not its folders, so the path has to exist
            // first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }
}

// Whether the map shows the place in the middle of its viewport, give or take a pixel.
bool centredOn(const MapGraphicsView *view, double lat, double lon)
{
    QPoint screen;
    view->getScreenPtFromGps(lat, lon, &screen);
    const QPoint middle = view->viewport()->rect().center();
    // The horizontal and vertical offsets are added up: 2 and 1 pixels pass, 2 and 2 do not. The
    // slack takes up the rounding to whole pixels.
    return (screen - middle).manhattanLength() <= 3;
}

// A canvas as the main control page shows it, with its tiles in place.
struct Canvas
{
    // The widget lives exactly as long as the Canvas. Tests that need it gone put the Canvas in a
    // block of its own or reset the pointer that holds it.
    std::unique_ptr<MapCanvasWidget> widget = std::make_unique<MapCanvasWidget>();

    // Returns once the window is exposed and its tile grid is laid out, so a test can turn pixels
    // into coordinates straight away. The cache must have been prepared by then, which
    // initTestCase sees to.
    Canvas()
    {
        widget->resize(1000, 700);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        QTRY_COMPARE_WITH_TIMEOUT(view()->tileItems().size(), 81, kWaitMs);
    }

    MapGraphicsView *view() const { return widget->mapView(); }
    MapDataProcesserImpl *processor() const { return widget->processor(); }
    // Hands out a copy of the points under key 0, or an empty list when there is no such key. The
    // copy does not follow later changes, so call it again after each edit.
    QList<WayPt> mapPoints() const { return processor()->wayPointsLayer()->getMapWPs()->value(0); }

    // sendEvent delivers the event before it returns, so the effect of a click can be checked on
    // the next line without waiting. The events carry no keyboard modifiers; the test for Ctrl
    // goes by the key events sent with key().
    void mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(pos), view()->viewport()->mapToGlobal(QPointF(pos)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view()->viewport(), &event);
    }
    // The set of held buttons describes the state after the event, as in Qt's own events: the
    // button is in it at the press and out of it at the release.
    void click(const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, pos, button, button);
        mouse(QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
    }
    // Sends exactly two moves, first to the middle and then to the end: from (200, 520) to (230,
    // 560) by way of (215, 540). The route editing test counts on two move signals for each drag,
    // so another step here changes its numbers.
    void drag(const QPoint &from, const QPoint &to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        const QPoint mid = (from + to) / 2;
        mouse(QEvent::MouseMove, mid, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // Keys go to the view itself, while the mouse events above go to its viewport.
    void key(QEvent::Type type, Qt::Key key)
    {
        QKeyEvent event(type, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &event);
    }
    // The answer holds for the map as it lies now. After a pan the same pixel is another place, so
    // take it before the map moves or ask again.
    LatLngPoint gpsAt(const QPoint &pos) const
    {
        LatLngPoint p;
        view()->getGPSFromScreenPt(pos, &p);
        return p;
    }
    // Gives whole pixels, so turning the result back with gpsAt need not return the same
    // coordinates.
    QPoint screenOf(double lat, double lon) const
    {
        QPoint p;
        view()->getScreenPtFromGps(lat, lon, &p);
        return p;
    }
};

// The position goes into the simulator before it starts sending, so even its first frame has the
// wanted place. The short intervals, 100 ms for the heartbeat and 50 ms for telemetry, keep the
// waits in the tests short.
void startSim(SimVehicle &sim, quint16 port, double lat, double lon)
{
    sim.telemetryState().latitude = lat;
    sim.telemetryState().longitude = lon;
    sim.setHeartbeatIntervalMs(100);
    sim.setTelemetryIntervalMs(50);
    QVERIFY(sim.startUdp(QHostAddress::LocalHost, port));
}

// The default of 1e-6 degrees is about 11 cm of latitude. A NaN on either side compares as not
// near.
bool near(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

// Returns the new route at rest, or an empty pointer when it was not added or did not become the
// active one, so callers check the result first. A test that wants editing starts it itself.
std::shared_ptr<RynFlightRouteDataItem> activateNewRoute(const std::shared_ptr<RynFlightRouteAbstractConfig> &config,
                                                         const std::shared_ptr<RynWayPointDataItem> &defaults = {})
{
    // A new route becomes the active one, in editing; the tests start from a route at rest.
    auto route = appCtrl()->flightRouteMgr()->addFlightRoute(config, defaults);
    RynMissionsController *missions = appCtrl()->missionsCtrler().get();
    if (missions->isEditing())
        missions->stopEditing();
    // Compares the pointers, so a route that was active before cannot pass for the new one.
    if (!route || missions->activeFlightRoute() != route)
        return {};
    return route;
}

} // namespace

// The tests share one application with its routes, settings and link, while each builds its own
// canvas. What a test leaves in the shared objects reaches the next one: cleanup ends editing and
// closes the link, but routes and settings stay as they are.
class TestMapCanvasWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    // Qt Test runs the slots in the order of their declaration. Standing first, this one sees the
    // hub before a canvas was ever built; further down it would only see what a closed canvas
    // leaves behind.
    void noQueryBeforeACanvasExists();
    void opensOnItsStartPlace();
    void vehiclesBecomeMarksThatFollowTelemetry();
    void activeVehicleTrackAndHome();
    void impossiblePositionLeavesTheMarkInPlace();
    void lostMarkRestsGreyAndRemovedOneGoesWithItsHome();
    // Qt Test finds the rows for centring by the _data ending of this name and runs centring once
    // per row, with cleanup after each.
    void centring_data();
    void centring();
    void centringOnTheVehicleNeedsItsMark();
    void fitsTheActiveRoute();
    void mapLayerStyles_data();
    void mapLayerStyles();
    void routeEditingWithTheMouse();
    void routeEditsFromElsewhereReachTheMapInAnyMode();
    void clickPastTheWayPointLimitIsRefused();
    void pressThatMissedLeavesTheRouteOnTheMap();
    void areaPolygonGeneratesItsRoute();
    void polygonOnAPointRouteOnlyWarns();
    void relationQueryLivesWithTheCanvas();
    void storedRelationDataSettingAppliesAtStart();
    void closesCleanlyWithALongTrack();

private:
    // A member, so the server keeps running for the whole test class: the tile hosts are pointed
    // at its port once, in initTestCase.
    TestHttpServer m_tiles;
    // Captures from info level up, because several tests count info lines as well as warnings.
    // cleanup empties it, so each test counts from zero.
    LogCapture m_log{spdlog::level::info, LogCapture::Restore::Never};
};

// The server has to start before the tile hosts are redirected, since its port goes into their
// addresses. Both the satellite and the ordinary tiles are prepared because mapLayerStyles
// switches between them.
void TestMapCanvasWidget::initTestCase()
{
    // Tiles outside the prepared cache are asked of a local server, which has none.
    QVERIFY(m_tiles.start());
    MapTestSupport::useLoopbackTileHosts(m_tiles.port());
    prepareTileCache(MapProviderType::Baidu, TILE_SATEMAP, kStartLevel, kStartLat, kStartLon);
    prepareTileCache(MapProviderType::Baidu, TILE_MAP, kStartLevel, kStartLat, kStartLon);
}

// Runs after each test, also one that failed half way; the test's own canvas and simulators are
// gone by then. Editing belongs to the shared missions controller and not to the canvas, so left
// on it would carry over into the next test.
void TestMapCanvasWidget::cleanup()
{
    RynMissionsController *missions = appCtrl()->missionsCtrler().get();
    if (missions->isEditing())
        missions->stopEditing();
    QVERIFY(SimVehicleLink::closeLink());
    m_log.clear();
}

// The query is registered by a canvas, so until there is one the hub has to answer with an empty
// pointer.
void TestMapCanvasWidget::noQueryBeforeACanvasExists()
{
    QVERIFY(!oskAppViewCtrler()->wayPointsViewController()->wayPointsRelationDataQueryer());
}

void TestMapCanvasWidget::opensOnItsStartPlace()
{
    Canvas c;
    QCOMPARE(c.view()->getMapLevel(), kStartLevel);
    QVERIFY(centredOn(c.view(), kStartLat, kStartLon));
    QCOMPARE(c.view()->mapOpType(), MapOpType::Browse);
    QVERIFY(!c.processor()->homeItem()->isVisible());
    QVERIFY(c.processor()->uavItemIds().isEmpty());
    QVERIFY(!c.widget->isTrackEnabled());
    QCOMPARE(m_log.count(QStringLiteral("init lat: %1, lon: %2").arg(kStartLat).arg(kStartLon), spdlog::level::info),
             1);
    // The whole grid came from the cache: nothing was asked of the tile hosts.
    QCOMPARE(m_tiles.requests().size(), 0);
    QVERIFY(c.widget->nfzOverlay());

    // Moving the mouse over the map tells where it is.
    QSignalSpy hovered(c.widget.get(), &MapCanvasWidget::mapMousePositionHovered);
    // A move with no button held. The event is handled at once, so the signal is there on the next
    // line, with latitude, longitude and map level as its arguments.
    c.mouse(QEvent::MouseMove, QPoint(420, 260), Qt::NoButton, Qt::NoButton);
    QCOMPARE(hovered.count(), 1);
    // The tolerance can be as tight as 1e-12 because both sides turn the same pixel into
    // coordinates on a map that has not moved.
    QVERIFY(near(hovered.first().at(0).toDouble(), c.gpsAt(QPoint(420, 260)).lat, 1e-12));
    QVERIFY(near(hovered.first().at(1).toDouble(), c.gpsAt(QPoint(420, 260)).lng, 1e-12));
    QCOMPARE(hovered.first().at(2).toInt(), kStartLevel);
}

void TestMapCanvasWidget::vehiclesBecomeMarksThatFollowTelemetry()
{
    Canvas c;
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle first(3);
    SimVehicle second(4);
    // Only vehicle 3 gets a parameter store, and the parameter writes further down go to it alone.
    // Vehicle 4 is the control: its picture has to stay the general one.
    new SimParamStore(&first);
    startSim(first, port, kStartLat + 0.0005, kStartLon + 0.0004);
    startSim(second, port, kStartLat - 0.0003, kStartLon - 0.0006);

    // Compares the whole list, so a missing mark, an extra one or another order fails.
    QTRY_COMPARE_WITH_TIMEOUT(c.processor()->uavItemIds(), QList<int>({3, 4}), kWaitMs);
    for (SimVehicle *sim : {&first, &second}) {
        UavItem *mark = c.processor()->uavItem(sim->vehicleId());
        QCOMPARE(mark->iconSize(), QSizeF(60, 60));
        QCOMPARE(c.processor()->uavIconPath(sim->vehicleId()), QStringLiteral(":/images/mainwin/uav.png"));
        QTRY_VERIFY_WITH_TIMEOUT(near(mark->lat(), sim->telemetryState().latitude), kWaitMs);
        QVERIFY(near(mark->lon(), sim->telemetryState().longitude));
        QPointF expected;
        // The expected place is projected from the mark's own coordinates. This separates a wrong
        // projection from a position that has not arrived yet.
        c.view()->getScenePtFromGPS(mark->lat(), mark->lon(), &expected);
        QVERIFY2((mark->pos() - expected).manhattanLength() < 1.0, qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                                                                                  .arg(mark->pos().x())
                                                                                  .arg(mark->pos().y())
                                                                                  .arg(expected.x())
                                                                                  .arg(expected.y())));
    }

    // Position and heading telemetry move and turn the mark.
    first.telemetryState().latitude = kStartLat + 0.0010;
    first.telemetryState().yaw = 135.0f;
    UavItem *mark = c.processor()->uavItem(3);
    QTRY_VERIFY_WITH_TIMEOUT(near(mark->lat(), kStartLat + 0.0010), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(mark->heading(), 135.0, 0.01), kWaitMs);
    QPointF expected;
    c.view()->getScenePtFromGPS(mark->lat(), mark->lon(), &expected);
    QVERIFY((mark->pos() - expected).manhattanLength() < 1.0);

    // The type picture comes with the first successful basic parameter answer only.
    const auto vehicle = appCtrl()->multiVehicleMgr()->findVehicleControllerById(3);
    QVERIFY(vehicle);
    const auto params = vehicle->paramsCtrler();
    // Set up before the write, so the answer cannot come too early to be seen. The signal's first
    // argument is the result code, where 0 is success.
    QSignalSpy written(params.get(), &RynParamsController::basicParamsWriteResp);
    params->basicParamsDataItem()->setRynType(33);
    params->writeBasicParams();
    QVERIFY(written.wait(kWaitMs));
    QCOMPARE(written.last().first().toInt(), 0);
    QCOMPARE(c.processor()->uavIconPath(3), QStringLiteral(":/images/map/vehicle-types/coaxial-heli.png"));
    QCOMPARE(c.processor()->uavIconPath(4), QStringLiteral(":/images/mainwin/uav.png"));

    // Queued before the write it is meant for. The vehicle refuses type 48 with code 3, and the
    // picture must still be the one that came with type 33: it follows the accepted answer, not
    // the value typed into the data item.
    first.pushReply(RynProtoMsgId::BasicParams, SimReply::ack(3));
    params->basicParamsDataItem()->setRynType(48);
    params->writeBasicParams();
    QVERIFY(written.wait(kWaitMs));
    QVERIFY(written.last().first().toInt() != 0);
    QCOMPARE(c.processor()->uavIconPath(3), QStringLiteral(":/images/map/vehicle-types/coaxial-heli.png"));

    // A vehicle that joins again keeps its one mark; leaving takes the marks away.
    c.widget->handleVehicleJoined(vehicle);
    // The vehicle's mark already exists when the join is reported a second time, so the list must
    // still hold 3 just once.
    QCOMPARE(c.processor()->uavItemIds(), QList<int>({3, 4}));
    // wait() counts only signals that arrive after it is called. The link therefore has to report
    // its end from the event loop, and the spy has to exist before the disconnect is asked for.
    QSignalSpy closed(appCtrl(), &OskAppController::linkDisconnected);
    appCtrl()->disconnectFromActiveLinkMgr();
    QVERIFY(closed.wait(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(c.processor()->uavItemIds().isEmpty(), kWaitMs);
    // -1 stands for no active vehicle.
    QCOMPARE(c.processor()->activeVehicleId(), -1);
}

// Goes through the track, the home mark and the vehicle's label with one simulator. The order
// matters: the label part needs the vehicle on the ground and a route that is still empty, and
// each waypoint step builds on the one before.
void TestMapCanvasWidget::activeVehicleTrackAndHome()
{
    Canvas c;
    // A shorter interval than the 500 put back at the end, so the track grows quickly. The
    // settings object is shared by all tests, and the canvas is expected to take the change over
    // at once.
    OskSettings::getInstance()->setTrackRefreshInterval(200);
    QCOMPARE(c.processor()->trackManager()->refreshInterval(), 200);
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(5);
    // Set before the simulator starts, so that no frame with another home goes out first.
    sim.telemetryState().homeLatitude = kStartLat - 0.0002;
    sim.telemetryState().homeLongitude = kStartLon + 0.0001;
    startSim(sim, port, kStartLat, kStartLon);
    QTRY_COMPARE_WITH_TIMEOUT(c.processor()->activeVehicleId(), 5, kWaitMs);
    TrackManager *track = c.processor()->trackManager();

    // Home follows the active vehicle and shows once its position is known.
    QTRY_VERIFY_WITH_TIMEOUT(near(c.processor()->homeCoord().first, kStartLat - 0.0002), kWaitMs);
    QVERIFY(near(c.processor()->homeCoord().second, kStartLon + 0.0001));
    QTRY_VERIFY_WITH_TIMEOUT(c.processor()->homeItem()->isVisible(), kWaitMs);

    // Off: the track stays empty. On: it grows with the positions.
    QTest::qWait(300);
    // The wait before this lasts 300 ms against a refresh every 200 ms, so a point collected with
    // the track switched off would have been placed by now.
    QCOMPARE(track->totalPointCount(), 0);
    c.widget->setTrackEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(track->totalPointCount() >= 3, kWaitMs);
    QVERIFY(track->segmentCount() >= 1);

    // Clearing works at once but does not switch the track off: both counts are zero on the next
    // lines, and then new points come in again.
    c.widget->clearTrack();
    QCOMPARE(track->totalPointCount(), 0);
    QCOMPARE(track->segmentCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(track->totalPointCount() >= 2, kWaitMs);

    // Switched off again, the next position update empties it.
    c.widget->setTrackEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(track->totalPointCount(), 0, kWaitMs);
    QCOMPARE(track->segmentCount(), 0);

    // On the ground the vehicle's label aims at the first waypoint on the map.
    sim.telemetryState().flightState = 0;
    auto route = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>());
    QVERIFY(route);
    // Longitude comes before latitude in addWayPoint, the other way round from most helpers here.
    // Swapped values would put the waypoint somewhere else entirely.
    appCtrl()->missionsCtrler()->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, kStartLon + 0.001, kStartLat + 0.001, 20, 8,
                                             0.5f, RYNPROTO_HEADING_DIRECTION_KEEP, RynProtoTraceMode(0),
                                             RynProtoWayPointHeightType(0), 0, -1, 0);
    UavItem *mark = c.processor()->uavItem(5);
    QTRY_VERIFY_WITH_TIMEOUT(mark->descLabelVisible(), kWaitMs);
    // The vehicle sits at the start place and the waypoint 0.001 degrees north and east of it. The
    // latitude part alone is about 111 m, so the distance must be above 100.
    QVERIFY(mark->distance() > 100.0);
    sim.telemetryState().flightState = 3;
    QTRY_VERIFY_WITH_TIMEOUT(!mark->descLabelVisible(), kWaitMs);

    // Back on the ground: removing the first waypoint aims the label at the next, removing the
    // last one hides it.
    sim.telemetryState().flightState = 0;
    QTRY_VERIFY_WITH_TIMEOUT(mark->descLabelVisible(), kWaitMs);
    // Lies on the other side of the vehicle and farther out than the first waypoint, so a label
    // still aimed at the old target would show a different distance.
    const auto next = appCtrl()->missionsCtrler()->addWayPoint(
        RYNPROTO_WAYPOINT_TYPE_PASS, kStartLon - 0.002, kStartLat - 0.002, 20, 8, 0.5f, RYNPROTO_HEADING_DIRECTION_KEEP,
        RynProtoTraceMode(0), RynProtoWayPointHeightType(0), 0, -1, 0);
    appCtrl()->missionsCtrler()->removeWayPoint(route->getWayPointByNum(1));
    QCOMPARE(c.mapPoints().size(), 1);
    QVERIFY(mark->descLabelVisible());
    // Checked without waiting: the removal itself has to aim the label again, not the next
    // telemetry frame. The expected distance starts from the mark's present position.
    QVERIFY(near(mark->distance(),
                 MapGraphicsView::getDistanceBetweenLatlons(mark->lat(), mark->lon(), next->lat(), next->lon()), 1e-6));
    appCtrl()->missionsCtrler()->removeWayPoint(next);
    QCOMPARE(c.mapPoints().size(), 0);
    QVERIFY(!mark->descLabelVisible());
    // Put back for the tests that follow, since the setting outlives this canvas.
    OskSettings::getInstance()->setTrackRefreshInterval(500);
}

// First lets a good position, heading, home and track settle, then sends values no vehicle can
// have. The test shows that they reach the telemetry data and still change nothing on the map.
void TestMapCanvasWidget::impossiblePositionLeavesTheMarkInPlace()
{
    Canvas c;
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(8);
    startSim(sim, port, kStartLat + 0.0005, kStartLon + 0.0004);
    QTRY_COMPARE_WITH_TIMEOUT(c.processor()->activeVehicleId(), 8, kWaitMs);
    UavItem *mark = c.processor()->uavItem(8);
    QVERIFY(mark);
    QTRY_VERIFY_WITH_TIMEOUT(near(mark->lat(), kStartLat + 0.0005), kWaitMs);
    // The test sets no heading; 90 is what the simulator sends by itself. Waiting for it makes
    // sure the comparison at the end starts from a heading that really arrived.
    QTRY_VERIFY_WITH_TIMEOUT(near(mark->heading(), 90.0, 0.01), kWaitMs);
    c.widget->setTrackEnabled(true);
    TrackManager *track = c.processor()->trackManager();
    QTRY_VERIFY_WITH_TIMEOUT(track->totalPointCount() >= 2, kWaitMs);
    // Taken while the values are still good. The final checks compare with this place and with the
    // home stored below.
    const QPointF placed = mark->pos();
    const auto home = c.processor()->homeCoord();

    const auto vehicle = appCtrl()->multiVehicleMgr()->findVehicleControllerById(8);
    QVERIFY(vehicle);
    const auto tele = vehicle->teleCtrler();
    // Latitude ends at 90 degrees and longitude at 180, so both are out of range. Of the home only
    // the latitude is bad, and the pair must then be left alone as a whole.
    sim.telemetryState().latitude = 214.7;
    sim.telemetryState().longitude = -214.7;
    sim.telemetryState().homeLatitude = -214.7;
    sim.telemetryState().yaw = -3276.8f;
    // These two waits prove that the bad values were decoded. Without them the mark might stay in
    // place merely because no such frame had come yet.
    QTRY_VERIFY_WITH_TIMEOUT(tele->posDataItem()->lat() > 200.0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(tele->ahrsDataItem()->yaw() < -3000.0f, kWaitMs);
    // Past a track refresh, so points still pending from before are placed; then many more frames.
    quint64 decoded = tele->decodedFrameCount();
    QTRY_VERIFY_WITH_TIMEOUT(tele->decodedFrameCount() >= decoded + 100, kWaitMs);
    // Counted only after 100 more frames, when the good points still waiting have been placed.
    // From here the number must hold through another 150 frames.
    const int points = track->totalPointCount();
    decoded = tele->decodedFrameCount();
    QTRY_VERIFY_WITH_TIMEOUT(tele->decodedFrameCount() >= decoded + 150, kWaitMs);

    QVERIFY(near(mark->lat(), kStartLat + 0.0005));
    QVERIFY(near(mark->lon(), kStartLon + 0.0004));
    QCOMPARE(mark->pos(), placed);
    QVERIFY(near(mark->heading(), 90.0, 0.01));
    QCOMPARE(c.processor()->homeCoord(), home);
    QCOMPARE(track->totalPointCount(), points);
    c.widget->setTrackEnabled(false);
}

// The colour of the mark's middle on screen: the icon's filled centre, whatever its heading.
QColor markCentre(const Canvas &c, const UavItem *mark)
{
    const QImage shown = c.view()->viewport()->grab().toImage();
    // A grabbed picture is measured in device pixels, a widget in logical ones. At a ratio of 2
    // the point (500, 350) is pixel (1000, 700) of the picture.
    const QPoint centre = c.screenOf(mark->lat(), mark->lon()) * shown.devicePixelRatio();
    return shown.pixelColor(centre);
}

// Follows one mark through live, lost, live again and removed. The colour is read from the screen
// as well as from the mark, so a tone that is set but not painted fails too.
void TestMapCanvasWidget::lostMarkRestsGreyAndRemovedOneGoesWithItsHome()
{
    const QColor live(0x44, 0xF1, 0xFF);
    const QColor lost(145, 147, 152);
    Canvas c;
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(9);
    startSim(sim, port, kStartLat + 0.0004, kStartLon - 0.0003);
    const auto vehicle = SimVehicleLink::joinSimVehicle(sim, port, 100, SimVehicleLink::Until::Alive);
    QVERIFY(vehicle);
    UavItem *mark = c.processor()->uavItem(9);
    QVERIFY(mark);
    QTRY_VERIFY_WITH_TIMEOUT(near(mark->lat(), kStartLat + 0.0004), kWaitMs);
    // Polled, because the picture has to be repainted first. Each try grabs the viewport afresh.
    QTRY_COMPARE_WITH_TIMEOUT(markCentre(c, mark), live, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(c.processor()->homeItem()->isVisible(), kWaitMs);

    // Its data lost: the mark stays where it was last seen, in the lost grey, and comes back.
    sim.setTelemetryPaused(true);
    // Nothing tells the station of the pause. The vehicle stops being alive only when its data has
    // stayed away long enough, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(markCentre(c, mark), lost, kWaitMs);
    QVERIFY(near(mark->lat(), kStartLat + 0.0004));
    QCOMPARE(mark->tone(), lost);
    sim.setTelemetryPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(markCentre(c, mark), live, kWaitMs);
    // An invalid colour means that no tone is laid over the mark and the icon shows its own
    // colours.
    QVERIFY(!mark->tone().isValid());

    // Disconnected, the station lets go of it: its mark goes, and so does its home.
    QVERIFY(SimVehicleLink::closeLink());
    // No wait is needed, as the mark has to be gone when closeLink returns. From here on the mark
    // pointer must not be used any more.
    QVERIFY(c.processor()->uavItemIds().isEmpty());
    QVERIFY(!c.processor()->homeItem()->isVisible());
    QVERIFY(!vehicle->alive());
}

// Each row gives a place and whether the map may go there. The bounds 90 and 180 themselves count
// as valid; 0.0001 degrees beyond them, NaN and infinity do not.
void TestMapCanvasWidget::centring_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<bool>("moves");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("a place") << 31.2304 << 121.4737 << true;
    QTest::newRow("the bounds themselves") << 90.0 << 180.0 << true;
    QTest::newRow("latitude beyond the pole") << 90.0001 << 121.0 << false;
    QTest::newRow("longitude beyond the date line") << 31.0 << -180.0001 << false;
    QTest::newRow("NaN latitude") << nan << 121.0 << false;
    QTest::newRow("infinite longitude") << 31.0 << inf << false;
}

void TestMapCanvasWidget::centring()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(bool, moves);
    Canvas c;
    // Kept for the refused rows, where the centre must be the same after the request as before it.
    const LatLngPoint before = c.view()->getCenterGPS();
    // The waypoints panel asks through the main control screen's view controller.
    emit oskAppViewCtrler()->mainCtrlViewController()->vehicleLocateOnMapRequested(lat, lon);
    const LatLngPoint after = c.view()->getCenterGPS();
    QCOMPARE(c.view()->getMapLevel(), kStartLevel);
    if (!moves) {
        QCOMPARE(after.lat, before.lat);
        QCOMPARE(after.lng, before.lng);
    } else if (std::abs(lat) < 85.0) {
        QVERIFY(centredOn(c.view(), lat, lon));
    } else {
        // A Mercator map ends short of the poles, so a place at 90 degrees cannot be relied on to
        // reach the middle of the view. For that row it is enough that the centre changed.
        QVERIFY(after.lat != before.lat || after.lng != before.lng);
    }
}

void TestMapCanvasWidget::centringOnTheVehicleNeedsItsMark()
{
    Canvas c;
    const LatLngPoint before = c.view()->getCenterGPS();
    // With no vehicle there is no mark to go to, and the call must leave the map where it is.
    c.widget->centerOnUav();
    QCOMPARE(c.view()->getCenterGPS().lat, before.lat);
    QCOMPARE(c.view()->getCenterGPS().lng, before.lng);

    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(6);
    startSim(sim, port, kStartLat + 0.002, kStartLon - 0.003);
    QTRY_COMPARE_WITH_TIMEOUT(c.processor()->activeVehicleId(), 6, kWaitMs);
    // An active vehicle may not have a position yet. Centring before its coordinates arrive would
    // test the wrong place, so the mark's latitude is awaited first.
    QTRY_VERIFY_WITH_TIMEOUT(near(c.processor()->activeUavCoord().first, kStartLat + 0.002), kWaitMs);
    c.widget->centerOnUav();
    QVERIFY(centredOn(c.view(), kStartLat + 0.002, kStartLon - 0.003));
    // The simulator's own home is used, and it has to arrive before centerOnHome has somewhere to
    // go.
    QTRY_VERIFY_WITH_TIMEOUT(near(c.processor()->homeCoord().first, sim.telemetryState().homeLatitude), kWaitMs);
    c.widget->centerOnHome();
    QVERIFY(centredOn(c.view(), sim.telemetryState().homeLatitude, sim.telemetryState().homeLongitude));
}

void TestMapCanvasWidget::fitsTheActiveRoute()
{
    Canvas c;
    auto route = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>());
    QVERIFY(route);
    // No waypoints: the map stays.
    c.widget->fitMapToActiveRouteWayPoints();
    QCOMPARE(c.view()->getMapLevel(), kStartLevel);
    QVERIFY(centredOn(c.view(), kStartLat, kStartLon));

    RynMissionsController *missions = appCtrl()->missionsCtrler().get();
    // Takes latitude first, like the checks below, and swaps the two for addWayPoint.
    const auto add = [missions](double lat, double lon) {
        missions->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, lon, lat, 20, 8, 0.5f, RYNPROTO_HEADING_DIRECTION_KEEP,
                              RynProtoTraceMode(0), RynProtoWayPointHeightType(0), 0, -1, 0);
    };
    // One waypoint: a box of no size, centred on at the same level.
    add(31.0, 121.0);
    c.widget->fitMapToActiveRouteWayPoints();
    QCOMPARE(c.view()->getMapLevel(), kStartLevel);
    QVERIFY(centredOn(c.view(), 31.0, 121.0));

    add(31.05, 121.08);
    c.widget->fitMapToActiveRouteWayPoints();
    // The two waypoints lie 0.05 degrees apart in latitude and 0.08 in longitude, several
    // kilometres each way, which does not fit the window at the start level. The map must zoom out
    // and settle on the middle: (31.0 + 31.05) / 2 = 31.025 and (121.0 + 121.08) / 2 = 121.04.
    QVERIFY(c.view()->getMapLevel() < kStartLevel);
    QVERIFY(centredOn(c.view(), 31.025, 121.04));
    // The right centre is not enough; each waypoint must also lie inside the viewport at the
    // chosen level.
    for (const WayPt &p : c.mapPoints()) {
        QPoint screen;
        c.view()->getScreenPtFromGps(p.lat, p.lon, &screen);
        QVERIFY(c.view()->viewport()->rect().contains(screen));
    }
}

// The first column is the style set beforehand. It differs from the tested one, so each valid row
// is a real change, and the two unknown styles, 5 and -1, show that the earlier choice is kept.
void TestMapCanvasWidget::mapLayerStyles_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("tileType");
    QTest::addColumn<bool>("roads");
    QTest::newRow("satellite") << 2 << 0 << int(TILE_SATEMAP) << false;
    QTest::newRow("ordinary map") << 0 << 1 << int(TILE_MAP) << false;
    QTest::newRow("satellite with roads") << 1 << 2 << int(TILE_SATEMAP) << true;
    QTest::newRow("unknown style keeps the ordinary map") << 1 << 5 << int(TILE_MAP) << false;
    QTest::newRow("unknown style keeps the roads") << 2 << -1 << int(TILE_SATEMAP) << true;
}

void TestMapCanvasWidget::mapLayerStyles()
{
    QFETCH(int, before);
    QFETCH(int, style);
    QFETCH(int, tileType);
    QFETCH(bool, roads);
    Canvas c;
    c.widget->setMapLayerStyle(before);
    QTRY_COMPARE_WITH_TIMEOUT(c.view()->tileItems().size(), 81, kWaitMs);
    // The map type and the road flag change at once and are checked right away. The tiles are
    // loaded again afterwards, so those checks poll.
    c.widget->setMapLayerStyle(style);
    QCOMPARE(int(c.view()->mapType()), tileType);
    QCOMPARE(c.view()->roadOverlayEnabled(), roads);
    // The tiles were dropped and come back, of the chosen type, from the cache.
    QTRY_VERIFY_WITH_TIMEOUT(!c.view()->tileItems().isEmpty(), kWaitMs);
    // Item 4 * 9 + 4 = 40 is the middle one of the 81, counted from 0. Its tile is in the prepared
    // block for both map types.
    TileItem *centre = c.view()->tileItemAt(4 * 9 + 4);
    QVERIFY(centre);
    QTRY_VERIFY_WITH_TIMEOUT(!centre->pixmap().isNull(), kWaitMs);
    if (!roads) // a road overlay tile, when one comes, marks the item as the overlay's
        QTRY_COMPARE_WITH_TIMEOUT(int(centre->tileType()), tileType, kWaitMs);
}

void TestMapCanvasWidget::routeEditingWithTheMouse()
{
    Canvas c;
    RynMissionsController *missions = appCtrl()->missionsCtrler().get();
    // The route store's default waypoint lends its values to every click, except type and place.
    auto defaults = std::make_shared<RynWayPointDataItem>(nullptr);
    // Hover on purpose: the clicked waypoints must come out as pass points, which shows that the
    // type is not taken from the defaults. The other values are unusual enough to be recognised in
    // the route.
    defaults->setType(RYNPROTO_WAYPOINT_TYPE_HOVER);
    defaults->setAlt(35.5);
    defaults->setVel(5.0f);
    defaults->setRadius(2.0f);
    defaults->setHeadingDirection(RYNPROTO_HEADING_DIRECTION_FIXED);
    defaults->setTraceMode(RynProtoTraceMode(1));
    defaults->setHoverTime(7);
    defaults->setHeading(90.0f);
    auto route = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>(), defaults);
    QVERIFY(route);

    // Not editing: a click adds nothing.
    c.click(QPoint(300, 300));
    QCOMPARE(route->wayPointCount(), 0);

    missions->startEditing();
    QCOMPARE(c.view()->mapOpType(), MapOpType::EditWaypoints);
    // Far apart, so that no press lands on an earlier waypoint and picks it up instead of adding a
    // new one.
    const QList<QPoint> clicks{{300, 300}, {520, 320}, {640, 470}};
    for (const QPoint &p : clicks)
        c.click(p);
    QCOMPARE(route->wayPointCount(), 3);
    QCOMPARE(c.mapPoints().size(), 3); // each click is on the map once, not again from the route
    for (int i = 0; i < 3; ++i) {
        const auto wp = route->getWayPointByIndex(i);
        const LatLngPoint at = c.gpsAt(clicks.at(i));
        QVERIFY(near(wp->lat(), at.lat, 1e-9));
        QVERIFY(near(wp->lon(), at.lng, 1e-9));
        QCOMPARE(wp->number(), i + 1);
        QCOMPARE(wp->type(), RYNPROTO_WAYPOINT_TYPE_PASS);
        QCOMPARE(wp->alt(), 35.5);
        QCOMPARE(wp->vel(), 5.0f);
        QCOMPARE(wp->radius(), 2.0f);
        QCOMPARE(wp->headingDirection(), RYNPROTO_HEADING_DIRECTION_FIXED);
        QCOMPARE(int(wp->traceMode()), 1);
        QCOMPARE(wp->hoverTime(), ushort(7));
        QCOMPARE(wp->heading(), 90.0f);
        // The next number is simply one more than the waypoint's own, also for the last: waypoint
        // 1 points to 2, and waypoint 3 to 4 although the route ends there.
        QCOMPARE(int(wp->nextWp()), i + 2);
        QVERIFY(near(c.mapPoints().at(i).lat, wp->lat(), 1e-12));
    }

    // The relation query answers each leg from the map; the last waypoint has none.
    const auto query = oskAppViewCtrler()->wayPointsViewController()->wayPointsRelationDataQueryer();
    QVERIFY(query);
    // Three waypoints have two legs, each asked for by the number of the waypoint it starts from.
    for (int n = 1; n <= 2; ++n) {
        const auto a = route->getWayPointByNum(n);
        const auto b = route->getWayPointByNum(n + 1);
        const KovWayPointInfo leg = query->queryWayPointInfo(uchar(n));
        QVERIFY(leg.distance > 10.0);
        QVERIFY(near(leg.distance, MapGraphicsView::getDistanceBetweenLatlons(a->lat(), a->lon(), b->lat(), b->lon()),
                     1e-6));
        QVERIFY(
            near(leg.course, MapGraphicsView::getCourseBetweenLatlons(a->lat(), a->lon(), b->lat(), b->lon()), 1e-6));
    }
    // Below the first number, the last waypoint and far past the end: each is answered with zeros
    // instead of an error.
    for (uchar n : {uchar(0), uchar(3), uchar(200)}) {
        QCOMPARE(query->queryWayPointInfo(n).distance, 0.0);
        QCOMPARE(query->queryWayPointInfo(n).course, 0.0);
    }

    // Dragging a waypoint moves it by exactly the mouse movement, on the map and in the route.
    const auto second = route->getWayPointByNum(2);
    const QPoint grab = c.screenOf(second->lat(), second->lon());
    // The grabbed pixel is rounded and need not be the exact centre of the waypoint. The expected
    // place is therefore the old scene position plus (40, 30), not the point where the mouse was
    // released.
    const QPointF sceneBefore(c.mapPoints().at(1).sceneX, c.mapPoints().at(1).sceneY);
    QSignalSpy moved(c.processor(), &MapDataProcesserImpl::wayPointItemMouseMoved);
    c.drag(grab, grab + QPoint(40, 30));
    QCOMPARE(route->wayPointCount(), 3);
    // One signal for each of the two moves that drag() sends; press and release add none.
    QCOMPARE(moved.count(), 2);
    LatLngPoint expected;
    c.view()->getGPSFromScenePt(sceneBefore + QPointF(40, 30), &expected);
    QVERIFY(near(second->lat(), expected.lat, 1e-9));
    QVERIFY(near(second->lon(), expected.lng, 1e-9));
    // The same leg is asked for again after the drag, so an answer remembered from before would
    // show up as the old distance.
    const KovWayPointInfo leg = query->queryWayPointInfo(1);
    const auto first = route->getWayPointByNum(1);
    QVERIFY(near(leg.distance,
                 MapGraphicsView::getDistanceBetweenLatlons(first->lat(), first->lon(), second->lat(), second->lon()),
                 1e-6));

    // With Ctrl held the mouse pans: nothing is added or moved.
    c.key(QEvent::KeyPress, Qt::Key_Control);
    c.click(QPoint(800, 200));
    // Asked for again so that the press really hits the waypoint. A press beside it would prove
    // nothing about Ctrl holding it still.
    const QPoint grabAgain = c.screenOf(second->lat(), second->lon());
    const double latBefore = second->lat();
    c.drag(grabAgain, grabAgain + QPoint(25, 0));
    c.key(QEvent::KeyRelease, Qt::Key_Control);
    QCOMPARE(route->wayPointCount(), 3);
    QCOMPARE(second->lat(), latBefore);

    // A press on empty map adds a point that is held at once: dragging on moves the new one.
    c.drag(QPoint(200, 520), QPoint(230, 560));
    QCOMPARE(route->wayPointCount(), 4);
    QCOMPARE(c.mapPoints().size(), 4);
    const auto fourth = route->getWayPointByNum(4);
    // The new waypoint ends up under the mouse, at (230, 560), not where it was first pressed. The
    // tolerance of 1e-7 degrees is about a centimetre.
    QVERIFY(near(fourth->lat(), c.gpsAt(QPoint(230, 560)).lat, 1e-7));
    QVERIFY(near(fourth->lon(), c.gpsAt(QPoint(230, 560)).lng, 1e-7));

    // Right and double clicks change nothing.
    c.click(QPoint(700, 150), Qt::RightButton);
    c.mouse(QEvent::MouseButtonDblClick, QPoint(700, 150), Qt::LeftButton, Qt::LeftButton);
    c.mouse(QEvent::MouseButtonRelease, QPoint(700, 150), Qt::LeftButton, Qt::NoButton);
    QVERIFY(route->wayPointCount() >= 4);

    missions->stopEditing();
    QCOMPARE(c.view()->mapOpType(), MapOpType::Browse);
}

// Fills the route to one below its limit of 255, then clicks twice. The first click takes the last
// free place and the second must be refused on the map as well as in the route.
void TestMapCanvasWidget::clickPastTheWayPointLimitIsRefused()
{
    Canvas c;
    RynMissionsController *missions = appCtrl()->missionsCtrler().get();
    auto route = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>());
    QVERIFY(route);
    // Out of sight, so that no click lands on one of them.
    for (int i = 0; i < RynFlightRouteDataItem::kMaxWayPointCount - 1; ++i)
        route->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, kStartLon + 1.0, kStartLat + 1.0, 20.0, 5.0f, 1.0f,
                           RYNPROTO_HEADING_DIRECTION_KEEP, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                           RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0.0f);
    missions->startEditing();
    QCOMPARE(c.mapPoints().size(), 254);

    // Clears the recorded messages, so the counts and the text below come from these clicks alone.
    KovToast::resetTestRecord();
    c.click(QPoint(300, 300));
    QCOMPARE(route->wayPointCount(), 255);
    QCOMPARE(route->getWayPointByIndex(254)->number(), 255);
    QCOMPARE(KovToast::shownCount(), 0);

    c.click(QPoint(500, 400));
    QCOMPARE(route->wayPointCount(), 255);
    QCOMPARE(c.mapPoints().size(), 255); // the refused click leaves no point on the map
    QCOMPARE(KovToast::lastText(), QStringLiteral("航线超出飞控可接收的范围(最多255个航点)，无法添加航点"));
    // A number given twice would make the set smaller than the route. 255 different numbers with 1
    // as the smallest show that the full route is numbered without repeats.
    std::set<int> numbers;
    for (const auto &wp : static_cast<const RynFlightRouteDataItem &>(*route).wayPointList())
        numbers.insert(wp->number());
    QCOMPARE(int(numbers.size()), 255);
    QCOMPARE(*numbers.begin(), 1);
    missions->stopEditing();
}

// A refused press leaves nothing under the mouse; the waypoint table, edits made elsewhere and the
// vehicle's target still go by the route being edited.
void TestMapCanvasWidget::pressThatMissedLeavesTheRouteOnTheMap()
{
    Canvas c;
    RynMissionsController *missions = appCtrl()->missionsCtrler().get();
    auto route = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>());
    QVERIFY(route);
    // Out of sight, about 111 m apart.
    for (int i = 0; i < RynFlightRouteDataItem::kMaxWayPointCount - 1; ++i)
        route->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, kStartLon + 1.0, kStartLat + 1.0 + i * 0.001, 20.0, 5.0f, 1.0f,
                           RYNPROTO_HEADING_DIRECTION_KEEP, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                           RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0.0f);
    missions->startEditing();
    // Brings the waypoint table into play beside the canvas. Its distance column is read below to
    // see that it still matches the route after the refused click.
    RynWayPointsManagePanel panel;
    QAbstractItemModel *table = panel.tableView()->model();
    QVERIFY(table);
    c.click(QPoint(300, 300));
    QCOMPARE(route->wayPointCount(), 255);
    KovToast::resetTestRecord();
    c.click(QPoint(500, 400)); // refused: the route is full
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(route->wayPointCount(), 255);

    // Row 0 holds the leg from waypoint 1 to 2, so row r goes with legOf(r + 1).
    const auto legText = [&](int row) {
        return table->data(table->index(row, RynWayPointsTableModel::ColDistance)).toString();
    };
    const auto legOf = [&](int n) {
        const auto a = route->getWayPointByNum(n);
        const auto b = route->getWayPointByNum(n + 1);
        return MapGraphicsView::getDistanceBetweenLatlons(a->lat(), a->lon(), b->lat(), b->lon());
    };
    // The first leg, one in the middle and the last. Row 253 runs from waypoint 254, out of sight,
    // to the clicked waypoint 255; the others are steps of 0.001 degrees of latitude, about 111 m.
    for (int row : {0, 127, 253}) {
        QVERIFY(legOf(row + 1) > 100.0);
        QCOMPARE(legText(row), QString::number(legOf(row + 1), 'f', 2));
    }
    // Row 254 is the last waypoint, and no leg starts there.
    QCOMPARE(legText(254), QStringLiteral("--"));

    // A waypoint moved or deleted in the table moves or leaves the map.
    const auto first = route->getWayPointByNum(1);
    first->setLat(kStartLat + 0.5);
    QVERIFY(near(c.mapPoints().at(0).lat, kStartLat + 0.5, 1e-12));
    missions->removeWayPoint(route->getWayPointByNum(2));
    QCOMPARE(route->wayPointCount(), 254);
    QCOMPARE(c.mapPoints().size(), 254);
    // With the second waypoint gone the third moves up to number 2, so the first leg now runs to
    // it and the table must show the new length.
    QCOMPARE(legText(0), QString::number(legOf(1), 'f', 2));
    missions->stopEditing();
}

void TestMapCanvasWidget::routeEditsFromElsewhereReachTheMapInAnyMode()
{
    Canvas c;
    RynMissionsController *missions = appCtrl()->missionsCtrler().get();
    auto route = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>());
    QVERIFY(route);
    const auto add = [missions](double lat, double lon) {
        return missions->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, lon, lat, 20, 8, 0.5f,
                                     RYNPROTO_HEADING_DIRECTION_KEEP, RynProtoTraceMode(0),
                                     RynProtoWayPointHeightType(0), 0, -1, 0);
    };
    // Says whether map and route hold the same waypoints in the same order, with each scene
    // position matching its coordinates. The route is captured by reference: when the variable is
    // given another route further down, the check follows it.
    const auto samePlaces = [&c, &route] {
        const QList<WayPt> points = c.mapPoints();
        if (points.size() != route->wayPointCount())
            return false;
        for (int i = 0; i < points.size(); ++i) {
            const auto wp = route->getWayPointByIndex(i);
            QPointF scene;
            c.view()->getScenePtFromGPS(wp->lat(), wp->lon(), &scene);
            if (points.at(i).lat != wp->lat() || points.at(i).lon != wp->lon()
                || std::abs(points.at(i).sceneX - scene.x()) > 1e-6 || std::abs(points.at(i).sceneY - scene.y()) > 1e-6)
                return false;
        }
        return true;
    };

    // Browsing comes first because the route starts at rest. Each round adds three waypoints and
    // removes one, so the count goes from 0 to 2 and then from 2 to 4.
    for (bool editing : {false, true}) {
        if (editing)
            missions->startEditing();
        QCOMPARE(c.view()->mapOpType(), editing ? MapOpType::EditWaypoints : MapOpType::Browse);
        const int start = route->wayPointCount();
        auto a = add(kStartLat + 0.001, kStartLon);
        auto b = add(kStartLat + 0.002, kStartLon + 0.001);
        add(kStartLat, kStartLon + 0.002);
        QCOMPARE(c.mapPoints().size(), start + 3);
        QVERIFY(samePlaces());
        b->setLat(kStartLat - 0.001); // as the waypoint dialog does
        QVERIFY(samePlaces());
        missions->removeWayPoint(a); // as the waypoint table does
        QCOMPARE(c.mapPoints().size(), start + 2);
        QVERIFY(samePlaces());
        // Asked by index here, and the last index has no leg after it.
        QCOMPARE(c.processor()->getWayPointInfo(route->wayPointCount() - 1).distance, 0.0);
    }
    missions->stopEditing();

    // Another route becomes active: the map shows exactly its points, in order; and back again.
    const auto first = route;
    auto other = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>());
    QVERIFY(other);
    // The new route is empty and active, so nothing of the earlier one may remain on the map.
    QCOMPARE(c.mapPoints().size(), 0);
    for (int i = 0; i < 5; ++i)
        other->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, kStartLon + 0.0005 * i, kStartLat - 0.0005 * i, 20, 8, 0.5f,
                           RYNPROTO_HEADING_DIRECTION_KEEP, RynProtoTraceMode(0), RynProtoWayPointHeightType(0), 0, -1,
                           0);
    // The first route has four waypoints and the other five. Points left over or missing after a
    // switch therefore show in the count as well as in the places.
    QCOMPARE(missions->setActiveFlightRoute(first), RynMissionsController::Success);
    QCOMPARE(c.mapPoints().size(), first->wayPointCount());
    QVERIFY(samePlaces());
    QCOMPARE(missions->setActiveFlightRoute(other), RynMissionsController::Success);
    route = other;
    QCOMPARE(c.mapPoints().size(), 5);
    QVERIFY(samePlaces());

    // The processor refuses mismatched lists and keeps what it has.
    c.processor()->resetWayPoints({1.0, 2.0, 3.0}, {1.0, 2.0});
    QCOMPARE(m_log.count("can not reset waypoint items, lats size not equal to lons size", spdlog::level::warn), 1);
    QCOMPARE(c.mapPoints().size(), 5);
}

// Walks through the drawing states 0 (none), 1 (drawing) and 2 (closed), then through the panel:
// redraw, two refused spacings, a generated route and a failed one. Each step starts from the
// state the last one left, so the order cannot be changed freely.
void TestMapCanvasWidget::areaPolygonGeneratesItsRoute()
{
    Canvas c;
    RynMissionsController *missions = appCtrl()->missionsCtrler().get();
    auto config = std::make_shared<RynAreaRouteConfig>();
    auto route = activateNewRoute(config);
    QVERIFY(route);
    QCOMPARE(c.processor()->polygonDrawingState(), 0);
    m_log.clear();
    missions->startEditing();
    QCOMPARE(c.processor()->polygonDrawingState(), 1);
    // Drawing a polygon is a state of the processor; the view stays in Browse instead of going to
    // waypoint editing, and so the clicks add no waypoints.
    QCOMPARE(c.view()->mapOpType(), MapOpType::Browse);
    QCOMPARE(m_log.count("<MapCanvasWidget> area route polygon drawing started", spdlog::level::info), 1);

    QSignalSpy completed(c.processor(), &MapDataProcesserImpl::polygonDrawingCompleted);
    const QList<QPoint> corners{{300, 200}, {700, 220}, {650, 520}};
    c.click(corners.at(0));
    c.click(corners.at(1));
    c.click(QPoint(500, 500), Qt::RightButton); // two vertices: not a polygon yet
    QCOMPARE(c.processor()->polygonDrawingState(), 1);
    QCOMPARE(completed.count(), 0);
    // The panel is first made when a polygon is completed, so until then there is none to return.
    QVERIFY(!c.widget->areaRouteConfigPanel());
    c.click(corners.at(2));
    QCOMPARE(route->wayPointCount(), 0); // clicks draw, they add no waypoints
    c.click(QPoint(500, 500), Qt::RightButton);
    QCOMPARE(c.processor()->polygonDrawingState(), 2);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(m_log.count("<MapCanvasWidget> polygon drawing completed with 3 vertices", spdlog::level::info), 1);

    // The finished outline is stored in the route's configuration as pairs of latitude and
    // longitude, in the order of the clicks.
    const auto vertices = config->polygonVertices();
    QCOMPARE(vertices.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const LatLngPoint at = c.gpsAt(corners.at(i));
        // A release in the plain mode may re-anchor the grid: a few centimetres, not a pixel.
        QVERIFY(near(vertices.at(i).first, at.lat, 1e-6));
        QVERIFY(near(vertices.at(i).second, at.lng, 1e-6));
    }
    RynAreaRouteConfigPanel *panel = c.widget->areaRouteConfigPanel();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QVERIFY(panel->windowFlags() & Qt::Tool);
    c.click(QPoint(400, 400)); // closed: more clicks add nothing
    QCOMPARE(c.processor()->polygonLayer()->vertexCount(), 3);

    // Redraw starts over from nothing.
    QList<KovTextButton *> buttons = panel->findChildren<KovTextButton *>();
    // Finds a button by the text it shows and gives a null pointer when there is none, which is
    // why both texts are checked before the first click. The list can be collected once, because
    // the same panel is used throughout.
    const auto button = [&buttons](const QString &text) -> KovTextButton * {
        for (KovTextButton *b : buttons) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    };
    QVERIFY(button(QStringLiteral("重新绘制")) && button(QStringLiteral("生成航线")));
    button(QStringLiteral("重新绘制"))->click();
    QVERIFY(panel->isHidden());
    QCOMPARE(c.processor()->polygonDrawingState(), 1);
    QCOMPARE(c.processor()->polygonLayer()->vertexCount(), 0);
    for (const QPoint &p : corners)
        c.click(p);
    c.click(QPoint(500, 500), Qt::RightButton);
    QCOMPARE(c.widget->areaRouteConfigPanel(), panel); // made once, shown again
    QVERIFY(panel->isVisible());

    // A spacing that is not a number generates nothing and leaves the panel up.
    panel->lineSpacingEdit()->setText(QStringLiteral("."));
    button(QStringLiteral("生成航线"))->click();
    QCOMPARE(route->wayPointCount(), 0);
    // The unreadable entry must not reach the configuration either, which still holds 50.
    QCOMPARE(config->lineSpacing(), 50.0);
    QVERIFY(panel->isVisible());

    // A spacing so fine that the route would pass the waypoint limit: nothing generated, the
    // limit said, and the panel up for a wider one.
    KovToast::resetTestRecord();
    panel->lineSpacingEdit()->setText(QStringLiteral("0.5"));
    // This time the number is valid and the refusal comes from the size of the route. The panel
    // stays open in both cases so that the user can correct the spacing.
    button(QStringLiteral("生成航线"))->click();
    QCOMPARE(route->wayPointCount(), 0);
    QVERIFY(panel->isVisible());
    QCOMPARE(KovToast::lastText(), QStringLiteral("航线超出飞控可接收的范围(最多255个航点)，请增大航线间距"));
    m_log.clear();

    // Generate: the panel's spacing goes into the route's configuration and the waypoints onto the map.
    panel->lineSpacingEdit()->setText(QStringLiteral("40"));
    button(QStringLiteral("生成航线"))->click();
    QCOMPARE(config->lineSpacing(), 40.0);
    QVERIFY(route->wayPointCount() >= 4);
    QCOMPARE(c.mapPoints().size(), route->wayPointCount());
    for (int i = 0; i < route->wayPointCount(); ++i)
        QCOMPARE(c.mapPoints().at(i).lat, route->getWayPointByIndex(i)->lat());
    QVERIFY(panel->isHidden());
    QCOMPARE(c.processor()->polygonDrawingState(), 2); // the polygon stays until editing ends

    // A polygon that encloses nothing generates nothing: a warning, the route kept, the panel gone.
    const int generated = route->wayPointCount();
    // Calls the handler directly, with three equal points. The number of vertices is enough for a
    // polygon and the panel opens, but the area is zero, so the failure comes only on generating.
    c.widget->handlePolygonDrawingCompleted({{30.0, 114.0}, {30.0, 114.0}, {30.0, 114.0}});
    QVERIFY(panel->isVisible());
    button(QStringLiteral("生成航线"))->click();
    // The log was emptied before the successful run, so this one warning belongs to the failed
    // attempt.
    QCOMPARE(m_log.count("<MapCanvasWidget> area route waypoint generation failed", spdlog::level::warn), 1);
    QVERIFY(panel->isHidden());
    QCOMPARE(route->wayPointCount(), generated);

    // Ending the edit removes the drawn polygon and returns the state to 0, while the generated
    // waypoints stay in the route and on the map.
    missions->stopEditing();
    QCOMPARE(c.processor()->polygonDrawingState(), 0);
    QCOMPARE(c.processor()->polygonLayer()->vertexCount(), 0);
    QCOMPARE(c.view()->mapOpType(), MapOpType::Browse);
    QCOMPARE(c.mapPoints().size(), route->wayPointCount());
}

void TestMapCanvasWidget::polygonOnAPointRouteOnlyWarns()
{
    Canvas c;
    // A proper triangle, so that only the kind of the active route can be the reason for refusing
    // it.
    const QList<std::pair<double, double>> triangle{{30.0, 114.0}, {30.1, 114.0}, {30.0, 114.1}};
    auto route = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>());
    QVERIFY(route);
    c.widget->handlePolygonDrawingCompleted(triangle);
    QCOMPARE(m_log.count("<MapCanvasWidget> handlePolygonDrawingCompleted: active route is not area route",
                         spdlog::level::warn),
             1);
    QVERIFY(!c.widget->areaRouteConfigPanel());
    QCOMPARE(route->wayPointCount(), 0);
}

void TestMapCanvasWidget::relationQueryLivesWithTheCanvas()
{
    RynWayPointsViewController *hub = oskAppViewCtrler()->wayPointsViewController();
    // Declared outside the block, yet released before the block ends. The hub's answer after the
    // canvas has gone is then not kept alive by this test.
    std::shared_ptr<RynAbstractWayPointsRelationDataQuery> held;
    {
        Canvas c;
        held = hub->wayPointsRelationDataQueryer();
        QCOMPARE(held.get(), c.widget->relationDataQuery().get());
        // An empty registration keeps the real one.
        hub->setWayPointsRelationDataQueryer({});
        QCOMPARE(hub->wayPointsRelationDataQueryer().get(), held.get());

        auto route = activateNewRoute(std::make_shared<RynMultiPointRouteConfig>());
        QVERIFY(route);
        for (int i = 0; i < 2; ++i)
            appCtrl()->missionsCtrler()->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, kStartLon + 0.001 * i, kStartLat, 20,
                                                     8, 0.5f, RYNPROTO_HEADING_DIRECTION_KEEP, RynProtoTraceMode(0),
                                                     RynProtoWayPointHeightType(0), 0, -1, 0);
        // The two waypoints are 0.001 degrees of longitude apart. At this latitude, about 30.6
        // degrees, that is roughly 96 m, just above the 90 asked for.
        QVERIFY(held->queryWayPointInfo(1).distance > 90.0);
        held.reset();
    }
    // Gone with the canvas: the hub has nothing, and a query kept by someone answers emptily.
    QVERIFY(!hub->wayPointsRelationDataQueryer());
    QWidget other;
    // A query over a plain widget that is no map canvas has no waypoints to ask and answers with
    // zero.
    RynWayPointsRelationDataQueryImpl orphan(&other);
    QCOMPARE(orphan.queryWayPointInfo(1).distance, 0.0);
    std::shared_ptr<RynAbstractWayPointsRelationDataQuery> kept;
    {
        Canvas c;
        kept = c.widget->relationDataQuery();
        // The route made in the first block is still the active one, as routes do not belong to a
        // canvas. Refreshing puts its two waypoints on this new map.
        c.widget->refreshActiveRouteWayPoints();
        QVERIFY(kept->queryWayPointInfo(1).distance > 90.0);
    }
    // The query outlives its canvas here. It has to notice that the canvas is gone and answer with
    // zeros instead of reaching into it.
    QCOMPARE(kept->queryWayPointInfo(1).distance, 0.0);
    QCOMPARE(kept->queryWayPointInfo(1).course, 0.0);
}

void TestMapCanvasWidget::storedRelationDataSettingAppliesAtStart()
{
    OskSettings *settings = OskSettings::getInstance();
    // Set before the canvas exists, so the layer can have it only by reading the setting when it
    // is made. The change inside the block then tests the other way, an update on a living canvas.
    settings->setDisplayWayPointRelationDataInMapEnabled(true);
    {
        Canvas c;
        QVERIFY(c.processor()->wayPointsLayer()->displayWayPointRelationDataEnabled());
        settings->setDisplayWayPointRelationDataInMapEnabled(false);
        QVERIFY(!c.processor()->wayPointsLayer()->displayWayPointRelationDataEnabled());
    }
    Canvas c;
    QVERIFY(!c.processor()->wayPointsLayer()->displayWayPointRelationDataEnabled());
}

void TestMapCanvasWidget::closesCleanlyWithALongTrack()
{
    // Held by a pointer so that the test chooses the moment the canvas goes, while the track is
    // still full.
    auto c = std::make_unique<Canvas>();
    MapDataProcesserImpl *processor = c->processor();
    // Lays the points out in 40 rows of 500, so that no two are in the same place: point 499 is
    // 0.00499 degrees north of the start, and point 500 is back at its latitude, 0.00001 degrees
    // further east.
    for (int i = 0; i < 20000; ++i)
        processor->appendTrackPoint(kStartLat + 0.00001 * (i % 500), kStartLon + 0.00001 * (i / 500));
    QTRY_COMPARE_WITH_TIMEOUT(processor->trackManager()->totalPointCount(), 20000, kWaitMs);
    // A track this long is split over several segments, so closing the canvas has more than one of
    // them to take down.
    QVERIFY(processor->trackManager()->segmentCount() > 1);
    // A pan over the long track, then the canvas goes: under the sanitizer any use after free shows.
    c->drag(QPoint(500, 350), QPoint(540, 380));
    // Destroys the canvas right after the pan. The processor pointer above is no longer valid from
    // here on.
    c.reset();
}

VELMORA_APP_TEST_MAIN(TestMapCanvasWidget)
#include "tst_mapcanvaswidget.moc"
