/*
 * Builds the main window and opens the station's other windows when the shared view controllers
 * ask for them. A request arrives as a signal connected in initConnections(), and its slot raises
 * the window it already has or gets a new one from OskWindowSeams. Ownership differs by window:
 * some have no parent and are deleted here, some are children of this window, and some delete
 * themselves when closed and are watched by a QPointer or a destroyed signal. closeEvent() asks
 * first if a vehicle is armed or flying, then closes the windows and quits the application.
 */
#include "app/OskMainWindow.h"
#include "app/common/OskAppAccess.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindowMenuBar.h"
#include "app/OskMainWindowViewController.h"
#include "app/OskWindowSeams.h"
#include "app/map/NfzSyncDialog.h"
#include "app/telemetry/RynTeleDataPlotsPanel.h"
#include "app/vehicle/MyVehicleViewController.h"

#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <spdlog/spdlog.h>

namespace {

constexpr int kLoginPromptDelayMs = 1000;
constexpr int kPlotsOffsetStep = 50;
constexpr int kPlotsOffsetBase = 100;

// show() brings back a window that was closed but kept, and raise() puts one that is already on
// screen in front of the others.
void raiseWindow(QWidget *window)
{
    window->show();
    window->raise();
}

// Takes the pointer by reference to null the member itself: closeEvent() and the destructor both
// call this for the same windows, and the second call must find nothing to delete. A visible
// window is closed first, so that its own close handling runs before it is deleted.
void closeAndDelete(QWidget *&window)
{
    if (!window) {
        return;
    }
    if (window->isVisible()) {
        window->close();
    }
    delete window;
    window = nullptr;
}

// Call this before the window is shown, because setWindowFlags() hides a visible widget.
// Qt::Dialog replaces the earlier flags and turns a child of the main window into a window of its
// own, which otherwise would be drawn inside its parent.
void makeAppModalDialog(QWidget *window)
{
    window->setWindowModality(Qt::ApplicationModal);
    window->setAttribute(Qt::WA_ShowModal);
    window->setWindowFlags(Qt::Dialog);
}

} // namespace

OskMainWindow::OskMainWindow(QWidget *parent) : QMainWindow(parent)
{
    // Without a controller the manager stays null, and initConnections() then leaves out the
    // field-name signal.
    if (OskAppController *ctrl = appController()) {
        m_customNameMgr = ctrl->customNameFieldsConfigMgr();
    }
    initUi();
    // Applies the names known so far by hand, since the signal connected next reports later
    // refreshes only.
    handleResTeleFieldsRefreshed();
    initConnections();
    // Comes last: the login request reaches this window through a signal, so initConnections()
    // must have run before it.
    oskAppViewCtrler()->mainWindowViewController()->promptLoginIfNoHistory(kLoginPromptDelayMs);
}

OskMainWindow::~OskMainWindow()
{
    // Child windows die with QWidget's part of this window, when this class is already gone:
    // their destroyed signals must not reach its slots.
    for (QWidget *panel : std::as_const(m_telePlotsPanels)) {
        disconnect(panel, nullptr, this, nullptr);
    }
    if (m_myVehiclePanel) {
        disconnect(m_myVehiclePanel, nullptr, this, nullptr);
    }
    // A window destroyed without being closed (at the end of a run that quit otherwise) still
    // takes its parentless windows with it.
    closeAndDelete(m_teleDataPanel);
    closeAndDelete(m_paramsManagerPanel);
    closeAndDelete(m_loginDialog);
    closeAndDelete(m_controlPanel);
    for (QPointer<QWidget> *window : {&m_calibratePanel, &m_customFieldsPanel, &m_vehicleCodePanel}) {
        // A window that was closed has already deleted itself and left its QPointer null, and
        // deleting null does nothing.
        delete window->data();
    }
}

