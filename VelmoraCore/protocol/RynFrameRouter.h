#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct _RynPFrame_t;

// Hands each frame of one link manager to the receivers of the vehicle that sent it (the frame's
// sender id), so the cost of a frame does not grow with the number of vehicles on the link. A
// per-vehicle part (request queue, telemetry, parameters, routes, firmware) registers a receiver
// for its vehicle id and gets that vehicle's frames only, in arrival order, one direct call each.
//
// Lives in the GUI thread, like every receiver: registration, removal and delivery all happen
// there. The link threads hand their frames over with postFrames, which queues them for the GUI
// thread: one queued call carries every frame posted until the GUI thread gets to it, so under
// load the frames go over in batches instead of one event each. A receiver destroyed without
// unregistering is never called again. Receivers may register and unregister, even themselves,
// from inside a delivery; one registered during a delivery gets the next frame.
class VELMORACORE_EXPORT RynFrameRouter : public QObject
{
    Q_OBJECT
public:
    using FrameHandler = std::function<void(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link)>;

    struct PostedFrame
    {
        std::shared_ptr<_RynPFrame_t> frame;
        KovAbstractLink *link = nullptr;
    };

    explicit RynFrameRouter(QObject *parent = nullptr);
    ~RynFrameRouter() override;

    // false (and nothing registered) for an id outside 0..255, a null receiver, an empty handler
    // or a receiver of another thread. Registering a receiver again for the same id replaces its
    // handler, and it then comes last.
    bool registerReceiver(int vehicleId, QObject *receiver, FrameHandler handler);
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

    // Any thread. Takes the frames (frames is left empty) and has them routed in the router's
    // thread, in the order each thread posted them.
    void postFrames(std::vector<PostedFrame> &frames);

public slots:
    // In the router's thread: hands one frame to its sender's receivers at once.
    void routeFrame(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link);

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
    void drainInbox();
    // false when a handler destroyed the router.
    bool deliver(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link);

    std::array<Route, 256> m_routes;
    int m_deliveryDepth = 0;
    bool *m_destroyed = nullptr; // the innermost running delivery's flag
    bool m_needsCompaction = false;
    quint64 m_unrouted = 0;

    // Frames posted by the link threads and not yet routed. m_drainQueued: a drain is queued and
    // has not started yet. The inbox and the draining batch swap, so their storage is reused.
    static constexpr int kMaxDrainMs = 2;
    std::mutex m_inboxMutex;
    std::vector<PostedFrame> m_inbox;
    bool m_drainQueued = false;
    std::vector<PostedFrame> m_spareBatch; // router thread only
};
