/*
 * Builds the main control page: a status bar and map canvas in a layout, panels, buttons and a
 * toolbar floating over them, and tool windows made on demand. Requests arrive mostly as signals
 * of the view controller m_viewCtrl and end in calls on the map canvas or in showing and placing a
 * widget. handleActiveVehicleChanged() keeps m_vehicle and the open table windows on the vehicle
 * in use. The floating parts are outside the layout, so the place functions must position them,
 * again on each resize. Construction order matters: widgets, vehicle, connections, then display
 * mode.
 */
#include "app/mainctrl/RynMainCtrlForm.h"
#include "app/common/OskAppAccess.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindowViewController.h"
#include "app/mainctrl/RynAlertPanel.h"
#include "app/mainctrl/RynDataDashboard.h"
#include "app/mainctrl/RynMainCtrlToolBar.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/mainctrl/RynStatusTopBar.h"
#include "app/mainctrl/RynTeleDataObservePanel.h"
#include "app/mainctrl/cluster/VehicleClusterWidget.h"
#include "app/map/MapCanvasWidget.h"
#include "app/map/MapLayerControlWidget.h"
#include "app/missions/RynMissionManagePanel.h"
#include "app/telemetry/CustomTeleDataListWidget.h"
#include "app/telemetry/RynTeleDataTableWidget.h"
#include "app/telemetry/SimpleTeleDataPanel.h"
#include "app/telemetry/TeleViewActiveVehicle.h"
#include "app/video/UavVideoGridWidget.h"

#include "KovWidgets/basic/KovMaskWidget.h"
#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <algorithm>

namespace {

constexpr int kMaskHeight = 200;
constexpr int kPanelWidth = 340;
constexpr int kObservePanelExpandedHeight = 174;
constexpr int kMargin = 12;
constexpr int kClusterPanelWidth = 360;
constexpr int kClusterPanelHeight = 400;
constexpr QSize kTableWindowSize(480, 720);
constexpr QSize kCustomListWindowSize(500, 720);
constexpr QSize kMissionMgrWindowSize(640, 720);
constexpr QPoint kFirstToolWindowOffset(400, 32);
constexpr QPoint kCustomListWindowOffset(460, 92);

// One table window per telemetry message; the windows open in a cascade so none hides another.
struct TableWindowSpec
{
    int category;
    const char *title;
    QPoint offset;
};

// The row number is also the index into m_tableWindows and the number the open functions pass to
// openTableWindow(), so a new row or another order must be carried through to them. Each row opens
// 10 px further right and down than the one before: row 0 at (400, 32), row 5 at (450, 82). The
// titles are marked for the RynMainCtrlForm context because its tr() looks them up.
constexpr TableWindowSpec kTableWindows[RynMainCtrlForm::kTableWindowCount] = {
    {0x21, QT_TRANSLATE_NOOP("RynMainCtrlForm", "AHRS数据"), QPoint(400, 32)},
    {0x22, QT_TRANSLATE_NOOP("RynMainCtrlForm", "位置数据"), QPoint(410, 42)},
    {0x23, QT_TRANSLATE_NOOP("RynMainCtrlForm", "期望位姿数据"), QPoint(420, 52)},
    {0x24, QT_TRANSLATE_NOOP("RynMainCtrlForm", "遥控器数据"), QPoint(430, 62)},
    {0x25, QT_TRANSLATE_NOOP("RynMainCtrlForm", "飞行状态数据"), QPoint(440, 72)},
    {0x2F, QT_TRANSLATE_NOOP("RynMainCtrlForm", "预留数据"), QPoint(450, 82)},
};

// Searches the rows because the categories have a gap: 0x25 gives 4, 0x2F gives 5, and a category
// without a row, such as 0x26, gives -1.
int tableIndexOf(int category)
{
    for (int i = 0; i < RynMainCtrlForm::kTableWindowCount; ++i) {
        if (kTableWindows[i].category == category) {
            return i;
        }
    }
    return -1;
}

// The window clears the page's pointer when it goes, so the next request builds a new one.
template <typename Window>
void forgetWhenDestroyed(RynMainCtrlForm *page, Window *&slot)
{
    // The lambda keeps a reference to the page's pointer, not a copy, so slot must be a member of
    // the page and must already hold the window when this is called.
    QObject::connect(slot, &QObject::destroyed, page, [&slot] { slot = nullptr; });
}

} // namespace

