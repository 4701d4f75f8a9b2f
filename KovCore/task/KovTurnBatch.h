#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Runs a flush once per turn of a thread's event loop, however often work was marked pending for
// it meanwhile, so work that comes in many small pieces (frames, changes) is handed on in one go.
//
// Queued: mark() from any thread queues one call of the flush in the receiver's thread;
// marks until that call starts join it, and a mark made once it has started (also from inside the
// flush) queues the next one, so no mark is lost and none queues a second call. Work the caller
// adds before marking is seen by the flush that the mark runs (the flush starts after the mark it
// answers, and the pending flag is cleared before it is called). A caller that does the marked
// work itself meanwhile (a save asked for at once) says so with unmark(): the queued call then
// runs no flush.
//
// BeforeWait: markHere() from a thread that runs an event loop has the flush run in that thread
// when its loop is about to wait for more events (QAbstractEventDispatcher::aboutToBlock), so a
// burst of input read in one turn goes on once. The batch follows the last thread with a running
// loop that marked; when that thread ends, the flush runs once more there (Cause::ThreadEnded). A
// flush may hold the work back for a while (Turn::holdFor): it then runs again at the thread's
// next wait, and at the latest when the hold is over (Cause::HoldEnded), even if the thread gets
// no more input.
//
// The batch must go in the thread it was made in, after the threads that mark it stopped marking;
// work still marked then is dropped, never flushed by a batch that is gone. It may go from inside
// its own flush.
class KOVCORE_EXPORT KovTurnBatch
{
private:
    class State;

public:
    enum class Mode {
        Queued,
        BeforeWait,
    };
    enum class Cause {
        Turn,        // the queued call, or the marking thread about to wait
        HoldEnded,   // the time a flush asked to hold for is over
        ThreadEnded, // the thread that marked last has ended
    };
    enum class Marked {
        Following, // the batch already followed this thread
        NewThread, // it follows this thread from now on; the one it followed before no longer flushes
        NoLoop,    // this thread runs no event loop: nothing marked, the caller flushes itself
    };

    // What one run of the flush is, and what the flush tells the batch back.
    class Turn
    {
    public:
        Cause cause() const { return m_cause; }
        // A BeforeWait flush at the thread's wait may hold the work back.
        bool mayHold() const { return m_mayHold; }
        // The work waits up to upTo more (a hold already running is kept, not restarted); the
        // work stays marked. Only when mayHold().
        void holdFor(std::chrono::milliseconds upTo);
        // Nothing was waiting: a hold already running is left to run out.
        void nothingWaiting() { m_verdict = Verdict::Idle; }

    private:
        friend class KovTurnBatch;
        friend class KovTurnBatch::State;
        enum class Verdict { Done, Idle, Hold };
        Turn(Cause cause, bool mayHold) : m_cause(cause), m_mayHold(mayHold) {}
        Cause m_cause;
        bool m_mayHold;
        Verdict m_verdict = Verdict::Done;
        std::chrono::milliseconds m_hold{0};
    };
    using Flush = std::function<void(Turn &turn)>;

    // Queued calls go to receiver, in its thread, and are dropped when it goes; without one they go
    // to an object of the batch's own, in the thread the batch is made in.
    KovTurnBatch(Mode mode, Flush flush, QObject *receiver = nullptr);
    ~KovTurnBatch();
    KovTurnBatch(const KovTurnBatch &) = delete;
    KovTurnBatch &operator=(const KovTurnBatch &) = delete;

    // Queued only; any thread.
    void mark();
    // Queued only; in the receiver's thread, before the caller does the marked work itself: the
    // call queued already finds nothing marked, and a mark from here on queues afresh.
    void unmark() { m_hot->marked.store(false, std::memory_order_release); }
    // BeforeWait only; from the thread whose loop is to flush, which the caller passes
    // (QThread::currentThread()): a cutter marks once per datagram and has it at hand.
    Marked markHere(QThread *current)
    {
        // Inline: the common case, mark after mark from the thread followed already.
        if (m_hot->followed.load(std::memory_order_acquire) == current && current->loopLevel() > 0) {
            m_hot->marked.store(true, std::memory_order_release);
            return Marked::Following;
        }
        return follow(current);
    }

private:
    // What a mark touches, within the state.
    struct Hot
    {
        std::atomic<bool> marked{false};
        std::atomic<QThread *> followed{nullptr}; // BeforeWait
    };
    Marked follow(QThread *current);

    std::shared_ptr<State> m_state;
    Hot *m_hot = nullptr;
};
