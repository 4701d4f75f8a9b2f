#pragma once

#include "VelmoraMaps/provider/LatLngPoint.h"

// The datum steps the providers share: the WGS-84 to GCJ-02 offset, its one-step inverse, and
// Baidu's BD-09 twist of GCJ-02. Pure functions, any thread. Internal to the library.
namespace MapDatum {

// Which points the GCJ-02 offset leaves alone. Amap leaves a point alone when either coordinate
// lies outside China's box; Baidu only when both do, and both directions of each provider use
// its own test, so its round trips stay consistent.
enum class ChinaBox {
    EitherOutside,
    BothOutside,
};

LatLngPoint wgs84ToGcj02(const LatLngPoint &p, ChinaBox box);
LatLngPoint gcj02ToWgs84(const LatLngPoint &p, ChinaBox box);
LatLngPoint bd09ToGcj02(const LatLngPoint &p);
LatLngPoint gcj02ToBd09(const LatLngPoint &p);

// Converts a floored tile or pixel coordinate to int without undefined behaviour for values an
// int cannot hold (the poles in Web Mercator give infinities).
int floorToInt(double v);

} // namespace MapDatum
