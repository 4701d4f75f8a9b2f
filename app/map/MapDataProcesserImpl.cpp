/*
 * Puts vehicle marks, home, track, waypoints and area polygon onto a map view's scene and turns
 * mouse events into edits of them. setMapView has to come first: it creates the layers and
 * registers the object with the view, and without it the calls do nothing or return empty values.
 * Waypoint edits arrive either as method calls or through the mouse handlers; both change the
 * waypoint layer first, then emit a signal, then update the active vehicle's label. A press, its
 * moves and its release share the held waypoint, while polygon drawing takes over presses until
 * the polygon is closed.
 */
#include "app/map/MapDataProcesserImpl.h"

#include "KovWidgets/common/KovTheme.h"
#include "VelmoraCore/vehicle/VehicleFigureLimits.h"
#include "VelmoraMaps/item/HomeItem.h"
#include "VelmoraMaps/item/PolygonLayerItem.h"
#include "VelmoraMaps/item/TrackManager.h"
#include "VelmoraMaps/item/UavItem.h"
#include "VelmoraMaps/item/WayPt.h"
#include "VelmoraMaps/item/WaypntsLayerItem.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QGraphicsScene>
#include <QMouseEvent>

#include <spdlog/spdlog.h>

namespace {

// Stacking order within the scene, where a higher value is drawn on top: waypoints lie under the
// polygon, and vehicle marks cover everything else set here, the home included.
constexpr qreal kWayPointsZ = 2;
constexpr qreal kPolygonZ = 3;
constexpr qreal kHomeZ = 15;
constexpr qreal kUavZ = 16;
// A single bit of keyMask, tested with a bitwise and, so other bits make no difference: 0x3 counts
// as held, 0x2 does not.
constexpr quint8 kCtrlHeld = 0x1;

// The layer's further fields are carried, never drawn: the struct's own defaults.
WayPt makeWayPt(double lat, double lon, const QPointF &scenePos)
{
    // The geographic and the scene position must describe the same spot. Nothing here checks that,
    // so each caller projects one from the other first.
    WayPt point;
    point.lon = lon;
    point.lat = lat;
    point.alt = 50.0;
    point.nextWpNo = 0;
    point.sceneX = scenePos.x();
    point.sceneY = scenePos.y();
    return point;
}

} // namespace

MapDataProcesserImpl::MapDataProcesserImpl(QObject *parent) : QObject(parent) {}

MapDataProcesserImpl::~MapDataProcesserImpl()
{
    // The view calls its processors on every mouse event: it must not call one that is gone.
    if (m_mapView)
        m_mapView->removeDataProcesser(this);
    // The track's segments leave the scene here, while it still exists.
    m_trackManager.reset();
}

void MapDataProcesserImpl::setMapView(MapGraphicsView *view)
{
    // A null view is stored too, and the early return then leaves the layers as they were.
    m_mapView = view;
    if (!view)
        return;
    QGraphicsScene *scene = view->scene();

    // The scene owns the items added to it, so the destructor does not delete the layers or the
    // home. The track manager is different: it is held by a unique_ptr and reset by hand.
    m_wayPointsLayer = new WaypntsLayerItem(view, ITEM_WAYPOINT_LAYER);
    if (scene)
        scene->addItem(m_wayPointsLayer);
    m_wayPointsLayer->setZValue(kWayPointsZ);
    m_wayPointsLayer->setPos(0, 0);

    m_trackManager = std::make_unique<TrackManager>(view);
    m_trackManager->installToScene(scene);

    m_homeItem = new HomeItem(view);
    if (scene)
        scene->addItem(m_homeItem);
    m_homeItem->setIcon(QStringLiteral(":/images/map/home.png"));
    m_homeItem->setZValue(kHomeZ);

    m_polygonLayer = new PolygonLayerItem(view, ITEM_POLYGON_LAYER);
    if (scene)
        scene->addItem(m_polygonLayer);
    m_polygonLayer->setZValue(kPolygonZ);
    m_polygonLayer->setPos(0, 0);

    // Registration comes last, so that the layers, home and track are already in place when the
    // first mouse event or refresh signal arrives.
    view->addDataProcesser(this);
    connect(view, &MapGraphicsView::childNeedRefreshPos, this, &MapDataProcesserImpl::onChildNeedRefreshPos);
}

MapGraphicsView *MapDataProcesserImpl::mapView() const
{
    return m_mapView.data();
}

