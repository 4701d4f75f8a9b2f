#include "KovTestMainThreadApp.h"
#include "tests/support/LogCapture.h"

#include "KovCore/task/KovDispatcher.h"
#include "KovCore/task/KovTimerTaskManager.h"

#include <QSemaphore>
#include <QThread>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

KovTimerTaskTrigger_t trigger(int intervalMs, bool inPool, int loopCount = -1, bool atOnce = false)
{
    KovTimerTaskTrigger_t t;
    t.intervalMs = intervalMs;
    t.execInThreadPool = inPool;
    t.loopCount = loopCount;
    t.execAtOnce = atOnce;
    return t;
}

// Counts runs and remembers where and when they happened.
struct RunLog
{
    std::atomic<int> runs{0};
    std::mutex mutex;
    std::vector<qint64> times;
    std::vector<QThread *> threads;

    void note()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            times.push_back(monotonicMs());
            threads.push_back(QThread::currentThread());
        }
        ++runs;
    }
};

// Removes its task when the test's scope ends, before the locals the task captured are gone, also
// when a check fails half-way.
class ScopedTask
{
public:
    ScopedTask(KovTimerTaskManager *manager, std::shared_ptr<KovTimerTaskHandle> handle)
        : m_manager(manager)
        , m_handle(std::move(handle))
    {}
    ~ScopedTask() { m_manager->removeTask(m_handle); }
    ScopedTask(const ScopedTask &) = delete;
    ScopedTask &operator=(const ScopedTask &) = delete;

    const std::shared_ptr<KovTimerTaskHandle> &handle() const { return m_handle; }
    KovTimerTaskHandle *operator->() const { return m_handle.get(); }

private:
    KovTimerTaskManager *m_manager;
    std::shared_ptr<KovTimerTaskHandle> m_handle;
};

class CountingTask : public KovTimerTask
{
public:
    void exec() override { ++runs; }
    std::atomic<int> runs{0};
};

// Rows for a task run in the pool and one run in the GUI thread.
void addInPoolRows()
{
    QTest::addColumn<bool>("inPool");
    QTest::newRow("pool") << true;
    QTest::newRow("gui") << false;
}

} // namespace

class TestKovTimerTaskManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void taskIdsAndDuplicates();
    void periodicPoolTask();
    void execAtOnceStartsAtFirstTick();
    void loopCountEndsTask_data();
    void loopCountEndsTask();
    void guiTaskRunsInGuiThread();
    void pauseAndResume();
    void removeWaitsForRunningTask();
    void guiThreadRemovalWhileRunWaitsForIt_data();
    void guiThreadRemovalWhileRunWaitsForIt();
    void removeFromOwnExec_data();
    void removeFromOwnExec();
    void queuedGuiRunsDroppedByRemove();
    void throwingTaskStaysScheduled_data();
    void throwingTaskStaysScheduled();
    void longRunIsNotRestartedWhileRunning();
    void clearTasks_data();
    void clearTasks();
    void quitStopsRunsAndRestartResumes();

private:
    // Waits for this many further scheduler ticks, processing events meanwhile.
    bool waitTicks(int ticks);

    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<KovTimerTaskManager> m_manager;
    std::atomic<int> m_ticks{0};
    std::shared_ptr<KovTimerTaskHandle> m_witness;
    int m_threadsAtStart = 0;
};

void TestKovTimerTaskManager::initTestCase()
{
    m_threadsAtStart = kovTestThreadCount();
    m_log = std::make_unique<LogCapture>(spdlog::level::debug);
    KovDispatcher::getInstance();
    m_manager = std::make_unique<KovTimerTaskManager>();
    m_manager->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count("<Schedule> start executor timer with interval 50"), 1, kWaitMs);
}

void TestKovTimerTaskManager::cleanupTestCase()
{
    m_manager->clearTasks(false);
    m_manager->quit();
    QVERIFY(m_manager->wait(kWaitMs));
    m_manager.reset();
    KovDispatcher::destroyInstance();
    QTRY_COMPARE_WITH_TIMEOUT(kovTestThreadCount(), m_threadsAtStart, kWaitMs);
    m_log.reset();
}