RynMainCtrlForm::RynMainCtrlForm(QWidget *parent)
    : QWidget(parent)
    , m_viewCtrl(oskAppViewCtrler()->mainCtrlViewController())
{
    initUi();
    // The change signal is connected further down, so a vehicle that is already active is taken by
    // hand; otherwise the page would follow none until the next change.
    if (MultiVehicleManager *vehicles = vehicleManager()) {
        handleActiveVehicleChanged(vehicles->activeVehicle());
    }
    // Connected before the mode is applied: the cluster toggle the mode asks for must reach
    // this page at once.
    initConnections();
    applyControlDisplayMode();
}

RynMainCtrlForm::~RynMainCtrlForm()
{
    if (m_videoGrid) {
        // The players must stop while the wall and its page still stand; libmpv's threads may
        // still be calling back into them.
        m_videoGrid->prepareForClose();
    }
    // The children go with QWidget's part of this page, when this class is already gone: what
    // they say on the way out (destroyed, size changes) must not reach its slots.
    for (QObject *child : children()) {
        disconnect(child, nullptr, this, nullptr);
    }
    m_vehicle.reset();
}

// Null both for a category without a row and for a window that is not open. 0x23 is row 2, so it
// returns m_tableWindows[2].
RynTeleDataTableWidget *RynMainCtrlForm::tableWindow(int category) const
{
    const int index = tableIndexOf(category);
    return index < 0 ? nullptr : m_tableWindows[size_t(index)];
}

// ---- Building --------------------------------------------------------------------------------

