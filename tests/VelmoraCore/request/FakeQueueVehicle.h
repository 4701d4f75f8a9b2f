#pragma once

// The vehicle side of a request queue, as small as the queue needs it: it records what the queue
// sends through it, counts the acknowledgement marks, receives the time-out events and owns its
// queue the way the vehicle controller does.

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraCore/request/IRynRequestQueueVehicle.h"
#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/request/RynCmdTimeoutEvent.h"
#include "VelmoraCore/request/RynRequestQueueManager.h"
#include "VelmoraCore/request/RynRequestTimings.h"
#include "VelmoraCore/request/VehicleTimeoutTarget.h"

#include "tests/support/FastRequestTimings.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class FakeQueueVehicle : public QObject, public IRynRequestQueueVehicle
{
    Q_OBJECT
public:
    struct Sent
    {
        std::shared_ptr<_RynPFrame_t> frame;
        qint64 atMs;  // the send began
        qint64 endMs; // the transport was done with it
        bool fromQueueThread;
    };
    struct TimedOut
    {
        std::shared_ptr<RynCmdRequestMessage> request;
        qint64 atMs;
    };

    explicit FakeQueueVehicle(int id) : m_id(id), m_target(this) { m_clock.start(); }
    ~FakeQueueVehicle() override
    {
        // As a vehicle must: its queue's thread calls it without owning it.
        if (m_queue)
            m_queue->stop();
        if (onDestroyed)
            onDestroyed();
    }

    // Makes the vehicle with its queue running, as the vehicle's set-up does; the queue checks at
    // the fast period unless a test waits out the real one.
    static std::shared_ptr<FakeQueueVehicle> create(int id, int checkPeriodMs = kFastCheckPeriodMs)
    {
        auto vehicle = std::make_shared<FakeQueueVehicle>(id);
        vehicle->m_queue = std::make_shared<RynRequestQueueManager>(vehicle);
        vehicle->m_queue->setCheckPeriodMs(checkPeriodMs);
        vehicle->m_queue->start();
        return vehicle;
    }

    RynRequestQueueManager *queue() const { return m_queue.get(); }
    VehicleTimeoutTarget *target() { return &m_target; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // The vehicle's queued send: queue first, then the first send, told to the queue once over.
    bool sendRequest(const std::shared_ptr<RynCmdRequestMessage> &request)
    {
        if (!m_queue->appendRequest(request, &m_target))
            return false;
        const bool sent = sendRynPFrame(request->currentRequest().frame());
        m_queue->requestSent(request, sent);
        return sent;
    }

    int vehicleId() const override { return m_id; }
    bool sendRynPFrame(const std::shared_ptr<_RynPFrame_t> &frame) override
    {
        const bool fromQueueThread = QThread::currentThread() != thread();
        if (fromQueueThread && queueThreadSendHook)
            queueThreadSendHook();
        const qint64 atMs = m_clock.elapsed();
        const bool sent = transport ? transport(frame) : true;
        QMutexLocker locker(&m_mutex);
        m_sent.append({frame, atMs, m_clock.elapsed(), fromQueueThread});
        return sent;
    }
    void markAckExpectedForStats() override { ++ackExpected; }
    void markAckReceivedForStats() override { ++ackReceived; }
    void markAckLostForStats() override { ++ackLost; }

    QList<Sent> sent() const
    {
        QMutexLocker locker(&m_mutex);
        return m_sent;
    }
    int sentCount() const { return static_cast<int>(sent().size()); }
    QList<TimedOut> timedOut() const { return m_timedOut; }
    int timedOutCount() const { return static_cast<int>(m_timedOut.size()); }

    std::atomic_int ackExpected{0};
    std::atomic_int ackReceived{0};
    std::atomic_int ackLost{0};
    // Runs in the queue's thread before a send. Whatever it uses must outlive the queue's thread,
    // which may still run it after the test function has returned: share it, never capture a local
    // by reference.
    std::function<void()> queueThreadSendHook;
    std::function<void()> onDestroyed;
    // Where the frames go; without it every send succeeds and goes nowhere.
    std::function<bool(const std::shared_ptr<_RynPFrame_t> &)> transport;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == RynCmdTimeoutEvent::eventType()) {
            m_timedOut.append({static_cast<RynCmdTimeoutEvent *>(event)->request(), m_clock.elapsed()});
            return true;
        }
        return QObject::event(event);
    }

private:
    int m_id;
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    QList<Sent> m_sent;
    QList<TimedOut> m_timedOut;
    VehicleTimeoutTarget m_target;
    std::shared_ptr<RynRequestQueueManager> m_queue; // after the target: goes first
};

// Holds a send of the queue's thread until the test lets it go: the thread signals `entered` and
// waits for `proceed` (at most waitMs). Shared with the hook, so it outlives the test's locals.
struct SendGate
{
    explicit SendGate(bool onlyFirst = true) : onlyFirst(onlyFirst) {}

    void pass()
    {
        if (onlyFirst && used.exchange(true))
            return;
        entered.release();
        proceed.tryAcquire(1, waitMs);
        done = true;
    }

    const bool onlyFirst;
    int waitMs = 10000;
    QSemaphore entered;
    QSemaphore proceed;
    std::atomic_bool used{false};
    std::atomic_bool done{false};
};

// Frame helpers shared by the queue tests.
namespace QueueFrames {

inline std::shared_ptr<_RynPFrame_t> frame(quint8 tx, quint8 rx, quint8 seq, quint8 msgId,
                                           const QByteArray &payload = {})
{
    auto f = std::make_shared<_RynPFrame_t>();
    RynProtoHelper::packRynProtoFrame(*f, tx, rx, seq, msgId, std::vector<uint8_t>(payload.begin(), payload.end()));
    return f;
}

inline std::shared_ptr<RynCmdRequestMessage> request(quint8 vehicleId, quint8 seq, quint8 msgId,
                                                     RynCmdAckCheckMode mode, quint8 expectedLength,
                                                     quint8 expectedResult, quint32 timeoutMs, quint8 resends,
                                                     const QByteArray &payload = {})
{
    return RynCmdRequestMessage::create(frame(0x81, vehicleId, seq, msgId, payload), mode, expectedLength,
                                        expectedResult, timeoutMs, resends);
}

inline QByteArray sendBytes(const std::shared_ptr<_RynPFrame_t> &f)
{
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, *f);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace QueueFrames
