/*
 * Shows the map and keeps it in step with the vehicles, the active route, the settings and the
 * zone overlay. m_processor draws the marks and reports the operator's clicks and drags; this
 * class translates between its zero-based waypoint positions and the mission controller's waypoint
 * objects, with m_mapWayPoints recording which of those the map shows. Each joined vehicle has a
 * mark and a set of connections stored by id, while the active one also drives the home mark, the
 * track and the description label. init() must create the view objects before initConnections()
 * wires them, and the destructor takes them down in a fixed order.
 */
#include "app/map/MapCanvasWidget.h"
#include "app/common/OskAppAccess.h"

#include "app/OskAppViewController.h"
#include "app/map/MapDataProcesserImpl.h"
#include "app/map/RynTypeIconPath.h"
#include "app/map/RynWayPointsRelationDataQueryImpl.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/missions/RynAreaRouteConfigPanel.h"
#include "app/missions/RynWayPointsViewController.h"

#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/params/RynBasicParamsDataItem.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynFlightRouteAbstractConfig.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraMaps/nfz/NfzMapOverlay.h"
#include "VelmoraMaps/provider/MapTypes.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QGraphicsScene>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <cmath>

namespace {

// The first map, before any vehicle reports a position.
constexpr double kInitialLat = 30.5928;
constexpr double kInitialLon = 114.3055;
constexpr int kInitialLevel = 17;
// Applied to every vehicle's mark as it joins.
const QSizeF kUavIconSize(60, 60);
// Shown from joining until a successful read or write of the basic parameters tells the vehicle's
// type.
const char *const kGenericUavIcon = ":/images/mainwin/uav.png";

// Values of a waypoint placed by a click when the route store has no default waypoint.
constexpr double kClickAlt = 20.0;
constexpr float kClickVel = 8.0f;
constexpr float kClickRadius = 0.5f;

// Used both when a vehicle becomes active and on each later status change, so the two paths agree:
// states 0 and 5 show the label, state 3 hides it.
bool showsDescLabel(unsigned char flightState)
{
    return flightState == 0 || flightState == 5; // on the ground, or idling
}

} // namespace

MapCanvasWidget::MapCanvasWidget(QWidget *parent) : QWidget(parent)
{
    // Fetched before initConnections(), which leaves out the route signals when there is no
    // mission controller. The other methods test the pointer too, so the map also works without
    // one.
    if (OskAppController *ctrl = appController())
        m_missionsCtrler = ctrl->missionsCtrler();
    init();
    initConnections();

    // Created last, when the view and the processor it can reach through this widget exist. The
    // waypoint view controller is given the same shared object.
    m_relationDataQuery = std::make_shared<RynWayPointsRelationDataQueryImpl>(this);
    oskAppViewCtrler()->wayPointsViewController()->setWayPointsRelationDataQueryer(m_relationDataQuery);
}

MapCanvasWidget::~MapCanvasWidget()
{
    // The overlay was built on m_view, so it goes while the view still exists.
    delete m_nfzOverlay;
    m_nfzOverlay = nullptr;
    m_relationDataQuery.reset();
    // Clearing these containers drops the handles without disconnecting anything. Qt cuts the
    // connections in the QObject destructor, after this body has run.
    m_vehicleConnections.clear();
    m_activeVehicleConnections.clear();
    m_activePosItem.reset();
    m_activeFlightStatusItem.reset();
    m_mapWayPoints.clear();
    m_missionsCtrler.reset();
    m_activeVehicle.reset();
    // The processor owns the track, whose segments live in the scene: it goes first, then the
    // view, then the scene. Left to Qt, the scene (the first child) would go before both.
    delete m_processor;
    // Set to null because signals can still arrive until the base destructor runs, and the slots
    // and lambdas test these pointers before using them.
    m_processor = nullptr;
    delete m_view;
    m_view = nullptr;
    delete m_scene;
    m_scene = nullptr;
}

