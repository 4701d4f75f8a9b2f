/*
 * Decides whether a parameter window may command its vehicle, and moves the window's signal
 * connections when the vehicle changes.
 */
#include "app/params/RynParamsWindowUtils.h"

#include "app/common/OskPanelUtils.h"

#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "KovCore/util/KovLogText.h"

#include <spdlog/spdlog.h>

bool checkLocalVehicleWithToast(const std::shared_ptr<VehicleController> &vehicle, const QString &prefix)
{
    // A null vehicle fails here too, which is why the log line below falls back to an empty code.
    if (vehicle && vehicle->vehicleControllerType() == VehicleController::Local)
        return true;
    spdlog::info("<Params> vehicle {} is not a local vehicle, not commanded",
                 vehicle ? KovLogText::escaped(vehicle->vehicleCode()) : std::string());
    KovToast::showText(oskRetMessage(VehicleCmdResult::Refused, prefix));
    return false;
}

bool rebindParamsWindowVehicle(QObject *window, std::shared_ptr<VehicleController> &bound,
                               const std::shared_ptr<VehicleController> &next)
{
    if (!next || next == bound)
        return false;
    // Has to run before the assignment below, because bound is the only way here to reach the old
    // vehicle and its controller.
    if (bound) {
        QObject::disconnect(bound.get(), nullptr, window, nullptr);
        if (const auto params = bound->paramsCtrler())
            QObject::disconnect(params.get(), nullptr, window, nullptr);
    }
    bound = next;
    return true;
}
