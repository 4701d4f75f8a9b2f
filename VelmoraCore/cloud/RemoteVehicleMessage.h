#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/vehicle/VehicleFigureLimits.h"

#include <QMetaType>

#include <memory>
#include <string>

enum class RemoteVehicleMessageType : int {
    Position = 0,
    Status = 1,
};

// What the broker tells about a vehicle another station controls. Made by the MQTT receiver,
// shared by pointer and never changed after it was emitted, so it crosses queued connections
// without a lock.
class VELMORACORE_EXPORT RemoteVehicleBaseMessage
{
public:
    virtual ~RemoteVehicleBaseMessage();
    virtual RemoteVehicleMessageType type() const = 0;

    std::string vehicleCode; // UTF-8, taken from the topic
};

using RemoteVehicleBaseMessagePtr = std::shared_ptr<RemoteVehicleBaseMessage>;

class VELMORACORE_EXPORT RemoteVehiclePositionMessage : public RemoteVehicleBaseMessage
{
public:
    RemoteVehicleMessageType type() const override { return RemoteVehicleMessageType::Position; }

    // On the globe (latitude -90..90, longitude -180..180) at a plausible altitude.
    bool inRange() const;
    std::string rangeText() const;

    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

class VELMORACORE_EXPORT RemoteVehicleStatusMessage : public RemoteVehicleBaseMessage
{
public:
    RemoteVehicleMessageType type() const override { return RemoteVehicleMessageType::Status; }

    bool inRange() const; // every figure within VehicleFigureLimits
    std::string rangeText() const;

    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    double speed = 0.0; // carried, not applied to the vehicle
};

Q_DECLARE_METATYPE(RemoteVehicleBaseMessagePtr)

// What one message on a remote vehicle's topic gives. Works on any thread and on any bytes: the
// payload is size-capped and depth-checked before it is parsed, and a position off the globe or a
// figure out of its plausible range is refused, so nothing half-read or impossible reaches a vehicle.
struct VELMORACORE_EXPORT RemoteVehicleParse
{
    enum class Result { Ok, NotVehicleTopic, TooLarge, Malformed, OutOfRange };

    Result result = Result::NotVehicleTopic;
    RemoteVehicleBaseMessagePtr message; // set for Ok only
    std::string vehicleCode;             // set for every vehicle topic
    std::string kind;                    // "position" or "status" for every vehicle topic
    std::string error;                   // why it was refused

    static RemoteVehicleParse parse(const std::string &topic, const std::string &payload);
    // "osk/notify/vehicle/" + code + suffix, exactly; the code is written only on a match and may
    // itself hold slashes.
    static bool parseTopic(const std::string &topic, const std::string &suffix, std::string &vehicleCode);
};
