#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <memory>
#include <thread>

class NfzZoneManager;
class VelmoraHttp;

// Keeps the no-fly-zone cache file and the zone store in step: a full sync downloads every zone
// from the backend, checks the reply in a scratch store, writes it to the cache file off the GUI
// thread (temporary file, then rename) and reloads the store from it; a local import checks a
// zone file the user picked, writes it to the cache file and loads it. Either way the new list
// replaces every earlier zone; a reply or a file the store would refuse changes nothing.
//
// GUI thread: every call, the backend's reply and every signal. The only other thread is the
// cache writer of a running sync, which works on copies and reports back by a queued call; the
// destructor waits for it, so a sync still running at shutdown ends without a report.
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
    };
    Q_ENUM(LocalImportError)

    struct LocalImportCandidate
    {
        QByteArray utf8Json; // the file's bytes without a UTF-8 byte-order mark
        quint64 zoneCount = 0;
    };

    // Zone files are refused above this size before they are read into memory.
    static constexpr qint64 kMaxImportBytes = 64LL * 1024 * 1024;

    NfzSyncController(const std::shared_ptr<VelmoraHttp> &backendClient, QString cacheFilePath,
                      const std::shared_ptr<NfzZoneManager> &zoneManager, QObject *parent = nullptr);
    ~NfzSyncController() override;

    QString cacheFilePath() const { return m_cacheFilePath; }

    void startFullSync();
    bool isSyncInProgress() const { return m_busy.load(); }

    LocalImportError prepareLocalImport(const QString &path, LocalImportCandidate &candidate, QString &errorText) const;
    LocalImportError commitLocalImport(const LocalImportCandidate &candidate, QString &errorText);

signals:
    void syncProgress(int percent, int phase);
    void syncFinished(bool ok, int error, int businessCode);

private:
    void onHttpResponse(int code, const std::shared_ptr<nlohmann::json> &data, int httpStatus, int libCode);
    void finishWriteAndReload();
    void completeSync(bool ok, Error error, int businessCode);
    void emitProgress(int percent, ProgressPhase phase);
    static LocalImportError validateNfzImport(QByteArray &payload, quint64 &count, QString &errorText);

    std::weak_ptr<VelmoraHttp> m_backendClient;
    QString m_cacheFilePath;
    std::weak_ptr<NfzZoneManager> m_zoneManager;
    std::atomic_bool m_busy{false};
    std::thread m_writer; // the cache writer of the running or the last sync
};