void MapCanvasWidget::init()
{
    // Without tracking, Qt sends this widget move events only while a button is held.
    setMouseTracking(true);
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_scene = new QGraphicsScene(this);
    OskSettings *settings = OskSettings::getInstance();
    m_view = new MapGraphicsView(m_scene, static_cast<MapSceneRangeType>(settings->mapSceneRangeType()), this);
    // The processor is given its view straight away, before the settings and the home mark go
    // through it.
    m_processor = new MapDataProcesserImpl(this);
    m_processor->setMapView(m_view);
    layout->addWidget(m_view);
    // The stored provider is chosen before getTilesPath() asks for the first tiles, so that the
    // first request already uses it.
    m_view->setMapProvider(static_cast<MapProviderType>(settings->mapProviderType()));

    spdlog::info("init lat: {}, lon: {}", kInitialLat, kInitialLon);
    m_view->getTilesPath(kInitialLevel, kInitialLat, kInitialLon);

    // Hidden until an active vehicle reports a position state other than 0; until then there is no
    // home position to trust.
    m_processor->setHomeVisible(false);
    m_processor->setTrackRefreshInterval(settings->getTrackRefreshInterval());
    // The stored choice holds from the start, not only from its next change.
    m_processor->setDisplayWayPointRelationDataEnabled(settings->displayWayPointRelationDataInMapEnabled());

    OskAppController *ctrl = appController();
    // With no controller or no zone manager there is no overlay, and m_nfzOverlay stays null. The
    // zone methods below then do nothing.
    if (const auto zones = ctrl ? ctrl->nfzZoneManager() : nullptr) {
        delete m_nfzOverlay;
        m_nfzOverlay = new NfzMapOverlay(m_view, zones, this);
        m_nfzOverlay->refreshNow();
    }
}

void MapCanvasWidget::initConnections()
{
    RynMissionsController *missions = m_missionsCtrler.get();
    // The route signals from the mission controller have counterparts among the processor's
    // signals connected below: add, move and remove can start on either side. The handlers name
    // these same signal and slot pairs when they take a connection off, so a lambda here could not
    // be disconnected that way.
    if (missions) {
        connect(missions, &RynMissionsController::isEditingChanged, this,
                &MapCanvasWidget::handleFlightRouteEditingChanged);
        connect(missions, &RynMissionsController::wayPointWillRemoved, this,
                &MapCanvasWidget::handleWayPointWillRemoved);
        connect(missions, &RynMissionsController::wayPointPosChanged, this, &MapCanvasWidget::handleWayPointPosChanged);
        connect(missions, &RynMissionsController::activeFlightRouteChanged, this,
                &MapCanvasWidget::handleActiveFlightRouteChanged);
        connect(missions, &RynMissionsController::wayPointAdded, this, &MapCanvasWidget::handleWayPointAdded);
        connect(missions, &RynMissionsController::wayPointsReset, this,
                &MapCanvasWidget::handleActiveFlightRouteWayPointsReset);
    }
    connect(m_processor, &MapDataProcesserImpl::wayPointItemAdded, this, &MapCanvasWidget::handleWayPointItemAdded);
    connect(m_processor, &MapDataProcesserImpl::wayPointItemMouseMoved, this,
            &MapCanvasWidget::handleWayPointItemMouseMoved);
    connect(m_processor, &MapDataProcesserImpl::wayPointItemDeleted, this, &MapCanvasWidget::handleWayPointItemDeleted);

    if (OskAppController *ctrl = appController()) {
        // A joined vehicle gets its mark whether or not it is the active one; the active vehicle
        // is followed separately.
        if (MultiVehicleManager *vehicles = ctrl->multiVehicleMgr()) {
            connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this,
                    &MapCanvasWidget::handleActiveVehicleChanged);
            connect(vehicles, &MultiVehicleManager::vehicleJoined, this, &MapCanvasWidget::handleVehicleJoined);
            connect(vehicles, &MultiVehicleManager::vehicleLeft, this, &MapCanvasWidget::handleVehicleLeft);
        }
    }
    OskSettings *settings = OskSettings::getInstance();
    connect(settings, &OskSettings::displayWayPointRelationDataInMapEnabledChanged, this, [this](bool enabled) {
        if (m_processor)
            m_processor->setDisplayWayPointRelationDataEnabled(enabled);
    });
    connect(settings, &OskSettings::trackRefreshIntervalChanged, this,
            &MapCanvasWidget::handleTrackRefreshIntervalChanged);
    connect(m_processor, &MapDataProcesserImpl::polygonDrawingCompleted, this,
            &MapCanvasWidget::handlePolygonDrawingCompleted);
    connect(m_processor, &MapDataProcesserImpl::mapMousePositionHovered, this,
            &MapCanvasWidget::mapMousePositionHovered);
    // This depends on init() having run first, since that is where the overlay is created.
    if (m_nfzOverlay)
        connect(m_nfzOverlay, &NfzMapOverlay::nfzZonesSelected, this, &MapCanvasWidget::nfzZonesSelected);
    // The request goes straight to centerOnLatLon(), which drops coordinates that are not a place
    // on the map.
    connect(oskAppViewCtrler()->mainCtrlViewController(), &RynMainCtrlViewController::vehicleLocateOnMapRequested, this,
            &MapCanvasWidget::centerOnLatLon);
}

