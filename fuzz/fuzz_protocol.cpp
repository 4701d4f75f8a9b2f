// Arbitrary bytes into the frame parser, then every frame (parsed or made directly from the
// bytes, with any len/data disagreement) into every message reader. The readers must never
// read past what they were given; ASan reports any that does.

#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoAirPowerCtrlProcesser.h"
#include "VelmoraProtocol/messages/RynProtoMissionProcesser.h"
#include "VelmoraProtocol/messages/RynProtoNfzProcesser.h"
#include "VelmoraProtocol/messages/RynProtoParamsProcesser.h"
#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One reader into a fresh result of the type it fills; `initial` is the caller's starting value
// where that is not the type's default.
template <class Out, class Result>
void readInto(const _RynPFrame_t &frame, Result (*reader)(const _RynPFrame_t &, Out &), Out initial = Out())
{
    reader(frame, initial);
}

void readEverything(const _RynPFrame_t &frame)
{
    RynProtoHelper::parseRynProtoFrameResult(frame);
    RynProtoHelper::checkRynProtoFrameCrc(frame);
    RynProtoHelper::crcCalculate(frame);

    readInto(frame, RynProtoTeleProcesser::parseAhrsData);
    readInto(frame, RynProtoTeleProcesser::parsePosData);
    readInto(frame, RynProtoTeleProcesser::parseTargetStabilizeData);
    readInto(frame, RynProtoTeleProcesser::parseRCData);
    readInto(frame, RynProtoTeleProcesser::parseFlightStatusData);
    readInto(frame, RynProtoTeleProcesser::parseComprehensiveData);
    readInto(frame, RynProtoTeleProcesser::parseResData);

    readInto(frame, RynProtoParamsProcesser::parseReadBasicParamsAck);
    readInto(frame, RynProtoParamsProcesser::parseReadStabilizeCtrlParamsAck);
    readInto(frame, RynProtoParamsProcesser::parseReadPosCtrlParamsAck);
    readInto(frame, RynProtoParamsProcesser::parseReadFixedStabilizeCtrlParamsAck);
    readInto(frame, RynProtoParamsProcesser::parseReadFixedPosCtrlParamsAck);
    readInto(frame, RynProtoParamsProcesser::parseReadResParamsAck);
    readInto(frame, RynProtoParamsProcesser::parseReadVehicleCodeParamsAck);
    readInto(frame, RynProtoParamsProcesser::parseAccMeterCaliAck, RYNPROTO_ACC_CALI_STEP_START);
    readInto(frame, RynProtoParamsProcesser::parseMagCompassCaliAck, RYNPROTO_MAG_CALI_STEP_START);

    readInto(frame, RynProtoMissionProcesser::parseDownWayPointBasicParamsAck);
    readInto(frame, RynProtoMissionProcesser::parseDownWayPointDataAck);

    RynProtoNfzProcesser::parseNfzTotalCountAck(frame);
    RynProtoNfzProcesser::parseNfzUpdateTimeWriteAck(frame);
    RynProtoNfzProcesser::parseManualNfzBindAck(frame);
    readInto(frame, RynProtoNfzProcesser::parseNfzZoneDataAck);
    readInto(frame, RynProtoNfzProcesser::parseNfzUpdateTimeReadAck);

    RynProtoAirPowerCtrlProcesser airPower;
    _RynProtoAirPowerCtrlCmdAck_t airAck;
    airPower.parseCtrlCmdAck(frame, airAck);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The whole input as a stream, cut frame by frame the way the station cuts link data; the
    // exact-size heap copy lets ASan see any read past the end.
    std::vector<uint8_t> stream(data, data + size);
    _RynPFrame_t frame;
    size_t pos = 0;
    while (pos < stream.size()) {
        const uint16_t r =
            RynProtoHelper::parseRynProtoFrame(stream.data() + pos, static_cast<uint32_t>(stream.size() - pos), frame);
        if (r == RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH)
            break;
        if (r == RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH) {
            ++pos;
            continue;
        }
        if (r == RYNPROTO_PARSE_RESULT_OK) {
            if (frame.data.size() != size_t(frame.len) + 2)
                abort();
            std::vector<uint8_t> again;
            RynProtoHelper::rynPFrameToSendBytes(again, frame);
            if (again.size() != size_t(frame.len) + 10
                || !std::equal(again.begin(), again.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos)))
                abort();
        }
        readEverything(frame);
        pos += r == RYNPROTO_PARSE_RESULT_OK ? frame.len + RYNPROTO_FRAME_OVERHEAD : 1;
    }

    // The input as the payload of a valid frame: the parser must give back exactly what was
    // packed, whatever the length.
    if (size >= 1 && size - 1 <= RYNPROTO_MAX_PAYLOAD) {
        _RynPFrame_t packed;
        RynProtoHelper::packRynProtoFrame(packed, 0x81, data[0], data[0], data[0],
                                          std::vector<uint8_t>(data + 1, data + size));
        std::vector<uint8_t> wire;
        RynProtoHelper::rynPFrameToSendBytes(wire, packed);
        if (RynProtoHelper::parseRynProtoFrame(wire.data(), static_cast<uint32_t>(wire.size()), frame)
                != RYNPROTO_PARSE_RESULT_OK
            || frame.data != packed.data || frame.len != packed.len)
            abort();
        readEverything(frame);
    }

    // A frame built straight from the bytes: a payload of any length, and a `len` that may
    // claim more or fewer bytes than `data` holds.
    if (size >= 2) {
        _RynPFrame_t raw;
        raw.msg_id = data[0];
        raw.len = static_cast<uint16_t>(data[1] % 2 ? size - 2 : data[1] * 3);
        raw.data.assign(data + 2, data + size);
        readEverything(raw);
    }
    return 0;
}
