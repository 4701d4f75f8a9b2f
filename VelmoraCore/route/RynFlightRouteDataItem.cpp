/*
 * Keeps a route's waypoints in a list and turns the route into JSON and back. Both ways of adding
 * a waypoint end in the same steps: append, watch the position, announce the waypoint, announce
 * the count. Replacing the whole list goes through one helper that lets go of the old waypoints
 * before it watches the new ones. Moves of a watched waypoint reach one slot, which passes them on
 * with the waypoint that moved. Reading JSON builds the configuration first, then the route, then
 * its waypoints, because each waypoint is given the route it belongs to.
 */
#include "VelmoraCore/route/RynFlightRouteDataItem.h"

#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynRouteJson.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "KovCore/util/KovLogText.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>

RynFlightRouteDataItem::RynFlightRouteDataItem(const std::shared_ptr<RynFlightRouteAbstractConfig> &config,
                                               QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    // Lets the waypoint pointer travel as a signal argument through queued connections, which need
    // a registered type.
    qRegisterMetaType<std::shared_ptr<RynWayPointDataItem>>();
    // A route without a configuration is allowed: its getters give empty or 0, its setters do
    // nothing, and nothing is left to connect.
    if (!m_config)
        return;
    // Three changes are passed on. A changed id is not, so whoever needs it has to listen to the
    // configuration itself.
    connect(m_config.get(), &RynFlightRouteAbstractConfig::nameChanged, this, &RynFlightRouteDataItem::nameChanged);
    connect(m_config.get(), &RynFlightRouteAbstractConfig::numberChanged, this, &RynFlightRouteDataItem::numberChanged);
    connect(m_config.get(), &RynFlightRouteAbstractConfig::repeatTimesChanged, this,
            &RynFlightRouteDataItem::repeatTimesChanged);
}

RynFlightRouteDataItem::~RynFlightRouteDataItem() = default;

QString RynFlightRouteDataItem::id() const
{
    return m_config ? m_config->id() : QString();
}

QString RynFlightRouteDataItem::name() const
{
    return m_config ? m_config->name() : QString();
}

void RynFlightRouteDataItem::setName(const QString &name)
{
    if (m_config)
        m_config->setName(name);
}

uchar RynFlightRouteDataItem::number() const
{
    return m_config ? m_config->number() : 0;
}

void RynFlightRouteDataItem::setNumber(uchar number)
{
    if (m_config)
        m_config->setNumber(number);
}

uchar RynFlightRouteDataItem::repeatTimes() const
{
    return m_config ? m_config->repeatTimes() : 0;
}

void RynFlightRouteDataItem::setRepeatTimes(uchar times)
{
    if (m_config)
        m_config->setRepeatTimes(times);
}

void RynFlightRouteDataItem::setIsEditing(bool editing)
{
    if (m_isEditing == editing)
        return;
    m_isEditing = editing;
    emit isEditingChanged();
}

void RynFlightRouteDataItem::setSaved(bool saved)
{
    if (m_isSaved == saved)
        return;
    m_isSaved = saved;
    emit savedChanged();
}

std::shared_ptr<RynWayPointDataItem> RynFlightRouteDataItem::getWayPointByIndex(int index) const
{
    if (index < 0 || index >= wayPointCount())
        return {};
    // A list has no random access, so this walks from the front: a loop over all indexes costs
    // quadratic time, and wayPointList() is the better way through a whole route.
    return *std::next(m_wayPoints.begin(), index);
}

std::shared_ptr<RynWayPointDataItem> RynFlightRouteDataItem::getWayPointByNum(int number) const
{
    // Searches by number and not by place. Waypoints appended as they are keep their own numbers,
    // so a number may occur twice; the first in flight order wins.
    for (const auto &wp : m_wayPoints) {
        if (wp->number() == number)
            return wp;
    }
    return {};
}

