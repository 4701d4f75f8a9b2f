#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoCtrlCmdTypes.h"

#include <cstdint>

// Packers of the flight commands (ids 0x81-0x89), station to one vehicle. Each returns the
// frame's total length (payload + 10).
class VELMORAPROTOCOL_EXPORT RynProtoCtrlCmdProcesser
{
public:
    RynProtoCtrlCmdProcesser() = delete;

    static uint16_t packTakeOffPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                      const RynProtoTakeOffParams_t &params);
    static uint16_t packSuspendPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq);
    static uint16_t packResumePFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq);
    static uint16_t packLandPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq);
    // Returns 0 and leaves the frame untouched when a coordinate or the height is not finite or
    // does not fit its wire integer (int32 for value x 10^7, int16 for height x 10).
    static uint16_t packReturnPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                     const RynProtoReturnParams_t &params);
    static uint16_t packStartMissionPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq);
    static uint16_t packFormationStartPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq);
    static uint16_t packFormationCancelPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq);
    static uint16_t packIdleMotorDetectPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                              const RynProtoIdleMotorDetectParams_t &params);
};
