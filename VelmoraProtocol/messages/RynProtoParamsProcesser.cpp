/*
 * Converts the vehicle's parameter sets between engineering values, raw wire integers and frames,
 * and handles the vehicle code and calibration steps. A set can be written from engineering
 * values, which are scaled into a wire structure first, or from a wire structure directly; both
 * ways end in the same range check and packing. Field order lives in small functions returning
 * arrays of member pointers, so that scaling, packing and slot access walk one shared list. Write
 * packers return 0 for a value that does not fit, before a frame is built. Parameter-set readers
 * reset their output first, so a short reply yields defaults instead of old values.
 */
#include "VelmoraProtocol/messages/RynProtoParamsProcesser.h"

#include "VelmoraProtocol/frame/RynProtoBytes.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <array>

using namespace rynproto;

namespace {

using RynProtoRegistry::RequestForm;
using RynProtoRegistry::replyLength;

// A set's read reply is the set itself, which is also what a write of the set carries (the basic
// parameters aside: their version is read-only).
constexpr size_t kBasicReadSize = replyLength(RynProtoMsgId::BasicParams, RequestForm::Read);
// The read reply's fields end at byte 48; leaving out the six version bytes gives 42. It only
// sizes the reservation, as the slot table decides what is written.
constexpr size_t kBasicWriteSize = 42;
// Twenty gains of two bytes each have to fit in this length, since readGains checks it once and
// then reads all of them.
constexpr size_t kGainSize = replyLength(RynProtoMsgId::StabilizeCtrlParams, RequestForm::Read);
constexpr size_t kResParamsSize = replyLength(RynProtoMsgId::ResParams, RequestForm::Read);
constexpr size_t kVehicleCodeSize = replyLength(RynProtoMsgId::VehicleCode, RequestForm::Read);
static_assert(kGainSize == replyLength(RynProtoMsgId::PosCtrlParams, RequestForm::Read)
                  && kGainSize == replyLength(RynProtoMsgId::FixedStabilizeCtrlParams, RequestForm::Read)
                  && kGainSize == replyLength(RynProtoMsgId::FixedPosCtrlParams, RequestForm::Read),
              "the four gain sets share one layout");
constexpr size_t kGainCount = 20;
// The first 20 values take 2 bytes and the last 10 take 4, which makes 80 bytes in all.
constexpr size_t kResCount = 30;
constexpr size_t kResShortCount = 20;

constexpr RynProtoWireType I8 = RYNPROTO_WIRE_TYPE_INT8;
constexpr RynProtoWireType U8 = RYNPROTO_WIRE_TYPE_UINT8;
constexpr RynProtoWireType I16 = RYNPROTO_WIRE_TYPE_INT16;
constexpr RynProtoWireType U16 = RYNPROTO_WIRE_TYPE_UINT16;
constexpr RynProtoWireType I32 = RYNPROTO_WIRE_TYPE_INT32;

// Basic parameter slots: wire type and the factor from engineering value to wire integer
// (0 for fields carried as they are). Slots 14 and 15 share one byte as two nibbles.
struct BasicSlot
{
    // Decides both the accepted range and the number of bytes written.
    RynProtoWireType type;
    double scale;
};
// These two indexes must follow the fields if the slot order changes, because the packer treats
// both positions specially.
constexpr size_t kWorkModeSlot = 14;
constexpr size_t kProtocolTypeSlot = 15;
// Entry i describes field i of basicWireFields and value i in packWriteBasicParamsFrame, so the
// three lists must change together. An entry also sets the engineering range: I8 with factor 100
// allows ahrsZ from -1.28 to 1.27, while I16 gives ahrsX -327.68 to 327.67.
constexpr std::array<BasicSlot, RynProtoBasicParamsWire_t::kSlotCount> kBasicSlots = {{
    {I16, 100}, {I16, 100}, {I8, 100},  {I16, 100}, {I16, 100}, {I8, 100}, // ahrsXYZ, gpsXYZ
    {U8, 10},   {U8, 10},                                                  // vol1, vol2
    {U8, 0},    {U8, 0},                                                   // rynType, lowPowerProteStrategy
    {U16, 0},   {U16, 0},   {U16, 100}, {U16, 100},                        // maxFlyAlt .. maxVerSpeed
    {U8, 0},    {U8, 0},                                                   // workMode, protocolType (nibbles)
    {I16, 100},                                                            // circleRadius
    {U8, 0},    {U8, 0},    {U8, 0},    {U8, 0},    {U8, 0},               // linkProte .. angularRateCutoff
    {I16, 10},  {U8, 0},    {I16, 10},  {U8, 0},                           // dualAntenna .. rcSignalAbnormal
    {I16, 0},   {I16, 0},   {I16, 0},                                      // yawRate, pitchRoll, reserved3
}};

// clang-format off
template <class S>
auto basicWireFields(S &s)
{
    // The order is the wire order without the version. decltype makes the pointers const for a
    // const structure. A missing entry would still compile and leave a null pointer at the end, so
    // the list has to match kSlotCount. The pointers are valid only as long as `s` is.
    return std::array<decltype(&s.ahrsX), RynProtoBasicParamsWire_t::kSlotCount>{
        &s.ahrsX, &s.ahrsY, &s.ahrsZ, &s.gpsX, &s.gpsY, &s.gpsZ, &s.vol1, &s.vol2,
        &s.rynType, &s.lowPowerProteStrategy, &s.maxFlyAlt, &s.maxHorDistance, &s.maxHorSpeed, &s.maxVerSpeed,
        &s.workMode, &s.protocolType, &s.circleRadius, &s.linkProteStrategy, &s.lowPowerProteStrategy2,
        &s.vehicleId, &s.accelCutoffFreqHz, &s.angularRateCutoffFreqHz, &s.dualAntennaInstallAngleDeg,
        &s.lithiumBatteryCellCount, &s.returnAltitudeM, &s.rcSignalAbnormalProtect, &s.yawRateLimitDegS,
        &s.pitchRollMaxAngleLimitDeg, &s.reservedParam3};
}

template <class S>
auto attitudeFields(S &s)
{
    // Serves the engineering sets and the wire set alike, as they use the same member names. The
    // position in this list is the position on the wire: rollRateP is slot 11 and so starts at
    // byte 22.
    return std::array<decltype(&s.rollP), kGainCount>{
        &s.rollP, &s.pitchP, &s.yawP, &s.rollI, &s.pitchI, &s.yawI, &s.rollD, &s.pitchD, &s.yawD, &s.rpKf,
        &s.yawKf, &s.rollRateP, &s.pitchRateP, &s.yawRateP, &s.rollRateI, &s.pitchRateI, &s.yawRateI,
        &s.rollRateD, &s.pitchRateD, &s.yawRateD};
}

template <class S>
auto positionFields(S &s)
{
    // Same scheme as the attitude list with the position and velocity gains; posHKf is slot 9, at
    // byte 18. Swapping two entries would exchange two gains in both reading and writing.
    return std::array<decltype(&s.posXP), kGainCount>{
        &s.posXP, &s.posYP, &s.posZP, &s.posXI, &s.posYI, &s.posZI, &s.posXD, &s.posYD, &s.posZD, &s.posHKf,
        &s.posVKf, &s.velXP, &s.velYP, &s.velZP, &s.velXI, &s.velYI, &s.velZI, &s.velXD, &s.velYD, &s.velZD};
}

template <class S>
auto resShortFields(S &s)
{
    // The reserved values are split into two lists at res20, where the wire width grows from 16 to
    // 32 bits.
    return std::array<decltype(&s.res0), kResShortCount>{
        &s.res0, &s.res1, &s.res2, &s.res3, &s.res4, &s.res5, &s.res6, &s.res7, &s.res8, &s.res9,
        &s.res10, &s.res11, &s.res12, &s.res13, &s.res14, &s.res15, &s.res16, &s.res17, &s.res18, &s.res19};
}

template <class S>
auto resLongFields(S &s)
{
    // Index 0 here is slot 20 of the whole set, so callers subtract kResShortCount.
    return std::array<decltype(&s.res20), kResCount - kResShortCount>{
        &s.res20, &s.res21, &s.res22, &s.res23, &s.res24, &s.res25, &s.res26, &s.res27, &s.res28, &s.res29};
}
// clang-format on

bool inTypeRange(int64_t value, RynProtoWireType type)
{
    // Both limits are themselves allowed: 65535 passes for U16, while 65536 and -1 do not.
    const RynProtoWireRange r = rynProtoWireTypeRange(type);
    return value >= r.minimum && value <= r.maximum;
}

size_t typeBytes(RynProtoWireType type)
{
    switch (type) {
    case RYNPROTO_WIRE_TYPE_INT8:
    case RYNPROTO_WIRE_TYPE_UINT8: return 1;
    case RYNPROTO_WIRE_TYPE_INT16:
    case RYNPROTO_WIRE_TYPE_UINT16: return 2;
    case RYNPROTO_WIRE_TYPE_INT32: return 4;
    }
    // Reached only by a value outside the five wire types; putTyped then writes nothing.
    return 0;
}

void putTyped(std::vector<uint8_t> &out, int64_t value, RynProtoWireType type)
{
    // Writes the low byte first and drops everything above the type's width, so callers check the
    // range beforehand. For example, -150 as I16 is 0xFF6A and goes out as 6A, FF.
    const size_t n = typeBytes(type);
    for (size_t i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

bool scaleToWire(double value, RynProtoWireType type, double scale, int64_t *wire)
{
    return rynProtoScaledValueFits(value, RynProtoScaledLimit(type, scale), wire);
}

template <class Fields>
uint16_t packGainWire(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq, uint8_t msgId, const Fields &fields)
{
    // Takes integers that are already scaled. The first value outside uint16 ends the work before
    // packStationFrame is called, so a stored 65535, a gain of 655.35, is the largest that can be
    // sent.
    std::vector<uint8_t> payload;
    payload.reserve(kGainSize);
    for (const int64_t *v : fields) {
        if (!inTypeRange(*v, U16))
            return 0;
        put16(payload, static_cast<uint64_t>(*v));
    }
    return packStationFrame(frame, rxId, seq, msgId, payload);
}

// Scales 20 gains x100 into the wire form; false at the first that does not fit uint16.
template <class FloatFields, class WireFields>
bool gainsToWire(const FloatFields &in, const WireFields &out)
{
    // On failure the earlier entries of `out` are already written; the caller must discard the
    // wire set, as packGainParams does.
    for (size_t i = 0; i < kGainCount; ++i) {
        if (!scaleToWire(*in[i], U16, 100.0, out[i]))
            return false;
    }
    return true;
}

template <class FloatFields>
bool readGains(const _RynPFrame_t &frame, const FloatFields &out)
{
    // The single length check covers all 20 reads: gain i sits at byte 2 * i, the last at bytes 38
    // and 39. A raw 1250 becomes 12.5.
    if (!payloadHolds(frame, kGainSize))
        return false;
    const uint8_t *p = frame.data.data();
    for (size_t i = 0; i < kGainCount; ++i)
        *out[i] = static_cast<float>(u16(p, 2 * i) / 100.0);
    return true;
}

// The four gain sets share one wire form and differ only in their field order (`fieldsOf`) and
// message id: engineering values are scaled into the wire set, then packed as it is.
template <class Wire, class Params, class FieldsOf>
uint16_t packGainParams(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq, uint8_t msgId, const Params &params,
                        FieldsOf fieldsOf)
{
    // The same `fieldsOf` is applied to both structures, which guarantees that index i names the
    // same gain on either side.
    Wire wire;
    if (!gainsToWire(fieldsOf(params), fieldsOf(wire)))
        return 0;
    return packGainWire(frame, rxId, seq, msgId, fieldsOf(wire));
}

// A refused reply leaves the set at its defaults.
template <class Params, class FieldsOf>
bool readGainParams(const _RynPFrame_t &frame, Params &params, FieldsOf fieldsOf)
{
    // The reset has to come before the read, because readGains leaves its output alone when the
    // payload is too short.
    params = Params();
    return readGains(frame, fieldsOf(params));
}

// Generic lambdas are used because a function template's name cannot be passed as a deduced
// argument, while one lambda object can be called with both the engineering set and the wire set.
constexpr auto kAttitudeOrder = [](auto &s) { return attitudeFields(s); };
constexpr auto kPositionOrder = [](auto &s) { return positionFields(s); };

template <class StepT>
uint16_t parseCaliAck(const _RynPFrame_t &frame, StepT &step)
{
    // The reply is a result byte followed by the step it concerns. A short reply leaves `step` as
    // it was, so the return value must be looked at first. The step byte is cast without checking
    // that it is a named step.
    if (!payloadHolds(frame, 2))
        return RYNPROTO_RESULT_PAYLOAD_TOO_SHORT;
    step = static_cast<StepT>(frame.data[1]);
    return frame.data[0];
}

} // namespace

// The pointer array is temporary, but the reference returned is to the member itself and stays
// valid with the object. A slot at or past the end throws std::out_of_range. Slots follow the
// packing order, so slot 10 is maxFlyAlt.
int64_t &RynProtoBasicParamsWire_t::at(size_t slot)
{
    return *basicWireFields(*this).at(slot);
}
int64_t RynProtoBasicParamsWire_t::at(size_t slot) const
{
    return *basicWireFields(*this).at(slot);
}
// Slots 0 to 19 follow attitudeFields, the order in which the gains are sent.
int64_t &RynProtoAttitudeGainWire_t::at(size_t slot)
{
    return *attitudeFields(*this).at(slot);
}
int64_t RynProtoAttitudeGainWire_t::at(size_t slot) const
{
    return *attitudeFields(*this).at(slot);
}
// Slots 0 to 19 follow positionFields, so the same number names a different gain than in the
// attitude set.
int64_t &RynProtoPositionGainWire_t::at(size_t slot)
{
    return *positionFields(*this).at(slot);
}
int64_t RynProtoPositionGainWire_t::at(size_t slot) const
{
    return *positionFields(*this).at(slot);
}

int64_t &RynProtoResParamsWire_t::at(size_t slot)
{
    // Slot 20 becomes index 0 of the long list; slot 30 becomes index 10 there and throws, so the
    // bounds check works for the whole range.
    return slot < kResShortCount ? *resShortFields(*this).at(slot) : *resLongFields(*this).at(slot - kResShortCount);
}

int64_t RynProtoResParamsWire_t::at(size_t slot) const
{
    return slot < kResShortCount ? *resShortFields(*this).at(slot) : *resLongFields(*this).at(slot - kResShortCount);
}

// Scales the set into a wire structure and lets the other overload pack it. The version is left
// out because the vehicle does not accept it in a write. The array below must keep the slot order,
// as values are matched to kBasicSlots by index alone.
uint16_t RynProtoParamsProcesser::packWriteBasicParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                            const RynProtoBasicParams_t &params)
{
    // Packed fields are copied out before their address is taken.
    const std::array<double, RynProtoBasicParamsWire_t::kSlotCount> values = {
        params.ahrsX,
        params.ahrsY,
        params.ahrsZ,
        params.gpsX,
        params.gpsY,
        params.gpsZ,
        params.vol1,
        params.vol2,
        static_cast<double>(params.rynType),
        static_cast<double>(params.lowPowerProteStrategy),
        static_cast<double>(params.maxFlyAlt),
        static_cast<double>(params.maxHorDistance),
        params.maxHorSpeed,
        params.maxVerSpeed,
        static_cast<double>(params.workMode),
        static_cast<double>(params.protocolType),
        params.circleRadius,
        static_cast<double>(params.linkProteStrategy),
        static_cast<double>(params.lowPowerProteStrategy2),
        static_cast<double>(params.vehicleId),
        static_cast<double>(params.accelCutoffFreqHz),
        static_cast<double>(params.angularRateCutoffFreqHz),
        params.dualAntennaInstallAngleDeg,
        static_cast<double>(params.lithiumBatteryCellCount),
        params.returnAltitudeM,
        static_cast<double>(params.rcSignalAbnormalProtect),
        static_cast<double>(params.yawRateLimitDegS),
        static_cast<double>(params.pitchRollMaxAngleLimitDeg),
        static_cast<double>(params.reservedParam3)};

    RynProtoBasicParamsWire_t wire;
    const auto fields = basicWireFields(wire);
    for (size_t i = 0; i < values.size(); ++i) {
        // A factor of 0 marks a value to be copied, not multiplied; scaling by it would turn the
        // field into 0. The round trip through double is exact for integers of this size.
        if (kBasicSlots[i].scale == 0) {
            // Integer fields: their C++ type already equals or fits the wire type.
            *fields[i] = static_cast<int64_t>(values[i]);
        } else if (!scaleToWire(values[i], kBasicSlots[i].type, kBasicSlots[i].scale, fields[i])) {
            // One value out of range refuses the whole set, so no partial set is sent. A
            // maxHorSpeed of 700 would need 70000, above the uint16 limit of 65535.
            return 0;
        }
    }
    return packWriteBasicParamsFrame(frame, rxId, seq, wire);
}

uint16_t RynProtoParamsProcesser::packWriteBasicParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                            const RynProtoBasicParamsWire_t &wire)
{
    // Walks the slots in order and appends each at its own width, so byte positions follow from
    // the table and need no offsets here.
    const auto fields = basicWireFields(wire);
    std::vector<uint8_t> payload;
    payload.reserve(kBasicWriteSize);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i == kWorkModeSlot) {
            // Slot 14 emits the byte for both nibble fields, work mode low and protocol type high:
            // modes 3 and 2 give 0x23. Both are masked to four bits instead of being
            // range-checked.
            put8(payload, (static_cast<uint64_t>(wire.workMode) & 0x0F)
                              | ((static_cast<uint64_t>(wire.protocolType) & 0x0F) << 4));
            continue;
        }
        // Already sent with slot 14; writing it again would shift all later fields by one byte.
        if (i == kProtocolTypeSlot)
            continue;
        // Needed here as well, since callers can pass a wire structure they filled themselves and
        // putTyped would cut an oversized value silently.
        if (!inTypeRange(*fields[i], kBasicSlots[i].type))
            return 0;
        putTyped(payload, *fields[i], kBasicSlots[i].type);
    }
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::BasicParams, payload);
}

