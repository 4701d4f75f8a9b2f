#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KovWholeFile {
struct Result;
}

class RynFlightRouteAbstractConfig;
class RynFlightRouteDataItem;
class RynWayPointDataItem;

// Every flight route of the station: in memory, and on disk as one file per route named after its
// id, an index file listing the ids, and the default waypoint beside them. File work (save,
// remove, reload, import, export) runs on a thread of its own, one job at a time; results come
// back to the GUI thread by queued signals. A save that meets a running job is queued and written
// by that job before it ends; the other jobs are refused while one runs.
//
// Only ids of the store's own form (32 hexadecimal digits) ever become file names. Every file is
// replaced whole or left as it was (KovWholeFile): a full or read-only disk keeps the old route and
// index files, and a link or pipe planted in a file's place is refused, never written through. A
// route whose save failed is marked unsaved and announced with the reason (flightRouteSaveFailed)
// until a later save of it succeeds.
//
// A route file is read and parsed in the worker, and one with more waypoints than an upload can
// carry, or with values no vehicle can take, is refused there, on reload and on import, and
// reported by flightRouteRefused: the GUI thread only builds routes a vehicle can fly.
//
// Public operations and the route list: GUI thread. The export and import progress signals come
// from the worker thread.
class VELMORACORE_EXPORT RynFlightRouteManager : public QObject
{
    Q_OBJECT
public:
    // Files picked for import, and route files read back, larger than these are refused unread.
    static constexpr qint64 kMaxIndexFileBytes = 1 << 20;
    static constexpr qint64 kMaxRouteFileBytes = 4 << 20;

    explicit RynFlightRouteManager(QObject *parent = nullptr);
    ~RynFlightRouteManager() override; // waits for a running job

    // The new route, saved and listed; empty when its save could not start. defaultWpData, when
    // given, becomes the default waypoint first.
    std::shared_ptr<RynFlightRouteDataItem> addFlightRoute(const std::shared_ptr<RynFlightRouteAbstractConfig> &config,
                                                           const std::shared_ptr<RynWayPointDataItem> &defaultWpData);
    void removeFlightRoute(const std::shared_ptr<RynFlightRouteDataItem> &route);
    void updateFlightRoute(const std::shared_ptr<RynFlightRouteDataItem> &route);
    void refreshFromLocal();
    void exportAllToLocal(const QString &dir);
    void importAllFromLocal(const QString &dir);

    QList<std::shared_ptr<RynFlightRouteDataItem>> flightRouteList() const { return m_routes; }
    QString routeFolder() const { return m_routeFolder; }

    std::shared_ptr<RynWayPointDataItem> defaultWayPointData() const { return m_defaultWayPoint; }
    void setDefaultWayPointData(const std::shared_ptr<RynWayPointDataItem> &wp);

    bool isLoadRunning() const { return m_loadRunning.load(); }
    bool isRefreshing() const { return m_refreshing; }
    bool isImporting() const { return m_importing; }

signals:
    void flightRouteAdded(std::shared_ptr<RynFlightRouteDataItem> route);
    void flightRouteWillRemoved(std::shared_ptr<RynFlightRouteDataItem> route);
    void flightRouteRemoved(std::shared_ptr<RynFlightRouteDataItem> route);
    void flightRoutesWillBeReset();
    void flightRoutesReset();
    void flightRoutesAboutToBeRefreshed(int count);
    void flightRouteCreatedByRefresh(std::shared_ptr<RynFlightRouteDataItem> route, int index, int total);
    void flightRoutesRefreshed(int count);
    void allFlightRoutesAboutToBeExported(int count);
    void flightRouteExported(int index, int count);
    // result: 0 when every file was copied, else the system error of the first copy that failed
    // (-1 when it was refused for another reason).
    void allFlightRoutesExported(int result, int count);
    void flightRoutesAboutToBeImported(int count);
    void flightRouteImported(int index, int count);
    void flightRoutesImported(int count);
    void defaultWayPointDataChanged(std::shared_ptr<RynWayPointDataItem> wp);
    // A save whose route file, or the index that lists a new route, could not be written: the
    // route keeps its edit in memory and is marked unsaved. GUI thread.
    void flightRouteSaveFailed(std::shared_ptr<RynFlightRouteDataItem> route, QString reason);
    void defaultWayPointSaveFailed(QString reason);
    // A removed route whose file and index entry could not be changed: it is back after a
    // restart. GUI thread.
    void flightRouteRemoveFailed(QString route, QString reason);
    // A route file that a reload or an import did not take: the route's name (its file's name
    // when it has none) and the reason, for the operator. From the worker thread.
    void flightRouteRefused(QString route, QString reason);