void RynFlightRouteDataItem::watchPosition(const std::shared_ptr<RynWayPointDataItem> &wp)
{
    // A waypoint that is in the list twice, or is watched again after a reset, would otherwise
    // report each move several times.
    connect(wp.get(), &RynWayPointDataItem::latChanged, this, &RynFlightRouteDataItem::handleWayPointLatLonChanged,
            Qt::UniqueConnection);
    connect(wp.get(), &RynWayPointDataItem::lonChanged, this, &RynFlightRouteDataItem::handleWayPointLatLonChanged,
            Qt::UniqueConnection);
}

std::shared_ptr<RynWayPointDataItem>
RynFlightRouteDataItem::addWayPoint(RynProtoWayPointType type, double lon, double lat, double alt, float vel,
                                    float radius, RynProtoHeadingDirection headingDirection,
                                    RynProtoTraceMode traceMode, RynProtoWayPointHeightType heightType,
                                    ushort hoverTime, short nextWp, float heading)
{
    if (isFull()) {
        spdlog::warn("<FlightRoute> flight route<{}> holds {} waypoints already, no more added", name().toStdString(),
                     kMaxWayPointCount);
        return {};
    }
    // selfPointer() needs a route already held by a shared pointer; on a stack object
    // shared_from_this() would throw.
    auto wp = std::make_shared<RynWayPointDataItem>(selfPointer());
    // Counts on from the last waypoint's number, not from the list's size: after a last waypoint
    // numbered 7 comes 8, even if the list holds three.
    const int number = m_wayPoints.empty() ? 1 : m_wayPoints.back()->number() + 1;
    wp->setNumber(number);
    wp->setType(type);
    wp->setLon(lon);
    wp->setLat(lat);
    wp->setAlt(alt);
    wp->setVel(vel);
    wp->setRadius(radius);
    wp->setHeadingDirection(headingDirection);
    wp->setTraceMode(traceMode);
    wp->setHeightType(heightType);
    wp->setHoverTime(hoverTime);
    // With -1, waypoint 4 points to 5. Waypoint 255 points to 0, as 256 does not fit the field.
    if (nextWp != -1)
        wp->setNextWp(static_cast<uchar>(nextWp));
    else
        wp->setNextWp(static_cast<uchar>(wp->number() == 255 ? 0 : wp->number() + 1));
    wp->setHeading(heading);
    m_wayPoints.push_back(wp);
    // Watched only after the coordinates are set, so that filling in a new waypoint is not
    // reported as a move.
    watchPosition(wp);
    // The waypoint is complete and in the list by now, so a receiver may look it up or read the
    // count at once.
    emit wayPointAdded(wp);
    emit wayPointCountChanged();
    return wp;
}

bool RynFlightRouteDataItem::addWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp)
{
    if (!wp)
        return false;
    if (isFull()) {
        spdlog::warn("<FlightRoute> flight route<{}> holds {} waypoints already, no more added", name().toStdString(),
                     kMaxWayPointCount);
        return false;
    }
    m_wayPoints.push_back(wp);
    watchPosition(wp);
    emit wayPointAdded(wp);
    emit wayPointCountChanged();
    return true;
}

void RynFlightRouteDataItem::removeWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp)
{
    if (!wp)
        return;
    // Checked before anything is announced: for a foreign waypoint no signal goes out and no
    // number changes.
    if (std::find(m_wayPoints.begin(), m_wayPoints.end(), wp) == m_wayPoints.end()) {
        spdlog::debug("wp is not in current flight route");
        return;
    }
    // Cut before the announcement, so that a waypoint moved by a receiver, or later by its other
    // owners, no longer counts as a move in this route.
    disconnect(wp.get(), nullptr, this, nullptr);
    emit wayPointWillRemoved(wp);

    // Read once before the loop as the mark for the renumbering. Removing 2 from 1, 2, 3, 4 turns
    // 3 into 2 and 4 into 3. The numbers are compared, not the places, so a lower number further
    // back stays as it is.
    const int removedNumber = wp->number();
    for (auto it = m_wayPoints.begin(); it != m_wayPoints.end();) {
        if (!*it) {
            spdlog::warn("there is a null wp in flight route<{}>", KovLogText::escaped(name()));
            ++it;
            continue;
        }
        // No break here: the same waypoint may have been appended twice, and both places go.
        if (*it == wp) {
            it = m_wayPoints.erase(it);
            continue;
        }
        if ((*it)->number() > removedNumber)
            (*it)->setNumber((*it)->number() - 1);
        ++it;
    }
    emit wayPointRemoved(wp);
    emit wayPointCountChanged();
}

