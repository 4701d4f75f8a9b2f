/*
 * Answers tile requests from two memory caches, one for road overlays and one for the other
 * layers, both keyed by file path. requestTiles walks the grid from its centre and readTile
 * answers each tile from memory or disk; on a miss it first asks for a download and then answers
 * with a null image. When the download ends, slot_imagereader_updateTileImage decodes the file on
 * the pool thread and queues finishDownloadedTile back to the loader's thread. The caches are
 * touched only there, so they need no lock.
 */
#include "VelmoraMaps/tile/ImageLoader.h"

#include "VelmoraMaps/provider/IMapProvider.h"
#include "VelmoraMaps/tile/TilePicture.h"

#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

constexpr qint64 kRefusalReportIntervalMs = 60000;

const char *formatFor(TILETYPE type)
{
    // Overlay tiles must be PNG; for the others nullptr lets the reader detect the format from the
    // content.
    return type == TILE_ROADMAP ? "PNG" : nullptr;
}

qint64 costOf(const QImage &image)
{
    return std::max<qint64>(1, image.sizeInBytes());
}

// Counts how many leading tiles share the first tile's column, which works because the keys run
// column by column. Columns 10, 10, 11 give 2 rows. The result is 0 without a complete key, and
// readingOrder then takes the tiles as a single column.
int rowsFromKeys(const QList<int> &keys)
{
    const qsizetype n = keys.size() / 3;
    if (n == 0)
        return 0;
    const int firstCol = keys.at(1);
    int rows = 1;
    while (rows < n && keys.at(3 * rows + 1) == firstCol)
        ++rows;
    return rows;
}

} // namespace

ImageLoader::ImageLoader(int tileWidth, int tileHeight, QObject *parent)
    : QObject(parent)
    , m_tileWidth(tileWidth)
    , m_tileHeight(tileHeight)
    , m_provider(createMapProvider(MapProviderType::Baidu))
{
    m_tileCache.setMaxCost(kDefaultMemoryCacheBytes);
    m_roadTileCache.setMaxCost(kDefaultMemoryCacheBytes);
    m_decoder.setMaxThreadCount(1);
}

ImageLoader::~ImageLoader()
{
    // A decode under way posts its answer to this object: it ends before the object does.
    m_decoder.clear();
    // clear() has dropped the jobs that had not begun; the one still running uses this object and
    // is waited for.
    m_decoder.waitForDone();
}

void ImageLoader::setMapProvider(std::shared_ptr<IMapProvider> provider)
{
    // A null provider is ignored, so the one in use stays.
    if (!provider)
        return;
    m_provider = std::move(provider);
    spdlog::info("<ImageLoader> map provider updated to: {}", m_provider->displayName().toStdString());
}

void ImageLoader::setMemoryCacheLimit(qint64 bytes)
{
    m_tileCache.setMaxCost(std::max<qint64>(0, bytes));
    m_roadTileCache.setMaxCost(std::max<qint64>(0, bytes));
}

