#pragma once

#include "KovCore/link/KovLinkAbstractConfig.h"
#include "KovWidgets/basic/KovWidget.h"
#include "VelmoraCore/settings/OskControlDisplayMode.h"
#include "VelmoraCore/vehicle/RynLinkLossStatsSnapshot.h"

#include <QString>

#include <memory>

class CustomTeleDataViewItem;
class KovIconLabel;
class KovIconTextButton;
class KovLabel;
class KovMenu;
class KovMenuButton;
class KovTextButton;
class KovTimerTaskHandle;
class KovToolButton;
class LinkManager;
class MultiVehicleManager;
class OskAppController;
class OskLoginManager;
class QCheckBox;
class QLabel;
class QPushButton;
class RynFlightStatusDataItem;
class RynTeleBaseDataItem;
class VehicleController;

// The bar across the top of the main window: menus and map tools, the followed vehicle's status
// strip with its link-loss figures, the link connect button, the connection status, the control
// display mode and the account button. It holds no link of its own: it opens and closes the link
// through the application controller and follows what it reports. GUI thread only.
class OskMainWindowMenuBar : public KovWidget
{
    Q_OBJECT
public:
    static constexpr int kLinkLossRefreshIntervalMs = 1000;
    static constexpr double kLinkLossWarnRate = 0.05;

    explicit OskMainWindowMenuBar(QWidget *parent = nullptr);
    ~OskMainWindowMenuBar() override;

    // Texts and tones shown for the figures of the strip.
    static QString linkLossText(double rate);
    static QString linkLossTone(double rate);
    static QString flightModeTone(unsigned char flightMode);
    static QString flightStateTone(unsigned char flightState);
    static QString armedStateTone(unsigned char armedState);
    static QString controlDisplayModeText(OskControlDisplayMode mode);

    bool isLinkLossRefreshRunning() const { return m_linkLossRefreshTask != nullptr; }
    std::shared_ptr<VehicleController> followedVehicle() const { return m_activeVehicle; }
    // The menu a menu button opens, built afresh; used by its button and by tests.
    KovMenu *buildFileMenu(QWidget *parent);
    KovMenu *buildRouteMenu(QWidget *parent);
    KovMenu *buildDataMenu(QWidget *parent);
    KovMenu *buildToolsMenu(QWidget *parent);
    KovMenu *buildVehicleMenu(QWidget *parent);

private slots:
    void onBtnConnectClicked();
    void onLocateVehicleBtnClicked();
    void onLocateRouteBtnClicked();
    void onUavVideoBtnClicked();
    void onLocateHomeBtnClicked();
    void onClearTrackBtnClicked();
    void onTrackEnabledChanged(bool enabled);
    void onBtnLoginClicked();
    void onFileMenuBtnClicked();
    void onRouteMenuBtnClicked();
    void onRouteMgrActionTriggered();
    void onDataMenuBtnClicked();
    void onClusterDataActionTriggered();
    void onTeleDataActionTriggered();
    void onToolsMenuBtnClicked();
    void onParamsMenuBtnClicked();
    void onVehicleMenuBtnClicked();
    void onMyVehicleActionTriggered();
    void onSettingsMenuBtnClicked();
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> dataItem, int changeKind);
    void handleLinkConnectResp(std::shared_ptr<LinkManager> linkMgr, bool success,
                               KovLinkAbstractConfig::LinkType type);
    void handleLinkDisconnected(std::shared_ptr<LinkManager> linkMgr, KovLinkAbstractConfig::LinkType type);
    void handleVehicleAliveChanged(bool alive);
    void handleControlDisplayModeChanged(OskControlDisplayMode mode);
    void handleUserProfileRefreshResp(int code);
    void handleLoginResp(int code);
    void handleLogouted();

private:
    void initUi();
    void initViewState();
    void initConnect();
    QWidget *createMenuColumn();
    QWidget *createVehicleStatusStrip();
    void popupMenu(KovMenu *menu, QPushButton *button);

    void setConnStatusConnected(bool connected);
    void showConnStatus();
    bool isFollowedVehicleFlying() const;

    void startLinkLossRefreshTask();
    void stopLinkLossRefreshTask();
    void updateLinkLossRefreshState();
    bool isLinkLossStatsAvailable() const;
    void refreshLinkLossStats();
    void updateLinkLossView(const RynLinkLossStatsSnapshot &stats);
    void resetLinkLossView();

    void updateVehicleStatusView(unsigned char flightMode, unsigned char flightState, unsigned char armedState);
    void resetVehicleStatusView();
    // The flight-status record once the vehicle has sent one, else the strip at rest.
    void showVehicleStatus(const std::shared_ptr<RynFlightStatusDataItem> &status);

    void updateLoginAvatar(bool loggedIn, const QString &userName);

    OskAppController *m_appCtrler = nullptr;
    MultiVehicleManager *m_multiVehicleMgr = nullptr;
    std::shared_ptr<VehicleController> m_activeVehicle;
    std::shared_ptr<OskLoginManager> m_loginMgr;
    KovIconLabel *m_connStatusLabel = nullptr;
    bool m_linkStatusConnected = false; // what the link and the followed vehicle say
    bool m_brokerConnected = false;     // the cloud broker, also needed in remote monitoring
    KovLabel *m_controlDisplayModeLabel = nullptr;
    KovTextButton *m_btnConnect = nullptr;
    QLabel *m_connectLinkDescLabel = nullptr;
    KovMenuButton *m_btnFileMenu = nullptr;
    KovMenuButton *m_btnRouteMenu = nullptr;
    KovMenuButton *m_btnDataMenu = nullptr;
    KovMenuButton *m_btnToolsMenu = nullptr;
    QPushButton *m_btnParams = nullptr;
    KovMenuButton *m_btnVehicleMenu = nullptr;
    QPushButton *m_btnSettings = nullptr;
    QWidget *m_vehicleStatusStrip = nullptr;
    CustomTeleDataViewItem *m_flightModeItem = nullptr;
    CustomTeleDataViewItem *m_flightStateItem = nullptr;
    CustomTeleDataViewItem *m_armedStateItem = nullptr;
    CustomTeleDataViewItem *m_teleLossItem = nullptr;
    CustomTeleDataViewItem *m_ackLossItem = nullptr;
    std::shared_ptr<KovTimerTaskHandle> m_linkLossRefreshTask;
    KovToolButton *m_btnLocateHome = nullptr;
    KovToolButton *m_btnLocateVehicle = nullptr;
    KovToolButton *m_btnLocateRoute = nullptr;
    KovToolButton *m_btnClearTrack = nullptr;
    KovToolButton *m_btnUavVideo = nullptr;
    QCheckBox *m_chkTrackEnabled = nullptr;
    KovIconTextButton *m_btnUserInfo = nullptr;
};
