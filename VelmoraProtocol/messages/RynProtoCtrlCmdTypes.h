#pragma once

#include <cstdint>

#pragma pack(push, 1)
// Sent byte for byte: height low, height high, speed.
struct RynProtoTakeOffParams_t
{
    uint16_t height = 0; // m
    uint8_t speed = 0;   // m/s
};
#pragma pack(pop)
static_assert(sizeof(RynProtoTakeOffParams_t) == 3, "take-off payload is 3 bytes");

struct RynProtoReturnParams_t
{
    double lat = 0.0;    // degrees
    double lon = 0.0;    // degrees
    double height = 0.0; // m
    uint8_t reserved1 = 0;
    uint8_t reserved2 = 0;
};

struct RynProtoIdleMotorDetectParams_t
{
    uint8_t percent = 0; // idle throttle, 0..20; more is sent as 20
    uint8_t action = 0;  // 0x11 starts the detection, 0 stops it
};
