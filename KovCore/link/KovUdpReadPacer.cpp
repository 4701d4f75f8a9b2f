#include "KovCore/link/KovUdpReadPacer.h"

#include <algorithm>
#include <utility>

namespace {
// Datagrams a wait has to gather before the kernel's charge per datagram is taken from it.
constexpr qint64 kMeasuredDatagrams = 8;

double millisecondsOf(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}
} // namespace

void KovUdpReadPacer::restart(TimePoint now)
{
    m_waiting = false;
    m_pace = kMinPace;
    m_bytesPerDatagram = 1024;
    restartRateWindow(now, false);
}

void KovUdpReadPacer::took(qint64 datagrams)
{
    if (m_waiting)
        m_takenAfterWait += datagrams;
    else
        m_rateWindowCount += datagrams;
}

KovUdpReadPacer::Wait KovUdpReadPacer::announced(TimePoint now, bool backlog, const std::function<int()> &receiveBuffer)
{
    if (m_waiting || backlog)
        return std::nullopt;
    const auto windowLength = now - m_rateWindowStart;
    // A window closes at the first datagram after kPace: one that spans a quiet spell says slow,
    // so the datagram that ends the spell is read at once.
    if (windowLength >= kPace) {
        const double perMs = double(m_rateWindowCount) / millisecondsOf(windowLength);
        bool dense = perMs >= kDensePerMs;
        // Waiting starts only where the rate leaves the buffer's share for a whole kPace: a timer
        // on a busy machine fires late, and a reader that waits for the data itself (as when
        // reading as it comes) is woken first. Faster traffic on a small buffer is read as it
        // comes, which keeps what a plain reader keeps.
        if (dense)
            dense = double(receiveBuffer()) / kBufferShare / (perMs * m_bytesPerDatagram) >= double(kPace.count());
        restartRateWindow(now, dense);
    }
    if (!m_dense)
        return std::nullopt;
    if (m_pace.count() == 0) {
        if (now - m_overfullAt < kRetryAfterOverfull)
            return std::nullopt;
        m_pace = kMinPace;
    }
    // After a pause the rate to come is not known: the first wait is the shortest.
    if (m_pace > kMinPace && now - m_drainedAt > kPace)
        m_pace = kMinPace;
    return m_pace;
}

void KovUdpReadPacer::waitBegan(TimePoint now)
{
    m_waiting = true;
    m_drainedAt = now;
}

void KovUdpReadPacer::waitRefused(TimePoint now)
{
    // Refused after a drained wait, the traffic was still dense.
    if (std::exchange(m_waiting, false))
        restartRateWindow(now, true);
}

void KovUdpReadPacer::waitEnded(TimePoint now, std::optional<double> queuedBytes, double bufferBytes)
{
    m_takenAfterWait = 0;
    m_gatheredBytes = 0;
    m_waitedMs = 0;
    if (!queuedBytes)
        return;
    const double queued = *queuedBytes;
    const double waitedMs = millisecondsOf(now - m_drainedAt);
    m_gatheredBytes = queued;
    m_waitedMs = waitedMs;
    // Shortened at once, lengthened step by step: one quiet period says little about the next.
    auto pace = std::min(kPace, std::max(kMinPace, m_pace * 2));
    // Half full may already have overflowed on the way: how fast it came is not known then.
    if (queued * 2 >= bufferBytes) {
        pace = std::chrono::milliseconds(0);
    } else if (queued > 0 && waitedMs > 0) {
        const double fitsMs = bufferBytes / kBufferShare / (queued / waitedMs);
        pace = fitsMs < double(kMinPace.count()) ? std::chrono::milliseconds(0)
                                                 : std::min(pace, std::chrono::milliseconds(qint64(fitsMs)));
    }
    if (pace.count() == 0 && m_pace.count() != 0)
        m_overfullAt = now;
    m_pace = pace;
}

KovUdpReadPacer::Wait KovUdpReadPacer::drained(TimePoint now)
{
    m_drainedAt = now;
    // What the kernel charged for each datagram of this traffic, from a wait that gathered enough
    // of them to tell; it bounds how long the next traffic may wait before waiting starts.
    if (m_takenAfterWait >= kMeasuredDatagrams && m_gatheredBytes > 0)
        m_bytesPerDatagram = m_gatheredBytes / double(m_takenAfterWait);
    const bool slow = double(m_takenAfterWait) < m_waitedMs * kDensePerMs;
    if (!slow && m_pace.count() > 0)
        return m_pace;
    m_waiting = false;
    restartRateWindow(now, !slow);
    return std::nullopt;
}

void KovUdpReadPacer::restartRateWindow(TimePoint now, bool dense)
{
    m_rateWindowStart = now;
    m_rateWindowCount = 0;
    m_dense = dense;
}