void TestKovTimerTaskManager::init()
{
    m_ticks = 0;
    m_witness = m_manager->addTask([this] { ++m_ticks; }, trigger(50, true));
    m_log->clear();
}

void TestKovTimerTaskManager::cleanup()
{
    m_manager->clearTasks(false);
    m_witness.reset();
}

bool TestKovTimerTaskManager::waitTicks(int ticks)
{
    const int target = m_ticks.load() + ticks;
    return QTest::qWaitFor([&] { return m_ticks.load() >= target; }, kWaitMs);
}

void TestKovTimerTaskManager::taskIdsAndDuplicates()
{
    // The witness added by init() was the first task of the process.
    QCOMPARE(m_witness->taskId(), 1);

    auto first = m_manager->addTask([] {}, trigger(1000, true));
    auto second = m_manager->addTask([] {}, trigger(1000, true));
    QCOMPARE(first->taskId(), 2);
    QCOMPARE(second->taskId(), 3);

    auto task = std::make_shared<CountingTask>();
    auto handle = m_manager->addTask(task, trigger(1000, true));
    auto again = m_manager->addTask(task, 50, false);
    QCOMPARE(again, handle);

    QVERIFY(!m_manager->addTask(std::shared_ptr<KovTimerTask>(), trigger(50, true)));

    // Ids are unique across managers.
    KovTimerTaskManager other;
    QCOMPARE(other.addTask([] {}, 100, true)->taskId(), handle->taskId() + 1);

    // A handle of a task that is not listed, or none at all, removes nothing.
    m_manager->removeTask(nullptr);
    m_manager->removeTask(other.addTask([] {}, 100, true));
    QVERIFY(waitTicks(2));
}

void TestKovTimerTaskManager::periodicPoolTask()
{
    RunLog log;
    const qint64 added = monotonicMs();
    ScopedTask task(m_manager.get(), m_manager->addTask([&log] { log.note(); }, trigger(100, true)));
    QTRY_VERIFY_WITH_TIMEOUT(log.runs.load() >= 4, kWaitMs);

    std::lock_guard<std::mutex> lock(log.mutex);
    for (QThread *thread : log.threads)
        QVERIFY(thread != QThread::currentThread());
    // Run n comes at the earliest at tick 2n, and ticks are at least 50 ms apart: never early.
    QVERIFY2(log.times[0] - added >= 45, qPrintable(QString::number(log.times[0] - added)));
    QVERIFY2(log.times[3] - added >= 340, qPrintable(QString::number(log.times[3] - added)));
}

void TestKovTimerTaskManager::execAtOnceStartsAtFirstTick()
{
    std::atomic<int> runs{0};
    ScopedTask task(m_manager.get(), m_manager->addTask([&runs] { ++runs; }, trigger(60000, true, -1, true)));
    QTRY_COMPARE_WITH_TIMEOUT(runs.load(), 1, kWaitMs);
    QVERIFY(waitTicks(6));
    QCOMPARE(runs.load(), 1);
}

void TestKovTimerTaskManager::loopCountEndsTask_data()
{
    QTest::addColumn<int>("loopCount");
    QTest::addColumn<bool>("inPool");
    QTest::addColumn<bool>("guiBusy");
    QTest::newRow("once, pool") << 1 << true << false;
    QTest::newRow("three times, pool") << 3 << true << false;
    QTest::newRow("twice, gui") << 2 << false << false;
    // Both runs are queued behind a busy GUI thread before either starts: the first one ending
    // must not take the second one with it, and no third run may be handed out meanwhile.
    QTest::newRow("three times, gui busy") << 3 << false << true;
}

