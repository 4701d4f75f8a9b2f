/*
 * Checks a process-wide dispatcher that runs functions in a thread pool, in a serial queue and, by
 * posted events, in the main thread, and then checks its shutdown. The tasks leave their traces in
 * atomics or behind a mutex, because they write from other threads while the test thread polls;
 * that polling also runs the event loop, in which functions meant for the main thread execute. One
 * log capture and one thread count, both set up before the first getInstance(), serve the whole
 * class: log lines show what no return value tells, and the count shows that the threads are gone.
 */
#include "KovTestMainThreadApp.h"
#include "tests/support/LogCapture.h"

#include "KovCore/task/KovDispatcher.h"
#include "KovCore/task/KovMainThreadExecEvent.h"

#include <QThread>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;

// Calls a function when the last copy of it goes, so a test sees when a task was destroyed.
struct DestroyNotifier
{
    // Hold it through a shared_ptr, as the cases do: a plain copy would call the function at its
    // own end too. The call comes in whichever thread lets go last, so the function must touch
    // nothing but atomics or locked state that is still alive.
    explicit DestroyNotifier(std::function<void()> onDestroy) : onDestroy(std::move(onDestroy)) {}
    ~DestroyNotifier() { onDestroy(); }
    std::function<void()> onDestroy;
};

// A gate that opens once and stays open. Since the flag is kept, a release that comes before the
// wait still lets the waiter through.
struct Latch
{
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;

    void release()
    {
        {
            // Set under the mutex so that a waiter cannot test the flag, find it closed and then
            // fall asleep after the notification has passed.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    bool wait(int ms = kWaitMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return open; });
    }
};

} // namespace

// The dispatcher is one per process and cannot be restarted, so the cases run in this order:
// working dispatcher first, then preDestroy, then destroyInstance.
class TestKovDispatcher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void poolSize_data();
    void poolSize();
    void poolTasksRunConcurrentlyOffGuiThread();
    void serialQueueRunsOneAtATimeInOrder();
    void serialTaskQueuedFromSerialTaskRunsAfterIt();
    void mainThreadExecLandsInGuiThread();
    void throwingTaskDoesNotStopDispatcher_data();
    void throwingTaskDoesNotStopDispatcher();
    void preDestroyDropsPoolTasksKeepsQueue();
    void destroyInstanceDiscardsQueueAndJoins();

private:
    std::unique_ptr<LogCapture> m_log;
    int m_threadsAtStart = 0;
};

void TestKovDispatcher::initTestCase()
{
    m_threadsAtStart = kovTestThreadCount();
    m_log = std::make_unique<LogCapture>(spdlog::level::debug);
    QVERIFY(KovDispatcher::isRunning());
    KovDispatcher *dispatcher = KovDispatcher::getInstance();
    QVERIFY(dispatcher);
    QCOMPARE(KovDispatcher::getInstance(), dispatcher);
    const int expected = KovDispatcher::maxPoolThreadsFor(std::thread::hardware_concurrency());
    // The line must occur once although getInstance() ran twice. hardware_concurrency() may return
    // 0, which is the row "unknown" in poolSize_data.
    QCOMPARE(m_log->count("<gThreadPool> init with max threadCount = " + std::to_string(expected)), 1);
}

void TestKovDispatcher::cleanupTestCase()
{
    // Repeats the call of the last case on a full run, and does the shutdown itself when Qt Test
    // was told to run other cases.
    KovDispatcher::destroyInstance();
    QTRY_COMPARE_WITH_TIMEOUT(kovTestThreadCount(), m_threadsAtStart, kWaitMs);
    m_log.reset();
}

void TestKovDispatcher::poolSize_data()
{
    QTest::addColumn<unsigned>("hardwareThreads");
    QTest::addColumn<int>("poolThreads");
    // The steps are at 4 and 8 hardware threads: 1 and 3 give 2, 4 and 7 give 3, 8 gives 4. Higher
    // up it is about a quarter, not rounded down: 32 gives 8, and 19, where a quarter is 4.75,
    // gives 5.
    QTest::newRow("unknown") << 0u << 2;
    QTest::newRow("1") << 1u << 2;
    QTest::newRow("3") << 3u << 2;
    QTest::newRow("4") << 4u << 3;
    QTest::newRow("7") << 7u << 3;
    QTest::newRow("8") << 8u << 4;
    QTest::newRow("14") << 14u << 4;
    QTest::newRow("15") << 15u << 4;
    QTest::newRow("16") << 16u << 4;
    QTest::newRow("19") << 19u << 5;
    QTest::newRow("32") << 32u << 8;
    QTest::newRow("64") << 64u << 16;
}

