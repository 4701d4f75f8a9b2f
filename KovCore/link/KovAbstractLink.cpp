/*
 * Carries link requests from a front object to a worker living in another thread, and brings the
 * answers back as signals. Requests without a result travel as queued signals or lambdas; those
 * with one also block the caller on a condition variable. An open asked for before the worker
 * exists is remembered and sent when the ready notice arrives. The worker pointer is published and
 * withdrawn under one mutex, which decides whether a posted call is queued or comes to nothing.
 */
#include "KovCore/link/KovAbstractLink.h"

#include "KovCore/link/KovLinkAbstractConfig.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QtDebug>

#include <chrono>
#include <condition_variable>
#include <mutex>

KovAbstractLink::KovAbstractLink(QObject *parent) : QObject(parent) {}

KovAbstractLink::~KovAbstractLink()
{
    m_recvdDataHandleFunc = nullptr;
    storeLinkConfig(nullptr);
}

std::shared_ptr<KovLinkAbstractConfig> KovAbstractLink::linkConfig() const
{
    QMutexLocker lock(&m_linkConfigMutex);
    return m_linkConfig;
}

void KovAbstractLink::setLinkConfig(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    if (isOpen())
        return;
    storeLinkConfig(config);
}

void KovAbstractLink::storeLinkConfig(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    QMutexLocker lock(&m_linkConfigMutex);
    m_linkConfig = config;
}

void KovAbstractLink::setLinkThread(KovAbstractLinkThread *thread)
{
    m_linkThread = thread;
    connect(thread, &KovAbstractLinkThread::workerReady, this, &KovAbstractLink::ready);
    connect(thread, &KovAbstractLinkThread::openFailed, this, &KovAbstractLink::_respOpenFailed);
    connect(thread, &KovAbstractLinkThread::linkLost, this, &KovAbstractLink::_respLinkLost);
}

void KovAbstractLink::openInLinkThread(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    if (!m_linkThread)
        return;
    m_lastOpenError.clear();
    m_lastLossReason.clear();
    // The settings go first: their copy is then queued to a running worker ahead of the open that
    // uses them.
    m_linkThread->setLinkConfig(config);
    m_linkThread->openLink();
}

void KovAbstractLink::open() {}

void KovAbstractLink::close()
{
    m_lastLossReason.clear();
    if (m_linkThread)
        m_linkThread->closeLink();
}

void KovAbstractLink::registerRecvdDataHandleFunc(ReceivedDataHandleFunc func)
{
    // The thread gets its copy before func is moved from below; the other way round it could
    // receive an empty handler.
    if (m_linkThread)
        m_linkThread->registerRecvdDataHandleFunc(func);
    m_recvdDataHandleFunc = std::move(func);
}

void KovAbstractLink::unregisterRecvdDataHandleFunc()
{
    if (m_linkThread)
        m_linkThread->unregisterRecvdDataHandleFunc();
    m_recvdDataHandleFunc = nullptr;
}

bool KovAbstractLink::sendData(const QByteArray &bytes)
{
    return m_linkThread ? m_linkThread->sendData(bytes) : false;
}

bool KovAbstractLink::workerIsReady() const
{
    return m_linkThread ? m_linkThread->workerIsReady() : false;
}

bool KovAbstractLink::isOpen() const
{
    return m_isOpen.load();
}

void KovAbstractLink::stop() {}

void KovAbstractLink::_respOpenLink(bool success)
{
    // Set before the signal, so a slot called directly by openLinkResp already reads the new state
    // from isOpen().
    m_isOpen = success;
    if (success)
        m_lastOpenError.clear();
    emit openLinkResp(success);
}

void KovAbstractLink::_respOpenFailed(const QString &reason)
{
    m_lastOpenError = reason;
}

void KovAbstractLink::_respLinkLost(const QString &reason)
{
    m_lastLossReason = reason;
}

void KovAbstractLink::_respCloseLink()
{
    m_isOpen = false;
    emit linkClosed();
}