void TestKovTimerTaskManager::loopCountEndsTask()
{
    QFETCH(int, loopCount);
    QFETCH(bool, inPool);
    QFETCH(bool, guiBusy);
    std::atomic<int> runs{0};
    ScopedTask handle(m_manager.get(), m_manager->addTask([&runs] { ++runs; }, trigger(50, inPool, loopCount)));
    if (guiBusy) {
        // Keeps the GUI thread from running anything while the scheduler hands out every run.
        const int ticksAtStart = m_ticks.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (m_ticks.load() < ticksAtStart + 2 * loopCount + 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    const std::string removed =
        "<Schedule> remove task which loop finished, taskId: " + std::to_string(handle->taskId());
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(removed), 1, kWaitMs);
    QVERIFY(waitTicks(6));
    QCOMPARE(runs.load(), loopCount);
}

void TestKovTimerTaskManager::guiTaskRunsInGuiThread()
{
    RunLog log;
    ScopedTask task(m_manager.get(), m_manager->addTask([&log] { log.note(); }, trigger(50, false)));
    QTRY_VERIFY_WITH_TIMEOUT(log.runs.load() >= 3, kWaitMs);
    std::lock_guard<std::mutex> lock(log.mutex);
    for (QThread *thread : log.threads)
        QCOMPARE(thread, QThread::currentThread());
}

void TestKovTimerTaskManager::pauseAndResume()
{
    std::atomic<int> runs{0};
    ScopedTask handle(m_manager.get(), m_manager->addTask([&runs] { ++runs; }, trigger(50, true)));
    QTRY_VERIFY_WITH_TIMEOUT(runs.load() >= 1, kWaitMs);

    handle->pause();
    QVERIFY(handle->isPaused());
    QVERIFY(waitTicks(2)); // a run dispatched just before the pause may still land
    const int paused = runs.load();
    QVERIFY(waitTicks(8));
    QCOMPARE(runs.load(), paused);

    handle->resume();
    QVERIFY(!handle->isPaused());
    QTRY_VERIFY_WITH_TIMEOUT(runs.load() > paused, kWaitMs);
}

void TestKovTimerTaskManager::removeWaitsForRunningTask()
{
    std::mutex mutex;
    std::condition_variable cv;
    bool removeCalled = false;
    bool removeReturned = false;
    std::atomic<int> runs{0};
    std::atomic<bool> returnedDuringRun{false};
    std::atomic<bool> entered{false};

    auto handle = m_manager->addTask(
        [&] {
            ++runs;
            entered = true;
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return removeCalled; });
            // Give a removeTask that does not wait every chance to come back while we still run.
            if (cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return removeReturned; }))
                returnedDuringRun = true;
        },
        trigger(50, true));
    QTRY_VERIFY_WITH_TIMEOUT(entered.load(), kWaitMs);

    std::thread remover([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            removeCalled = true;
        }
        cv.notify_all();
        m_manager->removeTask(handle);
        {
            std::lock_guard<std::mutex> lock(mutex);
            removeReturned = true;
        }
        cv.notify_all();
    });
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 std::lock_guard<std::mutex> lock(mutex);
                                 return removeReturned;
                             }()),
                             kWaitMs);
    remover.join();
    QVERIFY(!returnedDuringRun.load());
    const int runsAtRemove = runs.load();
    QVERIFY(waitTicks(6));
    QCOMPARE(runs.load(), runsAtRemove);
}

void TestKovTimerTaskManager::guiThreadRemovalWhileRunWaitsForIt_data()
{
    QTest::addColumn<bool>("clear");
    QTest::newRow("removeTask") << false;
    QTest::newRow("clearTasks") << true;
}

