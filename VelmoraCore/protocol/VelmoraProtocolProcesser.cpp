#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QMetaMethod>

#include <spdlog/spdlog.h>

VelmoraProtocolProcesser::VelmoraProtocolProcesser(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<std::shared_ptr<QByteArray>>();
    qRegisterMetaType<KovAbstractLink *>();
}

VelmoraProtocolProcesser::~VelmoraProtocolProcesser() = default;

void VelmoraProtocolProcesser::handleSerialLinkData(const QByteArray &bytes, KovAbstractLink *link)
{
    handleEB90FrameData(bytes, link, QString());
}

void VelmoraProtocolProcesser::handleUdpLinkData(const QString &address, const QByteArray &bytes,
                                                 KovAbstractLink *link)
{
    handleEB90FrameData(bytes, link, address);
}

void VelmoraProtocolProcesser::handleEB90FrameData(const QByteArray &bytes, KovAbstractLink *link,
                                                   const QString &address)
{
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    m_buffer.append(bytes);

    static const QMetaMethod dataReceivedSignal = QMetaMethod::fromSignal(&VelmoraProtocolProcesser::dataReceived);
    if (isSignalConnected(dataReceivedSignal))
        emit dataReceived(std::make_shared<QByteArray>(bytes), link);

    // Consumed bytes are counted and cut once at the end: removing each frame from the front
    // would move the rest of the buffer once per frame.
    qsizetype consumed = 0;
    auto frame = std::make_shared<_RynPFrame_t>();
    while (m_buffer.size() - consumed >= RYNPROTO_FRAME_OVERHEAD) {
        const auto *begin = reinterpret_cast<const uint8_t *>(m_buffer.constData()) + consumed;
        const auto available = static_cast<uint32_t>(m_buffer.size() - consumed);

        uint16_t result;
        const bool startMatches = begin[0] == 0xEB && begin[1] == 0x90;
        const uint16_t declaredLen = static_cast<uint16_t>(begin[6] | (begin[7] << 8));
        if (startMatches && declaredLen > kMaxRecvPayloadLength)
            result = RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;
        else
            result = RynProtoHelper::parseRynProtoFrame(begin, available, *frame);

        if (result == RYNPROTO_PARSE_RESULT_OK) {
            const qsizetype frameLength = frame->len + RYNPROTO_FRAME_OVERHEAD;
            const bool toStation = frame->rx_id == kStationId;
            if (toStation)
                emit originPFrameDataReceived(
                    std::make_shared<QByteArray>(m_buffer.constData() + consumed, frameLength), link);
            consumed += frameLength;
            if (toStation) {
                if (frame->msg_id == kHeartbeatMsgId)
                    emit rynHeartbeatFrameReceived(frame->tx_id, link, address);
                emit rynPFrameReceived(frame, link);
                frame = std::make_shared<_RynPFrame_t>();
            }
        } else if (result == RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH) {
            consumed += 1;
            spdlog::warn("parse result RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH");
        } else if (result == RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR) {
            consumed += 2;
            spdlog::warn("parse result RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR");
        } else {
            break;
        }
    }
    if (consumed > 0)
        m_buffer.remove(0, consumed);
}
