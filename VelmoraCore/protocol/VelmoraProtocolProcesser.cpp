#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QMetaMethod>

#include <spdlog/spdlog.h>

namespace {

const char *const kBadStartText = "parse result RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH";
const char *const kBadCrcText = "parse result RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR";

} // namespace

VelmoraProtocolProcesser::VelmoraProtocolProcesser(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<std::shared_ptr<QByteArray>>();
    qRegisterMetaType<KovAbstractLink *>();
}

VelmoraProtocolProcesser::~VelmoraProtocolProcesser() = default;

void VelmoraProtocolProcesser::handleSerialLinkData(const QByteArray &bytes, KovAbstractLink *link)
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    m_buffer.append(bytes);
    announceChunk(bytes, link);
    // Consumed bytes are cut once at the end: removing each frame from the front would move the
    // rest of the buffer once per frame.
    const qsizetype consumed = cutFrames(m_buffer.constData(), m_buffer.size(), CutMode::Stream, link, QString());
    if (consumed > 0)
        m_buffer.remove(0, consumed);
}

void VelmoraProtocolProcesser::handleUdpLinkData(const QString &address, const QByteArray &bytes,
                                                 KovAbstractLink *link)
{
    // No buffer and so no lock: a datagram is complete in itself.
    announceChunk(bytes, link);
    cutFrames(bytes.constData(), bytes.size(), CutMode::Datagram, link, address);
}

void VelmoraProtocolProcesser::announceChunk(const QByteArray &bytes, KovAbstractLink *link)
{
    // A window of held-back warnings that has ended gets its summary even when no garbage follows.
    m_parseWarnings.flush();
    static const QMetaMethod dataReceivedSignal = QMetaMethod::fromSignal(&VelmoraProtocolProcesser::dataReceived);
    if (isSignalConnected(dataReceivedSignal))
        emit dataReceived(std::make_shared<QByteArray>(bytes), link);
}

qsizetype VelmoraProtocolProcesser::cutFrames(const char *bytes, qsizetype size, CutMode mode,
                                              KovAbstractLink *link, const QString &address)
{
    static const QMetaMethod originSignal =
        QMetaMethod::fromSignal(&VelmoraProtocolProcesser::originPFrameDataReceived);
    const bool wantsOrigin = isSignalConnected(originSignal);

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
    auto frame = std::make_shared<_RynPFrame_t>();
    while (size - consumed >= RYNPROTO_FRAME_OVERHEAD) {
        const auto *begin = reinterpret_cast<const uint8_t *>(bytes) + consumed;
        const auto available = static_cast<uint32_t>(size - consumed);

        uint16_t result;
        const bool startMatches = begin[0] == 0xEB && begin[1] == 0x90;
        const uint16_t declaredLen = static_cast<uint16_t>(begin[6] | (begin[7] << 8));
        if (startMatches && declaredLen > kMaxRecvPayloadLength)
            result = RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;
        else
            result = RynProtoHelper::parseRynProtoFrame(begin, available, *frame);
        // The rest of a datagram is all there will ever be of a frame that starts in it.
        if (mode == CutMode::Datagram && result != RYNPROTO_PARSE_RESULT_OK
            && result != RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR)
            result = RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;

        if (result == RYNPROTO_PARSE_RESULT_OK) {
            const qsizetype frameLength = frame->len + RYNPROTO_FRAME_OVERHEAD;
            const bool toStation = frame->rx_id == kStationId;
            if (toStation && wantsOrigin)
                emit originPFrameDataReceived(std::make_shared<QByteArray>(bytes + consumed, frameLength), link);
            consumed += frameLength;
            if (toStation) {
                if (frame->msg_id == kHeartbeatMsgId)
                    emit rynHeartbeatFrameReceived(frame->tx_id, link, address);
                emit rynPFrameReceived(frame, link);
                frame = std::make_shared<_RynPFrame_t>();
            }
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
