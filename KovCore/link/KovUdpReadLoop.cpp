#include "KovCore/link/KovUdpReadLoop.h"

#include "KovCore/link/KovUdpSendChannel.h"

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

KovUdpReadLoop::KovUdpReadLoop(Io &io) : m_io(io) {}

void KovUdpReadLoop::setSendChannel(std::shared_ptr<KovUdpSendChannel> channel)
{
    m_sendChannel = std::move(channel);
}

void KovUdpReadLoop::opened(bool paced)
{
    m_paced = paced;
    m_lastPassCutShort = false;
    m_pacer.restart(m_io.now());
}

void KovUdpReadLoop::closing()
{
    stopPacing();
    m_lastPassCutShort = false;
}

void KovUdpReadLoop::announced()
{
    if (!m_io.bound() || m_pacer.waiting())
        return;
    // Dense traffic that nothing awaits (telemetry, heartbeats) is gathered for a moment and read
    // in one pass. The datagram announced now is left unread, so the socket's notice falls silent
    // until a read through the socket arms it again.
    const TimePoint now = m_io.now();
    if (m_paced) {
        if (const auto wait =
                m_pacer.announced(now, m_lastPassCutShort, [this] { return m_io.receiveBufferBytes(); })) {
            beginWait(now, *wait);
            if (m_pacer.waiting())
                return;
        }
    }
    readAnnounced();
}

void KovUdpReadLoop::readNow()
{
    if (m_pacer.waiting())
        timerFired();
}

void KovUdpReadLoop::timerFired()
{
    m_io.stopTimer();
    if (!m_pacer.waiting() || !m_io.bound())
        return;
    // Reading the descriptor itself leaves the socket's notice off, so no datagram wakes this
    // thread between two paced passes.
    if (m_sendChannel)
        m_sendChannel->pacing.store(false);
    if (!std::exchange(m_pacedPassContinues, false)) {
        double bufferBytes = 0;
        const std::optional<double> queued = m_io.queuedBytes(bufferBytes);
        m_pacer.waitEnded(m_io.now(), queued, bufferBytes);
    }
    int taken = 0;
    const PassEnd end = readPass(taken);
    m_pacer.took(taken);
    if (end == PassEnd::Interrupted)
        return;
    if (end == PassEnd::CutShort) {
        m_pacedPassContinues = true;
        m_io.startTimer(0ms); // the rest after whatever else waits in this thread
        return;
    }
    const TimePoint now = m_io.now();
    if (const auto wait = m_pacer.drained(now)) {
        beginWait(now, *wait);
        if (m_pacer.waiting())
            return;
    }
    // The traffic slowed down, or a reply is awaited: back to reading each datagram as it comes,
    // through the socket, which arms its notice again.
    readAnnounced();
}

void KovUdpReadLoop::sent()
{
    if (m_sendChannel && m_sendChannel->noteSend(m_io.now()))
        m_io.startTimer(0ms); // the reply is read the moment it comes from here on
}

KovUdpReadLoop::PassEnd KovUdpReadLoop::readPass(int &taken)
{
    const TimePoint passEnd = m_io.now() + kDrainPassTime;
    for (;;) {
        if (m_io.interrupted())
            return PassEnd::Interrupted;
        if (taken >= kMaxDatagramsPerPass || (taken > 0 && m_io.now() >= passEnd))
            return PassEnd::CutShort;
        const int wanted = kMaxDatagramsPerPass - taken;
        const int got = m_io.receiveBatch(wanted);
        if (got <= 0)
            return PassEnd::Drained;
        taken += got;
        if (got < wanted)
            return PassEnd::Drained; // nothing more was waiting
    }
}

void KovUdpReadLoop::readAnnounced()
{
    // Sends wait in this thread's queue for their result, so a backlog is taken in bounded passes
    // with a return to the event loop in between. The pass takes what waits in batches straight
    // from the descriptor, and ends with one read through the socket, which arms its notice again
    // (whether it finds a datagram or not); the kernel then keeps reporting what is left, so the
    // next pass follows on the next loop iteration. Nothing else may read here: the socket
    // announces a datagram only once, and an announcement whose datagram someone else took leaves
    // it silent.
    int taken = 0;
    const PassEnd end = readPass(taken);
    m_pacer.took(taken);
    m_lastPassCutShort = end == PassEnd::CutShort;
    if (end == PassEnd::Interrupted)
        return;
    if (m_io.receiveArming())
        m_pacer.took(1);
}

bool KovUdpReadLoop::quiet() const
{
    return m_sendChannel && m_io.now() - m_sendChannel->lastSendTime() > kReplyWindow;
}

bool KovUdpReadLoop::armPacing()
{
    if (!quiet())
        return false;
    m_sendChannel->pacing.store(true);
    // A send between the look above and the flag: whoever takes the flag back decides. When the
    // sender took it, its wake-up is on the way and brings the next read.
    if (!quiet() && m_sendChannel->pacing.exchange(false))
        return false;
    return true;
}

void KovUdpReadLoop::beginWait(TimePoint now, std::chrono::milliseconds wait)
{
    if (!armPacing()) {
        m_pacer.waitRefused(now);
        return;
    }
    m_pacer.waitBegan(now);
    m_io.startTimer(wait);
}

void KovUdpReadLoop::stopPacing()
{
    m_pacer.stop();
    m_pacedPassContinues = false;
    m_io.stopTimer();
    if (m_sendChannel)
        m_sendChannel->pacing.store(false);
}