void OskMainWindow::initUi()
{
    setWindowTitle(tr("Velmora %1").arg(QCoreApplication::applicationVersion()));

    auto *central = new QWidget(this);
    central->setProperty("background", QStringLiteral("true"));
    setCentralWidget(central);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, central);

    // An ordinary widget in the central layout, not the menu bar QMainWindow manages itself. The
    // class's own menuBar() hides the inherited one and returns this widget.
    m_menuBar = new OskMainWindowMenuBar(this);
    layout->addWidget(m_menuBar);

    auto *row = new QWidget(this);
    QHBoxLayout *rowLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 0, row);
    m_funcModuleStack = new QStackedWidget(this);
    rowLayout->addWidget(m_funcModuleStack);

    m_mainCtrlForm = OskWindowSeams::createMainCtrlForm(this);
    m_mainCtrlForm->setProperty("funcModule", 1);
    m_funcModuleStack->addWidget(m_mainCtrlForm);
    m_funcModuleStack->setCurrentWidget(m_mainCtrlForm);
    // The stretch gives this row all the height left under the menu bar, whose own height is
    // fixed.
    layout->addWidget(row, 1);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/OskMainWindow.css"));
}

void OskMainWindow::initConnections()
{
    OskMainWindowViewController *viewCtrl = oskAppViewCtrler()->mainWindowViewController();
    connect(viewCtrl, &OskMainWindowViewController::openTeleDataPanelRequested, this,
            &OskMainWindow::openTeleDataPanel);
    connect(viewCtrl, &OskMainWindowViewController::openParamsManagerPanelRequested, this,
            &OskMainWindow::openParamsManagerPanel);
    connect(viewCtrl, &OskMainWindowViewController::openToolTelePlotsRequested, this,
            &OskMainWindow::openToolTelePlots);
    connect(viewCtrl, &OskMainWindowViewController::openToolCalibrateRequested, this,
            &OskMainWindow::openToolCalibrate);
    connect(viewCtrl, &OskMainWindowViewController::openToolCustomNameFieldsRequested, this,
            &OskMainWindow::openToolCustomNameFields);
    connect(viewCtrl, &OskMainWindowViewController::openToolVehicleCodeRequested, this,
            &OskMainWindow::openToolVehicleCode);
    connect(viewCtrl, &OskMainWindowViewController::openToolIdleMotorDetectRequested, this,
            &OskMainWindow::openToolIdleMotorDetect);
    connect(viewCtrl, &OskMainWindowViewController::openSettingsPanelRequested, this,
            &OskMainWindow::openSettingsPanel);
    connect(viewCtrl, &OskMainWindowViewController::openLoginDialogRequested, this, &OskMainWindow::openLoginDialog);
    connect(viewCtrl, &OskMainWindowViewController::openOskControlPanelRequested, this,
            &OskMainWindow::openOskControlPanel);
    connect(viewCtrl, &OskMainWindowViewController::openFirmwareUpdatePanelRequested, this,
            &OskMainWindow::openFirmwareUpdatePanel);
    connect(viewCtrl, &OskMainWindowViewController::openNoFlyZoneSyncDialogRequested, this,
            &OskMainWindow::openNfzSyncDialog);
    connect(viewCtrl, &OskMainWindowViewController::openNfzUploadPanelRequested, this,
            &OskMainWindow::openNfzUploadPanel);
    connect(oskAppViewCtrler()->myVehicleViewController(), &MyVehicleViewController::openMyVehiclePanelRequested, this,
            &OskMainWindow::openMyVehiclePanel);
    if (m_customNameMgr) {
        connect(m_customNameMgr.get(), &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed, this,
                &OskMainWindow::handleResTeleFieldsRefreshed);
    }
}

// The window is made without a parent and kept when the user closes it, so the next request shows
// the same one again. This plain pointer is cleared by closeAndDelete() alone; with
// WA_DeleteOnClose set it would be left pointing at a deleted window.
void OskMainWindow::openTeleDataPanel()
{
    if (m_teleDataPanel) {
        raiseWindow(m_teleDataPanel);
        return;
    }
    m_teleDataPanel = OskWindowSeams::createTelemetryDetailPanel();
    m_teleDataPanel->setProperty("funcModule", 2);
    m_teleDataPanel->showMaximized();
}

