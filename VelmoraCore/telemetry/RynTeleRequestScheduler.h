#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KovTimerTaskHandle;
class KovTimerTaskManager;

// The telemetry request timer of one link: a single timer task on the dispatcher's pool that
// runs the request ticks of every vehicle on the link, each at its own period, so a fleet costs
// the pool one run per timer tick instead of one per vehicle. Each vehicle's period counts timer
// ticks from when it joined, as a task of its own would.
//
// Joined and left from the GUI thread; the ticks run on a pool thread. leave() returns only when
// no tick of that vehicle runs or will run.
class VELMORACORE_EXPORT RynTeleRequestScheduler
{
public:
    using Tick = std::function<void()>;

    ~RynTeleRequestScheduler();

    // The scheduler of the link (any object that stands for it) on this timer-task manager,
    // made when the link has none.
    static std::shared_ptr<RynTeleRequestScheduler> forLink(const void *link,
                                                            const std::shared_ptr<KovTimerTaskManager> &taskMgr);

    // tick runs every periodMs from now on; owner identifies the entry for leave().
    void join(const void *owner, int periodMs, Tick tick);
    void leave(const void *owner);

private:
    explicit RynTeleRequestScheduler(const std::shared_ptr<KovTimerTaskManager> &taskMgr);
    void runDueTicks();

    struct Entry
    {
        const void *owner;
        int periodMs;
        int ticksSinceRun;
        Tick tick;
    };

    std::weak_ptr<KovTimerTaskManager> m_taskMgr;
    std::shared_ptr<KovTimerTaskHandle> m_task;
    std::mutex m_mutex; // held by a pass of ticks, so leave() waits for one in progress
    std::vector<Entry> m_entries;
};
