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
// removeTask and clearTasks return only when no run of the removed tasks is in progress, except a
// run on the calling thread (a task may remove itself), so what a task captures may be destroyed
// once they return. They must therefore not be called while holding something the task waits for.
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
    std::shared_ptr<KovTimerTaskHandle> addTask(std::shared_ptr<KovTimerTask> task, const KovTimerTaskTrigger_t &trigger);
    std::shared_ptr<KovTimerTaskHandle> addTask(std::shared_ptr<KovTimerTask> task, int intervalMs, bool execInThreadPool);

    void removeTask(std::shared_ptr<KovTimerTaskHandle> handle);
    // With pauseFirst set, every handle held by callers reads paused afterwards.
    void clearTasks(bool pauseFirst);

protected:
    void run() override;
    static int genTaskId();

private:
    friend class KovScheduleExecutor;
    KovTimerTaskManagerPrivate *d_func() { return m_d.get(); }
    const KovTimerTaskManagerPrivate *d_func() const { return m_d.get(); }

    std::unique_ptr<KovTimerTaskManagerPrivate> m_d;

    static std::atomic<int> s_taskIdCounter;
};
