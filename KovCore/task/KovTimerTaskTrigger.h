#pragma once

#include <QtGlobal>

// The schedule of one timer task; copied into the task when it is added.
struct KovTimerTaskTrigger_t
{
    qint32 intervalMs = 60000;     // period
    bool execAtOnce = false;       // first start at the first tick instead of one period later
    qint32 loopCount = -1;         // starts after which the task is removed; 0 or less: endless
    bool execInThreadPool = false; // true: the dispatcher's pool; false: the GUI thread
};
