/*
 * Turns position data from two kinds of record into twenty display elements. The constructor
 * builds the elements from one table, and the enum beside it names the place of each, which the
 * later writes use as index. A position record replaces the kept one and rewrites the whole list,
 * while a comprehensive record is merged into the kept one field by field and rewrites just the
 * ten elements that both sources feed. Either way the kept record changes first, the elements are
 * written from it, and one signal follows.
 */
#include "VelmoraCore/telemetry/RynPosDataItem.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <iterator>

namespace {

// Unscoped, so a name serves directly as an element index. The order must match kPosElements and
// the literal numbers in the header's getters: Lat is 2 here, the third row there and at(2) in
// latElement().
enum PosIndex {
    HomeLat,
    HomeLon,
    Lat,
    Lon,
    Alt,
    RtkNorth,
    RtkEast,
    RtkUp,
    NorthSpd,
    EastSpd,
    UpSpd,
    EkfNorth,
    EkfEast,
    EkfUp,
    EkfNorthSpd,
    EkfEastSpd,
    EkfUpSpd,
    RtkYaw,
    PosSatNum,
    RtkSatNum
};

using PosKind = VehicleFigureLimits::Kind;

// Rows without a fourth value, such as the relative distances and satellite counts, take that
// member's default. QT_TRANSLATE_NOOP only marks a name for translation and leaves the source text
// in the table.
const RynTeleBaseDataItem::ElementDesc kPosElements[] = {
    {RynTeleDataElement::PosHomeLat, QT_TRANSLATE_NOOP("RynPosDataItem", "home纬度"), "°", PosKind::Latitude},
    {RynTeleDataElement::PosHomeLon, QT_TRANSLATE_NOOP("RynPosDataItem", "home经度"), "°", PosKind::Longitude},
    {RynTeleDataElement::PosLat, QT_TRANSLATE_NOOP("RynPosDataItem", "纬度"), "°", PosKind::Latitude},
    {RynTeleDataElement::PosLon, QT_TRANSLATE_NOOP("RynPosDataItem", "经度"), "°", PosKind::Longitude},
    {RynTeleDataElement::PosAlt, QT_TRANSLATE_NOOP("RynPosDataItem", "高度"), "m", PosKind::Altitude},
    {RynTeleDataElement::PosRtkNorthLine, QT_TRANSLATE_NOOP("RynPosDataItem", "北向相对距离"), "m"},
    {RynTeleDataElement::PosRtkEastLine, QT_TRANSLATE_NOOP("RynPosDataItem", "东向相对距离"), "m"},
    {RynTeleDataElement::PosRtkUpLine, QT_TRANSLATE_NOOP("RynPosDataItem", "相对高度"), "m"},
    {RynTeleDataElement::PosNorthSpd, QT_TRANSLATE_NOOP("RynPosDataItem", "北向速度"), "m/s", PosKind::Speed},
    {RynTeleDataElement::PosEastSpd, QT_TRANSLATE_NOOP("RynPosDataItem", "东向速度"), "m/s", PosKind::Speed},
    {RynTeleDataElement::PosUpSpd, QT_TRANSLATE_NOOP("RynPosDataItem", "天向速度"), "m/s", PosKind::Speed},
    {RynTeleDataElement::PosEkfNorthLine, QT_TRANSLATE_NOOP("RynPosDataItem", "融合北向相对距离"), "m"},
    {RynTeleDataElement::PosEkfEastLine, QT_TRANSLATE_NOOP("RynPosDataItem", "融合东向相对距离"), "m"},
    {RynTeleDataElement::PosEkfUpLine, QT_TRANSLATE_NOOP("RynPosDataItem", "融合相对高度"), "m"},
    {RynTeleDataElement::PosEkfNorthSpd, QT_TRANSLATE_NOOP("RynPosDataItem", "融合北向速度"), "m/s", PosKind::Speed},
    {RynTeleDataElement::PosEkfEastSpd, QT_TRANSLATE_NOOP("RynPosDataItem", "融合东向速度"), "m/s", PosKind::Speed},
    {RynTeleDataElement::PosEkfUpSpd, QT_TRANSLATE_NOOP("RynPosDataItem", "融合天向速度"), "m/s", PosKind::Speed},
    {RynTeleDataElement::PosRtkYaw, QT_TRANSLATE_NOOP("RynPosDataItem", "双天线航向"), "°", PosKind::Heading},
    {RynTeleDataElement::PosPosSatNum, QT_TRANSLATE_NOOP("RynPosDataItem", "单点卫星数"), nullptr},
    {RynTeleDataElement::PosRtkSatNum, QT_TRANSLATE_NOOP("RynPosDataItem", "差分卫星数"), nullptr},
};

} // namespace