KovWayPointInfo MapCanvasWidget::wayPointInfo(int position) const
{
    // Without a processor the caller gets a value-initialised info, not an error.
    if (!m_processor)
        return {};
    return m_processor->getWayPointInfo(position);
}

// ---- Viewpoint, layers, track, zones ----

void MapCanvasWidget::centerOnUav()
{
    if (!m_processor || !m_view)
        return;
    // Without a mark for the active vehicle there is no position: (0, 0) would be a wrong place.
    if (!m_processor->uavItem(m_processor->activeVehicleId()))
        return;
    const auto [lat, lon] = m_processor->activeUavCoord();
    m_view->centerOnLatLon(lat, lon);
}

void MapCanvasWidget::centerOnHome()
{
    if (!m_processor || !m_view)
        return;
    const auto [lat, lon] = m_processor->homeCoord();
    m_view->centerOnLatLon(lat, lon);
}

void MapCanvasWidget::centerOnLatLon(double lat, double lon)
{
    // The finite test is needed besides the range test: every comparison with NaN is false, so NaN
    // would pass the range check below.
    if (!m_view || !std::isfinite(lat) || !std::isfinite(lon))
        return;
    // The limits themselves are valid. A latitude of 90 is accepted, while 90.1 leaves the view
    // where it is and is not clamped to 90.
    if (lat < -90.0 || lat > 90.0 || lon < -180.0 || lon > 180.0)
        return;
    m_view->centerOnLatLon(lat, lon);
}

bool MapCanvasWidget::activeRouteWayPointsBounds(double &minLat, double &maxLat, double &minLon, double &maxLon) const
{
    if (!m_missionsCtrler)
        return false;
    const auto wayPoints = m_missionsCtrler->wayPointList();
    if (wayPoints.empty())
        return false;
    // The bounds start inside out, so the first waypoint replaces all four. Waypoints at (30.5,
    // 114.3) and (30.6, 114.2) give latitudes 30.5 to 30.6 and longitudes 114.2 to 114.3; a single
    // waypoint gives bounds of zero size, which still count as found.
    minLat = 90.0;
    maxLat = -90.0;
    minLon = 180.0;
    maxLon = -180.0;
    int counted = 0;
    for (const auto &wp : wayPoints) {
        if (!wp)
            continue;
        minLat = std::min(minLat, wp->lat());
        maxLat = std::max(maxLat, wp->lat());
        minLon = std::min(minLon, wp->lon());
        maxLon = std::max(maxLon, wp->lon());
        ++counted;
    }
    // A NaN coordinate never wins std::min or std::max here, so if a whole axis is NaN its bounds
    // stay inside out and the result is false. The four outputs may have been overwritten even
    // then, so callers must look at the result first.
    return counted > 0 && minLat <= maxLat && minLon <= maxLon;
}

void MapCanvasWidget::fitMapToActiveRouteWayPoints()
{
    double minLat = 0;
    double maxLat = 0;
    double minLon = 0;
    double maxLon = 0;
    // The order matters: the bounds are filled in by the check itself, and an empty route leaves
    // the view alone.
    if (!m_view || !activeRouteWayPointsBounds(minLat, maxLat, minLon, maxLon))
        return;
    m_view->fitToLatLonBounds(minLat, maxLat, minLon, maxLon);
}

void MapCanvasWidget::clearTrack()
{
    if (m_processor)
        m_processor->clearTrack();
}

void MapCanvasWidget::refreshNfzOverlay()
{
    if (m_nfzOverlay)
        m_nfzOverlay->refreshNow();
}

void MapCanvasWidget::setMapLayerStyle(int style)
{
    if (!m_view)
        return;
    // The styles are satellite tiles alone (0), map tiles alone (1) and satellite tiles with the
    // road overlay (2). Each case sets the overlay explicitly, so going from 2 to 0 also removes
    // the roads.
    switch (style) {
    case 0:
        m_view->setMapType(TILE_SATEMAP);
        m_view->setRoadOverlayEnabled(false);
        break;
    case 1:
        m_view->setMapType(TILE_MAP);
        m_view->setRoadOverlayEnabled(false);
        break;
    case 2:
        m_view->setMapType(TILE_SATEMAP);
        m_view->setRoadOverlayEnabled(true);
        break;
    // An unknown style keeps the current type and overlay; the tile layer is still refreshed.
    default: break;
    }
    m_view->refreshCurrentTileLayer();
}

