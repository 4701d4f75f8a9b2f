#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/task/KovTimerTask.h"
#include "KovCore/task/KovTimerTaskHandle.h"
#include "KovCore/task/KovTimerTaskState.h"
#include "KovCore/task/KovTimerTaskTrigger.h"

#include <memory>

// One scheduled task as the manager keeps it; copies share the task, handle and state.
class KOVCORE_EXPORT KovTimerTaskEntity
{
public:
    // Throws std::invalid_argument("task cannot be null") for a null task.
    KovTimerTaskEntity(int taskId, std::shared_ptr<KovTimerTask> task, const KovTimerTaskTrigger_t &trigger);

    int taskId() const { return m_taskId; }
    std::shared_ptr<KovTimerTask> task() const { return m_task; }
    const KovTimerTaskTrigger_t &trigger() const { return m_trigger; }
    std::shared_ptr<KovTimerTaskHandle> taskHandle() const { return m_handle; }
    std::shared_ptr<KovTimerTaskState> taskState() const { return m_state; }

private:
    int m_taskId = 0;
    std::shared_ptr<KovTimerTask> m_task;
    KovTimerTaskTrigger_t m_trigger;
    std::shared_ptr<KovTimerTaskHandle> m_handle;
    std::shared_ptr<KovTimerTaskState> m_state;
};
