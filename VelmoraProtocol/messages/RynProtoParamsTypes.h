#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"

#include <cstddef>
#include <cstdint>

// Steps of the accelerometer calibration (message 0x0A), one byte on the wire.
enum RynProtoAccMeterCalibrateStep : uint8_t {
    RYNPROTO_ACC_CALI_STEP_START = 1,
    RYNPROTO_ACC_CALI_STEP_LEVEL_UP = 2,
    RYNPROTO_ACC_CALI_STEP_LEVEL_DOWN = 3,
    RYNPROTO_ACC_CALI_STEP_NOSE_UP = 4,
    RYNPROTO_ACC_CALI_STEP_NOSE_DOWN = 5,
    RYNPROTO_ACC_CALI_STEP_LEFT_SIDE = 6,
    RYNPROTO_ACC_CALI_STEP_RIGHT_SIDE = 7,
    RYNPROTO_ACC_CALI_STEP_FINISH = 8,
};

// Steps of the magnetic compass calibration (message 0x0B), one byte on the wire.
enum RynProtoMagCompassCalibrateStep : uint8_t {
    RYNPROTO_MAG_CALI_STEP_START = 1,
    RYNPROTO_MAG_CALI_STEP_HORIZONTAL = 2,
    RYNPROTO_MAG_CALI_STEP_VERTICAL = 3,
    RYNPROTO_MAG_CALI_STEP_FINISH = 4,
};

#pragma pack(push, 1)
// Basic parameters (0x01) in engineering units.
struct RynProtoBasicParams_t
{
    float ahrsX = 0, ahrsY = 0, ahrsZ = 0; // m
    float gpsX = 0, gpsY = 0, gpsZ = 0;    // m
    float vol1 = 0, vol2 = 0;              // V
    uint8_t rynType = 0;
    char version[6] = {0, 0, 0, 0, 0, 0}; // read only
    uint8_t lowPowerProteStrategy = 0;
    uint16_t maxFlyAlt = 0;
    uint16_t maxHorDistance = 0;
    float maxHorSpeed = 0, maxVerSpeed = 0;
    uint8_t workMode = 0;     // 4 bits on the wire
    uint8_t protocolType = 0; // 4 bits on the wire
    float circleRadius = 0;
    uint8_t linkProteStrategy = 3;
    uint8_t lowPowerProteStrategy2 = 0;
    uint8_t vehicleId = 0;
    uint8_t accelCutoffFreqHz = 0;
    uint8_t angularRateCutoffFreqHz = 0;
    float dualAntennaInstallAngleDeg = 0;
    uint8_t lithiumBatteryCellCount = 0;
    float returnAltitudeM = 0;
    uint8_t rcSignalAbnormalProtect = 0;
    int16_t yawRateLimitDegS = 30;
    int16_t pitchRollMaxAngleLimitDeg = 25;
    int16_t reservedParam3 = 0;
};
#pragma pack(pop)

// The 29 writable basic parameters as wire integers; slot i is at(i).
struct VELMORAPROTOCOL_EXPORT RynProtoBasicParamsWire_t
{
    static constexpr size_t kSlotCount = 29;

    int64_t ahrsX = 0, ahrsY = 0, ahrsZ = 0;
    int64_t gpsX = 0, gpsY = 0, gpsZ = 0;
    int64_t vol1 = 0, vol2 = 0;
    int64_t rynType = 0;
    int64_t lowPowerProteStrategy = 0;
    int64_t maxFlyAlt = 0, maxHorDistance = 0;
    int64_t maxHorSpeed = 0, maxVerSpeed = 0;
    int64_t workMode = 0, protocolType = 0;
    int64_t circleRadius = 0;
    int64_t linkProteStrategy = 0;
    int64_t lowPowerProteStrategy2 = 0;
    int64_t vehicleId = 0;
    int64_t accelCutoffFreqHz = 0;
    int64_t angularRateCutoffFreqHz = 0;
    int64_t dualAntennaInstallAngleDeg = 0;
    int64_t lithiumBatteryCellCount = 0;
    int64_t returnAltitudeM = 0;
    int64_t rcSignalAbnormalProtect = 0;
    int64_t yawRateLimitDegS = 0;
    int64_t pitchRollMaxAngleLimitDeg = 0;
    int64_t reservedParam3 = 0;

    // slot < kSlotCount
    int64_t &at(size_t slot);
    int64_t at(size_t slot) const;
};

// Multirotor attitude gains (0x02) in engineering units.
struct RynProtoStabilizeCtrlParams_t
{
    float rollP = 0, pitchP = 0, yawP = 0, rollI = 0, pitchI = 0, yawI = 0, rollD = 0, pitchD = 0, yawD = 0;
    float rpKf = 0, yawKf = 0;
    float rollRateP = 0, pitchRateP = 0, yawRateP = 0, rollRateI = 0, pitchRateI = 0, yawRateI = 0;
    float rollRateD = 0, pitchRateD = 0, yawRateD = 0;
};

