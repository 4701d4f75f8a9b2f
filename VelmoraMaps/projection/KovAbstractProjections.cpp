/*
 * Works out the initial course and the great-circle distance between two points given in degrees
 * on a sphere. The KovLatLon overloads only unpack their points into the four-number ones, and
 * nothing is stored between calls.
 */
#include "VelmoraMaps/projection/KovAbstractProjections.h"

#include <cmath>

namespace {

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kEarthRadiusKm = 6371.137;

} // namespace

KovAbstractProjections::~KovAbstractProjections() = default;

double KovAbstractProjections::courseBetweenLatlons(double lat1, double lon1, double lat2, double lon2)
{
    const double phi1 = lat1 * kRadPerDeg;
    const double phi2 = lat2 * kRadPerDeg;
    // Taken as first minus second, so theta counts anticlockwise from north and the return line
    // turns it clockwise. Due east from (0, 0), theta is -90 degrees, customFmod makes it 270, and
    // 360 - 270 gives 90.
    const double delta = (lon1 - lon2) * kRadPerDeg;
    const double theta =
        std::atan2(std::sin(delta) * std::cos(phi2),
                   std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(delta));
    const double f = customFmod(theta, kTwoPi);
    return (kTwoPi - f) * 45.0 / std::atan(1.0);
}

double KovAbstractProjections::courseBetweenLatlons(const KovLatLon &from, const KovLatLon &to)
{
    return courseBetweenLatlons(from.lat, from.lon, to.lat, to.lon);
}

double KovAbstractProjections::distanceBetweenLatlons(double lat1, double lon1, double lat2, double lon2)
{
    const double phi1 = lat1 * kRadPerDeg;
    const double phi2 = lat2 * kRadPerDeg;
    const double sinDLat = std::sin((phi2 - phi1) / 2.0);
    // The sine gets squared, so a step across the 180 degree meridian needs no wrapping: 179 to
    // -179 counts as 2 degrees.
    const double sinDLon = std::sin((lon2 - lon1) * kRadPerDeg / 2.0);
    const double h = sinDLat * sinDLat + std::cos(phi1) * std::cos(phi2) * sinDLon * sinDLon;
    return 2.0 * std::atan2(std::sqrt(h), std::sqrt(1.0 - h)) * kEarthRadiusKm * 1000.0;
}

double KovAbstractProjections::distanceBetweenLatlons(const KovLatLon &from, const KovLatLon &to)
{
    return distanceBetweenLatlons(from.lat, from.lon, to.lat, to.lon);
}

double KovAbstractProjections::customFmod(double a, double b)
{
    return a - std::floor(a / b) * b;
}