void OskMainWindow::openParamsManagerPanel()
{
    if (m_paramsManagerPanel) {
        raiseWindow(m_paramsManagerPanel);
        return;
    }
    m_paramsManagerPanel = OskWindowSeams::createParamsManagerPanel();
    m_paramsManagerPanel->setProperty("funcModule", 3);
    m_paramsManagerPanel->showMaximized();
}

// Each request makes another plot window until kMaxTelePlotsPanels are open. The list is both the
// count and the record of open panels, so closing one makes room for a new one.
void OskMainWindow::openToolTelePlots()
{
    if (m_telePlotsPanels.size() >= kMaxTelePlotsPanels) {
        KovToast::showText(tr("曲线图表最多不可超过4个"));
        return;
    }
    QWidget *panel = OskWindowSeams::createTelePlotsPanel(this);
    // Takes the panel out of the list once it is deleted, which WA_DeleteOnClose below brings
    // about on closing.
    connect(panel, &QObject::destroyed, this, &OskMainWindow::onToolTelePlotsPanelDestroyed);
    // Uses the count before this panel is added, so windows opened in a row step down and right:
    // the first goes to 100, the second to 150 and the fourth to 3 * 50 + 100 = 250.
    const int offset = static_cast<int>(m_telePlotsPanels.size()) * kPlotsOffsetStep + kPlotsOffsetBase;
    panel->move(offset, offset);
    m_telePlotsPanels.append(panel);
    // Qt::Tool makes the child a separate window that stays with the main window; the flags it
    // already had are kept.
    panel->setWindowFlags(panel->windowFlags() | Qt::Tool);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->show();
}

// This window deletes itself on closing, and the QPointer then turns null by itself. The next
// request therefore builds a fresh window instead of raising an old one.
void OskMainWindow::openToolCalibrate()
{
    if (m_calibratePanel) {
        raiseWindow(m_calibratePanel);
        return;
    }
    m_calibratePanel = OskWindowSeams::createCalibratePanel();
    m_calibratePanel->setAttribute(Qt::WA_DeleteOnClose);
    m_calibratePanel->show();
}

void OskMainWindow::openToolCustomNameFields()
{
    if (m_customFieldsPanel) {
        raiseWindow(m_customFieldsPanel);
        return;
    }
    m_customFieldsPanel = OskWindowSeams::createCustomFieldsConfigPanel();
    m_customFieldsPanel->setAttribute(Qt::WA_DeleteOnClose);
    m_customFieldsPanel->show();
}

void OskMainWindow::openToolVehicleCode()
{
    // True means that a login is needed first. The request is then dropped and not remembered, so
    // the user has to choose the menu entry again after logging in.
    if (oskAppViewCtrler()->mainWindowViewController()->requestLoginIfNeeded()) {
        return;
    }
    if (m_vehicleCodePanel) {
        raiseWindow(m_vehicleCodePanel);
        return;
    }
    m_vehicleCodePanel = OskWindowSeams::createVehicleCodeEditPanel();
    m_vehicleCodePanel->setAttribute(Qt::WA_DeleteOnClose);
    m_vehicleCodePanel->show();
}

void OskMainWindow::openToolIdleMotorDetect()
{
    if (m_idleMotorDetectPanel) {
        raiseWindow(m_idleMotorDetectPanel);
        return;
    }
    m_idleMotorDetectPanel = OskWindowSeams::createIdleMotorDetectPanel(this);
    m_idleMotorDetectPanel->setWindowTitle(tr("怠速电机检测"));
    m_idleMotorDetectPanel->setWindowFlags(m_idleMotorDetectPanel->windowFlags() | Qt::Tool);
    m_idleMotorDetectPanel->setAttribute(Qt::WA_DeleteOnClose);
    m_idleMotorDetectPanel->show();
}

