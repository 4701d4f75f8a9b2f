#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/provider/MapTypes.h"
#include "VelmoraMaps/tile/TileInfo.h"

#include <QCache>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class IMapProvider;

// Serves a map view's tile loads: each tile from memory, else from its cache file, else it asks
// the download controller and answers again when the download has ended. Lives in the GUI thread
// with its view; cache reads are synchronous there, and every answer to requestTiles is delivered
// before requestTiles returns. A finished download is decoded in a thread of the loader's own and
// answered from the GUI thread when it is done.
//
// Every picture is checked by the size in its header before it is decoded: a tile is
// tileWidth x tileHeight, and anything else (a picture of zeros that decodes to gigabytes) is
// refused as a file that does not decode is.
//
// The memory caches are bounded (least recently used first out), by decoded size: see
// kDefaultMemoryCacheBytes.
class VELMORAMAPS_EXPORT ImageLoader : public QObject
{
    Q_OBJECT
public:
    // Per layer (base tiles, road overlay): 96 MiB, about 384 decoded 256 x 256 tiles, which holds
    // the tiles of two full 17 x 9 loads, so panning and zooming back never touch the disk.
    static constexpr qint64 kDefaultMemoryCacheBytes = 96LL * 1024 * 1024;

    ImageLoader(int tileWidth, int tileHeight, QObject *parent = nullptr);
    ~ImageLoader() override;

    // The lists come from the map view, one entry per grid index (tileKeys: zoom level, column,
    // row per tile). gridRows is the height of the view's grid, which fixes the reading order
    // (centre first); 0 takes it from the keys (the length of the first column).
    void requestTiles(const QStringList &tilePaths, const QStringList &roadTilePaths, const QList<int> &tileKeys,
                      TILETYPE mapType, int gridRows = 0);

    void setMapProvider(std::shared_ptr<IMapProvider> provider);
    std::shared_ptr<IMapProvider> mapProvider() const { return m_provider; }

    void setRoadOverlayEnabled(bool enabled) { m_roadOverlayEnabled = enabled; }
    bool roadOverlayEnabled() const { return m_roadOverlayEnabled; }

    // Bound of each memory cache in bytes of decoded image; lowering it drops the oldest images.
    void setMemoryCacheLimit(qint64 bytes);
    qint64 memoryCacheLimit() const { return m_tileCache.maxCost(); }
    int cachedImageCount() const { return static_cast<int>(m_tileCache.size() + m_roadTileCache.size()); }

    // Files decoded so far (cache reads and finished downloads).
    quint64 diskReadCount() const { return m_diskReads; }

    // Grid indices of n tiles in a grid gridRows high, in reading order: nearest to the grid's
    // centre first, of equal distances the higher index first.
    static QList<int> readingOrder(int n, int gridRows);

signals:
    void sign_notify2DownloadOnLine(int sceneidx, int x, int y, int z, TILETYPE type);
    void sign_readFinished(int sceneidx, int x, int y, QImage image, TILETYPE type);
    void sign_readFailed(int sceneidx, int x, int y, QString filename);
    void sign_reLoadImageFinished(TileInfo tile, QImage image, TILETYPE type);

public slots:
    void slot_imagereader_updateTileImage(TileInfo tile, QString filePath, TILETYPE ty);

private:
    // The answer to a finished download once its file was decoded (or refused).
    void finishDownloadedTile(const TileInfo &tile, const QString &filePath, TILETYPE type, const QImage &image);
    // Refused pictures are logged summed up: with a tile host sending them every tile on screen
    // is refused again at every look.
    void noteRefused(const QString &path, const QString &why);
    void readTile(const QString &path, int sceneidx, int z, int x, int y, TILETYPE type);
    bool loadFile(const QString &path, TILETYPE type, QImage &image);
    QCache<QString, QImage> &cacheFor(TILETYPE type);

    QStringList m_tilePaths;
    QStringList m_roadTilePaths;
    QList<int> m_tileKeys;
    TILETYPE m_mapType = TILE_SATEMAP;
    QCache<QString, QImage> m_tileCache;
    QCache<QString, QImage> m_roadTileCache;
    int m_tileWidth = 256;
    int m_tileHeight = 256;
    std::shared_ptr<IMapProvider> m_provider;
    bool m_roadOverlayEnabled = false;
    quint64 m_diskReads = 0;
    qint64 m_refusedSinceReport = 0;
    QElapsedTimer m_refusalReportClock; // invalid until the first report
    // One thread, so the downloads of one tile are answered in the order they ended.
    QThreadPool m_decoder;
};
