/*
 * Turns tile requests into files of the tile cache. The provider resolves a request to a URL and
 * cache path, enqueue() queues it, dispatch() hands it over when a slot is free, and the reply
 * callback checks the body and renames it into place through promoteStagingFile(). The callback
 * ends in slot_downloadcontroller_updateTile(), which frees the slot, emits the result and
 * dispatches again. m_inFlight, keyed by cache path, has to change together with the queues and
 * m_runningCount, or a tile is fetched twice or never again.
 */
#include "VelmoraMaps/download/DownloadController.h"

#include "KovCore/http/KovHttpManager.h"
#include "KovCore/http/KovHttpRequest.h"
#include "KovCore/task/KovTurnBatch.h"
#include "KovCore/util/KovLogTally.h"
#include "VelmoraMaps/provider/IMapProvider.h"
#include "VelmoraMaps/provider/MapTileHosts.h"
#include "VelmoraMaps/tile/TilePicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr qint16 kConcurrentPerLane = 8;
constexpr qint16 kMaxRetries = 2;

// The format comes from the file's content and is empty for an unreadable body, which therefore
// matches no type. Roadmap tiles must be png.
bool isTileFormat(const QByteArray &format, TILETYPE type)
{
    if (type == TILE_ROADMAP)
        return format == "png";
    return format == "png" || format == "jpeg" || format == "jpg" || format == "gif" || format == "bmp"
           || format == "webp";
}

} // namespace

DownloadController::DownloadController(QObject *parent) : QObject(parent)
{
    // Has to exist before a lookup or reachability result arrives, since both lead to
    // scheduleDispatch(), which marks it. The callback tests m_online again because the state can
    // change after mark().
    m_dispatchTurn = std::make_unique<KovTurnBatch>(
        KovTurnBatch::Mode::Queued,
        [this](KovTurnBatch::Turn &) {
            if (m_online)
                dispatch();
        },
        this);
    startLookup();
    m_httpManager = std::make_unique<KovHttpManager>(1);
    m_httpManager->setConcurrentPerIns(kConcurrentPerLane);
    // Every tile is a request; their failures are summed up per host below instead.
    m_httpManager->setRoutineLogQuiet(true);
    m_failureLog = new KovLogTally(this, [](const KovLogTally::Written &failures) {
        return fmt::format("<DownloadController> {} tile download(s) from {} failed since the last report, last: {}",
                           failures.count, failures.peer.toStdString(), failures.last);
    });
    m_provider = createMapProvider(MapProviderType::Baidu);
    // instance() is null when no network information backend is loaded; m_online then rests on the
    // host lookup alone.
    if (QNetworkInformation *info = QNetworkInformation::instance())
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                &DownloadController::handleNetworkReachableChanged);
}

DownloadController::~DownloadController()
{
    if (m_lookupId != -1)
        QHostInfo::abortHostLookup(m_lookupId);
}

void DownloadController::start()
{
    m_httpManager->start();
}

void DownloadController::stop()
{
    // Stops the manager only: the queues, m_inFlight and m_runningCount stay as they are.
    m_httpManager->stop();
}

void DownloadController::setMapProvider(std::shared_ptr<IMapProvider> provider)
{
    if (!provider)
        return;
    // Requests already queued keep the URL and cache path built by the former provider.
    m_provider = std::move(provider);
    spdlog::info("<DownloadController> map provider updated to: {}", m_provider->displayName().toStdString());
}

QString DownloadController::stagingPath(const QString &cachePath)
{
    // Unique per download: two map views share one cache and may fetch the same tile at once.
    static std::atomic<quint64> next{0};
    // For a cache path a/5.png the first call gives a/5.png.1.download, in the same directory, so
    // the later rename stays within one file system.
    return QStringLiteral("%1.%2.download").arg(cachePath).arg(++next);
}

void DownloadController::slot_requestDownloadFile(int sceneidx, int x, int y, int z, TILETYPE type)
{
    if (!m_provider) {
        spdlog::error("<DownloadController> map provider not initialized");
        return;
    }
    const QString url = m_provider->tileUrl(x, y, z, type);
    const QString filePath = m_provider->tileCachePath(x, y, z, type);
    if (url.isEmpty() || filePath.isEmpty()) {
        spdlog::warn("<DownloadController> failed to build URL or file path for tile ({}, {}, {})", x, y, z);
        return;
    }
    const QDir dir = QFileInfo(filePath).absoluteDir();
    if (!dir.exists())
        QDir().mkpath(dir.absolutePath());

    enqueue(RequestsClass{url, filePath, TileInfo{sceneidx, x, y, z}, type});
    // Picks the overflow list that dispatch() drains, so it is set before a pass is scheduled.
    m_currentLevel = z;
    scheduleDispatch();
}

