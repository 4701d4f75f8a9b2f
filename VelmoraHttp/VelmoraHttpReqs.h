#pragma once

#include "VelmoraHttp/VelmoraHttpGlobal.h"

#include <cstdint>
#include <optional>
#include <string>

// Bodies of the backend's user-vehicle and vehicle-code calls. Strings are UTF-8.

struct AddUserVehicleReq
{
    std::string vehicleCode;
    std::optional<std::int32_t> vehicleLocalId; // sent as null when unset
    std::string name;
    std::string captcha;
};

struct UpdateUserVehicleReq
{
    std::string vehicleCode;
    std::optional<std::int32_t> vehicleLocalId; // sent as null when unset
    std::string name;
};

struct DeleteUserVehicleReq
{
    std::string vehicleCode;
};

// Sent as the query of the list call, never as a body.
struct UserVehicleListReq
{
    std::int32_t page = 0;
    std::int32_t pageSize = 0;
};

struct GenerateVehicleCodeReq
{
    std::int32_t type = 0;
    std::string supplierCode;
    std::string vehicleType;
    std::string vehicleSymbol;
    std::string hardwareVersion;
    std::int32_t makeYear = 0;
    std::int32_t makeMonth = 0;
};
