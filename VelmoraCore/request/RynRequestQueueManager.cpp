#include "VelmoraCore/request/RynRequestQueueManager.h"

#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"
#include "VelmoraCore/request/IRynRequestQueueVehicle.h"
#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/request/RynCmdTimeoutEvent.h"
#include "VelmoraCore/request/RynRequestTimings.h"
#include "VelmoraCore/request/VehicleTimeoutTarget.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

std::string frameHex(const std::shared_ptr<_RynPFrame_t> &frame)
{
    if (!frame)
        return {};
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, *frame);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toStdString();
}

bool ackAccepted(const _RynPFrame_t &frame, const RynCmdRequestMessage &request, const RynCmdRequestMessage &current)
{
    switch (current.ackCheckMode()) {
    case RynCmdAckCheckMode::Any: return true;
    case RynCmdAckCheckMode::PayloadLength: return frame.len == request.expectedAckLength();
    case RynCmdAckCheckMode::ResultCode:
        // A reply without payload carries no result, so it cannot pass for the expected one.
        return frame.len > 0 && !frame.data.empty() && frame.data[0] == current.expectedAckResult();
    }
    return false;
}

// The part a reply or a send concerns, kept alive while it is looked at outside the mutex.
std::shared_ptr<const RynCmdRequestMessage> currentPartOf(const std::shared_ptr<RynCmdRequestMessage> &request)
{
    if (request->hasChildRequests())
        return request->childRequests().first();
    return request;
}

std::set<unsigned char> neverAcknowledgements()
{
    std::set<unsigned char> ids;
    for (const RynProtoRegistry::MsgInfo &msg : RynProtoRegistry::kMessages) {
        if (!msg.matchedAsReply)
            ids.insert(msg.id);
    }
    return ids;
}

} // namespace

RynRequestQueueManager::RynRequestQueueManager(const std::shared_ptr<IRynRequestQueueVehicle> &vehicle, QObject *parent)
    : QObject(parent)
    , m_checkPeriodMs(RynRequestTimings{}.checkPeriodMs)
    , m_ignoredMsgIds(neverAcknowledgements())
    , m_vehicle(vehicle)
    , m_sweepVehicle(vehicle.get())
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<std::shared_ptr<RynCmdRequestMessage>>();
}

RynRequestQueueManager::~RynRequestQueueManager()
{
    stop();
}

void RynRequestQueueManager::start()
{
    if (m_running.exchange(true))
        return;
    m_thread = std::thread(&RynRequestQueueManager::runCheckLoop, this);
}

void RynRequestQueueManager::stop()
{
    if (!m_running.exchange(false))
        return;
    {
        // Taking the mutex orders the flag before the sweep's wait, so the wake-up is not lost.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wakeUp.notify_all();
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        spdlog::error("<RequestQueue> stop called from the queue's own thread, not joined");
        m_thread.detach();
        return;
    }
    m_thread.join();
}

void RynRequestQueueManager::setCheckPeriodMs(int ms)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_checkPeriodMs = std::max(ms, 1);
    }
    m_wakeUp.notify_all();
}

bool RynRequestQueueManager::appendRequest(const std::shared_ptr<RynCmdRequestMessage> &request,
                                           VehicleTimeoutTarget *target)
{
    if (!request)
        return false;
    const int seq = request->frame() ? request->frame()->seq : request->seq();
    const int msgId = request->frame() ? request->frame()->msg_id : request->msgId();
    if (!m_running.load()) {
        spdlog::warn("<RequestQueue> cmd req(seq = {}) refused, queue not running, cmd: {}", seq, msgId);
        return false;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &item : m_items) {
        if (item->request == request) {
            spdlog::warn("<RequestQueue> cmd req(seq = {}) refused, already queued, cmd: {}", seq, msgId);
            return false;
        }
    }
    auto item = std::make_unique<RynRequestQueueItem>();
    item->request = request;
    item->timeoutTarget = target;
    item->lastSendTime = Clock::now();
    spdlog::info("cmd req(seq = {}) append to queue, cmd: {}, frame : {}", seq, msgId, frameHex(request->frame()));
    m_items.push_back(std::move(item));
    wakeIdleSweep();
    return true;
}

void RynRequestQueueManager::wakeIdleSweep()
{
    // m_mutex held. Only a sweep asleep without a deadline needs the call; one in its timed wait
    // looks at the new entry on its next round anyway. The flag stays set until the sweep itself
    // has seen an entry: one woken for an entry removed again before it ran sleeps on, and the
    // next entry must wake it again.
    if (m_sweepIdle)
        m_wakeUp.notify_all();
}

