/*
 * Holds one waypoint as a wire record and converts it to and from route JSON, display text and
 * operator-facing error text. Setters compare with the stored field, write it and emit the
 * matching signal, so repeating a value is silent. Heading direction, trace mode and height type
 * share one mode byte, reached through the masks below. Setters and fromJson() store values
 * without judging their range; valueProblem() is the separate check, and it relies on the text
 * functions returning an empty string for an unknown value. Construction ends in bindRoute(),
 * which takes over the route's number and follows its changes.
 */
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynRouteJson.h"

#include "KovCore/util/KovGeoUtils.h"
#include "VelmoraProtocol/frame/RynProtoBytes.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace {
// Layout of the mode byte: heading direction in bits 0-1, trace mode in bit 2, height type in bits
// 3-4. The masks are already in place, so a getter masks first and shifts afterwards.
constexpr uint8_t kHeadingDirectionMask = 0x03;
constexpr uint8_t kTraceModeMask = 0x04;
constexpr uint8_t kHeightTypeMask = 0x18;
constexpr int kTraceModeShift = 2;
constexpr int kHeightTypeShift = 3;

QString figure(double value)
{
    // Twelve significant digits keep the widest range limit readable: 21474836.47 prints in full,
    // where the default of six digits would give 2.14748e+07.
    return QString::number(value, 'g', 12);
}

// The frame carries value x scale cut to a whole number of type T, as the packer cuts it.
template <typename T>
bool fitsWire(double value, double scale)
{
    int64_t wire = 0;
    return rynproto::truncatedFits(value * scale, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &wire);
}

// The limits of T divided by the scale, as the operator reads them: uint16_t at scale 100 gives
// 0~655.35, int16_t at scale 10 gives -3276.8~3276.7. Pass the same T and scale as in the
// fitsWire() call, or the message names a range other than the one checked.
template <typename T>
QString wireRange(double scale)
{
    return QStringLiteral("%1~%2").arg(figure(double(std::numeric_limits<T>::min()) / scale),
                                       figure(double(std::numeric_limits<T>::max()) / scale));
}
} // namespace

RynWayPointDataItem::RynWayPointDataItem(std::shared_ptr<RynFlightRouteDataItem> route, QObject *parent)
    : QObject(parent)
{
    m_data.number = 1;
    m_data.type = RYNPROTO_WAYPOINT_TYPE_PASS;
    bindRoute(route);
}

// The record is copied first and bound second, so the route's number replaces the one in data.
// With an empty route the number in data stays.
RynWayPointDataItem::RynWayPointDataItem(std::shared_ptr<RynFlightRouteDataItem> route,
                                         const RynProtoWayPointData_t &data, QObject *parent)
    : QObject(parent)
    , m_data(data)
{
    bindRoute(route);
}

RynWayPointDataItem::~RynWayPointDataItem() = default;

// Runs from the constructors, so the route number is written straight into the record without a
// signal. An empty route leaves the waypoint unbound, and flightRoute() then returns empty.
void RynWayPointDataItem::bindRoute(const std::shared_ptr<RynFlightRouteDataItem> &route)
{
    if (!route)
        return;
    m_route = route;
    m_data.routeNumber = route->number();
    // The connection is stored with the route, so a shared pointer captured in the lambda would
    // make the route keep itself alive. The weak one avoids that, and with this as context object
    // the connection ends when the waypoint is destroyed.
    const std::weak_ptr<RynFlightRouteDataItem> weakRoute = route;
    connect(route.get(), &RynFlightRouteDataItem::numberChanged, this, [this, weakRoute] {
        if (const auto owner = weakRoute.lock())
            setRouteNumber(owner->number());
    });
}

// Created with make_shared because selfPointer() needs an existing shared owner.
std::shared_ptr<RynWayPointDataItem> RynWayPointDataItem::fromProtoData(std::shared_ptr<RynFlightRouteDataItem> route,
                                                                        const RynProtoWayPointData_t &data)
{
    return std::make_shared<RynWayPointDataItem>(std::move(route), data);
}