void TestKovDispatcher::poolSize()
{
    QFETCH(unsigned, hardwareThreads);
    QFETCH(int, poolThreads);
    QCOMPARE(KovDispatcher::maxPoolThreadsFor(hardwareThreads), poolThreads);
}

void TestKovDispatcher::poolTasksRunConcurrentlyOffGuiThread()
{
    KovDispatcher *dispatcher = KovDispatcher::getInstance();
    QThread *gui = QThread::currentThread();

    // Two tasks that each wait for the other can only both finish when they run side by side.
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    std::atomic<int> met{0};
    std::atomic<int> onGuiThread{0};
    for (int i = 0; i < 2; ++i) {
        dispatcher->runAsyncTask([&] {
            if (QThread::currentThread() == gui)
                ++onGuiThread;
            std::unique_lock<std::mutex> lock(mutex);
            ++arrived;
            cv.notify_all();
            // The first task sleeps here with arrived at 1 and the mutex released; the second
            // raises it to 2, wakes the first and passes its own check at once. In a pool that ran
            // one task at a time the first would give up after the time limit, which leaves met at
            // 1 at most.
            if (cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return arrived >= 2; }))
                ++met;
        });
    }
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
        KovDispatcher::runAsyncTaskWrapper([&] { ++done; });
    QTRY_COMPARE_WITH_TIMEOUT(met.load(), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), 20, kWaitMs);
    QCOMPARE(onGuiThread.load(), 0);
}

void TestKovDispatcher::serialQueueRunsOneAtATimeInOrder()
{
    KovDispatcher *dispatcher = KovDispatcher::getInstance();
    constexpr int perProducer = 200;

    std::mutex orderMutex;
    std::vector<int> order;
    std::atomic<int> inFlight{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> finished{0};
    std::mutex threadMutex;
    std::vector<std::thread::id> threads;
    auto makeTask = [&](int tag) {
        return [&, tag] {
            // The increment yields the new value, so anything but 1 means that another serial task
            // is inside at the same moment.
            if (++inFlight != 1)
                ++overlaps;
            {
                std::lock_guard<std::mutex> lock(threadMutex);
                threads.push_back(std::this_thread::get_id());
            }
            {
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(tag);
            }
            std::this_thread::yield();
            --inFlight;
            // Comes last, so once the count reaches 400 no task writes to order or threads any
            // more, and the checks can read both without a lock.
            ++finished;
        };
    };

    // Producer 1 uses single appends, producer 2 batches; tags keep the producer and its sequence.
    std::thread producer1([&] {
        for (int i = 0; i < perProducer; ++i)
            dispatcher->runAsyncTaskInQueue(makeTask(i));
    });
    std::thread producer2([&] {
        for (int i = 0; i < perProducer; i += 10) {
            std::vector<std::function<void()>> batch;
            for (int k = i; k < i + 10; ++k)
                batch.push_back(makeTask(100000 + k));
            dispatcher->runAsyncTasksInQueue(batch);
        }
    });
    producer1.join();
    producer2.join();
    QTRY_COMPARE_WITH_TIMEOUT(finished.load(), 2 * perProducer, kWaitMs);

    QCOMPARE(overlaps.load(), 0);
    // Both start one below the first tag of their producer. Tags 0, 100000, 1 pass, since the
    // producers may mix freely; 0 followed by 2 would fail, because 1 is missing.
    int last1 = -1;
    int last2 = 100000 - 1;
    for (int tag : order) {
        int &last = tag >= 100000 ? last2 : last1;
        QCOMPARE(tag, last + 1);
        last = tag;
    }
    QCOMPARE(std::set<std::thread::id>(threads.begin(), threads.end()).size(), std::size_t(1));
    QVERIFY(threads.front() != std::this_thread::get_id());

    // Every task has been counted off: an empty batch logs the count back at 0.
    m_log->clear();
    dispatcher->runAsyncTasksInQueue({});
    QCOMPARE(m_log->count("<thread> serial pending task count(at add tasks): 0"), 1);
}

void TestKovDispatcher::serialTaskQueuedFromSerialTaskRunsAfterIt()
{
    KovDispatcher *dispatcher = KovDispatcher::getInstance();
    std::mutex mutex;
    QStringList steps;
    std::atomic<bool> done{false};
    auto note = [&](const QString &step) {
        std::lock_guard<std::mutex> lock(mutex);
        steps << step;
    };
    // The outer task is still on the serial thread when it appends the inner one. That must
    // neither block nor run the inner one on the spot, so "outer end" comes first.
    dispatcher->runAsyncTaskInQueue([&] {
        note(QStringLiteral("outer begin"));
        dispatcher->runAsyncTaskInQueue([&] {
            note(QStringLiteral("inner"));
            done = true;
        });
        std::this_thread::yield();
        note(QStringLiteral("outer end"));
    });
    dispatcher->runAsyncTaskInQueue(std::function<void()>()); // skipped, must not stop the queue
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), kWaitMs);
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(steps, QStringList({QStringLiteral("outer begin"), QStringLiteral("outer end"), QStringLiteral("inner")}));
}

