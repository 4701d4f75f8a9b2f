#include "KovCore/task/KovTurnBatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A thread running its event loop, stopped however the test ends.
class LoopThread
{
public:
    LoopThread()
    {
        m_inThread.moveToThread(&m_thread);
        m_thread.start();
    }
    ~LoopThread() { stop(); }

    QThread *thread() { return &m_thread; }
    void stop()
    {
        m_thread.quit();
        m_thread.wait();
    }
    // Runs call in the thread's loop and waits until it has run.
    void run(const std::function<void()> &call)
    {
        // Shared: the thread may still be leaving release() when this returns.
        const auto done = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            &m_inThread,
            [call, done] {
                call();
                done->release();
            },
            Qt::QueuedConnection);
        done->acquire();
    }
    // Posts call to the thread's loop.
    void post(const std::function<void()> &call) { QMetaObject::invokeMethod(&m_inThread, call, Qt::QueuedConnection); }

private:
    QObject m_inThread; // goes after the thread has stopped
    QThread m_thread;
};

} // namespace

class TestKovTurnBatch : public QObject
{
    Q_OBJECT
private slots:
    void queuedMarksJoinOneRun_data();
    void queuedMarksJoinOneRun();
    void markDuringTheRunQueuesTheNext();
    void unmarkedWorkIsNotFlushed_data();
    void unmarkedWorkIsNotFlushed();
    void goesSafelyWithWorkMarked_data();
    void goesSafelyWithWorkMarked();
    void beforeWaitRunsBeforeTheThreadWaits();
    void beforeWaitHoldsUntilTheNextWaitOrItsEnd_data();
    void beforeWaitHoldsUntilTheNextWaitOrItsEnd();
    void beforeWaitFollowsTheThreadThatMarksLast();
};

void TestKovTurnBatch::queuedMarksJoinOneRun_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("marksEach");
    QTest::newRow("this thread, many marks") << 0 << 100;
    QTest::newRow("four other threads at once") << 4 << 2000;
}

void TestKovTurnBatch::queuedMarksJoinOneRun()
{
    QFETCH(int, threads);
    QFETCH(int, marksEach);
    std::mutex mutex;
    std::vector<int> work; // what the callers added before marking
    std::vector<int> flushed;
    int runs = 0;
    KovTurnBatch batch(KovTurnBatch::Mode::Queued, [&](KovTurnBatch::Turn &turn) {
        QCOMPARE(QThread::currentThread(), thread());
        QCOMPARE(turn.cause(), KovTurnBatch::Cause::Turn);
        QVERIFY(!turn.mayHold());
        ++runs;
        std::lock_guard<std::mutex> lock(mutex);
        flushed.insert(flushed.end(), work.begin(), work.end());
        work.clear();
    });
    const auto markSome = [&](int first) {
        for (int i = 0; i < marksEach; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                work.push_back(first + i);
            }
            batch.mark();
        }
    };
    if (threads == 0) {
        markSome(0);
    } else {
        // The run cannot start before this thread's loop turns: every mark joins the first.
        std::vector<std::thread> markers;
        for (int t = 0; t < threads; ++t)
            markers.emplace_back(markSome, t * marksEach);
        for (std::thread &marker : markers)
            marker.join();
    }
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QCOMPARE(int(flushed.size()), qMax(threads, 1) * marksEach);
    // No further run comes: several turns later, still one.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

void TestKovTurnBatch::markDuringTheRunQueuesTheNext()
{
    std::mutex mutex;
    std::vector<int> work;
    std::vector<int> flushed;
    std::atomic<int> runs{0};
    const auto add = [&](int piece) {
        std::lock_guard<std::mutex> lock(mutex);
        work.push_back(piece);
    };
    const auto flushedCount = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return int(flushed.size());
    };
    QSemaphore runStarted;
    QSemaphore markedDuringRun;
    bool holdFirstRun = true;
    bool markFromInside = false;
    std::unique_ptr<KovTurnBatch> batch;
    batch = std::make_unique<KovTurnBatch>(KovTurnBatch::Mode::Queued, [&](KovTurnBatch::Turn &) {
        ++runs;
        {
            std::lock_guard<std::mutex> lock(mutex);
            flushed.insert(flushed.end(), work.begin(), work.end());
            work.clear();
        }
        if (holdFirstRun) {
            // Work taken; what another thread adds and marks now is for the next run.
            holdFirstRun = false;
            runStarted.release();
            markedDuringRun.acquire();
        }
        if (markFromInside) {
            markFromInside = false;
            batch->mark();
        }
    });

    // Another thread marks while the run is under way.
    std::thread marker([&] {
        add(0);
        batch->mark();
        runStarted.acquire();
        add(1);
        batch->mark();
        markedDuringRun.release();
    });
    QTRY_COMPARE(flushedCount(), 2);
    marker.join();
    QCOMPARE(runs.load(), 2);

    // The flush marks again from inside.
    markFromInside = true;
    batch->mark();
    QTRY_COMPARE(runs.load(), 4);

    // Marks racing with the runs they queue: none is lost.
    constexpr int kMarks = 20000;
    std::thread racer([&] {
        for (int i = 0; i < kMarks; ++i) {
            add(i);
            batch->mark();
        }
    });
    // Runs go on in this thread while the marks come.
    QTRY_COMPARE(flushedCount(), 2 + kMarks);
    racer.join();
    const int runsAfterAll = runs.load();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    // At most the one queued by a mark whose work an earlier run had taken already.
    QVERIFY(runs.load() <= runsAfterAll + 1);
}

