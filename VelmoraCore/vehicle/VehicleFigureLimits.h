#pragma once

#include <QtGlobal>

// What a vehicle's figures may physically be, whichever way they arrive (the vehicle link, the
// broker). A figure beyond these is no measurement but a faulty or hostile sender. The bounds
// hold for the value as it is kept: an attitude goes on as float, where a double such as 1e39
// that passes as finite would overflow. NaN is outside every range.
namespace VehicleFigureLimits {

constexpr double kMaxLatitudeDeg = 90.0;   // either sign
constexpr double kMaxLongitudeDeg = 180.0; // either sign
constexpr double kMaxTiltDeg = 180.0;      // roll and pitch, either sign: a half turn, the most an attitude angle reads
constexpr double kMaxHeadingDeg = 360.0;   // yaw and headings, either sign: a full turn
constexpr double kMinAltitudeM = -10000.0; // below any take-off point on land
constexpr double kMaxAltitudeM = 100000.0; // the edge of space
constexpr double kMaxSpeedMps = 1000.0;    // either sign: about three times the speed of sound
constexpr double kMaxSupplyVoltageV = 200.0; // well above the largest pack an aircraft carries

enum class Kind : quint8 { None, Latitude, Longitude, Tilt, Heading, Altitude, Speed, SupplyVoltage };

struct Range
{
    double min;
    double max;
};

constexpr Range range(Kind kind)
{
    switch (kind) {
    case Kind::Latitude: return {-kMaxLatitudeDeg, kMaxLatitudeDeg};
    case Kind::Longitude: return {-kMaxLongitudeDeg, kMaxLongitudeDeg};
    case Kind::Tilt: return {-kMaxTiltDeg, kMaxTiltDeg};
    case Kind::Heading: return {-kMaxHeadingDeg, kMaxHeadingDeg};
    case Kind::Altitude: return {kMinAltitudeM, kMaxAltitudeM};
    case Kind::Speed: return {-kMaxSpeedMps, kMaxSpeedMps};
    case Kind::SupplyVoltage: return {0.0, kMaxSupplyVoltageV};
    case Kind::None: break;
    }
    return {0.0, 0.0};
}

// A figure of no kind is never refused.
constexpr bool within(Kind kind, double value)
{
    if (kind == Kind::None)
        return true;
    const Range r = range(kind);
    return value >= r.min && value <= r.max;
}

constexpr bool positionWithin(double latitude, double longitude)
{
    return within(Kind::Latitude, latitude) && within(Kind::Longitude, longitude);
}

} // namespace VehicleFigureLimits
