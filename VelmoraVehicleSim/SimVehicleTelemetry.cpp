// The telemetry records of the simulated vehicle, put on the wire the way a vehicle does: the
// inverse of the codec's telemetry parsers (little-endian, scaled integers).

#include "VelmoraVehicleSim/SimVehicle.h"

#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"

#include <cmath>

namespace {

// Appends fields to a byte string, lowest byte first. Each call returns the object, so the order
// of a chain is the order of the bytes on the wire, and a record's fields must stay in the order
// its parser reads them. Nothing marks a field, so one extra or missing call shifts all that
// follow.
class Wire
{
public:
    Wire &u8(quint32 v)
    {
        m_bytes.append(char(v & 0xFF));
        return *this;
    }
    // Low byte first: 0x1234 goes out as 34 12; u8 masks off the higher bits.
    Wire &u16(quint32 v) { return u8(v).u8(v >> 8); }
    Wire &u32(quint32 v) { return u16(v).u16(v >> 16); }
    // Takes a value already scaled, rounds it to the nearest integer and keeps the low 16 bits in
    // two's complement: a roll of -1.5 is passed as -150 and goes out as 6A FF. The scaled value
    // has to lie within -32768 to 32767 to arrive unchanged.
    Wire &i16(double scaled) { return u16(quint32(qint32(std::lround(scaled)))); }
    Wire &i32(double scaled) { return u32(quint32(qint32(std::llround(scaled)))); }
    // For figures without a sign, which gain the upper half of the range: 6553.5 V times 10 is
    // 65535, FF FF.
    Wire &u16s(double scaled) { return u16(quint32(std::lround(scaled))); }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Packs six states into the byte that the flight status and comprehensive records both carry. The
// arguments are all quint8, so a swapped pair still compiles; callers must keep this order.
quint8 stateByteOf(quint8 rc, quint8 position, quint8 heading, quint8 link, quint8 armed, quint8 battery)
{
    RynProtoComprehensiveStateBits_t bits;
    bits.rc_state = rc;
    bits.position_state = position;
    bits.heading_state = heading;
    bits.link_state = link;
    bits.armed_state = armed;
    bits.battery_state = battery;
    return RynProtoTeleProcesser::encodeComprehensiveStateByte(bits);
}

} // namespace

void SimVehicle::setTelemetryRecord(const RynProtoAhrsData_t &r)
{
    Wire w;
    w.i16(r.gyro_x * 100).i16(r.gyro_y * 100).i16(r.gyro_z * 100);
    w.i16(r.acc_x * 100).i16(r.acc_y * 100).i16(r.acc_z * 100);
    w.i16(r.mag_x).i16(r.mag_y).i16(r.mag_z);
    // Yaw is scaled by 10 where roll and pitch take 100: 359.9 times 100 is 35990, too large for a
    // signed 16-bit field, while 3599 fits.
    w.i16(r.roll * 100).i16(r.pitch * 100).i16(r.yaw * 10).i16(r.mag_yaw * 10).i16(r.pres_alt * 10).i16(r.res0);
    setTelemetryPayload(RynProtoMsgId::TeleAhrs, w.bytes());
}

void SimVehicle::setTelemetryRecord(const RynProtoPosData_t &r)
{
    Wire w;
    // Degrees times 10^7 need 32 bits: 31.2345678 becomes 312345678.
    w.i32(r.home_lat * 1e7).i32(r.home_lon * 1e7).i32(r.lat * 1e7).i32(r.lon * 1e7);
    w.i32(r.alt * 100).i32(r.rtk_north * 100).i32(r.rtk_east * 100).i32(r.rtk_up * 100);
    w.i16(r.north_spd * 100).i16(r.east_spd * 100).i16(r.up_spd * 100);
    w.i32(r.ekf_north * 100).i32(r.ekf_east * 100).i32(r.ekf_up * 100);
    w.i16(r.ekf_north_spd * 100).i16(r.ekf_east_spd * 100).i16(r.ekf_up_spd * 100);
    w.i16(r.rtk_yaw * 10).u8(r.pos_sat_num).u8(r.rtk_sat_num);
    setTelemetryPayload(RynProtoMsgId::TelePos, w.bytes());
}

void SimVehicle::setTelemetryRecord(const RynProtoTargetStabilizeData_t &r)
{
    Wire w;
    w.i32(r.target_north_pos * 100).i32(r.target_east_pos * 100).i32(r.target_alt * 100);
    w.i16(r.target_north_vel * 100).i16(r.target_east_vel * 100).i16(r.target_ver_vel * 100);
    w.i16(r.target_roll * 100).i16(r.target_pitch * 100).i16(r.target_yaw * 10);
    w.i16(r.target_roll_rate * 10).i16(r.target_pitch_rate * 10).i16(r.target_yaw_rate * 10);
    // The throttle output alone is unsigned here.
    w.i16(r.roll_out * 10).i16(r.pitch_out * 10).i16(r.yaw_out * 10).u16s(r.throttle_out * 10);
    setTelemetryPayload(RynProtoMsgId::TeleTargetStabilize, w.bytes());
}

void SimVehicle::setTelemetryRecord(const RynProtoRCData_t &r)
{
    Wire w;
    w.u16(r.aileron).u16(r.elevator).u16(r.throttle).u16(r.rudder).u16(r.mode);
    w.u16(r.aux1).u16(r.aux2).u16(r.aux3);
    // Indexed: the record is packed, a reference into it may be misaligned.
    for (int i = 0; i < 16; ++i)
        w.u16(r.motor_out[i]);
    setTelemetryPayload(RynProtoMsgId::TeleRC, w.bytes());
}

void SimVehicle::setTelemetryRecord(const RynProtoFlightStatusData_t &r)
{
    Wire w;
    w.u8(r.flight_mode).u8(r.flight_state);
    w.u8(stateByteOf(r.rc_state, r.position_state, r.heading_state, r.link_state, r.armed_state, r.battery_state));
    w.u16s(r.fc_voltage * 10).u8(r.work_state).u8(r.imu_state).u8(r.heading_sensor_state);
    w.u8(r.gnss_hdop).u8(r.gnss_vdop).u16(r.gnss_pos_state).u8(r.ins_state).u8(r.emergency_protect);
    w.u32(r.total_flight_time).u32(r.current_flight_time).u32(r.surplus_flight_time).u16(r.takeoff_check);
    setTelemetryPayload(RynProtoMsgId::TeleFlightStatus, w.bytes());
}

void SimVehicle::setTelemetryRecord(const RynProtoComprehensiveData_t &r)
{
    Wire w;
    w.i16(r.roll * 100).i16(r.pitch * 100).i16(r.yaw * 10).i16(r.pres_alt * 10);
    w.i32(r.lat * 1e7).i32(r.lon * 1e7).i32(r.alt * 100);
    w.i32(r.rtk_north * 100).i32(r.rtk_east * 100).i32(r.rtk_up * 100);
    w.i16(r.north_spd * 100).i16(r.east_spd * 100).i16(r.up_spd * 100).u8(r.pos_sat_num);
    w.i32(r.target_north_pos * 100).i32(r.target_east_pos * 100).i32(r.target_alt * 100);
    w.i16(r.target_north_vel * 100).i16(r.target_east_vel * 100).i16(r.target_ver_vel * 100);
    w.i16(r.target_roll * 100).i16(r.target_pitch * 100).i16(r.target_yaw * 10);
    w.u16(r.aileron).u16(r.elevator).u16(r.throttle).u16(r.rudder).u16(r.mode);
    // This record carries ten motor outputs, the RC record sixteen.
    for (int i = 0; i < 10; ++i)
        w.u16(r.motor_out[i]);
    w.u8(r.flight_mode).u8(r.flight_state);
    w.u8(stateByteOf(r.rc_state, r.position_state, r.heading_state, r.link_state, r.armed_state, r.battery_state));
    w.u16s(r.fc_voltage * 10);
    setTelemetryPayload(RynProtoMsgId::TeleComprehensive, w.bytes());
}

void SimVehicle::setTelemetryRecord(const RynProtoResData_t &r)
{
    // The values are separate members, so they are gathered in an array to let the two loops pick
    // the field width by index.
    const float values[] = {r.res0,  r.res1,  r.res2,  r.res3,  r.res4,  r.res5,  r.res6,  r.res7,  r.res8,  r.res9,
                            r.res10, r.res11, r.res12, r.res13, r.res14, r.res15, r.res16, r.res17, r.res18, r.res19,
                            r.res20, r.res21, r.res22, r.res23, r.res24, r.res25, r.res26, r.res27, r.res28, r.res29};
    Wire w;
    for (int i = 0; i < 20; ++i)
        w.i16(values[i] * 100.0);
    // The last ten get 32 bits, so 500.25, sent as 50025, fits here but not among the first
    // twenty, whose limit is 327.67.
    for (int i = 20; i < 30; ++i)
        w.i32(values[i] * 100.0);
    setTelemetryPayload(RynProtoMsgId::TeleRes, w.bytes());
}