WaypntsLayerItem *MapDataProcesserImpl::wayPointsLayer() const
{
    return m_wayPointsLayer.data();
}

PolygonLayerItem *MapDataProcesserImpl::polygonLayer() const
{
    return m_polygonLayer.data();
}

HomeItem *MapDataProcesserImpl::homeItem() const
{
    return m_homeItem.data();
}

UavItem *MapDataProcesserImpl::uavItem(int vehicleId) const
{
    // An unknown id gives null, because value() returns a default entry without inserting one. The
    // setters below rely on this to ignore vehicles that have no mark.
    return m_uavItems.value(vehicleId).data();
}

// ---- Vehicle marks ----

void MapDataProcesserImpl::addUavItem(int vehicleId, const QString &iconPath)
{
    if (!m_mapView) {
        spdlog::warn("<MapDataProcesserImpl> addUavItem failed: mapView is null, vehicleId={}", vehicleId);
        return;
    }
    // A second call for the same id keeps the existing mark and its icon; setUavIcon is the way to
    // change the icon.
    if (m_uavItems.contains(vehicleId)) {
        spdlog::warn("<MapDataProcesserImpl> UavItem for vehicleId={} already exists, skipping", vehicleId);
        return;
    }
    auto *item = new UavItem(m_mapView);
    if (m_mapView->scene())
        m_mapView->scene()->addItem(item);
    item->setIcon(iconPath);
    item->setZValue(kUavZ);
    m_uavItems.insert(vehicleId, item);
    m_uavIconPaths.insert(vehicleId, iconPath);
    spdlog::info("<MapDataProcesserImpl> UavItem added for vehicleId={}", vehicleId);
}

void MapDataProcesserImpl::removeUavItem(int vehicleId)
{
    const auto it = m_uavItems.find(vehicleId);
    if (it == m_uavItems.end())
        return;
    // The pointer is taken before the erase, which invalidates the iterator.
    UavItem *item = it.value().data();
    m_uavItems.erase(it);
    m_uavIconPaths.remove(vehicleId);
    if (item) {
        // removeItem hands ownership back from the scene, so the delete that follows is the only
        // one.
        if (m_mapView && m_mapView->scene())
            m_mapView->scene()->removeItem(item);
        delete item;
    }
    // Back to -1, the value for no active vehicle, so that later label updates stop at their first
    // check.
    if (vehicleId == m_activeVehicleId)
        m_activeVehicleId = -1;
    spdlog::info("<MapDataProcesserImpl> UavItem removed for vehicleId={}", vehicleId);
}

// A position or heading no vehicle can have is unknown: the mark stays where it was last seen.
void MapDataProcesserImpl::setUavCoord(int vehicleId, double lat, double lon)
{
    if (!VehicleFigureLimits::positionWithin(lat, lon))
        return;
    if (UavItem *item = uavItem(vehicleId))
        item->setCoord(lat, lon);
}

void MapDataProcesserImpl::setUavHeading(int vehicleId, double heading)
{
    if (!VehicleFigureLimits::within(VehicleFigureLimits::Kind::Heading, heading))
        return;
    if (UavItem *item = uavItem(vehicleId))
        item->setHeading(heading);
}

void MapDataProcesserImpl::setUavIcon(int vehicleId, const QString &iconPath)
{
    if (UavItem *item = uavItem(vehicleId)) {
        item->setIcon(iconPath);
        m_uavIconPaths.insert(vehicleId, iconPath);
    }
}

void MapDataProcesserImpl::setUavIconSize(int vehicleId, const QSizeF &size)
{
    if (UavItem *item = uavItem(vehicleId))
        item->setIconSize(size);
}

void MapDataProcesserImpl::setUavLost(int vehicleId, bool lost)
{
    if (UavItem *item = uavItem(vehicleId))
        item->setTone(lost ? KovTheme::lost() : QColor());
}

void MapDataProcesserImpl::setActiveVehicleId(int vehicleId)
{
    // Stores the id only. The label follows at the next refreshActiveUavTarget, and the id need
    // not have a mark yet.
    m_activeVehicleId = vehicleId;
}

void MapDataProcesserImpl::setActiveUavDescLabelEnabled(bool enabled)
{
    UavItem *item = uavItem(m_activeVehicleId);
    if (!item)
        return;
    if (!enabled) {
        item->setDescLabelVisible(false);
        return;
    }
    // Switching on goes through the common update, so the label still stays hidden while the
    // edited route has no first waypoint.
    refreshActiveUavTarget();
}

