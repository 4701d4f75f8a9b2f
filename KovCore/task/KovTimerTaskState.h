#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Run bookkeeping of one scheduled task, shared between the manager, the scheduler and the runs in
// flight. Times are milliseconds of a monotonic clock (0: never started).
//
// It also fences runs against removal: a run enters only while the task is not retired, and a
// waiting retire() returns only when no run is left in progress other than ones on the calling
// thread, so the owner of a removed task may be destroyed right after removeTask returns.
class KOVCORE_EXPORT KovTimerTaskState
{
public:
    bool running() const { return m_running.load(); }
    void setRunning(bool running) { m_running.store(running); }

    int timeoutCount() const { return m_timeoutCount.load(); }
    void setTimeoutCount(int count) { m_timeoutCount.store(count); }
    void incrementTimeoutCount() { ++m_timeoutCount; }
    void resetTimeoutCount() { m_timeoutCount.store(0); }

    // Runs handed out by the scheduler; a loop-limited task gets no more than its count.
    int execedCount() const { return m_execedCount.load(); }
    void incrementExecedCount() { ++m_execedCount; }
    // Runs that have ended; returns the new count. A loop-limited task is removed only when the
    // last of its runs has ended, since runs handed to a busy GUI thread may still be queued.
    int incrementFinishedCount() { return ++m_finishedCount; }

    quint64 lastExecedTime() const { return m_lastExecedTime.load(); }
    void setLastExecedTime(quint64 time) { m_lastExecedTime.store(time); }

    // False when the task has been retired: the run must not happen.
    bool enterRun();
    void leaveRun();
    // Marks the task removed: no run enters any more. With waitForRuns set, also waits for the runs
    // of other threads to end.
    void retire(bool waitForRuns);

private:
    std::atomic<bool> m_running{false};
    std::atomic<int> m_timeoutCount{0};
    std::atomic<int> m_execedCount{0};
    std::atomic<int> m_finishedCount{0};
    std::atomic<quint64> m_lastExecedTime{0};

    std::mutex m_runMutex;
    std::condition_variable m_runEnded;
    std::vector<std::thread::id> m_runningThreads;
    bool m_retired = false;
};
