#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/provider/LatLngPoint.h"
#include "VelmoraMaps/provider/MapTypes.h"
#include "VelmoraMaps/tile/TileInfo.h"
#include "VelmoraMaps/view/MapViewTypes.h"

#include <QGraphicsView>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QStringList>

#include <memory>

class DownloadController;
class IMapDataProcesser;
class IMapProvider;
class ImageLoader;
class KovAbstractProjections;
class QGraphicsPixmapItem;
class QTimer;
class TileItem;

// The map widget: a grid of 256-pixel tiles around an anchor point on a scene the caller owns,
// loaded through its image loader, which falls back on its download controller. Public
// coordinates are WGS-84; inside, the view works in its provider's datum. Zooming is by whole
// levels with up to 2x extra magnification beyond the deepest one; a drag moves the tiles and the
// release re-centres the grid. Items re-project their positions on childNeedRefreshPos.
//
// GUI thread only; the image loader and the download controller live there too.
class VELMORAMAPS_EXPORT MapGraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    MapGraphicsView(QGraphicsScene *scene, MapSceneRangeType rangeType, QWidget *parent = nullptr);
    ~MapGraphicsView() override;

    // Tile layer and viewpoint (WGS-84).
    void getTilesPath(int level, double lat, double lon);
    void getTilesPath(int level);
    void getTilesPath();
    void centerOnLatLon(double lat, double lon);
    void fitToLatLonBounds(double minLat, double maxLat, double minLon, double maxLon);
    void refreshCurrentTileLayer();
    void setMapProvider(MapProviderType type);
    void setMapType(TILETYPE type) { m_mapType = type; }
    TILETYPE mapType() const { return m_mapType; }
    void setRoadOverlayEnabled(bool on);
    bool roadOverlayEnabled() const;
    void setMapOpType(MapOpType type) { m_opType = type; }
    MapOpType mapOpType() const { return m_opType; }

    int getMapLevel() const { return m_level; }
    int minZoomLevel() const;
    int maxZoomLevel() const;
    MapProviderType mapProviderType() const;
    double scaleFactor() const { return m_scaleFactor; }
    int maxSceneWidth() const { return m_sceneWidth; }
    int maxSceneHeight() const { return m_sceneHeight; }
    int gridCols() const { return m_gridCols; }
    int gridRows() const { return m_gridRows; }
    QPointF anchorScenePos() const { return m_anchorScenePos; }

    // Conversions (WGS-84 on the public side).
    void getScenePtFromGPS(double lat, double lon, QPointF *out) const;
    void getScenePtFromGPS(const LatLngPoint &point, QPointF *out) const;
    void getScreenPtFromGps(double lat, double lon, QPoint *out) const;
    void getGPSFromScenePt(const QPointF &scenePt, double &lat, double &lon) const;
    void getGPSFromScenePt(const QPointF &scenePt, LatLngPoint *out) const;
    void getGPSFromScreenPt(const QPoint &screenPt, double &lat, double &lon) const;
    void getGPSFromScreenPt(const QPoint &screenPt, LatLngPoint *out) const;
    LatLngPoint getCenterGPS() const;
    static double getCourseBetweenLatlons(double lat1, double lon1, double lat2, double lon2);
    static double getDistanceBetweenLatlons(double lat1, double lon1, double lat2, double lon2);

    // The processors that receive the view's mouse events, called in list order.
    QList<IMapDataProcesser *> &dataProcessers() { return m_dataProcessers; }
    void addDataProcesser(IMapDataProcesser *processer);
    void removeDataProcesser(IMapDataProcesser *processer);
    // Bit 0: Control held, bit 1: Shift held.
    quint8 heldKeysMask() const;

    // The view's own parts, for the map canvas and for tests.
    ImageLoader *imageLoader() const { return m_imageLoader.get(); }
    DownloadController *downloadController() const { return m_downloadController.get(); }
    std::shared_ptr<IMapProvider> mapProvider() const { return m_provider; }
    KovAbstractProjections *projection() const { return m_projection.get(); }
    QList<TileItem *> tileItems() const { return m_tileItems; }
    TileItem *tileItemAt(int sceneIndex) const { return m_tileItemsByIndex.value(sceneIndex); }

signals:
    void isEditingChanged();
    void childNeedRefreshPos();

public slots:
    void slot_readFinished(int itemInSceneIdx, int mapCol, int mapRow, QImage image, TILETYPE typ);
    void slot_readFailed(int itemInSceneIdx, int mapCol, int mapRow, QString filename);
    void slot_reLoadTileFinished(TileInfo tile, QImage image, TILETYPE typ);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void getTilesPathPrivate(int level, double lat, double lon);
    void updateViewCenterForLevel(int level, double lat, double lon);
    void updateViewCenterForLevelWgs84(int level, double lat, double lon);
    void getGPSFromScenePtPrivate(const QPointF &scenePt, double &lat, double &lon, bool toWgs84) const;
    LatLngPoint getViewCenterGPS() const;
    MapOpType getMapOpType() const { return m_opType; }
    void setMaxScene(int width, int height);
    int getCenterMapCol() const { return m_centerCol; }
    int getCenterMapRow() const { return m_centerRow; }
    bool pansNow() const;
    TileItem *tileItemUnder(const QPointF &scenePt) const;
    void forgetSceneItems();

    bool m_ctrlHeld = false;
    bool m_shiftHeld = false;
    MapOpType m_opType = MapOpType::Browse;
    bool m_leftDragging = false;
    QPoint m_lastMousePos;
    TILETYPE m_mapType = TILE_SATEMAP;
    QStringList m_tilePaths;
    QStringList m_roadTilePaths;
    QList<int> m_tileKeys;
    QGraphicsPixmapItem *m_positionMark = nullptr; // owned by the scene
    QHash<int, TileItem *> m_tileItemsByIndex;     // owned by the scene
    QList<TileItem *> m_tileItems;
    int m_level = 0;
    double m_scaleFactor = 1.0;
    int m_sceneWidth = 0;
    int m_sceneHeight = 0;
    int m_gridCols = 0;
    int m_gridRows = 0;
    int m_centerCol = 0;
    int m_centerRow = 0;
    LatLngPoint m_anchorLatLng;
    LatLngPoint m_viewCenterLatLng;
    QPointF m_anchorMercator; // m_anchorLatLng in the provider's Mercator, kept for the conversions
    QPointF m_anchorScenePos;
    QPointF m_anchorTileOffset; // x east, y north, pixels from the centre of the anchor's tile
    QList<IMapDataProcesser *> m_dataProcessers;
    QPointer<QGraphicsScene> m_scene;
    std::shared_ptr<IMapProvider> m_provider;
    std::unique_ptr<KovAbstractProjections> m_projection;
    std::unique_ptr<ImageLoader> m_imageLoader;
    std::unique_ptr<DownloadController> m_downloadController;
    std::unique_ptr<QTimer> m_refreshTimer;
};