void RynMainCtrlForm::initUi()
{
    setProperty("background", QStringLiteral("true"));
    setObjectName(QStringLiteral("rynMainCtrlForm"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    m_statusTopBar = new RynStatusTopBar(this);
    layout->addWidget(m_statusTopBar);
    m_mapCanvas = new MapCanvasWidget(this);
    layout->addWidget(m_mapCanvas);

    // From here on the widgets are children of the page but not in its layout. They are stacked by
    // raise(), where a later call goes on top of an earlier one, so the mask comes first and stays
    // below the panels.
    m_bottomMask = new KovMaskWidget(this);
    m_bottomMask->setFixedHeight(kMaskHeight);
    placeBottomMask();
    m_bottomMask->raise();

    m_dataDashboard = new RynDataDashboard(this);
    m_dataDashboard->setObjectName(QStringLiteral("dataDashboard"));
    m_dataDashboard->setWindowTitle(tr("姿态仪表"));
    m_dataDashboard->setFixedSize(200, 200);
    placeDataDashboard();
    m_dataDashboard->raise();

    m_observePanel = new RynTeleDataObservePanel(this);
    m_observePanel->setObjectName(QStringLiteral("teleDataObservePanel"));
    m_observePanel->setWindowTitle(tr("数据观察"));
    placeObservePanel();
    m_observePanel->raise();

    m_alertPanel = new RynAlertPanel(this);
    m_alertPanel->setObjectName(QStringLiteral("rynAlertPanel"));
    m_alertPanel->setWindowTitle(tr("告警信息"));
    m_alertPanel->setVehicleManager(vehicleManager());
    placeAlertPanel();
    m_alertPanel->raise();

    m_clusterExpandButton =
        new KovImageButton({{KovButtonDetailNormal, QStringLiteral(":/images/mainwin/expand_from_right_enabled.svg")},
                            {KovButtonDetailHover, QStringLiteral(":/images/mainwin/expand_from_right_hoverd.svg")},
                            {KovButtonDetailPressed, QStringLiteral(":/images/mainwin/expand_from_right_hoverd.svg")}},
                           KovButtonModeFill, this);
    m_clusterExpandButton->setFixedSize(40, 40);
    m_clusterExpandButton->setToolTipText(tr("展开"));
    m_clusterExpandButton->hide();
    m_clusterExpandButton->raise();
    placeExpandButton();

    m_toolBar = new RynMainCtrlToolBar(this);
    m_toolBar->raise();
    placeToolBar();

    m_mouseTipLabel = new QLabel(this);
    m_mouseTipLabel->setObjectName(QStringLiteral("mouseTipLabel"));
    // The read-out lies over the map whose mouse position it reports, so it must let mouse events
    // through; otherwise it would cut the map off from the mouse in that corner.
    m_mouseTipLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_mouseTipLabel->hide();
    placeMouseTipLabel();
    m_mouseTipLabel->raise();

    m_mapLayerControl = new MapLayerControlWidget(this);
    m_mapLayerControl->raise();
    placeMapLayerControl();

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/RynMainCtrlForm.css"));
}

void RynMainCtrlForm::initConnections()
{
    if (OskAppController *ctrl = appController()) {
        connect(ctrl, &OskAppController::controlDisplayModeChanged, this, [this] { applyControlDisplayMode(); });
    }
    if (MultiVehicleManager *vehicles = vehicleManager()) {
        connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this,
                &RynMainCtrlForm::handleActiveVehicleChanged);
    }

    RynMainCtrlViewController *view = m_viewCtrl;
    connect(view, &RynMainCtrlViewController::locateVehicleRequested, this,
            &RynMainCtrlForm::onLocateVehicleBtnClicked);
    connect(view, &RynMainCtrlViewController::locateHomeRequested, this, &RynMainCtrlForm::onLocateHomeBtnClicked);
    connect(view, &RynMainCtrlViewController::locateActiveRouteRequested, this,
            &RynMainCtrlForm::onLocateActiveRouteBtnClicked);
    connect(view, &RynMainCtrlViewController::clearTrackRequested, this, &RynMainCtrlForm::onClearTrackBtnClicked);
    connect(view, &RynMainCtrlViewController::setTrackEnabledRequested, this, &RynMainCtrlForm::onSetTrackEnabled);
    connect(view, &RynMainCtrlViewController::openSimpleDataPanelRequested, this,
            &RynMainCtrlForm::handleSimpleTeleDataPanelOpenRequired);
    connect(view, &RynMainCtrlViewController::openMissionMgrPanelRequested, this,
            &RynMainCtrlForm::openMissionMgrPanel);
    connect(view, &RynMainCtrlViewController::openCategoryTeleDataTableWidgetRequested, this,
            &RynMainCtrlForm::handleCategoryTeleDataTableWidgetRequested);
    connect(view, &RynMainCtrlViewController::openCustomTeleDataListWidgetRequested, this,
            &RynMainCtrlForm::openCustomTeleDataListWidget);
    connect(view, &RynMainCtrlViewController::clusterDataPanelToggleRequested, this,
            &RynMainCtrlForm::handleClusterDataPanelToggleRequested);
    connect(view, &RynMainCtrlViewController::dataDashboardVisibilityRequested, this,
            &RynMainCtrlForm::applyDataDashboardVisibility);

    connect(oskAppViewCtrler()->mainWindowViewController(), &OskMainWindowViewController::noFlyZoneSyncFinished, this,
            [this](bool) {
                if (m_mapCanvas) {
                    m_mapCanvas->refreshNfzOverlay();
                }
            });
    connect(view, &RynMainCtrlViewController::nfzBoxSelectModeRequested, this,
            &RynMainCtrlForm::onNfzBoxSelectModeRequested);
    connect(view, &RynMainCtrlViewController::uavVideoGridOpenRequested, this, &RynMainCtrlForm::showUavVideoGrid);
    if (m_mapCanvas) {
        connect(m_mapCanvas, &MapCanvasWidget::nfzZonesSelected, view,
                &RynMainCtrlViewController::onMapNfzZonesSelected);
    }

    if (m_clusterExpandButton) {
        connect(m_clusterExpandButton, &KovImageButton::clicked, this, &RynMainCtrlForm::onClusterExpandButtonClicked);
    }
    if (m_observePanel) {
        connect(m_observePanel, &RynTeleDataObservePanel::listExpandedChanged, this, [this] { placeObservePanel(); });
    }
    if (m_alertPanel) {
        connect(m_alertPanel, &RynAlertPanel::contentExpandedChanged, this, [this] { placeAlertPanel(); });
    }
    if (m_mapLayerControl && m_mapCanvas) {
        connect(m_mapLayerControl, &MapLayerControlWidget::mapLayerStyleChanged, m_mapCanvas,
                &MapCanvasWidget::setMapLayerStyle);
        connect(m_mapLayerControl, &MapLayerControlWidget::expandedChanged, this, [this] { placeMapLayerControl(); });
    }
    if (m_mapCanvas) {
        connect(m_mapCanvas, &MapCanvasWidget::mapMousePositionHovered, this, &RynMainCtrlForm::showMouseTip);
    }
}

// ---- Presentation modes --------------------------------------------------------------------

void RynMainCtrlForm::applyControlDisplayMode()
{
    OskAppController *ctrl = appController();
    const OskControlDisplayMode mode = ctrl ? ctrl->controlDisplayMode() : OskControlDisplayMode::Single;
    if (mode == OskControlDisplayMode::Cluster) {
        m_viewCtrl->setClusterDataPanelVisible(true);
        if (m_dataDashboard) {
            m_dataDashboard->hide();
        }
        // The view controller must be told as well, because
        // handleClusterDataPanelToggleRequested() asks it whether the dashboard may come back when
        // the cluster panel is collapsed.
        m_viewCtrl->setDataDashboardVisibleSilently(false);
        if (m_observePanel) {
            m_observePanel->hide();
        }
        if (m_alertPanel) {
            m_alertPanel->hide();
        }
        return;
    }
    m_viewCtrl->setClusterDataPanelVisible(false);
    if (m_dataDashboard) {
        m_dataDashboard->show();
    }
    m_viewCtrl->setDataDashboardVisibleSilently(true);
    if (m_observePanel) {
        m_observePanel->show();
        placeObservePanel();
    }
    if (m_alertPanel) {
        m_alertPanel->show();
        placeAlertPanel();
    }
}

void RynMainCtrlForm::applyDataDashboardVisibility(bool visible)
{
    if (!m_dataDashboard) {
        return;
    }
    // The cluster panel wins: a request to show the dashboard leaves it hidden while that panel is
    // up. isVisibleTo() tells whether the panel would show once the page does, whereas isVisible()
    // is false as long as the page itself is hidden.
    const bool clusterShown = m_clusterPanel && m_clusterPanel->isVisibleTo(this);
    m_dataDashboard->setVisible(visible && !clusterShown);
    if (m_dataDashboard->isVisibleTo(this)) {
        placeDataDashboard();
        m_dataDashboard->raise();
    }
}

void RynMainCtrlForm::handleClusterDataPanelToggleRequested(bool show)
{
    // The panel is built on the first request, even one to hide it. The maximum cluster count is
    // read at that moment only, so this page does not pass a later change of the setting on to it.
    if (!m_clusterPanel) {
        m_clusterPanel = new VehicleClusterWidget(OskSettings::getInstance()->maxClusterCount(), this);
        m_clusterPanel->setObjectName(QStringLiteral("clusterListWidget"));
        m_clusterPanel->setFixedSize(kClusterPanelWidth, kClusterPanelHeight);
        m_clusterPanel->hide();
        m_clusterPanel->raise();
        connect(m_clusterPanel, &VehicleClusterWidget::collapseRequested, this,
                &RynMainCtrlForm::onClusterCollapseRequested);
    }
    // Visibility is set before anything is placed, because placeMouseTipLabel() moves the read-out
    // aside only for a panel that counts as visible.
    m_clusterPanel->setVisible(show);
    if (m_clusterExpandButton) {
        m_clusterExpandButton->setVisible(!show);
        if (show) {
            placeClusterPanel();
        } else {
            placeExpandButton();
        }
    }
    // placeClusterPanel() has already done this when showing; when hiding, this call lets the
    // read-out return to the corner.
    placeMouseTipLabel();
    if (m_dataDashboard) {
        // Collapsing the cluster panel does not bring back a dashboard that the view controller
        // reports as hidden.
        m_dataDashboard->setVisible(!show && m_viewCtrl->isDataDashboardVisible());
        if (m_dataDashboard->isVisibleTo(this)) {
            placeDataDashboard();
            m_dataDashboard->raise();
        }
    }
    if (show) {
        m_clusterPanel->raise();
    } else if (m_clusterExpandButton) {
        m_clusterExpandButton->raise();
    }
}

// Goes through the view controller instead of hiding the panel here, so that its state and the
// widgets change together; the widgets are handled in handleClusterDataPanelToggleRequested().
void RynMainCtrlForm::onClusterCollapseRequested()
{
    m_viewCtrl->setClusterDataPanelVisible(false);
}
void RynMainCtrlForm::onClusterExpandButtonClicked()
{
    m_viewCtrl->setClusterDataPanelVisible(true);
}

// ---- Map actions ---------------------------------------------------------------------------

void RynMainCtrlForm::onLocateVehicleBtnClicked()
{
    if (m_mapCanvas) {
        m_mapCanvas->centerOnUav();
    }
}

void RynMainCtrlForm::onLocateHomeBtnClicked()
{
    if (m_mapCanvas) {
        m_mapCanvas->centerOnHome();
    }
}

void RynMainCtrlForm::onLocateActiveRouteBtnClicked()
{
    if (m_mapCanvas) {
        m_mapCanvas->fitMapToActiveRouteWayPoints();
    }
}

void RynMainCtrlForm::onClearTrackBtnClicked()
{
    if (m_mapCanvas) {
        m_mapCanvas->clearTrack();
    }
}

void RynMainCtrlForm::onSetTrackEnabled(bool enabled)
{
    if (m_mapCanvas) {
        m_mapCanvas->setTrackEnabled(enabled);
    }
}

void RynMainCtrlForm::onNfzBoxSelectModeRequested(bool on)
{
    if (!m_mapCanvas) {
        return;
    }
    if (on) {
        m_mapCanvas->startNfzBoxSelect();
    } else {
        m_mapCanvas->stopNfzBoxSelect();
    }
}

void RynMainCtrlForm::showMouseTip(double a, double b, int level)
{
    // The first two values get seven decimals: 30.5, 114.25 and 12 read "30.5000000  114.2500000
    // 12".
    m_mouseTipLabel->setText(QStringLiteral("%1  %2  %3").arg(a, 0, 'f', 7).arg(b, 0, 'f', 7).arg(level));
    // The label must take the size of its new text first, since placeMouseTipLabel() works out the
    // position from its width and height.
    m_mouseTipLabel->adjustSize();
    placeMouseTipLabel();
    m_mouseTipLabel->show();
    m_mouseTipLabel->raise();
}

// ---- Following the active vehicle ----------------------------------------------------------

void RynMainCtrlForm::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    // The code below uses vehicle and m_vehicle without a null check, so it relies on take()
    // returning true only when both hold a vehicle. On false the windows, their lost state and the
    // connections stay as they were.
    if (!TeleViewActiveVehicle::take(m_vehicle, vehicle, this)) {
        return;
    }
    for (int i = 0; i < kTableWindowCount; ++i) {
        if (RynTeleDataTableWidget *window = m_tableWindows[size_t(i)]) {
            window->setTeleDataItem(RynTeleDataTableWidget::vehicleDataItem(vehicle, kTableWindows[i].category));
        }
    }
    // The signal connected next reports later changes, so the present state is applied by hand to
    // windows still marked for the former vehicle.
    showTableWindowsLost(!m_vehicle->alive());
    connect(vehicle.get(), &VehicleController::vehicleAliveChanged, this,
            [this](bool alive) { showTableWindowsLost(!alive); });
    // Only the vehicle followed now may move the map on its first fix.
    connect(vehicle.get(), &VehicleController::vehicleFirstPositionFixedAfterConnected, this,
            &RynMainCtrlForm::centerOnFirstPositionFix);
}

