#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovDatagramSource.h"
#include "KovCore/task/KovTurnBatch.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct _RynPFrame_t;

// Hands each frame of one link manager to the receivers of the vehicle that sent it (the frame's
// sender id), so the cost of a frame does not grow with the number of vehicles on the link. A
// per-vehicle part (request queue, telemetry, parameters, routes, firmware) registers a receiver
// for its vehicle id and gets that vehicle's frames only, in arrival order, one direct call each.
// One heartbeat listener (the vehicle manager) gets every heartbeat, in order with the frames and
// before the receivers of that heartbeat's vehicle, so a vehicle made for a heartbeat gets that
// heartbeat's frame as its first.
//
// Lives in the GUI thread, like every receiver: registration, removal and delivery all happen
// there. The link threads hand their frames over with postFrames, which queues them for the GUI
// thread: one queued call carries every frame posted until the GUI thread gets to it, so under
// load the frames go over in batches instead of one event each. One call delivers for about
// kMaxDrainMs at most; what is left waits, in order, behind the thread's other events. A receiver destroyed without
// unregistering is never called again. Receivers may register and unregister, even themselves,
// from inside a delivery; one registered during a delivery gets the next frame.
class VELMORACORE_EXPORT RynFrameRouter : public QObject
{
    Q_OBJECT
public:
    using FrameHandler = std::function<void(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link)>;
    using HeartbeatHandler = std::function<void(int vehicleId, KovAbstractLink *link, const KovDatagramSource &source)>;

    // Frames one link thread hands over at once, as their checked bytes: each entry points at a
    // whole frame in one of the blocks the batch holds. The frame objects are made (and used
    // again) in the router's thread, where the receivers read them, so the link thread allocates
    // nothing per frame and no frame object goes between the threads' caches. Each frame carries
    // its sender's address and port when it came in a datagram.
    struct FrameBatch
    {
        struct Entry
        {
            const uint8_t *bytes = nullptr;
            KovAbstractLink *link = nullptr;
            KovDatagramSource source; // none on a byte stream
        };

        std::vector<Entry> entries;
        std::vector<std::shared_ptr<const void>> blocks;

        bool empty() const { return entries.empty(); }
        void clear();
        void swap(FrameBatch &other) noexcept;
        // Moves other's frames behind these; other is left empty.
        void append(FrameBatch &other);
    };

    explicit RynFrameRouter(QObject *parent = nullptr);
    ~RynFrameRouter() override;

    // false (and nothing registered) for an id outside 0..255, a null receiver, an empty handler
    // or a receiver of another thread. Registering a receiver again for the same id replaces its
    // handler, and it then comes last.
    bool registerReceiver(int vehicleId, QObject *receiver, FrameHandler handler);
    // A slot that takes the frame by reference gets the router's own pointer; one that takes it by
    // value costs a reference count (two atomic operations) per frame.
    template <typename Receiver>
    bool registerReceiver(int vehicleId, Receiver *receiver,
                          void (Receiver::*slot)(const std::shared_ptr<_RynPFrame_t> &, KovAbstractLink *))
    {
        return registerReceiver(vehicleId, static_cast<QObject *>(receiver),
                                [receiver, slot](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link) {
                                    (receiver->*slot)(frame, link);
                                });
    }
    template <typename Receiver>
    bool registerReceiver(int vehicleId, Receiver *receiver,
                          void (Receiver::*slot)(std::shared_ptr<_RynPFrame_t>, KovAbstractLink *))
    {
        return registerReceiver(vehicleId, static_cast<QObject *>(receiver),
                                [receiver, slot](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link) {
                                    (receiver->*slot)(frame, link);
                                });
    }
    void unregisterReceiver(int vehicleId, QObject *receiver);
    // From every vehicle id.
    void unregisterReceiver(QObject *receiver);

    // The live receivers of a vehicle id, in registration order.
    QList<QObject *> receivers(int vehicleId) const;
    // Frames handed to this receiver of this vehicle id so far; 0 when it is not registered.
    quint64 deliveredCount(int vehicleId, QObject *receiver) const;
    // Frames whose sender had no live receiver.
    quint64 unroutedCount() const { return m_unrouted; }

    // The one object that hears of every heartbeat (the vehicle manager); a later call replaces
    // it, a null listener removes it. false (and nothing changed) for an empty handler with a
    // listener, or a listener of another thread. A listener destroyed without removing itself is
    // never called again.
    bool setHeartbeatListener(QObject *listener, HeartbeatHandler handler);
    QObject *heartbeatListener() const;

