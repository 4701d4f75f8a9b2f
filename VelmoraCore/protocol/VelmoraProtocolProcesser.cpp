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

qint64 steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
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

// Frames for the station come out of blocks that are used again once every frame of theirs has
// been let go, payload storage included: cutting a busy link then allocates next to nothing per
// frame. A frame a receiver keeps keeps its block; the others of the block wait with it.
class FramePool
{
public:
    FramePool() : m_free(std::make_shared<FreeBlocks>()) {}

    // Where the next parse goes; it stays the pool's until taken.
    _RynPFrame_t &scratch()
    {
        if (!m_block || m_next == kBlockFrames) {
            m_block = acquire();
            m_next = 0;
        }
        return m_block->frames[m_next];
    }

    // The scratch frame, now shared; the next scratch is another one.
    std::shared_ptr<_RynPFrame_t> take()
    {
        std::shared_ptr<_RynPFrame_t> frame(m_block, &m_block->frames[m_next]);
        ++m_next;
        return frame;
    }

    // The frames taken so far are handed to another thread: the next ones come from a new block,
    // so the two threads never count references on the same one.
    void seal() { m_block.reset(); }

private:
    static constexpr int kBlockFrames = 32;
    // About 1 MiB kept for bursts at the most.
    static constexpr std::size_t kMaxFreeBlocks = 256;

    struct alignas(CacheLineAllocator<char>::kLine) Block
    {
        std::array<_RynPFrame_t, kBlockFrames> frames;
    };
    // Shared with the blocks' deleters, so a block let go after the processor has gone is freed.
    struct FreeBlocks
    {
        std::mutex mutex;
        std::vector<std::unique_ptr<Block>> blocks;
    };

    std::shared_ptr<Block> acquire()
    {
        std::unique_ptr<Block> block;
        {
            std::lock_guard<std::mutex> lock(m_free->mutex);
            if (!m_free->blocks.empty()) {
                block = std::move(m_free->blocks.back());
                m_free->blocks.pop_back();
            }
        }
        if (!block)
            block = std::make_unique<Block>();
        return std::shared_ptr<Block>(
            block.release(),
            [free = m_free](Block *used) {
                std::unique_ptr<Block> owned(used);
                std::lock_guard<std::mutex> lock(free->mutex);
                if (free->blocks.size() < kMaxFreeBlocks)
                    free->blocks.push_back(std::move(owned));
            },
            CacheLineAllocator<Block>());
    }

    std::shared_ptr<FreeBlocks> m_free;
    std::shared_ptr<Block> m_block;
    int m_next = 0;
};

} // namespace