// Takes engineering values; a gain that does not fit uint16 after scaling by 100 makes it return
// 0.
uint16_t RynProtoParamsProcesser::packWriteStabilizeCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                    const RynProtoStabilizeCtrlParams_t &params)
{
    return packGainParams<RynProtoAttitudeGainWire_t>(frame, rxId, seq, RynProtoMsgId::StabilizeCtrlParams, params,
                                                      kAttitudeOrder);
}

// Takes integers already scaled by 100 and skips the conversion, so a raw 125 is sent as 125 and
// means 1.25.
uint16_t RynProtoParamsProcesser::packWriteStabilizeCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                    const RynProtoAttitudeGainWire_t &wire)
{
    return packGainWire(frame, rxId, seq, RynProtoMsgId::StabilizeCtrlParams, attitudeFields(wire));
}

// Differs from the attitude write in the field order and message id; the scaling and refusal rules
// are shared.
uint16_t RynProtoParamsProcesser::packWritePosCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                              const RynProtoPosCtrlParams_t &params)
{
    return packGainParams<RynProtoPositionGainWire_t>(frame, rxId, seq, RynProtoMsgId::PosCtrlParams, params,
                                                      kPositionOrder);
}

uint16_t RynProtoParamsProcesser::packWritePosCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                              const RynProtoPositionGainWire_t &wire)
{
    return packGainWire(frame, rxId, seq, RynProtoMsgId::PosCtrlParams, positionFields(wire));
}