// Made once and kept as a child of this window. The modal setup is done at creation only, because
// it must come before the first show; later requests just show the same dialog again.
void OskMainWindow::openSettingsPanel()
{
    if (!m_settingsPanel) {
        m_settingsPanel = OskWindowSeams::createSettingsPanel(this);
        makeAppModalDialog(m_settingsPanel);
    }
    m_settingsPanel->show();
}

void OskMainWindow::openLoginDialog()
{
    if (!m_loginDialog) {
        m_loginDialog = OskWindowSeams::createLoginDialog();
    }
    // Asked for from a modal window (the zone sync asks while logged out), the prompt is modal
    // itself and stands above that window: a plain window would sit under it and get no input
    // until the modal one was closed.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal != m_loginDialog) {
        const Qt::WindowModality modality = modal ? Qt::ApplicationModal : Qt::NonModal;
        if (m_loginDialog->windowModality() != modality) {
            // A shown window takes a new modality only when it is shown again.
            m_loginDialog->hide();
            m_loginDialog->setWindowModality(modality);
        }
        // Asking for the id forces the native window into being. Before the first show
        // windowHandle() would otherwise be null and the next line would call through it.
        m_loginDialog->winId();
        // Passing null also clears the parent left from an earlier request that came from a modal
        // window.
        m_loginDialog->windowHandle()->setTransientParent(modal ? modal->windowHandle() : nullptr);
    }
    raiseWindow(m_loginDialog);
    m_loginDialog->activateWindow();
}

void OskMainWindow::openOskControlPanel()
{
    if (m_controlPanel) {
        raiseWindow(m_controlPanel);
        return;
    }
    m_controlPanel = OskWindowSeams::createControlPanel();
    m_controlPanel->showMaximized();
}

void OskMainWindow::openFirmwareUpdatePanel()
{
    if (!m_firmwareUpdatePanel) {
        m_firmwareUpdatePanel = OskWindowSeams::createFirmwareUpdatePanel(this);
        makeAppModalDialog(m_firmwareUpdatePanel);
    }
    m_firmwareUpdatePanel->show();
}

// The pointer is a plain one, so the destroyed signal connected below has to null it. Until then a
// further request brings the existing window to the front.
void OskMainWindow::openMyVehiclePanel()
{
    if (m_myVehiclePanel) {
        m_myVehiclePanel->raise();
        m_myVehiclePanel->activateWindow();
        return;
    }
    m_myVehiclePanel = OskWindowSeams::createMyVehicleManagePanel(this);
    connect(m_myVehiclePanel, &QObject::destroyed, this, &OskMainWindow::onMyVehiclePanelDestroyed);
    m_myVehiclePanel->setAttribute(Qt::WA_DeleteOnClose);
    m_myVehiclePanel->setWindowFlags(m_myVehiclePanel->windowFlags() | Qt::Tool);
    m_myVehiclePanel->resize(1200, 720);
    m_myVehiclePanel->show();
}

void OskMainWindow::openNfzSyncDialog()
{
    if (!m_nfzSyncDialog) {
        m_nfzSyncDialog = OskWindowSeams::createNfzSyncDialog(this);
    }
    if (auto *syncDialog = qobject_cast<NfzSyncDialog *>(m_nfzSyncDialog)) {
        // The dialog is kept between uses, so its status is read again before each run; it would
        // otherwise show what was true last time.
        syncDialog->refreshStatus();
    }
    if (auto *dialog = qobject_cast<QDialog *>(m_nfzSyncDialog)) {
        // Blocks here in an event loop of its own until the dialog closes. Signals are still
        // delivered meanwhile, so a login request from the dialog can reach openLoginDialog().
        dialog->exec();
    }
}

void OskMainWindow::openNfzUploadPanel()
{
    if (m_nfzUploadPanel) {
        m_nfzUploadPanel->raise();
        m_nfzUploadPanel->activateWindow();
        return;
    }
    m_nfzUploadPanel = OskWindowSeams::createNfzUploadPanel(this);
    m_nfzUploadPanel->setAttribute(Qt::WA_DeleteOnClose);
    m_nfzUploadPanel->show();
}

