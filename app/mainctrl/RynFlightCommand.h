#pragma once

#include <QList>

#include <memory>

class MultiVehicleManager;
class VehicleController;

// The five flight commands of the main control screen, sent the one way both command bars share:
// the targets the vehicle manager names for control commands (the active vehicle, or every local
// vehicle in cluster mode), the check that there is a vehicle to command, the parameter dialog of
// take-off and return home, then one call per target in list order. Nothing waits for the
// acknowledgements; they come back through each vehicle's response signal. GUI thread only.
class RynFlightCommand
{
public:
    enum Command : int { TakeOff = 0, Suspend, Resume, Land, ReturnHome };

    // In the order the bars show their buttons.
    static const QList<Command> &all();

    using RespSignal = void (VehicleController::*)(int result);
    static RespSignal respSignal(Command command);

    // `vehicle` is the sender's own vehicle (the active one it follows); without it the operator
    // is told that no flight controller is connected. False when nothing was sent: no vehicle, no
    // target, or the dialog was not confirmed.
    static bool send(Command command, MultiVehicleManager *vehicles, const std::shared_ptr<VehicleController> &vehicle);
};
