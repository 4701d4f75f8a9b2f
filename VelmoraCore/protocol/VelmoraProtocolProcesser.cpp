#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QAbstractEventDispatcher>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <deque>
#include <new>
#include <vector>

namespace {

const char *const kBadStartText = "parse result RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH";
const char *const kBadCrcText = "parse result RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR";

// Heartbeats and the periodic telemetry answer no request: nothing waits for them to the
// millisecond, so a link thread may collect them for a little while and wake the GUI thread once
// for many. Anything else (acknowledgements, read replies) goes over as soon as the link thread is
// about to wait.
bool mayWait(quint8 msgId)
{
    const RynProtoRegistry::MsgInfo *msg = RynProtoRegistry::findMsg(msgId);
    return msg && (msg->kind == RynProtoRegistry::MsgKind::Heartbeat || msg->kind == RynProtoRegistry::MsgKind::Telemetry);
}

// Allocates on cache lines of its own. The link thread counts references on the block it fills
// while the GUI thread lets go of earlier blocks: their counts must not share a cache line.
template <class T>
struct CacheLineAllocator
{
    using value_type = T;
    static constexpr std::size_t kLine = 64;

    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U> &) // NOLINT: converting, as allocators are
    {
    }

    T *allocate(std::size_t n)
    {
        const std::size_t bytes = (n * sizeof(T) + kLine - 1) / kLine * kLine;
        return static_cast<T *>(::operator new(bytes, std::align_val_t(kLine)));
    }
    void deallocate(T *p, std::size_t) { ::operator delete(p, std::align_val_t(kLine)); }

    template <class U>
    bool operator==(const CacheLineAllocator<U> &) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const CacheLineAllocator<U> &) const
    {
        return false;
    }
};

// Frames for the station are used again once the router is done with them and no receiver kept
// them, payload storage included: cutting a busy link then allocates nothing per frame. Each
// slot of a block owns its frame for good, so the router passes the slot's own shared pointer and
// counts no reference per frame. A block goes back to the pool when the batch that carried it to
// the router has been delivered; a frame a receiver still holds is then left to the receiver and
// its slot gets a new one.
class FramePool
{
public:
    using FrameBatch = RynFrameRouter::FrameBatch;

    // Where the next parse goes; it stays the pool's until taken.
    _RynPFrame_t &scratch()
    {
        if (!m_block || m_next == kBlockFrames) {
            m_block = acquire();
            m_next = 0;
            m_inBatch = false;
            m_slotReady = false;
        }
        std::shared_ptr<_RynPFrame_t> &slot = m_block->frames[m_next];
        if (!m_slotReady) {
            // The frames' lines were last touched by the GUI thread: asking for the next ones now
            // overlaps their transfer with this frame's work instead of waiting for each in turn.
            for (int ahead = m_next + 1; ahead <= m_next + kPrefetchFrames && ahead < kBlockFrames; ++ahead)
                __builtin_prefetch(m_block->frames[std::size_t(ahead)].get(), 1);
            // The count shares a cache line with the frame's header: checking it costs nothing more.
            if (!slot || slot.use_count() != 1) {
                slot = std::allocate_shared<_RynPFrame_t>(CacheLineAllocator<_RynPFrame_t>());
            } else {
                // The last other owner let go in another thread; its reads come before our writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                // A rare long frame does not leave every slot it passed through holding its size.
                if (slot->data.capacity() > kMaxKeptPayloadBytes)
                    std::vector<uint8_t>().swap(slot->data);
            }
            m_slotReady = true;
        }
        return *slot;
    }

