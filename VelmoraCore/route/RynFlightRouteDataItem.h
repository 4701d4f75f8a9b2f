#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraProtocol/messages/RynProtoMissionTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <QObject>
#include <QString>

#include <list>
#include <memory>

class RynFlightRouteAbstractConfig;
class RynWayPointDataItem;

// A flight route: its configuration and its waypoints in flight order. Keeps the numbering on
// append and removal, passes the configuration's changes on as its own signals and reports every
// change of its list. Its JSON form is the content of a route file.
//
// Always owned by shared pointers; GUI thread.
class VELMORACORE_EXPORT RynFlightRouteDataItem : public QObject,
                                                  public std::enable_shared_from_this<RynFlightRouteDataItem>
{
    Q_OBJECT
public:
    using WayPointList = std::list<std::shared_ptr<RynWayPointDataItem>>;

    // As many waypoints as an upload can count: numbers past it would wrap on the wire.
    static constexpr int kMaxWayPointCount = kRynProtoMaxWayPointCount;

    explicit RynFlightRouteDataItem(const std::shared_ptr<RynFlightRouteAbstractConfig> &config,
                                    QObject *parent = nullptr);
    ~RynFlightRouteDataItem() override;

    // Empty for an empty pointer or an unknown route type; other members fall back to defaults.
    static std::shared_ptr<RynFlightRouteDataItem> fromJson(const std::shared_ptr<nlohmann::json> &value);
    std::shared_ptr<nlohmann::json> toJson() const;
    // Why a route's JSON may not become a route, empty when it may: more waypoints than an
    // upload carries, or the first waypoint or area vertex whose values no vehicle can take.
    // For the operator; touches no object, so it may run in any thread.
    static QString refusalOf(const nlohmann::json &value);
    // The operator's text for a route at the waypoint limit.
    static QString tooManyWayPointsText();

    std::shared_ptr<RynFlightRouteAbstractConfig> config() const { return m_config; }
    QString id() const;
    QString name() const;
    void setName(const QString &name);
    uchar number() const;
    void setNumber(uchar number);
    uchar repeatTimes() const;
    void setRepeatTimes(uchar times);

    bool isEditing() const { return m_isEditing; }
    void setIsEditing(bool editing);
    // False while the last save the store tried did not reach the disk; the store sets it.
    bool isSaved() const { return m_isSaved; }
    void setSaved(bool saved);

    WayPointList wayPointList() { return m_wayPoints; }
    const WayPointList &wayPointList() const { return m_wayPoints; }
    int wayPointCount() const { return static_cast<int>(m_wayPoints.size()); }
    bool isFull() const { return wayPointCount() >= kMaxWayPointCount; }
    std::shared_ptr<RynWayPointDataItem> getWayPointByIndex(int index) const;
    std::shared_ptr<RynWayPointDataItem> getWayPointByNum(int number) const;

    // Numbered after the last waypoint; a nextWp of -1 means the one that follows. Empty, and
    // nothing added, when the route is full.
    std::shared_ptr<RynWayPointDataItem> addWayPoint(RynProtoWayPointType type, double lon, double lat, double alt,
                                                     float vel, float radius, RynProtoHeadingDirection headingDirection,
                                                     RynProtoTraceMode traceMode, RynProtoWayPointHeightType heightType,
                                                     ushort hoverTime, short nextWp, float heading);
    // Appended as it is: number, route number and owning route untouched. False, and nothing
    // added, for an empty pointer or a full route.
    bool addWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp);
    // The waypoints after it move up one number; next-waypoint fields stay.
    void removeWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp);
    void resetWayPoints(WayPointList &&list);
    void resetWayPoints(const WayPointList &list);

    std::shared_ptr<RynFlightRouteDataItem> selfPointer() { return shared_from_this(); }

signals:
    void nameChanged();
    void isEditingChanged();
    void wayPointCountChanged();
    void wayPointAdded(std::shared_ptr<RynWayPointDataItem> wp);
    void wayPointWillRemoved(std::shared_ptr<RynWayPointDataItem> wp);
    void wayPointRemoved(std::shared_ptr<RynWayPointDataItem> wp);
    void wayPointPosChanged(std::shared_ptr<RynWayPointDataItem> wp);
    void numberChanged();
    void repeatTimesChanged();
    void wayPointsWillBeReset();
    void wayPointsReset();
    void savedChanged();

public slots:
    void handleWayPointLatLonChanged();

private:
    void watchPosition(const std::shared_ptr<RynWayPointDataItem> &wp);
    void replaceWayPoints(WayPointList list);

    std::shared_ptr<RynFlightRouteAbstractConfig> m_config;
    bool m_isEditing = false;
    bool m_isSaved = true;
    WayPointList m_wayPoints;
};
