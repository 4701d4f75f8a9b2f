#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct RynProtoNfzTotalCount_t
{
    uint16_t zoneCount = 0;
    uint16_t vertexCount = 0; // of all zones together
};

// One zone for upload. The coordinate pairs pass through in the order the zone store keeps
// them; each coordinate goes on the wire as value x 10^7.
struct RynProtoNfzZoneData_t
{
    uint16_t zoneNumber = 0;
    std::vector<std::pair<double, double>> vertices; // at most 255 are sent
};

#pragma pack(push, 1)
struct RynProtoNfzUpdateTime_t
{
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};
#pragma pack(pop)
static_assert(sizeof(RynProtoNfzUpdateTime_t) == 7, "update time is 7 bytes");

struct RynProtoNfzZoneDataAck_t
{
    uint8_t result = 0;
    uint16_t zoneNumber = 0;
};

struct RynProtoNfzVertex_t
{
    uint8_t number = 0; // 0: sent as the vertex's position 1 to 4
    double coord1 = 0.0;
    double coord2 = 0.0;
};

struct RynProtoManualNfzBind_t
{
    uint8_t leadByte = 0;
    std::array<RynProtoNfzVertex_t, 4> vertices{};
};
