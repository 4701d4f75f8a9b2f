#pragma once

// The data of one route leg, from a waypoint to the next. The waypoint layer computes it from
// its own points; the waypoint table shows both values with two decimals. All zero where no leg
// exists.
struct KovWayPointInfo
{
    double distance = 0.0; // metres
    double course = 0.0;   // degrees
};
