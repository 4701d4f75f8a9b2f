#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

#include <cstdint>

// Parsers of the telemetry messages 0x21-0x26 and 0x2F. Each returns true when the payload held
// the whole message; a shorter payload is refused: the record is reset to its zero state and
// false returned, nothing is read past the payload.
class VELMORAPROTOCOL_EXPORT RynProtoTeleProcesser
{
public:
    RynProtoTeleProcesser() = delete;

    static bool parseAhrsData(const _RynPFrame_t &frame, RynProtoAhrsData_t &data);
    static bool parsePosData(const _RynPFrame_t &frame, RynProtoPosData_t &data);
    static bool parseTargetStabilizeData(const _RynPFrame_t &frame, RynProtoTargetStabilizeData_t &data);
    static bool parseRCData(const _RynPFrame_t &frame, RynProtoRCData_t &data);
    static bool parseFlightStatusData(const _RynPFrame_t &frame, _RynProtoFlightStatusData_t &data);
    static bool parseComprehensiveData(const _RynPFrame_t &frame, RynProtoComprehensiveData_t &data);
    static bool parseResData(const _RynPFrame_t &frame, RynProtoResData_t &data);

    static RynProtoComprehensiveStateBits_t decodeComprehensiveStateByte(uint8_t byte);
    static uint8_t encodeComprehensiveStateByte(const RynProtoComprehensiveStateBits_t &bits);
};
