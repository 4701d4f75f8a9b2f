/*
 * Shifts points between WGS-84, GCJ-02 and BD-09 with closed formulas and floors doubles to int.
 * The way from WGS-84 to BD-09 runs through GCJ-02, one function per step. wgs84ToGcj02 carries
 * the offset formula, and gcj02ToWgs84 calls it again instead of having one of its own, so a
 * change there moves both directions. No function keeps state.
 */
#include "VelmoraMaps/provider/MapDatum.h"

#include <cmath>
#include <limits>

namespace MapDatum {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kA = 6378245.0;
constexpr double kEe = 0.006693421622965943;
// kA * (1 - kEe), the numerator of the meridian radius of curvature; it has to follow any change
// of those two.
constexpr double kAOneMinusEe = 6335552.717000426;
constexpr double kXPi = 52.35987755982988;

bool outsideChina(const LatLngPoint &p, ChinaBox box)
{
    const bool lngOutside = p.lng < 72.004 || p.lng > 137.8347;
    const bool latOutside = p.lat < 0.8293 || p.lat > 55.8271;
    // At latitude 50, longitude 10 only the longitude is outside: EitherOutside leaves the point
    // alone, BothOutside still shifts it.
    return box == ChinaBox::EitherOutside ? (lngOutside || latOutside) : (lngOutside && latOutside);
}

double waves(double x)
{
    return (20.0 * std::sin(6.0 * kPi * x) + 20.0 * std::sin(2.0 * kPi * x)) * 2.0 / 3.0;
}

} // namespace

LatLngPoint wgs84ToGcj02(const LatLngPoint &p, ChinaBox box)
{
    if (outsideChina(p, box))
        return p;
    const double x = p.lng - 105.0;
    const double y = p.lat - 35.0;
    const double dLat = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x))
                        + waves(x) + (20.0 * std::sin(kPi * y) + 40.0 * std::sin(kPi * y / 3.0)) * 2.0 / 3.0
                        + (160.0 * std::sin(kPi * y / 12.0) + 320.0 * std::sin(kPi * y / 30.0)) * 2.0 / 3.0;
    const double dLng = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x)) + waves(x)
                        + (20.0 * std::sin(kPi * x) + 40.0 * std::sin(kPi * x / 3.0)) * 2.0 / 3.0
                        + (150.0 * std::sin(kPi * x / 12.0) + 300.0 * std::sin(kPi * x / 30.0)) * 2.0 / 3.0;
    const double phi = p.lat / 180.0 * kPi;
    const double sinPhi = std::sin(phi);
    const double m = 1.0 - kEe * sinPhi * sinPhi;
    const double sm = std::sqrt(m);
    // dLat and dLng are metres. Each divisor is the length of half a turn, along the meridian or
    // along the parallel at this latitude, so multiplying by 180 gives degrees.
    return {p.lat + dLat * 180.0 / (kAOneMinusEe / (m * sm) * kPi),
            p.lng + dLng * 180.0 / (kA / sm * std::cos(phi) * kPi)};
}

LatLngPoint gcj02ToWgs84(const LatLngPoint &p, ChinaBox box)
{
    const LatLngPoint t = wgs84ToGcj02(p, box);
    // Takes off the offset found at the GCJ-02 point itself: p - (t - p). A latitude of 30 that
    // shifts to 30.002 gives 29.998. The result is approximate, and a point that the box test
    // leaves alone comes back unchanged.
    return {2.0 * p.lat - t.lat, 2.0 * p.lng - t.lng};
}

LatLngPoint bd09ToGcj02(const LatLngPoint &p)
{
    const double x = p.lng - 0.0065;
    const double y = p.lat - 0.006;
    // The waves are taken at the shifted-back coordinates, while gcj02ToBd09 takes them at its own
    // input, so a round trip comes close but is not exact.
    const double rho = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * kXPi);
    const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * kXPi);
    return {rho * std::sin(theta), rho * std::cos(theta)};
}

LatLngPoint gcj02ToBd09(const LatLngPoint &p)
{
    const double x = p.lng;
    const double y = p.lat;
    const double rho = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * kXPi);
    const double theta = std::atan2(y, x) + 0.000003 * std::cos(x * kXPi);
    return {rho * std::sin(theta) + 0.006, rho * std::cos(theta) + 0.0065};
}

int floorToInt(double v)
{
    // NaN would pass both range tests below and reach the cast.
    if (std::isnan(v))
        return 0;
    const double f = std::floor(v);
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
    if (f <= lo)
        return std::numeric_limits<int>::min();
    if (f >= hi)
        return std::numeric_limits<int>::max();
    return static_cast<int>(f);
}

} // namespace MapDatum
