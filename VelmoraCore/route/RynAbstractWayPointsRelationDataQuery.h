#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraMaps/item/KovWayPointInfo.h"

#include <QtGlobal>

// Leg data of a route's waypoints (distance and course to the next one), answered by whoever
// draws the route; the waypoint table asks it for its distance and direction cells.
class VELMORACORE_EXPORT RynAbstractWayPointsRelationDataQuery
{
public:
    virtual ~RynAbstractWayPointsRelationDataQuery();
    virtual KovWayPointInfo queryWayPointInfo(uchar wayPointNumber) = 0;
};