// The fixed set has the attitude layout but its own message id, which alone tells the vehicle
// which set is meant.
uint16_t
RynProtoParamsProcesser::packWriteFixedStabilizeCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                const RynProtoFixedStabilizeCtrlParams_t &params)
{
    return packGainParams<RynProtoAttitudeGainWire_t>(frame, rxId, seq, RynProtoMsgId::FixedStabilizeCtrlParams, params,
                                                      kAttitudeOrder);
}

uint16_t RynProtoParamsProcesser::packWriteFixedStabilizeCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                         const RynProtoAttitudeGainWire_t &wire)
{
    return packGainWire(frame, rxId, seq, RynProtoMsgId::FixedStabilizeCtrlParams, attitudeFields(wire));
}

// Position layout under the fixed set's id; passing the attitude order here would compile only if
// the member names matched, so the order must fit the set's type.
uint16_t RynProtoParamsProcesser::packWriteFixedPosCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                   const RynProtoFixedPosCtrlParams_t &params)
{
    return packGainParams<RynProtoPositionGainWire_t>(frame, rxId, seq, RynProtoMsgId::FixedPosCtrlParams, params,
                                                      kPositionOrder);
}

uint16_t RynProtoParamsProcesser::packWriteFixedPosCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                   const RynProtoPositionGainWire_t &wire)
{
    return packGainWire(frame, rxId, seq, RynProtoMsgId::FixedPosCtrlParams, positionFields(wire));
}

