/*
 * Keeps the list of periodic tasks behind one mutex and hosts, in its own thread, the scheduler
 * that works from it. Adding a task gives it a fresh id and returns a handle; removing it takes
 * the entity off the list under the lock, then retires its state with the lock released. Whether
 * retiring waits for runs in progress depends on the calling thread.
 */
#include "KovCore/task/KovTimerTaskManager.h"

#include "KovCore/task/KovDispatcher.h"
#include "KovCore/task/KovScheduleExecutor.h"
#include "KovCore/task/KovTimerTaskManager_p.h"

#include <QCoreApplication>
#include <QMetaType>

#include <mutex>

// Shared by every manager in the process, so a handle from one manager does not match a task of
// another. The increment comes before the read, so the first id is 1.
std::atomic<int> KovTimerTaskManager::s_taskIdCounter{0};

KovTimerTaskManager::KovTimerTaskManager(QObject *parent)
    : QThread(parent)
    , m_d(std::make_unique<KovTimerTaskManagerPrivate>(this))
{
    // Qt looks up the argument types of queued calls by name, so the type is registered under both
    // spellings. Once per process is enough, however many managers are made.
    static std::once_flag registered;
    std::call_once(registered, [] {
        qRegisterMetaType<std::shared_ptr<KovTimerTaskEntity>>("KovTimerTaskEntityPtr");
        qRegisterMetaType<std::shared_ptr<KovTimerTaskEntity>>("std::shared_ptr<KovTimerTaskEntity>");
    });
}

KovTimerTaskManager::~KovTimerTaskManager()
{
    // The thread must have ended before the members go, since run() uses m_d, and Qt does not
    // allow a QThread to be destroyed while it is running.
    if (isRunning()) {
        quit();
        wait();
    }
    // Runs still queued in the pool or the GUI thread must not start once the manager is gone.
    clearTasks(false);
}

std::shared_ptr<KovTimerTaskHandle> KovTimerTaskManager::addTask(std::function<void()> func,
                                                                 const KovTimerTaskTrigger_t &trigger)
{
    // Each call wraps the callable in a new task object, so adding the same function twice gives
    // two independent tasks; the duplicate check compares task pointers only.
    return addTask(std::shared_ptr<KovTimerTask>(std::make_shared<KovDefaultTimerTask>(std::move(func))), trigger);
}

std::shared_ptr<KovTimerTaskHandle> KovTimerTaskManager::addTask(std::function<void()> func, int intervalMs,
                                                                 bool execInThreadPool)
{
    KovTimerTaskTrigger_t trigger;
    trigger.intervalMs = intervalMs;
    trigger.execInThreadPool = execInThreadPool;
    return addTask(std::move(func), trigger);
}

std::shared_ptr<KovTimerTaskHandle> KovTimerTaskManager::addTask(std::shared_ptr<KovTimerTask> task,
                                                                 const KovTimerTaskTrigger_t &trigger)
{
    if (!task)
        return {};
    auto *d = d_func();
    std::lock_guard<std::mutex> lock(d->mutex);
    for (const auto &entity : d->tasks) {
        if (entity->task() == task)
            return entity->taskHandle();
    }
    auto entity = std::make_shared<KovTimerTaskEntity>(genTaskId(), std::move(task), trigger);
    d->tasks.push_back(entity);
    return entity->taskHandle();
}

std::shared_ptr<KovTimerTaskHandle> KovTimerTaskManager::addTask(std::shared_ptr<KovTimerTask> task, int intervalMs,
                                                                 bool execInThreadPool)
{
    KovTimerTaskTrigger_t trigger;
    trigger.intervalMs = intervalMs;
    trigger.execInThreadPool = execInThreadPool;
    return addTask(std::move(task), trigger);
}

void KovTimerTaskManager::removeTask(std::shared_ptr<KovTimerTaskHandle> handle)
{
    if (!handle)
        return;
    // Keeps the entity alive after it is erased, so that its state can still be retired below. It
    // stays null when the id is not listed, for example on a second removal, and the call then
    // does nothing.
    std::shared_ptr<KovTimerTaskEntity> removed;
    {
        auto *d = d_func();
        std::lock_guard<std::mutex> lock(d->mutex);
        for (auto it = d->tasks.begin(); it != d->tasks.end(); ++it) {
            if ((*it)->taskId() == handle->taskId()) {
                removed = *it;
                d->tasks.erase(it);
                break;
            }
        }
    }
    // Waited for outside the list lock: the running task may itself add or remove tasks.
    if (removed)
        removed->taskState()->retire(mayWaitForRuns());
}

void KovTimerTaskManager::clearTasks(bool pauseFirst)
{
    std::vector<std::shared_ptr<KovTimerTaskEntity>> removed;
    {
        auto *d = d_func();
        std::lock_guard<std::mutex> lock(d->mutex);
        if (pauseFirst) {
            for (const auto &entity : d->tasks)
                entity->taskHandle()->pause();
        }
        // Empties the list in one step under the lock. A task added after this goes into the fresh
        // list and is not retired by this call.
        removed.swap(d->tasks);
    }
    const bool wait = mayWaitForRuns();
    for (const auto &entity : removed)
        entity->taskState()->retire(wait);
}

void KovTimerTaskManager::run()
{
    KovDispatcher *dispatcher = KovDispatcher::getInstance();
    auto *d = d_func();
    // The scheduler is made and destroyed inside run(), hence in the timer-task thread. exec()
    // blocks until quit(), and the reset after it drops the scheduler before the thread ends.
    d->scheduler.reset();
    d->scheduler = std::make_unique<KovScheduleExecutor>(this, dispatcher);
    exec();
    d->scheduler.reset();
}

// Without an application object there is no GUI thread to recognise, so only the timer-task thread
// is refused the wait.
bool KovTimerTaskManager::mayWaitForRuns() const
{
    QThread *current = QThread::currentThread();
    if (current == this)
        return false;
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || current != app->thread();
}

int KovTimerTaskManager::genTaskId()
{
    return ++s_taskIdCounter;
}
