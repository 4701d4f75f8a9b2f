/*
 * Builds the frames that upload no-fly zones, write or request their update time and bind a
 * four-vertex zone by hand, and reads the replies. Coordinates go through putCoord, which refuses
 * a value that does not fit; the packer then returns 0 before packStationFrame is called. The
 * replies come in two shapes: most start with a result byte, while the update-time read reply
 * starts directly with the year.
 */
#include "VelmoraProtocol/messages/RynProtoNfzProcesser.h"

#include "VelmoraProtocol/frame/RynProtoBytes.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace rynproto;

namespace {

// The vertex count travels in one byte, which sets this limit.
constexpr size_t kMaxZoneVertices = 255;

// Coordinate x 10^7, rounded half away from zero, appended as int32; false when it does not fit.
bool putCoord(std::vector<uint8_t> &out, double coord)
{
    // Rounding keeps the nearest step: 22.12345678 becomes 221234567.8 and is sent as 221234568,
    // where cutting would give 221234567.
    const double scaled = std::round(coord * 1e7);
    // The test is written as a negated "in range" because comparisons with NaN are false; NaN is
    // therefore refused along with infinities and large values.
    if (!(scaled >= std::numeric_limits<int32_t>::min() && scaled <= std::numeric_limits<int32_t>::max()))
        return false;
    // The step through int64 matters for negative coordinates, since converting a negative double
    // straight to an unsigned type is undefined.
    put32(out, static_cast<uint64_t>(static_cast<int64_t>(scaled)));
    return true;
}

} // namespace

uint16_t RynProtoNfzProcesser::packNfzTotalCountFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                      const RynProtoNfzTotalCount_t &count)
{
    std::vector<uint8_t> payload;
    payload.reserve(4);
    put16(payload, count.zoneCount);
    put16(payload, count.vertexCount);
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::NfzTotalCount, payload);
}

uint16_t RynProtoNfzProcesser::packNfzZoneDataFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                    const RynProtoNfzZoneData_t &zone)
{
    // The count byte and the loop share this number, so they agree even when vertices are left
    // out: 300 vertices give a count of 255 and a payload of 3 + 8 * 255 = 2043 bytes.
    const size_t count = std::min(zone.vertices.size(), kMaxZoneVertices);
    std::vector<uint8_t> payload;
    payload.reserve(3 + 8 * count);
    put16(payload, zone.zoneNumber);
    put8(payload, count);
    for (size_t i = 0; i < count; ++i) {
        // A refusal may leave a partly filled payload, but that is local and is dropped here.
        if (!putCoord(payload, zone.vertices[i].first) || !putCoord(payload, zone.vertices[i].second))
            return 0;
    }
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::NfzZoneData, payload);
}

uint16_t RynProtoNfzProcesser::packNfzUpdateTimeFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                      const RynProtoNfzUpdateTime_t &time)
{
    std::vector<uint8_t> payload;
    payload.reserve(7);
    put16(payload, time.year);
    put8(payload, time.month);
    put8(payload, time.day);
    put8(payload, time.hour);
    put8(payload, time.minute);
    put8(payload, time.second);
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::NfzUpdateTime, payload);
}

uint16_t RynProtoNfzProcesser::packNfzUpdateTimeReadFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq)
{
    // Reading and writing the time share one message id; the empty payload marks the read.
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::NfzUpdateTime, {});
}

uint16_t RynProtoNfzProcesser::packManualNfzBindFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                      const RynProtoManualNfzBind_t &bind)
{
    std::vector<uint8_t> payload;
    // One lead byte and four vertices of 1 + 4 + 4 bytes make 37.
    payload.reserve(37);
    put8(payload, bind.leadByte);
    for (size_t i = 0; i < bind.vertices.size(); ++i) {
        const RynProtoNfzVertex_t &v = bind.vertices[i];
        // Numbers 0, 7, 0, 0 go out as 1, 7, 3, 4: a given number does not shift the positions
        // after it.
        put8(payload, v.number != 0 ? v.number : i + 1);
        if (!putCoord(payload, v.coord1) || !putCoord(payload, v.coord2))
            return 0;
    }
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::NfzManualBind, payload);
}

uint8_t RynProtoNfzProcesser::parseNfzTotalCountAck(const _RynPFrame_t &frame)
{
    return RynProtoHelper::parseRynProtoFrameResult(frame);
}

uint8_t RynProtoNfzProcesser::parseNfzUpdateTimeWriteAck(const _RynPFrame_t &frame)
{
    return RynProtoHelper::parseRynProtoFrameResult(frame);
}

uint8_t RynProtoNfzProcesser::parseManualNfzBindAck(const _RynPFrame_t &frame)
{
    return RynProtoHelper::parseRynProtoFrameResult(frame);
}

// The result is both stored and returned, and the zone number lets the caller match the reply to
// the zone it sent.
uint8_t RynProtoNfzProcesser::parseNfzZoneDataAck(const _RynPFrame_t &frame, RynProtoNfzZoneDataAck_t &ack)
{
    if (!payloadHolds(frame, 3))
        return RYNPROTO_RESULT_PAYLOAD_TOO_SHORT;
    const uint8_t *p = frame.data.data();
    ack.result = p[0];
    ack.zoneNumber = u16(p, 1);
    return ack.result;
}

// This reply has no result byte, so the 0 returned on success comes from here and not from the
// vehicle. The date and time fields are not checked for plausible ranges.
uint8_t RynProtoNfzProcesser::parseNfzUpdateTimeReadAck(const _RynPFrame_t &frame, RynProtoNfzUpdateTime_t &time)
{
    if (!payloadHolds(frame, 7))
        return RYNPROTO_RESULT_PAYLOAD_TOO_SHORT;
    const uint8_t *p = frame.data.data();
    time.year = u16(p, 0);
    time.month = p[2];
    time.day = p[3];
    time.hour = p[4];
    time.minute = p[5];
    time.second = p[6];
    return 0;
}
