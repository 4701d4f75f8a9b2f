#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoMissionTypes.h"

#include <cstdint>

// Route transfer: download requests 0x40/0x41, uploads 0x42/0x43 and the download replies.
class VELMORAPROTOCOL_EXPORT RynProtoMissionProcesser
{
public:
    RynProtoMissionProcesser() = delete;

    static uint16_t packDownWayPointBasicParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                     uint8_t routeNumber);
    static uint16_t packDownWayPointDataReqFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                 const RynProtoDownWayPointDataReq_t &req);
    static uint16_t packWayPointBasicParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                 const RynProtoUpWayPointBasicParam_t &params);
    // Scaled values are cut toward zero. Returns 0 with the frame untouched when one is not
    // finite or does not fit its wire integer (for example a speed above 655.35 m/s or below 0),
    // so that no waypoint reaches the vehicle with a wrapped value.
    static uint16_t packWayPointDataFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                          const RynProtoWayPointData_t &wp);

    // Both return the reply's result byte and fill the structure whatever it says; a reply too
    // short for its fields returns RYNPROTO_RESULT_PAYLOAD_TOO_SHORT and leaves it untouched.
    static uint8_t parseDownWayPointBasicParamsAck(const _RynPFrame_t &frame, RynProtoDownWayPointBasicParam_t &params);
    // Note: the reply carries the latitude before the longitude.
    static uint8_t parseDownWayPointDataAck(const _RynPFrame_t &frame, RynProtoWayPointData_t &wp);
};