    // The scratch frame, now on its way in the batch; the next scratch is another one.
    const std::shared_ptr<_RynPFrame_t> &takeInto(FrameBatch &batch, KovAbstractLink *link)
    {
        if (!m_inBatch) {
            batch.holders.push_back(m_block);
            m_inBatch = true;
        }
        const std::shared_ptr<_RynPFrame_t> &slot = m_block->frames[m_next];
        // The entries' storage comes back from the GUI thread, which read it last.
        if (batch.entries.size() + kPrefetchEntries < batch.entries.capacity())
            __builtin_prefetch(batch.entries.data() + batch.entries.size() + kPrefetchEntries, 1);
        // Written in place: an entry built aside and copied in would be read back as a whole before
        // its halves have left the store buffer, behind this frame's payload.
        FrameBatch::Entry &entry = batch.entries.emplace_back();
        entry.frame = &slot;
        entry.link = link;
        advance();
        return slot;
    }

    // The scratch frame, in no batch; the next scratch is another one.
    const std::shared_ptr<_RynPFrame_t> &take()
    {
        const std::shared_ptr<_RynPFrame_t> &slot = m_block->frames[m_next];
        advance();
        return slot;
    }

    // The batch the frames went into is handed to another thread: the next frames come from a
    // new block, so the two threads never count references on the same one.
    void seal()
    {
        m_block.reset();
        m_inBatch = false;
    }

private:
    static constexpr int kBlockFrames = 32;
    static constexpr int kPrefetchFrames = 4;
    static constexpr std::size_t kPrefetchEntries = 16; // four cache lines ahead
    // The frames of a burst of tens of thousands on their way to the GUI thread are kept for the
    // next one: with their payload storage capped, about 10 MiB at the most.
    static constexpr std::size_t kMaxKeptBlocks = 1024;
    static constexpr std::size_t kMaxKeptPayloadBytes = 256;

    struct alignas(CacheLineAllocator<char>::kLine) Block
    {
        std::array<std::shared_ptr<_RynPFrame_t>, kBlockFrames> frames;
    };
    void advance()
    {
        ++m_next;
        m_slotReady = false;
    }

    // Blocks come back in the order they went out, so the oldest block out is the first to be
    // free again: the pool holds the only reference left once the router has delivered its batch.
    // Checking that count needs no lock and no allocation per block, where a deleter handing the
    // block back would take both in the GUI thread. The block returned last is used first: its
    // frames and payloads are still in this core's cache, where a rotation through every block a
    // past burst needed would walk megabytes and miss the cache on every frame.
    std::shared_ptr<Block> acquire()
    {
        while (!m_out.empty() && m_out.front().use_count() == 1) {
            // The GUI thread let go last; its reads of the frames come before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            m_free.push_back(std::move(m_out.front()));
            m_out.pop_front();
        }
        std::shared_ptr<Block> block;
        if (!m_free.empty()) {
            block = std::move(m_free.back());
            m_free.pop_back();
        } else {
            block = std::allocate_shared<Block>(CacheLineAllocator<Block>());
            if (m_out.size() >= kMaxKeptBlocks)
                return block; // not kept: it goes when its batch lets go of it
        }
        m_out.push_back(block);
        return block;
    }

    std::deque<std::shared_ptr<Block>> m_out;   // handed out, oldest first
    std::vector<std::shared_ptr<Block>> m_free; // back again, the latest last
    std::shared_ptr<Block> m_block;
    int m_next = 0;
    bool m_slotReady = false; // the slot m_next is ours alone
    bool m_inBatch = false;   // the batch being filled holds the block
};

} // namespace

struct VelmoraProtocolProcesser::CutContext
{
    std::mutex mutex;
    FramePool pool;
    RynFrameRouter::FrameBatch pending;
    std::chrono::steady_clock::time_point pendingSince; // when the oldest pending frame was cut
    bool pendingUrgent = false; // a pending frame may not wait
    Listeners listeners;
    unsigned listenersSeen = 0; // the connection count the listeners were asked at
    // The event loop whose next wait hands pending over, its connection, and the timer (living in
    // that loop's thread) that ends a wait when no more input comes.
    QPointer<QAbstractEventDispatcher> flushDispatcher;
    QThread *flushThread = nullptr; // the thread of flushDispatcher, compared with only
    QMetaObject::Connection flushConnection;
    QMetaObject::Connection finishConnection;
    QPointer<QTimer> holdTimer;
};