bool RynRequestQueueManager::requestSent(const std::shared_ptr<RynCmdRequestMessage> &request, bool reachedLink)
{
    if (!request)
        return false;
    std::shared_ptr<const RynCmdRequestMessage> part;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &item : m_items) {
            if (item->request == request) {
                part = currentPartOf(request);
                break;
            }
        }
    }
    const auto vehicle = m_vehicle.lock();
    return part && vehicle && noteSent(request, part, reachedLink, *vehicle);
}

bool RynRequestQueueManager::removeRequest(const std::shared_ptr<RynCmdRequestMessage> &request)
{
    if (!request)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it =
        std::find_if(m_items.begin(), m_items.end(), [&request](const auto &item) { return item->request == request; });
    if (it == m_items.end())
        return false;
    // A resend the sweep decided on before this checks stillAwaits first, so it is dropped too.
    m_items.erase(it);
    spdlog::info("<RequestQueue> cmd req(seq = {}) removed from queue, cmd: {}", int(request->currentRequest().seq()),
                 int(request->currentRequest().msgId()));
    return true;
}

bool RynRequestQueueManager::noteSent(const std::shared_ptr<RynCmdRequestMessage> &request,
                                      const std::shared_ptr<const RynCmdRequestMessage> &part, bool reachedLink,
                                      IRynRequestQueueVehicle &vehicle)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find_if(m_items.begin(), m_items.end(),
                                     [&request](const auto &item) { return item->request == request; });
        // Taken out by the reply handler, ended, or already waiting for its next part.
        if (it == m_items.end() || currentPartOf(request) != part)
            return false;
        (*it)->lastSendTime = Clock::now();
        if (!reachedLink || (*it)->ackExpectedCounted)
            return false;
        (*it)->ackExpectedCounted = true;
    }
    vehicle.markAckExpectedForStats();
    return true;
}

bool RynRequestQueueManager::stillAwaits(const std::shared_ptr<RynCmdRequestMessage> &request,
                                         const std::shared_ptr<const RynCmdRequestMessage> &part) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it =
        std::find_if(m_items.begin(), m_items.end(), [&request](const auto &item) { return item->request == request; });
    return it != m_items.end() && currentPartOf(request) == part;
}

void RynRequestQueueManager::setIgnoredMsgIds(const std::set<unsigned char> &ids)
{
    m_ignoredMsgIds = ids;
}

int RynRequestQueueManager::pendingCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_items.size());
}

void RynRequestQueueManager::handleRynPFrameReceived(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link)
{
    if (!frame)
        return;
    // Held to the end: a receiver of the signals below may let go of the vehicle, which then ends
    // here, in the GUI thread, once this handler is done with it.
    const auto vehicle = m_vehicle.lock();
    if (!vehicle || frame->tx_id != vehicle->vehicleId() || m_ignoredMsgIds.count(frame->msg_id) > 0)
        return;

    spdlog::debug("recv ack protocol(seq = {}) frame: {}", int(frame->seq), frameHex(frame));

    std::unique_ptr<RynRequestQueueItem> item;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            const RynCmdRequestMessage &current = (*it)->request->currentRequest();
            if (current.msgId() == frame->msg_id && current.seq() == frame->seq) {
                item = std::move(*it);
                m_items.erase(it);
                break;
            }
        }
    }
    // From here the entry belongs to this handler alone until it is put back.

    if (!item) {
        // The firmware's final acknowledgement answers no request but its controller needs it.
        if (RynProtoRegistry::passedOnUnasked(frame->msg_id))
            emit rynPFrameReceived(frame, link, nullptr);
        return;
    }

    if (!item->ackCounted) {
        vehicle->markAckReceivedForStats();
        item->ackCounted = true;
    }

    const std::shared_ptr<RynCmdRequestMessage> request = item->request;
    const RynCmdRequestMessage &current = request->currentRequest();
    const bool accepted = ackAccepted(*frame, *request, current);

    if (!accepted && current.maxResendCount() != 0 && item->resendCount < current.maxResendCount()) {
        const std::shared_ptr<const RynCmdRequestMessage> part = currentPartOf(request);
        const std::shared_ptr<_RynPFrame_t> resendFrame = current.frame();
        const int resendSeq = current.seq();
        const int resendMsgId = current.msgId();
        const int resendCount = ++item->resendCount;
        item->lastSendTime = Clock::now();
        requeue(std::move(item));
        spdlog::info("try resend(seq = {}) protocol frame, count : {}, cmd: {}, frame: {}", resendSeq, resendCount,
                     resendMsgId, frameHex(resendFrame));
        noteSent(request, part, vehicle->sendRynPFrame(resendFrame), *vehicle);
        return;
    }

    if (!request->hasChildRequests()) {
        emit rynPFrameReceived(frame, link, request);
        return;
    }

    request->removeFirstChildRequest();
    if (!accepted || !request->hasChildRequests()) {
        emit rynPFrameReceived(frame, link, request);
        return;
    }

    // Sent before the entry goes back so the sweep never sees it half updated; a reply cannot
    // overtake, since replies are handled in this thread.
    item->resendCount = 0;
    item->ackCounted = false;
    item->ackExpectedCounted = vehicle->sendRynPFrame(request->currentRequest().frame());
    item->lastSendTime = Clock::now();
    if (item->ackExpectedCounted)
        vehicle->markAckExpectedForStats();
    requeue(std::move(item));
}