std::pair<double, double> MapDataProcesserImpl::activeUavCoord() const
{
    if (const UavItem *item = uavItem(m_activeVehicleId))
        return {item->lat(), item->lon()};
    // Also the answer when there is no active mark, so a caller cannot tell it from a real
    // position at 0, 0.
    return {0.0, 0.0};
}

// Ties the active vehicle's label to waypoint 0 of the route being edited. It runs after each edit
// because any of them can change which point is first: deleting index 0, for example, makes the
// former index 1 the target.
void MapDataProcesserImpl::refreshActiveUavTarget()
{
    if (m_activeVehicleId == -1)
        return;
    UavItem *item = uavItem(m_activeVehicleId);
    if (!item)
        return;
    const WayPt *first =
        m_wayPointsLayer ? m_wayPointsLayer->getWayPnt(m_wayPointsLayer->getEdittingFlNo(), 0) : nullptr;
    if (!first) {
        item->setDescLabelVisible(false);
        return;
    }
    item->setDescLabelVisible(true);
    item->setTargetWayPointPos(first->lat, first->lon);
}

// ---- Home and track ----

void MapDataProcesserImpl::setHomeCoord(double lat, double lon)
{
    if (!VehicleFigureLimits::positionWithin(lat, lon))
        return;
    if (m_homeItem)
        m_homeItem->setCoord(lat, lon);
}

void MapDataProcesserImpl::setHomeVisible(bool visible)
{
    if (m_homeItem)
        m_homeItem->setVisible(visible);
}

std::pair<double, double> MapDataProcesserImpl::homeCoord() const
{
    if (m_homeItem)
        return {m_homeItem->lat(), m_homeItem->lon()};
    return {0.0, 0.0};
}

void MapDataProcesserImpl::appendTrackPoint(double lat, double lon)
{
    if (!VehicleFigureLimits::positionWithin(lat, lon))
        return;
    if (m_trackManager)
        m_trackManager->appendPoint(lat, lon);
}

void MapDataProcesserImpl::clearTrack()
{
    if (m_trackManager)
        m_trackManager->clear();
}

void MapDataProcesserImpl::setTrackRefreshInterval(int ms)
{
    if (m_trackManager)
        m_trackManager->setRefreshInterval(ms);
}

void MapDataProcesserImpl::setDisplayWayPointRelationDataEnabled(bool enabled)
{
    if (m_wayPointsLayer)
        m_wayPointsLayer->setDisplayWayPointRelationDataEnabled(enabled);
}

// ---- Waypoints ----

void MapDataProcesserImpl::appendWayPointAt(double lat, double lon, const QPointF &scenePos)
{
    // The layer is not checked for null here, so callers must do it. No signal is sent either:
    // both callers emit wayPointItemAdded themselves.
    m_wayPointsLayer->appendPoint(makeWayPt(lat, lon, scenePos));
    m_wayPointsLayer->update();
}

void MapDataProcesserImpl::appendWayPoint(double lat, double lon)
{
    if (!m_mapView || !m_wayPointsLayer)
        return;
    QPointF scenePos;
    m_mapView->getScenePtFromGPS(lat, lon, &scenePos);
    appendWayPointAt(lat, lon, scenePos);
    emit wayPointItemAdded(lat, lon);
    refreshActiveUavTarget();
}

// Data-driven edits (the waypoint table, dialogs) apply in any map mode: the mode only decides
// what the mouse may do, and a route changed elsewhere must never be drawn out of date. They, the
// legs and the vehicle's target all belong to the route being edited, never to the one under the
// last press: a press that missed every point leaves no held route.
void MapDataProcesserImpl::setWayPointPos(int index, double lat, double lon)
{
    if (!m_mapView || !m_wayPointsLayer)
        return;
    // A refused change ends here, so listeners hear only of moves the layer accepted.
    if (!m_wayPointsLayer->setWPLatLon(m_wayPointsLayer->getEdittingFlNo(), index, lat, lon))
        return;
    emit wayPointItemPosChanged(index, lat, lon);
    refreshActiveUavTarget();
}

