/*
 * Turns plain method calls into signals, so caller and receiver need not know each other. The
 * locate, open, track and zone methods keep nothing and pass their arguments on unchanged. The
 * dashboard and cluster flags are stored before their signal goes out, so a slot that reads a flag
 * back already sees the new value.
 */
#include "app/mainctrl/RynMainCtrlViewController.h"

RynMainCtrlViewController::RynMainCtrlViewController(QObject *parent) : QObject(parent) {}

void RynMainCtrlViewController::locateVehicle()
{
    emit locateVehicleRequested();
}

void RynMainCtrlViewController::locateVehicleOnMap(double latitude, double longitude)
{
    emit vehicleLocateOnMapRequested(latitude, longitude);
}

void RynMainCtrlViewController::locateHome()
{
    emit locateHomeRequested();
}
void RynMainCtrlViewController::locateActiveRoute()
{
    emit locateActiveRouteRequested();
}
void RynMainCtrlViewController::openSimpleDataPanel()
{
    emit openSimpleDataPanelRequested();
}
void RynMainCtrlViewController::openMissionMgrPanel()
{
    emit openMissionMgrPanelRequested();
}

void RynMainCtrlViewController::openCategoryTeleDataTableWidget(int category)
{
    emit openCategoryTeleDataTableWidgetRequested(category);
}

void RynMainCtrlViewController::openCustomTeleDataListWidget()
{
    emit openCustomTeleDataListWidgetRequested();
}
void RynMainCtrlViewController::clearTrack()
{
    emit clearTrackRequested();
}
void RynMainCtrlViewController::setTrackEnabled(bool enabled)
{
    emit setTrackEnabledRequested(enabled);
}
void RynMainCtrlViewController::openUavVideoGrid()
{
    emit uavVideoGridOpenRequested();
}
void RynMainCtrlViewController::enterNfzBoxSelectMode()
{
    // Entering and leaving share one signal and differ only in its argument; the mode itself is
    // not remembered here.
    emit nfzBoxSelectModeRequested(true);
}
void RynMainCtrlViewController::exitNfzBoxSelectMode()
{
    emit nfzBoxSelectModeRequested(false);
}

// The flag starts as true, so a first call with true emits nothing and a first call with false
// emits once.
void RynMainCtrlViewController::setDataDashboardVisible(bool visible)
{
    if (m_dataDashboardVisible == visible) {
        return;
    }
    // Stored before the emit so that a slot calling back with the same value stops at the check
    // above instead of recursing.
    m_dataDashboardVisible = visible;
    emit dataDashboardVisibilityRequested(visible);
}

void RynMainCtrlViewController::showDataDashboard()
{
    setDataDashboardVisible(true);
}
void RynMainCtrlViewController::hideDataDashboard()
{
    setDataDashboardVisible(false);
}

// Later calls compare against this value: after a silent false, showDataDashboard emits and
// hideDataDashboard does not.
void RynMainCtrlViewController::setDataDashboardVisibleSilently(bool visible)
{
    m_dataDashboardVisible = visible;
}

void RynMainCtrlViewController::setClusterDataPanelVisible(bool visible)
{
    m_clusterDataPanelVisible = visible;
    // No comparison guards this emit, so a slot of this signal must not call the setter again.
    emit clusterDataPanelToggleRequested(visible);
}

void RynMainCtrlViewController::onMapNfzZonesSelected(const std::vector<qint64> &zoneIds, int zoneCount,
                                                      int vertexTotal)
{
    emit nfzZonesSelected(zoneIds, zoneCount, vertexTotal);
}
