/*
 * Shows the target values of the stabilizing control as sixteen display elements: position,
 * height, speeds, angles, angular rates and channel outputs. The first nine are fed by two
 * sources, the record made for them and the comprehensive record, and go through one shared
 * routine. The angular rates and outputs come only from the first source. Each update stores its
 * values in the kept record, writes elements from there and ends with a single signal.
 */
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <iterator>

namespace {

// Each name is the row number of its entry in kElements, so the two must be reordered together.
// PosN to Yaw (0 to 8) are the shared values, Gyrox to ThrottleOut (9 to 15) the others.
enum Index {
    PosN,
    PosE,
    Alt,
    VelN,
    VelE,
    VelZ,
    Roll,
    Pitch,
    Yaw,
    Gyrox,
    Gyroy,
    Gyroz,
    RollOut,
    PitchOut,
    YawOut,
    ThrottleOut
};

using Kind = VehicleFigureLimits::Kind;

// The optional fourth value assigns a kind from VehicleFigureLimits. The two positions, the
// angular rates and the four outputs give none and so take the member's default; the outputs also
// have no unit.
const RynTeleBaseDataItem::ElementDesc kElements[] = {
    {RynTeleDataElement::TargetPosN, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望北向位置"), "m"},
    {RynTeleDataElement::TargetPosE, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望东向位置"), "m"},
    {RynTeleDataElement::TargetAlt, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望高度"), "m", Kind::Altitude},
    {RynTeleDataElement::TargetVelN, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望北向速度"), "m/s",
     Kind::Speed},
    {RynTeleDataElement::TargetVelE, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望东向速度"), "m/s",
     Kind::Speed},
    {RynTeleDataElement::TargetVelZ, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望垂向速度"), "m/s",
     Kind::Speed},
    {RynTeleDataElement::TargetRoll, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望滚转角"), "°", Kind::Tilt},
    {RynTeleDataElement::TargetPitch, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望俯仰角"), "°", Kind::Tilt},
    {RynTeleDataElement::TargetYaw, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望航向角"), "°", Kind::Heading},
    {RynTeleDataElement::TargetGyrox, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望滚转角速率"), "deg/s"},
    {RynTeleDataElement::TargetGyroy, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望俯仰角速率"), "deg/s"},
    {RynTeleDataElement::TargetGyroz, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "期望偏航角速率"), "deg/s"},
    {RynTeleDataElement::TargetRollServoOut, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "滚转通道输出控制量"),
     nullptr},
    {RynTeleDataElement::TargetPitchServoOut, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "俯仰通道输出控制量"),
     nullptr},
    {RynTeleDataElement::TargetYawServoOut, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "航向通道输出控制量"),
     nullptr},
    {RynTeleDataElement::TargetThrottleServoOut, QT_TRANSLATE_NOOP("RynTargetStabilizeDataItem", "油门通道输出控制量"),
     nullptr},
};

} // namespace

RynTargetStabilizeDataItem::RynTargetStabilizeDataItem(QObject *parent) : RynTeleBaseDataItem(parent)
{
    // The length is taken from the table itself, so a new row is counted without further change,
    // but it still needs its enum entry and a write in an update method.
    createElements("RynTargetStabilizeDataItem", kElements, int(std::size(kElements)));
}

RynTargetStabilizeDataItem::~RynTargetStabilizeDataItem() = default;

short RynTargetStabilizeDataItem::dataCommand() const
{
    return RynProtoMsgId::TeleTargetStabilize;
}

// The values the comprehensive record also carries.
void RynTargetStabilizeDataItem::writeSharedBlock()
{
    setFixed(PosN, m_data.target_north_pos, 2);
    setFixed(PosE, m_data.target_east_pos, 2);
    setFixed(Alt, m_data.target_alt, 2);
    setFixed(VelN, m_data.target_north_vel, 2);
    setFixed(VelE, m_data.target_east_vel, 2);
    setFixed(VelZ, m_data.target_ver_vel, 2);
    setFixed(Roll, m_data.target_roll, 2);
    setFixed(Pitch, m_data.target_pitch, 2);
    // Heading is written with 1 where roll and pitch above use 2, so the three angles don't share
    // one precision.
    setFixed(Yaw, m_data.target_yaw, 1);
}

void RynTargetStabilizeDataItem::updateProtoData(const RynProtoTargetStabilizeData_t &data)
{
    prefetchElements();
    // The whole record is replaced before any element is written, because the shared routine takes
    // no argument and sees only m_data.
    m_data = data;
    writeSharedBlock();
    // The Gyro elements carry target rates from the record, in the order roll, pitch, yaw; they
    // are not measured values.
    setFixed(Gyrox, m_data.target_roll_rate, 1);
    setFixed(Gyroy, m_data.target_pitch_rate, 1);
    setFixed(Gyroz, m_data.target_yaw_rate, 1);
    setFixed(RollOut, m_data.roll_out, 1);
    setFixed(PitchOut, m_data.pitch_out, 1);
    setFixed(YawOut, m_data.yaw_out, 1);
    setFixed(ThrottleOut, m_data.throttle_out, 1);
    emit dataChanged(ProtoDataRole);
}

// Copies exactly the nine fields that writeSharedBlock() shows. A field added to one has to be
// added to the other, or its element would be rewritten from an old value. The rates and outputs
// stay as the last full record left them.
void RynTargetStabilizeDataItem::updateFromComprehensiveData(const RynProtoComprehensiveData_t &data)
{
    m_data.target_north_pos = data.target_north_pos;
    m_data.target_east_pos = data.target_east_pos;
    m_data.target_alt = data.target_alt;
    m_data.target_north_vel = data.target_north_vel;
    m_data.target_east_vel = data.target_east_vel;
    m_data.target_ver_vel = data.target_ver_vel;
    m_data.target_roll = data.target_roll;
    m_data.target_pitch = data.target_pitch;
    m_data.target_yaw = data.target_yaw;
    writeSharedBlock();
    // Comes after the writes, so a slot called directly from here finds record and elements
    // already updated.
    emit dataChanged(ProtoDataRole);
}
