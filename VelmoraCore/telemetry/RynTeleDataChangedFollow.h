#pragma once

#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <memory>

using RynTeleDataSignal = void (RynTelemetryController::*)(std::shared_ptr<RynTeleBaseDataItem>, int);

// Moves a receiver's following of telemetry changes from the telemetry controller it followed to
// the one of the vehicle now shown (none for an empty vehicle), and returns the controller
// followed. Views follow the changes once per turn; what must see every frame follows
// teleDataUpdated. For the active vehicle; GUI thread.
template <class Receiver, class Slot>
std::shared_ptr<RynTelemetryController>
followTeleDataChanged(const std::shared_ptr<RynTelemetryController> &previous,
                      const std::shared_ptr<VehicleController> &vehicle, Receiver *receiver, Slot slot,
                      RynTeleDataSignal signal = &RynTelemetryController::teleDataChanged)
{
    if (previous)
        QObject::disconnect(previous.get(), nullptr, receiver, nullptr);
    std::shared_ptr<RynTelemetryController> next = vehicle ? vehicle->teleCtrler() : nullptr;
    if (next)
        QObject::connect(next.get(), signal, receiver, slot);
    return next;
}
