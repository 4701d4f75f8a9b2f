#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class KovHttp;
class KovHttpRequest;

// Front object of the HTTP client: owns the lanes, starts and stops them together and hands
// appended requests to them in turn. Created, started, stopped and configured in one thread (the
// reply callbacks run there); appendRequest and cancelRequest may be called from any thread.
class KOVCORE_EXPORT KovHttpManager : public QObject
{
    Q_OBJECT
public:
    explicit KovHttpManager(quint8 laneCount, QObject *parent = nullptr);
    ~KovHttpManager() override; // stops and joins every lane thread

    void start();
    void stop();
    bool isRunning() const { return m_running.load(); }

    // A request the manager cannot take (stopped) still ends: its reply callbacks run later in the
    // manager's thread with HTTP status 0 and KovHttpLibCode::NotSent.
    void appendRequest(const std::shared_ptr<KovHttpRequest> &request);
    void cancelRequest(const std::shared_ptr<KovHttpRequest> &request, bool discardLocalCache);

    // Made before start(); a lane hands them to its worker when its thread starts.
    void setConcurrentPerIns(qint16 n);
    void setMaxReqCapacityPerIns(qint16 n);
    void setCaCertificatesPath(const QString &path, const QStringList &allowedDigests);
    // The lanes log the routine lines of each request (its start, each attempt's result, its cost)
    // at trace level: for an owner that sends many alike requests and reports their failures itself.
    void setRoutineLogQuiet(bool quiet);

    int laneCount() const;
    QString caCertificatesPath() const { return m_caCertificatesPath; }
    QString caBundleDigest() const { return m_caBundleDigest; }

private:
    QList<KovHttp *> m_lanes; // fixed by the constructor
    QString m_caCertificatesPath;
    QString m_caBundleDigest;
    qint16 m_concurrentPerIns = 2;
    qint16 m_maxReqCapacityPerIns = -1;
    bool m_routineLogQuiet = false;
    std::atomic<bool> m_running{false};
    QMutex m_lanesMutex; // guards m_nextLaneIndex and the settings handed to the lanes
    qint32 m_nextLaneIndex = 0;
};
