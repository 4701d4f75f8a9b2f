#pragma once

#include "VelmoraMaps/item/KovWayPointInfo.h"
#include "VelmoraMaps/view/IMapDataProcesser.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <utility>

class HomeItem;
class MapGraphicsView;
class PolygonLayerItem;
class TrackManager;
class UavItem;
class WaypntsLayerItem;

// Keeps the items of one map view in step with what the station knows (vehicle marks, home,
// track, the shown route's waypoints, an area polygon being drawn) and turns the view's mouse
// events into waypoint and polygon edits, reported as signals. It never talks to vehicles or
// routes itself: the map canvas feeds it coordinates and passes its signals on.
//
// The scene owns the items made here; the track manager is owned by the processor, so the
// processor must go before the scene (the map canvas deletes it first). GUI thread only.
class MapDataProcesserImpl : public QObject, public IMapDataProcesser
{
    Q_OBJECT
public:
    explicit MapDataProcesserImpl(QObject *parent = nullptr);
    ~MapDataProcesserImpl() override;

    // IMapDataProcesser
    void processMousePress(MapOpType opType, quint8 keyMask, QMouseEvent *event) override;
    void processMouseMove(MapOpType opType, quint8 keyMask, const QPoint &delta, bool leftHeld,
                          QMouseEvent *event) override;
    void processMouseRelease(MapOpType opType, quint8 keyMask, QMouseEvent *event) override;
    void processMouseDoubleClick(MapOpType opType, quint8 keyMask, QMouseEvent *event) override;
    void setMapView(MapGraphicsView *view) override;

    // Vehicle marks, one per vehicle id.
    void addUavItem(int vehicleId, const QString &iconPath);
    void removeUavItem(int vehicleId);
    void setUavCoord(int vehicleId, double lat, double lon);
    void setUavHeading(int vehicleId, double heading);
    void setUavIcon(int vehicleId, const QString &iconPath);
    void setUavIconSize(int vehicleId, const QSizeF &size);
    // The mark of a vehicle whose data is lost stays where it was last seen, in the lost grey.
    void setUavLost(int vehicleId, bool lost);
    void setActiveVehicleId(int vehicleId);
    int activeVehicleId() const { return m_activeVehicleId; }
    void setActiveUavDescLabelEnabled(bool enabled);
    // (latitude, longitude) of the active vehicle's mark; (0, 0) without one.
    std::pair<double, double> activeUavCoord() const;

    void setHomeCoord(double lat, double lon);
    void setHomeVisible(bool visible);
    std::pair<double, double> homeCoord() const;

    void appendTrackPoint(double lat, double lon);
    void clearTrack();
    void setTrackRefreshInterval(int ms);

    void setDisplayWayPointRelationDataEnabled(bool enabled);

    // The shown route's waypoints, by position from 0.
    void appendWayPoint(double lat, double lon);
    void setWayPointPos(int index, double lat, double lon);
    void deleteWayPoint(int index);
    void resetWayPoints(const QList<double> &lats, const QList<double> &lons);
    const KovWayPointInfo &getWayPointInfo(int index) const;

    void startPolygonDrawing();
    void stopPolygonDrawing();
    int polygonDrawingState() const { return m_polygonDrawingState; }

    // The items, for the canvas's tests and diagnostics.
    MapGraphicsView *mapView() const;
    TrackManager *trackManager() const { return m_trackManager.get(); }
    WaypntsLayerItem *wayPointsLayer() const;
    PolygonLayerItem *polygonLayer() const;
    HomeItem *homeItem() const;
    UavItem *uavItem(int vehicleId) const;
    QList<int> uavItemIds() const { return m_uavItems.keys(); }
    // The picture last given to the id's mark; empty without a mark.
    QString uavIconPath(int vehicleId) const { return m_uavIconPaths.value(vehicleId); }
    bool isWayPointHeld() const { return m_wayPointHeld; }

signals:
    void wayPointItemAdded(double lat, double lon);
    void wayPointItemMouseMoved(int index, double lat, double lon);
    void wayPointItemDeleted(int index);
    void wayPointItemPosChanged(int index, double lat, double lon);
    void polygonDrawingCompleted(QList<std::pair<double, double>> vertices);
    void mapMousePositionHovered(double lat, double lon, int level);

public slots:
    void onChildNeedRefreshPos();

private:
    bool hitTestWayPoint(QMouseEvent *event);
    void refreshActiveUavTarget();
    void appendWayPointAt(double lat, double lon, const QPointF &scenePos);

    // Guarded: the view and the scene's items may go before a processor that outlives them.
    QPointer<MapGraphicsView> m_mapView;
    std::unique_ptr<TrackManager> m_trackManager;
    QPointer<WaypntsLayerItem> m_wayPointsLayer; // owned by the scene
    QPointer<PolygonLayerItem> m_polygonLayer;   // owned by the scene
    bool m_wayPointHeld = false;
    int m_heldRoute = 0; // of the point under the last press, for its drag only; -1 after a miss
    int m_heldIndex = 0;
    QPointF m_heldScenePos;
    QMap<int, QPointer<UavItem>> m_uavItems; // owned by the scene, deleted by removeUavItem
    QMap<int, QString> m_uavIconPaths;
    int m_activeVehicleId = -1;
    QPointer<HomeItem> m_homeItem; // owned by the scene
    int m_polygonDrawingState = 0;
};