void MapCanvasWidget::setTrackEnabled(bool enabled)
{
    // Only the flag changes here. The next position update of the active vehicle acts on it, by
    // adding a point or by clearing the track, so a line already drawn stays until then.
    m_trackEnabled = enabled;
}

void MapCanvasWidget::startNfzBoxSelect()
{
    if (m_nfzOverlay)
        m_nfzOverlay->startBoxSelect();
}

void MapCanvasWidget::stopNfzBoxSelect()
{
    if (m_nfzOverlay)
        m_nfzOverlay->stopBoxSelect();
}

void MapCanvasWidget::handleTrackRefreshIntervalChanged(int intervalMs)
{
    if (m_processor)
        m_processor->setTrackRefreshInterval(intervalMs);
}

// ---- Vehicles ----

void MapCanvasWidget::handleVehicleJoined(std::shared_ptr<VehicleController> vehicle)
{
    if (!vehicle || !m_processor)
        return;
    const int id = vehicle->vehicleId();
    // A second join with the same id is ignored. Going on would connect every signal twice and
    // lose the first set of handles when the entry is replaced.
    if (m_vehicleConnections.contains(id))
        return;
    // The mark comes first, because everything below sets a property of the mark with this id.
    m_processor->addUavItem(id, QString::fromLatin1(kGenericUavIcon));
    m_processor->setUavIconSize(id, kUavIconSize);

    QList<QMetaObject::Connection> connections;
    // A vehicle joins on its heartbeat, before its telemetry makes it alive.
    m_processor->setUavLost(id, !vehicle->alive());
    // The lambda keeps the id and not the vehicle, so the connection does not keep the vehicle
    // alive. The handle is stored because a lambda connection can be cut individually only through
    // it.
    connections << connect(vehicle.get(), &VehicleController::vehicleAliveChanged, this, [this, id](bool alive) {
        if (m_processor)
            m_processor->setUavLost(id, !alive);
    });
    const auto tele = vehicle->teleCtrler();
    if (const auto ahrs = tele ? tele->ahrsDataItem() : nullptr) {
        // The current heading is applied before connecting, so the mark does not wait for the next
        // change to point the right way. The coordinates below are handled the same way.
        m_processor->setUavHeading(id, ahrs->yaw());
        // Captured weakly: a shared pointer held by a connection on the item itself would keep
        // that item alive for as long as the connection existed.
        std::weak_ptr<RynAhrsDataItem> weak = ahrs;
        connections << connect(ahrs.get(), &RynTeleBaseDataItem::dataChanged, this, [this, id, weak] {
            if (const auto item = weak.lock(); item && m_processor)
                m_processor->setUavHeading(id, item->yaw());
        });
    }
    if (const auto pos = tele ? tele->posDataItem() : nullptr) {
        m_processor->setUavCoord(id, pos->lat(), pos->lon());
        std::weak_ptr<RynPosDataItem> weak = pos;
        connections << connect(pos.get(), &RynTeleBaseDataItem::dataChanged, this, [this, id, weak] {
            if (const auto item = weak.lock(); item && m_processor)
                m_processor->setUavCoord(id, item->lat(), item->lon());
        });
    }
    if (const auto params = vehicle->paramsCtrler()) {
        std::weak_ptr<RynParamsController> weak = params;
        // Serves both the read and the write response, so changing the type in the parameters
        // changes the icon as well. A result other than 0 keeps the present icon.
        const auto applyTypeIcon = [this, id, weak](int result) {
            if (result != 0 || !m_processor)
                return;
            const auto ctrl = weak.lock();
            const auto basic = ctrl ? ctrl->basicParamsDataItem() : nullptr;
            if (basic)
                m_processor->setUavIcon(id, rynTypeIconPath(basic->rynType()));
        };
        connections << connect(params.get(), &RynParamsController::basicParamsReadResp, this, applyTypeIcon);
        connections << connect(params.get(), &RynParamsController::basicParamsWriteResp, this, applyTypeIcon);
    }
    // Stored even if some controllers were missing, as the entry also marks this id as joined.
    m_vehicleConnections.insert(id, connections);
}