void TestKovTimerTaskManager::guiThreadRemovalWhileRunWaitsForIt()
{
    QFETCH(bool, clear);
    // A pool task making a blocking queued call into the GUI thread, while the GUI thread removes
    // it. The call's wait is bounded only so that a removal which waits for the run fails the test
    // instead of hanging it.
    QObject guiObject;
    std::atomic<int> entered{0};
    std::atomic<int> served{0};
    std::atomic<int> finished{0};
    auto handle = m_manager->addTask(
        [&] {
            ++entered;
            auto answered = std::make_shared<QSemaphore>();
            QMetaObject::invokeMethod(
                &guiObject,
                [&served, answered] {
                    ++served;
                    answered->release();
                },
                Qt::QueuedConnection);
            answered->tryAcquire(1, kWaitMs);
            ++finished;
        },
        trigger(50, true));

    // The GUI thread is busy elsewhere (no events served) while the run starts and calls into it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (entered.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    QVERIFY(entered.load() > 0);

    if (clear)
        m_manager->clearTasks(false);
    else
        m_manager->removeTask(handle);
    // Back at once, while the run still waits for this thread.
    QCOMPARE(finished.load(), 0);
    const int started = entered.load();

    // Once the GUI thread answers, the runs end, and none starts again.
    QTRY_COMPARE_WITH_TIMEOUT(finished.load(), started, kWaitMs);
    QCOMPARE(served.load(), started);
    if (clear)
        m_witness = m_manager->addTask([this] { ++m_ticks; }, trigger(50, true));
    QVERIFY(waitTicks(6));
    QCOMPARE(entered.load(), started);
}

void TestKovTimerTaskManager::removeFromOwnExec_data()
{
    addInPoolRows();
}

void TestKovTimerTaskManager::removeFromOwnExec()
{
    QFETCH(bool, inPool);
    std::atomic<int> runs{0};
    std::atomic<bool> removed{false};
    auto handle = std::make_shared<std::shared_ptr<KovTimerTaskHandle>>();
    std::mutex handleMutex;
    {
        std::lock_guard<std::mutex> lock(handleMutex);
        *handle = m_manager->addTask(
            [&, handle] {
                ++runs;
                std::shared_ptr<KovTimerTaskHandle> self;
                {
                    std::lock_guard<std::mutex> lock(handleMutex);
                    self = *handle;
                }
                m_manager->removeTask(self); // must not wait for itself
                removed = true;
            },
            trigger(50, inPool));
    }
    ScopedTask guard(m_manager.get(), *handle);
    QTRY_VERIFY_WITH_TIMEOUT(removed.load(), kWaitMs);
    QVERIFY(waitTicks(6));
    QCOMPARE(runs.load(), 1);
}

