/*
 * Turns a latitude, longitude and level into a grid of tile requests, places the arriving images
 * on the scene, and converts between earth and scene positions. getTilesPathPrivate is the common
 * load path: it first fixes the level and anchor through updateViewCenterForLevel, then hands
 * paths and keys to the loader, whose signals return to the slots that fill tile items by grid
 * index. The anchor ties everything together: its geographic, Mercator and scene positions must
 * describe the same point, since conversions and tile placement are computed relative to it. Drags
 * shift the tiles and the anchor's scene position, and a reload puts the anchor back at the grid's
 * middle.
 */
#include "VelmoraMaps/view/MapGraphicsView.h"

#include "VelmoraMaps/download/DownloadController.h"
#include "VelmoraMaps/item/BitmapItem.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"
#include "VelmoraMaps/item/WayPt.h"
#include "VelmoraMaps/projection/KovAbstractProjections.h"
#include "VelmoraMaps/provider/IMapProvider.h"
#include "VelmoraMaps/tile/ImageLoader.h"
#include "VelmoraMaps/tile/TileItem.h"
#include "VelmoraMaps/view/IMapDataProcesser.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

constexpr int kTileSize = 256;
constexpr int kRefreshIntervalMs = 500;
constexpr double kMaxScaleFactor = 2.0;
constexpr double kZoomInStep = 1.2;
// The inverse of kZoomInStep (1 / 1.2), so one notch in and one notch out cancel apart from
// rounding.
constexpr double kZoomOutStep = 0.8333333333333334;
// Slightly above 1 so that a factor which rounding has left near 1.0 still counts as unmagnified.
constexpr double kScaleResetBelow = 1.05;
// Bounds narrower than this in both directions are treated as a single point, for which no level
// could be chosen by fitting.
constexpr double kDegenerateSpanDeg = 1e-9;

const char *const kPositionMarkPath = ":/mapres/mapmodule/res/posmark1.png";

// The cast gives null for a null pointer and for items outside the CustomGraphicItem family, such
// as the position mark, so both count as "not a tile".
bool isTile(const QGraphicsItem *item)
{
    const auto *custom = dynamic_cast<const CustomGraphicItem *>(item);
    return custom && custom->getItemType() == ITEM_TILE;
}

} // namespace

