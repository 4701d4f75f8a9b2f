#pragma once

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"

// How the windows reach the application's controller and its vehicles: none before the
// application has a controller or once it has gone, so every caller checks.
inline OskAppController *appController()
{
    OskApplication *app = oskApp();
    return app ? app->appCtrler() : nullptr;
}

inline MultiVehicleManager *vehicleManager()
{
    OskAppController *ctrl = appController();
    return ctrl ? ctrl->multiVehicleMgr() : nullptr;
}
