#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/projection/KovLatLon.h"

// Course and distance between two points on a sphere; the map items measure legs with them.
// Pure computation, any thread.
class VELMORAMAPS_EXPORT KovAbstractProjections
{
public:
    KovAbstractProjections() = default;
    KovAbstractProjections(const KovAbstractProjections &) = default;
    KovAbstractProjections &operator=(const KovAbstractProjections &) = default;
    virtual ~KovAbstractProjections();

    virtual int type() const = 0;

    // Initial course from point 1 to point 2 in degrees, in (0, 360]: due north is 360, due east 90.
    static double courseBetweenLatlons(double lat1, double lon1, double lat2, double lon2);
    static double courseBetweenLatlons(const KovLatLon &from, const KovLatLon &to);

    // Great-circle distance in metres (haversine, radius 6371.137 km).
    static double distanceBetweenLatlons(double lat1, double lon1, double lat2, double lon2);
    static double distanceBetweenLatlons(const KovLatLon &from, const KovLatLon &to);

private:
    // a - floor(a / b) * b: the result has the sign of b.
    static double customFmod(double a, double b);
};
