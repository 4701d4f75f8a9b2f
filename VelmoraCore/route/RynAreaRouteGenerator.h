#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraProtocol/messages/RynProtoMissionTypes.h"

#include <QList>

#include <utility>

class RynAreaRouteConfig;

// Turns an area scan configuration into the positions of a back-and-forth path over its polygon:
// parallel scan lines cut the polygon in a flat local plane around it, and the ends of every cut
// are returned in flying order as (latitude, longitude) pairs. Stateless.
class VELMORACORE_EXPORT RynAreaRouteGenerator
{
public:
    static constexpr int kMaxWayPointCount = kRynProtoMaxWayPointCount;
    // Closer lines would not survive the trip as distinct waypoints anyway; refused.
    static constexpr double kMinLineSpacing = 0.1;

    struct LocalPoint
    {
        double x = 0.0; // metres east of the reference point
        double y = 0.0; // metres north of it
    };

    RynAreaRouteGenerator() = delete;

    // Empty on failure (logged): no configuration, fewer than 3 vertices, a spacing below
    // kMinLineSpacing, more than kMaxWayPointCount positions, or none at all. tooManyWayPoints,
    // when given, tells whether it was for more than kMaxWayPointCount positions.
    static QList<std::pair<double, double>> generate(const RynAreaRouteConfig *config,
                                                     bool *tooManyWayPoints = nullptr);

private:
    static LocalPoint toLocal(double lat, double lon, double lat0, double lon0);
    static std::pair<double, double> fromLocal(double x, double y, double lat0, double lon0);
    static LocalPoint rotatePoint(const LocalPoint &p, double c, double s);
    static bool segmentScanLineIntersect(const LocalPoint &a, const LocalPoint &b, double y, double &x);
};