void RynFlightRouteDataItem::replaceWayPoints(WayPointList list)
{
    // Receivers still find the old list here, the last chance to let go of its waypoints.
    emit wayPointsWillBeReset();
    // The old waypoints are no longer this route's: their moves must not be reported as its own.
    for (const auto &old : m_wayPoints)
        disconnect(old.get(), nullptr, this, nullptr);
    // The loops over the list use its pointers unchecked, so empty ones are dropped before the
    // list becomes the route's.
    list.remove(nullptr);
    m_wayPoints = std::move(list);
    for (const auto &wp : m_wayPoints)
        watchPosition(wp);
    // No wayPointCountChanged on this path: whoever shows the count must listen to this signal as
    // well.
    emit wayPointsReset();
}

void RynFlightRouteDataItem::resetWayPoints(WayPointList &&list)
{
    // Moving the route's own list into the helper would empty m_wayPoints first: receivers of
    // wayPointsWillBeReset would see no waypoints, and the disconnect loop would find none. Passed
    // as an lvalue, it is copied.
    if (&list == &m_wayPoints) {
        replaceWayPoints(m_wayPoints);
        return;
    }
    replaceWayPoints(std::move(list));
}

void RynFlightRouteDataItem::resetWayPoints(const WayPointList &list)
{
    replaceWayPoints(list);
}

void RynFlightRouteDataItem::handleWayPointLatLonChanged()
{
    // sender() is set only while a signal is being delivered; called directly, the slot finds no
    // waypoint and does nothing.
    auto *wp = qobject_cast<RynWayPointDataItem *>(sender());
    if (!wp)
        return;
    emit wayPointPosChanged(wp->selfPointer());
}

std::shared_ptr<nlohmann::json> RynFlightRouteDataItem::toJson() const
{
    auto value = std::make_shared<nlohmann::json>(nlohmann::json::object());
    nlohmann::json &o = *value;
    // Without a configuration the JSON holds nothing but the points.
    if (m_config) {
        o["id"] = m_config->id().toStdString();
        o["name"] = m_config->name().toStdString();
        o["type"] = static_cast<int>(m_config->type());
        o["number"] = static_cast<unsigned>(m_config->number());
        o["repeatTimes"] = static_cast<unsigned>(m_config->repeatTimes());
        // Spacing, angle and polygon are written for an area route alone; fromJson reads them back
        // under the same condition.
        if (const auto *area = qobject_cast<const RynAreaRouteConfig *>(m_config.get())) {
            o["lineSpacing"] = area->lineSpacing();
            o["angle"] = area->angle();
            nlohmann::json polygon = nlohmann::json::array();
            for (const auto &vertex : area->polygonVertices())
                polygon.push_back({{"lat", vertex.first}, {"lon", vertex.second}});
            o["polygon"] = std::move(polygon);
        }
    }
    nlohmann::json points = nlohmann::json::array();
    // The place in the array carries the flight order.
    for (const auto &wp : m_wayPoints)
        points.push_back(std::move(*wp->toJson()));
    o["points"] = std::move(points);
    return value;
}

