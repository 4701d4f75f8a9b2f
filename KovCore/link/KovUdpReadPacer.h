#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

// When the UDP link thread reads: each datagram the moment the socket announces it, or a whole
// gathering of them on a timer. It holds no socket and no clock; the link thread tells it the time,
// what its reads took and what the kernel holds, and it answers read now or wait how long.
//
// While traffic is slow every datagram is read as it comes: a wake-up per datagram costs little
// then, and a datagram that waited would only be late. Dense traffic that nobody waits for (a
// fleet's telemetry and heartbeats) may wait up to kPace in the socket, so the link thread wakes
// once per wait instead of once per datagram.
//
// Dense: the last kPace or more of reading as datagrams came brought at least kDensePerMs a
// millisecond. It turns slow again as soon as a wait gathers fewer.
//
// The kernel drops what does not fit the receive buffer it granted. So waiting starts only where
// the measured rate takes kPace or more to fill a 1/kBufferShare of it, and a wait is never longer
// than lets the rate fill that share: it starts at kMinPace and grows by doubling at most (a rate
// that rises while waiting has a margin of four, twice that before the buffer is half full). A
// wait that found the buffer half full ends waiting for kRetryAfterOverfull.
//
// Replies are not its concern: the link thread refuses a wait while it expects one.
class KOVCORE_EXPORT KovUdpReadPacer
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // A wait before the next read; none: read each datagram as it comes.
    using Wait = std::optional<std::chrono::milliseconds>;

    static constexpr std::chrono::milliseconds kPace{10};
    static constexpr std::chrono::milliseconds kMinPace{1};
    static constexpr int kDensePerMs = 1;
    static constexpr std::chrono::milliseconds kRetryAfterOverfull{1000};
    static constexpr int kBufferShare = 4;

    // The link opened: reading as datagrams come, with nothing known of the traffic.
    void restart(TimePoint now);

    // Datagrams read as they came, or by a pass after a wait.
    void took(qint64 datagrams);

    // A datagram is announced while reading as they come. backlog: the last pass left more
    // waiting, which is read on first. receiveBuffer is asked for the buffer the kernel holds now,
    // in its own count, only when the rate calls for waiting.
    Wait announced(TimePoint now, bool backlog, const std::function<int()> &receiveBuffer);
    // The wait announced() or drained() gave has begun.
    void waitBegan(TimePoint now);
    // The caller could not wait (a reply is awaited): back to reading as datagrams come.
    void waitRefused(TimePoint now);

    // A wait ended (on its timer or because a reply is now awaited) with queuedBytes in a buffer
    // of bufferBytes, both as the kernel counts them; none when they could not be read.
    void waitEnded(TimePoint now, std::optional<double> queuedBytes, double bufferBytes);
    // The passes after a wait left the socket empty: the next wait, or none to read as
    // datagrams come.
    Wait drained(TimePoint now);

    // Reading on a timer: the socket's announcements are not for reading.
    bool waiting() const { return m_waiting; }
    // The socket is closing.
    void stop() { m_waiting = false; }

private:
    void restartRateWindow(TimePoint now, bool dense);

    bool m_waiting = false;
    // The next wait; zero after one that was too long, until kRetryAfterOverfull from then.
    std::chrono::milliseconds m_pace = kMinPace;
    TimePoint m_overfullAt{};
    TimePoint m_drainedAt{}; // the socket was last left empty
    // Datagrams read as they came since m_rateWindowStart; m_dense: the last whole window was dense.
    TimePoint m_rateWindowStart{};
    qint64 m_rateWindowCount = 0;
    bool m_dense = false;
    // What the last wait let gather, as the kernel counts it, and the datagrams read after it.
    double m_gatheredBytes = 0;
    double m_waitedMs = 0;
    qint64 m_takenAfterWait = 0;
    // The kernel's charge for one datagram of the traffic seen (payload and overhead), measured
    // after waits; until then a small datagram's on loopback, rounded up.
    double m_bytesPerDatagram = 1024;
};