void MapDataProcesserImpl::deleteWayPoint(int index)
{
    if (!m_mapView || !m_wayPointsLayer)
        return;
    const int route = m_wayPointsLayer->getEdittingFlNo();
    // Checked beforehand because deleteWP gives no result that is used here; an index without a
    // point must not be announced as deleted.
    if (!m_wayPointsLayer->getWayPnt(route, index))
        return;
    m_wayPointsLayer->deleteWP(route, index);
    m_wayPointsLayer->update();
    // Sent after the removal, so the index is the place the point had before, not one that can
    // still be looked up.
    emit wayPointItemDeleted(index);
    refreshActiveUavTarget();
}

void MapDataProcesserImpl::resetWayPoints(const QList<double> &lats, const QList<double> &lons)
{
    // Compared before anything is deleted, so lists of unequal length leave the present route
    // untouched.
    if (lats.size() != lons.size()) {
        spdlog::warn("can not reset waypoint items, lats size not equal to lons size");
        return;
    }
    if (!m_mapView || !m_wayPointsLayer)
        return;
    // Two empty lists simply clear the route. Unlike the single edits, a reset emits no waypoint
    // signal, so loading a whole route is not reported back point by point.
    m_wayPointsLayer->deleteWPs(m_wayPointsLayer->getEdittingFlNo());
    for (qsizetype i = 0; i < lats.size(); ++i) {
        QPointF scenePos;
        m_mapView->getScenePtFromGPS(lats.at(i), lons.at(i), &scenePos);
        m_wayPointsLayer->appendPoint(makeWayPt(lats.at(i), lons.at(i), scenePos));
    }
    m_wayPointsLayer->update();
    refreshActiveUavTarget();
}

const KovWayPointInfo &MapDataProcesserImpl::getWayPointInfo(int index) const
{
    if (!m_wayPointsLayer)
        return WaypntsLayerItem::emptyWayPointInfo();
    // The index counts from 0 within the route being edited, not the one last held by the mouse.
    return m_wayPointsLayer->getWayPointInfo(m_wayPointsLayer->getEdittingFlNo(), index);
}

// ---- Polygon ----

void MapDataProcesserImpl::startPolygonDrawing()
{
    if (!m_polygonLayer)
        return;
    m_polygonLayer->clearVertices();
    // The state is 0 when idle, 1 while vertices are collected and 2 once the polygon is closed.
    // Starting again from any state drops the vertices drawn before.
    m_polygonDrawingState = 1;
    spdlog::info("<MapDataProcesserImpl> polygon drawing started");
}

void MapDataProcesserImpl::stopPolygonDrawing()
{
    if (!m_polygonLayer)
        return;
    m_polygonLayer->clearVertices();
    m_polygonDrawingState = 0;
    spdlog::info("<MapDataProcesserImpl> polygon drawing stopped");
}

// ---- Mouse ----

bool MapDataProcesserImpl::hitTestWayPoint(QMouseEvent *event)
{
    if (!m_mapView || !m_wayPointsLayer) {
        m_wayPointHeld = false;
        return false;
    }
    const QPointF scenePt = m_mapView->mapToScene(event->position().toPoint());
    // The casts cut towards zero rather than round: 12.7 becomes 12 and -3.6 becomes -3.
    QPoint point(static_cast<int>(scenePt.x()), static_cast<int>(scenePt.y()));
    // Fills the held flag, route and index together; the drag in processMouseMove works from these
    // three.
    m_wayPointsLayer->detectWaypnt(&point, m_wayPointHeld, m_heldRoute, m_heldIndex);
    return m_wayPointHeld;
}

