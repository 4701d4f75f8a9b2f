#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QEvent>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class KovHttpReply;
class KovHttpRequest;
class KovHttpWorker;

// Carries a finished request's reply from the lane thread to the lane object, whose event()
// runs the reply callbacks in the thread that created the lane.
class KOVCORE_EXPORT KovHttpReplyEvent : public QEvent
{
public:
    KovHttpReplyEvent(const std::shared_ptr<KovHttpReply> &reply, QEvent::Type type);
    ~KovHttpReplyEvent() override;

    std::shared_ptr<KovHttpReply> reply() const { return m_reply; }

    // Registered once when the library loads.
    static QEvent::Type eventType();

private:
    std::shared_ptr<KovHttpReply> m_reply;
};

// One lane of the HTTP client: a thread whose worker sends the lane's requests. The lane object
// lives in the thread that created it (normally the GUI thread) and runs every reply callback
// there; appendRequest and cancelRequest may be called from any thread. Settings reach the worker
// when the thread starts.
class KOVCORE_EXPORT KovHttp : public QThread
{
    Q_OBJECT
public:
    explicit KovHttp(QObject *parent = nullptr);
    ~KovHttp() override; // quits and joins the lane thread when still running

    static qint64 genUniqueReqId();

    // Starts the lane thread with the settings made so far; later settings wait for the next start.
    void start(QThread::Priority priority = QThread::InheritPriority);

    void appendRequest(const std::shared_ptr<KovHttpRequest> &request);
    void cancelRequest(const std::shared_ptr<KovHttpRequest> &request, bool discardLocalCache);

    void setCaCertificatesPath(const QString &path);
    void setConcurrentNum(qint16 num);
    void setMaxReqCapacity(qint16 capacity);
    void setRoutineLogQuiet(bool quiet);
    qint16 concurrentNum() const;

    // Ends a request that will never go out: its reply callbacks run later in this object's thread
    // with HTTP status 0 and the given library code.
    void postUnsentReply(const std::shared_ptr<KovHttpRequest> &request, int libCode);

    bool event(QEvent *event) override;

signals:
    void workerReady();

protected:
    void run() override;

private slots:
    void handleWorkerReady();

private:
    // The worker pointer is published under the mutex: requests handed to it from another thread
    // must never meet a worker that the ending lane thread is about to delete.
    KovHttpWorker *m_worker = nullptr;
    bool m_isWorkerReady = false;
    bool m_stopped = false; // a run has ended and no new one was started
    QList<std::shared_ptr<KovHttpRequest>> m_pendingRequests;
    mutable QMutex m_queueMutex;
    QString m_caCertificatesPath;
    qint16 m_concurrentNum = 2;
    qint16 m_maxReqCapacity = -1;
    bool m_routineLogQuiet = false;
    // What the coming run hands to its worker, taken when the lane is started.
    QString m_runCaCertificatesPath;
    qint16 m_runConcurrentNum = 2;
    qint16 m_runMaxReqCapacity = -1;
    bool m_runRoutineLogQuiet = false;

    static std::atomic<qint64> s_seedReqId;
};