void RynWayPointDataItem::setNumber(int number)
{
    // Cut to 8 bits before the compare, so 257 becomes 1 and is no change for a waypoint already
    // numbered 1.
    const auto value = static_cast<uint8_t>(number);
    if (m_data.number == value)
        return;
    m_data.number = value;
    emit numberChanged();
}

void RynWayPointDataItem::setType(RynProtoWayPointType type)
{
    if (m_data.type == type)
        return;
    m_data.type = type;
    emit typeChanged();
}

void RynWayPointDataItem::setLon(double lon)
{
    // An exact compare: the smallest difference is stored and announced. NaN never equals itself,
    // so setting NaN emits each time. The other floating-point setters behave the same way.
    if (m_data.lon == lon)
        return;
    m_data.lon = lon;
    emit lonChanged();
}

void RynWayPointDataItem::setLat(double lat)
{
    if (m_data.lat == lat)
        return;
    m_data.lat = lat;
    emit latChanged();
}

void RynWayPointDataItem::setAlt(double alt)
{
    if (m_data.height == alt)
        return;
    m_data.height = alt;
    emit altChanged();
}

void RynWayPointDataItem::setVel(float vel)
{
    if (m_data.speed == vel)
        return;
    m_data.speed = vel;
    emit velChanged();
}

void RynWayPointDataItem::setRadius(float radius)
{
    if (m_data.radius == radius)
        return;
    m_data.radius = radius;
    emit radiusChanged();
}

// Replaces one field of the mode byte and leaves the other bits alone; value bits that fall
// outside the mask are dropped. With mode 0x05, mask 0x18, shift 3 and value 2, the result is 0x05
// | 0x10 = 0x15. The caller emits its own signal when this returns true, so changing one field
// does not announce the others.
bool RynWayPointDataItem::setModeBits(uint8_t mask, int shift, uint32_t value)
{
    const auto mode = static_cast<uint8_t>((m_data.mode & ~mask) | ((value << shift) & mask));
    if (mode == m_data.mode)
        return false;
    m_data.mode = mode;
    return true;
}

// Two bits can hold four values but three have a text, so the result may be a value that
// headingDirectionToText() answers with an empty string. The same holds for heightType().
RynProtoHeadingDirection RynWayPointDataItem::headingDirection() const
{
    return static_cast<RynProtoHeadingDirection>(m_data.mode & kHeadingDirectionMask);
}

void RynWayPointDataItem::setHeadingDirection(RynProtoHeadingDirection direction)
{
    if (setModeBits(kHeadingDirectionMask, 0, direction))
        emit headingDirectionChanged();
}

RynProtoTraceMode RynWayPointDataItem::traceMode() const
{
    return static_cast<RynProtoTraceMode>((m_data.mode & kTraceModeMask) >> kTraceModeShift);
}

void RynWayPointDataItem::setTraceMode(RynProtoTraceMode mode)
{
    if (setModeBits(kTraceModeMask, kTraceModeShift, mode))
        emit traceModeChanged();
}

RynProtoWayPointHeightType RynWayPointDataItem::heightType() const
{
    return static_cast<RynProtoWayPointHeightType>((m_data.mode & kHeightTypeMask) >> kHeightTypeShift);
}

void RynWayPointDataItem::setHeightType(RynProtoWayPointHeightType type)
{
    if (setModeBits(kHeightTypeMask, kHeightTypeShift, type))
        emit heightTypeChanged();
}

void RynWayPointDataItem::setHoverTime(ushort seconds)
{
    if (m_data.hoverTime == seconds)
        return;
    m_data.hoverTime = seconds;
    emit hoverTimeChanged();
}

void RynWayPointDataItem::setNextWp(uchar number)
{
    if (m_data.nextWayPoint == number)
        return;
    m_data.nextWayPoint = number;
    emit nextWpChanged();
}

