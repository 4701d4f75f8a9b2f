#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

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

    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

class VELMORACORE_EXPORT RemoteVehicleStatusMessage : public RemoteVehicleBaseMessage
{
public:
    RemoteVehicleMessageType type() const override { return RemoteVehicleMessageType::Status; }

    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    double speed = 0.0; // carried, not applied to the vehicle
};

Q_DECLARE_METATYPE(RemoteVehicleBaseMessagePtr)