// Keeps one m_inFlight entry per cache path. A pending or running tile only has its latest grid
// slot updated, while an overflowed one leaves its list and is queued afresh.
void DownloadController::enqueue(const RequestsClass &request)
{
    const auto known = m_inFlight.find(request.filePath);
    if (known != m_inFlight.end()) {
        known->latest = request.tile;
        if (known->where != InFlight::Overflow)
            return;
        // Parked under a level that may not be current for long: the fresh request goes through
        // the pending queue like a new one.
        QList<RequestsClass> &parked = m_overflowByLevel[known->overflowLevel];
        for (qsizetype i = 0; i < parked.size(); ++i) {
            if (parked.at(i).filePath == request.filePath) {
                parked.removeAt(i);
                break;
            }
        }
    }
    m_pendingRequests.append(request);
    m_inFlight.insert(request.filePath, InFlight{InFlight::Pending, 0, request.tile});

    // The 82nd request pushes out the oldest, which is parked under the new request's level, not
    // its own. If a z 13 request pushes out a z 12 one, that goes to list 13, the level
    // slot_requestDownloadFile() makes current next, so dispatch() can reach it once the pending
    // queue is empty.
    if (m_pendingRequests.size() > kMaxPending) {
        const RequestsClass oldest = m_pendingRequests.takeFirst();
        const int level = request.tile.z;
        m_overflowByLevel[level].append(oldest);
        InFlight &entry = m_inFlight[oldest.filePath];
        entry.where = InFlight::Overflow;
        entry.overflowLevel = level;
    }
}

void DownloadController::slot_timerEvent()
{
    // While offline the timer serves as the retry: a tick starts a new lookup unless one is still
    // under way.
    if (!m_online) {
        startLookup();
        return;
    }
    dispatch();
}

void DownloadController::scheduleDispatch()
{
    if (!m_online || m_runningCount >= kMaxRunning)
        return;
    m_dispatchTurn->mark();
}

// Fills free slots from the pending queue first, then from the current level's overflow. Requests
// parked under other levels wait until their level is current or their tile is requested again.
void DownloadController::dispatch()
{
    QList<RequestsClass> &overflow = m_overflowByLevel[m_currentLevel];
    while (m_runningCount < kMaxRunning) {
        RequestsClass request;
        if (!m_pendingRequests.isEmpty())
            request = m_pendingRequests.takeFirst();
        else if (!overflow.isEmpty())
            request = overflow.takeFirst();
        else
            break;
        // A rejected URL must lose its entry, or later requests for that file would join a
        // download that never ends.
        if (downloadFile(request)) {
            m_inFlight[request.filePath].where = InFlight::Running;
            ++m_runningCount;
        } else {
            m_inFlight.remove(request.filePath);
        }
    }
}

bool DownloadController::downloadFile(const RequestsClass &request)
{
    if (!QUrl::fromUserInput(request.url).isValid())
        return false;

    const QString staging = stagingPath(request.filePath);
    auto httpRequest = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::DownloadFile);
    httpRequest->setMaxRetryCount(kMaxRetries);
    httpRequest->setupDataForDownload(KovHttpMethod::GET, request.url, {}, {}, staging);
    // The callback can outlive the controller, so it holds a guarded pointer and its own copies of
    // the request's values.
    QPointer<DownloadController> self(this);
    const QString filePath = request.filePath;
    const TileInfo tile = request.tile;
    const TILETYPE type = request.type;
    const QUrl url = QUrl::fromUserInput(request.url);
    // port() is -1 when the URL names none. With port 8080, failures are counted under host:8080,
    // apart from those of the plain host.
    const QString host = url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
    httpRequest->setDownloadFileReplyCbFunc([self, staging, filePath, tile, type, host](int httpStatus, int libCode) {
        const bool fetched = libCode == KovHttpLibCode::NoError && httpStatus == 200;
        QString failure = promoteStagingFile(staging, filePath, fetched ? type : static_cast<TILETYPE>(-1));
        if (!fetched)
            failure = QStringLiteral("http status %1, lib code %2").arg(httpStatus).arg(libCode);
        // promoteStagingFile() is static and needs no controller, so the staging file is dealt
        // with before this check.
        if (!self)
            return;
        if (!failure.isEmpty())
            self->noteFailure(host, failure);
        self->slot_downloadcontroller_updateTile(tile, filePath, type);
    });
    m_httpManager->appendRequest(httpRequest);
    return true;
}

