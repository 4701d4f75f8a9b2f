/*
 * Holds the parts of a timer task: the function to run, its handle, and the state that tracks
 * which threads are running it. A run must pass enterRun first and call leaveRun when it ends;
 * retire bars new runs and can wait for those already inside.
 */
#include "KovCore/task/KovTimerTask.h"
#include "KovCore/task/KovTimerTaskEntity.h"
#include "KovCore/task/KovTimerTaskHandle.h"
#include "KovCore/task/KovTimerTaskState.h"

#include <algorithm>
#include <stdexcept>

KovTimerTask::~KovTimerTask() = default;

KovDefaultTimerTask::KovDefaultTimerTask(std::function<void()> func) : m_func(std::move(func)) {}

void KovDefaultTimerTask::exec()
{
    if (m_func)
        m_func();
}

KovTimerTaskHandle::KovTimerTaskHandle(int taskId) : m_taskId(taskId) {}

bool KovTimerTaskState::enterRun()
{
    // Shares its mutex with retire: a run is either listed before retirement, and can be waited
    // for, or refused.
    std::lock_guard<std::mutex> lock(m_runMutex);
    if (m_retired)
        return false;
    m_runningThreads.push_back(std::this_thread::get_id());
    m_running.store(true);
    return true;
}

void KovTimerTaskState::leaveRun()
{
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        // Removes a single entry, since a thread may be listed twice when runs nest; m_running
        // stays true until the list is empty.
        auto it = std::find(m_runningThreads.begin(), m_runningThreads.end(), std::this_thread::get_id());
        if (it != m_runningThreads.end())
            m_runningThreads.erase(it);
        m_running.store(!m_runningThreads.empty());
    }
    m_runEnded.notify_all();
}

void KovTimerTaskState::retire(bool waitForRuns)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_runMutex);
    m_retired = true;
    if (!waitForRuns)
        return;
    // A run on this very thread is the caller itself (a task removing itself): waiting for it
    // would never end.
    m_runEnded.wait(lock, [this, self] {
        // Also true for an empty list, so with nothing running the wait returns at once.
        return std::all_of(m_runningThreads.begin(), m_runningThreads.end(),
                           [self](const std::thread::id &id) { return id == self; });
    });
}

KovTimerTaskEntity::KovTimerTaskEntity(int taskId, std::shared_ptr<KovTimerTask> task,
                                       const KovTimerTaskTrigger_t &trigger)
    : m_taskId(taskId)
    , m_task(std::move(task))
    , m_trigger(trigger)
    , m_handle(std::make_shared<KovTimerTaskHandle>(taskId))
    , m_state(std::make_shared<KovTimerTaskState>())
{
    // Tests the member because the parameter has been moved from. runEntity relies on this check
    // when it calls task()->exec() without one.
    if (!m_task)
        throw std::invalid_argument("task cannot be null");
}
