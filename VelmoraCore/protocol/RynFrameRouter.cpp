#include "VelmoraCore/protocol/RynFrameRouter.h"

#include "VelmoraProtocol/frame/RynPFrame.h"

#include <QThread>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <iterator>

RynFrameRouter::RynFrameRouter(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<KovAbstractLink *>();
}

RynFrameRouter::~RynFrameRouter()
{
    if (m_destroyed)
        *m_destroyed = true;
}

bool RynFrameRouter::inOwnThread(const char *operation) const
{
    if (QThread::currentThread() == thread())
        return true;
    spdlog::error("<FrameRouter> {} refused: called outside the router's thread", operation);
    return false;
}

bool RynFrameRouter::registerReceiver(int vehicleId, QObject *receiver, FrameHandler handler)
{
    if (!validId(vehicleId) || !receiver || !handler) {
        spdlog::warn("<FrameRouter> receiver not registered, vehicleId={}, receiver set: {}, handler set: {}",
                     vehicleId, receiver != nullptr, bool(handler));
        return false;
    }
    if (!inOwnThread("registerReceiver"))
        return false;
    if (receiver->thread() != thread()) {
        spdlog::error("<FrameRouter> receiver not registered, vehicleId={}: it lives in another thread", vehicleId);
        return false;
    }
    Route &route = m_routes[std::size_t(vehicleId)];
    // The old entry may be the one whose handler is running right now, so it is retired, not
    // overwritten.
    markRemoved(route, receiver);
    auto entry = std::make_unique<Entry>();
    entry->receiver = receiver;
    entry->handler = std::move(handler);
    route.push_back(std::move(entry));
    if (m_deliveryDepth == 0)
        compact(route);
    return true;
}

void RynFrameRouter::unregisterReceiver(int vehicleId, QObject *receiver)
{
    if (!validId(vehicleId) || !receiver || !inOwnThread("unregisterReceiver"))
        return;
    Route &route = m_routes[std::size_t(vehicleId)];
    markRemoved(route, receiver);
    if (m_deliveryDepth == 0)
        compact(route);
}

void RynFrameRouter::unregisterReceiver(QObject *receiver)
{
    if (!receiver || !inOwnThread("unregisterReceiver"))
        return;
    for (Route &route : m_routes) {
        markRemoved(route, receiver);
        if (m_deliveryDepth == 0)
            compact(route);
    }
}

QList<QObject *> RynFrameRouter::receivers(int vehicleId) const
{
    QList<QObject *> found;
    if (!validId(vehicleId))
        return found;
    for (const auto &entry : m_routes[std::size_t(vehicleId)]) {
        if (!entry->removed && entry->receiver)
            found.append(entry->receiver.data());
    }
    return found;
}

quint64 RynFrameRouter::deliveredCount(int vehicleId, QObject *receiver) const
{
    const Entry *entry = findLive(vehicleId, receiver);
    return entry ? entry->delivered : 0;
}

const RynFrameRouter::Entry *RynFrameRouter::findLive(int vehicleId, QObject *receiver) const
{
    if (!validId(vehicleId) || !receiver)
        return nullptr;
    for (const auto &entry : m_routes[std::size_t(vehicleId)]) {
        if (!entry->removed && entry->receiver == receiver)
            return entry.get();
    }
    return nullptr;
}

void RynFrameRouter::markRemoved(Route &route, QObject *receiver)
{
    for (auto &entry : route) {
        if (!entry->removed && entry->receiver == receiver) {
            entry->removed = true;
            m_needsCompaction = true;
        }
    }
}

void RynFrameRouter::compact(Route &route)
{
    route.erase(std::remove_if(route.begin(), route.end(),
                               [](const std::unique_ptr<Entry> &entry) { return entry->removed || !entry->receiver; }),
                route.end());
}

void RynFrameRouter::postFrames(std::vector<PostedFrame> &frames)
{
    if (frames.empty())
        return;
    bool queueDrain = false;
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        // Moved rather than swapped, so the caller's vector keeps its storage for the next chunk.
        std::move(frames.begin(), frames.end(), std::back_inserter(m_inbox));
        queueDrain = !m_drainQueued;
        m_drainQueued = true;
    }
    frames.clear();
    if (queueDrain)
        QMetaObject::invokeMethod(this, &RynFrameRouter::drainInbox, Qt::QueuedConnection);
}

void RynFrameRouter::drainInbox()
{
    // From here on a link thread that adds frames queues the next drain, so frames keep flowing
    // even if a receiver runs a nested event loop below; meanwhile they are taken here as well, so
    // a busy link costs one queued call per batch, not one per chunk. The time limit lets the GUI
    // thread's other events through when frames never stop coming.
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        m_drainQueued = false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxDrainMs);
    // Storage goes round between the inbox and this batch instead of being allocated anew.
    std::vector<PostedFrame> batch;
    batch.swap(m_spareBatch);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_inboxMutex);
            batch.swap(m_inbox);
        }
        if (batch.empty())
            break;
        for (PostedFrame &posted : batch) {
            if (!deliver(posted.frame, posted.link))
                return; // the router is gone
        }
        batch.clear();
        if (std::chrono::steady_clock::now() >= deadline)
            break; // what is left has its drain queued
    }
    if (batch.capacity() > m_spareBatch.capacity())
        batch.swap(m_spareBatch);
}

void RynFrameRouter::routeFrame(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link)
{
    deliver(frame, link);
}

bool RynFrameRouter::deliver(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link)
{
    if (!frame)
        return true;
    Route &route = m_routes[frame->tx_id];
    // Receivers registered by a handler below wait for the next frame.
    const std::size_t count = route.size();
    bool delivered = false;
    // A handler may end the link manager that owns this router (its last vehicle letting go); the
    // destructor then sets the flag of the innermost delivery, and each level passes it outwards.
    bool destroyed = false;
    bool *const outerDestroyed = m_destroyed;
    m_destroyed = &destroyed;
    ++m_deliveryDepth;
    for (std::size_t i = 0; i < count; ++i) {
        Entry *entry = route[i].get();
        if (entry->removed)
            continue;
        if (!entry->receiver) {
            // Destroyed without unregistering.
            entry->removed = true;
            m_needsCompaction = true;
            continue;
        }
        ++entry->delivered;
        delivered = true;
        entry->handler(frame, link);
        if (destroyed) {
            if (outerDestroyed)
                *outerDestroyed = true;
            return false;
        }
    }
    --m_deliveryDepth;
    m_destroyed = outerDestroyed;
    if (!delivered)
        ++m_unrouted;
    if (m_deliveryDepth == 0 && m_needsCompaction) {
        m_needsCompaction = false;
        for (Route &each : m_routes)
            compact(each);
    }
    return true;
}
