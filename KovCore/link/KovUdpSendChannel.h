#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <chrono>
#include <limits>

// Private to the UDP link.
//
// The socket's descriptor while the worker has it bound. A send to a known address goes out on it
// from the calling thread: handing it to the link thread would cost two thread wake-ups per
// datagram (there and back) and queue it behind whatever that thread is reading. The worker
// withdraws the descriptor, waiting for sends in progress, before the socket closes.
//
// It also tells the link thread when the station last sent: replies follow sends, so for a while
// after one the link reads every datagram the moment it comes; otherwise it may read on a timer.
//
// Shared by the link's thread object (any sending thread) and its worker (the link thread).
struct KovUdpSendChannel
{
    using Clock = std::chrono::steady_clock;

    QReadWriteLock lock;
    qintptr descriptor = -1;
    // Steady-clock ticks of the last send.
    std::atomic<Clock::rep> lastSend{std::numeric_limits<Clock::rep>::min() / 2};
    // The link thread reads on its timer and nothing else wakes it for a datagram: a sender that
    // finds this set takes it back and has the link thread read at once.
    std::atomic_bool pacing{false};

    // true when the sender has to wake the link thread.
    bool noteSend(Clock::time_point now = Clock::now())
    {
        lastSend.store(now.time_since_epoch().count());
        return pacing.exchange(false);
    }
    Clock::time_point lastSendTime() const { return Clock::time_point(Clock::duration(lastSend.load())); }

    void publish(qintptr socket)
    {
        QWriteLocker locker(&lock);
        descriptor = socket;
    }
    void withdraw()
    {
        QWriteLocker locker(&lock);
        descriptor = -1;
    }

    // Sends one datagram on the published descriptor from the calling thread, which holds the lock
    // for reading. Only IPv4 addresses go this way: false for any other, and for no descriptor,
    // without trying. sent: whether the datagram was handed to the network (a failure is logged).
    bool sendHere(const QByteArray &bytes, const QHostAddress &host, quint16 port, bool &sent);
};

namespace KovUdpSend {

// "ip:port", or "port" on 255.255.255.255; false (logged) for any other text. A port that is not
// a number becomes 0, which no send accepts.
bool parseDestination(const QString &destination, QHostAddress &host, quint16 &port);

void logSendFailure(const QByteArray &bytes, const QString &reason);

} // namespace KovUdpSend
