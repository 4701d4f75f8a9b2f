#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include "KovCore/task/KovTurnBatch.h"
#include "VelmoraProtocol/frame/RynProtoFrameHeader.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QMetaMethod>
#include <QThread>

#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Heartbeats and the periodic telemetry answer no request: nothing waits for them to the
// millisecond, so a link thread may collect them for a little while and wake the GUI thread once
// for many. Anything else (acknowledgements, read replies) goes over as soon as the link thread is
// about to wait.
// Asked for every frame, so looked up in a table of all message ids.
bool mayWait(quint8 msgId)
{
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> kinds{};
        for (int id = 0; id < 256; ++id) {
            const RynProtoRegistry::MsgInfo *msg = RynProtoRegistry::findMsg(uint8_t(id));
            kinds[std::size_t(id)] = msg
                                     && (msg->kind == RynProtoRegistry::MsgKind::Heartbeat
                                         || msg->kind == RynProtoRegistry::MsgKind::Telemetry);
        }
        return kinds;
    }();
    return table[msgId];
}

// The frames for the station are copied, as they were received, into blocks of many frames; each
// batch that points into a block holds it, and the block goes when the last of them is done. A
// block is filled front to back and never written where a batch points: the router's thread reads
// only what was written before the batch was handed over. Copying costs less than keeping the
// buffers the frames came in: a link gets a new buffer from every read, and the router's thread
// would then free them all in place of the link thread.
class CopyBlocks
{
public:
    using FrameBatch = RynFrameRouter::FrameBatch;

    // Where a frame of size bytes may be copied; it stays free until kept.
    uint8_t *room(std::size_t size)
    {
        if (!m_block || kBlockBytes - m_used < size) {
            m_block = std::make_shared<Block>();
            m_used = 0;
            m_inBatch = false;
        }
        return m_block->bytes.data() + m_used;
    }

    // The frame copied into room(size) goes with the batch.
    const uint8_t *keep(FrameBatch &batch, std::size_t size)
    {
        if (!m_inBatch) {
            batch.blocks.push_back(m_block);
            m_inBatch = true;
        }
        const uint8_t *at = m_block->bytes.data() + m_used;
        m_used += size;
        return at;
    }

    // The batch went to the router: the next one holds the block anew.
    void sealed() { m_inBatch = false; }

private:
    // Several of the longest frames fit.
    static constexpr std::size_t kBlockBytes = 16384;
    static_assert(kBlockBytes >= VelmoraProtocolProcesser::kMaxRecvPayloadLength + RYNPROTO_FRAME_OVERHEAD);
    struct Block
    {
        // Not value-initialised: zeroing 16 KiB that the frames overwrite costs as much as copying
        // them.
        Block() {} // NOLINT(modernize-use-equals-default)
        std::array<uint8_t, kBlockBytes> bytes;
    };
    std::shared_ptr<Block> m_block;
    std::size_t m_used = 0;
    bool m_inBatch = false;
};

// What the cutting of one chunk dropped, by kind, for the limiter to hear of once the chunk is
// done: asked once per damaged frame, its lock and clock took a third of the time spent cutting a
// damaged stream (bench_protocol_processer, BM_Station_Corrupted5). The kind dropped first comes
// first, so the quota goes to it rather than to whichever kind the chunk ends with.
class DropCounts
{
public:
    enum Kind { BadStart, BadCrc };

    void note(Kind kind, qint64 times)
    {
        if (m_times[BadStart] == 0 && m_times[BadCrc] == 0)
            m_first = kind;
        m_times[kind] += times;
    }

    // The counts go to the limiter; without any, a window of held-back warnings that has ended
    // still gets its summary.
    void finish(RynParseWarningLimiter &warnings)
    {
        if (m_times[BadStart] == 0 && m_times[BadCrc] == 0) {
            warnings.flush();
            return;
        }
        const Kind second = m_first == BadStart ? BadCrc : BadStart;
        warnings.warn({{kTexts[m_first], m_times[m_first]}, {kTexts[second], m_times[second]}});
        m_times = {};
    }

private:
    static constexpr const char *kTexts[2] = {"parse result RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH",
                                              "parse result RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR"};
    std::array<qint64, 2> m_times{};
    Kind m_first = BadStart;
};