KovAbstractLinkWorker::KovAbstractLinkWorker(QObject *parent) : QObject(parent) {}

KovAbstractLinkWorker::~KovAbstractLinkWorker() = default;

void KovAbstractLinkWorker::setRecvdDataHandleFunc(ReceivedDataHandleFunc func)
{
    m_recvdDataHandleFunc = std::move(func);
}

namespace {

// One synchronous request into the link thread. The caller waits on it; the queued event that
// carries it either runs it or, when the worker goes away first, is destroyed unrun.
struct WorkerCall
{
    // A call goes Queued, Running, Done when it is carried out. From Queued it can instead become
    // Dropped, when its event is destroyed unrun, or Abandoned, when the caller gives up. Each
    // move out of Queued is made under the mutex, so only one side wins.
    enum State { Queued, Running, Done, Dropped, Abandoned };

    std::mutex mutex;
    std::condition_variable cond;
    State state = Queued;
    bool result = false;
};

struct WorkerCallGuard
{
    explicit WorkerCallGuard(std::shared_ptr<WorkerCall> c) : call(std::move(c)) {}
    // A second guard for the same call would mark it Dropped on destruction while the event was
    // still waiting to run.
    WorkerCallGuard(const WorkerCallGuard &) = delete;
    WorkerCallGuard &operator=(const WorkerCallGuard &) = delete;
    // Runs when the last copy of the queued lambda goes. After a normal run the state is no longer
    // Queued and nothing happens; otherwise the waiting caller is woken.
    ~WorkerCallGuard()
    {
        std::lock_guard<std::mutex> lock(call->mutex);
        if (call->state == WorkerCall::Queued) {
            call->state = WorkerCall::Dropped;
            call->cond.notify_all();
        }
    }

    std::shared_ptr<WorkerCall> call;
};

} // namespace

KovAbstractLinkThread::KovAbstractLinkThread(QObject *parent, HandlerDelivery handlerDelivery)
    : QThread(parent)
    , m_handlerDelivery(handlerDelivery)
{
    // Connected in the constructor, ahead of the front object's own connection, so a waiting open
    // is sent before ready is reported.
    connect(this, &KovAbstractLinkThread::workerReady, this, &KovAbstractLinkThread::onWorkerReady);
}

KovAbstractLinkThread::~KovAbstractLinkThread()
{
    QMutexLocker lock(&m_mutex);
    m_recvdDataHandleFunc = nullptr;
    m_linkConfig.reset();
}

void KovAbstractLinkThread::setLinkConfig(const std::shared_ptr<KovLinkAbstractConfig> &config)
{
    // The clone is never written again, so the link thread can read it without a lock. A null
    // config only clears the stored one; a running worker keeps its last settings.
    m_linkConfig = config ? std::shared_ptr<const KovLinkAbstractConfig>(config->clone()) : nullptr;
    postLinkConfig();
}

std::shared_ptr<const KovLinkAbstractConfig> KovAbstractLinkThread::linkConfig() const
{
    return m_linkConfig;
}

void KovAbstractLinkThread::postLinkConfig()
{
    if (!m_linkConfig)
        return;
    postToWorker(
        [config = m_linkConfig](KovAbstractLinkWorker *worker) { worker->linkConfig()->copyFrom(config.get()); });
}

void KovAbstractLinkThread::openLink()
{
    // The worker may already be up while its ready notice is still queued to this thread; the
    // open waiting for that notice then carries this request too, instead of a second answer.
    if (m_pendingOpen)
        return;
    // run() raises this flag after connecting _invokeOpen, so the signal has a receiver.
    if (m_workerReady.load()) {
        emit _invokeOpen();
        return;
    }
    m_pendingOpen = true;
    startThread();
}

