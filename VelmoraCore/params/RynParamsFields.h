/*
 * Expands to code once per parameter field: a list macro takes another macro as X and calls it for
 * each entry, in list order. Given RYN_PARAMS_ACCESSORS, the entry X(quint16, maxFlyAlt,
 * MaxFlyAlt) becomes maxFlyAlt() and setMaxFlyAlt(quint16), both working on m_data, so the class
 * must have a member of that name whose struct has the field. The setters check no range and send
 * no signal. An entry without a matching struct field stops the build, while a struct field left
 * out here merely gets no accessor. The reserved list passes only index and type, so it needs an X
 * of its own.
 */
#pragma once

// Field lists of the parameter groups, kept once for the items that hold them. Each entry is
// X(type, name, Name): the field of the codec's struct, its getter and the tail of its setter.

// clang-format off
#define RYN_PARAMS_ACCESSORS(type, name, Name)                                                                        \
    type name() const { return m_data.name; }                                                                         \
    void set##Name(type value) { m_data.name = value; }
// clang-format on

#define RYN_BASIC_PARAMS_FIELDS(X)                                                                                     \
    X(float, ahrsX, AhrsX)                                                                                             \
    X(float, ahrsY, AhrsY)                                                                                             \
    X(float, ahrsZ, AhrsZ)                                                                                             \
    X(float, gpsX, GpsX)                                                                                               \
    X(float, gpsY, GpsY)                                                                                               \
    X(float, gpsZ, GpsZ)                                                                                               \
    X(float, vol1, Vol1)                                                                                               \
    X(float, vol2, Vol2)                                                                                               \
    X(quint8, rynType, RynType)                                                                                        \
    X(quint8, lowPowerProteStrategy, LowPowerProteStrategy)                                                            \
    X(quint16, maxFlyAlt, MaxFlyAlt)                                                                                   \
    X(quint16, maxHorDistance, MaxHorDistance)                                                                         \
    X(float, maxHorSpeed, MaxHorSpeed)                                                                                 \
    X(float, maxVerSpeed, MaxVerSpeed)                                                                                 \
    X(quint8, workMode, WorkMode)                                                                                      \
    X(quint8, protocolType, ProtocolType)                                                                              \
    X(float, circleRadius, CircleRadius)                                                                               \
    X(quint8, linkProteStrategy, LinkProteStrategy)                                                                    \
    X(quint8, lowPowerProteStrategy2, LowPowerProteStrategy2)                                                          \
    X(quint8, vehicleId, VehicleId)                                                                                    \
    X(quint8, accelCutoffFreqHz, AccelCutoffFreqHz)                                                                    \
    X(quint8, angularRateCutoffFreqHz, AngularRateCutoffFreqHz)                                                        \
    X(float, dualAntennaInstallAngleDeg, DualAntennaInstallAngleDeg)                                                   \
    X(quint8, lithiumBatteryCellCount, LithiumBatteryCellCount)                                                        \
    X(float, returnAltitudeM, ReturnAltitudeM)                                                                         \
    X(quint8, rcSignalAbnormalProtect, RcSignalAbnormalProtect)                                                        \
    X(qint16, yawRateLimitDegS, YawRateLimitDegS)                                                                      \
    X(qint16, pitchRollMaxAngleLimitDeg, PitchRollMaxAngleLimitDeg)                                                    \
    X(qint16, reservedParam3, ReservedParam3)

// Twenty gains, all float, so an X can treat them alike. Accessors do not depend on the order, but
// an X that collects values into a list does: rollP gets index 0, rpKf 9, yawKf 10, rollRateP 11
// and yawRateD 19. Within the first nine, the index is 3 * term + axis, with P, I, D as terms 0 to
// 2 and roll, pitch, yaw as axes 0 to 2. The two Kf entries break that pattern, so the rate gains
// start again at 11: pitchRateI is 11 + 3 * 1 + 1 = 15. Inserting or moving an entry shifts all
// indices after it.
#define RYN_ATTITUDE_GAIN_FIELDS(X)                                                                                    \
    X(float, rollP, RollP)                                                                                             \
    X(float, pitchP, PitchP)                                                                                           \
    X(float, yawP, YawP)                                                                                               \
    X(float, rollI, RollI)                                                                                             \
    X(float, pitchI, PitchI)                                                                                           \
    X(float, yawI, YawI)                                                                                               \
    X(float, rollD, RollD)                                                                                             \
    X(float, pitchD, PitchD)                                                                                           \
    X(float, yawD, YawD)                                                                                               \
    X(float, rpKf, RpKf)                                                                                               \
    X(float, yawKf, YawKf)                                                                                             \
    X(float, rollRateP, RollRateP)                                                                                     \
    X(float, pitchRateP, PitchRateP)                                                                                   \
    X(float, yawRateP, YawRateP)                                                                                       \
    X(float, rollRateI, RollRateI)                                                                                     \
    X(float, pitchRateI, PitchRateI)                                                                                   \
    X(float, yawRateI, YawRateI)                                                                                       \
    X(float, rollRateD, RollRateD)                                                                                     \
    X(float, pitchRateD, PitchRateD)                                                                                   \
    X(float, yawRateD, YawRateD)

#define RYN_POSITION_GAIN_FIELDS(X)                                                                                    \
    X(float, posXP, PosXP)                                                                                             \
    X(float, posYP, PosYP)                                                                                             \
    X(float, posZP, PosZP)                                                                                             \
    X(float, posXI, PosXI)                                                                                             \
    X(float, posYI, PosYI)                                                                                             \
    X(float, posZI, PosZI)                                                                                             \
    X(float, posXD, PosXD)                                                                                             \
    X(float, posYD, PosYD)                                                                                             \
    X(float, posZD, PosZD)                                                                                             \
    X(float, posHKf, PosHKf)                                                                                           \
    X(float, posVKf, PosVKf)                                                                                           \
    X(float, velXP, VelXP)                                                                                             \
    X(float, velYP, VelYP)                                                                                             \
    X(float, velZP, VelZP)                                                                                             \
    X(float, velXI, VelXI)                                                                                             \
    X(float, velYI, VelYI)                                                                                             \
    X(float, velZI, VelZI)                                                                                             \
    X(float, velXD, VelXD)                                                                                             \
    X(float, velYD, VelYD)                                                                                             \
    X(float, velZD, VelZD)

// Reserved parameters: X(index, type); res0-res19 float, res20-res29 double.
// clang-format off
#define RYN_RES_PARAMS_FIELDS(X)                                                                                       \
    X(0, float) X(1, float) X(2, float) X(3, float) X(4, float) X(5, float) X(6, float) X(7, float) X(8, float)       \
    X(9, float) X(10, float) X(11, float) X(12, float) X(13, float) X(14, float) X(15, float) X(16, float)           \
    X(17, float) X(18, float) X(19, float) X(20, double) X(21, double) X(22, double) X(23, double) X(24, double)     \
    X(25, double) X(26, double) X(27, double) X(28, double) X(29, double)
// clang-format on