void RynWayPointDataItem::setHeading(float heading)
{
    if (m_data.heading == heading)
        return;
    m_data.heading = heading;
    emit headingChanged();
}

// Also called from the connection made in bindRoute(), so a number set by hand lasts until the
// route next announces a new one.
void RynWayPointDataItem::setRouteNumber(uchar number)
{
    if (m_data.routeNumber == number)
        return;
    m_data.routeNumber = number;
    emit routeNumberChanged();
}

// The empty default is a contract: valueProblem() rejects a type whose text is empty. A new type
// therefore needs its text here before it passes the check. The same goes for heading directions
// and height types. The switch works on int because the value may come from a record or JSON and
// lie outside the enum.
QString RynWayPointDataItem::typeToText(RynProtoWayPointType type)
{
    switch (static_cast<int>(type)) {
    case RYNPROTO_WAYPOINT_TYPE_TAKEOFF: return tr("起飞点");
    case RYNPROTO_WAYPOINT_TYPE_PASS: return tr("过路点");
    case RYNPROTO_WAYPOINT_TYPE_HOVER: return tr("悬停点");
    case RYNPROTO_WAYPOINT_TYPE_CIRCLE: return tr("兴趣点环绕");
    case RYNPROTO_WAYPOINT_TYPE_RETURN: return tr("返航点");
    case RYNPROTO_WAYPOINT_TYPE_LAND: return tr("降落点");
    default: return {};
    }
}

QString RynWayPointDataItem::headingDirectionToText(RynProtoHeadingDirection direction)
{
    switch (static_cast<int>(direction)) {
    case RYNPROTO_HEADING_DIRECTION_KEEP: return tr("航向保持");
    case RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT: return tr("指向下个航点");
    case RYNPROTO_HEADING_DIRECTION_FIXED: return tr("指向固定航向");
    default: return {};
    }
}

QString RynWayPointDataItem::traceModeToText(RynProtoTraceMode mode)
{
    switch (static_cast<int>(mode)) {
    case RYNPROTO_TRACE_MODE_STOP_AND_TURN: return tr("定点转弯");
    case RYNPROTO_TRACE_MODE_COORDINATED_TURN: return tr("协调转弯");
    default: return {};
    }
}

QString RynWayPointDataItem::heightTypeToText(RynProtoWayPointHeightType type)
{
    switch (static_cast<int>(type)) {
    case RYNPROTO_WAYPOINT_HEIGHT_RELATIVE: return tr("相对高度");
    case RYNPROTO_WAYPOINT_HEIGHT_ALTITUDE: return tr("海拔高度");
    case RYNPROTO_WAYPOINT_HEIGHT_ELLIPSOID: return tr("椭球高度");
    default: return {};
    }
}

// The keys must stay the ones fromJson() and the JSON overload of valueProblem() read. The mode
// byte is split into its three fields, so bits 5-7 are not written. A NaN or infinite number
// becomes null when the JSON is dumped, and reads back as 0.
std::shared_ptr<nlohmann::json> RynWayPointDataItem::toJson() const
{
    auto value = std::make_shared<nlohmann::json>(nlohmann::json::object());
    nlohmann::json &o = *value;
    o["number"] = static_cast<int>(m_data.number);
    o["type"] = static_cast<int>(m_data.type);
    o["lon"] = m_data.lon;
    o["lat"] = m_data.lat;
    o["alt"] = m_data.height;
    o["vel"] = static_cast<double>(m_data.speed);
    o["radius"] = static_cast<double>(m_data.radius);
    o["headingDirection"] = static_cast<int>(headingDirection());
    o["traceMode"] = static_cast<int>(traceMode());
    o["heightType"] = static_cast<int>(heightType());
    o["hoverTime"] = static_cast<unsigned>(m_data.hoverTime);
    o["nextWp"] = static_cast<unsigned>(m_data.nextWayPoint);
    o["heading"] = static_cast<double>(m_data.heading);
    o["routeNumber"] = static_cast<unsigned>(m_data.routeNumber);
    return value;
}

