/*
 * Counts timer ticks for each task of the manager and hands a due one to the pool or the GUI
 * thread, where runEntity executes it. The state object shared through the entity links both
 * sides: processTimeout counts runs handed out, runEntity counts runs finished. The last finished
 * run of a limited task signals back, and the handler removes the task from the manager.
 */
#include "KovCore/task/KovScheduleExecutor.h"

#include "KovCore/task/KovDispatcher.h"
#include "KovCore/task/KovMainThreadExecEvent.h"
#include "KovCore/task/KovTimerTaskManager.h"
#include "KovCore/task/KovTimerTaskManager_p.h"

#include <QTimerEvent>

#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>

namespace {

// Start times are compared on a monotonic clock, so a wall-clock step can neither stall a task
// nor make it run twice. Offset by one: 0 means never started.
quint64 monotonicMs()
{
    using namespace std::chrono;
    return static_cast<quint64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) + 1;
}

} // namespace

KovScheduleExecutor::KovScheduleExecutor(KovTimerTaskManager *manager, KovDispatcher *dispatcher, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_dispatcher(dispatcher)
    , m_anchor(std::make_shared<Anchor>())
{
    m_anchor->executor = this;
    m_timerId = startTimer(TickIntervalMs, Qt::PreciseTimer);
    if (m_timerId != 0)
        spdlog::info("<Schedule> start executor timer with interval {}", TickIntervalMs);
    else
        spdlog::error("<Schedule> can not start a timer");
    // A run ends in a pool or GUI thread, so this connection queues the call and the removal
    // happens in the scheduler's own thread.
    connect(this, &KovScheduleExecutor::timerTaskLoopFinished, this, &KovScheduleExecutor::handleTimerTaskLoopFinished);
}

KovScheduleExecutor::~KovScheduleExecutor()
{
    // Waits for a run that is just entering or emitting its signal, but not for a task's own code,
    // which runs without this mutex.
    std::lock_guard<std::mutex> lock(m_anchor->mutex);
    m_anchor->executor = nullptr;
}

void KovScheduleExecutor::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId) {
        processTimeout();
        return;
    }
    QObject::timerEvent(event);
}

void KovScheduleExecutor::processTimeout()
{
    KovTimerTaskManager *manager = m_manager.data();
    if (!manager)
        return;
    const quint64 now = monotonicMs();
    KovTimerTaskManagerPrivate *d = manager->d_func();
    // Held for the whole walk over the tasks. Both ways of starting a run only queue it, so no
    // task code executes under this lock.
    std::lock_guard<std::mutex> lock(d->mutex);
    for (const auto &entity : d->tasks) {
        KovDispatcher *dispatcher = m_dispatcher.data();
        if (!dispatcher) {
            spdlog::error("<Schedule> dispatch is null");
            break;
        }
        const KovTimerTaskTrigger_t &trigger = entity->trigger();
        const auto state = entity->taskState();
        if (trigger.loopCount >= 1 && state->execedCount() >= trigger.loopCount)
            continue; // all its runs are handed out; it goes when the last one has ended
        state->incrementTimeoutCount();

        // With an interval of 200 ms a task is due at the fourth tick (4 * 50 >= 200); 120 ms is
        // rounded up to three ticks. execAtOnce makes the first run due at the first tick.
        const bool due = (trigger.execAtOnce && state->execedCount() == 0)
                         || static_cast<qint64>(state->timeoutCount()) * TickIntervalMs >= trigger.intervalMs;
        if (!due)
            continue;
        const quint64 last = state->lastExecedTime();
        // Checks real elapsed time as well as ticks, less one tick so that slight jitter does not
        // delay a run: 200 ms needs at least 150 ms since the last start.
        const bool spaced =
            last == 0 || static_cast<qint64>(now - last) >= static_cast<qint64>(trigger.intervalMs) - TickIntervalMs;
        // The tick count is kept here, so a task held back stays due and starts at the first tick
        // that finds it free, resumed and spaced.
        if (state->running() || entity->taskHandle()->isPaused() || !spaced)
            continue;

        // Counted at hand-out rather than at the end, so a task limited to 3 runs is not handed
        // out a fourth time while the third is still queued.
        state->incrementExecedCount();
        state->resetTimeoutCount();
        state->setLastExecedTime(now);
        std::weak_ptr<Anchor> anchor = m_anchor;
        // The shared pointer keeps the entity alive for a queued run even if the manager drops the
        // task meanwhile.
        auto runStep = [entity, anchor] { runEntity(entity, anchor); };
        if (trigger.execInThreadPool)
            dispatcher->runAsyncTask(std::move(runStep));
        else
            KovMainThreadExecEvent::post(std::move(runStep));
    }
}

void KovScheduleExecutor::runEntity(const std::shared_ptr<KovTimerTaskEntity> &entity,
                                    const std::weak_ptr<Anchor> &anchor)
{
    const auto state = entity->taskState();
    {
        // Entered under the anchor's lock: once the scheduler is gone no run starts any more.
        auto alive = anchor.lock();
        if (!alive)
            return;
        std::lock_guard<std::mutex> lock(alive->mutex);
        if (!alive->executor || !state->enterRun())
            return;
    }
    try {
        entity->task()->exec();
    } catch (const std::exception &e) {
        spdlog::error("<Schedule> task {} threw an exception: {}", entity->taskId(), e.what());
    } catch (...) {
        spdlog::error("<Schedule> task {} threw an unknown exception", entity->taskId());
    }
    state->leaveRun();

    const int finished = state->incrementFinishedCount();
    const int loopCount = entity->trigger().loopCount;
    // Compared for equality so that one run reports the end, even when runs finish on different
    // threads. A loopCount below 1 never gets here and repeats without limit.
    if (loopCount >= 1 && finished == loopCount) {
        auto alive = anchor.lock();
        if (!alive)
            return;
        // Held during the emit so that the scheduler cannot be destroyed halfway through it.
        std::lock_guard<std::mutex> lock(alive->mutex);
        if (alive->executor)
            emit alive->executor->timerTaskLoopFinished(entity);
    }
}

void KovScheduleExecutor::handleTimerTaskLoopFinished(std::shared_ptr<KovTimerTaskEntity> entity)
{
    KovTimerTaskManager *manager = m_manager.data();
    if (!entity || !manager)
        return;
    spdlog::debug("<Schedule> remove task which loop finished, taskId: {}", entity->taskId());
    manager->removeTask(entity->taskHandle());
}
