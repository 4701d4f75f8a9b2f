#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class NfzZoneManager;
class VelmoraHttp;
struct NfzRecord;

// Keeps the no-fly-zone cache file and the zone store in step: a full sync downloads every zone
// from the backend, reads the reply into zones, writes it to the cache file (temporary file, then
// rename) and publishes those zones in the store; a local import checks a zone file the user
// picked, writes it to the cache file and publishes the zones it gave. Either way the new list
// replaces every earlier zone; a reply or a file the store would refuse changes nothing. A reply
// or a file is parsed once, and never in the GUI thread: a 16 MiB reply or a 64 MiB file would
// hold it for seconds.
//
// GUI thread: every call, the backend's reply, every signal and every callback. The other threads
// are the workers of a running sync or import, which work on copies and report back by queued
// calls; the destructor waits for them, so work still running at shutdown ends without a report.
class VELMORACORE_EXPORT NfzSyncController : public QObject
{
    Q_OBJECT
public:
    // Scoped: the sync's and the import's values share names.
    enum class Error {
        None = 0,
        HttpUnavailable = 1,
        ServerReturnedError = 2,
        EmptyResponse = 3,
        DumpResponseFailed = 4,
        CannotWriteCacheFile = 5,
        WriteFailed = 6,
        CannotReplaceCache = 7, // kept for the numbering: the cache is replaced by an atomic rename
        CannotFinalizeCache = 8,
        ReloadFromCacheFailed = 9,
        ZoneOutOfRange = 10, // a zone of the reply is off the globe; lastErrorText names it
    };
    Q_ENUM(Error)

    enum class ProgressPhase {
        Downloading = 0,
        Saving = 1,
        Completed = 2,
        Failed = 3,
    };
    Q_ENUM(ProgressPhase)

    enum class LocalImportError {
        None = 0,
        Busy = 1,
        CannotReadSource = 2,
        EmptySource = 3,
        InvalidFormat = 4,
        EmptyZoneList = 5,
        CannotWriteCacheFile = 6,
        CannotFinalizeCache = 7,
        ReloadFromCacheFailed = 8,
        ZoneOutOfRange = 9, // a zone of the file is off the globe; the error text names it
    };
    Q_ENUM(LocalImportError)

    struct LocalImportCandidate
    {
        QByteArray utf8Json; // the file's bytes without a UTF-8 byte-order mark
        quint64 zoneCount = 0;
        // The zones utf8Json gives, once a check has read them; a commit without them reads
        // utf8Json again.
        std::shared_ptr<const std::vector<NfzRecord>> zones;
    };
    using PrepareCallback = std::function<void(LocalImportError, const LocalImportCandidate &, const QString &)>;
    using CommitCallback = std::function<void(LocalImportError, const QString &)>;

    // Zone files are refused above this size before they are read into memory.
    static constexpr qint64 kMaxImportBytes = 64LL * 1024 * 1024;

    NfzSyncController(const std::shared_ptr<VelmoraHttp> &backendClient, QString cacheFilePath,
                      const std::shared_ptr<NfzZoneManager> &zoneManager, QObject *parent = nullptr);
    ~NfzSyncController() override;

    QString cacheFilePath() const { return m_cacheFilePath; }

    void startFullSync();
    bool isSyncInProgress() const { return m_busy.load(); }
    // What the last failed sync's reply was refused for, or why the cache could not be written
    // (the old cache and its zones are kept then), when the code alone does not say it.
    QString lastErrorText() const { return m_lastErrorText; }

    LocalImportError prepareLocalImport(const QString &path, LocalImportCandidate &candidate, QString &errorText) const;
    LocalImportError commitLocalImport(const LocalImportCandidate &candidate, QString &errorText);
    // The same two steps with the reading, parsing and writing in a thread of their own; done
    // runs in this object's thread with what the step above would have returned, and not at all
    // when the controller is gone first. A commit is busy from its call until done runs.
    void prepareLocalImportInBackground(const QString &path, PrepareCallback done);
    void commitLocalImportInBackground(const LocalImportCandidate &candidate, CommitCallback done);

signals:
    void syncProgress(int percent, int phase);
    void syncFinished(bool ok, int error, int businessCode);

private:
    struct CommitOutcome;

    void onHttpResponse(int code, const std::shared_ptr<nlohmann::json> &data, int httpStatus, int libCode);
    void finishWriteAndReload(const std::shared_ptr<const std::vector<NfzRecord>> &zones);
    void completeSync(bool ok, Error error, int businessCode);
    void emitProgress(int percent, ProgressPhase phase);
    static LocalImportError readLocalImport(const QString &path, LocalImportCandidate &candidate, QString &errorText);
    static LocalImportError validateNfzImport(QByteArray &payload, quint64 &count,
                                              std::shared_ptr<const std::vector<NfzRecord>> &zones, QString &errorText);
    // The checks and the cache write of a commit, in any thread; the zones to publish on success.
    static CommitOutcome writeLocalImport(const LocalImportCandidate &candidate, const QString &cachePath,
                                          const std::weak_ptr<NfzZoneManager> &store);
    LocalImportError publishLocalImport(CommitOutcome &outcome, QString &errorText);

    // Worker threads: work gets its id and posts its outcome; the post's handler calls
    // endWorker with the id, which joins the thread (at its very end by then).
    void startWorker(const std::function<void(quint64)> &work);
    void endWorker(quint64 id);
    void post(std::function<void()> call);

    std::weak_ptr<VelmoraHttp> m_backendClient;
    QString m_cacheFilePath;
    std::weak_ptr<NfzZoneManager> m_zoneManager;
    std::atomic_bool m_busy{false};
    std::map<quint64, std::thread> m_workers; // GUI thread only
    quint64 m_lastWorkerId = 0;
    QString m_lastErrorText; // GUI thread only
};
