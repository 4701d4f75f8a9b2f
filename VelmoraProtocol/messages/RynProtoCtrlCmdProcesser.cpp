/*
 * Turns flight commands into complete frames from the station to rxId. The packers build the
 * payload, if there is one, and hand it to packStationFrame, which fills the header and appends
 * the CRC. Nothing is kept between calls, so the caller chooses the sequence number. Only the
 * return command can refuse its values.
 */
#include "VelmoraProtocol/messages/RynProtoCtrlCmdProcesser.h"

#include "VelmoraProtocol/frame/RynProtoBytes.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <limits>

namespace {

constexpr uint8_t kMaxIdlePercent = 20;

} // namespace

uint16_t RynProtoCtrlCmdProcesser::packTakeOffPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                     const RynProtoTakeOffParams_t &params)
{
    std::vector<uint8_t> payload;
    payload.reserve(3);
    // A height of 300 m (0x012C) and a speed of 5 m/s go out as 2C 01 05, and the returned length
    // is 13.
    rynproto::put16(payload, params.height);
    rynproto::put8(payload, params.speed);
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::TakeOff, payload);
}

uint16_t RynProtoCtrlCmdProcesser::packSuspendPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq)
{
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::Suspend, {});
}

uint16_t RynProtoCtrlCmdProcesser::packResumePFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq)
{
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::Resume, {});
}

uint16_t RynProtoCtrlCmdProcesser::packLandPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq)
{
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::Land, {});
}

uint16_t RynProtoCtrlCmdProcesser::packReturnPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                    const RynProtoReturnParams_t &params)
{
    constexpr int64_t i32min = std::numeric_limits<int32_t>::min();
    constexpr int64_t i32max = std::numeric_limits<int32_t>::max();
    constexpr int64_t i16min = std::numeric_limits<int16_t>::min();
    constexpr int64_t i16max = std::numeric_limits<int16_t>::max();
    int64_t lat = 0;
    int64_t lon = 0;
    int64_t height = 0;
    // All three are converted before the frame is touched. 180 degrees becomes 1800000000, inside
    // int32; a height of 3276.7 m gives 32767 and passes, 3276.8 m gives 32768 and is refused.
    if (!rynproto::truncatedFits(params.lat * 1e7, i32min, i32max, &lat)
        || !rynproto::truncatedFits(params.lon * 1e7, i32min, i32max, &lon)
        || !rynproto::truncatedFits(params.height * 10.0, i16min, i16max, &height))
        return 0;

    std::vector<uint8_t> payload;
    payload.reserve(12);
    // The casts keep the two's complement low bytes, so negative values survive: a height of -5.0
    // m is -50 and goes out as CE FF.
    rynproto::put32(payload, static_cast<uint64_t>(lat));
    rynproto::put32(payload, static_cast<uint64_t>(lon));
    rynproto::put16(payload, static_cast<uint64_t>(height));
    rynproto::put8(payload, params.reserved1);
    rynproto::put8(payload, params.reserved2);
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::ReturnHome, payload);
}

uint16_t RynProtoCtrlCmdProcesser::packStartMissionPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq)
{
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::StartMission, {});
}

uint16_t RynProtoCtrlCmdProcesser::packFormationStartPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq)
{
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::Formation, {1});
}

uint16_t RynProtoCtrlCmdProcesser::packFormationCancelPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq)
{
    // Shares its message id with the start command; this byte alone tells them apart. The braces
    // make a one-element list, where a vector of size 0 would send no payload.
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::Formation, {0});
}

uint16_t RynProtoCtrlCmdProcesser::packIdleMotorDetectPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                             const RynProtoIdleMotorDetectParams_t &params)
{
    // Clamped rather than refused: 35 goes out as 20 and the caller still gets the normal length,
    // 12.
    const uint8_t percent = params.percent > kMaxIdlePercent ? kMaxIdlePercent : params.percent;
    return rynproto::packStationFrame(frame, rxId, seq, RynProtoMsgId::IdleMotorDetect, {percent, params.action});
}