void TestKovTurnBatch::unmarkedWorkIsNotFlushed_data()
{
    QTest::addColumn<bool>("markAgain");
    QTest::addColumn<bool>("toReceiver");
    QTest::newRow("done by the caller") << false << false;
    QTest::newRow("done by the caller, to a receiver") << false << true;
    QTest::newRow("done, then marked again in the same turn") << true << false;
    QTest::newRow("done, then marked again, to a receiver") << true << true;
}

void TestKovTurnBatch::unmarkedWorkIsNotFlushed()
{
    QFETCH(bool, markAgain);
    QFETCH(bool, toReceiver);
    QObject receiver;
    int runs = 0;
    KovTurnBatch batch(
        KovTurnBatch::Mode::Queued, [&](KovTurnBatch::Turn &) { ++runs; }, toReceiver ? &receiver : nullptr);
    batch.mark();
    batch.mark();
    batch.unmark();
    if (markAgain)
        batch.mark();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    // The call queued before the unmark and the one queued after it make one run between them.
    QCOMPARE(runs, markAgain ? 1 : 0);
    batch.mark();
    QTRY_COMPARE(runs, markAgain ? 2 : 1);
}

void TestKovTurnBatch::goesSafelyWithWorkMarked_data()
{
    QTest::addColumn<bool>("insideFlush");
    QTest::addColumn<bool>("toReceiver");
    QTest::newRow("run still queued") << false << false;
    QTest::newRow("run still queued to a receiver that stays") << false << true;
    QTest::newRow("from inside its own flush, marked again") << true << false;
    QTest::newRow("from inside its own flush, to a receiver that stays") << true << true;
}

void TestKovTurnBatch::goesSafelyWithWorkMarked()
{
    QFETCH(bool, insideFlush);
    QFETCH(bool, toReceiver);
    QObject receiver;
    auto runs = std::make_shared<int>(0);
    std::unique_ptr<KovTurnBatch> batch;
    batch = std::make_unique<KovTurnBatch>(
        KovTurnBatch::Mode::Queued,
        [&batch, runs](KovTurnBatch::Turn &) {
            ++*runs;
            batch->mark();
            batch.reset();
            // Still here after the batch went: the run ends normally.
            ++*runs;
        },
        toReceiver ? &receiver : nullptr);
    batch->mark();
    std::thread([&] { batch->mark(); }).join();
    if (!insideFlush)
        batch.reset();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(*runs, insideFlush ? 2 : 0);
    QVERIFY(!batch);
}

void TestKovTurnBatch::beforeWaitRunsBeforeTheThreadWaits()
{
    LoopThread link;
    std::mutex mutex;
    std::vector<KovTurnBatch::Cause> causes;
    std::vector<int> flushedAtRun;
    int work = 0; // link thread only
    QThread *ranIn = nullptr;
    const auto runs = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return int(causes.size());
    };
    KovTurnBatch batch(KovTurnBatch::Mode::BeforeWait, [&](KovTurnBatch::Turn &turn) {
        std::lock_guard<std::mutex> lock(mutex);
        ranIn = QThread::currentThread();
        causes.push_back(turn.cause());
        flushedAtRun.push_back(work);
    });
    // Several marks in one turn of the link thread's loop: one run, in that thread, after all of
    // them, as the loop is about to wait (no event comes to wake it).
    link.run([&] {
        QCOMPARE(batch.markHere(QThread::currentThread()), KovTurnBatch::Marked::NewThread);
        for (int i = 0; i < 10; ++i) {
            ++work;
            QCOMPARE(batch.markHere(QThread::currentThread()), KovTurnBatch::Marked::Following);
        }
        QCOMPARE(runs(), 0);
    });
    QTRY_COMPARE(runs(), 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(ranIn, link.thread());
        QCOMPARE(causes[0], KovTurnBatch::Cause::Turn);
        QCOMPARE(flushedAtRun[0], 10);
    }
    // A wait without a mark runs nothing.
    link.run([] {});
    link.run([] {});
    QCOMPARE(runs(), 1);

    // A thread without an event loop is told to flush by itself.
    std::thread([&] { QCOMPARE(batch.markHere(QThread::currentThread()), KovTurnBatch::Marked::NoLoop); }).join();
    // The link thread is still followed.
    link.run([&] { QCOMPARE(batch.markHere(QThread::currentThread()), KovTurnBatch::Marked::Following); });
    QTRY_COMPARE(runs(), 2);
    link.stop();
    // The thread's end runs the flush once more.
    QCOMPARE(runs(), 3);
    QCOMPARE(causes[2], KovTurnBatch::Cause::ThreadEnded);
}