// Reads each member on its own, so one bad member does not spoil the others. The scratch variables
// are used just when the read succeeded, so a value left from an earlier member never leaks into
// the next.
std::shared_ptr<RynWayPointDataItem> RynWayPointDataItem::fromJson(std::shared_ptr<RynFlightRouteDataItem> route,
                                                                   const nlohmann::json &value)
{
    using namespace RynRouteJson;
    auto wp = std::make_shared<RynWayPointDataItem>(std::move(route));
    int64_t i = 0;
    double d = 0.0;
    float f = 0.0f;

    // A missing number gives 0, not the 1 the constructor set.
    wp->setNumber(readInteger(value, "number", i) ? static_cast<int>(i) : 0);
    wp->setType(static_cast<RynProtoWayPointType>(readInteger(value, "type", i) ? static_cast<int>(i)
                                                                                : RYNPROTO_WAYPOINT_TYPE_PASS));
    wp->setLon(readDouble(value, "lon", d) ? d : 0.0);
    wp->setLat(readDouble(value, "lat", d) ? d : 0.0);
    wp->setAlt(readDouble(value, "alt", d) ? d : 0.0);
    wp->setVel(readFloat(value, "vel", f) ? f : 0.0f);
    wp->setRadius(readFloat(value, "radius", f) ? f : 0.0f);
    // Mode fields keep their low bits: a heightType of 5 is read as 5 & 3 = 1. A floating member
    // such as 2.0 does not count as an integer and gives 0.
    const auto low32 = [&](const char *key) { return readInteger(value, key, i) ? static_cast<uint32_t>(i) : 0u; };
    wp->setHeadingDirection(static_cast<RynProtoHeadingDirection>(low32("headingDirection") & kHeadingDirectionMask));
    wp->setTraceMode(static_cast<RynProtoTraceMode>(low32("traceMode") & 0x01));
    wp->setHeightType(static_cast<RynProtoWayPointHeightType>(low32("heightType") & 0x03));
    // Wider integers are cut to the field, not clamped: a hoverTime of 65537 becomes 1, and a
    // nextWp of 256 becomes 0.
    wp->setHoverTime(static_cast<ushort>(readInteger(value, "hoverTime", i) ? static_cast<uint16_t>(i) : 0));
    wp->setNextWp(static_cast<uchar>(readInteger(value, "nextWp", i) ? static_cast<uint8_t>(i) : 0));
    wp->setHeading(readFloat(value, "heading", f) ? f : 0.0f);
    // Comes after the constructor has bound the route, so the number from the JSON replaces the
    // route's until the route next announces a change.
    wp->setRouteNumber(static_cast<uchar>(readInteger(value, "routeNumber", i) ? static_cast<uint8_t>(i) : 0));
    return wp;
}

std::shared_ptr<RynWayPointDataItem> RynWayPointDataItem::fromJson(std::shared_ptr<RynFlightRouteDataItem> route,
                                                                   const std::shared_ptr<nlohmann::json> &value)
{
    if (!value)
        return {};
    return fromJson(std::move(route), *value);
}

