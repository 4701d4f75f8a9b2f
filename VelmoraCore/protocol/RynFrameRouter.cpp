#include "VelmoraCore/protocol/RynFrameRouter.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QThread>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>

RynFrameRouter::RynFrameRouter(QObject *parent)
    : QObject(parent)
    , m_drain(
          KovTurnBatch::Mode::Queued, [this](KovTurnBatch::Turn &) { drainInbox(); }, this)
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

template <typename Deliveries>
bool RynFrameRouter::deliverScoped(Deliveries &&deliveries)
{
    // A handler may end the link manager that owns this router (its last vehicle letting go); the
    // destructor then sets the flag of the innermost scope, and each level passes it outwards.
    bool destroyed = false;
    bool *const outerDestroyed = m_destroyed;
    m_destroyed = &destroyed;
    ++m_deliveryDepth;
    deliveries(static_cast<const bool &>(destroyed));
    if (destroyed) {
        if (outerDestroyed)
            *outerDestroyed = true;
        return false;
    }
    --m_deliveryDepth;
    m_destroyed = outerDestroyed;
    if (m_deliveryDepth == 0 && m_needsCompaction) {
        m_needsCompaction = false;
        for (Route &each : m_routes)
            compact(each);
    }
    return true;
}

bool RynFrameRouter::deliver(quint8 senderId, bool heartbeat, const KovDatagramSource &source, KovAbstractLink *link,
                             const std::shared_ptr<_RynPFrame_t> &frame, const bool &destroyed)
{
    if (heartbeat && m_heartbeatListener) {
        // Held for the call: the listener may replace itself.
        const std::shared_ptr<HeartbeatListener> listener = m_heartbeatListener;
        if (listener->listener) {
            listener->handler(senderId, link, source);
            if (destroyed)
                return false;
        }
    }
    // Checked after the listener: a heartbeat that moved the vehicle to its address is its own.
    SourceBinding &binding = m_bindings[senderId];
    if (source.known && binding.source.known) {
        if (source != binding.source && source != binding.replySource) {
            ++binding.foreign;
            return true;
        }
        binding.heardMs = m_deliveryMs;
    }
    Route &route = m_routes[senderId];
    // Receivers registered by a handler below (or by the heartbeat listener above) wait for the
    // next frame, or get this one.
    const std::size_t count = route.size();
    bool delivered = false;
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
        delivered = true;
        ++entry->delivered;
        entry->handler(frame, link);
        if (destroyed)
            return false;
    }
    if (!delivered)
        ++m_unrouted;
    return true;
}

qint64 RynFrameRouter::steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RynFrameRouter::bindSource(int vehicleId, const KovDatagramSource &source, const KovDatagramSource &replySource)
{
    if (!validId(vehicleId) || !inOwnThread("bindSource"))
        return;
    SourceBinding &binding = m_bindings[std::size_t(vehicleId)];
    binding.source = source;
    binding.replySource = source.known ? replySource : KovDatagramSource();
    binding.heardMs = source.known ? steadyNowMs() : 0;
}

qint64 RynFrameRouter::boundSourceHeardMs(int vehicleId) const
{
    return validId(vehicleId) ? m_bindings[std::size_t(vehicleId)].heardMs : 0;
}

quint64 RynFrameRouter::foreignSourceCount(int vehicleId) const
{
    return validId(vehicleId) ? m_bindings[std::size_t(vehicleId)].foreign : 0;
}

bool RynFrameRouter::setHeartbeatListener(QObject *listener, HeartbeatHandler handler)
{
    if (!inOwnThread("setHeartbeatListener"))
        return false;
    if (!listener) {
        m_heartbeatListener.reset();
        return true;
    }
    if (!handler || listener->thread() != thread()) {
        spdlog::error("<FrameRouter> heartbeat listener not set, handler set: {}, in the router's thread: {}",
                      bool(handler), listener->thread() == thread());
        return false;
    }
    m_heartbeatListener = std::make_shared<HeartbeatListener>(HeartbeatListener{listener, std::move(handler)});
    return true;
}

QObject *RynFrameRouter::heartbeatListener() const
{
    return m_heartbeatListener ? m_heartbeatListener->listener.data() : nullptr;
}

void RynFrameRouter::FrameBatch::clear()
{
    entries.clear();
    blocks.clear();
}

void RynFrameRouter::FrameBatch::swap(FrameBatch &other) noexcept
{
    entries.swap(other.entries);
    blocks.swap(other.blocks);
}

