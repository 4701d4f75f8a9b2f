/*
 * Holds the manager's task list, the mutex guarding it, and the scheduler that the manager's run()
 * creates and drops.
 */
#pragma once

// Private to the timer-task manager and its scheduler.

#include "KovCore/task/KovTimerTaskEntity.h"

#include <memory>
#include <mutex>
#include <vector>

class KovScheduleExecutor;
class KovTimerTaskManager;

class KovTimerTaskManagerPrivate
{
public:
    explicit KovTimerTaskManagerPrivate(KovTimerTaskManager *owner) : q(owner) {}

    KovTimerTaskManager *q = nullptr;
    std::vector<std::shared_ptr<KovTimerTaskEntity>> tasks;
    std::mutex mutex;
    // The type is only declared here; code that destroys this object needs its full definition.
    std::unique_ptr<KovScheduleExecutor> scheduler;
};