VelmoraProtocolProcesser::VelmoraProtocolProcesser(QObject *parent)
    : QObject(parent), m_serial(std::make_unique<CutContext>()), m_datagram(std::make_unique<CutContext>())
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<std::shared_ptr<QByteArray>>();
    qRegisterMetaType<KovAbstractLink *>();
}

VelmoraProtocolProcesser::~VelmoraProtocolProcesser()
{
    for (CutContext *context : {m_serial.get(), m_datagram.get()}) {
        QObject::disconnect(context->flushConnection);
        QObject::disconnect(context->finishConnection);
    }
}

void VelmoraProtocolProcesser::clearBuffer()
{
    std::lock_guard<std::mutex> lock(m_serial->mutex);
    m_buffer.clear();
}

void VelmoraProtocolProcesser::handleSerialLinkData(const QByteArray &bytes, KovAbstractLink *link)
{
    std::lock_guard<std::mutex> lock(m_serial->mutex);
    announceChunk(*m_serial, bytes, link);
    const char *chunk = bytes.constData();
    const auto size = qsizetype(bytes.size());
    qsizetype fromChunk = 0;
    if (!m_buffer.empty()) {
        // The held bytes are the start of one frame at most, and a frame that starts in them ends
        // within the longest frame's length: only that much of the chunk is copied behind them.
        const auto held = qsizetype(m_buffer.size());
        const qsizetype topUp = qMin<qsizetype>(size, kMaxRecvPayloadLength + RYNPROTO_FRAME_OVERHEAD);
        m_buffer.insert(m_buffer.end(), chunk, chunk + topUp);
        const qsizetype consumed =
            cutFrames(*m_serial, m_buffer.data(), qsizetype(m_buffer.size()), CutMode::Stream, link, QString(), held);
        if (consumed < held) {
            // Still incomplete, so the whole chunk went in.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + consumed);
            handOver(*m_serial);
            return;
        }
        m_buffer.clear();
        fromChunk = consumed - held;
    }
    // Cut straight from the chunk; only the start of a frame that is not complete yet is kept.
    fromChunk += cutFrames(*m_serial, chunk + fromChunk, size - fromChunk, CutMode::Stream, link, QString());
    m_buffer.insert(m_buffer.end(), chunk + fromChunk, chunk + size);
    handOver(*m_serial);
}

void VelmoraProtocolProcesser::handleUdpLinkData(const QString &address, const QByteArray &bytes,
                                                 KovAbstractLink *link)
{
    // A datagram is complete in itself: nothing of it is kept for the next one.
    std::lock_guard<std::mutex> lock(m_datagram->mutex);
    announceChunk(*m_datagram, bytes, link);
    cutFrames(*m_datagram, bytes.constData(), bytes.size(), CutMode::Datagram, link, address);
    handOver(*m_datagram);
}

void VelmoraProtocolProcesser::announceChunk(CutContext &context, const QByteArray &bytes, KovAbstractLink *link)
{
    // A window of held-back warnings that has ended gets its summary even when no garbage follows.
    m_parseWarnings.flush();
    if (listeners(context).data)
        emit dataReceived(std::make_shared<QByteArray>(bytes), link);
}

