#pragma once

#include <QString>

#include <memory>

class VehicleController;

// True for a vehicle on a local link. A vehicle watched through the cloud cannot be commanded from
// the parameter windows: the operator gets the "not supported" result with the action's prefix
// at once, and nothing is sent. Call after checkVehicleValidWithToast.
bool checkLocalVehicleWithToast(const std::shared_ptr<VehicleController> &vehicle, const QString &prefix);
