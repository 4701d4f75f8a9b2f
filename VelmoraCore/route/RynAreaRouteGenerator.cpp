/*
 * Turns a polygon, a line spacing and a direction into a back-and-forth list of (latitude,
 * longitude) waypoints, two for each stretch of scan line inside the polygon. The vertices are
 * projected to flat metres around their mean and turned so that the scan lines run along x, which
 * reduces the cutting to finding edge crossings at a fixed y. The crossings are then turned back
 * and unprojected with the same angle and reference point. Rejected input or an aborted run gives
 * an empty list, not a partial route.
 */
#include "VelmoraCore/route/RynAreaRouteGenerator.h"

#include "VelmoraCore/route/RynAreaRouteConfig.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr double kEarthRadius = 6378137.0;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
} // namespace

RynAreaRouteGenerator::LocalPoint RynAreaRouteGenerator::toLocal(double lat, double lon, double lat0, double lon0)
{
    // x is metres east, y metres north. A degree of latitude is about 111,319 m; with lat0 = 60 a
    // degree of longitude is half that, since the cosine is 0.5.
    return {(lon - lon0) * kDegToRad * std::cos(lat0 * kDegToRad) * kEarthRadius,
            (lat - lat0) * kDegToRad * kEarthRadius};
}

std::pair<double, double> RynAreaRouteGenerator::fromLocal(double x, double y, double lat0, double lon0)
{
    return {lat0 + (y / kEarthRadius) * kRadToDeg, lon0 + (x / kEarthRadius) * kRadToDeg / std::cos(lat0 * kDegToRad)};
}

RynAreaRouteGenerator::LocalPoint RynAreaRouteGenerator::rotatePoint(const LocalPoint &p, double c, double s)
{
    return {p.x * c - p.y * s, p.y * c + p.x * s};
}

bool RynAreaRouteGenerator::segmentScanLineIntersect(const LocalPoint &a, const LocalPoint &b, double y, double &x)
{
    // Lower end in, upper end out: a vertex on the line counts once where the boundary passes it.
    if (!((a.y <= y && y < b.y) || (b.y <= y && y < a.y)))
        return false;
    // Horizontal edges fail the test above, so the divisor is not 0. On the edge (0, 0) to (10,
    // 20), y = 5 gives x = 2.5.
    x = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
    return true;
}

QList<std::pair<double, double>> RynAreaRouteGenerator::generate(const RynAreaRouteConfig *config,
                                                                 bool *tooManyWayPoints)
{
    // Cleared before any return; only the waypoint limit sets it, which tells that empty result
    // from the others.
    if (tooManyWayPoints)
        *tooManyWayPoints = false;
    if (!config) {
        spdlog::warn("<AreaRouteGenerator> config is null");
        return {};
    }
    const QList<std::pair<double, double>> vertices = config->polygonVertices();
    if (vertices.size() < 3) {
        spdlog::warn("<AreaRouteGenerator> polygon has fewer than 3 vertices");
        return {};
    }
    const double spacing = config->lineSpacing();
    if (spacing <= 0) {
        spdlog::warn("<AreaRouteGenerator> lineSpacing must be > 0");
        return {};
    }
    if (spacing < kMinLineSpacing) {
        spdlog::warn("<AreaRouteGenerator> lineSpacing must be >= {}", kMinLineSpacing);
        return {};
    }

    double lat0 = 0.0;
    double lon0 = 0.0;
    for (const auto &v : vertices) {
        lat0 += v.first;
        lon0 += v.second;
    }
    lat0 /= static_cast<double>(vertices.size());
    lon0 /= static_cast<double>(vertices.size());

    const double theta = config->angle() * kDegToRad;
    // Turning by -theta lays the scan direction on the x axis: with an angle of 90, a point 10 m
    // north becomes (10, 0).
    const double cosBack = std::cos(-theta);
    const double sinBack = std::sin(-theta);
    const double cosTheta = std::cos(theta);
    const double sinTheta = std::sin(theta);

    std::vector<LocalPoint> local;
    local.reserve(static_cast<size_t>(vertices.size()));
    for (const auto &v : vertices)
        local.push_back(rotatePoint(toLocal(v.first, v.second, lat0, lon0), cosBack, sinBack));

    double minY = local.front().y;
    double maxY = local.front().y;
    for (const LocalPoint &p : local) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }

    QList<std::pair<double, double>> result;
    std::vector<double> crossings;
    bool reversed = false;
    const size_t n = local.size();
    // Starts half a spacing above the lowest vertex: heights 0 to 100 with spacing 30 give lines
    // at 15, 45 and 75.
    for (double y = minY + spacing * 0.5; y <= maxY;) {
        crossings.clear();
        for (size_t i = 0; i < n; ++i) {
            double x = 0.0;
            // The modulo closes the ring; a first vertex repeated at the end only adds a
            // zero-height edge, which is never crossed.
            if (segmentScanLineIntersect(local[i], local[(i + 1) % n], y, x))
                crossings.push_back(x);
        }
        if (crossings.size() >= 2) {
            std::sort(crossings.begin(), crossings.end());
            // A closed boundary is crossed an even number of times, so each sorted pair bounds one
            // stretch inside and the gap between pairs lies outside.
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                const LocalPoint start = rotatePoint({crossings[k], y}, cosTheta, sinTheta);
                const LocalPoint end = rotatePoint({crossings[k + 1], y}, cosTheta, sinTheta);
                const auto first = fromLocal(start.x, start.y, lat0, lon0);
                const auto second = fromLocal(end.x, end.y, lat0, lon0);
                if (reversed) {
                    result.append(second);
                    result.append(first);
                } else {
                    result.append(first);
                    result.append(second);
                }
            }
            // Flips only after a line that gave waypoints, so directions keep alternating along
            // the route.
            reversed = !reversed;
            if (result.size() > kMaxWayPointCount) {
                spdlog::warn("<AreaRouteGenerator> waypoint count would exceed {}, aborting. Increase line spacing "
                             "or reduce area.",
                             kMaxWayPointCount);
                if (tooManyWayPoints)
                    *tooManyWayPoints = true;
                return {};
            }
        }
        // Far from the reference point a small spacing is lost in the rounding of y; the same line
        // would then come back for ever.
        const double next = y + spacing;
        if (!(next > y)) {
            spdlog::warn("<AreaRouteGenerator> scan line does not advance at {} m, aborting", y);
            return {};
        }
        y = next;
    }

    if (result.isEmpty()) {
        spdlog::warn("<AreaRouteGenerator> no waypoints generated, check polygon and spacing");
        return {};
    }
    spdlog::info("<AreaRouteGenerator> generated {} waypoints", result.size());
    return result;
}