void TestKovTurnBatch::beforeWaitHoldsUntilTheNextWaitOrItsEnd_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("no more input: the hold ends") << QStringLiteral("silence");
    QTest::newRow("more input: the next wait runs") << QStringLiteral("input");
    QTest::newRow("the thread ends") << QStringLiteral("end");
}

void TestKovTurnBatch::beforeWaitHoldsUntilTheNextWaitOrItsEnd()
{
    QFETCH(QString, then);
    LoopThread link;
    std::mutex mutex;
    std::vector<KovTurnBatch::Cause> causes;
    std::vector<bool> mayHold;
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    // Far longer than the test takes where it must not end the hold.
    const auto hold = then == QLatin1String("silence") ? 50ms : 60s;
    QElapsedTimer sinceMark;
    qint64 ranAfterMs = -1;
    KovTurnBatch batch(KovTurnBatch::Mode::BeforeWait, [&](KovTurnBatch::Turn &turn) {
        std::lock_guard<std::mutex> lock(mutex);
        causes.push_back(turn.cause());
        mayHold.push_back(turn.mayHold());
        if (done) {
            turn.nothingWaiting();
        } else if (!held && turn.mayHold()) {
            turn.holdFor(hold);
            held = true;
        } else {
            ranAfterMs = sinceMark.elapsed();
            done = true;
        }
    });
    link.run([&] {
        sinceMark.start();
        batch.markHere(QThread::currentThread());
    });
    QTRY_VERIFY(held.load());
    if (then == QLatin1String("input")) {
        // The held work is still marked: the next wait runs the flush without a new mark.
        link.run([] {});
    } else if (then == QLatin1String("end")) {
        link.stop();
    }
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    {
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(int(causes.size()), 2);
        QVERIFY(mayHold[0]);
        if (then == QLatin1String("silence")) {
            QCOMPARE(causes[1], KovTurnBatch::Cause::HoldEnded);
            // A coarse timer may end up to 5 % early.
            QVERIFY2(ranAfterMs >= 47, qPrintable(QString::number(ranAfterMs)));
        } else if (then == QLatin1String("input")) {
            QCOMPARE(causes[1], KovTurnBatch::Cause::Turn);
        } else {
            QCOMPARE(causes[1], KovTurnBatch::Cause::ThreadEnded);
        }
        QCOMPARE(bool(mayHold[1]), then == QLatin1String("input"));
    }
    link.stop();
}

void TestKovTurnBatch::beforeWaitFollowsTheThreadThatMarksLast()
{
    LoopThread first;
    LoopThread second;
    std::mutex mutex;
    std::vector<QThread *> ranIn;
    KovTurnBatch batch(KovTurnBatch::Mode::BeforeWait, [&](KovTurnBatch::Turn &turn) {
        std::lock_guard<std::mutex> lock(mutex);
        if (turn.cause() == KovTurnBatch::Cause::Turn)
            ranIn.push_back(QThread::currentThread());
    });
    const auto runs = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return int(ranIn.size());
    };
    first.run([&] { QCOMPARE(batch.markHere(QThread::currentThread()), KovTurnBatch::Marked::NewThread); });
    QTRY_COMPARE(runs(), 1);
    // The second thread marks and is kept from waiting; meanwhile the first one's loop turns and
    // waits without flushing what the second marked.
    QSemaphore markedInSecond;
    QSemaphore secondMayWait;
    KovTurnBatch::Marked secondMarked = KovTurnBatch::Marked::NoLoop;
    second.post([&] {
        secondMarked = batch.markHere(QThread::currentThread());
        markedInSecond.release();
        secondMayWait.acquire();
    });
    markedInSecond.acquire();
    {
        // Let go however the checks end, so the thread can be stopped.
        const auto letGo = qScopeGuard([&] { secondMayWait.release(); });
        QCOMPARE(secondMarked, KovTurnBatch::Marked::NewThread);
        first.run([] {});
        first.run([] {});
        QCOMPARE(runs(), 1);
    }
    QTRY_COMPARE(runs(), 2);
    first.run([&] { QCOMPARE(batch.markHere(QThread::currentThread()), KovTurnBatch::Marked::NewThread); });
    QTRY_COMPARE(runs(), 3);
    {
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(ranIn, (std::vector<QThread *>{first.thread(), second.thread(), first.thread()}));
    }
    // The second thread's end does not stop the first from being followed.
    second.stop();
    first.run([&] { QCOMPARE(batch.markHere(QThread::currentThread()), KovTurnBatch::Marked::Following); });
    QTRY_COMPARE(runs(), 4);
    first.stop();
}

QTEST_GUILESS_MAIN(TestKovTurnBatch)
#include "tst_kovturnbatch.moc"
