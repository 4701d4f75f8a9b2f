/*
 * Turns telemetry payloads into records in engineering units, and packs or unpacks the status
 * byte. Each parser checks the payload length before reading, then takes integers at fixed byte
 * offsets through the rynproto readers and scales them; a refused payload leaves the record at its
 * defaults. Fields that occur in two messages go through shared templates, so their offsets and
 * scales are kept once. Nothing is stored between calls, so the parsers can run in any order.
 */
#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"

#include "VelmoraProtocol/frame/RynProtoBytes.h"

using namespace rynproto;

namespace {

// Each size is the end of the last field its parser reads, here 28 + 2 = 30. A field added at the
// end must raise it, or the length check no longer covers the read.
constexpr size_t kAhrsSize = 30;
constexpr size_t kPosSize = 60;
constexpr size_t kTargetSize = 38;
constexpr size_t kRcSize = 48;
constexpr size_t kFlightStatusSize = 28;
constexpr size_t kComprehensiveSize = 98;
constexpr size_t kResSize = 80;

// Divides in double and narrows last: raw -1234 gives -12.34, where an integer division would give
// -12.
inline float c001(int32_t v)
{
    return static_cast<float>(v / 100.0);
}
inline float c01(int32_t v)
{
    return static_cast<float>(v / 10.0);
}
// Stays in double because an int32 has up to ten digits and a float keeps about seven: raw
// 123456789 gives 1234567.89.
inline double d001(int32_t v)
{
    return v / 100.0;
}
// Raw 473977419 gives 47.3977419 degrees; the int32 range, about 214.7 degrees either way, covers
// every longitude.
inline double deg7(int32_t v)
{
    return v / 1e7;
}

// The comprehensive message repeats blocks of the others: the position block of 0x22 at the
// same offsets, the target block of 0x23 further on, and the state byte of 0x25.
template <class T>
void readPositionBlock(const uint8_t *p, T &d)
{
    d.lat = deg7(i32(p, 8));
    d.lon = deg7(i32(p, 12));
    d.alt = d001(i32(p, 16));
    d.rtk_north = d001(i32(p, 20));
    d.rtk_east = d001(i32(p, 24));
    d.rtk_up = d001(i32(p, 28));
    d.north_spd = c001(i16(p, 32));
    d.east_spd = c001(i16(p, 34));
    d.up_spd = c001(i16(p, 36));
}

// Reads 24 bytes from at: 0 to 23 in the set point message, 39 to 62 in the comprehensive one. The
// caller must have checked the length, since nothing is checked here.
template <class T>
void readTargetBlock(const uint8_t *p, size_t at, T &d)
{
    d.target_north_pos = d001(i32(p, at));
    d.target_east_pos = d001(i32(p, at + 4));
    d.target_alt = d001(i32(p, at + 8));
    d.target_north_vel = c001(i16(p, at + 12));
    d.target_east_vel = c001(i16(p, at + 14));
    d.target_ver_vel = c001(i16(p, at + 16));
    d.target_roll = c001(i16(p, at + 18));
    d.target_pitch = c001(i16(p, at + 20));
    // Yaw has a 0.1 step, unlike roll and pitch: hundredths in an int16 would end at 327.67, short
    // of a full circle.
    d.target_yaw = c01(i16(p, at + 22));
}

// Works for a record that has the six state fields under these names, so both messages split the
// byte by the same decoder.
template <class T>
void readStateBits(uint8_t byte, T &d)
{
    const RynProtoComprehensiveStateBits_t bits = RynProtoTeleProcesser::decodeComprehensiveStateByte(byte);
    d.rc_state = bits.rc_state;
    d.position_state = bits.position_state;
    d.heading_state = bits.heading_state;
    d.link_state = bits.link_state;
    d.armed_state = bits.armed_state;
    d.battery_state = bits.battery_state;
}

} // namespace

bool RynProtoTeleProcesser::parseAhrsData(const _RynPFrame_t &frame, RynProtoAhrsData_t &d)
{
    d = RynProtoAhrsData_t();
    if (!payloadHolds(frame, kAhrsSize))
        return false;
    const uint8_t *p = frame.data.data();
    d.gyro_x = c001(i16(p, 0));
    d.gyro_y = c001(i16(p, 2));
    d.gyro_z = c001(i16(p, 4));
    d.acc_x = c001(i16(p, 6));
    d.acc_y = c001(i16(p, 8));
    d.acc_z = c001(i16(p, 10));
    d.mag_x = i16(p, 12);
    d.mag_y = i16(p, 14);
    d.mag_z = i16(p, 16);
    d.roll = c001(i16(p, 18));
    d.pitch = c001(i16(p, 20));
    d.yaw = c01(i16(p, 22));
    d.mag_yaw = c01(i16(p, 24));
    d.pres_alt = c01(i16(p, 26));
    d.res0 = i16(p, 28);
    return true;
}