    // Worker -> GUI thread only.
    void flightRoutesAboutToBeRefreshedFromLocalPrivate(int count);
    void flightRouteCreatedFromLocalPrivate(std::shared_ptr<nlohmann::json> value, int index, int total);
    void flightRouteRefreshedFromLocalPrivate(int count);
    void flightRouteSavedPrivate(QString id, QString error); // error empty when written
    void flightRouteRemoveFailedPrivate(QString route, QString reason);
    void _jobFinished();

private slots:
    void handleFlightRoutesAboutToBeRefreshedFromLocal(int count);
    void handleFlightRouteCreatedFromLocal(std::shared_ptr<nlohmann::json> value, int index, int total);
    void handleFlightRouteRefreshedFromLocal(int count);
    void handleFlightRoutesImported(int count);
    void handleFlightRouteSaved(QString id, QString error);
    void handleJobFinished();

private:
    struct RynFlightRouteDataExportInfo_t;
    // What one queued save or removal did on disk.
    struct SaveOutcome
    {
        std::string id;
        QString error;           // a save's
        bool wasIndexed = false; // listed before this job
        bool removal = false;
        bool fileKept = false; // a removal's file could not be deleted
        QString name;          // a removed route's
    };

    // The save step: true when the route's file will be written by the running or a new job.
    bool saveFlightRouteLocal(const std::shared_ptr<RynFlightRouteDataItem> &route);
    bool removeFlightRouteLocal(const std::shared_ptr<RynFlightRouteDataItem> &route);
    // GUI thread, load-running flag already set; false (flag cleared) when no thread could start.
    bool startJob(void (RynFlightRouteManager::*job)(QString), const QString &argument = {});

    // Worker thread, job lock held.
    void runQueueJob(QString);
    void runReloadJob(QString);
    void runExportJob(QString dir);
    void runImportJob(QString dir);
    // Writes what is queued (also what was queued while the job ran), then clears the flag.
    void finishJob();
    std::vector<SaveOutcome>
    processEntries(const std::vector<std::shared_ptr<RynFlightRouteDataExportInfo_t>> &entries);
    KovWholeFile::Result writeIndexFile();
    QString routeFilePath(const std::string &id) const;
    QString indexFilePath() const;
    QString defaultWayPointFilePath() const;

    void loadDefaultWayPointData();
    // The reason it could not be written, empty when saved (or nothing to save).
    QString saveDefaultWayPointDataToLocal();

    QList<std::shared_ptr<RynFlightRouteDataItem>> m_routes;
    std::atomic<bool> m_loadRunning{false};
    std::unique_ptr<std::thread> m_worker;
    std::mutex m_jobMutex;   // the route files and the id index; a worker holds it for its whole run
    std::mutex m_queueMutex; // the job queue, and the flag's clearing at a job's end
    std::vector<std::shared_ptr<RynFlightRouteDataExportInfo_t>> m_jobQueue;
    QString m_routeFolder;
    std::vector<std::string> m_idIndex;
    bool m_refreshing = false;
    bool m_importing = false;
    bool m_refreshPending = false; // an import's reload waits for a job that ran in between
    std::shared_ptr<RynWayPointDataItem> m_defaultWayPoint;
};
