#pragma once

// A latitude and a longitude in degrees: the argument of the two-point projection helpers.
struct KovLatLon
{
    double lat = 0.0;
    double lon = 0.0;

    KovLatLon() = default;
    KovLatLon(double latitude, double longitude) : lat(latitude), lon(longitude) {}
};
