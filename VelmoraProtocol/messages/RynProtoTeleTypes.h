/*
 * Holds the decoded form of the telemetry messages, plus named values to compare their fields
 * with. The parsers fill these records field by field, because the scaled floats and doubles are
 * wider than the wire integers: the attitude record takes 52 bytes in memory for 30 on the wire,
 * so a payload cannot be copied straight into it. Members start at zero, which is also the state a
 * refused payload leaves behind.
 */
#pragma once

#include <cstdint>

// Parsed telemetry records, in the order of their wire fields. Byte-packed: the telemetry items
// copy them whole.

constexpr uint8_t RYNPROTO_FLIGHT_MODE_AUTO = 3;
constexpr uint8_t RYNPROTO_FLIGHT_STATE_MISSION = 3;
constexpr uint8_t RYNPROTO_POSITION_STATE_RTK_DIFF = 3;
constexpr uint8_t RYNPROTO_HEADING_STATE_ORIENTED = 1;
constexpr uint8_t RYNPROTO_BATTERY_STATE_CRITICAL_LOW = 2;

// Single-bit masks, to be tested with & rather than ==: bit 1 and bit 6, so a value with both set
// contains 0x0042.
constexpr uint16_t RYNPROTO_TAKEOFF_CHECK_IMU_OK = 0x0002;
constexpr uint16_t RYNPROTO_TAKEOFF_CHECK_BATTERY_OK = 0x0040;

// Codes, not flags: compare with ==. Since 3 equals 1 | 2, a bit test for RTL would also match
// LOITER.
constexpr uint8_t RYNPROTO_EMERGENCY_PROTECT_ACTION_NONE = 0;
constexpr uint8_t RYNPROTO_EMERGENCY_PROTECT_ACTION_RTL = 1;
constexpr uint8_t RYNPROTO_EMERGENCY_PROTECT_ACTION_LAND = 2;
constexpr uint8_t RYNPROTO_EMERGENCY_PROTECT_ACTION_LOITER = 3;
constexpr uint8_t RYNPROTO_EMERGENCY_PROTECT_ACTION_WARN_ONLY = 4;

#pragma pack(push, 1)

// 0x21, attitude.
struct RynProtoAhrsData_t
{
    float gyro_x = 0, gyro_y = 0, gyro_z = 0; // deg/s
    float acc_x = 0, acc_y = 0, acc_z = 0;    // m/s^2
    // Stored as the raw wire integers, with no scale applied, unlike the gyro and acceleration
    // values.
    int16_t mag_x = 0, mag_y = 0, mag_z = 0;
    // Roll and pitch arrive in steps of 0.01, but yaw, mag_yaw and pres_alt in steps of 0.1.
    float roll = 0;
    float pitch = 0;
    float yaw = 0;
    float mag_yaw = 0;
    float pres_alt = 0; // m
    int16_t res0 = 0;
};

// 0x22, position.
struct RynProtoPosData_t
{
    double home_lat = 0, home_lon = 0; // degrees
    // The wire step is 1e-7 degrees, about a centimetre of latitude. A float near 100 degrees
    // moves in steps of about 7.6e-6, so these need double.
    double lat = 0, lon = 0;           // degrees
    double alt = 0;                    // m
    double rtk_north = 0, rtk_east = 0, rtk_up = 0;
    float north_spd = 0, east_spd = 0, up_spd = 0;
    double ekf_north = 0, ekf_east = 0, ekf_up = 0;
    float ekf_north_spd = 0, ekf_east_spd = 0, ekf_up_spd = 0;
    float rtk_yaw = 0; // dual-antenna heading, degrees
    uint8_t pos_sat_num = 0;
    uint8_t rtk_sat_num = 0;
};

// 0x23, set points.
struct RynProtoTargetStabilizeData_t
{
    double target_north_pos = 0, target_east_pos = 0, target_alt = 0;
    float target_north_vel = 0, target_east_vel = 0, target_ver_vel = 0;
    float target_roll = 0, target_pitch = 0, target_yaw = 0;
    float target_roll_rate = 0, target_pitch_rate = 0, target_yaw_rate = 0;
    // The outputs have a 0.1 step. throttle_out comes from an unsigned integer and ranges from 0
    // to 6553.5; the other three can be negative.
    float roll_out = 0, pitch_out = 0, yaw_out = 0, throttle_out = 0;
};

