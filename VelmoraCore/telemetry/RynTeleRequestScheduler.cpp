/*
 * Shares one repeating timer task among the vehicles of a link. Callers get the scheduler by link
 * and manager, keep it alive through their shared pointers, and join with a period and a tick;
 * each timer run then walks the entries under the mutex that joining and leaving also take.
 */
#include "VelmoraCore/telemetry/RynTeleRequestScheduler.h"

#include "KovCore/task/KovScheduleExecutor.h"
#include "KovCore/task/KovTimerTaskManager.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

using SchedulerKey = std::pair<const void *, const KovTimerTaskManager *>;

// GUI thread only, as joining is.
std::map<SchedulerKey, std::weak_ptr<RynTeleRequestScheduler>> &schedulers()
{
    static std::map<SchedulerKey, std::weak_ptr<RynTeleRequestScheduler>> byLink;
    return byLink;
}

} // namespace

RynTeleRequestScheduler::RynTeleRequestScheduler(const std::shared_ptr<KovTimerTaskManager> &taskMgr)
    : m_taskMgr(taskMgr)
{}

RynTeleRequestScheduler::~RynTeleRequestScheduler()
{
    if (!m_task)
        return;
    if (const auto taskMgr = m_taskMgr.lock())
        taskMgr->removeTask(m_task);
}

std::shared_ptr<RynTeleRequestScheduler>
RynTeleRequestScheduler::forLink(const void *link, const std::shared_ptr<KovTimerTaskManager> &taskMgr)
{
    auto &byLink = schedulers();
    // Dead entries are swept on each call, so the map does not grow as links come and go.
    for (auto it = byLink.begin(); it != byLink.end();)
        it = it->second.expired() ? byLink.erase(it) : std::next(it);
    const SchedulerKey key(link, taskMgr.get());
    // A missing key is inserted here as an empty pointer, which fails to lock and is filled in
    // below.
    if (auto existing = byLink[key].lock())
        return existing;

    std::shared_ptr<RynTeleRequestScheduler> scheduler(new RynTeleRequestScheduler(taskMgr));
    std::weak_ptr<RynTeleRequestScheduler> weak = scheduler;
    KovTimerTaskTrigger_t trigger;
    trigger.intervalMs = KovScheduleExecutor::TickIntervalMs;
    trigger.execAtOnce = false;
    trigger.loopCount = -1;
    trigger.execInThreadPool = true;
    // The task captures a weak pointer: a strong one would keep the scheduler alive through its
    // own task, and the destructor that removes the task would not run.
    scheduler->m_task = taskMgr->addTask(
        [weak] {
            if (const auto alive = weak.lock())
                alive->runDueTicks();
        },
        trigger);
    byLink[key] = scheduler;
    return scheduler;
}

void RynTeleRequestScheduler::join(const void *owner, int periodMs, Tick tick)
{
    // The mutex is not recursive and is held while ticks run, so a tick must not join or leave its
    // own scheduler.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(Entry{owner, periodMs, 0, std::move(tick)});
}

void RynTeleRequestScheduler::leave(const void *owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [owner](const Entry &entry) { return entry.owner == owner; }),
                    m_entries.end());
}

void RynTeleRequestScheduler::runDueTicks()
{
    // Held for the whole pass, so leaving can also wait for other vehicles' ticks.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry &entry : m_entries) {
        // The timer's own rule for a task of this period: due once its ticks cover the period.
        if (++entry.ticksSinceRun * KovScheduleExecutor::TickIntervalMs < entry.periodMs)
            continue;
        // Counting restarts from zero and any overshoot is dropped: if a timer tick were 20 ms, a
        // 50 ms period would run on every third pass, at 60 ms.
        entry.ticksSinceRun = 0;
        entry.tick();
    }
}
