#pragma once

#include "VelmoraMaps/item/KovWayPointInfo.h"
#include "VelmoraMaps/view/MapViewTypes.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class MapDataProcesserImpl;
class MapGraphicsView;
class NfzMapOverlay;
class QGraphicsScene;
class RynAreaRouteConfigPanel;
class RynFlightStatusDataItem;
class RynMissionsController;
class RynPosDataItem;
class RynWayPointDataItem;
class RynWayPointsRelationDataQueryImpl;
class VehicleController;

// The map area of the main control page: the tiled map view with every known vehicle, the home,
// track and label of the active vehicle, the active route's waypoints and area polygon, and the
// no-fly zones. Keeps the active route and the map's waypoints in step both ways (clicks and
// drags on the map go into the route through the missions controller; route changes made
// anywhere show on the map) and offers the main control page centring, fitting, map layers, the
// track and zone box selection.
//
// Made once, before any link or vehicle exists. GUI thread only.
class MapCanvasWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MapCanvasWidget(QWidget *parent = nullptr);
    ~MapCanvasWidget() override;

    // The leg from the waypoint at position (from 0) to the next one; empty where there is none.
    KovWayPointInfo wayPointInfo(int position) const;

    void clearTrack();
    void refreshNfzOverlay();
    // 0 satellite, 1 ordinary map, 2 satellite with the road overlay; other values keep the tiles
    // as they are. The tiles are reloaded in every case.
    void setMapLayerStyle(int style);
    // While off, every position update of the active vehicle empties the track.
    void setTrackEnabled(bool enabled);
    bool isTrackEnabled() const { return m_trackEnabled; }
    void startNfzBoxSelect();
    void stopNfzBoxSelect();

    void refreshActiveRouteWayPoints();
    void setMapOpType(MapOpType type);
    void startAreaPolygonDrawing();

    // The parts, for the main control page's tests and the canvas's own.
    MapGraphicsView *mapView() const { return m_view; }
    MapDataProcesserImpl *processor() const { return m_processor; }
    NfzMapOverlay *nfzOverlay() const { return m_nfzOverlay; }
    RynAreaRouteConfigPanel *areaRouteConfigPanel() const { return m_areaRouteConfigPanel; }
    std::shared_ptr<RynWayPointsRelationDataQueryImpl> relationDataQuery() const { return m_relationDataQuery; }

signals:
    void nfzZonesSelected(const std::vector<qint64> &zoneIds, int zoneCount, int vertexCount);
    void mapMousePositionHovered(double lat, double lon, int level);

public slots:
    void centerOnUav();
    void centerOnHome();
    void centerOnLatLon(double lat, double lon);
    void fitMapToActiveRouteWayPoints();

    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleVehicleJoined(std::shared_ptr<VehicleController> vehicle);
    void handleVehicleLeft(std::shared_ptr<VehicleController> vehicle);
    void handleVehiclePosDataChanged();
    void handleVehicleFlightStatusDataChanged();
    void handleTrackRefreshIntervalChanged(int intervalMs);

    // Route editing.
    void handleFlightRouteEditingChanged();
    void handleActiveFlightRouteChanged();
    void handleActiveFlightRouteWayPointsReset();
    void handleWayPointAdded(std::shared_ptr<RynWayPointDataItem> wp);
    void handleWayPointWillRemoved(std::shared_ptr<RynWayPointDataItem> wp);
    void handleWayPointPosChanged(std::shared_ptr<RynWayPointDataItem> wp);
    void handleWayPointItemAdded(double lat, double lon);
    void handleWayPointItemMouseMoved(int position, double lat, double lon);
    void handleWayPointItemDeleted(int position);
    void handlePolygonDrawingCompleted(QList<std::pair<double, double>> vertices);

protected:
    // A mouse event the view let pass stops here, not in the page below.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void init();
    void initConnections();
    bool activeRouteWayPointsBounds(double &minLat, double &maxLat, double &minLon, double &maxLon) const;
    void generateAreaRouteWayPoints();
    void redrawAreaPolygon();

    QGraphicsScene *m_scene = nullptr;
    MapGraphicsView *m_view = nullptr;
    MapDataProcesserImpl *m_processor = nullptr;
    std::shared_ptr<VehicleController> m_activeVehicle;
    std::shared_ptr<RynMissionsController> m_missionsCtrler;
    std::set<std::shared_ptr<RynWayPointDataItem>> m_mapWayPoints;
    std::shared_ptr<RynPosDataItem> m_activePosItem;
    std::shared_ptr<RynFlightStatusDataItem> m_activeFlightStatusItem;
    QMap<int, QList<QMetaObject::Connection>> m_vehicleConnections;
    QList<QMetaObject::Connection> m_activeVehicleConnections;
    std::shared_ptr<RynWayPointsRelationDataQueryImpl> m_relationDataQuery;
    bool m_trackEnabled = false;
    NfzMapOverlay *m_nfzOverlay = nullptr;
    RynAreaRouteConfigPanel *m_areaRouteConfigPanel = nullptr;
};
