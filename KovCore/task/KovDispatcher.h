#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QThreadPool;

// The process-wide dispatcher of background work: a thread pool for independent tasks and one
// serial thread that runs queued tasks one at a time in queue order (GUI-thread work goes through
// KovMainThreadExecEvent). getInstance is first called, and destroyInstance last called, in the
// GUI thread; neither may be called from a task of the dispatcher. A task that throws is logged and
// the dispatcher goes on.
class KOVCORE_EXPORT KovDispatcher : public QObject
{
    Q_OBJECT
public:
    static KovDispatcher *getInstance();
    // Discards queued serial tasks, joins the serial thread and waits for every pool task.
    static void destroyInstance();
    static bool isRunning();

    static void runAsyncTaskWrapper(std::function<void()> task);
    static void runAsyncTaskInQueueWrapper(std::function<void()> task);

    // Pool size for a machine with the given number of hardware threads (0: unknown).
    static int maxPoolThreadsFor(unsigned hardwareThreads);

    void runAsyncTask(std::function<void()> task);
    void runAsyncTaskInQueue(std::function<void()> task);
    void runAsyncTasksInQueue(const std::vector<std::function<void()>> &tasks);

    // Stops taking pool tasks and waits up to 3000 ms for the running ones; the serial queue goes on.
    void preDestroy();

    ~KovDispatcher() override;

private:
    KovDispatcher();
    KovDispatcher(const KovDispatcher &) = delete;
    KovDispatcher &operator=(const KovDispatcher &) = delete;

    void processPendingTasks();

    std::thread m_serialThread;
    std::mutex m_queueMutex;
    std::deque<std::function<void()>> m_pendingQueue;
    std::condition_variable m_wakeUp;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_pendingTaskCount{0};
    std::unique_ptr<QThreadPool> m_threadPool;

    static KovDispatcher *s_instance;
    static std::atomic<bool> s_running;
};
