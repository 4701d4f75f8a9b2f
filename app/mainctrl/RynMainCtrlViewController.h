#pragma once

#include <QObject>
#include <QtGlobal>

#include <vector>

// Signal hub of the main control screen. Widgets that do not know the main control page (menu
// bar, main window, map canvas, route and zone panels, cluster panel) call it; the page and the
// map canvas act on its signals. It also keeps the two presentation flags the page and the menu
// bar share. One per process, handed out by OskAppViewController. GUI thread only: every signal
// reaches its receivers synchronously.
class RynMainCtrlViewController : public QObject
{
    Q_OBJECT
public:
    explicit RynMainCtrlViewController(QObject *parent = nullptr);

    void locateVehicle();
    void locateVehicleOnMap(double latitude, double longitude);
    void locateHome();
    void locateActiveRoute();
    void openSimpleDataPanel();
    void openMissionMgrPanel();
    void openCategoryTeleDataTableWidget(int category);
    void openCustomTeleDataListWidget();
    void clearTrack();
    void setTrackEnabled(bool enabled);
    void openUavVideoGrid();
    void enterNfzBoxSelectMode();
    void exitNfzBoxSelectMode();

    // Edge-triggered: repeated requests for the same state cause one page update.
    void setDataDashboardVisible(bool visible);
    void showDataDashboard();
    void hideDataDashboard();
    // Records what the control display mode did to the dashboard without asking the page again.
    void setDataDashboardVisibleSilently(bool visible);
    bool isDataDashboardVisible() const { return m_dataDashboardVisible; }

    // Level-triggered: asks every time, so a page that starts with the flag already false still
    // builds its cluster panel and shows its expand button.
    void setClusterDataPanelVisible(bool visible);
    bool isClusterDataPanelVisible() const { return m_clusterDataPanelVisible; }

public slots:
    void onMapNfzZonesSelected(const std::vector<qint64> &zoneIds, int zoneCount, int vertexTotal);

signals:
    void locateVehicleRequested();
    void vehicleLocateOnMapRequested(double latitude, double longitude);
    void locateHomeRequested();
    void locateActiveRouteRequested();
    void openSimpleDataPanelRequested();
    void openMissionMgrPanelRequested();
    void openCategoryTeleDataTableWidgetRequested(int category);
    void openCustomTeleDataListWidgetRequested();
    void dataDashboardVisibilityRequested(bool visible);
    void clusterDataPanelToggleRequested(bool show);
    void clearTrackRequested();
    void setTrackEnabledRequested(bool enabled);
    void nfzBoxSelectModeRequested(bool on);
    void nfzZonesSelected(const std::vector<qint64> &zoneIds, int zoneCount, int vertexTotal);
    void uavVideoGridOpenRequested();

private:
    bool m_clusterDataPanelVisible = false;
    bool m_dataDashboardVisible = true;
};
