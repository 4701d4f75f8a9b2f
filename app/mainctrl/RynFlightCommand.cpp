/*
 * Maps each flight command to its log name, its response signal and its VehicleController call.
 * send() fixes the target list, checks it against the sender's vehicle, asks for parameters where
 * the command needs them, and only then calls the targets. A refused check or an unconfirmed
 * dialog returns before the first call, so a command never reaches just some of the targets that
 * way.
 */
#include "app/mainctrl/RynFlightCommand.h"

#include "app/common/OskPanelUtils.h"
#include "app/mainctrl/RynReturnDialog.h"
#include "app/mainctrl/RynTakeOffDialog.h"

#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <spdlog/spdlog.h>

namespace {

const char *logName(RynFlightCommand::Command command)
{
    switch (command) {
    case RynFlightCommand::TakeOff: return "takeoff";
    case RynFlightCommand::Suspend: return "suspend";
    case RynFlightCommand::Resume: return "resume";
    case RynFlightCommand::Land: return "land";
    case RynFlightCommand::ReturnHome: return "return home";
    }
    return "?";
}

} // namespace

const QList<RynFlightCommand::Command> &RynFlightCommand::all()
{
    // Built once on the first call and kept, so callers may hold on to the returned reference.
    static const QList<Command> commands{TakeOff, Suspend, Resume, Land, ReturnHome};
    return commands;
}

RynFlightCommand::RespSignal RynFlightCommand::respSignal(Command command)
{
    switch (command) {
    case TakeOff: return &VehicleController::takeoffResp;
    case Suspend: return &VehicleController::suspendResp;
    case Resume: return &VehicleController::resumeResp;
    case Land: return &VehicleController::landResp;
    case ReturnHome: return &VehicleController::returnHomeResp;
    }
    return nullptr;
}

bool RynFlightCommand::send(Command command, MultiVehicleManager *vehicles,
                            const std::shared_ptr<VehicleController> &vehicle)
{
    // The list is taken before a dialog opens, so its shared pointers keep the targets alive
    // meanwhile and a change of active vehicle does not redirect the command. Without a manager
    // the list is empty.
    const QList<std::shared_ptr<VehicleController>> targets =
        vehicles ? vehicles->vehiclesForControlCommand() : QList<std::shared_ptr<VehicleController>>();
    if (!checkCommandVehicles(targets, vehicle))
        return false;

    switch (command) {
    case TakeOff: {
        RynTakeOffDialog dialog(nullptr);
        // The dialog is asked once and its values go to every target alike.
        if (RynCmdParamsDialog::run(dialog) != QDialog::Accepted)
            return false;
        for (const auto &target : targets)
            target->takeoff(dialog.height(), dialog.speed());
        break;
    }
    case Suspend:
        for (const auto &target : targets)
            target->suspend();
        break;
    case Resume:
        for (const auto &target : targets)
            target->resume();
        break;
    case Land:
        for (const auto &target : targets)
            target->land();
        break;
    case ReturnHome: {
        RynReturnDialog dialog(nullptr);
        if (RynCmdParamsDialog::run(dialog) != QDialog::Accepted)
            return false;
        for (const auto &target : targets)
            target->returnHome(dialog.latitude(), dialog.longitude(), dialog.altitude());
        break;
    }
    }
    spdlog::info("<MainCtrl> {} sent to {} vehicle(s)", logName(command), targets.size());
    return true;
}