// Fixed-wing attitude gains (0x04) in engineering units.
struct RynProtoFixedStabilizeCtrlParams_t
{
    float rollP = 0, pitchP = 0, yawP = 0, rollI = 0, pitchI = 0, yawI = 0, rollD = 0, pitchD = 0, yawD = 0;
    float rpKf = 0, yawKf = 0;
    float rollRateP = 0, pitchRateP = 0, yawRateP = 0, rollRateI = 0, pitchRateI = 0, yawRateI = 0;
    float rollRateD = 0, pitchRateD = 0, yawRateD = 0;
};

// Attitude gains (0x02, 0x04) as wire integers; value i in gain order is at(i).
struct VELMORAPROTOCOL_EXPORT RynProtoAttitudeGainWire_t
{
    static constexpr size_t kSlotCount = 20;

    int64_t rollP = 0, pitchP = 0, yawP = 0, rollI = 0, pitchI = 0, yawI = 0, rollD = 0, pitchD = 0, yawD = 0;
    int64_t rpKf = 0, yawKf = 0;
    int64_t rollRateP = 0, pitchRateP = 0, yawRateP = 0, rollRateI = 0, pitchRateI = 0, yawRateI = 0;
    int64_t rollRateD = 0, pitchRateD = 0, yawRateD = 0;

    int64_t &at(size_t slot);
    int64_t at(size_t slot) const;
};

// Multirotor position gains (0x03) in engineering units.
struct RynProtoPosCtrlParams_t
{
    float posXP = 0, posYP = 0, posZP = 0, posXI = 0, posYI = 0, posZI = 0, posXD = 0, posYD = 0, posZD = 0;
    float posHKf = 0, posVKf = 0;
    float velXP = 0, velYP = 0, velZP = 0, velXI = 0, velYI = 0, velZI = 0, velXD = 0, velYD = 0, velZD = 0;
};

// Fixed-wing position gains (0x05) in engineering units.
struct RynProtoFixedPosCtrlParams_t
{
    float posXP = 0, posYP = 0, posZP = 0, posXI = 0, posYI = 0, posZI = 0, posXD = 0, posYD = 0, posZD = 0;
    float posHKf = 0, posVKf = 0;
    float velXP = 0, velYP = 0, velZP = 0, velXI = 0, velYI = 0, velZI = 0, velXD = 0, velYD = 0, velZD = 0;
};

// Position gains (0x03, 0x05) as wire integers; value i in gain order is at(i).
struct VELMORAPROTOCOL_EXPORT RynProtoPositionGainWire_t
{
    static constexpr size_t kSlotCount = 20;

    int64_t posXP = 0, posYP = 0, posZP = 0, posXI = 0, posYI = 0, posZI = 0, posXD = 0, posYD = 0, posZD = 0;
    int64_t posHKf = 0, posVKf = 0;
    int64_t velXP = 0, velYP = 0, velZP = 0, velXI = 0, velYI = 0, velZI = 0, velXD = 0, velYD = 0, velZD = 0;

    int64_t &at(size_t slot);
    int64_t at(size_t slot) const;
};

// Reserved parameters (0x0F) in engineering units: int16 x0.01 then int32 x0.01 on the wire.
struct RynProtoResParams_t
{
    float res0 = 0, res1 = 0, res2 = 0, res3 = 0, res4 = 0, res5 = 0, res6 = 0, res7 = 0, res8 = 0, res9 = 0;
    float res10 = 0, res11 = 0, res12 = 0, res13 = 0, res14 = 0, res15 = 0, res16 = 0, res17 = 0, res18 = 0, res19 = 0;
    double res20 = 0, res21 = 0, res22 = 0, res23 = 0, res24 = 0, res25 = 0, res26 = 0, res27 = 0, res28 = 0, res29 = 0;
};

// Reserved parameters as wire integers; res<i> is at(i).
struct VELMORAPROTOCOL_EXPORT RynProtoResParamsWire_t
{
    static constexpr size_t kSlotCount = 30;

    int64_t res0 = 0, res1 = 0, res2 = 0, res3 = 0, res4 = 0, res5 = 0, res6 = 0, res7 = 0, res8 = 0, res9 = 0;
    int64_t res10 = 0, res11 = 0, res12 = 0, res13 = 0, res14 = 0, res15 = 0, res16 = 0, res17 = 0, res18 = 0,
            res19 = 0;
    int64_t res20 = 0, res21 = 0, res22 = 0, res23 = 0, res24 = 0, res25 = 0, res26 = 0, res27 = 0, res28 = 0,
            res29 = 0;

    int64_t &at(size_t slot);
    int64_t at(size_t slot) const;
};
