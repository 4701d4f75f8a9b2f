#pragma once

#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <memory>

// Moves a view's following of telemetry changes from the telemetry controller it followed to the
// one of the vehicle now shown (none for an empty vehicle), and returns the controller followed.
// For the views of the active vehicle; GUI thread.
template <class Receiver, class Slot>
std::shared_ptr<RynTelemetryController> followTeleDataChanged(const std::shared_ptr<RynTelemetryController> &previous,
                                                              const std::shared_ptr<VehicleController> &vehicle,
                                                              Receiver *receiver, Slot slot)
{
    if (previous)
        QObject::disconnect(previous.get(), nullptr, receiver, nullptr);
    std::shared_ptr<RynTelemetryController> next = vehicle ? vehicle->teleCtrler() : nullptr;
    if (next)
        QObject::connect(next.get(), &RynTelemetryController::teleDataChanged, receiver, slot);
    return next;
}
