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
#include "VelmoraCore/request/VehicleTimeoutTarget.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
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
        qint64 atMs;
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
        if (onDestroyed)
            onDestroyed();
        if (m_queue)
            m_queue->stop();
    }

    // Makes the vehicle with its queue running, as the vehicle's set-up does.
    static std::shared_ptr<FakeQueueVehicle> create(int id)
    {
        auto vehicle = std::make_shared<FakeQueueVehicle>(id);
        vehicle->m_queue = std::make_shared<RynRequestQueueManager>(vehicle);
        vehicle->m_queue->start();
        return vehicle;
    }

    RynRequestQueueManager *queue() const { return m_queue.get(); }
    VehicleTimeoutTarget *target() { return &m_target; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // The vehicle's queued send: queue first, then the first send, counted through the queue when
    // it left.
    bool sendRequest(const std::shared_ptr<RynCmdRequestMessage> &request)
    {
        if (!m_queue->appendRequest(request, &m_target))
            return false;
        const bool sent = sendRynPFrame(request->currentRequest().frame());
        if (sent)
            m_queue->markAckExpected(request);
        return sent;
    }

    int vehicleId() const override { return m_id; }
    bool sendRynPFrame(const std::shared_ptr<_RynPFrame_t> &frame) override
    {
        const bool fromQueueThread = QThread::currentThread() != thread();
        if (fromQueueThread && queueThreadSendHook)
            queueThreadSendHook();
        {
            QMutexLocker locker(&m_mutex);
            m_sent.append({frame, m_clock.elapsed(), fromQueueThread});
        }
        return transport ? transport(frame) : true;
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
    std::function<void()> queueThreadSendHook; // runs in the queue's thread before a send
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