void TestKovDispatcher::mainThreadExecLandsInGuiThread()
{
    QThread *gui = QThread::currentThread();
    std::atomic<QThread *> ranIn{nullptr};
    std::atomic<bool> posted{false};
    // Posted from a pool thread, as the timer-task scheduler does.
    KovDispatcher::getInstance()->runAsyncTask(
        [&] { posted = KovMainThreadExecEvent::post([&] { ranIn = QThread::currentThread(); }); });
    QTRY_VERIFY_WITH_TIMEOUT(ranIn.load() != nullptr, kWaitMs);
    QVERIFY(posted.load());
    QCOMPARE(ranIn.load(), gui);

    QCOMPARE(KovMainThreadExecEvent::customEventType(), KovMainThreadExecEvent::MainThreadExecEvent);
    QVERIFY(KovMainThreadExecEvent::MainThreadExecEvent >= QEvent::User);

    // Events without a function are consumed without effect.
    KovMainThreadExecEvent noProxy(nullptr, KovMainThreadExecEvent::MainThreadExecEvent);
    // sendEvent() delivers at once and returns what event() returned, which is true here because
    // the application object consumes the type. It does not take ownership, so the event can live
    // on the stack.
    QVERIFY(QCoreApplication::sendEvent(QCoreApplication::instance(), &noProxy));
    KovMainThreadExecEvent emptyFunc(std::make_unique<KovFunctions::FuncExecuteProxy>(std::function<void()>()),
                                     KovMainThreadExecEvent::MainThreadExecEvent);
    QVERIFY(QCoreApplication::sendEvent(QCoreApplication::instance(), &emptyFunc));

    // What the function captured goes with the delivered event.
    std::atomic<bool> released{false};
    auto notifier = std::make_shared<DestroyNotifier>([&] { released = true; });
    KovMainThreadExecEvent::post([notifier] {});
    // From here on the posted function holds the last reference, so released turns true when that
    // function is destroyed.
    notifier.reset();
    QTRY_VERIFY_WITH_TIMEOUT(released.load(), kWaitMs);
}

void TestKovDispatcher::throwingTaskDoesNotStopDispatcher_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stdException");
    QTest::newRow("pool, std exception") << QStringLiteral("pool") << true;
    QTest::newRow("pool, other exception") << QStringLiteral("pool") << false;
    QTest::newRow("serial, std exception") << QStringLiteral("serial") << true;
    QTest::newRow("serial, other exception") << QStringLiteral("serial") << false;
    QTest::newRow("main thread, std exception") << QStringLiteral("main") << true;
    QTest::newRow("main thread, other exception") << QStringLiteral("main") << false;
}

void TestKovDispatcher::throwingTaskDoesNotStopDispatcher()
{
    QFETCH(QString, path);
    QFETCH(bool, stdException);
    KovDispatcher *dispatcher = KovDispatcher::getInstance();
    m_log->clear();

    std::atomic<int> after{0};
    auto thrower = [stdException] {
        if (stdException)
            throw std::runtime_error("boom in task");
        // An int is not derived from std::exception, so a handler for that type alone would let it
        // pass.
        throw 42;
    };
    auto follower = [&] { ++after; };
    auto dispatch = [&](std::function<void()> task) {
        if (path == QLatin1String("pool"))
            dispatcher->runAsyncTask(std::move(task));
        else if (path == QLatin1String("serial"))
            dispatcher->runAsyncTaskInQueue(std::move(task));
        else
            KovMainThreadExecEvent::post(std::move(task));
    };
    dispatch(thrower);
    dispatch(follower);
    dispatch(thrower);
    dispatch(follower);
    QTRY_COMPARE_WITH_TIMEOUT(after.load(), 2, kWaitMs);
    // Awaited too, since in the pool both followers can be done before the throwers' lines are
    // written.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count("threw"), 2, kWaitMs);
    if (stdException)
        QCOMPARE(m_log->count("boom in task"), 2);
}

