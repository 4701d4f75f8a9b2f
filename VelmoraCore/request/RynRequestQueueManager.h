#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

struct _RynPFrame_t;
class IRynRequestQueueVehicle;
class RynCmdRequestMessage;
class VehicleTimeoutTarget;

// One queued request. Owned by the queue; touched only under the queue's mutex, or by the reply
// handler after it has taken the entry out of the list.
struct RynRequestQueueItem
{
    std::shared_ptr<RynCmdRequestMessage> request;
    VehicleTimeoutTarget *timeoutTarget = nullptr;
    // Monotonic; set again once a send has actually gone out, so a slow send never shortens the
    // wait for its acknowledgement.
    std::chrono::steady_clock::time_point lastSendTime;
    quint8 resendCount = 0;          // resends of the current part so far
    bool ackCounted = false;         // the current part's acknowledgement is in the statistics
    bool ackExpectedCounted = false; // a send of the current part reached the link and was counted
};

// The requests of one vehicle that await their acknowledgement. Matches the vehicle's replies to
// them by message id and sequence number, resends on a refused reply or a late one, walks
// multi-part requests part by part, and ends each request either with rynPFrameReceived (GUI
// thread) or with a RynCmdTimeoutEvent posted to the request's time-out target.
//
// Lives in the GUI thread: appendRequest, requestSent, handleRynPFrameReceived, start and stop run
// there. Its own thread sweeps the entries every check period (500 ms), timing out under the
// mutex; the resends it decides on go out after the mutex is released, since a send may wait
// seconds for a busy link thread and the GUI thread takes the same mutex for every reply. That
// thread uses the vehicle only while someone else holds it (see IRynRequestQueueVehicle).
class VELMORACORE_EXPORT RynRequestQueueManager : public QObject
{
    Q_OBJECT
public:
    explicit RynRequestQueueManager(const std::shared_ptr<IRynRequestQueueVehicle> &vehicle, QObject *parent = nullptr);
    ~RynRequestQueueManager() override; // stops and joins the sweep thread

    static constexpr int kTimeoutEventPriority = 101;

    void start();
    void stop();
    bool isRunning() const { return m_running.load(); }

    // How often the queue's thread looks for late acknowledgements; takes effect at once.
    void setCheckPeriodMs(int ms);
    int checkPeriodMs() const { return m_checkPeriodMs.load(); }

    // false (and nothing kept) when the queue is not running, the request is empty or this very
    // request is already queued. The caller sends the frame itself, and only after a true, then
    // tells requestSent.
    bool appendRequest(const std::shared_ptr<RynCmdRequestMessage> &request, VehicleTimeoutTarget *target);
    // The caller's first send of a queued request is over: the wait for its acknowledgement runs
    // from now, and when the bytes reached the link one expected acknowledgement is counted. A
    // part that never left the station is not counted as lost when it times out; when only a
    // resend leaves, that resend counts the expected acknowledgement. false (nothing counted) when
    // the request is no longer queued, did not reach the link or was counted already.
    bool requestSent(const std::shared_ptr<RynCmdRequestMessage> &request, bool reachedLink);
    // Takes a request its sender has given up out of the queue: no further part, resend, reply or
    // time-out of it follows. false when it is not queued (ended already, or never queued).
    bool removeRequest(const std::shared_ptr<RynCmdRequestMessage> &request);

    void setIgnoredMsgIds(const std::set<unsigned char> &ids);
    const std::set<unsigned char> &ignoredMsgIds() const { return m_ignoredMsgIds; }

    // Number of requests waiting; for diagnostics and tests.
    int pendingCount() const;

public slots:
    void handleRynPFrameReceived(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link);

signals:
    void rynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                           std::shared_ptr<RynCmdRequestMessage> request);

private:
    // A frame the sweep resends once it has let go of the mutex.
    struct PendingResend
    {
        std::shared_ptr<RynCmdRequestMessage> request;
        std::shared_ptr<const RynCmdRequestMessage> part; // the part the frame belongs to
        std::shared_ptr<_RynPFrame_t> frame;
    };

    void runCheckLoop();
    // true when the entry has ended (timed out) and must be removed. A resend it decides on is
    // added to resends; vehicleHeld tells whether anyone still holds the vehicle.
    bool checkRequestTimeout(RynRequestQueueItem &item, std::chrono::steady_clock::time_point now, bool vehicleHeld,
                             std::vector<PendingResend> &resends);
    void requeue(std::unique_ptr<RynRequestQueueItem> item);
    // m_mutex held: a new entry ends an idle sweep's sleep.
    void wakeIdleSweep();
    // A send of part is over: its wait restarts now and, when it reached the link, the expected
    // acknowledgement is counted unless one is counted for that part already. Nothing when the
    // entry has ended or moved on to another part.
    bool noteSent(const std::shared_ptr<RynCmdRequestMessage> &request,
                  const std::shared_ptr<const RynCmdRequestMessage> &part, bool reachedLink,
                  IRynRequestQueueVehicle &vehicle);
    // true while the entry of request still waits for an answer to part; a resend decided
    // earlier goes out only then, so an answered part is not sent again behind the next one.
    bool stillAwaits(const std::shared_ptr<RynCmdRequestMessage> &request,
                     const std::shared_ptr<const RynCmdRequestMessage> &part) const;

    std::vector<std::unique_ptr<RynRequestQueueItem>> m_items;
    mutable std::mutex m_mutex;
    std::atomic_bool m_running{false};
    std::atomic_int m_checkPeriodMs;
    std::thread m_thread;
    std::condition_variable m_wakeUp; // cuts the sweep's sleep short on stop and on a new period
    // The sweep sleeps without a deadline while nothing is queued (a fleet's queues mostly are
    // empty); a request that arrives then wakes it. Guarded by m_mutex.
    bool m_sweepIdle = false;
    std::set<unsigned char> m_ignoredMsgIds;
    std::weak_ptr<IRynRequestQueueVehicle> m_vehicle;
    // The queue's thread calls the vehicle through this, and only while m_vehicle has not expired:
    // the vehicle stops this queue before it goes, so the pointer outlives every such call.
    IRynRequestQueueVehicle *m_sweepVehicle = nullptr;
};