void MapCanvasWidget::handleVehicleLeft(std::shared_ptr<VehicleController> vehicle)
{
    if (!vehicle)
        return;
    const int id = vehicle->vehicleId();
    const auto it = m_vehicleConnections.find(id);
    if (it != m_vehicleConnections.end()) {
        // The connections are cut before the mark is removed, so no later telemetry signal can
        // address a mark that has gone.
        for (const QMetaObject::Connection &connection : std::as_const(it.value()))
            disconnect(connection);
        m_vehicleConnections.erase(it);
    }
    // Runs even when no connections were stored for the id.
    if (m_processor)
        m_processor->removeUavItem(id);
}

void MapCanvasWidget::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    // A repeated notification for the same vehicle, or for none twice over, leaves the connections
    // and the home mark untouched.
    if (vehicle == m_activeVehicle)
        return;
    // The previous vehicle's connections go first; otherwise its position updates would still move
    // the home mark and extend the track. The per-vehicle connections in m_vehicleConnections are
    // not touched, so its own mark goes on moving.
    for (const QMetaObject::Connection &connection : std::as_const(m_activeVehicleConnections))
        disconnect(connection);
    m_activeVehicleConnections.clear();
    m_activeVehicle = vehicle;
    m_activePosItem.reset();
    m_activeFlightStatusItem.reset();
    if (!m_processor)
        return;
    // -1 stands for no active vehicle.
    m_processor->setActiveVehicleId(vehicle ? vehicle->vehicleId() : -1);
    const auto tele = vehicle ? vehicle->teleCtrler() : nullptr;
    // The home mark is the active vehicle's: it goes with the vehicle, and another one's shows once
    // that vehicle has told its position state.
    const auto status = tele ? tele->flightStatusDataItem() : nullptr;
    m_processor->setHomeVisible(status && status->positionState() != 0);
    // From here on telemetry is needed. The items were reset above, so without it the two data
    // handlers return at once.
    if (!tele)
        return;
    m_activePosItem = tele->posDataItem();
    m_activeFlightStatusItem = status;
    if (m_activePosItem) {
        // The values the item already holds are applied before connecting, so the home mark does
        // not wait for the next position message. The flight status below is treated alike.
        m_processor->setHomeCoord(m_activePosItem->homeLat(), m_activePosItem->homeLon());
        m_activeVehicleConnections << connect(m_activePosItem.get(), &RynTeleBaseDataItem::dataChanged, this,
                                              &MapCanvasWidget::handleVehiclePosDataChanged);
    }
    if (m_activeFlightStatusItem) {
        m_processor->setActiveUavDescLabelEnabled(showsDescLabel(m_activeFlightStatusItem->flightState()));
        m_activeVehicleConnections << connect(m_activeFlightStatusItem.get(), &RynTeleBaseDataItem::dataChanged, this,
                                              &MapCanvasWidget::handleVehicleFlightStatusDataChanged);
    }
}

void MapCanvasWidget::handleVehiclePosDataChanged()
{
    if (!m_activePosItem || !m_processor)
        return;
    m_processor->setHomeCoord(m_activePosItem->homeLat(), m_activePosItem->homeLon());
    // One point is offered per position change. With the track switched off each change clears it
    // instead, which is how setTrackEnabled(false) takes effect.
    if (m_trackEnabled)
        m_processor->appendTrackPoint(m_activePosItem->lat(), m_activePosItem->lon());
    else
        m_processor->clearTrack();
}

void MapCanvasWidget::handleVehicleFlightStatusDataChanged()
{
    if (!m_activeFlightStatusItem || !m_processor)
        return;
    m_processor->setActiveUavDescLabelEnabled(showsDescLabel(m_activeFlightStatusItem->flightState()));
    // The home mark follows the position state both ways: it appears when the state leaves 0 and
    // disappears when it returns to 0.
    m_processor->setHomeVisible(m_activeFlightStatusItem->positionState() != 0);
}

// ---- Route editing ----
//
// Every change passed from one side to the other comes back as a notification from that side;
// each handler takes off the one connection that would carry the echo for the length of its call.

void MapCanvasWidget::setMapOpType(MapOpType type)
{
    if (m_view)
        m_view->setMapOpType(type);
}