std::shared_ptr<RynFlightRouteDataItem> RynFlightRouteDataItem::fromJson(const std::shared_ptr<nlohmann::json> &ptr)
{
    using namespace RynRouteJson;
    if (!ptr)
        return {};
    const nlohmann::json &value = *ptr;

    int64_t i = 0;
    // A missing type means a multi-point route. A given one is cut to its low 32 bits before the
    // comparison, so 4294967297 counts as 1.
    const auto type = readInteger(value, "type", i) ? static_cast<int32_t>(static_cast<uint32_t>(i))
                                                    : static_cast<int32_t>(RynFlightRouteType::MultiPoint);
    QString id;
    readString(value, "id", id);
    std::shared_ptr<RynFlightRouteAbstractConfig> config;
    // Kept beside config under its own type, as the base class has no setters for spacing, angle
    // and polygon.
    std::shared_ptr<RynAreaRouteConfig> area;
    if (type == static_cast<int32_t>(RynFlightRouteType::MultiPoint)) {
        config = std::make_shared<RynMultiPointRouteConfig>(id);
    } else if (type == static_cast<int32_t>(RynFlightRouteType::Area)) {
        area = std::make_shared<RynAreaRouteConfig>(id);
        config = area;
    } else {
        return {};
    }

    QString name;
    readString(value, "name", name);
    config->setName(name);
    // Cut to 8 bits: 300 becomes 44. A number that can not be read gives 0.
    config->setNumber(readInteger(value, "number", i) ? static_cast<uchar>(i) : 0);
    config->setRepeatTimes(readInteger(value, "repeatTimes", i) ? static_cast<uchar>(i) : 0);

    if (area) {
        double d = 0.0;
        area->setLineSpacing(readDouble(value, "lineSpacing", d) ? d : 50.0);
        area->setAngle(readDouble(value, "angle", d) ? d : 0.0);
        const nlohmann::json *polygon = member(value, "polygon");
        if (polygon && polygon->is_array()) {
            QList<std::pair<double, double>> vertices;
            vertices.reserve(static_cast<qsizetype>(polygon->size()));
            for (const auto &element : *polygon) {
                // Declared inside the loop, so that a vertex lacking a coordinate can not inherit
                // the one of the vertex before it.
                double lat = 0.0;
                double lon = 0.0;
                readDouble(element, "lat", lat);
                readDouble(element, "lon", lon);
                vertices.append({lat, lon});
            }
            area->setPolygonVertices(vertices);
        }
    }

    // Must exist before the points are read, since each waypoint is handed this pointer.
    auto route = std::make_shared<RynFlightRouteDataItem>(config);
    const nlohmann::json *points = member(value, "points");
    if (points && points->is_array()) {
        // addWayPoint skips an empty result and adds nothing beyond the limit. refusalOf is not
        // consulted here; a caller who wants such routes refused has to ask it first.
        for (const auto &element : *points)
            route->addWayPoint(RynWayPointDataItem::fromJson(route, element));
    }
    return route;
}

QString RynFlightRouteDataItem::tooManyWayPointsText()
{
    return tr("航线超出飞控可接收的范围(最多%1个航点)").arg(kMaxWayPointCount);
}

QString RynFlightRouteDataItem::refusalOf(const nlohmann::json &value)
{
    using namespace RynRouteJson;
    const nlohmann::json *points = member(value, "points");
    if (points && points->is_array()) {
        // The count comes first, so an overlong list is refused without a walk through its
        // elements.
        if (points->size() > static_cast<size_t>(kMaxWayPointCount))
            return tooManyWayPointsText();
        // Counted from 1, as the operator reads it: the element at index 0 is reported as waypoint
        // 1.
        int position = 0;
        for (const auto &element : *points) {
            ++position;
            if (const QString problem = RynWayPointDataItem::valueProblem(element); !problem.isEmpty())
                return tr("第%1个航点的%2").arg(position).arg(problem);
        }
    }
    // Looked at whatever the route's type, so a polygon with a bad vertex refuses a multi-point
    // route too.
    const nlohmann::json *polygon = member(value, "polygon");
    if (polygon && polygon->is_array()) {
        int position = 0;
        for (const auto &element : *polygon) {
            ++position;
            double lat = 0.0;
            double lon = 0.0;
            readDouble(element, "lat", lat);
            readDouble(element, "lon", lon);
            // Put into a waypoint record so that an area's corner has to pass the same check as a
            // waypoint.
            RynProtoWayPointData_t vertex;
            vertex.lat = lat;
            vertex.lon = lon;
            if (const QString problem = RynWayPointDataItem::valueProblem(vertex); !problem.isEmpty())
                return tr("区域第%1个顶点的%2").arg(position).arg(problem);
        }
    }
    return {};
}
