#pragma once

#include <QWidget>

#include <array>
#include <memory>

class CustomTeleDataListWidget;
class KovImageButton;
class KovMaskWidget;
class MapCanvasWidget;
class MapLayerControlWidget;
class QLabel;
class RynAlertPanel;
class RynDataDashboard;
class RynMainCtrlToolBar;
class RynMainCtrlViewController;
class RynMissionManagePanel;
class RynStatusTopBar;
class RynTeleDataObservePanel;
class RynTeleDataTableWidget;
class SimpleTeleDataPanel;
class UavVideoGridWidget;
class VehicleClusterWidget;
class VehicleController;

// The operator's main working surface: the map canvas with floating panels laid over it
// (attitude dashboard, observation and alert panels, command tool bar, map layer control,
// cluster panel, coordinate read-out), and the owner of the tool windows opened from the menu
// bar (telemetry tables, custom list, flight data, route management, video wall). Nobody calls
// it directly: it acts on the main control view controller's signals, follows the active
// vehicle and switches between single and cluster presentation with the control display mode.
//
// Tool windows are made on the first request, shown on every request and forgotten when they
// are destroyed, so a closed window is built anew next time. GUI thread only.
class RynMainCtrlForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTableWindowCount = 6;

    explicit RynMainCtrlForm(QWidget *parent);
    ~RynMainCtrlForm() override;

    // The parts, for tests.
    MapCanvasWidget *mapCanvas() const { return m_mapCanvas; }
    MapLayerControlWidget *mapLayerControl() const { return m_mapLayerControl; }
    RynStatusTopBar *statusTopBar() const { return m_statusTopBar; }
    RynDataDashboard *dataDashboard() const { return m_dataDashboard; }
    RynTeleDataObservePanel *observePanel() const { return m_observePanel; }
    RynAlertPanel *alertPanel() const { return m_alertPanel; }
    KovMaskWidget *bottomMask() const { return m_bottomMask; }
    RynMainCtrlToolBar *toolBar() const { return m_toolBar; }
    KovImageButton *clusterExpandButton() const { return m_clusterExpandButton; }
    QLabel *mouseTipLabel() const { return m_mouseTipLabel; }
    VehicleClusterWidget *clusterPanel() const { return m_clusterPanel; }
    UavVideoGridWidget *videoGrid() const { return m_videoGrid; }
    SimpleTeleDataPanel *simpleTeleDataPanel() const { return m_simpleTeleDataPanel; }
    RynMissionManagePanel *missionMgrPanel() const { return m_missionMgrPanel; }
    CustomTeleDataListWidget *customTeleDataListWidget() const { return m_customTeleDataListWidget; }
    // The table window of a telemetry message id (0x21-0x25, 0x2F) while it exists.
    RynTeleDataTableWidget *tableWindow(int category) const;
    std::shared_ptr<VehicleController> currentVehicle() const { return m_vehicle; }

public slots:
    void openMissionMgrPanel();
    void onLocateVehicleBtnClicked();
    void onLocateHomeBtnClicked();
    void onLocateActiveRouteBtnClicked();
    void onClearTrackBtnClicked();
    void onSetTrackEnabled(bool enabled);
    void handleSimpleTeleDataPanelOpenRequired();
    void handleCategoryTeleDataTableWidgetRequested(int category);
    void openAhrsDataTableWidget();
    void openPosDataTableWidget();
    void openTargetStabilizeDataTableWidget();
    void openRcDataTableWidget();
    void openFlightStatusDataTableWidget();
    void openResDataTableWidget();
    void openCustomTeleDataListWidget();
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void applyDataDashboardVisibility(bool visible);
    void handleClusterDataPanelToggleRequested(bool show);
    void onClusterCollapseRequested();
    void onClusterExpandButtonClicked();
    void onNfzBoxSelectModeRequested(bool on);
    void showUavVideoGrid();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void initUi();
    void initConnections();
    void applyControlDisplayMode();
    void centerOnFirstPositionFix();
    void showMouseTip(double a, double b, int level);
    void createUavVideoGrid();
    void openTableWindow(int index);
    // The open table windows show the followed vehicle's values as lost, or as current.
    void showTableWindowsLost(bool lost);
    // Where tool windows are anchored: the page point just below the status top bar, on screen.
    QPoint toolWindowAnchor(int pageY) const;
    int statusTopBarHeight() const;

    void placeBottomMask();
    void placeToolBar();
    void placeDataDashboard();
    void placeObservePanel();
    void placeAlertPanel();
    void placeExpandButton();
    void placeClusterPanel();
    void placeMapLayerControl();
    void placeMouseTipLabel();
    void placeUavVideoGrid();

    RynMainCtrlViewController *m_viewCtrl = nullptr;
    MapCanvasWidget *m_mapCanvas = nullptr;
    MapLayerControlWidget *m_mapLayerControl = nullptr;
    RynStatusTopBar *m_statusTopBar = nullptr;
    RynDataDashboard *m_dataDashboard = nullptr;
    RynTeleDataObservePanel *m_observePanel = nullptr;
    RynAlertPanel *m_alertPanel = nullptr;
    KovMaskWidget *m_bottomMask = nullptr;
    RynMainCtrlToolBar *m_toolBar = nullptr;
    KovImageButton *m_clusterExpandButton = nullptr;
    QLabel *m_mouseTipLabel = nullptr;
    VehicleClusterWidget *m_clusterPanel = nullptr;
    UavVideoGridWidget *m_videoGrid = nullptr;
    SimpleTeleDataPanel *m_simpleTeleDataPanel = nullptr;
    RynMissionManagePanel *m_missionMgrPanel = nullptr;
    CustomTeleDataListWidget *m_customTeleDataListWidget = nullptr;
    std::array<RynTeleDataTableWidget *, kTableWindowCount> m_tableWindows{};
    std::shared_ptr<VehicleController> m_vehicle;
};
