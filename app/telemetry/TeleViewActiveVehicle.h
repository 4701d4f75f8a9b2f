#pragma once

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <memory>

// How the telemetry views follow the active vehicle. GUI thread.
namespace TeleViewActiveVehicle {

// Hands the slot the current active vehicle once and then every change; nothing without an
// application controller.
template <class View>
void follow(View *view, void (View::*slot)(std::shared_ptr<VehicleController>))
{
    OskApplication *app = oskApp();
    MultiVehicleManager *manager = app && app->appCtrler() ? app->appCtrler()->multiVehicleMgr() : nullptr;
    if (!manager)
        return;
    (view->*slot)(manager->activeVehicle());
    QObject::connect(manager, &MultiVehicleManager::activeVehicleChanged, view, slot);
}

// Moves `held` to `next` and drops the connections from the vehicle left to the view. False, with
// nothing changed, for no vehicle (a view keeps the last one's values) or the vehicle held.
inline bool take(std::shared_ptr<VehicleController> &held, std::shared_ptr<VehicleController> next, QObject *view)
{
    if (!next || next == held)
        return false;
    if (held)
        QObject::disconnect(held.get(), nullptr, view, nullptr);
    held = std::move(next);
    return true;
}

// For views that let go of a vehicle once none is active: moves `held` to `next`, an empty one
// included, and drops the connections from the vehicle left and from its telemetry controller to
// the view. False, with nothing changed, for the vehicle held.
inline bool rebind(std::shared_ptr<VehicleController> &held, std::shared_ptr<VehicleController> next, QObject *view)
{
    if (next == held)
        return false;
    if (held) {
        QObject::disconnect(held.get(), nullptr, view, nullptr);
        if (const auto tele = held->teleCtrler())
            QObject::disconnect(tele.get(), nullptr, view, nullptr);
    }
    held = std::move(next);
    return true;
}

// Whether a view shows live figures: it holds a vehicle and that vehicle's data is not lost.
// Otherwise its figures read "--" and its dials rest in the lost grey.
inline bool isLive(const std::shared_ptr<VehicleController> &vehicle)
{
    return vehicle && vehicle->alive();
}

// The telemetry controller whose items a view shows: none unless the vehicle is live.
inline std::shared_ptr<RynTelemetryController> liveTeleCtrler(const std::shared_ptr<VehicleController> &vehicle)
{
    return isLive(vehicle) ? vehicle->teleCtrler() : nullptr;
}

// Connects a vehicle's liveness and its telemetry changes to a view's slots; nothing for none.
template <class View>
void listen(const std::shared_ptr<VehicleController> &vehicle, View *view, void (View::*aliveSlot)(bool),
            void (View::*teleSlot)(std::shared_ptr<RynTeleBaseDataItem>, int))
{
    if (!vehicle)
        return;
    QObject::connect(vehicle.get(), &VehicleController::vehicleAliveChanged, view, aliveSlot);
    if (const auto tele = vehicle->teleCtrler())
        QObject::connect(tele.get(), &RynTelemetryController::teleDataChanged, view, teleSlot);
}

// rebind, then listen to the vehicle now held. False, with nothing changed, for the vehicle held.
template <class View>
bool rebindListening(std::shared_ptr<VehicleController> &held, std::shared_ptr<VehicleController> next, View *view,
                     void (View::*aliveSlot)(bool), void (View::*teleSlot)(std::shared_ptr<RynTeleBaseDataItem>, int))
{
    if (!rebind(held, std::move(next), view))
        return false;
    listen(held, view, aliveSlot, teleSlot);
    return true;
}

// Whether a view holds a vehicle whose data is lost: what reaches the view then is no longer
// shown as live.
inline bool isLost(const std::shared_ptr<VehicleController> &vehicle)
{
    return vehicle && !vehicle->alive();
}

} // namespace TeleViewActiveVehicle
