/*
 * Decodes the air power reply into a plain struct, while the command side yields length 0, meaning
 * there is no frame to send.
 */
#include "VelmoraProtocol/messages/RynProtoAirPowerCtrlProcesser.h"

#include "VelmoraProtocol/frame/RynProtoBytes.h"

RynProtoAirPowerCtrlProcesser::RynProtoAirPowerCtrlProcesser() = default;

RynProtoAirPowerCtrlProcesser::RynProtoAirPowerCtrlProcesser(const RynProtoAirPowerCtrlProcesser &) = default;

RynProtoAirPowerCtrlProcesser::~RynProtoAirPowerCtrlProcesser() = default;

RynProtoAirPowerCtrlProcesser &
RynProtoAirPowerCtrlProcesser::operator=(const RynProtoAirPowerCtrlProcesser &) = default;

uint16_t RynProtoAirPowerCtrlProcesser::packCtrlCmdFrame(_RynPFrame_t &, const _RynProtoAirPowerCtrlCmd_t &)
{
    return 0;
}

bool RynProtoAirPowerCtrlProcesser::parseCtrlCmdAck(const _RynPFrame_t &frame, _RynProtoAirPowerCtrlCmdAck_t &ack)
{
    // Goes by the smaller of len and the bytes stored, so data[0] to data[2] exist even when len
    // claims more.
    if (!rynproto::payloadHolds(frame, 3))
        return false;
    ack.result = frame.data[0];
    ack.cmd = frame.data[1];
    ack.value = frame.data[2];
    return true;
}