// Clears the record only on refusal. After a passed check every field is overwritten, so a new
// field without a read here would keep the caller's old value.
bool RynProtoTeleProcesser::parsePosData(const _RynPFrame_t &frame, RynProtoPosData_t &d)
{
    if (!payloadHolds(frame, kPosSize)) {
        d = RynProtoPosData_t();
        return false;
    }
    const uint8_t *p = frame.data.data();
    d.home_lat = deg7(i32(p, 0));
    d.home_lon = deg7(i32(p, 4));
    readPositionBlock(p, d);
    d.ekf_north = d001(i32(p, 38));
    d.ekf_east = d001(i32(p, 42));
    d.ekf_up = d001(i32(p, 46));
    d.ekf_north_spd = c001(i16(p, 50));
    d.ekf_east_spd = c001(i16(p, 52));
    d.ekf_up_spd = c001(i16(p, 54));
    d.rtk_yaw = c01(i16(p, 56));
    d.pos_sat_num = u8(p, 58);
    d.rtk_sat_num = u8(p, 59);
    return true;
}

bool RynProtoTeleProcesser::parseTargetStabilizeData(const _RynPFrame_t &frame, RynProtoTargetStabilizeData_t &d)
{
    if (!payloadHolds(frame, kTargetSize)) {
        d = RynProtoTargetStabilizeData_t();
        return false;
    }
    const uint8_t *p = frame.data.data();
    readTargetBlock(p, 0, d);
    d.target_roll_rate = c01(i16(p, 24));
    d.target_pitch_rate = c01(i16(p, 26));
    d.target_yaw_rate = c01(i16(p, 28));
    d.roll_out = c01(i16(p, 30));
    d.pitch_out = c01(i16(p, 32));
    d.yaw_out = c01(i16(p, 34));
    // Read unsigned, unlike the three outputs before it: raw 40000 gives 4000.0, not a negative
    // value.
    d.throttle_out = c01(u16(p, 36));
    return true;
}

bool RynProtoTeleProcesser::parseRCData(const _RynPFrame_t &frame, RynProtoRCData_t &d)
{
    if (!payloadHolds(frame, kRcSize)) {
        d = RynProtoRCData_t();
        return false;
    }
    const uint8_t *p = frame.data.data();
    d.aileron = u16(p, 0);
    d.elevator = u16(p, 2);
    d.throttle = u16(p, 4);
    d.rudder = u16(p, 6);
    d.mode = u16(p, 8);
    d.aux1 = u16(p, 10);
    d.aux2 = u16(p, 12);
    d.aux3 = u16(p, 14);
    for (size_t i = 0; i < 16; ++i)
        d.motor_out[i] = u16(p, 16 + 2 * i);
    return true;
}

bool RynProtoTeleProcesser::parseFlightStatusData(const _RynPFrame_t &frame, _RynProtoFlightStatusData_t &d)
{
    d = _RynProtoFlightStatusData_t();
    if (!payloadHolds(frame, kFlightStatusSize))
        return false;
    const uint8_t *p = frame.data.data();
    d.flight_mode = u8(p, 0);
    d.flight_state = u8(p, 1);
    d.state_byte = u8(p, 2);
    readStateBits(d.state_byte, d);
    d.fc_voltage = c01(u16(p, 3));
    d.work_state = u8(p, 5);
    d.imu_state = u8(p, 6);
    d.heading_sensor_state = u8(p, 7);
    d.gnss_hdop = u8(p, 8);
    d.gnss_vdop = u8(p, 9);
    d.gnss_pos_state = u16(p, 10);
    d.ins_state = u8(p, 12);
    d.emergency_protect = u8(p, 13);
    d.total_flight_time = u32(p, 14);
    d.current_flight_time = u32(p, 18);
    d.surplus_flight_time = u32(p, 22);
    d.takeoff_check = u16(p, 26);
    return true;
}