// Cuts the whole frames at the front of bytes and returns how many bytes it consumed; no frame is
// tried that would start at stopAt or later. Every good frame goes to sink(header, bytes) in
// order, whoever it is addressed to; before its checksum is checked, sink.copyTo(header) may name
// where the frame is to be copied along with the check. In a datagram nothing is left over:
// bytes that do not make a whole frame are dropped.
template <typename Sink>
qsizetype cutWholeFrames(const char *chars, qsizetype size, bool datagram, qsizetype stopAt, Sink &sink,
                         DropCounts &drops)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(chars);
    qsizetype consumed = 0;
    // Positions from here on are left for the next chunk (or, in a datagram, dropped below).
    const qsizetype firstUntried = qMin<qsizetype>(size - RYNPROTO_FRAME_OVERHEAD + 1, stopAt);
    while (consumed < firstUntried) {
        const uint8_t *begin = bytes + consumed;
        if (begin[0] != RynProtoFrameHeader::kStartByte1) {
            // No frame starts before the next first start byte: garbage is passed over in one
            // search rather than tried a byte at a time, which a flood of it would make costly.
            const void *next =
                std::memchr(begin + 1, RynProtoFrameHeader::kStartByte1, std::size_t(firstUntried - consumed - 1));
            const qsizetype skipped =
                next ? qsizetype(static_cast<const uint8_t *>(next) - begin) : firstUntried - consumed;
            consumed += skipped;
            drops.note(DropCounts::BadStart, skipped);
            continue;
        }

        const auto available = static_cast<uint32_t>(size - consumed);
        const RynProtoFrameHeader header(begin, available); // whole: firstUntried leaves room for it
        const bool startMatches = header.startMatches();
        uint16_t result;
        if (startMatches && header.payloadLength() > VelmoraProtocolProcesser::kMaxRecvPayloadLength) {
            result = RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;
        } else {
            uint8_t *copyTo = startMatches && header.frameComplete() ? sink.copyTo(header) : nullptr;
            result = RynProtoHelper::checkRynProtoFrame(begin, available, copyTo);
        }
        // The rest of a datagram is all there will ever be of a frame that starts in it.
        if (datagram && result != RYNPROTO_PARSE_RESULT_OK && result != RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR)
            result = RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;

        if (result == RYNPROTO_PARSE_RESULT_OK) {
            sink(header, chars + consumed);
            consumed += qsizetype(header.frameLength());
        } else if (result == RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH) {
            consumed += 1;
            drops.note(DropCounts::BadStart, 1);
        } else if (result == RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR) {
            consumed += 2;
            drops.note(DropCounts::BadCrc, 1);
        } else {
            break;
        }
    }
    if (datagram && consumed < size) {
        drops.note(DropCounts::BadStart, size - consumed);
        consumed = size;
    }
    return consumed;
}

} // namespace

struct VelmoraProtocolProcesser::CutContext
{
    std::mutex mutex;
    CopyBlocks copies;
    RynFrameRouter::FrameBatch pending;
    std::chrono::steady_clock::time_point pendingSince; // when the oldest pending frame was cut
    bool pendingUrgent = false;                         // a pending frame may not wait
    Listeners listeners;
    DropCounts drops;           // of the chunk being cut
    unsigned listenersSeen = 0; // the connection count the listeners were asked at
    // Hands pending over when the link thread that cut them is about to wait, or when their wait
    // is over.
    KovTurnBatch handOverTurn;

    explicit CutContext(VelmoraProtocolProcesser &processor)
        : handOverTurn(KovTurnBatch::Mode::BeforeWait,
                       [&processor, this](KovTurnBatch::Turn &turn) { processor.flushPending(*this, turn); })
    {}
};

VelmoraProtocolProcesser::VelmoraProtocolProcesser(QObject *parent)
    : QObject(parent)
    , m_serial(std::make_unique<CutContext>(*this))
    , m_datagram(std::make_unique<CutContext>(*this))
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<std::shared_ptr<QByteArray>>();
    qRegisterMetaType<KovAbstractLink *>();
}

VelmoraProtocolProcesser::~VelmoraProtocolProcesser() = default;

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
            cutFrames(*m_serial, m_buffer.data(), qsizetype(m_buffer.size()), CutMode::Stream, link, {}, held);
        if (consumed < held) {
            // Still incomplete, so the whole chunk went in.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + consumed);
            endChunk(*m_serial);
            return;
        }
        m_buffer.clear();
        fromChunk = consumed - held;
    }
    // Cut straight from the chunk; only the start of a frame that is not complete yet is kept.
    fromChunk += cutFrames(*m_serial, chunk + fromChunk, size - fromChunk, CutMode::Stream, link, {});
    m_buffer.insert(m_buffer.end(), chunk + fromChunk, chunk + size);
    endChunk(*m_serial);
}

void VelmoraProtocolProcesser::handleUdpLinkData(const KovDatagramSource &source, const QByteArray &bytes,
                                                 KovAbstractLink *link)
{
    // A datagram is complete in itself: nothing of it is kept for the next one.
    std::lock_guard<std::mutex> lock(m_datagram->mutex);
    announceChunk(*m_datagram, bytes, link);
    cutFrames(*m_datagram, bytes.constData(), bytes.size(), CutMode::Datagram, link, source);
    endChunk(*m_datagram);
}

void VelmoraProtocolProcesser::announceChunk(CutContext &context, const QByteArray &bytes, KovAbstractLink *link)
{
    if (listeners(context).data)
        emit dataReceived(std::make_shared<QByteArray>(bytes), link);
}