// The values gathered here serve the log line alone; centerOnUav() is called without them. The
// starting values, -1 and 0, are logged when the vehicle or its telemetry items are missing.
void RynMainCtrlForm::centerOnFirstPositionFix()
{
    int vehicleId = -1;
    double lat = 0;
    double lon = 0;
    double homeLat = 0;
    double homeLon = 0;
    int positionState = -1;
    if (m_vehicle) {
        vehicleId = m_vehicle->vehicleId();
        if (const auto tele = m_vehicle->teleCtrler()) {
            if (const auto pos = tele->posDataItem()) {
                lat = pos->lat();
                lon = pos->lon();
                homeLat = pos->homeLat();
                homeLon = pos->homeLon();
            }
            if (const auto status = tele->flightStatusDataItem()) {
                positionState = status->positionState();
            }
        }
    }
    spdlog::debug("<RynMainCtrlForm> vehicle first position fixed after connected, center on uav: vehicleId={}, "
                  "tele=[{:.6f},{:.6f}], home=[{:.6f},{:.6f}], positionState={}",
                  vehicleId, lat, lon, homeLat, homeLon, positionState);
    if (m_mapCanvas) {
        m_mapCanvas->centerOnUav();
    }
}

// ---- Tool windows --------------------------------------------------------------------------