uint16_t RynProtoParamsProcesser::packWriteResParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                          const RynProtoResParams_t &params)
{
    // Both groups use the factor 100 but have different limits: res0 to res19 reach from -327.68
    // to 327.67, res20 to res29 up to 21474836.47.
    RynProtoResParamsWire_t wire;
    const auto inShort = resShortFields(params);
    const auto outShort = resShortFields(wire);
    for (size_t i = 0; i < inShort.size(); ++i) {
        if (!scaleToWire(*inShort[i], I16, 100.0, outShort[i]))
            return 0;
    }
    const auto inLong = resLongFields(params);
    const auto outLong = resLongFields(wire);
    for (size_t i = 0; i < inLong.size(); ++i) {
        if (!scaleToWire(*inLong[i], I32, 100.0, outLong[i]))
            return 0;
    }
    // The frame is first handed on here, after all 30 values have been scaled, so an earlier
    // refusal leaves it alone.
    return packWriteResParamsFrame(frame, rxId, seq, wire);
}

uint16_t RynProtoParamsProcesser::packWriteResParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                          const RynProtoResParamsWire_t &wire)
{
    std::vector<uint8_t> payload;
    payload.reserve(kResParamsSize);
    for (size_t i = 0; i < kResCount; ++i) {
        // The width switches at slot 20, so slot 25 starts at byte 20 * 2 + 5 * 4 = 60. The reader
        // computes the same offsets.
        const RynProtoWireType type = i < kResShortCount ? I16 : I32;
        const int64_t v = wire.at(i);
        if (!inTypeRange(v, type))
            return 0;
        putTyped(payload, v, type);
    }
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::ResParams, payload);
}

