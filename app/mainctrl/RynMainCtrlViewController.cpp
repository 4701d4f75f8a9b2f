#include "app/mainctrl/RynMainCtrlViewController.h"

RynMainCtrlViewController::RynMainCtrlViewController(QObject *parent)
    : QObject(parent)
{
}

void RynMainCtrlViewController::setClusterDataPanelVisible(bool visible)
{
    m_clusterDataPanelVisible = visible;
    emit clusterDataPanelToggleRequested(visible);
}

void RynMainCtrlViewController::showDataDashboard()
{
    setDataDashboardVisible(true);
}

void RynMainCtrlViewController::hideDataDashboard()
{
    setDataDashboardVisible(false);
}

void RynMainCtrlViewController::setDataDashboardVisible(bool visible)
{
    if (m_dataDashboardVisible == visible) {
        return;
    }
    m_dataDashboardVisible = visible;
    emit dataDashboardVisibilityRequested(visible);
}

void RynMainCtrlViewController::requestVehicleLocateOnMap(double latitude, double longitude)
{
    emit vehicleLocateOnMapRequested(latitude, longitude);
}

void RynMainCtrlViewController::enterNfzBoxSelectMode()
{
    emit nfzBoxSelectModeRequested(true);
}

void RynMainCtrlViewController::exitNfzBoxSelectMode()
{
    emit nfzBoxSelectModeRequested(false);
}