void OskMainWindow::onToolTelePlotsPanelDestroyed(QObject *obj)
{
    if (!obj) {
        return;
    }
    // By now only the QObject part of the panel is left, so its address is compared and nothing is
    // called on it. Casting it back to a widget type would not work.
    const auto it = std::find(m_telePlotsPanels.begin(), m_telePlotsPanels.end(), obj);
    if (it != m_telePlotsPanels.end()) {
        m_telePlotsPanels.erase(it);
    }
}

void OskMainWindow::onMyVehiclePanelDestroyed()
{
    m_myVehiclePanel = nullptr;
}

// Runs from the constructor and again on each refresh. The names are set through a static
// function, so no plot window has to be open.
void OskMainWindow::handleResTeleFieldsRefreshed()
{
    OskAppController *ctrl = appController();
    if (!ctrl || !ctrl->customNameFieldsConfigMgr()) {
        return;
    }
    RynTeleDataPlotsPanel::applyResTeleFieldNames(ctrl->customNameFieldsConfigMgr()->resTeleFields());
}

namespace {

// Looks at the local vehicles under control, and one that is armed or flying is enough. With no
// application, controller or vehicle manager the answer is false, so quitting is not held up.
bool anyLocalVehicleArmedOrFlying()
{
    OskAppController *ctrl = oskApp() ? oskApp()->appCtrler() : nullptr;
    MultiVehicleManager *vehicles = ctrl ? ctrl->multiVehicleMgr() : nullptr;
    if (!vehicles) {
        return false;
    }
    for (const auto &vehicle : vehicles->controllableLocalVehicles()) {
        if (vehicle->reportsArmedOrFlying()) {
            return true;
        }
    }
    return false;
}

} // namespace

void OskMainWindow::closeEvent(QCloseEvent *event)
{
    // Quitting takes telemetry and commands of every vehicle away from the operator, as cutting
    // the link does: while one is armed or in the air that needs a yes. A quit by a signal ends the
    // loop without closing this window, so it is never asked about.
    if (anyLocalVehicleArmedOrFlying()
        && KovMessageBox::question(tr("退出"), tr("飞机正在飞行中，退出后将无法监控和控制飞机，确定退出吗？"), this)
               != 1) {
        // Any answer but 1 counts as no. The question comes before anything is closed, so a
        // refusal leaves every window as it was.
        spdlog::info("<main> quit not confirmed, a vehicle is armed or flying");
        event->ignore();
        return;
    }
    closeAndDelete(m_teleDataPanel);
    closeAndDelete(m_paramsManagerPanel);
    closeAndDelete(m_loginDialog);
    closeAndDelete(m_controlPanel);
    // The calibration, field-name and vehicle-code windows have no parent either: left open,
    // they would keep the event loop, and with it a station without its main window, running.
    for (QPointer<QWidget> *window : {&m_calibratePanel, &m_customFieldsPanel, &m_vehicleCodePanel}) {
        if (*window) {
            (*window)->close();
        }
    }
    // Its own tool windows go with it rather than staying on screen until it is destroyed.
    for (QWidget *child : findChildren<QWidget *>()) {
        // findChildren() also returns the widgets embedded at any depth; isWindow() picks out
        // those that are windows of their own. Closing one that has WA_DeleteOnClose deletes it
        // later from the event loop, so the pointers in this list stay valid during the loop.
        if (child->isWindow() && child->isVisible()) {
            child->close();
        }
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        // A request still under way (the delayed login prompt) must not bring up a window
        // after this one has gone.
        disconnect(oskAppViewCtrler()->mainWindowViewController(), nullptr, this, nullptr);
        disconnect(oskAppViewCtrler()->myVehicleViewController(), nullptr, this, nullptr);
        // Ends the run explicitly instead of relying on this having been the last visible window.
        QCoreApplication::quit();
    }
}
