#pragma once

#include "KovCore/KovCoreGlobal.h"
#include "KovCore/link/KovUdpReadPacer.h"

#include <chrono>
#include <memory>
#include <optional>

struct KovUdpSendChannel;

// How the UDP link thread reads its socket: each datagram as the socket announces it, or, while
// dense traffic that nobody waits for gathers in the socket, on a timer, as its pacer decides. A
// backlog is taken in bounded passes with a return to the event loop between them, so requests
// queued to the link thread wait at most about a pass behind inbound traffic. Replies follow
// sends: for kReplyWindow after one, each datagram is read as it comes.
//
// It holds no socket, timer or clock: its worker hands it those as Io, and a test a simulated
// socket with a fake clock. Link thread only, as its worker.
class KOVCORE_EXPORT KovUdpReadLoop
{
public:
    using TimePoint = KovUdpReadPacer::TimePoint;

    // One receive pass ends after this many datagrams or this much time, whichever comes first.
    static constexpr int kMaxDatagramsPerPass = 64;
    static constexpr std::chrono::microseconds kDrainPassTime{1000};
    static constexpr std::chrono::milliseconds kReplyWindow{100};

    // What the loop needs of its socket, its timer and its thread.
    class Io
    {
    public:
        virtual ~Io() = default;
        virtual TimePoint now() const = 0;
        virtual bool bound() const = 0;
        // The link thread is asked to stop.
        virtual bool interrupted() const = 0;
        // Up to wanted datagrams straight from the descriptor, without waiting, each handed on;
        // the socket's notice stays as it was. What it took; 0 or less when nothing waited.
        virtual int receiveBatch(int wanted) = 0;
        // One datagram through the socket, which arms its notice again whether it finds one or
        // not; true when it found one (and handed it on).
        virtual bool receiveArming() = 0;
        // The receive buffer the kernel holds now, in its own count; 0 when it cannot be read.
        virtual int receiveBufferBytes() const = 0;
        // What waits in the socket and the buffer it is held in, as the kernel counts them; none
        // when they cannot be read.
        virtual std::optional<double> queuedBytes(double &bufferBytes) const = 0;
        // The pace timer, single shot: timerFired() after wait.
        virtual void startTimer(std::chrono::milliseconds wait) = 0;
        virtual void stopTimer() = 0;
    };

    explicit KovUdpReadLoop(Io &io);

    // Where sends made in other threads are told of; without one the loop never waits.
    void setSendChannel(std::shared_ptr<KovUdpSendChannel> channel);
    // The socket is bound. paced false: read every datagram as it comes, whatever the traffic.
    void opened(bool paced = true);
    // The socket is about to close.
    void closing();

    // The socket announced a datagram.
    void announced();
    // The pace timer fired.
    void timerFired();
    // Ends a paced wait: what came meanwhile is read now, and the datagrams after it as they come.
    void readNow();
    // The link thread itself sent a datagram.
    void sent();

    bool waiting() const { return m_pacer.waiting(); }

private:
    // How a pass of readPass ended.
    enum class PassEnd {
        Drained,     // nothing more was waiting
        CutShort,    // the pass reached its datagram or time limit with more waiting
        Interrupted, // the thread is asked to stop
    };
    // Batches straight from the descriptor, up to a pass's datagrams or time; taken counts them.
    PassEnd readPass(int &taken);
    // One bounded pass, ending with a read through the socket, which arms its notice again.
    void readAnnounced();
    // No send within the reply window.
    bool quiet() const;
    // Publishes that the link thread reads on its timer; false when a send came first.
    bool armPacing();
    // Starts the wait the pacer asked for, unless a reply is awaited.
    void beginWait(TimePoint now, std::chrono::milliseconds wait);
    void stopPacing();

    Io &m_io;
    std::shared_ptr<KovUdpSendChannel> m_sendChannel;
    KovUdpReadPacer m_pacer;
    bool m_paced = true;
    bool m_lastPassCutShort = false;   // more was waiting when the last pass ended
    bool m_pacedPassContinues = false; // the pace timer fires for the rest of a cut-short pass
};
