#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraProtocol/messages/RynProtoMissionTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <QObject>
#include <QString>

#include <memory>

class RynFlightRouteDataItem;

// One waypoint of a flight route, held exactly as the vehicle link carries it. Every setter stores
// and announces only a real change. The owning route is kept weakly: a waypoint never keeps its
// route alive, and follows the route's number while both exist.
//
// Always owned by shared pointers; GUI thread.
class VELMORACORE_EXPORT RynWayPointDataItem : public QObject, public std::enable_shared_from_this<RynWayPointDataItem>
{
    Q_OBJECT
public:
    explicit RynWayPointDataItem(std::shared_ptr<RynFlightRouteDataItem> route, QObject *parent = nullptr);
    RynWayPointDataItem(std::shared_ptr<RynFlightRouteDataItem> route, const RynProtoWayPointData_t &data,
                        QObject *parent = nullptr);
    ~RynWayPointDataItem() override;

    static std::shared_ptr<RynWayPointDataItem> fromProtoData(std::shared_ptr<RynFlightRouteDataItem> route,
                                                              const RynProtoWayPointData_t &data);
    // Members of a wrong kind or missing take fixed defaults; never throws.
    static std::shared_ptr<RynWayPointDataItem> fromJson(std::shared_ptr<RynFlightRouteDataItem> route,
                                                         const nlohmann::json &value);
    // Empty for an empty pointer.
    static std::shared_ptr<RynWayPointDataItem> fromJson(std::shared_ptr<RynFlightRouteDataItem> route,
                                                         const std::shared_ptr<nlohmann::json> &value);
    std::shared_ptr<nlohmann::json> toJson() const;

    // Why these values can not go to a vehicle, empty when they can: a position off the globe or
    // not a number, an altitude, speed, radius or heading outside its field on the wire, or a
    // waypoint type, heading mode or height type without a meaning. The text names the value and
    // its range, for the operator.
    static QString valueProblem(const RynProtoWayPointData_t &data);
    // The same check of a waypoint's JSON, its members read as fromJson reads them.
    static QString valueProblem(const nlohmann::json &value);
    QString valueProblem() const { return valueProblem(m_data); }
    // Why a next waypoint names no waypoint of a route of wayPointCount, empty when it does.
    static QString nextWayPointProblem(int nextWp, int wayPointCount);

    int number() const { return m_data.number; }
    void setNumber(int number);
    RynProtoWayPointType type() const { return m_data.type; }
    void setType(RynProtoWayPointType type);
    double lon() const { return m_data.lon; }
    void setLon(double lon);
    double lat() const { return m_data.lat; }
    void setLat(double lat);
    double alt() const { return m_data.height; }
    void setAlt(double alt);
    float vel() const { return m_data.speed; }
    void setVel(float vel);
    float radius() const { return m_data.radius; }
    void setRadius(float radius);
    RynProtoHeadingDirection headingDirection() const;
    void setHeadingDirection(RynProtoHeadingDirection direction);
    RynProtoTraceMode traceMode() const;
    void setTraceMode(RynProtoTraceMode mode);
    RynProtoWayPointHeightType heightType() const;
    void setHeightType(RynProtoWayPointHeightType type);
    ushort hoverTime() const { return m_data.hoverTime; }
    void setHoverTime(ushort seconds);
    uchar nextWp() const { return m_data.nextWayPoint; }
    void setNextWp(uchar number);
    float heading() const { return m_data.heading; }
    void setHeading(float heading);
    uchar routeNumber() const { return m_data.routeNumber; }
    void setRouteNumber(uchar number);

    QString typeText() const { return typeToText(type()); }
    QString headingDirectionText() const { return headingDirectionToText(headingDirection()); }
    QString traceModeText() const { return traceModeToText(traceMode()); }
    QString heightTypeText() const { return heightTypeToText(heightType()); }
    static QString typeToText(RynProtoWayPointType type);
    static QString headingDirectionToText(RynProtoHeadingDirection direction);
    static QString traceModeToText(RynProtoTraceMode mode);
    static QString heightTypeToText(RynProtoWayPointHeightType type);

    std::shared_ptr<RynFlightRouteDataItem> flightRoute() const { return m_route.lock(); }
    std::shared_ptr<RynWayPointDataItem> selfPointer() { return shared_from_this(); }

    RynProtoWayPointData_t protoData() { return m_data; }
    const RynProtoWayPointData_t &protoData() const { return m_data; }

signals:
    void numberChanged();
    void typeChanged();
    void lonChanged();
    void latChanged();
    void altChanged();
    void velChanged();
    void radiusChanged();
    void headingDirectionChanged();
    void traceModeChanged();
    void heightTypeChanged();
    void hoverTimeChanged();
    void nextWpChanged();
    void headingChanged();
    void routeNumberChanged();

private:
    void bindRoute(const std::shared_ptr<RynFlightRouteDataItem> &route);
    // Stores `value` in the bits of `mask` (shifted by `shift`) of the mode byte; true on a change.
    bool setModeBits(uint8_t mask, int shift, uint32_t value);

    std::weak_ptr<RynFlightRouteDataItem> m_route;
    RynProtoWayPointData_t m_data;
};
