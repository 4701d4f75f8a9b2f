#pragma once

#include <cstdint>

// Kind of a waypoint: 32 bits in memory, one byte on the wire.
enum RynProtoWayPointType : int32_t {
    RYNPROTO_WAYPOINT_TYPE_TAKEOFF = 17, // 0x11
    RYNPROTO_WAYPOINT_TYPE_PASS = 34,    // 0x22, the kind of a new waypoint
    RYNPROTO_WAYPOINT_TYPE_HOVER = 35,   // 0x23
    RYNPROTO_WAYPOINT_TYPE_CIRCLE = 37,  // 0x25, circling a point of interest
    RYNPROTO_WAYPOINT_TYPE_RETURN = 68,  // 0x44
    RYNPROTO_WAYPOINT_TYPE_LAND = 136,   // 0x88
};

// Bits 0-1 of the waypoint's mode byte.
enum RynProtoHeadingDirection : uint8_t {
    RYNPROTO_HEADING_DIRECTION_KEEP = 0,
    RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT = 1,
    RYNPROTO_HEADING_DIRECTION_FIXED = 2,
};

// Bit 2 of the waypoint's mode byte.
enum RynProtoTraceMode : uint8_t {
    RYNPROTO_TRACE_MODE_STOP_AND_TURN = 0,
    RYNPROTO_TRACE_MODE_COORDINATED_TURN = 1,
};

// Bits 3-4 of the waypoint's mode byte.
enum RynProtoWayPointHeightType : uint8_t {
    RYNPROTO_WAYPOINT_HEIGHT_RELATIVE = 0,
    RYNPROTO_WAYPOINT_HEIGHT_ALTITUDE = 1,
    RYNPROTO_WAYPOINT_HEIGHT_ELLIPSOID = 2,
};

// The most waypoints a route upload can carry: their count, and each one's number, travel in one
// byte each.
constexpr int kRynProtoMaxWayPointCount = 255;

// Route basic parameters the station uploads (0x42).
struct RynProtoUpWayPointBasicParam_t
{
    uint8_t repeatTimes = 0;
    uint8_t wayPointCount = 0;
    uint8_t flag = 0x0F; // always 0x0F from the station
    uint8_t routeNumber = 0;
};

// Route basic parameters as a download reply gives them (0x40).
struct RynProtoDownWayPointBasicParam_t
{
    uint8_t repeatTimes = 0;
    uint8_t wayPointCount = 0;
    uint8_t flag = 0;
    uint8_t routeNumber = 0;
};

// Request for one waypoint of a route (0x41).
struct RynProtoDownWayPointDataReq_t
{
    uint8_t wayPointNumber = 0;
    uint8_t routeNumber = 0;
};

struct RynProtoWayPointData_t
{
    uint8_t number = 0; // 1 for the first
    RynProtoWayPointType type = RYNPROTO_WAYPOINT_TYPE_PASS;
    double lon = 0.0;       // degrees
    double lat = 0.0;       // degrees
    double height = 0.0;    // m
    float speed = 0.0f;     // m/s
    float radius = 0.0f;    // m
    uint8_t mode = 0;       // RynProtoHeadingDirection | RynProtoTraceMode << 2 | RynProtoWayPointHeightType << 3
    uint16_t hoverTime = 0; // s
    uint8_t nextWayPoint = 0;
    float heading = 0.0f; // degrees
    uint8_t routeNumber = 0;
};
