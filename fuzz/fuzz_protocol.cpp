// Arbitrary bytes into the frame parser, then every frame (parsed or made directly from the
// bytes, with any len/data disagreement) into every message reader. The readers must never
// read past what they were given; ASan reports any that does.

#include "frame/RynProtoHelper.h"
#include "messages/RynProtoAirPowerCtrlProcesser.h"
#include "messages/RynProtoMissionProcesser.h"
#include "messages/RynProtoNfzProcesser.h"
#include "messages/RynProtoParamsProcesser.h"
#include "messages/RynProtoTeleProcesser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void readEverything(const _RynPFrame_t &frame)
{
    RynProtoHelper::parseRynProtoFrameResult(frame);
    RynProtoHelper::checkRynProtoFrameCrc(frame);
    RynProtoHelper::crcCalculate(frame);

    RynProtoAhrsData_t ahrs;
    RynProtoTeleProcesser::parseAhrsData(frame, ahrs);
    RynProtoPosData_t pos;
    RynProtoTeleProcesser::parsePosData(frame, pos);
    RynProtoTargetStabilizeData_t target;
    RynProtoTeleProcesser::parseTargetStabilizeData(frame, target);
    RynProtoRCData_t rc;
    RynProtoTeleProcesser::parseRCData(frame, rc);
    _RynProtoFlightStatusData_t status;
    RynProtoTeleProcesser::parseFlightStatusData(frame, status);
    RynProtoComprehensiveData_t comp;
    RynProtoTeleProcesser::parseComprehensiveData(frame, comp);
    RynProtoResData_t res;
    RynProtoTeleProcesser::parseResData(frame, res);

    RynProtoBasicParams_t basic;
    RynProtoParamsProcesser::parseReadBasicParamsAck(frame, basic);
    RynProtoStabilizeCtrlParams_t stab;
    RynProtoParamsProcesser::parseReadStabilizeCtrlParamsAck(frame, stab);
    RynProtoPosCtrlParams_t posGains;
    RynProtoParamsProcesser::parseReadPosCtrlParamsAck(frame, posGains);
    RynProtoFixedStabilizeCtrlParams_t fixedStab;
    RynProtoParamsProcesser::parseReadFixedStabilizeCtrlParamsAck(frame, fixedStab);
    RynProtoFixedPosCtrlParams_t fixedPos;
    RynProtoParamsProcesser::parseReadFixedPosCtrlParamsAck(frame, fixedPos);
    RynProtoResParams_t resParams;
    RynProtoParamsProcesser::parseReadResParamsAck(frame, resParams);
    std::string code;
    RynProtoParamsProcesser::parseReadVehicleCodeParamsAck(frame, code);
    RynProtoAccMeterCalibrateStep accStep = RYNPROTO_ACC_CALI_STEP_START;
    RynProtoParamsProcesser::parseAccMeterCaliAck(frame, accStep);
    RynProtoMagCompassCalibrateStep magStep = RYNPROTO_MAG_CALI_STEP_START;
    RynProtoParamsProcesser::parseMagCompassCaliAck(frame, magStep);

    RynProtoDownWayPointBasicParam_t routeBasic;
    RynProtoMissionProcesser::parseDownWayPointBasicParamsAck(frame, routeBasic);
    RynProtoWayPointData_t wayPoint;
    RynProtoMissionProcesser::parseDownWayPointDataAck(frame, wayPoint);

    RynProtoNfzProcesser::parseNfzTotalCountAck(frame);
    RynProtoNfzProcesser::parseNfzUpdateTimeWriteAck(frame);
    RynProtoNfzProcesser::parseManualNfzBindAck(frame);
    RynProtoNfzZoneDataAck_t zoneAck;
    RynProtoNfzProcesser::parseNfzZoneDataAck(frame, zoneAck);
    RynProtoNfzUpdateTime_t time;
    RynProtoNfzProcesser::parseNfzUpdateTimeReadAck(frame, time);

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
        const uint16_t r = RynProtoHelper::parseRynProtoFrame(stream.data() + pos,
                                                              static_cast<uint32_t>(stream.size() - pos), frame);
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
        RynProtoHelper::packRynProtoFrame(packed, 0x81, data[0], data[0], data[0], std::vector<uint8_t>(data + 1, data + size));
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
