#pragma once

// A latitude and a longitude in degrees, always in this order. Which datum (WGS-84, GCJ-02 or
// BD-09) depends on where the point comes from; the map view's public side is WGS-84.
struct LatLngPoint
{
    double lat = 0.0;
    double lng = 0.0;

    LatLngPoint() = default;
    LatLngPoint(double latitude, double longitude) : lat(latitude), lng(longitude) {}

    bool operator==(const LatLngPoint &other) const { return lat == other.lat && lng == other.lng; }
    bool operator!=(const LatLngPoint &other) const { return !(*this == other); }
};
