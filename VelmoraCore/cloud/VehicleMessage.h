#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <cstdint>
#include <string>
#include <variant>

// Where one of the station's vehicles is, as the cloud report carries it.
struct VehiclePositionPayload
{
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

// The attitude of one of the station's vehicles, as the cloud report carries it.
struct VehicleStatusPayload
{
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
};

// Empty (written as null) until the report fills it.
using VehicleMessagePayload = std::variant<std::monostate, VehiclePositionPayload, VehicleStatusPayload>;

// One report of a local vehicle to the broker. Strings are UTF-8.
struct VELMORACORE_EXPORT VehicleMessage
{
    std::string clientId;        // the login's MQTT client id; it ends the report topic
    std::int32_t clientType = 0; // 1 once the login identity was filled in
    std::string vehicleId;       // the vehicle code, never the numeric vehicle id
    std::string uid;
    std::string token;
    std::string messageType;    // "position" or "status"
    std::int64_t timestamp = 0; // ms since the Unix epoch
    VehicleMessagePayload payload;

    // Compact JSON, keys in ascending byte order, non-ASCII as raw UTF-8, doubles in their
    // shortest exact form (12 is written 12.0). withToken false leaves "token" out, for the log.
    std::string toJson(bool withToken = true) const;
};
