#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/download/RequestsClass.h"
#include "VelmoraMaps/provider/MapTypes.h"
#include "VelmoraMaps/tile/TileInfo.h"

#include <QHash>
#include <QHostInfo>
#include <QList>
#include <QNetworkInformation>
#include <QObject>
#include <QString>

#include <memory>

class IMapProvider;
class KovHttpManager;
class KovLogTally;
class KovTurnBatch;

// Fetches the tiles the tile cache lacks. Requests queue first-in first-out (at most 81 pending,
// the rest in per-level overflow lists) and go to an HTTP manager of its own, at most 10 at a
// time, while the network is believed reachable. Dispatch passes come from the map view's 500 ms
// timer, from the view after a reload, as soon as new requests find a free slot, and whenever a
// download ends.
//
// A tile wanted again while its download is queued or running joins that download: one
// download per cache file, and its end is reported once, for the latest request (an earlier one
// named a grid slot the view has since given to another tile). A download lands in a staging
// file next to the cache file and becomes the cache file only when it holds a picture of a
// tile's size (by its header, undecoded), so the cache never holds an error page, a partial body,
// a picture that would decode to far more than a tile or anything else that is not a tile.
//
// Failed downloads are logged per host as a count, the first at once and then at most once a
// minute, and what is still counted when the controller goes: with the tile hosts unreachable
// every tile on screen fails again at every look, and a line per attempt would grow the log
// without bound.
//
// Lives in the GUI thread; the downloads run in the HTTP manager's lane thread and their
// callbacks come back to the GUI thread.
class VELMORAMAPS_EXPORT DownloadController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 10;
    static constexpr int kMaxPending = 81;

    explicit DownloadController(QObject *parent = nullptr);
    ~DownloadController() override;

    void start();
    void stop();
    void setMapProvider(std::shared_ptr<IMapProvider> provider);
    // For tests that cannot wait out a minute.
    void setFailureReportIntervalMs(int ms);

    // Hands one request to the HTTP manager; false when its URL is not valid (dropped).
    bool downloadFile(const RequestsClass &request);

    bool isOnline() const { return m_online; }
    int runningCount() const { return m_runningCount; }
    int currentLevel() const { return m_currentLevel; }
    QList<RequestsClass> pendingRequests() const { return m_pendingRequests; }
    QList<RequestsClass> overflowRequests(int level) const { return m_overflowByLevel.value(level); }

signals:
    void sign_downloadcontroller_updateTile(TileInfo tile, QString filename, TILETYPE type);

public slots:
    void slot_downloadcontroller_updateTile(TileInfo tile, QString filename, TILETYPE ty);
    void slot_requestDownloadFile(int sceneidx, int x, int y, int z, TILETYPE type);
    void slot_timerEvent();
    void onLookupHost(QHostInfo host);
    void handleNetworkReachableChanged(QNetworkInformation::Reachability newReachability);

private:
    // Where a wanted cache file is: waiting in the pending queue, in an overflow list, or running.
    struct InFlight
    {
        enum Where { Pending, Overflow, Running } where = Pending;
        int overflowLevel = 0;
        TileInfo latest;
    };

    // Where a download collects before it is checked and moved onto its cache file; a fresh
    // name on every call.
    static QString stagingPath(const QString &cachePath);
    void startLookup();
    void dispatch();
    void scheduleDispatch();
    void enqueue(const RequestsClass &request);
    // Empty when the staging file became the cache file, else why it did not.
    static QString promoteStagingFile(const QString &staging, const QString &cachePath, TILETYPE type);
    void noteFailure(const QString &host, const QString &reason);

    bool m_online = false;
    QList<RequestsClass> m_pendingRequests;
    QHash<int, QList<RequestsClass>> m_overflowByLevel;
    int m_runningCount = 0;
    int m_currentLevel = 0;
    std::unique_ptr<KovHttpManager> m_httpManager;
    std::shared_ptr<IMapProvider> m_provider;
    QHash<QString, InFlight> m_inFlight; // by cache file path
    int m_lookupId = -1;                 // the host lookup under way, -1 for none
    std::unique_ptr<KovTurnBatch> m_dispatchTurn;
    KovLogTally *m_failureLog = nullptr; // Qt child; failures by host
};