// 0x24, remote control.
struct RynProtoRCData_t
{
    uint16_t aileron = 0, elevator = 0, throttle = 0, rudder = 0, mode = 0;
    uint16_t aux1 = 0, aux2 = 0, aux3 = 0;
    uint16_t motor_out[16] = {};
};

// 0x25, flight status.
struct _RynProtoFlightStatusData_t
{
    uint8_t flight_mode = 0;
    uint8_t flight_state = 0;
    // The whole byte as received; the six fields below are split from it during parsing. Changing
    // one side later does not update the other.
    uint8_t state_byte = 0;
    uint8_t rc_state = 0;
    uint8_t position_state = 0;
    uint8_t heading_state = 0;
    uint8_t link_state = 0;
    uint8_t armed_state = 0;
    uint8_t battery_state = 0;
    float fc_voltage = 0; // V
    uint8_t work_state = 0;
    uint8_t imu_state = 0;
    uint8_t heading_sensor_state = 0;
    // Kept as the wire integer, so 12 means 1.2; the voltage above is already scaled.
    uint8_t gnss_hdop = 0; // tenths
    uint8_t gnss_vdop = 0; // tenths
    uint16_t gnss_pos_state = 0;
    uint8_t ins_state = 0;
    uint8_t emergency_protect = 0;
    uint32_t total_flight_time = 0;   // s
    uint32_t current_flight_time = 0; // s
    uint32_t surplus_flight_time = 0; // s
    uint16_t takeoff_check = 0;
};
using RynProtoFlightStatusData_t = _RynProtoFlightStatusData_t;

// 0x26, comprehensive status.
struct RynProtoComprehensiveData_t
{
    float roll = 0, pitch = 0, yaw = 0, pres_alt = 0;
    double lat = 0, lon = 0;
    double alt = 0, rtk_north = 0, rtk_east = 0, rtk_up = 0;
    float north_spd = 0, east_spd = 0, up_spd = 0;
    uint8_t pos_sat_num = 0;
    double target_north_pos = 0, target_east_pos = 0, target_alt = 0;
    float target_north_vel = 0, target_east_vel = 0, target_ver_vel = 0;
    float target_roll = 0, target_pitch = 0, target_yaw = 0;
    uint16_t aileron = 0, elevator = 0, throttle = 0, rudder = 0, mode = 0;
    // Shorter than the array of the remote control record, so a loop over 16 outputs would run
    // past the end here.
    uint16_t motor_out[10] = {};
    uint8_t flight_mode = 0;
    uint8_t flight_state = 0;
    uint8_t rc_state = 0;
    uint8_t position_state = 0;
    uint8_t heading_state = 0;
    uint8_t link_state = 0;
    uint8_t armed_state = 0;
    uint8_t battery_state = 0;
    float fc_voltage = 0; // V
};

// 0x2F, reserved values.
struct RynProtoResData_t
{
    float res0 = 0, res1 = 0, res2 = 0, res3 = 0, res4 = 0, res5 = 0, res6 = 0, res7 = 0, res8 = 0, res9 = 0;
    float res10 = 0, res11 = 0, res12 = 0, res13 = 0, res14 = 0, res15 = 0, res16 = 0, res17 = 0, res18 = 0, res19 = 0;
    // These ten come from 32-bit integers; res0 to res19 come from 16-bit ones and stay within
    // -327.68 to 327.67.
    float res20 = 0, res21 = 0, res22 = 0, res23 = 0, res24 = 0, res25 = 0, res26 = 0, res27 = 0, res28 = 0, res29 = 0;
};

#pragma pack(pop)

// The six fields of the state byte shared by 0x25 and 0x26.
struct RynProtoComprehensiveStateBits_t
{
    uint8_t rc_state = 0;       // bit 0
    // Holds the value shifted down, 0 to 3, not the bits in place.
    uint8_t position_state = 0; // bits 1-2
    uint8_t heading_state = 0;  // bit 3
    uint8_t link_state = 0;     // bit 4
    uint8_t armed_state = 0;    // bit 5
    uint8_t battery_state = 0;  // bits 6-7
};
