/*
 * Replaces the cached no-fly zones with a new list, taken either from a backend reply or from a
 * picked file. Both routes parse and check the bytes first, then write the cache file, and hand
 * the parsed zones to the store last, so a failed step leaves the later ones undone. A full sync
 * and an import commit share m_busy and exclude each other; preparing an import does not take it.
 * Background work runs on threads that report through post(), and the posted call ends its worker
 * before it touches the store, the signals or the callback.
 */
#include "VelmoraCore/nfz/NfzSyncController.h"

#include "KovCore/util/KovInputLimits.h"
#include "VelmoraHttp/VelmoraHttp.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"
#include "KovCore/util/KovLogText.h"
#include "KovCore/util/KovWholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <functional>
#include <utility>

using json = nlohmann::json;

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

// Strips one leading mark in place and leaves other bytes unchanged, so readLocalImport and
// validateNfzImport can both call it on the same payload.
void removeBom(QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Bom))
        bytes.remove(0, kUtf8Bom.size());
}

QString tooLargeText()
{
    return QString::fromLatin1(KovInputLimits::readErrorText(KovInputLimits::ReadError::TooLarge));
}

void makeParentFolder(const QString &path)
{
    // mkpath creates each missing level and also succeeds when the folder exists. Its result is
    // not read; writeCacheFile goes by the outcome of the replace that follows.
    QDir().mkpath(QFileInfo(path).absolutePath());
}

// A temporary file beside the cache, renamed over it once every byte is on disk: the old cache
// stays whole until the new one is complete, also on a full disk, and a link or pipe planted in
// its place is refused rather than written through. Empty when written; the reason otherwise.
QString writeCacheFile(const QString &path, const QByteArray &bytes)
{
    makeParentFolder(path);
    const KovWholeFile::Result written = KovWholeFile::replace(path, bytes);
    if (!written.ok())
        spdlog::error("NfzSyncController: the zone cache {} was not written, the old one is kept: {}",
                      KovLogText::escaped(path), KovLogText::escaped(written.errorString));
    // Callers test this text with isEmpty() to tell success from failure, so it has to be empty
    // exactly when the write succeeded.
    return written.errorString;
}

} // namespace

// The backend client and the store are held weakly: this object does not keep them alive, and each
// use locks the pointer and handles the case that it has expired.
NfzSyncController::NfzSyncController(const std::shared_ptr<VelmoraHttp> &backendClient, QString cacheFilePath,
                                     const std::shared_ptr<NfzZoneManager> &zoneManager, QObject *parent)
    : QObject(parent)
    , m_backendClient(backendClient)
    , m_cacheFilePath(std::move(cacheFilePath))
    , m_zoneManager(zoneManager)
{}

NfzSyncController::~NfzSyncController()
{
    // Workers post their outcome to this object; once they have ended, ~QObject drops the posts.
    for (auto &worker : m_workers) {
        // Destroying a std::thread that is still joinable terminates the program, so the threads
        // left in the map are joined before the map goes.
        if (worker.second.joinable())
            worker.second.join();
    }
}

