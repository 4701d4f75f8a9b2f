#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoNfzTypes.h"

#include <cstdint>

// No-fly-zone upload (0x10-0x12), update-time read and manual binding (0x4A).
class VELMORAPROTOCOL_EXPORT RynProtoNfzProcesser
{
public:
    RynProtoNfzProcesser() = delete;

    static uint16_t packNfzTotalCountFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                           const RynProtoNfzTotalCount_t &count);
    // Sends the first min(vertices, 255) pairs. Returns 0 with the frame untouched when a
    // coordinate is not finite or x 10^7 does not fit an int32 (no wrapped coordinate goes out).
    static uint16_t packNfzZoneDataFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                         const RynProtoNfzZoneData_t &zone);
    static uint16_t packNfzUpdateTimeFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                           const RynProtoNfzUpdateTime_t &time);
    static uint16_t packNfzUpdateTimeReadFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq);
    // Same refusal as the zone data for a coordinate that does not fit.
    static uint16_t packManualNfzBindFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                           const RynProtoManualNfzBind_t &bind);

    // The first payload byte, 0 for an empty payload.
    static uint8_t parseNfzTotalCountAck(const _RynPFrame_t &frame);
    static uint8_t parseNfzUpdateTimeWriteAck(const _RynPFrame_t &frame);
    static uint8_t parseManualNfzBindAck(const _RynPFrame_t &frame);
    // Result byte and the zone number it answers. A reply shorter than 3 bytes returns
    // RYNPROTO_RESULT_PAYLOAD_TOO_SHORT and leaves `ack` untouched.
    static uint8_t parseNfzZoneDataAck(const _RynPFrame_t &frame, RynProtoNfzZoneDataAck_t &ack);
    // Fills the time and returns 0; a reply shorter than 7 bytes returns
    // RYNPROTO_RESULT_PAYLOAD_TOO_SHORT and leaves `time` untouched.
    static uint8_t parseNfzUpdateTimeReadAck(const _RynPFrame_t &frame, RynProtoNfzUpdateTime_t &time);
};
