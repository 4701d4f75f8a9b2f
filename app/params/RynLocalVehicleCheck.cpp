/*
 * Lets a parameter window command only a vehicle whose controller type is Local; a null vehicle is
 * refused like a remote one.
 */
#include "app/params/RynLocalVehicleCheck.h"

#include "app/common/OskPanelUtils.h"

#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <spdlog/spdlog.h>

bool checkLocalVehicleWithToast(const std::shared_ptr<VehicleController> &vehicle, const QString &prefix)
{
    if (vehicle && vehicle->vehicleControllerType() == VehicleController::Local)
        return true;
    // Null also ends here, so the code is read behind a test.
    spdlog::info("<Params> vehicle {} is not a local vehicle, not commanded",
                 vehicle ? vehicle->vehicleCode().toStdString() : std::string());
    KovToast::showText(oskRetMessage(VehicleCmdResult::Refused, prefix));
    return false;
}
