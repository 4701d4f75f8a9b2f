/*
 * Runs one lane: a thread whose worker, created in run(), gets the requests that other threads
 * hand in. Until the worker is announced by workerReady() and accepted in handleWorkerReady(),
 * requests wait in m_pendingRequests; afterwards they go straight to it. m_queueMutex guards the
 * worker pointer, the waiting list, the flags and the settings. Replies travel back as posted
 * events, and event() runs their callbacks in the lane object's own thread. start() must come
 * before run() reads the settings, since it copies them for that run.
 */
#include "KovCore/http/KovHttp.h"

#include "KovCore/http/KovHttpLogRedact.h"
#include "KovCore/http/KovHttpReply.h"
#include "KovCore/http/KovHttpRequest.h"
#include "KovCore/http/KovHttpWorker.h"
#include "KovCore/task/KovEventTypes.h"
#include "KovCore/util/KovLogText.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QMutexLocker>

#include <spdlog/spdlog.h>

#include <mutex>

std::atomic<qint64> KovHttp::s_seedReqId{0};

KovHttpReplyEvent::KovHttpReplyEvent(const std::shared_ptr<KovHttpReply> &reply, QEvent::Type type)
    : QEvent(type)
    , m_reply(reply)
{}

KovHttpReplyEvent::~KovHttpReplyEvent() = default;

QEvent::Type KovHttpReplyEvent::eventType()
{
    return KovEventTypes::httpReply();
}

KovHttp::KovHttp(QObject *parent) : QThread(parent)
{
    static std::once_flag registered;
    // Registration by name lets the type be used in queued calls between threads; call_once keeps
    // it to one however many lanes are built.
    std::call_once(registered,
                   [] { qRegisterMetaType<std::shared_ptr<KovHttpRequest>>("std::shared_ptr<KovHttpRequest>"); });
    // run() emits this from the lane thread while the lane object lives in its creator's thread,
    // so the slot is queued and needs an event loop there.
    connect(this, &KovHttp::workerReady, this, &KovHttp::handleWorkerReady);
}

KovHttp::~KovHttp()
{
    // Destroying a QThread that still runs aborts the program, so the thread is joined first.
    if (isRunning()) {
        quit();
        wait();
    }
}

qint64 KovHttp::genUniqueReqId()
{
    // The atomic pre-increment gives unique ids across all lanes, starting at 1.
    return ++s_seedReqId;
}

void KovHttp::appendRequest(const std::shared_ptr<KovHttpRequest> &request)
{
    if (!request)
        return;
    request->setId(genUniqueReqId());
    QMutexLocker locker(&m_queueMutex);
    if (m_stopped) {
        // Reached only by a request that raced with the manager's stop: it would wait in this
        // list for a start that may never come.
        locker.unlock();
        spdlog::warn("<http> lane({}) is stopped, request(id = {}) refused, url: {}", static_cast<const void *>(this),
                     request->id(), KovLogText::escaped(KovHttpLogRedact::url(request->url())));
        postUnsentReply(request, KovHttpLibCode::NotSent);
        return;
    }
    // Both are tested because m_isWorkerReady stays true after a run ends. Between start() and the
    // next run() it can be true with no worker, and the request must then wait. The worker is
    // called with m_queueMutex held, so it must not call back into lane methods that lock it.
    if (m_isWorkerReady && m_worker)
        m_worker->appendRequest(request);
    else
        m_pendingRequests.append(request);
}

void KovHttp::cancelRequest(const std::shared_ptr<KovHttpRequest> &request, bool discardLocalCache)
{
    if (!request)
        return;
    // Marked before the lookup, so the request carries the flag wherever it is by now. One still
    // waiting is merely taken off the list, and no reply is posted for it here.
    request->setCanceled(true, discardLocalCache);
    QMutexLocker locker(&m_queueMutex);
    if (m_isWorkerReady && m_worker)
        m_worker->cancelRequest(request);
    else
        m_pendingRequests.removeOne(request);
}

void KovHttp::start(QThread::Priority priority)
{
    {
        QMutexLocker locker(&m_queueMutex);
        m_runCaCertificatesPath = m_caCertificatesPath;
        m_runConcurrentNum = m_concurrentNum;
        m_runMaxReqCapacity = m_maxReqCapacity;
        m_runRoutineLogQuiet = m_routineLogQuiet;
        m_stopped = false;
    }
    // QThread::start() is not virtual: calling it through a QThread pointer would skip the copying
    // above and leave m_stopped set after an earlier run.
    QThread::start(priority);
}