int RynMainCtrlForm::statusTopBarHeight() const
{
    return m_statusTopBar ? m_statusTopBar->height() : 0;
}

// Tool windows are top-level and take screen coordinates, so the page point is mapped first. With
// the page at (100, 50) on the screen, a pageY of 40 gives (100, 90), and adding an offset of
// (400, 32) gives (500, 122).
QPoint RynMainCtrlForm::toolWindowAnchor(int pageY) const
{
    return mapToGlobal(QPoint(0, pageY));
}

// Each case must agree with the row its function passes on: 0x24 calls openRcDataTableWidget(),
// which opens row 3, and that row supplies the title and the category of the data. A category
// without a case is ignored.
void RynMainCtrlForm::handleCategoryTeleDataTableWidgetRequested(int category)
{
    switch (category) {
    case 0x21: openAhrsDataTableWidget(); break;
    case 0x22: openPosDataTableWidget(); break;
    case 0x23: openTargetStabilizeDataTableWidget(); break;
    case 0x24: openRcDataTableWidget(); break;
    case 0x25: openFlightStatusDataTableWidget(); break;
    case 0x2F: openResDataTableWidget(); break;
    default: break;
    }
}

void RynMainCtrlForm::openAhrsDataTableWidget()
{
    openTableWindow(0);
}
void RynMainCtrlForm::openPosDataTableWidget()
{
    openTableWindow(1);
}
void RynMainCtrlForm::openTargetStabilizeDataTableWidget()
{
    openTableWindow(2);
}
void RynMainCtrlForm::openRcDataTableWidget()
{
    openTableWindow(3);
}
void RynMainCtrlForm::openFlightStatusDataTableWidget()
{
    openTableWindow(4);
}
void RynMainCtrlForm::openResDataTableWidget()
{
    openTableWindow(5);
}

