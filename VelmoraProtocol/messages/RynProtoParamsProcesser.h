#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoParamsTypes.h"
#include "VelmoraProtocol/messages/RynProtoWireLimit.h"

#include <cstdint>
#include <string>

// Parameter writes, calibration actions and the readers of their replies. The write packers
// return the frame's total length, or 0 with the frame untouched when a value does not fit its
// wire integer (rynProtoScaledValueFits for engineering values, the wire type's range for wire
// values). Read requests and the reset (0x09) are plain empty frames of RynProtoHelper.
class VELMORAPROTOCOL_EXPORT RynProtoParamsProcesser
{
public:
    RynProtoParamsProcesser() = delete;

    static uint16_t packWriteBasicParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                              const RynProtoBasicParams_t &params);
    static uint16_t packWriteBasicParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                              const RynProtoBasicParamsWire_t &wire);
    static uint16_t packWriteStabilizeCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                      const RynProtoStabilizeCtrlParams_t &params);
    static uint16_t packWriteStabilizeCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                      const RynProtoAttitudeGainWire_t &wire);
    static uint16_t packWritePosCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                const RynProtoPosCtrlParams_t &params);
    static uint16_t packWritePosCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                const RynProtoPositionGainWire_t &wire);
    static uint16_t packWriteFixedStabilizeCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                           const RynProtoFixedStabilizeCtrlParams_t &params);
    static uint16_t packWriteFixedStabilizeCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                           const RynProtoAttitudeGainWire_t &wire);
    static uint16_t packWriteFixedPosCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                     const RynProtoFixedPosCtrlParams_t &params);
    static uint16_t packWriteFixedPosCtrlParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                     const RynProtoPositionGainWire_t &wire);
    static uint16_t packWriteResParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                            const RynProtoResParams_t &params);
    static uint16_t packWriteResParamsFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                            const RynProtoResParamsWire_t &wire);
    // 0 unless the code is exactly 20 bytes long.
    static uint16_t packWriteVehicleCodeFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq, const std::string &code);
    static uint16_t packAccMeterCaliActionFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                RynProtoAccMeterCalibrateStep step);
    static uint16_t packMagCompassCaliActionFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                  RynProtoMagCompassCalibrateStep step);

    // Read replies carry the set without a result byte. Each reader returns true when the payload
    // held the whole set; a shorter one is refused: the structure is reset to its default state.
    static bool parseReadBasicParamsAck(const _RynPFrame_t &frame, RynProtoBasicParams_t &params);
    static bool parseReadStabilizeCtrlParamsAck(const _RynPFrame_t &frame, RynProtoStabilizeCtrlParams_t &params);
    static bool parseReadPosCtrlParamsAck(const _RynPFrame_t &frame, RynProtoPosCtrlParams_t &params);
    static bool parseReadFixedStabilizeCtrlParamsAck(const _RynPFrame_t &frame,
                                                     RynProtoFixedStabilizeCtrlParams_t &params);
    static bool parseReadFixedPosCtrlParamsAck(const _RynPFrame_t &frame, RynProtoFixedPosCtrlParams_t &params);
    static bool parseReadResParamsAck(const _RynPFrame_t &frame, RynProtoResParams_t &params);
    // The 20 payload bytes when the payload is exactly 20 bytes long, else the empty string.
    static void parseReadVehicleCodeParamsAck(const _RynPFrame_t &frame, std::string &code);

    // Return the reply's result byte (0 = success) and store its echoed step. A reply shorter
    // than the two bytes returns RYNPROTO_RESULT_PAYLOAD_TOO_SHORT and leaves the step untouched.
    static uint16_t parseAccMeterCaliAck(const _RynPFrame_t &frame, RynProtoAccMeterCalibrateStep &step);
    static uint16_t parseMagCompassCaliAck(const _RynPFrame_t &frame, RynProtoMagCompassCalibrateStep &step);
};