// Returns at once; the outcome arrives through syncFinished. A call made while a sync or a commit
// runs is dropped without a signal.
void NfzSyncController::startFullSync()
{
    bool expected = false;
    // Tests and sets the flag in one atomic step. From here on every path has to reach
    // completeSync, or later syncs and commits would stay refused.
    if (!m_busy.compare_exchange_strong(expected, true)) {
        spdlog::debug("NfzSyncController: startFullSync ignored, sync already in progress");
        return;
    }
    // Cleared only after the flag is won, so an ignored call does not wipe the text of an earlier
    // failure.
    m_lastErrorText.clear();
    const std::shared_ptr<VelmoraHttp> http = m_backendClient.lock();
    if (!http) {
        completeSync(false, Error::HttpUnavailable, 0);
        return;
    }
    // Sent before the request, so that 0 percent precedes whatever the reply handler reports.
    emitProgress(0, ProgressPhase::Downloading);
    // The reply may come after this controller is gone (a sync running at shutdown).
    QPointer<NfzSyncController> self(this);
    http->fetchAllNoFlyZones([self](int code, const std::shared_ptr<json> &data, int httpStatus, int libCode) {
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
        // The one failure that passes a business code on; the other completeSync calls hand over
        // 0.
        completeSync(false, Error::ServerReturnedError, code);
        return;
    }
    // A missing document and a JSON null count as the same empty reply. An empty array goes on to
    // the worker, which has no counterpart to the import's EmptyZoneList check.
    if (!data || data->is_null()) {
        completeSync(false, Error::EmptyResponse, 0);
        return;
    }
    emitProgress(40, ProgressPhase::Saving);
    // The reply is only read from here on; the worker keeps it alive while it runs.
    const std::shared_ptr<const json> reply = data;
    const QString path = m_cacheFilePath;
    startWorker([this, reply, path](quint64 id) {
        std::string text;
        try {
            // Compact output with non-ASCII characters kept as UTF-8. The strict handler throws on
            // invalid UTF-8 instead of replacing it, and that ends the sync with
            // DumpResponseFailed.
            text = reply->dump(-1, ' ', false, json::error_handler_t::strict);
        } catch (const json::exception &e) {
            spdlog::error("NfzSyncController: dump json failed: {}", e.what());
            post([this, id] {
                endWorker(id);
                completeSync(false, Error::DumpResponseFailed, 0);
            });
            return;
        }
        // Read into zones before it goes near the cache: a reply the store refuses must not
        // replace zones that load. The same zones are published once the cache holds the text.
        auto load = std::make_shared<NfzZoneManager::Load>(
            NfzZoneManager::loadJsonUtf8(QByteArray::fromRawData(text.data(), qsizetype(text.size()))));
        if (!load->ok) {
            spdlog::warn("NfzSyncController: reply refused, cache kept: {}", KovLogText::escaped(load->error));
            post([this, id, load] {
                endWorker(id);
                emitProgress(100, ProgressPhase::Failed);
                // Set before completeSync, so a slot on syncFinished can already read it through
                // lastErrorText().
                m_lastErrorText = load->error;
                completeSync(false, load->outOfRange ? Error::ZoneOutOfRange : Error::ReloadFromCacheFailed, 0);
            });
            return;
        }
        // fromRawData wraps the string without copying it, so text must stay alive and unchanged
        // until the write returns.
        const QString writeError = writeCacheFile(path, QByteArray::fromRawData(text.data(), qsizetype(text.size())));
        // The records are moved, which leaves load without them; the shared pointer lets the
        // posted call own the zones after the worker's locals are gone.
        auto zones = std::make_shared<const std::vector<NfzRecord>>(std::move(load->records));
        post([this, id, writeError, zones] {
            endWorker(id);
            if (writeError.isEmpty()) {
                finishWriteAndReload(zones);
                return;
            }
            // The zones in use stay those of the old cache, which is what the next start loads.
            emitProgress(100, ProgressPhase::Failed);
            m_lastErrorText = writeError;
            completeSync(false, Error::WriteFailed, 0);
        });
    });
}

// Last step of a successful sync, reached only when the cache is written. A vanished store still
// counts as success here, whereas publishLocalImport reports it as ReloadFromCacheFailed.
void NfzSyncController::finishWriteAndReload(const std::shared_ptr<const std::vector<NfzRecord>> &zones)
{
    const std::shared_ptr<NfzZoneManager> store = m_zoneManager.lock();
    if (!store) {
        spdlog::warn("NfzSyncController: NfzZoneManager expired, cache written but not reloaded");
        emitProgress(100, ProgressPhase::Completed);
        completeSync(true, Error::None, 0);
        return;
    }
    // The zones the cache file now holds, read from the same text before it was written; a text
    // the store refuses never got this far.
    store->publishZones(zones);
    emitProgress(100, ProgressPhase::Completed);
    completeSync(true, Error::None, 0);
}

void NfzSyncController::emitProgress(int percent, ProgressPhase phase)
{
    emit syncProgress(percent, static_cast<int>(phase));
}

void NfzSyncController::completeSync(bool ok, Error error, int businessCode)
{
    // Released before the signal, so a slot on syncFinished can start the next sync directly.
    m_busy.store(false);
    emit syncFinished(ok, static_cast<int>(error), businessCode);
}

// Carries a commit from writeLocalImport to publishLocalImport, possibly across threads. The zones
// can be set even when result is an error, so result decides whether they may be published.
struct NfzSyncController::CommitOutcome
{
    LocalImportError result = LocalImportError::None;
    QString errorText;
    std::shared_ptr<const std::vector<NfzRecord>> zones;
};

// Runs in the caller's thread and blocks it until the file is read and parsed. It changes neither
// cache nor store, so it may run during a sync.
NfzSyncController::LocalImportError
NfzSyncController::prepareLocalImport(const QString &path, LocalImportCandidate &candidate, QString &errorText) const
{
    return readLocalImport(path, candidate, errorText);
}

NfzSyncController::LocalImportError
NfzSyncController::readLocalImport(const QString &path, LocalImportCandidate &candidate, QString &errorText)
{
    // Both outputs are reset first, so a failure leaves an empty candidate rather than that of an
    // earlier file.
    candidate = LocalImportCandidate();
    errorText.clear();
    // A FIFO or device picked in the file dialog would block on open or read.
    KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(path, kMaxImportBytes);
    if (!read.ok()) {
        errorText = KovInputLimits::readErrorString(read);
        return LocalImportError::CannotReadSource;
    }
    QByteArray payload = std::move(read.data);
    removeBom(payload);
    quint64 count = 0;
    std::shared_ptr<const std::vector<NfzRecord>> zones;
    const LocalImportError result = validateNfzImport(payload, count, zones, errorText);
    // Keeps the payload as validated, without its mark, together with the zones parsed from it, so
    // a commit need not parse again.
    if (result == LocalImportError::None)
        candidate = LocalImportCandidate{payload, count, zones};
    return result;
}

// Runs the cheap checks before the parse: size, blank content, first character. EmptySource and
// EmptyZoneList come back with an empty errorText, so the code alone tells the reason.
NfzSyncController::LocalImportError
NfzSyncController::validateNfzImport(QByteArray &payload, quint64 &count,
                                     std::shared_ptr<const std::vector<NfzRecord>> &zones, QString &errorText)
{
    count = 0;
    zones.reset();
    errorText.clear();
    removeBom(payload);
    // Needed besides the file reader's limit because writeLocalImport can pass bytes that never
    // came through that reader. Exactly 67108864 bytes still pass.
    if (payload.size() > kMaxImportBytes) {
        errorText = tooLargeText();
        return LocalImportError::CannotReadSource;
    }
    if (payload.trimmed().isEmpty())
        return LocalImportError::EmptySource;
    // Finds the first byte that is not JSON whitespace. For two spaces followed by {} the index
    // stops at 2 on the brace, and the result is InvalidFormat without a parse.
    qsizetype i = 0;
    while (i < payload.size()
           && (payload.at(i) == ' ' || payload.at(i) == '\t' || payload.at(i) == '\n' || payload.at(i) == '\r'))
        ++i;
    if (i >= payload.size() || payload.at(i) != '[') {
        errorText = QStringLiteral("Expected a top-level JSON array");
        return LocalImportError::InvalidFormat;
    }
    NfzZoneManager::Load load = NfzZoneManager::loadJsonUtf8(payload);
    if (!load.ok) {
        errorText = load.error;
        return load.outOfRange ? LocalImportError::ZoneOutOfRange : LocalImportError::InvalidFormat;
    }
    count = load.records.size();
    if (count == 0)
        return LocalImportError::EmptyZoneList;
    zones = std::make_shared<const std::vector<NfzRecord>>(std::move(load.records));
    return LocalImportError::None;
}

// Static and limited to its arguments, so it can run in a worker. It stops after the cache write;
// publishing is left to publishLocalImport in the object's thread.
NfzSyncController::CommitOutcome NfzSyncController::writeLocalImport(const LocalImportCandidate &candidate,
                                                                     const QString &cachePath,
                                                                     const std::weak_ptr<NfzZoneManager> &store)
{
    CommitOutcome outcome;
    QByteArray payload = candidate.utf8Json;
    outcome.zones = candidate.zones;
    if (!outcome.zones) {
        // Handed bytes nobody has read yet: they are checked like a picked file.
        quint64 count = 0;
        outcome.result = validateNfzImport(payload, count, outcome.zones, outcome.errorText);
        if (outcome.result != LocalImportError::None)
            return outcome;
    } else {
        // Bytes that come with zones are not parsed again. The zones must therefore stem from
        // these very bytes, or cache and store would hold different lists.
        removeBom(payload);
    }
    // Without a store to load them into, the zones are not written to its cache either.
    if (store.expired()) {
        outcome.result = LocalImportError::ReloadFromCacheFailed;
        outcome.errorText = QStringLiteral("NfzZoneManager unavailable");
        return outcome;
    }
    outcome.errorText = writeCacheFile(cachePath, payload);
    if (!outcome.errorText.isEmpty())
        outcome.result = LocalImportError::CannotWriteCacheFile;
    return outcome;
}

NfzSyncController::LocalImportError NfzSyncController::publishLocalImport(CommitOutcome &outcome, QString &errorText)
{
    if (outcome.result != LocalImportError::None) {
        errorText = outcome.errorText;
        return outcome.result;
    }
    // Locked anew because the store may have gone since writeLocalImport looked; the cache file
    // then already holds the new zones.
    const std::shared_ptr<NfzZoneManager> store = m_zoneManager.lock();
    if (!store) {
        errorText = QStringLiteral("NfzZoneManager unavailable");
        return LocalImportError::ReloadFromCacheFailed;
    }
    store->publishZones(outcome.zones);
    errorText.clear();
    return LocalImportError::None;
}

// Does the whole commit in the calling thread. When it returns Busy, errorText is left as the
// caller passed it.
NfzSyncController::LocalImportError NfzSyncController::commitLocalImport(const LocalImportCandidate &candidate,
                                                                         QString &errorText)
{
    bool expected = false;
    if (!m_busy.compare_exchange_strong(expected, true))
        return LocalImportError::Busy;
    CommitOutcome outcome = writeLocalImport(candidate, m_cacheFilePath, m_zoneManager);
    const LocalImportError result = publishLocalImport(outcome, errorText);
    m_busy.store(false);
    return result;
}

// Leaves m_busy alone, so several may run at once. The candidate given to done is a reference that
// lives only for the call; a callback that needs it later has to copy it.
void NfzSyncController::prepareLocalImportInBackground(const QString &path, PrepareCallback done)
{
    startWorker([this, path, done](quint64 id) {
        auto candidate = std::make_shared<LocalImportCandidate>();
        auto errorText = std::make_shared<QString>();
        const LocalImportError result = readLocalImport(path, *candidate, *errorText);
        post([this, id, done, result, candidate, errorText] {
            endWorker(id);
            if (done)
                done(result, *candidate, *errorText);
        });
    });
}

void NfzSyncController::commitLocalImportInBackground(const LocalImportCandidate &candidate, CommitCallback done)
{
    bool expected = false;
    if (!m_busy.compare_exchange_strong(expected, true)) {
        // Here done runs inside this call, before it returns, not later from the event loop.
        if (done)
            done(LocalImportError::Busy, QString());
        return;
    }
    const QString path = m_cacheFilePath;
    const std::weak_ptr<NfzZoneManager> store = m_zoneManager;
    // The candidate is captured by value, so the caller may drop its own while the worker runs.
    startWorker([this, path, store, candidate, done](quint64 id) {
        auto outcome = std::make_shared<CommitOutcome>(writeLocalImport(candidate, path, store));
        post([this, id, done, outcome] {
            endWorker(id);
            QString errorText;
            const LocalImportError result = publishLocalImport(*outcome, errorText);
            // Cleared before done runs, so the callback can start another commit or a sync.
            m_busy.store(false);
            if (done)
                done(result, errorText);
        });
    });
}

void NfzSyncController::startWorker(const std::function<void(quint64)> &work)
{
    const quint64 id = ++m_lastWorkerId;
    // The thread may finish before emplace returns, yet its posted endWorker finds the entry:
    // queued calls wait until this thread is back in its event loop.
    m_workers.emplace(id, std::thread(work, id));
}

// Must run in the object's thread, since a worker cannot join itself. The join comes before the
// erase because erasing a joinable thread would terminate the program; an unknown id is ignored.
void NfzSyncController::endWorker(quint64 id)
{
    const auto it = m_workers.find(id);
    if (it == m_workers.end())
        return;
    if (it->second.joinable())
        it->second.join();
    m_workers.erase(it);
}

void NfzSyncController::post(std::function<void()> call)
{
    // Dropped by Qt when the controller is gone by the time it would run; the destructor joins
    // every worker before that can happen.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}
