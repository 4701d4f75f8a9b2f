#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

// Signal hub of the main control screen: the menu bar and other widgets ask it for map actions
// and panels, the main control screen acts on them. GUI thread only.
class RynMainCtrlViewController : public QObject
{
    Q_OBJECT
public:
    explicit RynMainCtrlViewController(QObject *parent = nullptr);

    bool isClusterDataPanelVisible() const { return m_clusterDataPanelVisible; }
    // Stores the flag and asks for it every time, so a panel out of step is brought back.
    void setClusterDataPanelVisible(bool visible);

    bool isDataDashboardVisible() const { return m_dataDashboardVisible; }
    void showDataDashboard();
    void hideDataDashboard();

    void requestVehicleLocateOnMap(double latitude, double longitude);
    void locateVehicleOnMap(double latitude, double longitude) { requestVehicleLocateOnMap(latitude, longitude); }
    void enterNfzBoxSelectMode();
    void exitNfzBoxSelectMode();

signals:
    void locateVehicleRequested();
    void locateHomeRequested();
    void locateActiveRouteRequested();
    void clearTrackRequested();
    void uavVideoGridOpenRequested();
    void openSimpleDataPanelRequested();
    void openMissionMgrPanelRequested();
    void openCustomTeleDataListWidgetRequested();
    void setTrackEnabledRequested(bool enabled);
    void openCategoryTeleDataTableWidgetRequested(int dataCommand);
    void clusterDataPanelToggleRequested(bool visible);
    void dataDashboardVisibilityRequested(bool visible);
    void vehicleLocateOnMapRequested(double latitude, double longitude);
    void nfzZonesSelected(const std::vector<int64_t> &zoneIds, int zoneCount, int vertexCount);
    void nfzBoxSelectModeRequested(bool enabled);

private:
    void setDataDashboardVisible(bool visible);

    bool m_clusterDataPanelVisible = false;
    bool m_dataDashboardVisible = true;
};