qsizetype VelmoraProtocolProcesser::cutFrames(CutContext &context, const char *bytes, qsizetype size, CutMode mode,
                                              KovAbstractLink *link, const QString &address, qsizetype stopAt)
{
    const Listeners &listening = listeners(context);
    const bool wantsOrigin = listening.origin;
    const bool wantsHeartbeat = listening.heartbeat;
    // Emitting copies the frame's shared pointer: not worth doing for nobody.
    const bool wantsFrame = listening.frame;
    const bool routed = m_frameRouter.load() != nullptr;

    qsizetype consumed = 0;
    // Drops are warned about in runs of one kind, in the order they happened, so the limiter's
    // quota goes to the first of them.
    const char *runText = nullptr;
    qint64 runLength = 0;
    const auto noteDrop = [this, &runText, &runLength](const char *text, qint64 times) {
        if (runText != text) {
            if (runText)
                m_parseWarnings.warn(runText, runLength);
            runText = text;
            runLength = 0;
        }
        runLength += times;
    };

    while (size - consumed >= RYNPROTO_FRAME_OVERHEAD && consumed < stopAt) {
        const auto *begin = reinterpret_cast<const uint8_t *>(bytes) + consumed;
        const auto available = static_cast<uint32_t>(size - consumed);
        _RynPFrame_t &frame = context.pool.scratch();

        uint16_t result;
        const bool startMatches = begin[0] == 0xEB && begin[1] == 0x90;
        const uint16_t declaredLen = static_cast<uint16_t>(begin[6] | (begin[7] << 8));
        if (startMatches && declaredLen > kMaxRecvPayloadLength)
            result = RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;
        else
            result = RynProtoHelper::parseRynProtoFrame(begin, available, frame);
        // The rest of a datagram is all there will ever be of a frame that starts in it.
        if (mode == CutMode::Datagram && result != RYNPROTO_PARSE_RESULT_OK
            && result != RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR)
            result = RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;

        if (result == RYNPROTO_PARSE_RESULT_OK) {
            const qsizetype frameLength = frame.len + RYNPROTO_FRAME_OVERHEAD;
            if (frame.rx_id == kStationId) {
                if (wantsOrigin)
                    emit originPFrameDataReceived(std::make_shared<QByteArray>(bytes + consumed, frameLength), link);
                const bool heartbeat = frame.msg_id == kHeartbeatMsgId;
                const quint8 senderId = frame.tx_id;
                if (routed) {
                    if (context.pending.empty())
                        context.pendingSince = std::chrono::steady_clock::now();
                    if (!context.pendingUrgent && !mayWait(frame.msg_id))
                        context.pendingUrgent = true;
                    if (heartbeat)
                        context.pending.addresses.push_back(address);
                    const std::shared_ptr<_RynPFrame_t> &shared = context.pool.takeInto(context.pending, link);
                    if (heartbeat && wantsHeartbeat)
                        emit rynHeartbeatFrameReceived(senderId, link, address);
                    if (wantsFrame)
                        emit rynPFrameReceived(shared, link);
                } else {
                    const std::shared_ptr<_RynPFrame_t> &shared = context.pool.take();
                    if (heartbeat && wantsHeartbeat)
                        emit rynHeartbeatFrameReceived(senderId, link, address);
                    if (wantsFrame)
                        emit rynPFrameReceived(shared, link);
                }
            }
            consumed += frameLength;
        } else if (result == RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH) {
            consumed += 1;
            noteDrop(kBadStartText, 1);
        } else if (result == RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR) {
            consumed += 2;
            noteDrop(kBadCrcText, 1);
        } else {
            break;
        }
    }
    if (mode == CutMode::Datagram && consumed < size) {
        noteDrop(kBadStartText, size - consumed);
        consumed = size;
    }
    if (runText)
        m_parseWarnings.warn(runText, runLength);
    return consumed;
}

void VelmoraProtocolProcesser::connectNotify(const QMetaMethod &)
{
    m_connectionsChanged.fetch_add(1, std::memory_order_release);
}

void VelmoraProtocolProcesser::disconnectNotify(const QMetaMethod &)
{
    m_connectionsChanged.fetch_add(1, std::memory_order_release);
}