void MapCanvasWidget::handleFlightRouteEditingChanged()
{
    if (!m_missionsCtrler)
        return;
    // Editing has ended: an unfinished polygon is abandoned and the map returns to browsing,
    // whatever the kind of route.
    if (!m_missionsCtrler->isEditing()) {
        if (m_processor && m_processor->polygonDrawingState() != 0)
            m_processor->stopPolygonDrawing();
        setMapOpType(MapOpType::Browse);
        return;
    }
    const auto route = m_missionsCtrler->activeFlightRoute();
    const auto config = route ? route->config() : nullptr;
    // An area route begins with its polygon, from which the waypoints are generated later. Any
    // other route, or none, goes to placing waypoints by hand.
    if (config && config->type() == RynFlightRouteType::Area)
        startAreaPolygonDrawing();
    else
        setMapOpType(MapOpType::EditWaypoints);
}

void MapCanvasWidget::startAreaPolygonDrawing()
{
    if (!m_processor)
        return;
    // Waypoint editing is switched off before the polygon starts, so the two modes are not active
    // together.
    setMapOpType(MapOpType::Browse);
    m_processor->startPolygonDrawing();
    spdlog::info("<MapCanvasWidget> area route polygon drawing started");
}

void MapCanvasWidget::handleWayPointItemAdded(double lat, double lon)
{
    if (!m_missionsCtrler)
        return;
    // These values apply only when no default waypoint is stored. A stored one replaces all of
    // them except the type, which is a pass waypoint either way.
    RynProtoWayPointType type = RYNPROTO_WAYPOINT_TYPE_PASS;
    double alt = kClickAlt;
    float vel = kClickVel;
    float radius = kClickRadius;
    RynProtoHeadingDirection headingDirection = RYNPROTO_HEADING_DIRECTION_KEEP;
    RynProtoTraceMode traceMode = static_cast<RynProtoTraceMode>(0);
    RynProtoWayPointHeightType heightType = static_cast<RynProtoWayPointHeightType>(0);
    ushort hoverTime = 0;
    float heading = 0.0f;
    OskAppController *ctrl = appController();
    const auto routeMgr = ctrl ? ctrl->flightRouteMgr() : nullptr;
    if (const auto defaults = routeMgr ? routeMgr->defaultWayPointData() : nullptr) {
        alt = defaults->alt();
        vel = defaults->vel();
        radius = defaults->radius();
        headingDirection = defaults->headingDirection();
        traceMode = defaults->traceMode();
        heightType = defaults->heightType();
        hoverTime = defaults->hoverTime();
        heading = defaults->heading();
    }
    RynMissionsController *missions = m_missionsCtrler.get();
    // The processor has already drawn the clicked point. If handleWayPointAdded() heard of the new
    // waypoint it would append a second one at the same place. Other listeners of the signal are
    // unaffected.
    disconnect(missions, &RynMissionsController::wayPointAdded, this, &MapCanvasWidget::handleWayPointAdded);
    // The arguments are longitude first and then latitude, the reverse of this handler's own
    // order.
    const auto wp = missions->addWayPoint(type, lon, lat, alt, vel, radius, headingDirection, traceMode, heightType,
                                          hoverTime, -1, heading);
    // Qt::UniqueConnection keeps the slot from being connected twice should the connection already
    // be back, which would run it twice for each signal. It works only with member-function slots,
    // not with lambdas.
    connect(missions, &RynMissionsController::wayPointAdded, this, &MapCanvasWidget::handleWayPointAdded,
            Qt::UniqueConnection);
    if (wp) {
        // handleWayPointAdded() was off during the call, so the new waypoint is recorded here.
        // Without this, later moves and removals from the route side would be ignored for it.
        m_mapWayPoints.insert(wp);
        return;
    }
    // The click drew its point before the route refused it: the map shows the route as it is.
    refreshActiveRouteWayPoints();
    // The message appears only when the route is full; other refusals just restore the map.
    if (const auto route = missions->activeFlightRoute(); route && route->isFull())
        KovToast::showText(tr("%1，无法添加航点").arg(RynFlightRouteDataItem::tooManyWayPointsText()), this);
}

void MapCanvasWidget::handleWayPointItemMouseMoved(int position, double lat, double lon)
{
    if (!m_missionsCtrler)
        return;
    const auto wp = m_missionsCtrler->getWayPointByIndex(position);
    if (!wp)
        return;
    RynMissionsController *missions = m_missionsCtrler.get();
    // Both coordinates are set within one silent stretch. Otherwise the notification after
    // setLat() would put the dragged point at the new latitude with the old longitude.
    disconnect(missions, &RynMissionsController::wayPointPosChanged, this, &MapCanvasWidget::handleWayPointPosChanged);
    wp->setLat(lat);
    wp->setLon(lon);
    connect(missions, &RynMissionsController::wayPointPosChanged, this, &MapCanvasWidget::handleWayPointPosChanged,
            Qt::UniqueConnection);
}