bool RynProtoTeleProcesser::parseComprehensiveData(const _RynPFrame_t &frame, RynProtoComprehensiveData_t &d)
{
    if (!payloadHolds(frame, kComprehensiveSize)) {
        d = RynProtoComprehensiveData_t();
        return false;
    }
    const uint8_t *p = frame.data.data();
    d.roll = c001(i16(p, 0));
    d.pitch = c001(i16(p, 2));
    d.yaw = c01(i16(p, 4));
    d.pres_alt = c01(i16(p, 6));
    readPositionBlock(p, d);
    // Byte 38 directly follows the shared position block, which pushes the target block to the odd
    // offset 39 and the stick values to 63.
    d.pos_sat_num = u8(p, 38);
    readTargetBlock(p, 39, d);
    d.aileron = u16(p, 63);
    d.elevator = u16(p, 65);
    d.throttle = u16(p, 67);
    d.rudder = u16(p, 69);
    d.mode = u16(p, 71);
    // Ten outputs, not the sixteen of the remote control message: they fill bytes 73 to 92, so the
    // flight mode follows at 93.
    for (size_t i = 0; i < 10; ++i)
        d.motor_out[i] = u16(p, 73 + 2 * i);
    d.flight_mode = u8(p, 93);
    d.flight_state = u8(p, 94);
    readStateBits(u8(p, 95), d);
    d.fc_voltage = c01(u16(p, 96));
    return true;
}

bool RynProtoTeleProcesser::parseResData(const _RynPFrame_t &frame, RynProtoResData_t &d)
{
    if (!payloadHolds(frame, kResSize)) {
        d = RynProtoResData_t();
        return false;
    }
    const uint8_t *p = frame.data.data();
    float v[30];
    for (size_t i = 0; i < 20; ++i)
        v[i] = c001(i16(p, 2 * i));
    // These ten values are four bytes wide and start at 40, after twenty two-byte ones; v[25]
    // comes from byte 60. Both loops together fill the whole array before it is copied out.
    for (size_t i = 0; i < 10; ++i)
        v[20 + i] = c001(i32(p, 40 + 4 * i));
    d.res0 = v[0];
    d.res1 = v[1];
    d.res2 = v[2];
    d.res3 = v[3];
    d.res4 = v[4];
    d.res5 = v[5];
    d.res6 = v[6];
    d.res7 = v[7];
    d.res8 = v[8];
    d.res9 = v[9];
    d.res10 = v[10];
    d.res11 = v[11];
    d.res12 = v[12];
    d.res13 = v[13];
    d.res14 = v[14];
    d.res15 = v[15];
    d.res16 = v[16];
    d.res17 = v[17];
    d.res18 = v[18];
    d.res19 = v[19];
    d.res20 = v[20];
    d.res21 = v[21];
    d.res22 = v[22];
    d.res23 = v[23];
    d.res24 = v[24];
    d.res25 = v[25];
    d.res26 = v[26];
    d.res27 = v[27];
    d.res28 = v[28];
    d.res29 = v[29];
    return true;
}

// Shifts each field down to bit 0 before masking. For example 0xAF gives rc 1, position 3, heading
// 1, link 0, armed 1 and battery 2.
RynProtoComprehensiveStateBits_t RynProtoTeleProcesser::decodeComprehensiveStateByte(uint8_t byte)
{
    RynProtoComprehensiveStateBits_t bits;
    bits.rc_state = byte & 0x01;
    bits.position_state = (byte >> 1) & 0x03;
    bits.heading_state = (byte >> 3) & 0x01;
    bits.link_state = (byte >> 4) & 0x01;
    bits.armed_state = (byte >> 5) & 0x01;
    bits.battery_state = (byte >> 6) & 0x03;
    return bits;
}

// Inverse of the decoder. Masking before the shift keeps an oversized value out of its neighbours'
// bits: position_state 5 is stored as 1, without touching the heading bit.
uint8_t RynProtoTeleProcesser::encodeComprehensiveStateByte(const RynProtoComprehensiveStateBits_t &bits)
{
    return static_cast<uint8_t>((bits.rc_state & 0x01) | ((bits.position_state & 0x03) << 1)
                                | ((bits.heading_state & 0x01) << 3) | ((bits.link_state & 0x01) << 4)
                                | ((bits.armed_state & 0x01) << 5) | ((bits.battery_state & 0x03) << 6));
}