    // Milliseconds of a steady clock, the time base of boundSourceHeardMs.
    static qint64 steadyNowMs();

    // From now on frames of this vehicle id that carry a sender are taken only from this source,
    // or from replySource (where the station sends to, when the vehicle answers from the port it
    // listens on); those from other sources are counted and dropped (heartbeats still reach the
    // heartbeat listener, which decides whom the id belongs to). No source takes the vehicle's
    // frames from anywhere again. Frames of a byte stream have no sender and always pass.
    void bindSource(int vehicleId, const KovDatagramSource &source,
                    const KovDatagramSource &replySource = KovDatagramSource());
    // When a frame last came from the bound address (steadyNowMs), or when it was bound if none
    // came since; 0 without a binding.
    qint64 boundSourceHeardMs(int vehicleId) const;
    // Frames of this vehicle id dropped because they came from another address than the bound one.
    quint64 foreignSourceCount(int vehicleId) const;

    // Any thread. Takes the frames (batch is left empty, its storage kept for the next one) and
    // has them routed in the router's thread, in the order each thread posted them.
    void postFrames(FrameBatch &batch);

public slots:
    // In the router's thread: hands one frame to the heartbeat listener when it is a heartbeat,
    // then to its sender's receivers, at once.
    // A frame with a source counts as coming from it.
    void routeFrame(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                    const KovDatagramSource &source = KovDatagramSource());

private:
    struct Entry
    {
        QPointer<QObject> receiver;
        FrameHandler handler;
        quint64 delivered = 0;
        bool removed = false;
    };
    // Entries are held by pointer so that one whose handler is running stays where it is when the
    // handler registers another receiver; removed entries are erased only when no delivery runs.
    using Route = std::vector<std::unique_ptr<Entry>>;

    static bool validId(int vehicleId) { return vehicleId >= 0 && vehicleId < 256; }
    bool inOwnThread(const char *operation) const;
    const Entry *findLive(int vehicleId, QObject *receiver) const;
    void markRemoved(Route &route, QObject *receiver);
    void compact(Route &route);
    struct HeartbeatListener
    {
        QPointer<QObject> listener;
        HeartbeatHandler handler;
    };

    void drainInbox();
    // Puts the frames of a drain cut short by its time limit back at the head of the inbox and
    // queues the next drain: delivered frames are dropped from the batch.
    void putBackUndelivered(FrameBatch &batch, std::size_t delivered);
    // Runs deliveries inside one scope: false when a handler destroyed the router.
    template <typename Deliveries>
    bool deliverScoped(Deliveries &&deliveries);
    // One frame, inside a scope: to the heartbeat listener first when it is a heartbeat, then to
    // the receivers of its sender. false when a handler destroyed the router.
    bool deliver(quint8 senderId, bool heartbeat, const KovDatagramSource &source, KovAbstractLink *link,
                 const std::shared_ptr<_RynPFrame_t> &frame, const bool &destroyed);

    struct SourceBinding
    {
        KovDatagramSource source; // none: frames from anywhere
        KovDatagramSource replySource;
        qint64 heardMs = 0;
        quint64 foreign = 0;
    };

    std::array<Route, 256> m_routes;
    std::array<SourceBinding, 256> m_bindings;
    qint64 m_deliveryMs = 0; // the time of the delivery running now, taken once per drain
    int m_deliveryDepth = 0;
    bool *m_destroyed = nullptr; // the innermost running delivery's flag
    bool m_needsCompaction = false;
    quint64 m_unrouted = 0;
    // Shared so that a listener replaced from inside its own call finishes that call.
    std::shared_ptr<HeartbeatListener> m_heartbeatListener;

    // Frames posted by the link threads and not yet routed; m_drain queues one drain for however
    // many posts come before it starts. The inbox and the draining batch swap, so their storage
    // is reused.
    static constexpr int kMaxDrainMs = 2;
    static constexpr std::size_t kFramesPerDeadlineCheck = 32;
    std::mutex m_inboxMutex;
    FrameBatch m_inbox;
    KovTurnBatch m_drain;
    FrameBatch m_spareBatch; // router thread only
    // The frame object the next drain fills for its receivers, unless they kept it; its payload
    // storage is kept up to kMaxKeptPayloadBytes.
    static constexpr std::size_t kMaxKeptPayloadBytes = 256;
    std::shared_ptr<_RynPFrame_t> m_reusedFrame;
};