MapGraphicsView::MapGraphicsView(QGraphicsScene *scene, MapSceneRangeType rangeType, QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(scene)
{
    setAttribute(Qt::WA_MouseTracking);

    // Qt must know these types by name before a queued signal can carry them as arguments.
    qRegisterMetaType<WPT_EDIT_TYPE>("WPT_EDIT_TYPE");
    qRegisterMetaType<TILETYPE>("TILETYPE");
    qRegisterMetaType<TileInfo>("TileInfo");
    qRegisterMetaType<BitmapItem *>("BitmapItem*");

    setStyleSheet(QStringLiteral("background: transparent;border:0px"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);

    m_provider = createMapProvider(MapProviderType::Baidu);
    m_projection = m_provider->createProjection();

    // The view filters its own events: a filter runs before the key handlers, so eventFilter can
    // track Ctrl and Shift while those handlers merely accept the event.
    installEventFilter(this);

    const int range = static_cast<int>(rangeType);
    setMaxScene(range == static_cast<int>(MapSceneRangeType::Standard) ? 9 * kTileSize : 17 * kTileSize, 9 * kTileSize);

    // Both the loader and the controller have to exist before they are wired to each other below.
    // A request the loader passes on goes to the controller, whose update signal goes back to the
    // loader, and the reloaded image reaches slot_reLoadTileFinished.
    m_imageLoader = std::make_unique<ImageLoader>(kTileSize, kTileSize);
    m_imageLoader->setRoadOverlayEnabled(false);
    connect(m_imageLoader.get(), &ImageLoader::sign_readFinished, this, &MapGraphicsView::slot_readFinished);
    connect(m_imageLoader.get(), &ImageLoader::sign_readFailed, this, &MapGraphicsView::slot_readFailed);
    connect(m_imageLoader.get(), &ImageLoader::sign_reLoadImageFinished, this,
            &MapGraphicsView::slot_reLoadTileFinished);

    m_downloadController = std::make_unique<DownloadController>();
    m_downloadController->start();
    connect(m_imageLoader.get(), &ImageLoader::sign_notify2DownloadOnLine, m_downloadController.get(),
            &DownloadController::slot_requestDownloadFile);
    connect(m_downloadController.get(), &DownloadController::sign_downloadcontroller_updateTile, m_imageLoader.get(),
            &ImageLoader::slot_imagereader_updateTileImage);

    m_refreshTimer = std::make_unique<QTimer>();
    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer.get(), &QTimer::timeout, m_downloadController.get(), &DownloadController::slot_timerEvent);
    m_refreshTimer->start();

    const QPixmap mark =
        QPixmap(QString::fromLatin1(kPositionMarkPath)).scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_positionMark = new QGraphicsPixmapItem(mark);
    // Above the tiles, which have z 0. tileItemUnder also relies on tiles being the lowest items.
    m_positionMark->setZValue(1);
    // addItem hands ownership to the scene. Without a scene nobody would free the mark, so it is
    // deleted, and later code has to test the pointer.
    if (scene) {
        scene->addItem(m_positionMark);
        // Tile items and the mark belong to the scene; when it goes first, the view must stop
        // touching them.
        connect(scene, &QObject::destroyed, this, [this] { forgetSceneItems(); });
    } else {
        delete m_positionMark;
        m_positionMark = nullptr;
    }
    setScene(scene);

    spdlog::info("<Map> scene info, scene({} x {}), grid({} x {}), rangeType: {}", m_sceneWidth, m_sceneHeight,
                 m_gridRows, m_gridCols, range);
    spdlog::info("<Map> using map provider: {}", m_provider->displayName().toStdString());
}

MapGraphicsView::~MapGraphicsView()
{
    // The timer goes first so that no further tick reaches a stopped controller.
    m_refreshTimer->stop();
    m_downloadController->stop();
    // Tile items made while the view had no scene belong to nobody else.
    for (TileItem *item : std::as_const(m_tileItems)) {
        if (!item->scene())
            delete item;
    }
}

// The list and the hash hold the same pointers, so they are emptied together; nothing is deleted
// because the scene has already done that.
void MapGraphicsView::forgetSceneItems()
{
    m_positionMark = nullptr;
    m_tileItems.clear();
    m_tileItemsByIndex.clear();
}

// Both grid counts should be odd: getTilesPathPrivate loads half the count, rounded down, on each
// side of the centre tile. 17 columns give 8 + 1 + 8 = 17, whereas 16 would give 17 and no longer
// match the grid.
void MapGraphicsView::setMaxScene(int width, int height)
{
    m_sceneWidth = width;
    m_sceneHeight = height;
    m_gridCols = width / kTileSize;
    m_gridRows = height / kTileSize;
    // The view scrolls over the grid itself, not over whatever the scene's items happen to span
    // (that rect grows late and never shrinks), so centring on the anchor always works.
    setSceneRect(0, 0, width, height);
}

int MapGraphicsView::minZoomLevel() const
{
    return m_provider ? m_provider->minZoomLevel() : 5;
}

int MapGraphicsView::maxZoomLevel() const
{
    return m_provider ? m_provider->maxZoomLevel() : 19;
}

MapProviderType MapGraphicsView::mapProviderType() const
{
    return m_provider ? m_provider->providerType() : MapProviderType::Baidu;
}

// ---- Tile layer ----

void MapGraphicsView::getTilesPath(int level, double lat, double lon)
{
    if (!m_provider)
        return;
    const LatLngPoint p = m_provider->fromWgs84({lat, lon});
    getTilesPathPrivate(level, p.lat, p.lng);
}

// The stored view centre is already in the provider's datum, so it bypasses fromWgs84; converting
// it a second time would shift the map.
void MapGraphicsView::getTilesPath(int level)
{
    getTilesPathPrivate(level, m_viewCenterLatLng.lat, m_viewCenterLatLng.lng);
}

void MapGraphicsView::getTilesPath()
{
    getTilesPathPrivate(m_level, m_viewCenterLatLng.lat, m_viewCenterLatLng.lng);
}

// Expects coordinates in the provider's datum. Each call replaces the whole request and moves the
// anchor to the given point, even when the level stays the same.
void MapGraphicsView::getTilesPathPrivate(int level, double lat, double lon)
{
    if (!m_provider) {
        spdlog::error("<Map> map provider not initialized");
        return;
    }
    // Has to come first: the loops below read the centre tile and the clamped m_level that it
    // sets, not the level passed in.
    updateViewCenterForLevel(level, lat, lon);

    m_tilePaths.clear();
    m_roadTilePaths.clear();
    m_tileKeys.clear();
    const int halfCols = m_gridCols / 2;
    const int halfRows = m_gridRows / 2;
    // Columns run west to east and, within each, rows run from the highest y down. This order
    // defines the grid index that slot_readFinished takes apart again, so the two must change
    // together.
    for (int x = m_centerCol - halfCols; x <= m_centerCol + halfCols; ++x) {
        for (int y = m_centerRow + halfRows; y >= m_centerRow - halfRows; --y) {
            m_tilePaths.append(m_provider->tileCachePath(x, y, m_level, m_mapType));
            m_roadTilePaths.append(m_provider->tileCachePath(x, y, m_level, TILE_ROADMAP));
            // Three consecutive integers for each tile: a 9 x 9 grid yields 81 paths and 243 keys.
            m_tileKeys << m_level << x << y;
        }
    }
    m_imageLoader->requestTiles(m_tilePaths, m_roadTilePaths, m_tileKeys, m_mapType, m_gridRows);

    // Scrolls the anchor to the middle of the viewport. The mark is 20 x 20, so moving it left by
    // 10 and up by 20 puts its bottom centre on the anchor: for (1152, 1152) it is placed at
    // (1142, 1132).
    centerOn(m_anchorScenePos);
    if (m_positionMark)
        m_positionMark->setPos(m_anchorScenePos.x() - 10, m_anchorScenePos.y() - 20);
}

// Sets all the state the conversions depend on without requesting a tile, which lets
// fitToLatLonBounds try out levels cheaply. Coordinates are in the provider's datum.
void MapGraphicsView::updateViewCenterForLevel(int level, double lat, double lon)
{
    if (!m_provider)
        return;
    // Before the first load m_level is 0, so a request that reuses it ends up at the provider's
    // minimum level.
    m_level = std::clamp(level, minZoomLevel(), maxZoomLevel());
    m_provider->latLngToTile(lat, lon, m_level, m_centerCol, m_centerRow);
    double dx = 0;
    double dy = 0;
    m_provider->pixelOffsetFromTileCenter({lat, lon}, m_centerCol, m_centerRow, m_level, dx, dy);
    m_anchorTileOffset = QPointF(dx, dy);
    m_anchorLatLng = LatLngPoint(lat, lon);
    m_viewCenterLatLng = m_anchorLatLng;
    m_anchorMercator = m_provider->latLngToMercator(m_anchorLatLng);
    // The middle of the grid, undoing any shift left by a drag: (1152, 1152) for 9 x 9 tiles and
    // (2176, 1152) for 17 x 9.
    m_anchorScenePos = QPointF(m_gridCols * 0.5 * kTileSize, m_gridRows * 0.5 * kTileSize);
}

void MapGraphicsView::updateViewCenterForLevelWgs84(int level, double lat, double lon)
{
    if (!m_provider)
        return;
    const LatLngPoint p = m_provider->fromWgs84({lat, lon});
    updateViewCenterForLevel(level, p.lat, p.lng);
}

void MapGraphicsView::centerOnLatLon(double lat, double lon)
{
    getTilesPath(m_level, lat, lon);
    // Sent after the load so that listeners project against the new anchor.
    emit childNeedRefreshPos();
}

// Finds the deepest level at which all four corners of the box fall inside the viewport less a 10%
// margin on each side. The limits may be given in either order. A viewport 1000 pixels wide leaves
// 800 for the box.
void MapGraphicsView::fitToLatLonBounds(double minLat, double maxLat, double minLon, double maxLon)
{
    if (!m_provider || !viewport())
        return;
    double lat1 = std::min(minLat, maxLat);
    double lat2 = std::max(minLat, maxLat);
    double lon1 = std::min(minLon, maxLon);
    double lon2 = std::max(minLon, maxLon);
    const double cLat = (lat1 + lat2) / 2.0;
    const double cLon = (lon1 + lon2) / 2.0;
    if (lat2 - lat1 < kDegenerateSpanDeg && lon2 - lon1 < kDegenerateSpanDeg) {
        centerOnLatLon(cLat, cLon);
        return;
    }

    QRect area = viewport()->rect();
    if (area.width() < 1 || area.height() < 1)
        return;
    const int shrinkX = static_cast<int>(area.width() * 0.1);
    const int shrinkY = static_cast<int>(area.height() * 0.1);
    area.adjust(shrinkX, shrinkY, -shrinkX, -shrinkY);
    // Edges included: QRect::contains counts right() and bottom(), the last pixel inside.
    const QRect inside(area.left(), area.top(), area.width() + 1, area.height() + 1);

    // The corner test goes through mapFromScene, which includes the view's transform, so leftover
    // magnification would make the box look too large.
    resetTransform();
    m_scaleFactor = 1.0;

    // Deepest level first, so the first fit is also the most detailed one. Each attempt overwrites
    // the level and anchor, which is why both ways out of the search finish with a real load.
    for (int level = maxZoomLevel(); level >= minZoomLevel(); --level) {
        updateViewCenterForLevelWgs84(level, cLat, cLon);
        const double corners[4][2] = {{lat1, lon1}, {lat1, lon2}, {lat2, lon1}, {lat2, lon2}};
        bool fits = true;
        for (const auto &corner : corners) {
            QPoint screen;
            getScreenPtFromGps(corner[0], corner[1], &screen);
            if (!inside.contains(screen)) {
                fits = false;
                break;
            }
        }
        if (fits) {
            getTilesPath(level, cLat, cLon);
            emit childNeedRefreshPos();
            return;
        }
    }
    // Even the shallowest level cannot hold the box, so it is shown centred there with its edges
    // outside the margin.
    getTilesPath(minZoomLevel(), cLat, cLon);
    emit childNeedRefreshPos();
}

void MapGraphicsView::refreshCurrentTileLayer()
{
    for (TileItem *item : std::as_const(m_tileItems)) {
        // Blanked first so that an old image does not stay visible where the new request brings
        // nothing.
        item->setPixmap(QPixmap());
        item->setRoadPixmap(QPixmap());
    }
    getTilesPathPrivate(m_level, m_viewCenterLatLng.lat, m_viewCenterLatLng.lng);
    // Runs the controller's periodic step at once instead of waiting up to 500 ms for the timer.
    m_downloadController->slot_timerEvent();
    if (scene())
        scene()->update();
}

void MapGraphicsView::setMapProvider(MapProviderType type)
{
    if (m_provider && m_provider->providerType() == type)
        return;
    // The anchor is kept in the old provider's datum; through WGS-84 it stays on the same place
    // of the earth (BD-09 and GCJ-02 lie some hundreds of metres apart).
    const LatLngPoint anchorWgs = m_provider ? m_provider->toWgs84(m_anchorLatLng) : m_anchorLatLng;
    const LatLngPoint centerWgs = m_provider ? m_provider->toWgs84(m_viewCenterLatLng) : m_viewCenterLatLng;

    m_provider = createMapProvider(type);
    m_projection = m_provider->createProjection();
    // Both helpers need the new provider before the reload below, which sends them its paths and
    // keys.
    m_downloadController->setMapProvider(m_provider);
    m_imageLoader->setMapProvider(m_provider);
    spdlog::info("<Map> switched to map provider: {}", m_provider->displayName().toStdString());

    m_anchorLatLng = m_provider->fromWgs84(anchorWgs);
    m_viewCenterLatLng = m_provider->fromWgs84(centerWgs);
    // Recomputed here because a view that has not loaded yet skips the reload, and metres from two
    // providers' Mercator systems must not be subtracted from each other.
    m_anchorMercator = m_provider->latLngToMercator(m_anchorLatLng);
    if (m_level > 0) {
        getTilesPathPrivate(m_level, m_anchorLatLng.lat, m_anchorLatLng.lng);
        emit childNeedRefreshPos();
    }
}

// Switching on just passes the flag to the loader. Switching off also has to clear the road images
// already held by the tiles, which would otherwise stay on screen.
void MapGraphicsView::setRoadOverlayEnabled(bool on)
{
    if (!m_imageLoader)
        return;
    m_imageLoader->setRoadOverlayEnabled(on);
    if (on)
        return;
    for (TileItem *item : std::as_const(m_tileItems))
        item->setRoadPixmap(QPixmap());
    if (scene())
        scene()->update();
}

bool MapGraphicsView::roadOverlayEnabled() const
{
    return m_imageLoader && m_imageLoader->roadOverlayEnabled();
}

// ---- Conversions ----

void MapGraphicsView::getScenePtFromGPS(double lat, double lon, QPointF *out) const
{
    if (!out)
        return;
    if (!m_provider) {
        *out = QPointF(0, 0);
        return;
    }
    // Works from the difference to the anchor in Mercator metres. Mercator y grows northward and
    // scene y downward, hence the minus: with the anchor at (1152, 1152), a point 100 pixels east
    // and 50 north lands at (1252, 1102). A drag moves m_anchorScenePos, so results follow the
    // shifted tiles.
    const QPointF m = m_provider->latLngToMercator(m_provider->fromWgs84({lat, lon}));
    double px = 0;
    double py = 0;
    m_provider->metersToPixels(m.x() - m_anchorMercator.x(), m.y() - m_anchorMercator.y(), m_level, px, py);
    *out = QPointF(m_anchorScenePos.x() + px, m_anchorScenePos.y() - py);
}

void MapGraphicsView::getScenePtFromGPS(const LatLngPoint &point, QPointF *out) const
{
    getScenePtFromGPS(point.lat, point.lng, out);
}

void MapGraphicsView::getScreenPtFromGps(double lat, double lon, QPoint *out) const
{
    if (!out)
        return;
    QPointF scenePt;
    getScenePtFromGPS(lat, lon, &scenePt);
    *out = mapFromScene(scenePt);
}

// In descending order the last item is the lowest one, so marks and overlays above a tile do not
// hide it. Returns null over a gap or when the lowest item is something else.
TileItem *MapGraphicsView::tileItemUnder(const QPointF &scenePt) const
{
    if (!scene())
        return nullptr;
    const QList<QGraphicsItem *> items = scene()->items(scenePt, Qt::ContainsItemShape, Qt::DescendingOrder);
    if (items.isEmpty() || !isTile(items.last()))
        return nullptr;
    // Valid as long as TileItem is the one class that reports ITEM_TILE.
    return static_cast<TileItem *>(items.last());
}

// With toWgs84 false the result stays in the provider's datum, which the view's own stored centres
// use.
void MapGraphicsView::getGPSFromScenePtPrivate(const QPointF &scenePt, double &lat, double &lon, bool toWgs84) const
{
    if (!m_provider) {
        lat = 0;
        lon = 0;
        return;
    }
    LatLngPoint p;
    // Over a tile, the position comes from the tile's own column, row and local pixel. Elsewhere
    // it is measured from the anchor in scene direction, with positive y pointing south, so points
    // beyond the loaded grid still get a position.
    if (const TileItem *tile = tileItemUnder(scenePt)) {
        const QPointF local = tile->mapFromScene(scenePt);
        p = m_provider->tilePixelToLatLng(tile->mapCol(), tile->mapRow(), local.x(), local.y(), m_level);
    } else {
        p = m_provider->offsetLatLngByPixels(m_anchorLatLng, scenePt.x() - m_anchorScenePos.x(),
                                             scenePt.y() - m_anchorScenePos.y(), m_level);
    }
    if (toWgs84)
        p = m_provider->toWgs84(p);
    lat = p.lat;
    lon = p.lng;
}

void MapGraphicsView::getGPSFromScenePt(const QPointF &scenePt, double &lat, double &lon) const
{
    getGPSFromScenePtPrivate(scenePt, lat, lon, true);
}

void MapGraphicsView::getGPSFromScenePt(const QPointF &scenePt, LatLngPoint *out) const
{
    if (out)
        getGPSFromScenePtPrivate(scenePt, out->lat, out->lng, true);
}

void MapGraphicsView::getGPSFromScreenPt(const QPoint &screenPt, double &lat, double &lon) const
{
    getGPSFromScenePtPrivate(mapToScene(screenPt), lat, lon, true);
}

void MapGraphicsView::getGPSFromScreenPt(const QPoint &screenPt, LatLngPoint *out) const
{
    if (out)
        getGPSFromScenePtPrivate(mapToScene(screenPt), out->lat, out->lng, true);
}

// The point under the middle of the widget, left in the provider's datum because it is stored in
// m_viewCenterLatLng.
LatLngPoint MapGraphicsView::getViewCenterGPS() const
{
    LatLngPoint p;
    const QPointF centre = mapToScene(QPoint(width() / 2, height() / 2));
    getGPSFromScenePtPrivate(centre, p.lat, p.lng, false);
    return p;
}

// Returns the anchor, not the middle of the widget; the two differ after a drag that did not
// reload the grid.
LatLngPoint MapGraphicsView::getCenterGPS() const
{
    return m_provider ? m_provider->toWgs84(m_anchorLatLng) : m_anchorLatLng;
}

double MapGraphicsView::getCourseBetweenLatlons(double lat1, double lon1, double lat2, double lon2)
{
    return KovAbstractProjections::courseBetweenLatlons(lat1, lon1, lat2, lon2);
}

double MapGraphicsView::getDistanceBetweenLatlons(double lat1, double lon1, double lat2, double lon2)
{
    return KovAbstractProjections::distanceBetweenLatlons(lat1, lon1, lat2, lon2);
}

// ---- Tiles arriving ----

void MapGraphicsView::slot_readFinished(int itemInSceneIdx, int mapCol, int mapRow, QImage image, TILETYPE typ)
{
    const QPixmap pixmap = QPixmap::fromImage(image);
    // Items are reused by grid index across loads. An absent index yields null, and whichever
    // image comes first for it, base or road, creates the item that the other then fills.
    TileItem *item = m_tileItemsByIndex.value(itemInSceneIdx);
    const bool created = !item;
    if (created)
        item = new TileItem();
    item->setTileType(typ);
    if (typ == TILE_ROADMAP)
        item->setRoadPixmap(pixmap);
    else
        item->setPixmap(pixmap);
    if (created) {
        item->setZValue(0);
        // Without a scene the item stays unowned, and the destructor frees it.
        if (scene())
            scene()->addItem(item);
        m_tileItems.append(item);
        m_tileItemsByIndex.insert(itemInSceneIdx, item);
    }
    if (!m_provider)
        return;

    double cornerLat = 0;
    double cornerLon = 0;
    m_provider->tileToLatLng(mapCol, mapRow, m_level, cornerLat, cornerLon);
    double ox = 0;
    double oy = 0;
    // Measures the tile's corner from the centre of the anchor's tile, the same origin as
    // m_anchorTileOffset, so subtracting the two gives its distance from the anchor.
    m_provider->pixelOffsetFromTileCenter({cornerLat, cornerLon}, m_centerCol, m_centerRow, m_level, ox, oy);
    // With the anchor at (1152, 1152), a corner offset of (128, 128) and an anchor offset of (28,
    // 28), the item goes to (1252, 1052): 100 pixels right and, as y is north here, 100 up.
    item->setPos(ox - m_anchorTileOffset.x() + m_anchorScenePos.x(),
                 m_anchorScenePos.y() - (oy - m_anchorTileOffset.y()));

    double endLat = 0;
    double endLon = 0;
    // The next column and row give the opposite corner of the tile. The box below takes longitude
    // before latitude, the reverse of this call.
    m_provider->tileToLatLng(mapCol + 1, mapRow + 1, m_level, endLat, endLon);
    // tileItemUnder's callers and slot_reLoadTileFinished depend on this column and row, so they
    // are renewed whenever an item is reused.
    item->setMapColRow(m_level, mapCol, mapRow);
    item->setMapLatLngBox(cornerLon, cornerLat, endLon, endLat);
    // Undoes the request order, column first: with 9 rows, index 40 gives column 4 and row 4, the
    // middle of a 9 x 9 grid.
    item->setSceneColRow(itemInSceneIdx / m_gridRows, itemInSceneIdx % m_gridRows);
}

// Only logged: the item at this index keeps whatever it showed before.
void MapGraphicsView::slot_readFailed(int itemInSceneIdx, int mapCol, int mapRow, QString filename)
{
    spdlog::debug("slot_readFailed: {} {} {} {}", itemInSceneIdx, mapCol, mapRow, filename.toStdString());
}

void MapGraphicsView::slot_reLoadTileFinished(TileInfo tile, QImage image, TILETYPE typ)
{
    TileItem *item = m_tileItemsByIndex.value(tile.sceneidx);
    // The grid may have moved on since this image was requested. If the index now holds another
    // column or row, the image is dropped rather than drawn in the wrong place.
    if (!item || item->mapCol() != tile.x || item->mapRow() != tile.y)
        return;
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (typ == TILE_ROADMAP)
        item->setRoadPixmap(pixmap);
    else
        item->setPixmap(pixmap);
    item->update();
}

// ---- Input ----

quint8 MapGraphicsView::heldKeysMask() const
{
    return static_cast<quint8>((m_ctrlHeld ? 0x1 : 0) | (m_shiftHeld ? 0x2 : 0));
}

// Null and repeated pointers are ignored, so adding a processor twice does not deliver its events
// twice.
void MapGraphicsView::addDataProcesser(IMapDataProcesser *processer)
{
    if (processer && !m_dataProcessers.contains(processer))
        m_dataProcessers.append(processer);
}

// The view does not own its processors, so one has to be removed before it is destroyed.
void MapGraphicsView::removeDataProcesser(IMapDataProcesser *processer)
{
    m_dataProcessers.removeAll(processer);
}

// Asked anew on each mouse event, so pressing or releasing Ctrl in the middle of a drag starts or
// stops the panning.
bool MapGraphicsView::pansNow() const
{
    return m_opType == MapOpType::Browse || m_ctrlHeld;
}

bool MapGraphicsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const bool down = event->type() == QEvent::KeyPress;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Control)
            m_ctrlHeld = down;
        else if (key == Qt::Key_Shift)
            m_shiftHeld = down;
    }
    // Key events are observed, not consumed, so they still reach the key handlers.
    return QGraphicsView::eventFilter(watched, event);
}

