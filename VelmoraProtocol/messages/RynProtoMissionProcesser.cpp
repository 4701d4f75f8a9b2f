/*
 * Turns route and waypoint requests into frames for the vehicle and reads its download replies
 * back into the mission structures. The pack functions build a payload and hand it to
 * packStationFrame, whose return value they pass on. The parse functions check the payload length,
 * then read fields at fixed offsets behind the leading result byte. Nothing is kept between calls,
 * so pairing a reply with its request is the caller's job.
 */
#include "VelmoraProtocol/messages/RynProtoMissionProcesser.h"

#include "VelmoraProtocol/frame/RynProtoBytes.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <charconv>
#include <limits>
#include <system_error>

using namespace rynproto;

namespace {

// Bytes of one waypoint on the wire: 1+1+4+4+4+2+2+1+2+1+2+1 = 25. A field added to the upload or
// the reply changes this sum.
constexpr size_t kWayPointSize = 25;

template <class T>
bool fits(double scaled, int64_t *out)
{
    // The wire type T supplies the limits, while the result stays in 64 bits until it is written.
    return truncatedFits(scaled, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), out);
}

// A single-precision field holds the value that was typed or read to about seven digits, and its
// shortest decimal form is that value: 0.29f is 0.28999999165..., which cut to hundredths went out
// as 28, and a waypoint read from the vehicle went back changed.
double asTyped(float value)
{
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof(text), value);
    double typed = value;
    // If the text cannot be produced, the plain widening of the float is returned instead.
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, typed);
    return typed;
}

} // namespace

uint16_t RynProtoMissionProcesser::packDownWayPointBasicParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                    uint8_t routeNumber)
{
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::DownWayPointBasicParams, {routeNumber});
}

uint16_t RynProtoMissionProcesser::packDownWayPointDataReqFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                const RynProtoDownWayPointDataReq_t &req)
{
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::DownWayPointData, {req.wayPointNumber, req.routeNumber});
}

uint16_t RynProtoMissionProcesser::packWayPointBasicParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                const RynProtoUpWayPointBasicParam_t &params)
{
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::UpWayPointBasicParams,
                            {params.repeatTimes, params.wayPointCount, params.flag, params.routeNumber});
}

uint16_t RynProtoMissionProcesser::packWayPointDataFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                         const RynProtoWayPointData_t &wp)
{
    int64_t lon = 0, lat = 0, height = 0, speed = 0, radius = 0, heading = 0;
    // All six values are checked before any byte is built. The limits are those of the wire
    // integers, not of geography: a longitude of 200 degrees scales to 2000000000, below
    // 2147483647, and passes.
    if (!fits<int32_t>(wp.lon * 1e7, &lon) || !fits<int32_t>(wp.lat * 1e7, &lat)
        || !fits<int32_t>(wp.height * 100.0, &height) || !fits<uint16_t>(asTyped(wp.speed) * 100.0, &speed)
        || !fits<uint16_t>(asTyped(wp.radius) * 100.0, &radius) || !fits<int16_t>(asTyped(wp.heading) * 10.0, &heading))
        return 0;

    std::vector<uint8_t> payload;
    payload.reserve(kWayPointSize);
    put8(payload, wp.number);
    put8(payload, static_cast<uint32_t>(wp.type));
    // The cast keeps the two's complement pattern, so a southern or western coordinate survives in
    // the low 32 bits. Longitude goes first here, unlike in the reply, so the two layouts cannot
    // share one offset table.
    put32(payload, static_cast<uint64_t>(lon));
    put32(payload, static_cast<uint64_t>(lat));
    put32(payload, static_cast<uint64_t>(height));
    put16(payload, static_cast<uint64_t>(speed));
    put16(payload, static_cast<uint64_t>(radius));
    put8(payload, wp.mode);
    put16(payload, wp.hoverTime);
    put8(payload, wp.nextWayPoint);
    put16(payload, static_cast<uint64_t>(heading));
    put8(payload, wp.routeNumber);
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::UpWayPointData, payload);
}

uint8_t RynProtoMissionProcesser::parseDownWayPointBasicParamsAck(const _RynPFrame_t &frame,
                                                                  RynProtoDownWayPointBasicParam_t &params)
{
    if (!payloadHolds(frame, 5))
        return RYNPROTO_RESULT_PAYLOAD_TOO_SHORT;
    // For the bytes 0, 2, 10, 15, 1 this returns 0 and gives 2 repeats, 10 waypoints, flag 0x0F
    // and route 1.
    const uint8_t *p = frame.data.data();
    params.repeatTimes = p[1];
    params.wayPointCount = p[2];
    params.flag = p[3];
    params.routeNumber = p[4];
    return p[0];
}

uint8_t RynProtoMissionProcesser::parseDownWayPointDataAck(const _RynPFrame_t &frame, RynProtoWayPointData_t &wp)
{
    // One result byte precedes the 25 waypoint bytes, so offsets run from 1 to 25 and the last one
    // read is the route number.
    if (!payloadHolds(frame, 1 + kWayPointSize))
        return RYNPROTO_RESULT_PAYLOAD_TOO_SHORT;
    const uint8_t *p = frame.data.data();
    wp.number = u8(p, 1);
    // The byte is not compared with the named kinds; an unknown value is stored as it came.
    wp.type = static_cast<RynProtoWayPointType>(u8(p, 2));
    wp.lat = i32(p, 3) / 1e7;
    wp.lon = i32(p, 7) / 1e7;
    wp.height = i32(p, 11) / 100.0;
    wp.speed = static_cast<float>(u16(p, 15) / 100.0);
    wp.radius = static_cast<float>(u16(p, 17) / 100.0);
    wp.mode = u8(p, 19);
    wp.hoverTime = u16(p, 20);
    wp.nextWayPoint = u8(p, 22);
    wp.heading = static_cast<float>(i16(p, 23) / 10.0);
    wp.routeNumber = u8(p, 25);
    return p[0];
}
