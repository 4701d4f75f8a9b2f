#include "KovCore/task/KovTurnBatch.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

// Kept apart from the batch and shared with the calls under way: a flush may end the batch that
// runs it, and then finishes with the state still there. A marking thread reads it once per mark:
// on cache lines of its own, it is not taken away by whatever another thread writes beside it.
class alignas(64) KovTurnBatch::State
{
public:
    State(Mode mode, Flush flush) : m_mode(mode), m_flush(std::move(flush)) {}

    const Mode m_mode;
    const Flush m_flush;
    // marked: set by a mark, cleared as the flush is called. The exchange on both sides orders the
    // work a caller added before marking before the flush that the mark runs. followed: the
    // thread a BeforeWait batch follows.
    Hot m_hot;
    // In the batch's thread; the hooks below go with it, and so do the queued calls without a
    // receiver of the caller's. None when neither is wanted: the thread a batch is made in may
    // end long before the batch goes.
    QObject *m_context = nullptr;
    QObject *m_receiver = nullptr;

    // BeforeWait: the followed thread's hooks, and the timer (living in that thread) that ends
    // a hold when no more input comes.
    std::mutex m_hookMutex;
    QMetaObject::Connection m_blockConnection;
    QMetaObject::Connection m_finishConnection;
    QPointer<QTimer> m_holdTimer;
    QThread *m_holdTimerThread = nullptr; // compared with only: the timer may be going in its thread

    void runQueued()
    {
        // Cleared first: a mark from here on, even from inside the flush, queues the next turn.
        // Found clear when the caller did the work itself since.
        if (!m_hot.marked.exchange(false, std::memory_order_acq_rel))
            return;
        Turn turn(Cause::Turn, false);
        m_flush(turn);
    }

    void runHere(Cause cause)
    {
        const bool marked = m_hot.marked.exchange(false, std::memory_order_acq_rel);
        if (cause == Cause::Turn && !marked)
            return;
        QTimer *timer = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_hookMutex);
            if (m_holdTimerThread == QThread::currentThread())
                timer = m_holdTimer.data();
        }
        Turn turn(cause, cause == Cause::Turn && timer);
        m_flush(turn);
        // The timer is this thread's and goes only when the thread ends, whatever the flush did.
        if (!timer)
            return;
        switch (turn.m_verdict) {
        case Turn::Verdict::Hold:
            m_hot.marked.store(true, std::memory_order_release);
            if (!timer->isActive())
                timer->start(int(turn.m_hold.count()));
            break;
        case Turn::Verdict::Done: timer->stop(); break;
        case Turn::Verdict::Idle: break;
        }
    }

    void follow(QThread *thread, QAbstractEventDispatcher *dispatcher, const std::weak_ptr<State> &weak)
    {
        std::lock_guard<std::mutex> lock(m_hookMutex);
        QObject::disconnect(m_blockConnection);
        QObject::disconnect(m_finishConnection);
        m_hot.followed.store(thread, std::memory_order_release);
        m_blockConnection = QObject::connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_context,
            [weak] {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->runHere(Cause::Turn);
            },
            Qt::DirectConnection);
        auto *timer = new QTimer; // this thread's; it goes when the thread ends
        timer->setSingleShot(true);
        QObject::connect(
            timer, &QTimer::timeout, m_context,
            [weak] {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->runHere(Cause::HoldEnded);
            },
            Qt::DirectConnection);
        QObject::connect(thread, &QThread::finished, timer, &QObject::deleteLater, Qt::DirectConnection);
        m_finishConnection = QObject::connect(
            thread, &QThread::finished, m_context,
            [weak, thread] {
                const std::shared_ptr<State> state = weak.lock();
                if (!state)
                    return;
                // Another thread may have marked meanwhile; that one is followed on.
                QThread *followed = thread;
                state->m_hot.followed.compare_exchange_strong(followed, nullptr, std::memory_order_acq_rel);
                state->runHere(Cause::ThreadEnded);
            },
            Qt::DirectConnection);
        m_holdTimer = timer;
        m_holdTimerThread = thread;
    }
};

void KovTurnBatch::Turn::holdFor(std::chrono::milliseconds upTo)
{
    Q_ASSERT(m_mayHold);
    m_verdict = Verdict::Hold;
    m_hold = upTo;
}

KovTurnBatch::KovTurnBatch(Mode mode, Flush flush, QObject *receiver)
    : m_state(std::make_shared<State>(mode, std::move(flush)))
{
    m_hot = &m_state->m_hot;
    if (mode == Mode::BeforeWait || !receiver)
        m_state->m_context = new QObject;
    m_state->m_receiver = receiver ? receiver : m_state->m_context;
}

KovTurnBatch::~KovTurnBatch()
{
    {
        std::lock_guard<std::mutex> lock(m_state->m_hookMutex);
        QObject::disconnect(m_state->m_blockConnection);
        QObject::disconnect(m_state->m_finishConnection);
    }
    // Takes every hook with it, and the queued call unless it goes to the caller's receiver: that
    // one finds the state gone.
    delete m_state->m_context;
    m_state->m_context = nullptr;
    m_state->m_receiver = nullptr;
}

void KovTurnBatch::mark()
{
    Q_ASSERT(m_state->m_mode == Mode::Queued);
    if (m_hot->marked.exchange(true, std::memory_order_acq_rel))
        return;
    QMetaObject::invokeMethod(
        m_state->m_receiver,
        [weak = std::weak_ptr<State>(m_state)] {
            if (const std::shared_ptr<State> state = weak.lock())
                state->runQueued();
        },
        Qt::QueuedConnection);
}

KovTurnBatch::Marked KovTurnBatch::follow(QThread *thread)
{
    Q_ASSERT(m_state->m_mode == Mode::BeforeWait);
    Q_ASSERT(thread == QThread::currentThread());
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread);
    if (!dispatcher || thread->loopLevel() == 0)
        return Marked::NoLoop;
    m_state->follow(thread, dispatcher, m_state);
    m_hot->marked.store(true, std::memory_order_release);
    return Marked::NewThread;
}
