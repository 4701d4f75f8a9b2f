/*
 * Plays the vehicle's side of a firmware update through handlers registered on the sim. A reset
 * clears the previous transfer, the image information sizes a zero-filled buffer, and data packets
 * then fill it in whatever order they come. When the set of received indexes reaches the announced
 * count, the image is reported once and a timer leads to the final acknowledgement.
 */
#include "VelmoraVehicleSim/SimFirmwareReceiver.h"

#include "VelmoraVehicleSim/SimVehicle.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QTimer>

namespace {
constexpr int kPacketSize = 512;

// Reads a little-endian number, highest byte first: 0x34 0x12 becomes 0x12, then 0x1234. The
// caller checks that the bytes lie within the payload.
quint32 le(const _RynPFrame_t &frame, int offset, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | frame.data[size_t(offset + i)];
    return value;
}
} // namespace

SimFirmwareReceiver::SimFirmwareReceiver(SimVehicle *sim) : QObject(sim), m_sim(sim)
{
    sim->setReplyHandler(RynProtoMsgId::FirmwareReset, [this](const _RynPFrame_t &) {
        ++m_resetCount;
        m_packetCount = 0;
        m_size = 0;
        m_image.clear();
        m_received.clear();
        m_finished = false;
        return SimReply::ack(0);
    });
    sim->setReplyHandler(RynProtoMsgId::FirmwareInfo, [this](const _RynPFrame_t &request) {
        if (request.len < 6)
            return SimReply::ack(1);
        m_packetCount = quint16(le(request, 0, 2));
        m_size = le(request, 2, 4);
        m_image = QByteArray(qsizetype(m_packetCount) * kPacketSize, '\0');
        return SimReply::ack(0);
    });
    sim->setReplyHandler(RynProtoMsgId::FirmwareData, [this](const _RynPFrame_t &request) {
        // A payload too short for an index becomes 0xFFFF, which no 16-bit count exceeds, so the
        // next test refuses it along with packets sent before the image information.
        const quint16 index = request.len >= 2 ? quint16(le(request, 0, 2)) : quint16(0xFFFF);
        if (index >= m_packetCount)
            return SimReply::ack(1);
        m_image.replace(qsizetype(index) * kPacketSize, request.len - 2,
                        reinterpret_cast<const char *>(request.data.data() + 2), request.len - 2);
        // A set, so a resent packet is not counted twice.
        m_received.insert(index);
        if (m_received.size() == m_packetCount && !m_finished) {
            m_finished = true;
            emit imageReceived();
            // After the last packet's acknowledgement, as a vehicle that flashes itself first.
            QTimer::singleShot(m_finalDelayMs, this, &SimFirmwareReceiver::finish);
        }
        return SimReply::ack(0);
    });
}

void SimFirmwareReceiver::finish()
{
    // Checked when the timer fires, so the result can still be changed during the delay.
    if (m_finalResult < 0)
        return;
    m_sim->sendFrame(RynProtoMsgId::FirmwareFinalAck, 0, QByteArray(1, char(m_finalResult)));
    emit finalAckSent(m_finalResult);
}