// Checks existence, byte size, format and picture header in that order, then renames. Each refusal
// of an existing staging file removes it, so rejected bodies do not pile up beside the cache
// files.
QString DownloadController::promoteStagingFile(const QString &staging, const QString &cachePath, TILETYPE type)
{
    if (!QFileInfo::exists(staging))
        return QStringLiteral("nothing downloaded");
    const qint64 size = QFileInfo(staging).size();
    if (size > TilePicture::kMaxFileBytes) {
        QFile::remove(staging);
        return QStringLiteral("tile body of %1 bytes is past the cap of %2 bytes, dropped: %3")
            .arg(size)
            .arg(TilePicture::kMaxFileBytes)
            .arg(cachePath);
    }
    QByteArray format;
    QString refused;
    {
        // The inner scope closes the reader's file before the removal or rename below. The format
        // is taken from the content because the .download suffix tells nothing about it.
        QImageReader reader(staging);
        reader.setDecideFormatFromContent(true);
        if (reader.canRead()) {
            format = reader.format();
            refused = TilePicture::refusal(reader);
        }
    }
    // Has to come before the test of refused, which is also empty when the reader could not read
    // the body at all.
    if (!isTileFormat(format, type)) {
        QFile::remove(staging);
        return QStringLiteral("tile body is not an image, dropped: %1").arg(cachePath);
    }
    if (!refused.isEmpty()) {
        QFile::remove(staging);
        return QStringLiteral("tile body is %1, dropped: %2").arg(refused, cachePath);
    }
    // rename(2) puts the whole file in place in one step: a reader sees the old tile or the new one.
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(cachePath).constData()) != 0) {
        QFile::remove(staging);
        return QStringLiteral("cannot move tile into the cache: %1").arg(cachePath);
    }
    return QString();
}

void DownloadController::noteFailure(const QString &host, const QString &reason)
{
    m_failureLog->note(KovLogWarning, "tile download", host, reason.toStdString());
}

void DownloadController::setFailureReportIntervalMs(int ms)
{
    m_failureLog->setIntervalMs(ms);
}

void DownloadController::slot_downloadcontroller_updateTile(TileInfo tile, QString filename, TILETYPE ty)
{
    if (m_runningCount > 0)
        --m_runningCount;
    const auto known = m_inFlight.find(filename);
    if (known != m_inFlight.end() && known->where == InFlight::Running) {
        // The grid slot asked for last replaces the one captured at the start. The entry goes
        // before the signal is emitted, so a receiver that requests the file again starts a new
        // download instead of joining this finished one.
        tile = known->latest;
        m_inFlight.erase(known);
    }
    // Emitted after a failed download as well; the arguments do not tell the two cases apart.
    emit sign_downloadcontroller_updateTile(tile, filename, ty);
    if (m_online)
        dispatch();
}

void DownloadController::startLookup()
{
    if (m_lookupId != -1)
        return;
    const QString host = QUrl(QStringLiteral("http://") + MapTileHosts::current().reachability).host();
    m_lookupId = QHostInfo::lookupHost(host, this, &DownloadController::onLookupHost);
}

void DownloadController::onLookupHost(QHostInfo host)
{
    if (host.lookupId() == m_lookupId)
        m_lookupId = -1;
    // A failed lookup leaves m_online as it was; slot_timerEvent() tries again while offline.
    if (host.error() != QHostInfo::NoError)
        return;
    m_online = true;
    scheduleDispatch();
}

void DownloadController::handleNetworkReachableChanged(QNetworkInformation::Reachability newReachability)
{
    // States such as Local, Site or Unknown count as offline. They hold back new dispatches but
    // cancel no running download.
    m_online = newReachability == QNetworkInformation::Reachability::Online;
    if (m_online)
        scheduleDispatch();
}
