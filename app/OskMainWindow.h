#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class OskMainWindowMenuBar;
class QStackedWidget;
class RynCustomNameFieldsConfigManager;

// The top-level window: the menu bar over the module stack, and the one receiver of every
// request of the GUI to open a window. Windows that may be asked for again are made on the
// first request and raised later. Closing it closes every tool window, so nothing of the
// station keeps running without it. GUI thread only.
class OskMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kMaxTelePlotsPanels = 4;

    explicit OskMainWindow(QWidget *parent = nullptr);
    ~OskMainWindow() override;

    OskMainWindowMenuBar *menuBar() const { return m_menuBar; }
    QWidget *mainCtrlForm() const { return m_mainCtrlForm; }
    QList<QWidget *> telePlotsPanels() const { return m_telePlotsPanels; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void openTeleDataPanel();
    void openParamsManagerPanel();
    void openToolTelePlots();
    void openToolCalibrate();
    void openToolCustomNameFields();
    void openToolVehicleCode();
    void openToolIdleMotorDetect();
    void openSettingsPanel();
    void openLoginDialog();
    void openOskControlPanel();
    void openFirmwareUpdatePanel();
    void openMyVehiclePanel();
    void openNfzSyncDialog();
    void openNfzUploadPanel();
    void onToolTelePlotsPanelDestroyed(QObject *obj);
    void onMyVehiclePanelDestroyed();
    void handleResTeleFieldsRefreshed();

private:
    void initUi();
    void initConnections();

    OskMainWindowMenuBar *m_menuBar = nullptr;
    QWidget *m_mainCtrlForm = nullptr;
    QWidget *m_teleDataPanel = nullptr;      // no parent; deleted on close
    QWidget *m_paramsManagerPanel = nullptr; // no parent; deleted on close
    QStackedWidget *m_funcModuleStack = nullptr;
    QList<QWidget *> m_telePlotsPanels;
    QPointer<QWidget> m_calibratePanel;    // no parent; deletes itself when closed
    QPointer<QWidget> m_customFieldsPanel; // no parent; deletes itself when closed
    QPointer<QWidget> m_vehicleCodePanel;  // no parent; deletes itself when closed
    QPointer<QWidget> m_idleMotorDetectPanel;
    QWidget *m_settingsPanel = nullptr;
    QWidget *m_loginDialog = nullptr; // no parent; deleted on close
    std::shared_ptr<RynCustomNameFieldsConfigManager> m_customNameMgr;
    QWidget *m_controlPanel = nullptr; // no parent; deleted on close
    QWidget *m_firmwareUpdatePanel = nullptr;
    QWidget *m_myVehiclePanel = nullptr;
    QWidget *m_nfzSyncDialog = nullptr;
    QPointer<QWidget> m_nfzUploadPanel;
};