void MapGraphicsView::keyPressEvent(QKeyEvent *event)
{
    // Keys stay with the view: no scene item acts on them.
    event->accept();
}

void MapGraphicsView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void MapGraphicsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftDragging = true;
    m_lastMousePos = event->position().toPoint();
    for (IMapDataProcesser *processer : std::as_const(m_dataProcessers))
        processer->processMousePress(m_opType, heldKeysMask(), event);
    QGraphicsView::mousePressEvent(event);
}

void MapGraphicsView::mouseMoveEvent(QMouseEvent *event)
{
    // Stays (0, 0) unless the left button is dragging; processors receive it either way.
    QPoint delta;
    if (m_leftDragging) {
        const QPoint pos = event->position().toPoint();
        delta = pos - m_lastMousePos;
        if (pansNow()) {
            // Tiles and anchor must move by the same amount, or positions computed from the anchor
            // would drift away from the images. The scroll position is left alone.
            for (TileItem *item : std::as_const(m_tileItems))
                item->moveBy(delta.x(), delta.y());
            m_anchorScenePos += QPointF(delta);
        }
        // Makes each delta relative to the previous move: x values of 100, 110 and 125 give steps
        // of 10 and 15.
        m_lastMousePos = pos;
        emit childNeedRefreshPos();
    }
    for (IMapDataProcesser *processer : std::as_const(m_dataProcessers))
        processer->processMouseMove(m_opType, heldKeysMask(), delta, m_leftDragging, event);
    QGraphicsView::mouseMoveEvent(event);
}

void MapGraphicsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (pansNow()) {
        // Stored even if no reload follows, so that the next wheel step zooms around what is now
        // in the middle rather than around the old anchor.
        m_viewCenterLatLng = getViewCenterGPS();
        bool reload = false;
        for (const QPoint corner : {QPoint(0, 0), QPoint(width(), height())}) {
            const QList<QGraphicsItem *> under = items(corner);
            if (!under.isEmpty() && !isTile(under.first()))
                reload = true;
        }
        if (reload)
            getTilesPathPrivate(m_level, m_viewCenterLatLng.lat, m_viewCenterLatLng.lng);
    }
    emit childNeedRefreshPos();
    m_leftDragging = false;
    for (IMapDataProcesser *processer : std::as_const(m_dataProcessers))
        processer->processMouseRelease(m_opType, heldKeysMask(), event);
    QGraphicsView::mouseReleaseEvent(event);
}

void MapGraphicsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    for (IMapDataProcesser *processer : std::as_const(m_dataProcessers))
        processer->processMouseDoubleClick(m_opType, heldKeysMask(), event);
    QGraphicsView::mouseDoubleClickEvent(event);
}

// Whole levels come first, and extra magnification starts at the deepest level. Zooming out takes
// the magnification off before it lowers the level.
void MapGraphicsView::wheelEvent(QWheelEvent *event)
{
    if (event->angleDelta().y() > 0) {
        if (m_level < maxZoomLevel()) {
            ++m_level;
            resetTransform();
            m_scaleFactor = 1.0;
        } else if (m_scaleFactor < kMaxScaleFactor) {
            // Successive notches give 1.2, 1.44, 1.728 and then the cap of 2.0.
            m_scaleFactor = std::min(m_scaleFactor * kZoomInStep, kMaxScaleFactor);
            scale(kZoomInStep, kZoomInStep);
        }
    } else {
        if (m_scaleFactor > kScaleResetBelow) {
            // From 2.0 the factor falls to about 1.67, 1.39 and 1.16; the next step would be below
            // 1, so it becomes 1.0 and the transform is reset, which also clears accumulated
            // rounding. The notch after that lowers the level.
            m_scaleFactor = std::max(m_scaleFactor * kZoomOutStep, 1.0);
            if (m_scaleFactor <= kScaleResetBelow) {
                resetTransform();
                m_scaleFactor = 1.0;
            } else {
                scale(kZoomOutStep, kZoomOutStep);
            }
        } else if (m_level > minZoomLevel()) {
            --m_level;
            resetTransform();
            m_scaleFactor = 1.0;
        }
    }
    // Zooms around the view centre, not the cursor. The base handler is not called, so the wheel
    // does not scroll the view as well.
    getTilesPathPrivate(m_level, m_viewCenterLatLng.lat, m_viewCenterLatLng.lng);
    emit childNeedRefreshPos();
    event->accept();
}

// The grid does not depend on the widget's size; the reload serves to bring the anchor back to the
// middle of the resized viewport.
void MapGraphicsView::resizeEvent(QResizeEvent *event)
{
    // Before the first load there is no place to show yet; loading one here would fetch the
    // tiles around (0, 0) that nobody asked for.
    if (m_level > 0)
        getTilesPathPrivate(m_level, m_anchorLatLng.lat, m_anchorLatLng.lng);
    QGraphicsView::resizeEvent(event);
}

void MapGraphicsView::paintEvent(QPaintEvent *event)
{
    QGraphicsView::paintEvent(event);
}