const VelmoraProtocolProcesser::Listeners &VelmoraProtocolProcesser::listeners(CutContext &context)
{
    // Asking Qt costs a look-up per signal; the answers change only when someone connects or
    // disconnects. A receiver that goes without disconnecting may leave a signal emitted for
    // nobody, which costs time but loses nothing.
    const unsigned changed = m_connectionsChanged.load(std::memory_order_acquire);
    if (context.listenersSeen != changed) {
        static const QMetaMethod dataSignal = QMetaMethod::fromSignal(&VelmoraProtocolProcesser::dataReceived);
        static const QMetaMethod originSignal =
            QMetaMethod::fromSignal(&VelmoraProtocolProcesser::originPFrameDataReceived);
        static const QMetaMethod frameSignal = QMetaMethod::fromSignal(&VelmoraProtocolProcesser::rynPFrameReceived);
        static const QMetaMethod heartbeatSignal =
            QMetaMethod::fromSignal(&VelmoraProtocolProcesser::rynHeartbeatFrameReceived);
        context.listeners = {isSignalConnected(dataSignal), isSignalConnected(originSignal),
                             isSignalConnected(heartbeatSignal), isSignalConnected(frameSignal)};
        context.listenersSeen = changed;
    }
    return context.listeners;
}

void VelmoraProtocolProcesser::handOver(CutContext &context)
{
    if (context.pending.empty())
        return;
    RynFrameRouter *router = m_frameRouter.load();
    if (!router) {
        context.pool.seal();
        context.pending.clear();
        return;
    }
    // A link thread waits for input in its event loop; handing over when it is about to wait
    // sends each burst of reads to the GUI thread at once. A thread without a running loop (or
    // the GUI thread itself) hands over at the end of every chunk.
    QThread *thread = QThread::currentThread();
    const bool room = context.pending.entries.size() < kMaxPendingFrames;
    // The common case, chunk after chunk from the thread whose loop is hooked already.
    if (thread == context.flushThread && room && thread->loopLevel() > 0)
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread);
    const bool deferred = dispatcher && thread != this->thread() && thread->loopLevel() > 0 && room;
    if (deferred && context.flushDispatcher == dispatcher)
        return;
    if (deferred) {
        // The first chunk from this thread: hook its loop. Frames another thread left waiting go
        // over now, with this chunk's.
        QObject::disconnect(context.flushConnection);
        QObject::disconnect(context.finishConnection);
        context.flushDispatcher = dispatcher;
        context.flushThread = thread;
        context.flushConnection = connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [this, &context] { flushPending(context, false); }, Qt::DirectConnection);
        auto *timer = new QTimer; // this thread's; it goes when the thread ends
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, &context] { flushPending(context, true); }, Qt::DirectConnection);
        connect(thread, &QThread::finished, timer, &QObject::deleteLater, Qt::DirectConnection);
        // A link that stops does not keep its last frames for the next time it runs.
        context.finishConnection = connect(
            thread, &QThread::finished, this,
            [this, &context] {
                {
                    // Another thread may come to life at the same address.
                    std::lock_guard<std::mutex> lock(context.mutex);
                    context.flushThread = nullptr;
                }
                flushPending(context, true);
            },
            Qt::DirectConnection);
        context.holdTimer = timer;
    }
    post(context);
}

void VelmoraProtocolProcesser::flushPending(CutContext &context, bool waited)
{
    std::lock_guard<std::mutex> lock(context.mutex);
    if (context.pending.empty())
        return;
    QTimer *timer = context.holdTimer.data();
    if (timer && timer->thread() != QThread::currentThread())
        timer = nullptr;
    if (!waited && !context.pendingUrgent) {
        // Frames that have had most of their wait go with this pass rather than on a timer of
        // their own: a link that reads on a timer of about the same period then wakes once per
        // period, not twice.
        using namespace std::chrono;
        const auto waiting = steady_clock::now() - context.pendingSince;
        if (waiting < milliseconds(kMaxWaitMs - kEarlyHandOverMs) && timer) {
            // Rounded up: cut short by the fraction of a millisecond the last read took, the wait
            // would end just before a paced link's next read and wake the thread once more.
            if (!timer->isActive())
                timer->start(int(ceil<milliseconds>(milliseconds(kMaxWaitMs) - waiting).count()));
            return;
        }
    }
    if (timer)
        timer->stop();
    post(context);
}

void VelmoraProtocolProcesser::post(CutContext &context)
{
    context.pendingUrgent = false;
    context.pool.seal();
    if (RynFrameRouter *router = m_frameRouter.load())
        router->postFrames(context.pending);
    context.pending.clear();
}