// Returns the first problem found, in the order position, wire ranges, then meanings. The trace
// mode is a single bit and is not checked.
QString RynWayPointDataItem::valueProblem(const RynProtoWayPointData_t &data)
{
    const auto outOf = [](const QString &name, double value, const QString &range) {
        // The three-argument arg() fills all places in one pass, so a percent sign inside a name
        // or range is not taken for another place marker.
        return tr("%1%2超出范围(%3)").arg(name, figure(value), range);
    };
    // Latitude and longitude are tested one at a time, with 0 for the other, so that the message
    // names the one that is wrong.
    if (!KovGeoUtils::isValidWgs84Deg(data.lat, 0.0))
        return outOf(tr("纬度"), data.lat, QStringLiteral("-90~90"));
    if (!KovGeoUtils::isValidWgs84Deg(0.0, data.lon))
        return outOf(tr("经度"), data.lon, QStringLiteral("-180~180"));
    if (!fitsWire<int32_t>(data.height, 100.0))
        return outOf(tr("高度"), data.height, wireRange<int32_t>(100.0));
    // A speed of 700 gives 70000, above the 65535 a uint16_t holds, and is reported with the range
    // 0~655.35.
    if (!fitsWire<uint16_t>(data.speed, 100.0))
        return outOf(tr("速度"), data.speed, wireRange<uint16_t>(100.0));
    if (!fitsWire<uint16_t>(data.radius, 100.0))
        return outOf(tr("半径"), data.radius, wireRange<uint16_t>(100.0));
    // Bounds the wire field, not the circle: a heading of 400 gives 4000, which fits an int16_t.
    if (!fitsWire<int16_t>(data.heading, 10.0))
        return outOf(tr("航向角"), data.heading, wireRange<int16_t>(10.0));
    // A value without a meaning would be shown as an empty cell and flown as the vehicle reads it.
    if (typeToText(data.type).isEmpty())
        return tr("类型%1未定义").arg(static_cast<int>(data.type));
    const RynProtoHeadingDirection direction = static_cast<RynProtoHeadingDirection>(data.mode & kHeadingDirectionMask);
    if (headingDirectionToText(direction).isEmpty())
        return tr("航向指向%1未定义").arg(static_cast<int>(direction));
    const auto heightType = static_cast<RynProtoWayPointHeightType>((data.mode & kHeightTypeMask) >> kHeightTypeShift);
    if (heightTypeToText(heightType).isEmpty())
        return tr("高度类型%1未定义").arg(static_cast<int>(heightType));
    return {};
}

QString RynWayPointDataItem::nextWayPointProblem(int nextWp, int wayPointCount)
{
    // 0 and 255 are what the station itself gives the last waypoint of a full route and a waypoint
    // whose next one the operator left empty; one past the last is what a new last waypoint gets.
    if (nextWp == 0 || nextWp == 255 || (nextWp >= 1 && nextWp <= wayPointCount + 1))
        return {};
    // For a route of 5 waypoints, 6 is still accepted and 7 gets this text.
    return tr("下个航点%1不在航线内(共%2个航点)").arg(nextWp).arg(wayPointCount);
}

// Lets a waypoint's JSON be checked without creating an object. Defaults and bit cuts repeat those
// of fromJson(); if the two drift apart, the check judges other values than the ones loaded.
QString RynWayPointDataItem::valueProblem(const nlohmann::json &value)
{
    using namespace RynRouteJson;
    // Filled with just the fields the record check reads. A new check there needs its member read
    // here as well.
    RynProtoWayPointData_t data;
    double d = 0.0;
    float f = 0.0f;
    data.lon = readDouble(value, "lon", d) ? d : 0.0;
    data.lat = readDouble(value, "lat", d) ? d : 0.0;
    data.height = readDouble(value, "alt", d) ? d : 0.0;
    data.speed = readFloat(value, "vel", f) ? f : 0.0f;
    data.radius = readFloat(value, "radius", f) ? f : 0.0f;
    data.heading = readFloat(value, "heading", f) ? f : 0.0f;
    int64_t i = 0;
    data.type = static_cast<RynProtoWayPointType>(readInteger(value, "type", i) ? static_cast<int>(i)
                                                                                : RYNPROTO_WAYPOINT_TYPE_PASS);
    const auto low32 = [&](const char *key) { return readInteger(value, key, i) ? static_cast<uint32_t>(i) : 0u; };
    // Rebuilds the mode byte without the trace bit, which the check ignores. Heading direction 1
    // and height type 2 give 0x01 | 0x10 = 0x11.
    data.mode = static_cast<uint8_t>((low32("headingDirection") & kHeadingDirectionMask)
                                     | ((low32("heightType") & 0x03) << kHeightTypeShift));
    return valueProblem(data);
}
