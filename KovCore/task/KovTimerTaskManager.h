#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/task/KovTimerTask.h"
#include "KovCore/task/KovTimerTaskEntity.h"
#include "KovCore/task/KovTimerTaskHandle.h"
#include "KovCore/task/KovTimerTaskTrigger.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class KovTimerTaskManagerPrivate;

// Runs periodic tasks. The manager is the timer-task thread: its owner starts it (QThread::start)
// and ends it (quit + wait); inside it a KovScheduleExecutor ticks every 50 ms and starts each due
// task on the dispatcher's pool or in the GUI thread. Tasks may be added, removed and cleared from
// any thread, before or after the thread starts.
//
// removeTask and clearTasks stop every further run of the removed tasks at once. Called from any
// other thread than the GUI thread or the timer-task thread, they also return only when no run of
// the removed tasks is in progress, except a run on the calling thread (a task may remove itself),
// so what a task captures may be destroyed once they return; there they must not be called while
// holding something the task waits for.
// In the GUI thread they do not wait for runs in progress: a pool run may itself be waiting for the
// GUI thread (a blocking queued call, a main-thread task it waits for), and the two would wait for
// each other for ever. A pool task that touches what the GUI thread may destroy right after
// removing it holds it weakly (QPointer, std::weak_ptr). The timer-task thread never waits for a
// task either.
class KOVCORE_EXPORT KovTimerTaskManager : public QThread
{
    Q_OBJECT
public:
    explicit KovTimerTaskManager(QObject *parent = nullptr);
    // Quits and joins the thread if its owner has not, then retires the remaining tasks.
    ~KovTimerTaskManager() override;

    std::shared_ptr<KovTimerTaskHandle> addTask(std::function<void()> func, const KovTimerTaskTrigger_t &trigger);
    std::shared_ptr<KovTimerTaskHandle> addTask(std::function<void()> func, int intervalMs, bool execInThreadPool);
    // Adding a task object that is already listed returns its handle and ignores the trigger.
    std::shared_ptr<KovTimerTaskHandle> addTask(std::shared_ptr<KovTimerTask> task,
                                                const KovTimerTaskTrigger_t &trigger);
    std::shared_ptr<KovTimerTaskHandle> addTask(std::shared_ptr<KovTimerTask> task, int intervalMs,
                                                bool execInThreadPool);

    void removeTask(std::shared_ptr<KovTimerTaskHandle> handle);
    // With pauseFirst set, every handle held by callers reads paused afterwards.
    void clearTasks(bool pauseFirst);

protected:
    void run() override;
    static int genTaskId();

private:
    friend class KovScheduleExecutor;

    // Whether a removal on the calling thread may wait for the removed tasks' runs to end.
    bool mayWaitForRuns() const;

    KovTimerTaskManagerPrivate *d_func() { return m_d.get(); }
    const KovTimerTaskManagerPrivate *d_func() const { return m_d.get(); }

    std::unique_ptr<KovTimerTaskManagerPrivate> m_d;

    static std::atomic<int> s_taskIdCounter;
};