void KovAbstractLinkThread::startThread()
{
    // A thread whose loop has already ended only deletes its worker before it finishes; start()
    // would do nothing on it, so the new start waits for that first.
    if (isRunning() && m_loopEnded.load())
        wait();
    // Cleared before start(), since clearing it afterwards could wipe out the mark of a run that
    // ended quickly.
    m_loopEnded = false;
    start(QThread::InheritPriority);
}

void KovAbstractLinkThread::closeLink()
{
    emit _invokeClose();
}

bool KovAbstractLinkThread::sendData(const QByteArray &bytes)
{
    return invokeInWorker([bytes](KovAbstractLinkWorker *worker) { return worker->sendData(bytes); });
}

bool KovAbstractLinkThread::sendData(const char *data, qint64 length)
{
    // QByteArray takes a negative length to mean zero-terminated text, so it must be refused here.
    // Length 0 with a valid pointer is still sent, as an empty array.
    if (!data || length < 0)
        return false;
    return sendData(QByteArray(data, static_cast<qsizetype>(length)));
}

void KovAbstractLinkThread::registerRecvdDataHandleFunc(ReceivedDataHandleFunc func)
{
    {
        QMutexLocker lock(&m_mutex);
        m_recvdDataHandleFunc = func;
    }
    // The lock above has its own scope because postToWorker takes the same non-recursive mutex and
    // would deadlock.
    if (m_handlerDelivery == HandlerDelivery::RunningWorker)
        postToWorker([func](KovAbstractLinkWorker *worker) { worker->setRecvdDataHandleFunc(func); });
}

// A running worker can still call the old handler after this returns, so whatever that handler
// captured must outlive the call.
void KovAbstractLinkThread::unregisterRecvdDataHandleFunc()
{
    {
        QMutexLocker lock(&m_mutex);
        m_recvdDataHandleFunc = nullptr;
    }
    if (m_handlerDelivery == HandlerDelivery::RunningWorker)
        postToWorker([](KovAbstractLinkWorker *worker) { worker->setRecvdDataHandleFunc(nullptr); });
}

bool KovAbstractLinkThread::workerIsReady() const
{
    return m_workerReady.load();
}

bool KovAbstractLinkThread::linkIsOpen()
{
    return invokeInWorker([](KovAbstractLinkWorker *worker) { return worker->linkIsOpen(); });
}

bool KovAbstractLinkThread::quitAndWait(int waitMs)
{
    m_pendingOpen = false;
    if (!isRunning())
        return true;
    // This only sets a flag that running code may poll; quit() is what ends the event loop, once
    // the current event returns.
    requestInterruption();
    quit();
    return wait(QDeadlineTimer(waitMs));
}

void KovAbstractLinkThread::quitAndJoin(int waitMs)
{
    if (quitAndWait(waitMs))
        return;
    qWarning("link thread still running %d ms after quit, waiting for it to end", waitMs);
    wait();
}

void KovAbstractLinkThread::run()
{
    KovAbstractLinkWorker *worker = createWorker();
    worker->setRecvdDataHandleFunc(recvdDataHandleFunc());
    connect(this, &KovAbstractLinkThread::_invokeOpen, worker, &KovAbstractLinkWorker::openLink);
    connect(this, &KovAbstractLinkThread::_invokeClose, worker, &KovAbstractLinkWorker::closeLink);
    // Queued like the kind's answers and emitted before them, so the reason is there when they come.
    connect(worker, &KovAbstractLinkWorker::openFailed, this, &KovAbstractLinkThread::openFailed);
    connect(worker, &KovAbstractLinkWorker::lost, this, &KovAbstractLinkThread::linkLost);
    connectWorker(worker);
    {
        // Published only after the handler and connections are in place, so no posted call meets a
        // half-wired worker.
        QMutexLocker lock(&m_mutex);
        m_worker = worker;
    }
    // Raised before the notice, because onWorkerReady ignores a notice that finds the flag down.
    m_workerReady = true;
    emit workerReady(true);

    exec();

    m_loopEnded = true;
    m_workerReady = false;
    {
        // Callers post while holding this mutex, so once the pointer is cleared nobody can post to
        // the worker about to be deleted.
        QMutexLocker lock(&m_mutex);
        m_worker = nullptr;
    }
    // Deleting the worker here, in its own thread, closes the device and drops the requests still
    // queued for it; callers waiting on one of them are released with a failure.
    delete worker;
}