void MapCanvasWidget::handleWayPointItemDeleted(int position)
{
    if (!m_missionsCtrler)
        return;
    const auto wp = m_missionsCtrler->getWayPointByIndex(position);
    if (!wp)
        return;
    RynMissionsController *missions = m_missionsCtrler.get();
    disconnect(missions, &RynMissionsController::wayPointWillRemoved, this,
               &MapCanvasWidget::handleWayPointWillRemoved);
    // Forgotten before the removal, so no handler still takes it for a waypoint shown on the map.
    m_mapWayPoints.erase(wp);
    // The processor reported this deletion, so its point is already dealt with. Hearing
    // wayPointWillRemoved here would make the map delete by position once more and hit a
    // neighbour.
    missions->removeWayPoint(wp);
    connect(missions, &RynMissionsController::wayPointWillRemoved, this, &MapCanvasWidget::handleWayPointWillRemoved,
            Qt::UniqueConnection);
}

void MapCanvasWidget::handleWayPointAdded(std::shared_ptr<RynWayPointDataItem> wp)
{
    // A waypoint already in m_mapWayPoints has its point on the map; the check stops a repeated
    // notification from drawing it twice.
    if (!wp || !m_processor || m_mapWayPoints.count(wp))
        return;
    m_mapWayPoints.insert(wp);
    // appendWayPoint() may report the new point like a click, and handleWayPointItemAdded() would
    // then add another waypoint to the route.
    disconnect(m_processor, &MapDataProcesserImpl::wayPointItemAdded, this, &MapCanvasWidget::handleWayPointItemAdded);
    m_processor->appendWayPoint(wp->lat(), wp->lon());
    connect(m_processor, &MapDataProcesserImpl::wayPointItemAdded, this, &MapCanvasWidget::handleWayPointItemAdded,
            Qt::UniqueConnection);
}

void MapCanvasWidget::handleWayPointWillRemoved(std::shared_ptr<RynWayPointDataItem> wp)
{
    if (!wp || !m_processor || !m_mapWayPoints.count(wp))
        return;
    m_mapWayPoints.erase(wp);
    disconnect(m_processor, &MapDataProcesserImpl::wayPointItemDeleted, this,
               &MapCanvasWidget::handleWayPointItemDeleted);
    // Waypoint numbers start at 1 and map positions at 0, so waypoint 3 is the point at position
    // 2. The number has to be read before the route renumbers, which is why the signal from before
    // the removal is used.
    m_processor->deleteWayPoint(wp->number() - 1);
    connect(m_processor, &MapDataProcesserImpl::wayPointItemDeleted, this, &MapCanvasWidget::handleWayPointItemDeleted,
            Qt::UniqueConnection);
}

void MapCanvasWidget::handleWayPointPosChanged(std::shared_ptr<RynWayPointDataItem> wp)
{
    // Waypoints the map does not show are skipped, since their number could point to another
    // waypoint's mark.
    if (!wp || !m_processor || !m_mapWayPoints.count(wp))
        return;
    m_processor->setWayPointPos(wp->number() - 1, wp->lat(), wp->lon());
}

void MapCanvasWidget::handleActiveFlightRouteChanged()
{
    refreshActiveRouteWayPoints();
}

void MapCanvasWidget::handleActiveFlightRouteWayPointsReset()
{
    refreshActiveRouteWayPoints();
}

void MapCanvasWidget::refreshActiveRouteWayPoints()
{
    // The record is rebuilt from nothing, so waypoints of the previous route are not mistaken for
    // shown ones.
    m_mapWayPoints.clear();
    QList<double> lats;
    QList<double> lons;
    if (m_missionsCtrler) {
        for (const auto &wp : m_missionsCtrler->wayPointList()) {
            // A null entry is left out of the record and of both lists, which keeps the latitudes
            // and longitudes paired by index.
            if (!wp)
                continue;
            m_mapWayPoints.insert(wp);
            lats.append(wp->lat());
            lons.append(wp->lon());
        }
    }
    if (!m_processor)
        return;
    // Both connections come off because a reset can remove old points and add new ones. Reported
    // back as edits, those would delete from or add to the very route being shown.
    disconnect(m_processor, &MapDataProcesserImpl::wayPointItemDeleted, this,
               &MapCanvasWidget::handleWayPointItemDeleted);
    disconnect(m_processor, &MapDataProcesserImpl::wayPointItemAdded, this, &MapCanvasWidget::handleWayPointItemAdded);
    // Empty lists are passed on as well: with no route or no waypoints, this is what clears the
    // map.
    m_processor->resetWayPoints(lats, lons);
    connect(m_processor, &MapDataProcesserImpl::wayPointItemDeleted, this, &MapCanvasWidget::handleWayPointItemDeleted,
            Qt::UniqueConnection);
    connect(m_processor, &MapDataProcesserImpl::wayPointItemAdded, this, &MapCanvasWidget::handleWayPointItemAdded,
            Qt::UniqueConnection);
}

