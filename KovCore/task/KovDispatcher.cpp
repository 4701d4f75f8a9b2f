/*
 * Runs background tasks by two routes: runAsyncTask hands a task to the pool, while the queue
 * methods append to m_pendingQueue, which processPendingTasks empties on the serial thread.
 * m_queueMutex guards that queue and m_wakeUp wakes its reader. The static wrappers forward to the
 * single instance only while s_running is set, and nothing here sets it again once preDestroy or
 * destroyInstance has cleared it.
 */
#include "KovCore/task/KovDispatcher.h"

#include <QThreadPool>

#include <spdlog/spdlog.h>

#include <exception>

KovDispatcher *KovDispatcher::s_instance = nullptr;
std::atomic<bool> KovDispatcher::s_running{true};

namespace {

// A task that throws must not take the thread, and with it the process, down.
void runGuarded(const std::function<void()> &task, const char *where)
{
    try {
        task();
    } catch (const std::exception &e) {
        spdlog::error("{} task threw an exception: {}", where, e.what());
    } catch (...) {
        spdlog::error("{} task threw an unknown exception", where);
    }
}

} // namespace

KovDispatcher::KovDispatcher() : QObject(nullptr)
{
    m_serialThread = std::thread([this] { processPendingTasks(); });
    m_threadPool = std::make_unique<QThreadPool>();
    const int maxThreads = maxPoolThreadsFor(std::thread::hardware_concurrency());
    spdlog::info("<gThreadPool> init with max threadCount = {}", maxThreads);
    m_threadPool->setMaxThreadCount(maxThreads);
}

KovDispatcher::~KovDispatcher()
{
    std::deque<std::function<void()>> discarded;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        discarded.swap(m_pendingQueue);
        // Changed under the queue mutex: otherwise the serial thread could test its wait
        // condition, miss the notification below and sleep on, and the join would never return.
        m_running.store(false);
    }
    // What the discarded tasks captured is released here, outside the lock.
    discarded.clear();
    m_wakeUp.notify_all();
    if (m_serialThread.joinable())
        m_serialThread.join();
    // QThreadPool's destructor waits for its tasks without a time limit, unlike the wait in
    // preDestroy.
    m_threadPool.reset();
}

KovDispatcher *KovDispatcher::getInstance()
{
    if (!s_instance)
        s_instance = new KovDispatcher();
    return s_instance;
}

void KovDispatcher::destroyInstance()
{
    // Cleared before the delete, so a task that is still running has further pool work refused
    // while the instance goes down.
    s_running.store(false);
    KovDispatcher *instance = s_instance;
    if (instance) {
        delete instance;
        s_instance = nullptr;
    }
}

bool KovDispatcher::isRunning()
{
    return s_running.load();
}

// The steps meet without a jump: 14 threads give 4, 15 give (15 + 1) / 4 = 4, and 19 is the first
// to give 5. An unknown count of 0 falls in the first step and gives 2.
int KovDispatcher::maxPoolThreadsFor(unsigned hardwareThreads)
{
    if (hardwareThreads < 4)
        return 2;
    if (hardwareThreads < 8)
        return 3;
    if (hardwareThreads < 15)
        return 4;
    return static_cast<int>((hardwareThreads + 1) / 4);
}

void KovDispatcher::runAsyncTaskWrapper(std::function<void()> task)
{
    if (!s_running.load())
        return;
    getInstance()->runAsyncTask(std::move(task));
}

void KovDispatcher::runAsyncTaskInQueueWrapper(std::function<void()> task)
{
    if (!s_running.load())
        return;
    getInstance()->runAsyncTaskInQueue(std::move(task));
}

void KovDispatcher::runAsyncTask(std::function<void()> task)
{
    if (!s_running.load())
        return;
    m_threadPool->start([task = std::move(task)] {
        if (task)
            runGuarded(task, "<gThreadPool>");
    });
}

void KovDispatcher::runAsyncTaskInQueue(std::function<void()> task)
{
    if (!s_instance)
        return;
    // Counted before the push; the serial thread could otherwise finish the task first, find 0 to
    // subtract from, and leave the count one too high.
    const int count = ++m_pendingTaskCount;
    spdlog::debug("<thread> serial pending task count(at add task): {}", count);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_pendingQueue.push_back(std::move(task));
    }
    m_wakeUp.notify_all();
}

void KovDispatcher::runAsyncTasksInQueue(const std::vector<std::function<void()>> &tasks)
{
    if (!s_instance)
        return;
    const int count = (m_pendingTaskCount += static_cast<int>(tasks.size()));
    spdlog::debug("<thread> serial pending task count(at add tasks): {}", count);
    {
        // One lock for the whole batch keeps its tasks next to each other in the queue.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        for (const auto &task : tasks)
            m_pendingQueue.push_back(task);
    }
    m_wakeUp.notify_all();
}

void KovDispatcher::preDestroy()
{
    // From here the static wrappers drop serial tasks too; only direct calls to the queue methods
    // still get through. The flag goes first so that the pool is not refilled after clear() has
    // removed the tasks not yet started.
    s_running.store(false);
    m_threadPool->clear();
    if (m_threadPool->waitForDone(3000))
        spdlog::info("<gThreadPool> wait for done succeed.");
    else
        spdlog::warn("<gThreadPool> wait for done failed.");
}

void KovDispatcher::processPendingTasks()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    while (m_running.load()) {
        m_wakeUp.wait(lock, [this] { return !m_pendingQueue.empty() || !m_running.load(); });
        while (!m_pendingQueue.empty()) {
            // Taken out of the queue before unlocking, so the task runs without the mutex and may
            // queue more tasks itself.
            std::function<void()> task = std::move(m_pendingQueue.front());
            m_pendingQueue.pop_front();
            lock.unlock();
            if (task)
                runGuarded(task, "<thread> serial");
            // Released before the lock is taken again, so a captured object's destructor may queue.
            task = nullptr;
            int count = m_pendingTaskCount.load();
            // Subtracts one but never goes below 0; a failed exchange reloads count. Going from 3
            // to 2 leaves the local count at 3, hence the decrement before logging.
            while (count > 0 && !m_pendingTaskCount.compare_exchange_weak(count, count - 1)) {}
            if (count > 0)
                --count;
            spdlog::debug("<thread> serial pending task count(at process task): {}", count);
            lock.lock();
        }
    }
}