bool KovAbstractLinkThread::invokeInWorker(const std::function<bool(KovAbstractLinkWorker *)> &call)
{
    // Queueing from the link thread would wait for an event that only this same thread could run.
    if (QThread::currentThread() == this) {
        KovAbstractLinkWorker *worker = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            worker = m_worker;
        }
        return worker ? call(worker) : false;
    }

    auto state = std::make_shared<WorkerCall>();
    {
        QMutexLocker lock(&m_mutex);
        KovAbstractLinkWorker *worker = m_worker;
        if (!worker)
            return false;
        // The local guard ends with this block, before the wait. Held longer, it would keep a
        // destroyed event from reporting Dropped.
        auto guard = std::make_shared<WorkerCallGuard>(state);
        QMetaObject::invokeMethod(
            worker,
            [worker, call, guard]() {
                WorkerCall &c = *guard->call;
                {
                    std::lock_guard<std::mutex> l(c.mutex);
                    if (c.state != WorkerCall::Queued)
                        return;
                    c.state = WorkerCall::Running;
                }
                // Runs without the call's mutex, so a caller whose time is up can look at the
                // state and see Running.
                const bool result = call(worker);
                std::lock_guard<std::mutex> l(c.mutex);
                c.result = result;
                c.state = WorkerCall::Done;
                c.cond.notify_all();
            },
            Qt::QueuedConnection);
    }

    std::unique_lock<std::mutex> lock(state->mutex);
    const auto finished = [&state]() {
        return state->state == WorkerCall::Done || state->state == WorkerCall::Dropped;
    };
    // With the limit at 5000 ms, a call begun at 4900 ms that takes 300 ms returns its real result
    // at about 5200 ms. One still Queued at 5000 ms becomes Abandoned and returns false; its event
    // later finds that state and leaves without calling the worker.
    if (!state->cond.wait_for(lock, std::chrono::milliseconds(kWorkerCallWaitMs), finished)) {
        if (state->state == WorkerCall::Queued) {
            state->state = WorkerCall::Abandoned;
            qWarning("link thread did not take a request within %d ms, request dropped", kWorkerCallWaitMs);
            return false;
        }
        // Already running: it is a short device call, so its true outcome is worth the wait.
        state->cond.wait(lock, finished);
    }
    return state->state == WorkerCall::Done && state->result;
}

void KovAbstractLinkThread::postToWorker(const std::function<void(KovAbstractLinkWorker *)> &call)
{
    QMutexLocker lock(&m_mutex);
    KovAbstractLinkWorker *worker = m_worker;
    if (!worker)
        return;
    // In the link thread the call runs at once, ahead of queued ones, and unlocked, since it may
    // come back to methods that take m_mutex.
    if (QThread::currentThread() == this) {
        lock.unlock();
        call(worker);
        return;
    }
    QMetaObject::invokeMethod(
        worker, [worker, call]() { call(worker); }, Qt::QueuedConnection);
}

ReceivedDataHandleFunc KovAbstractLinkThread::recvdDataHandleFunc() const
{
    QMutexLocker lock(&m_mutex);
    return m_recvdDataHandleFunc;
}

void KovAbstractLinkThread::onWorkerReady(bool ready)
{
    if (!ready) {
        qCritical("%s", workerNotReadyText());
        return;
    }
    // A notice from a run that has ended since (stop, then open again) leaves the open waiting
    // for the worker of the new run.
    if (!m_pendingOpen || !m_workerReady.load())
        return;
    m_pendingOpen = false;
    // Settings stored before the worker existed were posted to nobody, so they are sent now,
    // queued ahead of the open.
    postLinkConfig();
    emit _invokeOpen();
}
