#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <functional>

// One piece of periodic work. exec() runs in a pool thread or the GUI thread, as the task's
// trigger says; an exception it throws is logged by the scheduler and the task stays scheduled.
class KOVCORE_EXPORT KovTimerTask
{
public:
    KovTimerTask() = default;
    KovTimerTask(const KovTimerTask &) = default;
    KovTimerTask &operator=(const KovTimerTask &) = default;
    virtual ~KovTimerTask();

    virtual void exec() = 0;
};

class KOVCORE_EXPORT KovDefaultTimerTask : public KovTimerTask
{
public:
    explicit KovDefaultTimerTask(std::function<void()> func);

    void exec() override;

private:
    std::function<void()> m_func;
};