uint16_t RynProtoParamsProcesser::packWriteVehicleCodeFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                            const std::string &code)
{
    // The length is counted in bytes, not characters, and a shorter code is neither padded nor a
    // longer one cut; the caller has to supply the exact size.
    if (code.size() != kVehicleCodeSize)
        return 0;
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::VehicleCode,
                            std::vector<uint8_t>(code.begin(), code.end()));
}

// The payload is the step alone, in one byte. Nothing here tracks the sequence of steps, so the
// caller decides which one comes next.
uint16_t RynProtoParamsProcesser::packAccMeterCaliActionFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                              RynProtoAccMeterCalibrateStep step)
{
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::AccMeterCalibrate, {static_cast<uint8_t>(step)});
}

// Same one-byte form as the accelerometer request under the compass message id.
uint16_t RynProtoParamsProcesser::packMagCompassCaliActionFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                                RynProtoMagCompassCalibrateStep step)
{
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::MagCompassCalibrate, {static_cast<uint8_t>(step)});
}

// Reads the full reply, including the version that a write leaves out; from byte 19 on, each
// offset is therefore six higher than in the write payload. The offsets and divisors here are
// written out by hand and must be kept in step with kBasicSlots. Returns false with default values
// for a short payload.
bool RynProtoParamsProcesser::parseReadBasicParamsAck(const _RynPFrame_t &frame, RynProtoBasicParams_t &b)
{
    b = RynProtoBasicParams_t();
    // The last field read ends at byte 47, so the length checked here has to be at least 48.
    if (!payloadHolds(frame, kBasicReadSize))
        return false;
    const uint8_t *p = frame.data.data();
    // Signed fields need the signed readers: the raw pattern 0xFF6A is -150 and gives -1.5, while
    // read as unsigned it would be 653.86.
    b.ahrsX = static_cast<float>(i16(p, 0) / 100.0);
    b.ahrsY = static_cast<float>(i16(p, 2) / 100.0);
    b.ahrsZ = static_cast<float>(i8(p, 4) / 100.0);
    b.gpsX = static_cast<float>(i16(p, 5) / 100.0);
    b.gpsY = static_cast<float>(i16(p, 7) / 100.0);
    b.gpsZ = static_cast<float>(i8(p, 9) / 100.0);
    b.vol1 = static_cast<float>(u8(p, 10) / 10.0);
    b.vol2 = static_cast<float>(u8(p, 11) / 10.0);
    b.rynType = u8(p, 12);
    // Copies the version as raw characters from byte 13 without adding a terminator, so a user of
    // the field must bound it by its size. The next field at byte 19 leaves room for six.
    for (size_t i = 0; i < sizeof(b.version); ++i)
        b.version[i] = static_cast<char>(p[13 + i]);
    b.lowPowerProteStrategy = u8(p, 19);
    b.maxFlyAlt = u16(p, 20);
    b.maxHorDistance = u16(p, 22);
    b.maxHorSpeed = static_cast<float>(u16(p, 24) / 100.0);
    b.maxVerSpeed = static_cast<float>(u16(p, 26) / 100.0);
    // Undoes the packing of slots 14 and 15: 0x23 gives work mode 3 and protocol type 2.
    b.workMode = u8(p, 28) & 0x0F;
    b.protocolType = u8(p, 28) >> 4;
    b.circleRadius = static_cast<float>(i16(p, 29) / 100.0);
    b.linkProteStrategy = u8(p, 31);
    b.lowPowerProteStrategy2 = u8(p, 32);
    b.vehicleId = u8(p, 33);
    b.accelCutoffFreqHz = u8(p, 34);
    b.angularRateCutoffFreqHz = u8(p, 35);
    // This angle and the return altitude use tenths, unlike the lengths and speeds above: a raw
    // 900 is 90.0 degrees.
    b.dualAntennaInstallAngleDeg = static_cast<float>(i16(p, 36) / 10.0);
    b.lithiumBatteryCellCount = u8(p, 38);
    b.returnAltitudeM = static_cast<float>(i16(p, 39) / 10.0);
    b.rcSignalAbnormalProtect = u8(p, 41);
    // The last three values are whole numbers on the wire and are taken without a divisor.
    b.yawRateLimitDegS = i16(p, 42);
    b.pitchRollMaxAngleLimitDeg = i16(p, 44);
    b.reservedParam3 = i16(p, 46);
    return true;
}