// Where cutFrames hands the frames it cut: a frame for the station is copied for the router as its
// checksum is checked, then routed and announced.
struct VelmoraProtocolProcesser::FrameSink
{
    VelmoraProtocolProcesser &processor;
    CutContext &context;
    const Listeners listening;
    KovAbstractLink *const link;
    const KovDatagramSource source;
    const bool routed;

    uint8_t *copyTo(const RynProtoFrameHeader &header) const
    {
        return routed && header.receiver() == kStationId ? context.copies.room(header.frameLength()) : nullptr;
    }

    void operator()(const RynProtoFrameHeader &header, const char *frame)
    {
        if (header.receiver() != kStationId)
            return;
        const auto frameLength = qsizetype(header.frameLength());
        if (listening.origin)
            emit processor.originPFrameDataReceived(std::make_shared<QByteArray>(frame, frameLength), link);
        const quint8 msgId = header.messageId();
        const bool heartbeat = msgId == kHeartbeatMsgId;
        if (routed) {
            if (context.pending.empty())
                context.pendingSince = std::chrono::steady_clock::now();
            if (!context.pendingUrgent && !mayWait(msgId))
                context.pendingUrgent = true;
            const uint8_t *kept = context.copies.keep(context.pending, std::size_t(frameLength));
            // Written in place: an entry built aside and copied in whole would be read back before
            // its halves have left the store buffer.
            RynFrameRouter::FrameBatch::Entry &entry = context.pending.entries.emplace_back();
            entry.bytes = kept;
            entry.link = link;
            entry.source = source;
        }
        if (heartbeat && listening.heartbeat)
            emit processor.rynHeartbeatFrameReceived(header.sender(), link, source.toString());
        // Emitting copies the frame's shared pointer: not worth doing for nobody.
        if (listening.frame) {
            auto parsed = std::make_shared<_RynPFrame_t>();
            RynProtoHelper::readCheckedRynProtoFrame(reinterpret_cast<const uint8_t *>(frame), *parsed);
            emit processor.rynPFrameReceived(parsed, link);
        }
    }
};

qsizetype VelmoraProtocolProcesser::cutFrames(CutContext &context, const char *bytes, qsizetype size, CutMode mode,
                                              KovAbstractLink *link, const KovDatagramSource &source, qsizetype stopAt)
{
    const bool routed = m_frameRouter.load() != nullptr;
    // A datagram's frames are all from its sender; the router takes a vehicle's frames from its
    // own address only.
    FrameSink sink{*this, context, listeners(context), link, source, routed};
    return cutWholeFrames(bytes, size, mode == CutMode::Datagram, stopAt, sink, context.drops);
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

void VelmoraProtocolProcesser::endChunk(CutContext &context)
{
    context.drops.finish(m_parseWarnings);
    handOver(context);
}

void VelmoraProtocolProcesser::handOver(CutContext &context)
{
    if (context.pending.empty())
        return;
    RynFrameRouter *router = m_frameRouter.load();
    if (!router) {
        context.copies.sealed();
        context.pending.clear();
        return;
    }
    // A link thread waits for input in its event loop; handing over when it is about to wait
    // sends each burst of reads to the GUI thread at once. A thread without a running loop (or
    // the GUI thread itself) hands over at the end of every chunk, and so does a thread that
    // starts cutting here: frames another thread left waiting go over now, with its first chunk's.
    const bool room = context.pending.entries.size() < kMaxPendingFrames;
    QThread *current = QThread::currentThread();
    if (room && current != thread() && context.handOverTurn.markHere(current) == KovTurnBatch::Marked::Following)
        return;
    post(context);
}

void VelmoraProtocolProcesser::flushPending(CutContext &context, KovTurnBatch::Turn &turn)
{
    std::lock_guard<std::mutex> lock(context.mutex);
    if (context.pending.empty()) {
        turn.nothingWaiting();
        return;
    }
    if (turn.mayHold() && !context.pendingUrgent && context.pending.entries.size() < kEnoughCompany) {
        // Frames that have had most of their wait go with this pass rather than on a timer of
        // their own: a link that reads on a timer of about the same period then wakes once per
        // period, not twice.
        using namespace std::chrono;
        const auto waiting = steady_clock::now() - context.pendingSince;
        if (waiting < milliseconds(kMaxWaitMs - kEarlyHandOverMs)) {
            // Rounded up: cut short by the fraction of a millisecond the last read took, the wait
            // would end just before a paced link's next read and wake the thread once more.
            turn.holdFor(ceil<milliseconds>(milliseconds(kMaxWaitMs) - waiting));
            return;
        }
    }
    post(context);
}

void VelmoraProtocolProcesser::post(CutContext &context)
{
    context.pendingUrgent = false;
    context.copies.sealed();
    if (RynFrameRouter *router = m_frameRouter.load())
        router->postFrames(context.pending);
    context.pending.clear();
}