void TestKovTimerTaskManager::queuedGuiRunsDroppedByRemove()
{
    std::atomic<int> runs{0};
    ScopedTask handle(m_manager.get(), m_manager->addTask([&runs] { ++runs; }, trigger(50, false)));

    // Block the GUI thread (no event processing) while the scheduler posts several runs.
    const int target = m_ticks.load() + 6;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (m_ticks.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    QVERIFY(m_ticks.load() >= target);
    QCOMPARE(runs.load(), 0);

    m_manager->removeTask(handle.handle());
    QVERIFY(waitTicks(4)); // delivers the runs that were posted before the removal
    QCOMPARE(runs.load(), 0);
}

void TestKovTimerTaskManager::throwingTaskStaysScheduled_data()
{
    addInPoolRows();
}

void TestKovTimerTaskManager::throwingTaskStaysScheduled()
{
    QFETCH(bool, inPool);
    std::atomic<int> runs{0};
    ScopedTask handle(m_manager.get(), m_manager->addTask(
                                           [&runs] {
                                               ++runs;
                                               throw std::runtime_error("task failure");
                                           },
                                           trigger(50, inPool)));
    QTRY_VERIFY_WITH_TIMEOUT(runs.load() >= 3, kWaitMs);
    const std::string line =
        "<Schedule> task " + std::to_string(handle->taskId()) + " threw an exception: task failure";
    QVERIFY(m_log->count(line) >= 3);
}

void TestKovTimerTaskManager::longRunIsNotRestartedWhileRunning()
{
    // Each run lasts five ticks of a task due at every tick. Started only when not running, it gets
    // about one start per five ticks; started regardless, it would get one per tick. (A start still
    // queued in a starved pool may overlap the next one, so the rate is checked, not the overlap.)
    // A run still under way when the test ends would otherwise wait out its deadline in the pool,
    // and the pool's end waits for it.
    struct Shared
    {
        std::atomic<int> runs{0};
        std::atomic<bool> over{false};
    };
    const auto shared = std::make_shared<Shared>();
    ScopedTask task(m_manager.get(), m_manager->addTask(
                                         [shared, this] {
                                             ++shared->runs;
                                             const int until = m_ticks.load() + 5;
                                             const auto deadline =
                                                 std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
                                             while (m_ticks.load() < until && !shared->over.load()
                                                    && std::chrono::steady_clock::now() < deadline)
                                                 std::this_thread::yield();
                                         },
                                         trigger(50, true)));
    QTRY_VERIFY_WITH_TIMEOUT(shared->runs.load() >= 1, kWaitMs);
    const int first = shared->runs.load();
    QVERIFY(waitTicks(30));
    const int started = shared->runs.load() - first;
    shared->over.store(true);
    QVERIFY2(started >= 2 && started <= 12, qPrintable(QString::number(started)));
}

void TestKovTimerTaskManager::clearTasks_data()
{
    QTest::addColumn<bool>("pauseFirst");
    QTest::newRow("pause first") << true;
    QTest::newRow("keep handles") << false;
}

void TestKovTimerTaskManager::clearTasks()
{
    QFETCH(bool, pauseFirst);
    std::atomic<int> poolRuns{0};
    std::atomic<int> guiRuns{0};
    ScopedTask pool(m_manager.get(), m_manager->addTask([&poolRuns] { ++poolRuns; }, trigger(50, true)));
    ScopedTask gui(m_manager.get(), m_manager->addTask([&guiRuns] { ++guiRuns; }, trigger(50, false)));
    QTRY_VERIFY_WITH_TIMEOUT(poolRuns.load() >= 1 && guiRuns.load() >= 1, kWaitMs);

    m_manager->clearTasks(pauseFirst);
    QCOMPARE(pool->isPaused(), pauseFirst);
    QCOMPARE(gui->isPaused(), pauseFirst);
    QCOMPARE(m_witness->isPaused(), pauseFirst);
    const int poolAtClear = poolRuns.load();
    const int guiAtClear = guiRuns.load();

    // The witness went too; a new one shows the scheduler still ticks.
    m_witness = m_manager->addTask([this] { ++m_ticks; }, trigger(50, true));
    QVERIFY(waitTicks(6));
    QCOMPARE(poolRuns.load(), poolAtClear);
    QCOMPARE(guiRuns.load(), guiAtClear);
}

void TestKovTimerTaskManager::quitStopsRunsAndRestartResumes()
{
    auto other = std::make_unique<KovTimerTaskManager>();
    std::atomic<int> poolRuns{0};
    std::atomic<int> guiRuns{0};
    // Added before the thread starts: they wait for it.
    other->addTask([&poolRuns] { ++poolRuns; }, trigger(50, true));
    other->addTask([&guiRuns] { ++guiRuns; }, trigger(50, false));
    QVERIFY(waitTicks(3));
    QCOMPARE(poolRuns.load() + guiRuns.load(), 0);

    other->start();
    QTRY_VERIFY_WITH_TIMEOUT(poolRuns.load() >= 1 && guiRuns.load() >= 1, kWaitMs);

    other->quit();
    QVERIFY(other->wait(kWaitMs));
    QVERIFY(waitTicks(2));
    const int poolAtQuit = poolRuns.load();
    const int guiAtQuit = guiRuns.load();
    QVERIFY(waitTicks(6));
    QCOMPARE(poolRuns.load(), poolAtQuit);
    QCOMPARE(guiRuns.load(), guiAtQuit);

    // The task list outlives the thread; a new start picks it up.
    other->start();
    QTRY_VERIFY_WITH_TIMEOUT(poolRuns.load() > poolAtQuit && guiRuns.load() > guiAtQuit, kWaitMs);

    // Destroyed while its thread runs: it quits and joins, and nothing runs afterwards.
    other.reset();
    const int poolAtDestroy = poolRuns.load();
    const int guiAtDestroy = guiRuns.load();
    QVERIFY(waitTicks(6));
    QCOMPARE(poolRuns.load(), poolAtDestroy);
    QCOMPARE(guiRuns.load(), guiAtDestroy);
}

KOV_TEST_MAIN(TestKovTimerTaskManager)
#include "tst_kovtimertaskmanager.moc"