void RynFrameRouter::FrameBatch::append(FrameBatch &other)
{
    if (entries.empty()) {
        // Nothing to renumber: take other's vectors and leave it this one's empty storage.
        clear();
        swap(other);
        return;
    }
    entries.insert(entries.end(), other.entries.begin(), other.entries.end());
    std::move(other.blocks.begin(), other.blocks.end(), std::back_inserter(blocks));
    other.clear();
}

void RynFrameRouter::postFrames(FrameBatch &batch)
{
    if (batch.empty()) {
        batch.clear();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        // The caller gets back storage for its next batch: the empty inbox's, or its own emptied.
        m_inbox.append(batch);
    }
    m_drain.mark();
}

void RynFrameRouter::drainInbox()
{
    // From here on a link thread that adds frames queues the next drain, so frames keep flowing
    // even if a receiver runs a nested event loop below; meanwhile they are taken here as well, so
    // a busy link costs one queued call per batch, not one per chunk. The time limit lets the GUI
    // thread's other events through when frames never stop coming, and also within one batch: a
    // burst of large datagrams hands over tens of thousands of frames at once, and the rest of
    // them waits, in order, for the next turn.
    const auto drainStart = std::chrono::steady_clock::now();
    const auto deadline = drainStart + std::chrono::milliseconds(kMaxDrainMs);
    m_deliveryMs = std::chrono::duration_cast<std::chrono::milliseconds>(drainStart.time_since_epoch()).count();
    // Storage goes round between the inbox and this batch, and one frame object between drains,
    // instead of being allocated anew. A nested drain (a modal loop in a handler) finds both taken
    // and starts from nothing. Held here, the frame outlives a handler that destroys the router.
    FrameBatch batch;
    batch.swap(m_spareBatch);
    std::shared_ptr<_RynPFrame_t> reused = std::move(m_reusedFrame);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_inboxMutex);
            batch.swap(m_inbox);
        }
        if (batch.empty())
            break;
        std::size_t delivered = 0;
        const auto deliverSome = [this, &batch, &reused, &delivered, deadline](const bool &destroyed) {
            for (; delivered < batch.entries.size(); ++delivered) {
                if (delivered % kFramesPerDeadlineCheck == kFramesPerDeadlineCheck - 1
                    && std::chrono::steady_clock::now() >= deadline)
                    return true;
                const FrameBatch::Entry &entry = batch.entries[delivered];
                // A receiver that kept the last frame keeps it as it is; the next one is new.
                if (!reused || reused.use_count() != 1) {
                    reused = std::make_shared<_RynPFrame_t>();
                } else {
                    // Another thread may have let go of it last; its reads come before our writes.
                    std::atomic_thread_fence(std::memory_order_acquire);
                    // A rare long frame does not leave its size behind for good.
                    if (reused->data.capacity() > kMaxKeptPayloadBytes)
                        std::vector<uint8_t>().swap(reused->data);
                }
                RynProtoHelper::readCheckedRynProtoFrame(entry.bytes, *reused);
                const bool heartbeat = reused->msg_id == RynProtoMsgId::Heartbeat;
                if (!deliver(reused->tx_id, heartbeat, entry.source, entry.link, reused, destroyed))
                    return false;
            }
            return true;
        };
        const bool alive = deliverScoped(deliverSome);
        if (!alive)
            return; // the router is gone; the batch lets its frames go on the way out
        if (delivered < batch.entries.size()) {
            putBackUndelivered(batch, delivered);
            break;
        }
        // The blocks the frames were read from go as the last batch holding each lets go.
        batch.clear();
        if (std::chrono::steady_clock::now() >= deadline)
            break; // what is left has its drain queued
    }
    if (batch.entries.capacity() > m_spareBatch.entries.capacity())
        batch.swap(m_spareBatch);
    m_reusedFrame = std::move(reused);
}

void RynFrameRouter::putBackUndelivered(FrameBatch &batch, std::size_t delivered)
{
    // The blocks stay whole: the frames left point into them.
    batch.entries.erase(batch.entries.begin(), batch.entries.begin() + std::ptrdiff_t(delivered));
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        // Ahead of whatever the link threads posted meanwhile.
        batch.append(m_inbox);
        batch.swap(m_inbox);
    }
    m_drain.mark();
}

void RynFrameRouter::routeFrame(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                const KovDatagramSource &source)
{
    if (!frame)
        return;
    m_deliveryMs = steadyNowMs();
    deliverScoped([&](const bool &destroyed) {
        return deliver(frame->tx_id, frame->msg_id == RynProtoMsgId::Heartbeat, source, link, frame, destroyed);
    });
}