// Returns false for a payload shorter than the gain set, with `params` at its defaults, so the
// result must be checked before the gains are used or written back.
bool RynProtoParamsProcesser::parseReadStabilizeCtrlParamsAck(const _RynPFrame_t &frame,
                                                              RynProtoStabilizeCtrlParams_t &params)
{
    return readGainParams(frame, params, kAttitudeOrder);
}

bool RynProtoParamsProcesser::parseReadPosCtrlParamsAck(const _RynPFrame_t &frame, RynProtoPosCtrlParams_t &params)
{
    return readGainParams(frame, params, kPositionOrder);
}

// Reads the same layout as the non-fixed set. The message id is not checked here, so the caller
// must pick the parser that fits the frame.
bool RynProtoParamsProcesser::parseReadFixedStabilizeCtrlParamsAck(const _RynPFrame_t &frame,
                                                                   RynProtoFixedStabilizeCtrlParams_t &params)
{
    return readGainParams(frame, params, kAttitudeOrder);
}

bool RynProtoParamsProcesser::parseReadFixedPosCtrlParamsAck(const _RynPFrame_t &frame,
                                                             RynProtoFixedPosCtrlParams_t &params)
{
    return readGainParams(frame, params, kPositionOrder);
}

bool RynProtoParamsProcesser::parseReadResParamsAck(const _RynPFrame_t &frame, RynProtoResParams_t &params)
{
    // Clears the set before the length check, so values from an earlier reply cannot be mistaken
    // for this one.
    params = RynProtoResParams_t();
    if (!payloadHolds(frame, kResParamsSize))
        return false;
    const uint8_t *p = frame.data.data();
    const auto shortFields = resShortFields(params);
    for (size_t i = 0; i < shortFields.size(); ++i)
        *shortFields[i] = static_cast<float>(i16(p, 2 * i) / 100.0);
    const auto longFields = resLongFields(params);
    // The long values start behind the 40 bytes of short ones, the last at byte 76. They are not
    // narrowed to float, which holds about seven digits while 21474836.47 needs ten.
    for (size_t i = 0; i < longFields.size(); ++i)
        *longFields[i] = i32(p, 2 * kResShortCount + 4 * i) / 100.0;
    return true;
}