struct VelmoraProtocolProcesser::CutContext
{
    std::mutex mutex;
    FramePool pool;
    std::vector<RynFrameRouter::PostedFrame> pending;
    qint64 pendingSinceMs = 0;  // when the oldest pending frame was cut
    bool pendingUrgent = false; // a pending frame may not wait
    // The event loop whose next wait hands pending over, its connection, and the timer (living in
    // that loop's thread) that ends a wait when no more input comes.
    QPointer<QAbstractEventDispatcher> flushDispatcher;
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

void VelmoraProtocolProcesser::handleSerialLinkData(const QByteArray &bytes, KovAbstractLink *link)
{
    std::lock_guard<std::mutex> lock(m_serial->mutex);
    m_buffer.append(bytes);
    announceChunk(bytes, link);
    // Consumed bytes are cut once at the end: removing each frame from the front would move the
    // rest of the buffer once per frame.
    const qsizetype consumed =
        cutFrames(*m_serial, m_buffer.constData(), m_buffer.size(), CutMode::Stream, link, QString());
    if (consumed > 0)
        m_buffer.remove(0, consumed);
    handOver(*m_serial);
}

void VelmoraProtocolProcesser::handleUdpLinkData(const QString &address, const QByteArray &bytes,
                                                 KovAbstractLink *link)
{
    // A datagram is complete in itself: nothing of it is kept for the next one.
    std::lock_guard<std::mutex> lock(m_datagram->mutex);
    announceChunk(bytes, link);
    cutFrames(*m_datagram, bytes.constData(), bytes.size(), CutMode::Datagram, link, address);
    handOver(*m_datagram);
}

void VelmoraProtocolProcesser::announceChunk(const QByteArray &bytes, KovAbstractLink *link)
{
    // A window of held-back warnings that has ended gets its summary even when no garbage follows.
    m_parseWarnings.flush();
    static const QMetaMethod dataReceivedSignal = QMetaMethod::fromSignal(&VelmoraProtocolProcesser::dataReceived);
    if (isSignalConnected(dataReceivedSignal))
        emit dataReceived(std::make_shared<QByteArray>(bytes), link);
}

qsizetype VelmoraProtocolProcesser::cutFrames(CutContext &context, const char *bytes, qsizetype size, CutMode mode,
                                              KovAbstractLink *link, const QString &address)
{
    static const QMetaMethod originSignal =
        QMetaMethod::fromSignal(&VelmoraProtocolProcesser::originPFrameDataReceived);
    static const QMetaMethod frameSignal = QMetaMethod::fromSignal(&VelmoraProtocolProcesser::rynPFrameReceived);
    const bool wantsOrigin = isSignalConnected(originSignal);
    // Emitting copies the frame's shared pointer: not worth doing for nobody.
    const bool wantsFrame = isSignalConnected(frameSignal);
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

    while (size - consumed >= RYNPROTO_FRAME_OVERHEAD) {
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
                std::shared_ptr<_RynPFrame_t> shared = context.pool.take();
                if (shared->msg_id == kHeartbeatMsgId)
                    emit rynHeartbeatFrameReceived(shared->tx_id, link, address);
                if (wantsFrame)
                    emit rynPFrameReceived(shared, link);
                if (routed) {
                    if (context.pending.empty())
                        context.pendingSinceMs = steadyNowMs();
                    if (!mayWait(shared->msg_id))
                        context.pendingUrgent = true;
                    context.pending.push_back({std::move(shared), link});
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

void VelmoraProtocolProcesser::handOver(CutContext &context)
{
    if (context.pending.empty())
        return;
    RynFrameRouter *router = m_frameRouter.load();
    if (!router) {
        context.pending.clear();
        return;
    }
    // A link thread waits for input in its event loop; handing over when it is about to wait
    // sends each burst of reads to the GUI thread at once. A thread without a running loop (or
    // the GUI thread itself) hands over at the end of every chunk.
    QThread *thread = QThread::currentThread();
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread);
    const bool deferred = dispatcher && thread != this->thread() && thread->loopLevel() > 0
                          && context.pending.size() < kMaxPendingFrames;
    if (deferred && context.flushDispatcher == dispatcher)
        return;
    if (deferred) {
        // The first chunk from this thread: hook its loop. Frames another thread left waiting go
        // over now, with this chunk's.
        QObject::disconnect(context.flushConnection);
        QObject::disconnect(context.finishConnection);
        context.flushDispatcher = dispatcher;
        context.flushConnection = connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [this, &context] { flushPending(context, false); }, Qt::DirectConnection);
        auto *timer = new QTimer; // this thread's; it goes when the thread ends
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, &context] { flushPending(context, true); }, Qt::DirectConnection);
        connect(thread, &QThread::finished, timer, &QObject::deleteLater, Qt::DirectConnection);
        // A link that stops does not keep its last frames for the next time it runs.
        context.finishConnection = connect(
            thread, &QThread::finished, this, [this, &context] { flushPending(context, true); }, Qt::DirectConnection);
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
        const qint64 waiting = steadyNowMs() - context.pendingSinceMs;
        if (waiting < kMaxWaitMs && timer) {
            if (!timer->isActive())
                timer->start(int(kMaxWaitMs - waiting));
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
