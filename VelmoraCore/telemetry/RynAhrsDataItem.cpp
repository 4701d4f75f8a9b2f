/*
 * Keeps the last attitude and inertial values and writes them into fifteen display elements. A
 * full AHRS message replaces all of m_data, while the comprehensive and status messages overwrite
 * only the fields they carry, so the remaining values stay from before. Each update stores the
 * data first, then writes the elements, then emits dataChanged once, so a directly connected slot
 * finds both in step.
 */
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <iterator>

namespace {

// Positions in kElements: Gx is 0, Roll 9, Res0 14. The header's accessors use the same numbers as
// literals, so a new value belongs at the end.
enum Index { Gx, Gy, Gz, Ax, Ay, Az, Mx, My, Mz, Roll, Pitch, Yaw, MagYaw, PresAlt, Res0 };

using Kind = VehicleFigureLimits::Kind;

// A null unit means none; rows that name no Kind take ElementDesc's default.
const RynTeleBaseDataItem::ElementDesc kElements[] = {
    {RynTeleDataElement::AhrsGx, QT_TRANSLATE_NOOP("RynAhrsDataItem", "x轴角速度"), "deg/s"},
    {RynTeleDataElement::AhrsGy, QT_TRANSLATE_NOOP("RynAhrsDataItem", "y轴角速度"), "deg/s"},
    {RynTeleDataElement::AhrsGz, QT_TRANSLATE_NOOP("RynAhrsDataItem", "z轴角速度"), "deg/s"},
    {RynTeleDataElement::AhrsAx, QT_TRANSLATE_NOOP("RynAhrsDataItem", "x轴加速度"), "m/s^2"},
    {RynTeleDataElement::AhrsAy, QT_TRANSLATE_NOOP("RynAhrsDataItem", "y轴加速度"), "m/s^2"},
    {RynTeleDataElement::AhrsAz, QT_TRANSLATE_NOOP("RynAhrsDataItem", "z轴加速度"), "m/s^2"},
    {RynTeleDataElement::AhrsMx, QT_TRANSLATE_NOOP("RynAhrsDataItem", "x轴磁场强度"), nullptr},
    {RynTeleDataElement::AhrsMy, QT_TRANSLATE_NOOP("RynAhrsDataItem", "y轴磁场强度"), nullptr},
    {RynTeleDataElement::AhrsMz, QT_TRANSLATE_NOOP("RynAhrsDataItem", "z轴磁场强度"), nullptr},
    {RynTeleDataElement::AhrsRoll, QT_TRANSLATE_NOOP("RynAhrsDataItem", "滚转角"), "°", Kind::Tilt},
    {RynTeleDataElement::AhrsPitch, QT_TRANSLATE_NOOP("RynAhrsDataItem", "俯仰角"), "°", Kind::Tilt},
    {RynTeleDataElement::AhrsYaw, QT_TRANSLATE_NOOP("RynAhrsDataItem", "航向角"), "°", Kind::Heading},
    {RynTeleDataElement::AhrsMagYaw, QT_TRANSLATE_NOOP("RynAhrsDataItem", "磁航向"), "°", Kind::Heading},
    {RynTeleDataElement::AhrsPresAlt, QT_TRANSLATE_NOOP("RynAhrsDataItem", "气压高度"), "m", Kind::Altitude},
    {RynTeleDataElement::AhrsRes0, QT_TRANSLATE_NOOP("RynAhrsDataItem", "预留"), nullptr},
};

} // namespace

RynAhrsDataItem::RynAhrsDataItem(QObject *parent) : RynTeleBaseDataItem(parent)
{
    createElements("RynAhrsDataItem", kElements, int(std::size(kElements)));
}

RynAhrsDataItem::~RynAhrsDataItem() = default;

short RynAhrsDataItem::dataCommand() const
{
    return RynProtoMsgId::TeleAhrs;
}

// Shared by all three updates, so the attitude is written the same way whichever message brought
// it; reads m_data, which must be set first.
void RynAhrsDataItem::writeAttitude()
{
    setFixed(Roll, m_data.roll, 2);
    setFixed(Pitch, m_data.pitch, 2);
    setFixed(Yaw, m_data.yaw, 1);
}

void RynAhrsDataItem::updateProtoData(const RynProtoAhrsData_t &data)
{
    prefetchElements();
    m_data = data;
    setFixed(Gx, m_data.gyro_x, 2);
    setFixed(Gy, m_data.gyro_y, 2);
    setFixed(Gz, m_data.gyro_z, 2);
    setFixed(Ax, m_data.acc_x, 2);
    setFixed(Ay, m_data.acc_y, 2);
    setFixed(Az, m_data.acc_z, 2);
    setInteger(Mx, m_data.mag_x);
    setInteger(My, m_data.mag_y);
    setInteger(Mz, m_data.mag_z);
    writeAttitude();
    setFixed(MagYaw, m_data.mag_yaw, 1);
    setFixed(PresAlt, m_data.pres_alt, 1);
    setInteger(Res0, m_data.res0);
    emit dataChanged(ProtoDataRole);
}

// Takes no rates, accelerations, magnetic values or magnetic heading from the message, so those
// elements are left unwritten.
void RynAhrsDataItem::updateFromComprehensiveData(const RynProtoComprehensiveData_t &data)
{
    m_data.roll = data.roll;
    m_data.pitch = data.pitch;
    m_data.yaw = data.yaw;
    m_data.pres_alt = data.pres_alt;
    writeAttitude();
    setFixed(PresAlt, m_data.pres_alt, 1);
    emit dataChanged(ProtoDataRole);
}

// Leaves the pressure altitude alone, unlike the comprehensive update.
void RynAhrsDataItem::updateFromStatus(float roll, float pitch, float yaw)
{
    m_data.roll = roll;
    m_data.pitch = pitch;
    m_data.yaw = yaw;
    writeAttitude();
    emit dataChanged(ProtoDataRole);
}