// Indices run down each column. With n = 6 and gridRows = 3 there are 2 columns and the centre is
// row 1, column 1, which is index 4. Indices 5, 3 and 1 lie at squared distance 1, and 2 and 0 at
// 2, so the order is 4, 5, 3, 1, 2, 0.
QList<int> ImageLoader::readingOrder(int n, int gridRows)
{
    QList<int> order;
    if (n <= 0)
        return order;
    const int rows = gridRows > 0 ? gridRows : n;
    // Rounded up, so a last column that is only partly filled still counts.
    const int cols = (n + rows - 1) / rows;
    const int midRow = rows / 2;
    const int midCol = cols / 2;
    QList<QPair<int, int>> byDistance;
    byDistance.reserve(n);
    for (int i = 0; i < n; ++i) {
        const int dr = i % rows - midRow;
        const int dc = i / rows - midCol;
        byDistance.append({dr * dr + dc * dc, i});
    }
    std::sort(byDistance.begin(), byDistance.end(), [](const QPair<int, int> &a, const QPair<int, int> &b) {
        // The index decides ties because std::sort does not keep equal elements in order.
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    order.reserve(n);
    for (const auto &entry : std::as_const(byDistance))
        order.append(entry.second);
    return order;
}

void ImageLoader::requestTiles(const QStringList &tilePaths, const QStringList &roadTilePaths,
                               const QList<int> &tileKeys, TILETYPE mapType, int gridRows)
{
    m_tilePaths = tilePaths;
    m_roadTilePaths = roadTilePaths;
    m_tileKeys = tileKeys;
    m_mapType = mapType;

    // Only tiles with both a path and a complete key of three numbers are read; surplus entries
    // are ignored.
    const int n = static_cast<int>(std::min<qsizetype>(m_tilePaths.size(), m_tileKeys.size() / 3));
    const QList<int> order = readingOrder(n, gridRows > 0 ? gridRows : rowsFromKeys(m_tileKeys));
    const bool withOverlay = m_mapType == TILE_SATEMAP && m_roadOverlayEnabled;
    for (const int b : order) {
        const int z = m_tileKeys.at(3 * b);
        const int x = m_tileKeys.at(3 * b + 1);
        const int y = m_tileKeys.at(3 * b + 2);
        readTile(m_tilePaths.at(b), b, z, x, y, m_mapType);
        // The overlay list may be shorter than the tile list; tiles beyond its end get no overlay.
        if (withOverlay && b < m_roadTilePaths.size())
            readTile(m_roadTilePaths.at(b), b, z, x, y, TILE_ROADMAP);
    }

    m_tilePaths.clear();
    m_roadTilePaths.clear();
    m_tileKeys.clear();
}

QCache<QString, QImage> &ImageLoader::cacheFor(TILETYPE type)
{
    return type == TILE_ROADMAP ? m_roadTileCache : m_tileCache;
}

void ImageLoader::readTile(const QString &path, int sceneidx, int z, int x, int y, TILETYPE type)
{
    QCache<QString, QImage> &cache = cacheFor(type);
    if (const QImage *cached = cache.object(path)) {
        emit sign_readFinished(sceneidx, x, y, *cached, type);
        return;
    }
    QImage image;
    // The cache owns the copy and deletes it at once if its cost exceeds the limit, so the answer
    // below uses the local image.
    if (loadFile(path, type, image))
        cache.insert(path, new QImage(image), costOf(image));
    else
        emit sign_notify2DownloadOnLine(sceneidx, x, y, z, type);
    // Sent after a miss too, then with a null image; the picture itself follows through
    // sign_reLoadImageFinished.
    emit sign_readFinished(sceneidx, x, y, image, type);
}

void ImageLoader::slot_imagereader_updateTileImage(TileInfo tile, QString filePath, TILETYPE ty)
{
    // A failed download left no file: nothing to do.
    if (filePath.isEmpty() || !QFileInfo::exists(filePath))
        return;
    // Counted here and not in the job, so the counter stays in the loader's thread.
    ++m_diskReads;
    const QSize expected(m_tileWidth, m_tileHeight);
    m_decoder.start([this, tile, filePath, ty, expected] {
        QString refused;
        const QImage image = TilePicture::read(filePath, formatFor(ty), expected, &refused);
        if (image.isNull()) {
            // A file that a download left and that does not decode would be read, and fail, at
            // every load; without it the next read of the tile asks for a fresh download.
            if (refused.isEmpty())
                spdlog::warn("<ImageLoader> downloaded tile does not decode, removed: {}", filePath.toStdString());
            else
                spdlog::warn("<ImageLoader> downloaded tile is {}, removed: {}", refused.toStdString(),
                             filePath.toStdString());
            QFile::remove(filePath);
        }
        // Queued, because the job runs on the pool thread while the caches and the signal belong
        // to the loader's thread.
        QMetaObject::invokeMethod(
            this, [this, tile, filePath, ty, image] { finishDownloadedTile(tile, filePath, ty, image); },
            Qt::QueuedConnection);
    });
}

void ImageLoader::finishDownloadedTile(const TileInfo &tile, const QString &filePath, TILETYPE type,
                                       const QImage &image)
{
    if (image.isNull())
        return;
    // Stored under the file path, so a later readTile for the same path is answered from memory.
    cacheFor(type).insert(filePath, new QImage(image), costOf(image));
    emit sign_reLoadImageFinished(tile, image, type);
}

bool ImageLoader::loadFile(const QString &path, TILETYPE type, QImage &image)
{
    image = QImage();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    ++m_diskReads;
    QString refused;
    image = TilePicture::read(path, formatFor(type), QSize(m_tileWidth, m_tileHeight), &refused);
    // Only refusals are reported; a file that merely fails to decode returns false silently.
    // Either way the file stays on disk, and readTile asks for a new download.
    if (!refused.isEmpty())
        noteRefused(path, refused);
    return !image.isNull();
}

// The first refusal is logged at once. Later ones are only counted until one arrives at least 60
// seconds after the last report: 40 refusals within the minute and one at 61 seconds give a single
// line saying 41. No timer runs, so a remainder waits for the next refusal.
void ImageLoader::noteRefused(const QString &path, const QString &why)
{
    ++m_refusedSinceReport;
    if (m_refusalReportClock.isValid() && m_refusalReportClock.elapsed() < kRefusalReportIntervalMs)
        return;
    spdlog::warn("<ImageLoader> {} cached tile picture(s) refused since the last report, last: {} is {}",
                 m_refusedSinceReport, path.toStdString(), why.toStdString());
    m_refusedSinceReport = 0;
    m_refusalReportClock.start();
}