void KovHttp::setCaCertificatesPath(const QString &path)
{
    QMutexLocker locker(&m_queueMutex);
    m_caCertificatesPath = path;
}

void KovHttp::setConcurrentNum(qint16 num)
{
    QMutexLocker locker(&m_queueMutex);
    m_concurrentNum = num;
}

void KovHttp::setMaxReqCapacity(qint16 capacity)
{
    QMutexLocker locker(&m_queueMutex);
    m_maxReqCapacity = capacity;
}

void KovHttp::setRoutineLogQuiet(bool quiet)
{
    QMutexLocker locker(&m_queueMutex);
    m_routineLogQuiet = quiet;
}

qint16 KovHttp::concurrentNum() const
{
    QMutexLocker locker(&m_queueMutex);
    return m_concurrentNum;
}

void KovHttp::postUnsentReply(const std::shared_ptr<KovHttpRequest> &request, int libCode)
{
    if (!request)
        return;
    auto reply = std::make_shared<KovHttpReply>(request);
    if (request->operPurpose() == KovHttpOperPurpose::DownloadFile)
        reply->setDownloadResult(0, libCode, nullptr);
    else
        reply->setRawData(0, QByteArray(), libCode);
    // Posted rather than called, so the callbacks run in this object's thread and not inside the
    // caller's appendRequest(). The event queue takes ownership of the event.
    QCoreApplication::postEvent(this, new KovHttpReplyEvent(reply, KovHttpReplyEvent::eventType()),
                                Qt::NormalEventPriority);
}

bool KovHttp::event(QEvent *event)
{
    if (event->type() == KovHttpReplyEvent::eventType()) {
        const std::shared_ptr<KovHttpReply> reply = static_cast<KovHttpReplyEvent *>(event)->reply();
        if (reply)
            reply->invokeCallbacks();
        return true;
    }
    return QThread::event(event);
}

void KovHttp::run()
{
    QString caPath;
    qint16 concurrentNum = 2;
    qint16 maxReqCapacity = -1;
    bool routineLogQuiet = false;
    {
        // A new worker takes requests only once handleWorkerReady has forwarded the older ones,
        // so the order of arrival survives a restart.
        QMutexLocker locker(&m_queueMutex);
        m_isWorkerReady = false;
        caPath = m_runCaCertificatesPath;
        concurrentNum = m_runConcurrentNum;
        maxReqCapacity = m_runMaxReqCapacity;
        routineLogQuiet = m_runRoutineLogQuiet;
    }

    // Created inside run() so that it comes to life in the lane thread, where exec() below serves
    // its events.
    auto *worker = new KovHttpWorker(this);
    worker->setCaCertificatesPath(caPath);
    worker->setConcurrentNum(concurrentNum);
    worker->setMaxReqCapacity(maxReqCapacity);
    worker->setRoutineLogQuiet(routineLogQuiet);
    {
        // Published only after its settings are made, and before the signal, since
        // handleWorkerReady() gives up when it finds no worker.
        QMutexLocker locker(&m_queueMutex);
        m_worker = worker;
    }
    emit workerReady();

    exec();

    {
        // Both change in one locked step: a request that saw no worker but m_stopped still false
        // would be queued instead of refused. After this no other thread can reach the worker
        // through the lane.
        QMutexLocker locker(&m_queueMutex);
        m_worker = nullptr;
        m_stopped = true;
    }
    const int running = worker->runningCount();
    const int dropped = worker->clearPendingRequests();
    if (running > 0 || dropped > 0)
        spdlog::info("<http> lane({}) stopped, dropped {} queued and {} running requests",
                     static_cast<const void *>(this), dropped, running);
    // Deleted here, in its own thread, so its open network replies go with it before the thread ends.
    delete worker;
}

void KovHttp::handleWorkerReady()
{
    QMutexLocker locker(&m_queueMutex);
    // A late notice from a run that already ended finds no worker and leaves the queue alone.
    if (!m_worker)
        return;
    // The notice does not say which run sent it. A late one may accept the next run's worker
    // early, and that run's own notice then finds an empty list.
    m_isWorkerReady = true;
    // Forwarded under the lock so that a request appended meanwhile from another thread cannot
    // overtake the ones that waited for the worker.
    const QList<std::shared_ptr<KovHttpRequest>> waiting = std::move(m_pendingRequests);
    // A moved-from list has no promised content, so it is emptied explicitly.
    m_pendingRequests.clear();
    for (const auto &request : waiting)
        m_worker->appendRequest(request);
}
