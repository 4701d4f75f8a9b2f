/*
 * Looks up the controller, the vehicle manager and the link state anew on each call, starting from
 * the one pointer the context was built over. The pointers are raw and not owned, so their targets
 * must outlive the context and its copies.
 */
#include "VelmoraCore/cli/VelmoraCliServiceContext.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"

VelmoraCliServiceContext VelmoraCliServiceContext::overAppController(OskAppController *appCtrler)
{
    VelmoraCliServiceContext context;
    context.m_appCtrler = appCtrler;
    return context;
}

VelmoraCliServiceContext VelmoraCliServiceContext::overVehicleManager(MultiVehicleManager *vehicleMgr)
{
    VelmoraCliServiceContext context;
    context.m_vehicleMgr = vehicleMgr;
    return context;
}

OskAppController *VelmoraCliServiceContext::appCtrler() const
{
    // An application takes precedence: while it has no controller the result is null, and
    // m_appCtrler is not tried instead.
    return m_app ? m_app->appCtrler() : m_appCtrler;
}

MultiVehicleManager *VelmoraCliServiceContext::multiVehicleMgr() const
{
    if (OskAppController *ctrl = appCtrler())
        return ctrl->multiVehicleMgr();
    return m_vehicleMgr;
}

bool VelmoraCliServiceContext::isLinkConnected() const
{
    if (OskAppController *ctrl = appCtrler())
        return ctrl->isConnected();
    // The same question the controller asks: the factory's active link manager has an open link.
    const auto linkMgr = LinkManagerFactory::getInstance().activeLinkMgr();
    return linkMgr && linkMgr->linkIsOpen();
}
