#pragma once

#include <QtGlobal>

// How a route is built; the value is written into route files.
enum class RynFlightRouteType : qint32 {
    MultiPoint = 1, // waypoints placed one by one
    Area = 2,       // waypoints generated over a polygon
};
