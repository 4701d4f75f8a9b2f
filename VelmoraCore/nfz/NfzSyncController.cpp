#include "VelmoraCore/nfz/NfzSyncController.h"

#include "KovCore/util/KovInputLimits.h"
#include "VelmoraHttp/VelmoraHttp.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <functional>

using json = nlohmann::json;

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

void removeBom(QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Bom))
        bytes.remove(0, kUtf8Bom.size());
}

QString tooLargeText()
{
    return QStringLiteral("Zone file larger than %1 MiB").arg(NfzSyncController::kMaxImportBytes / (1024 * 1024));
}

void makeParentFolder(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
}

// Runs in the writer thread on its own copies; the outcome goes back by a queued call, which Qt
// drops when the controller is gone by then.
void writeNfzCacheFile(const std::string &text, const QString &path, NfzSyncController *controller,
                       const std::function<void(NfzSyncController::Error)> &complete)
{
    using Error = NfzSyncController::Error;
    const auto report = [&](Error error) {
        QMetaObject::invokeMethod(
            controller, [complete, error] { complete(error); }, Qt::QueuedConnection);
    };

    makeParentFolder(path);
    // A temporary file beside the cache, renamed over it: the old cache stays whole until the new
    // one is complete on disk.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        spdlog::error("NfzSyncController: cannot write temp file");
        report(Error::CannotWriteCacheFile);
        return;
    }
    const qint64 size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size) {
        file.cancelWriting();
        spdlog::error("NfzSyncController: short write");
        report(Error::WriteFailed);
        return;
    }
    if (!file.commit()) {
        spdlog::error("NfzSyncController: rename failed");
        report(Error::CannotFinalizeCache);
        return;
    }
    report(Error::None);
}

} // namespace

NfzSyncController::NfzSyncController(const std::shared_ptr<VelmoraHttp> &backendClient, QString cacheFilePath,
                                     const std::shared_ptr<NfzZoneManager> &zoneManager, QObject *parent)
    : QObject(parent),
      m_backendClient(backendClient),
      m_cacheFilePath(std::move(cacheFilePath)),
      m_zoneManager(zoneManager)
{
}

NfzSyncController::~NfzSyncController()
{
    // The writer posts its outcome to this object; once it has ended, ~QObject drops that post.
    if (m_writer.joinable())
        m_writer.join();
}

void NfzSyncController::startFullSync()
{
    bool expected = false;
    if (!m_busy.compare_exchange_strong(expected, true)) {
        spdlog::debug("NfzSyncController: startFullSync ignored, sync already in progress");
        return;
    }
    const std::shared_ptr<VelmoraHttp> http = m_backendClient.lock();
    if (!http) {
        completeSync(false, Error::HttpUnavailable, 0);
        return;
    }
    emitProgress(0, ProgressPhase::Downloading);
    // The reply may come after this controller is gone (a sync running at shutdown).
    QPointer<NfzSyncController> self(this);
    http->fetchAllNoFlyZones(
        [self](int code, const std::shared_ptr<json> &data, int httpStatus, int libCode) {
            if (self)
                self->onHttpResponse(code, data, httpStatus, libCode);
        });
}

void NfzSyncController::onHttpResponse(int code, const std::shared_ptr<json> &data, int httpStatus, int libCode)
{
    Q_UNUSED(httpStatus)
    Q_UNUSED(libCode)
    if (code != VelmoraHttpCode::Success) {
        spdlog::warn("NfzSyncController: HTTP business code {}", code);
        emitProgress(100, ProgressPhase::Failed);
        completeSync(false, Error::ServerReturnedError, code);
        return;
    }
    if (!data || data->is_null()) {
        completeSync(false, Error::EmptyResponse, 0);
        return;
    }
    std::string text;
    try {
        text = data->dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception &e) {
        spdlog::error("NfzSyncController: dump json failed: {}", e.what());
        completeSync(false, Error::DumpResponseFailed, 0);
        return;
    }

    // Checked before it goes near the cache: a reply the store refuses must not replace zones
    // that load.
    NfzZoneManager scratch;
    if (!scratch.reloadFromJsonUtf8(QByteArray::fromStdString(text))) {
        spdlog::warn("NfzSyncController: reply refused, cache kept: {}", scratch.lastError().toStdString());
        emitProgress(100, ProgressPhase::Failed);
        completeSync(false, Error::ReloadFromCacheFailed, 0);
        return;
    }

    emitProgress(40, ProgressPhase::Saving);
    if (m_writer.joinable())
        m_writer.join(); // the last sync's writer, which has reported already
    const auto complete = [this](Error error) {
        if (error == Error::None)
            finishWriteAndReload();
        else
            completeSync(false, error, 0);
    };
    m_writer = std::thread(writeNfzCacheFile, std::move(text), m_cacheFilePath, this,
                           std::function<void(Error)>(complete));
}

