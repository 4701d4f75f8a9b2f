#pragma once

#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

// A flight status record of a vehicle in good health: every state and sensor bit set, precision
// well inside its limits, take-off allowed. No alert condition holds, so tests change one field
// and see exactly the alerts that field causes.
inline RynProtoFlightStatusData_t healthyFlightStatus()
{
    RynProtoFlightStatusData_t d;
    d.rc_state = 1;
    d.position_state = 3;
    d.heading_state = 1;
    d.link_state = 1;
    d.battery_state = 0;
    d.work_state = 2;
    d.imu_state = 0x27;
    d.heading_sensor_state = 0x85;
    d.gnss_hdop = 8;
    d.gnss_vdop = 12;
    d.emergency_protect = 0;
    d.takeoff_check = 0x7E;
    return d;
}