// An open window is only shown again; a new one is built and bound to its data first. index is not
// checked and must be from 0 to kTableWindowCount - 1.
void RynMainCtrlForm::openTableWindow(int index)
{
    const TableWindowSpec &spec = kTableWindows[index];
    // A reference to the array element, so that the new window lands in the member and
    // forgetWhenDestroyed() clears that member, not a local copy.
    RynTeleDataTableWidget *&window = m_tableWindows[size_t(index)];
    if (!window) {
        window = new RynTeleDataTableWidget(this);
        window->setWindowTitle(tr(spec.title));
        window->resize(kTableWindowSize);
        window->setTitleVisible(false);
        window->move(toolWindowAnchor(statusTopBarHeight()) + spec.offset);
        window->setWindowFlags(window->windowFlags() | Qt::Tool);
        window->setAttribute(Qt::WA_DeleteOnClose);
        forgetWhenDestroyed(this, window);
        // The followed vehicle comes first; without one the item of the same category comes from
        // the application's tool box. With neither, the window opens without an item and gets one
        // from handleActiveVehicleChanged() once a vehicle is taken.
        if (m_vehicle) {
            window->setTeleDataItem(RynTeleDataTableWidget::vehicleDataItem(m_vehicle, spec.category));
            window->setLost(!m_vehicle->alive());
        } else if (OskApplication *app = oskApp(); app && app->toolBox()) {
            if (const auto box = app->toolBox()->teleDataItemBox()) {
                window->setTeleDataItem(box->getDataItem(spec.category));
            }
        }
    }
    window->show();
}

void RynMainCtrlForm::showTableWindowsLost(bool lost)
{
    for (RynTeleDataTableWidget *window : m_tableWindows) {
        if (window) {
            window->setLost(lost);
        }
    }
}

void RynMainCtrlForm::openCustomTeleDataListWidget()
{
    if (!m_customTeleDataListWidget) {
        m_customTeleDataListWidget = new CustomTeleDataListWidget(this);
        m_customTeleDataListWidget->setWindowTitle(tr("自定义数据"));
        m_customTeleDataListWidget->resize(kCustomListWindowSize);
        m_customTeleDataListWidget->move(toolWindowAnchor(statusTopBarHeight()) + kCustomListWindowOffset);
        m_customTeleDataListWidget->setWindowFlags(m_customTeleDataListWidget->windowFlags() | Qt::Tool);
        m_customTeleDataListWidget->setAttribute(Qt::WA_DeleteOnClose);
        forgetWhenDestroyed(this, m_customTeleDataListWidget);
    }
    m_customTeleDataListWidget->show();
}

