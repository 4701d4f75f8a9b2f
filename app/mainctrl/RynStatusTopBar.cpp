/*
 * Collects the controller, managers and active vehicle once, at construction, and leaves the
 * members null wherever the application, controller or vehicle manager is absent.
 */
#include "app/mainctrl/RynStatusTopBar.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

RynStatusTopBar::RynStatusTopBar(QWidget *parent) : KovWidget(parent)
{
    if (OskApplication *app = oskApp()) {
        m_appCtrler = app->appCtrler();
    }
    if (m_appCtrler) {
        m_multiVehicleMgr = m_appCtrler->multiVehicleMgr();
        m_loginMgr = m_appCtrler->loginMgr();
    }
    if (m_multiVehicleMgr) {
        // The shared pointer keeps this vehicle object alive for as long as the bar holds it.
        m_activeVehicle = m_multiVehicleMgr->activeVehicle();
    }
}

RynStatusTopBar::~RynStatusTopBar() = default;