RynPosDataItem::RynPosDataItem(QObject *parent) : RynTeleBaseDataItem(parent)
{
    // The string must stay equal to the context in the table's QT_TRANSLATE_NOOP entries, because
    // Qt finds a translation by context and source text together.
    createElements("RynPosDataItem", kPosElements, int(std::size(kPosElements)));
}

RynPosDataItem::~RynPosDataItem() = default;

short RynPosDataItem::dataCommand() const
{
    return RynProtoMsgId::TelePos;
}

// The values the comprehensive record also carries.
void RynPosDataItem::writeSharedBlock()
{
    // A degree of latitude is about 111 km, so the eighth decimal of a degree is about 1 mm on the
    // ground, whereas two decimals of a metre already give 1 cm.
    setFixed(Lat, m_data.lat, 8);
    setFixed(Lon, m_data.lon, 8);
    setFixed(Alt, m_data.alt, 2);
    setFixed(RtkNorth, m_data.rtk_north, 2);
    setFixed(RtkEast, m_data.rtk_east, 2);
    setFixed(RtkUp, m_data.rtk_up, 2);
    setFixed(NorthSpd, m_data.north_spd, 2);
    setFixed(EastSpd, m_data.east_spd, 2);
    setFixed(UpSpd, m_data.up_spd, 2);
    setUnsigned(PosSatNum, m_data.pos_sat_num);
}

void RynPosDataItem::updateProtoData(const RynProtoPosData_t &data)
{
    prefetchElements();
    // Must come before the writes, since they and writeSharedBlock() read m_data and not the
    // argument.
    m_data = data;
    setFixed(HomeLat, m_data.home_lat, 8);
    setFixed(HomeLon, m_data.home_lon, 8);
    writeSharedBlock();
    setFixed(EkfNorth, m_data.ekf_north, 2);
    setFixed(EkfEast, m_data.ekf_east, 2);
    setFixed(EkfUp, m_data.ekf_up, 2);
    setFixed(EkfNorthSpd, m_data.ekf_north_spd, 2);
    setFixed(EkfEastSpd, m_data.ekf_east_spd, 2);
    setFixed(EkfUpSpd, m_data.ekf_up_spd, 2);
    setFixed(RtkYaw, m_data.rtk_yaw, 1);
    setUnsigned(RtkSatNum, m_data.rtk_sat_num);
    emit dataChanged(ProtoDataRole);
}

// The home position, the ekf values, rtk_yaw and rtk_sat_num are left as the last position record
// set them, so the item can hold values of different ages afterwards.
void RynPosDataItem::updateFromComprehensiveData(const RynProtoComprehensiveData_t &data)
{
    m_data.lat = data.lat;
    m_data.lon = data.lon;
    m_data.alt = data.alt;
    m_data.rtk_north = data.rtk_north;
    m_data.rtk_east = data.rtk_east;
    m_data.rtk_up = data.rtk_up;
    m_data.north_spd = data.north_spd;
    m_data.east_spd = data.east_spd;
    m_data.up_spd = data.up_spd;
    m_data.pos_sat_num = data.pos_sat_num;
    writeSharedBlock();
    // Sent once after the whole block, so a directly connected slot doesn't see a half-updated
    // item.
    emit dataChanged(ProtoDataRole);
}