void RynRequestQueueManager::requeue(std::unique_ptr<RynRequestQueueItem> item)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.push_back(std::move(item));
    wakeIdleSweep();
}

void RynRequestQueueManager::runCheckLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::vector<PendingResend> resends;
    while (m_running.load()) {
        // Looked at, never taken: an owner letting go must end the vehicle in its own thread.
        const bool vehicleHeld = !m_vehicle.expired();
        const Clock::time_point now = Clock::now();
        auto kept = m_items.begin();
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (checkRequestTimeout(**it, now, vehicleHeld, resends)) {
                it->reset();
                continue;
            }
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
        m_items.erase(kept, m_items.end());

        if (!resends.empty()) {
            lock.unlock();
            for (const PendingResend &resend : resends) {
                // A stopping queue drops its entries anyway; stop() should not wait for their sends.
                if (!m_running.load() || m_vehicle.expired())
                    break;
                if (!stillAwaits(resend.request, resend.part))
                    continue;
                noteSent(resend.request, resend.part, m_sweepVehicle->sendRynPFrame(resend.frame), *m_sweepVehicle);
            }
            resends.clear();
            lock.lock();
        }
        const auto period = std::chrono::milliseconds(m_checkPeriodMs.load());
        if (m_items.empty()) {
            // Nothing can time out: no wake-ups until something is queued. The next round then
            // comes where the sweep's rhythm would have put it, as if it had kept sweeping.
            const Clock::time_point idleSince = Clock::now();
            m_sweepIdle = true;
            m_wakeUp.wait(lock, [this] { return !m_running.load() || !m_items.empty(); });
            m_sweepIdle = false;
            const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - idleSince);
            m_wakeUp.wait_for(lock, period - slept % period, [this] { return !m_running.load(); });
            continue;
        }
        m_wakeUp.wait_for(lock, period, [this] { return !m_running.load(); });
    }
}

bool RynRequestQueueManager::checkRequestTimeout(RynRequestQueueItem &item, Clock::time_point now, bool vehicleHeld,
                                                 std::vector<PendingResend> &resends)
{
    const RynCmdRequestMessage &request = *item.request;
    if (request.neverTimesOut())
        return false;
    if (now - item.lastSendTime < std::chrono::milliseconds(request.ackTimeoutMs()))
        return false;

    const RynCmdRequestMessage &current = request.currentRequest();

    if (request.maxResendCount() != 0 && item.resendCount < request.maxResendCount()) {
        item.lastSendTime = now;
        ++item.resendCount;
        if (vehicleHeld)
            resends.push_back({item.request, currentPartOf(item.request), current.frame()});
        return false;
    }

    spdlog::warn("checked ryn cmd exec timeout, cmd : {}, seq : {}, pframe: {}", int(current.msgId()),
                 int(current.seq()), frameHex(current.frame()));
    if (!vehicleHeld)
        return true;
    // A part that never reached the link says nothing about the downlink.
    if (!item.ackCounted && item.ackExpectedCounted)
        m_sweepVehicle->markAckLostForStats();
    if (item.timeoutTarget && item.timeoutTarget->receiver()) {
        auto *event = new RynCmdTimeoutEvent;
        event->setRequest(item.request);
        QCoreApplication::postEvent(item.timeoutTarget->receiver(), event, kTimeoutEventPriority);
    }
    return true;
}