void TestKovDispatcher::preDestroyDropsPoolTasksKeepsQueue()
{
    KovDispatcher *dispatcher = KovDispatcher::getInstance();
    m_log->clear();
    dispatcher->preDestroy();
    QCOMPARE(m_log->count("<gThreadPool> wait for done succeed."), 1);
    QVERIFY(!KovDispatcher::isRunning());

    // A dropped task is destroyed before the call returns and never runs.
    for (int viaWrapper = 0; viaWrapper < 2; ++viaWrapper) {
        std::atomic<bool> ran{false};
        std::atomic<bool> destroyed{false};
        auto notifier = std::make_shared<DestroyNotifier>([&] { destroyed = true; });
        std::function<void()> task = [notifier, &ran] { ran = true; };
        notifier.reset();
        if (viaWrapper)
            KovDispatcher::runAsyncTaskWrapper(std::move(task));
        else
            dispatcher->runAsyncTask(std::move(task));
        // A moved-from std::function may still hold its target; clearing it makes sure that a
        // reference left here does not keep the notifier alive.
        task = nullptr;
        QVERIFY(destroyed.load());
        QVERIFY(!ran.load());
    }

    std::atomic<bool> serialRan{false};
    // preDestroy() ends the pool alone; the serial queue must go on taking and running tasks.
    dispatcher->runAsyncTaskInQueue([&] { serialRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(serialRan.load(), kWaitMs);
}

void TestKovDispatcher::destroyInstanceDiscardsQueueAndJoins()
{
    KovDispatcher *dispatcher = KovDispatcher::getInstance();

    // The first task holds the serial thread until the second one has been discarded, so the
    // second can only be lost by the discard, never by a race with the thread.
    Latch secondDiscarded;
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> firstFinished{false};
    std::atomic<bool> secondRan{false};
    dispatcher->runAsyncTaskInQueue([&] {
        firstStarted = true;
        secondDiscarded.wait();
        firstFinished = true;
    });
    {
        // This scope ends the local reference, so the queued function holds the last one and its
        // discard opens the latch.
        auto notifier = std::make_shared<DestroyNotifier>([&] { secondDiscarded.release(); });
        dispatcher->runAsyncTaskInQueue([notifier, &secondRan] { secondRan = true; });
    }
    // Without this the first task could still be in the queue and be discarded along with the
    // second.
    QTRY_VERIFY_WITH_TIMEOUT(firstStarted.load(), kWaitMs);

    // The queue must be emptied before the thread is joined. Discarding the second task opens the
    // latch, the first can then finish and the join returns; in the reverse order the join would
    // wait until the latch gives up after 20 seconds.
    KovDispatcher::destroyInstance();
    QVERIFY(firstFinished.load()); // joined: the running task was let finish
    QVERIFY(!secondRan.load());
    QVERIFY(!KovDispatcher::isRunning());

    // The wrappers must not bring a dispatcher back.
    m_log->clear();
    std::atomic<bool> ran{false};
    KovDispatcher::runAsyncTaskWrapper([&] { ran = true; });
    KovDispatcher::runAsyncTaskInQueueWrapper([&] { ran = true; });
    // A new dispatcher would log its pool size again, as initTestCase saw, so no such line means
    // that none was made.
    QCOMPARE(m_log->count("<gThreadPool> init"), 0);
    QVERIFY(!ran.load());
    QTRY_COMPARE_WITH_TIMEOUT(kovTestThreadCount(), m_threadsAtStart, kWaitMs);
}

// Uses the application object that executes posted functions in its event() override; with a plain
// QCoreApplication the main-thread cases would wait in vain.
KOV_TEST_MAIN(TestKovDispatcher)
#include "tst_kovdispatcher.moc"