void MapCanvasWidget::handlePolygonDrawingCompleted(QList<std::pair<double, double>> vertices)
{
    spdlog::info("<MapCanvasWidget> polygon drawing completed with {} vertices", vertices.size());
    const auto route = m_missionsCtrler ? m_missionsCtrler->activeFlightRoute() : nullptr;
    if (!route) {
        spdlog::warn("<MapCanvasWidget> handlePolygonDrawingCompleted: no active flight route");
        return;
    }
    // The cast yields null both for a route without a config and for a route of another kind; the
    // polygon is dropped in either case.
    auto *config = dynamic_cast<RynAreaRouteConfig *>(route->config().get());
    if (!config) {
        spdlog::warn("<MapCanvasWidget> handlePolygonDrawingCompleted: active route is not area route");
        return;
    }
    config->setPolygonVertices(vertices);
    // Created on first use and then kept, so the two connections are made once and the panel is
    // reused for later polygons.
    if (!m_areaRouteConfigPanel) {
        m_areaRouteConfigPanel = new RynAreaRouteConfigPanel(this);
        // Qt::Tool makes the panel a separate window above the main one, though this widget stays
        // its parent and owner.
        m_areaRouteConfigPanel->setWindowFlags(m_areaRouteConfigPanel->windowFlags() | Qt::Tool);
        // Closing the panel must only hide it, because the pointer is used again for the next
        // polygon.
        m_areaRouteConfigPanel->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_areaRouteConfigPanel, &RynAreaRouteConfigPanel::generateRequested, this,
                &MapCanvasWidget::generateAreaRouteWayPoints);
        connect(m_areaRouteConfigPanel, &RynAreaRouteConfigPanel::redrawPolygonRequested, this,
                &MapCanvasWidget::redrawAreaPolygon);
    }
    m_areaRouteConfigPanel->show();
    m_areaRouteConfigPanel->raise();
}

void MapCanvasWidget::generateAreaRouteWayPoints()
{
    const auto route = m_missionsCtrler ? m_missionsCtrler->activeFlightRoute() : nullptr;
    auto *config = route ? dynamic_cast<RynAreaRouteConfig *>(route->config().get()) : nullptr;
    // The route may have changed while the panel was open, so its kind is checked again here.
    if (!config || !m_areaRouteConfigPanel)
        return;
    // A value the panel refuses stays on screen for the operator to mend; nothing is generated.
    if (!m_areaRouteConfigPanel->applyToConfig(config))
        return;
    // Tells a route with too many waypoints from other failures: only that one keeps the panel
    // open with a message.
    bool tooMany = false;
    if (!m_missionsCtrler->generateAreaRouteWayPoints(config, &tooMany)) {
        spdlog::warn("<MapCanvasWidget> area route waypoint generation failed");
        if (tooMany) {
            // Left open, for a wider line spacing.
            KovToast::showText(tr("%1，请增大航线间距").arg(RynFlightRouteDataItem::tooManyWayPointsText()),
                               m_areaRouteConfigPanel);
            return;
        }
    }
    m_areaRouteConfigPanel->hide();
}

void MapCanvasWidget::redrawAreaPolygon()
{
    // The current drawing is stopped first so that the new one starts afresh. The panel stays as
    // it is and is raised again when the next polygon is complete.
    if (m_processor)
        m_processor->stopPolygonDrawing();
    startAreaPolygonDrawing();
}

// The four empty mouse handlers replace QWidget's own, which ignore the event and so pass it to
// the parent. Here it stays accepted, so a click or move the view leaves over does not reach the
// widgets behind the map.
void MapCanvasWidget::mousePressEvent(QMouseEvent *) {}

void MapCanvasWidget::mouseReleaseEvent(QMouseEvent *) {}

void MapCanvasWidget::mouseDoubleClickEvent(QMouseEvent *) {}

void MapCanvasWidget::mouseMoveEvent(QMouseEvent *) {}
