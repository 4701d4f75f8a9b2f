#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

class MultiVehicleManager;
class OskAppController;
class OskApplication;

// What the command router acts on, passed by value from the server to every request. The station
// hands in its application object, through which the router reaches the application controller
// and its vehicle manager as they are at the moment of each request. A station part that runs
// without the application object (a tool, a test rig) hands in its controller, or only its vehicle
// manager, directly; the methods that need what is missing answer that it is not available.
class VELMORACORE_EXPORT VelmoraCliServiceContext
{
public:
    VelmoraCliServiceContext() = default;
    explicit VelmoraCliServiceContext(OskApplication *app) : m_app(app) {}
    static VelmoraCliServiceContext overAppController(OskAppController *appCtrler);
    static VelmoraCliServiceContext overVehicleManager(MultiVehicleManager *vehicleMgr);

    OskApplication *application() const { return m_app; }
    // Null without an application or before it has a controller.
    OskAppController *appCtrler() const;
    MultiVehicleManager *multiVehicleMgr() const;
    // Whether the station's active link manager has an open link.
    bool isLinkConnected() const;

private:
    OskApplication *m_app = nullptr;
    OskAppController *m_appCtrler = nullptr;
    MultiVehicleManager *m_vehicleMgr = nullptr;
};
