#include "VelmoraCore/cli/VelmoraCliServiceContext.h"

#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"

VelmoraCliServiceContext VelmoraCliServiceContext::overVehicleManager(MultiVehicleManager *vehicleMgr)
{
    VelmoraCliServiceContext context;
    context.m_vehicleMgr = vehicleMgr;
    return context;
}

OskAppController *VelmoraCliServiceContext::appCtrler() const
{
    return nullptr;
}

MultiVehicleManager *VelmoraCliServiceContext::multiVehicleMgr() const
{
    return m_vehicleMgr;
}

bool VelmoraCliServiceContext::isLinkConnected() const
{
    const auto linkMgr = LinkManagerFactory::getInstance().activeLinkMgr();
    return linkMgr && linkMgr->linkIsOpen();
}
