#pragma once

#include <QString>

#include <memory>

class QObject;
class VehicleController;

// Vehicle handling shared by the parameter manager and the vehicle code editor.

// True for a vehicle on a local link. A vehicle watched through the cloud cannot be commanded from
// the parameter windows: the operator gets the "not supported" result with the action's prefix
// at once, and nothing is sent. Call after checkVehicleValidWithToast.
bool checkLocalVehicleWithToast(const std::shared_ptr<VehicleController> &vehicle, const QString &prefix);

// Moves the window's binding from the bound vehicle to next: an empty next and the vehicle already
// bound change nothing (false). Otherwise every connection from the previous vehicle and from its
// parameter controller to the window is dropped (other receivers keep theirs), next is bound and
// true returned; the caller then connects to next's parameter controller.
bool rebindParamsWindowVehicle(QObject *window, std::shared_ptr<VehicleController> &bound,
                               const std::shared_ptr<VehicleController> &next);