void NfzSyncController::finishWriteAndReload()
{
    const std::shared_ptr<NfzZoneManager> store = m_zoneManager.lock();
    if (!store) {
        spdlog::warn("NfzSyncController: NfzZoneManager expired, cache written but not reloaded");
        emitProgress(100, ProgressPhase::Completed);
        completeSync(true, Error::None, 0);
        return;
    }
    if (store->reloadFromFile(m_cacheFilePath)) {
        emitProgress(100, ProgressPhase::Completed);
        completeSync(true, Error::None, 0);
        return;
    }
    spdlog::warn("NfzSyncController: reloadFromFile failed: {}", store->lastError().toStdString());
    emitProgress(100, ProgressPhase::Failed);
    completeSync(false, Error::ReloadFromCacheFailed, 0);
}

void NfzSyncController::emitProgress(int percent, ProgressPhase phase)
{
    emit syncProgress(percent, static_cast<int>(phase));
}

void NfzSyncController::completeSync(bool ok, Error error, int businessCode)
{
    m_busy.store(false);
    emit syncFinished(ok, static_cast<int>(error), businessCode);
}

NfzSyncController::LocalImportError NfzSyncController::prepareLocalImport(const QString &path,
                                                                          LocalImportCandidate &candidate,
                                                                          QString &errorText) const
{
    candidate = LocalImportCandidate();
    errorText.clear();
    // A FIFO or device picked in the file dialog would block the GUI thread on open or read.
    KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(path, kMaxImportBytes);
    if (!read.ok()) {
        errorText = read.error == KovInputLimits::ReadError::TooLarge
                        ? tooLargeText()
                        : QString::fromLatin1(KovInputLimits::readErrorText(read.error));
        return LocalImportError::CannotReadSource;
    }
    QByteArray payload = std::move(read.data);
    removeBom(payload);
    quint64 count = 0;
    const LocalImportError result = validateNfzImport(payload, count, errorText);
    if (result == LocalImportError::None)
        candidate = LocalImportCandidate{payload, count};
    return result;
}

NfzSyncController::LocalImportError NfzSyncController::validateNfzImport(QByteArray &payload, quint64 &count,
                                                                         QString &errorText)
{
    count = 0;
    errorText.clear();
    removeBom(payload);
    if (payload.size() > kMaxImportBytes) {
        errorText = tooLargeText();
        return LocalImportError::CannotReadSource;
    }
    if (payload.trimmed().isEmpty())
        return LocalImportError::EmptySource;
    qsizetype i = 0;
    while (i < payload.size()
           && (payload.at(i) == ' ' || payload.at(i) == '\t' || payload.at(i) == '\n' || payload.at(i) == '\r'))
        ++i;
    if (i >= payload.size() || payload.at(i) != '[') {
        errorText = QStringLiteral("Expected a top-level JSON array");
        return LocalImportError::InvalidFormat;
    }
    NfzZoneManager scratch;
    if (!scratch.reloadFromJsonUtf8(payload)) {
        errorText = scratch.lastError();
        return LocalImportError::InvalidFormat;
    }
    count = scratch.zoneCount();
    return count == 0 ? LocalImportError::EmptyZoneList : LocalImportError::None;
}

NfzSyncController::LocalImportError NfzSyncController::commitLocalImport(const LocalImportCandidate &candidate,
                                                                         QString &errorText)
{
    bool expected = false;
    if (!m_busy.compare_exchange_strong(expected, true))
        return LocalImportError::Busy;
    struct ClearBusy
    {
        std::atomic_bool &busy;
        ~ClearBusy() { busy.store(false); }
    } clearBusy{m_busy};

    QByteArray payload = candidate.utf8Json;
    quint64 count = 0;
    const LocalImportError checked = validateNfzImport(payload, count, errorText);
    if (checked != LocalImportError::None)
        return checked;

    const std::shared_ptr<NfzZoneManager> store = m_zoneManager.lock();
    if (!store) {
        errorText = QStringLiteral("NfzZoneManager unavailable");
        return LocalImportError::ReloadFromCacheFailed;
    }

    makeParentFolder(m_cacheFilePath);
    QSaveFile file(m_cacheFilePath);
    if (!file.open(QIODevice::WriteOnly)) {
        errorText = file.errorString();
        return LocalImportError::CannotWriteCacheFile;
    }
    if (file.write(payload) != payload.size()) {
        errorText = file.errorString();
        file.cancelWriting();
        return LocalImportError::CannotWriteCacheFile;
    }
    if (!file.commit()) {
        errorText = file.errorString();
        return LocalImportError::CannotFinalizeCache;
    }

    if (!store->reloadFromJsonUtf8(payload)) {
        errorText = store->lastError();
        return LocalImportError::ReloadFromCacheFailed;
    }
    return LocalImportError::None;
}