void RynMainCtrlForm::handleSimpleTeleDataPanelOpenRequired()
{
    if (!m_simpleTeleDataPanel) {
        m_simpleTeleDataPanel = new SimpleTeleDataPanel(this);
        m_simpleTeleDataPanel->setWindowTitle(tr("飞行数据"));
        m_simpleTeleDataPanel->resize(kTableWindowSize);
        m_simpleTeleDataPanel->move(toolWindowAnchor(statusTopBarHeight()) + kFirstToolWindowOffset);
        m_simpleTeleDataPanel->setWindowFlags(m_simpleTeleDataPanel->windowFlags() | Qt::Tool);
        m_simpleTeleDataPanel->setAttribute(Qt::WA_DeleteOnClose);
        forgetWhenDestroyed(this, m_simpleTeleDataPanel);
    }
    m_simpleTeleDataPanel->show();
}

void RynMainCtrlForm::openMissionMgrPanel()
{
    if (!m_missionMgrPanel) {
        // Closing only hides this one, so the operator's selection and progress survive.
        m_missionMgrPanel = new RynMissionManagePanel(this);
        m_missionMgrPanel->setWindowTitle(tr("航线管理"));
        m_missionMgrPanel->resize(kMissionMgrWindowSize);
        // Anchored at the page's top edge, unlike the data windows, which start from the height of
        // the status bar.
        m_missionMgrPanel->move(toolWindowAnchor(0) + kFirstToolWindowOffset);
        m_missionMgrPanel->setWindowFlags(m_missionMgrPanel->windowFlags() | Qt::Tool);
        forgetWhenDestroyed(this, m_missionMgrPanel);
    }
    m_missionMgrPanel->show();
}

void RynMainCtrlForm::showUavVideoGrid()
{
    if (!m_videoGrid) {
        createUavVideoGrid();
    }
    // Done on every request, so a wall that is already open but was moved returns to its place
    // over the page.
    placeUavVideoGrid();
    m_videoGrid->show();
    m_videoGrid->raise();
}

void RynMainCtrlForm::createUavVideoGrid()
{
    if (m_videoGrid) {
        return;
    }
    // The wall deletes itself through its own close button, after stopping its players.
    m_videoGrid = new UavVideoGridWidget(this);
    // Replaces the window flags, where the other tool windows add Qt::Tool to theirs, so the wall
    // has no frame. The attribute below lets it appear without taking activation from the current
    // window.
    m_videoGrid->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    m_videoGrid->setAttribute(Qt::WA_ShowWithoutActivating);
    m_videoGrid->hide();
    forgetWhenDestroyed(this, m_videoGrid);
}

// ---- Placement -----------------------------------------------------------------------------

void RynMainCtrlForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBottomMask();
    placeDataDashboard();
    // The alert panel needs no call of its own here, because placeObservePanel() ends by placing
    // it.
    placeObservePanel();
    placeUavVideoGrid();
    placeToolBar();
    // Must come before the mouse read-out, which gives way to the panel's new geometry. The
    // separate placeMouseTipLabel() call is still needed, since this one returns early while no
    // cluster panel has been built.
    placeClusterPanel();
    placeExpandButton();
    placeMouseTipLabel();
    placeMapLayerControl();
}

void RynMainCtrlForm::placeBottomMask()
{
    if (m_bottomMask) {
        m_bottomMask->resize(width(), kMaskHeight);
        m_bottomMask->move(0, height() - kMaskHeight);
    }
}

void RynMainCtrlForm::placeToolBar()
{
    if (m_toolBar) {
        m_toolBar->move((width() - m_toolBar->width()) / 2, height() - m_toolBar->height() - 20);
    }
}

void RynMainCtrlForm::placeDataDashboard()
{
    if (m_dataDashboard) {
        // The dashboard is 200 px wide, so 60 px stay free on its right. The 40 px expand button
        // starts at width() - 52 in that strip, which leaves 8 px between the two and kMargin at
        // the page's edge; change these numbers together.
        m_dataDashboard->move(width() - 260, kMargin);
    }
}