void MapDataProcesserImpl::processMousePress(MapOpType opType, quint8 keyMask, QMouseEvent *event)
{
    if (!m_mapView || !event)
        return;
    // Checked before the map mode, so drawing works in any mode, and the return at the end of the
    // block keeps every press from also adding a waypoint.
    if (m_polygonDrawingState == 1 && m_polygonLayer) {
        if (event->button() == Qt::LeftButton) {
            const QPointF scenePt = m_mapView->mapToScene(event->position().toPoint());
            double lat = 0;
            double lon = 0;
            m_mapView->getGPSFromScenePt(scenePt, lat, lon);
            m_polygonLayer->addVertex(lat, lon, scenePt.x(), scenePt.y());
            // A right click adds no vertex. With fewer than three it does nothing and drawing goes
            // on; with three or more it closes the shape.
            m_polygonLayer->update();
        } else if (event->button() == Qt::RightButton && m_polygonLayer->vertexCount() >= 3) {
            // Set before the signal goes out, so a slot that starts a new drawing at once does not
            // have its state overwritten.
            m_polygonDrawingState = 2;
            m_polygonLayer->closePolygon();
            QList<std::pair<double, double>> vertices;
            for (const PolygonLayerItem::Vertex &v : m_polygonLayer->vertices())
                vertices.append({v.lat, v.lon});
            emit polygonDrawingCompleted(vertices);
        }
        return;
    }

    if (event->button() != Qt::LeftButton || opType != MapOpType::EditWaypoints || (keyMask & kCtrlHeld))
        return;
    if (hitTestWayPoint(event))
        return; // a press on a waypoint only arms its drag
    // hitTestWayPoint also returns false when there is no layer, and appendWayPointAt would then
    // dereference null.
    if (!m_wayPointsLayer)
        return;
    const QPointF scenePt = m_mapView->mapToScene(event->position().toPoint());
    double lat = 0;
    double lon = 0;
    m_mapView->getGPSFromScenePt(scenePt, lat, lon);
    // Uses the clicked scene point itself instead of projecting the coordinates back, and must
    // precede the second hit test, which can only find a point already in the layer.
    appendWayPointAt(lat, lon, scenePt);
    emit wayPointItemAdded(lat, lon);
    // The new point is under the mouse: holding it lets a drag go on without a second press.
    hitTestWayPoint(event);
    refreshActiveUavTarget();
}

void MapDataProcesserImpl::processMouseMove(MapOpType opType, quint8 keyMask, const QPoint &delta, bool leftHeld,
                                            QMouseEvent *event)
{
    if (!m_mapView || !event)
        return;
    // Hovering is reported in every map mode, whereas a move with the left button down never
    // reports it.
    if (!leftHeld) {
        const QPointF scenePt = m_mapView->mapToScene(event->position().toPoint());
        if (m_polygonDrawingState == 1 && m_polygonLayer)
            m_polygonLayer->setPreviewPoint(scenePt.x(), scenePt.y());
        double lat = 0;
        double lon = 0;
        m_mapView->getGPSFromScenePt(scenePt, lat, lon);
        emit mapMousePositionHovered(lat, lon, m_mapView->getMapLevel());
        return;
    }
    if (opType != MapOpType::EditWaypoints || (keyMask & kCtrlHeld) || !m_wayPointHeld || !m_wayPointsLayer)
        return;
    // Looked up again on every move, since the held point may have been deleted during the drag.
    const WayPt *held = m_wayPointsLayer->getWayPnt(m_heldRoute, m_heldIndex);
    if (!held)
        return;
    // The delta is added to the point's stored position and the sum is written back, so it has to
    // be the step since the last move, not since the press: from x 100, steps of 3 and 4 end at
    // 107.
    m_heldScenePos = QPointF(held->sceneX + delta.x(), held->sceneY + delta.y());
    double lat = 0;
    double lon = 0;
    m_mapView->getGPSFromScenePt(m_heldScenePos, lat, lon);
    m_wayPointsLayer->setWPLatLonAndScenePos(m_heldRoute, m_heldIndex, lat, lon, m_heldScenePos.x(),
                                             m_heldScenePos.y());
    // This signal comes from drags alone, while the next one is also sent by setWayPointPos. A
    // press without a move sends neither.
    emit wayPointItemMouseMoved(m_heldIndex, lat, lon);
    emit wayPointItemPosChanged(m_heldIndex, lat, lon);
    refreshActiveUavTarget();
}

void MapDataProcesserImpl::processMouseRelease(MapOpType, quint8, QMouseEvent *)
{
    // Releasing any button ends the hold. The route and index keep their old values, which is
    // harmless because the flag is tested before they are used.
    if (m_mapView)
        m_wayPointHeld = false;
}

// Qt delivers the second press of a double click as this event, so it adds no further waypoint or
// vertex.
void MapDataProcesserImpl::processMouseDoubleClick(MapOpType, quint8, QMouseEvent *) {}

// The check below holds back the whole refresh, so the polygon, the label and the track also wait
// while a waypoint is held.
void MapDataProcesserImpl::onChildNeedRefreshPos()
{
    // A drag in progress keeps its own scene positions; re-projecting under it would jump.
    if (m_wayPointHeld)
        return;
    if (m_wayPointsLayer)
        m_wayPointsLayer->refreshPos();
    if (m_polygonLayer)
        m_polygonLayer->refreshPos();
    refreshActiveUavTarget();
    if (m_trackManager)
        m_trackManager->rebuildAllSegments();
}
