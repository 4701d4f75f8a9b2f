#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <atomic>

// What a caller keeps of a timer task: its id, and the pause switch the scheduler reads each tick.
class KOVCORE_EXPORT KovTimerTaskHandle
{
public:
    explicit KovTimerTaskHandle(int taskId);

    int taskId() const { return m_taskId; }
    bool isPaused() const { return m_paused.load(); }
    void pause() { m_paused.store(true); }
    void resume() { m_paused.store(false); }

private:
    KovTimerTaskHandle() = default;

    int m_taskId = 0;
    std::atomic<bool> m_paused{false};
};