void RynMainCtrlForm::placeObservePanel()
{
    if (!m_observePanel) {
        return;
    }
    m_observePanel->setFixedWidth(kPanelWidth);
    m_observePanel->move(40, kMargin);
    m_observePanel->setPanelHeight(kObservePanelExpandedHeight);
    m_observePanel->raise();
    // The alert panel hangs from this panel's lower edge, so it has to follow whenever the height
    // changes here.
    placeAlertPanel();
}

void RynMainCtrlForm::placeAlertPanel()
{
    if (!m_alertPanel || !m_observePanel) {
        return;
    }
    m_alertPanel->setFixedWidth(kPanelWidth);
    m_alertPanel->setFixedHeight(m_alertPanel->isContentExpanded() ? RynAlertPanel::expandedHeight()
                                                                   : RynAlertPanel::collapsedHeight());
    // QRect::bottom() is y + height - 1. An observe panel at y 12 that is 174 px high has its
    // bottom at 185, so the alert panel starts at 195 with 9 free rows between them.
    m_alertPanel->move(m_observePanel->x(), m_observePanel->geometry().bottom() + 10);
    m_alertPanel->raise();
}

void RynMainCtrlForm::placeExpandButton()
{
    if (m_clusterExpandButton) {
        m_clusterExpandButton->move(width() - 52, kMargin);
    }
}

void RynMainCtrlForm::placeClusterPanel()
{
    if (!m_clusterPanel) {
        return;
    }
    // The 24 is kMargin above and below: on a page 600 px high the panel gets at most 576 px, and
    // less when its content is shorter. This replaces the fixed height given when the panel was
    // built.
    m_clusterPanel->setFixedHeight(std::min(height() - 24, m_clusterPanel->contentHeight()));
    m_clusterPanel->move(width() - m_clusterPanel->width() - kMargin, kMargin);
    m_clusterPanel->raise();
    placeMouseTipLabel();
}

void RynMainCtrlForm::placeMapLayerControl()
{
    if (m_mapLayerControl) {
        // The y is worked out from the current height, so the lower edge stays 20 px above the
        // page's and the control grows upwards when it expands.
        m_mapLayerControl->move(20, height() - m_mapLayerControl->height() - 20);
        m_mapLayerControl->raise();
    }
}

void RynMainCtrlForm::placeMouseTipLabel()
{
    if (!m_mouseTipLabel) {
        return;
    }
    QRect tip(QPoint(width() - m_mouseTipLabel->width() - 10, height() - m_mouseTipLabel->height() - 10),
              m_mouseTipLabel->size());
    // The cluster panel reaches down to the bottom right corner on a short page: the read-out then
    // sits to its left instead of under it.
    if (m_clusterPanel && m_clusterPanel->isVisibleTo(this) && m_clusterPanel->geometry().intersects(tip)) {
        // QRect::right() is the last column inside the rectangle, hence the extra 1. With the
        // panel at x 628 the right edge becomes 617, a label 200 px wide starts at 418, and
        // columns 618 to 627 form the 10 px gap.
        tip.moveRight(m_clusterPanel->x() - 10 - 1);
    }
    m_mouseTipLabel->move(tip.topLeft());
}

void RynMainCtrlForm::placeUavVideoGrid()
{
    if (!m_videoGrid) {
        return;
    }
    // Centred when the wall fits, else held at the left edge: page 1000 and wall 600 give 200,
    // page 500 and wall 600 give -50, clamped to 0. The inner max() keeps the upper bound from
    // falling below 0, as std::clamp() is undefined when the bounds cross.
    const int x = std::clamp((width() - m_videoGrid->width()) / 2, 0, std::max(width() - m_videoGrid->width(), 0));
    // Just below the status bar if there is room. A 60 px bar asks for 72, but a wall 560 px high
    // on a 600 px page is moved up to 40 to stay within the page.
    const int y = std::clamp(statusTopBarHeight() + kMargin, 0, std::max(height() - m_videoGrid->height(), 0));
    // A top-level window is moved in screen coordinates, a child widget in those of the page.
    if (m_videoGrid->isWindow()) {
        m_videoGrid->move(mapToGlobal(QPoint(x, y)));
    } else {
        m_videoGrid->move(x, y);
    }
}