void RynProtoParamsProcesser::parseReadVehicleCodeParamsAck(const _RynPFrame_t &frame, std::string &code)
{
    // Exactly 20 bytes: the CRC bytes behind the payload must not count.
    if (frame.len != kVehicleCodeSize || frame.data.size() < kVehicleCodeSize) {
        // The function returns nothing, so an empty string is how the caller learns that the reply
        // was refused.
        code.clear();
        return;
    }
    // The explicit length keeps zero bytes inside the code and avoids relying on a terminator,
    // which the payload does not have to contain.
    code.assign(reinterpret_cast<const char *>(frame.data.data()), kVehicleCodeSize);
}

// Returns the vehicle's result byte, or RYNPROTO_RESULT_PAYLOAD_TOO_SHORT with `step` unchanged
// when fewer than two bytes arrived.
uint16_t RynProtoParamsProcesser::parseAccMeterCaliAck(const _RynPFrame_t &frame, RynProtoAccMeterCalibrateStep &step)
{
    return parseCaliAck(frame, step);
}

// Shares the accelerometer reply's layout; only the enumeration that the step byte is cast to
// differs.
uint16_t RynProtoParamsProcesser::parseMagCompassCaliAck(const _RynPFrame_t &frame,
                                                         RynProtoMagCompassCalibrateStep &step)
{
    return parseCaliAck(frame, step);
}
