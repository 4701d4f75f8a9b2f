/*
 * Fills the bar at the top of the main window with menus, map tools, the connect and account
 * buttons, and a strip showing the followed vehicle's state and link losses. Clicks go out through
 * the shared view controllers or the application controller, and the outcome comes back as signals
 * that the handlers turn into text, colour and icons. m_activeVehicle drives the strip, the
 * connection label and the loss figures, so a change of vehicle moves the signal connections along
 * with it. The loss figures have no signal: a repeating task reads them while a link and a vehicle
 * are there.
 */
#include "app/OskMainWindowMenuBar.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindowViewController.h"
#include "app/OskWindowSeams.h"
#include "app/mainctrl/FlightStatusText.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/vehicle/MyVehicleViewController.h"

#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovSerialPortLink.h"
#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovCore/task/KovTimerTaskManager.h"
#include "KovCore/task/KovTimerTaskTrigger.h"
#include "KovWidgets/basic/CustomTeleDataViewItem.h"
#include "KovWidgets/basic/KovAvatarWidget.h"
#include "KovWidgets/basic/KovIconLabel.h"
#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/basic/KovMenu.h"
#include "KovWidgets/button/KovIconTextButton.h"
#include "KovWidgets/button/KovMenuButton.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/button/KovToolButton.h"
#include "KovWidgets/common/KovButtonProperties.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraAccount/VelmoraAccountEnums.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/OskMqttController.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The data command that marks a flight status record; the data menu opens the table of the same
// records with the same number.
constexpr short kFlightStatusCommand = 0x25;
constexpr int kMenuWidth = 160;
constexpr int kMenuOffsetY = 10;

const QColor kConnectedColor(0x44, 0xF1, 0xFF);
const QColor kDisconnectedColor(0x67, 0x7A, 0xAC);
const char *const kConnectedIcon = ":/images/rynstatusbar/ryn_connected.svg";
const char *const kDisconnectedIcon = ":/images/rynstatusbar/ryn_disconnected.svg";
const char *const kUnloginIcon = ":/images/account/user_unlogin.svg";
const char *const kLoginDefaultIcon = ":/images/account/user_login_default.svg";

const QString kToneMuted = QStringLiteral("muted");
const QString kToneNormal = QStringLiteral("normal");
const QString kToneAccent = QStringLiteral("accent");
const QString kToneWarn = QStringLiteral("warn");
// Besides being shown, this is compared with what FlightStatusText returns, to recognise a code
// that has no text. It must stay equal to that placeholder, or unknown codes would be toned like
// real values.
const QString kNoValue = QStringLiteral("--");

// Two looks serve four states: hover, pressed and checked share one, which differs from the normal
// look in its first two colours.
QMap<KovButtonDetailState, KovMenuButtonProperties> menuButtonProperties()
{
    const QString arrow = QStringLiteral(":/images/mainwin/menu_arrow.svg");
    const KovMenuButtonProperties normal{
        QColor("#FEFEFE"), QColor(Qt::transparent), QColor(Qt::white), 0, 4, arrow, QSize(20, 20), 8};
    const KovMenuButtonProperties active{
        QColor("#FFFFFF"), QColor("#1E5CCA"), QColor(Qt::white), 0, 4, arrow, QSize(20, 20), 8};
    return {{KovButtonDetailNormal, normal},
            {KovButtonDetailHover, active},
            {KovButtonDetailPressed, active},
            {KovButtonDetailChecked, active}};
}

QMap<KovButtonDetailState, KovButtonProperties> connectButtonProperties()
{
    const KovButtonProperties look{QColor("#FFFFFF"), QColor("#1F78D1"), QColor(Qt::white), 0, 6};
    return {{KovButtonDetailNormal, look}, {KovButtonDetailHover, look}, {KovButtonDetailPressed, look}};
}

// The icon given here is just the starting one; updateLoginAvatar() replaces it with each change
// of the login.
QMap<KovButtonDetailState, KovIconTextButtonProperties> accountButtonProperties()
{
    const KovIconTextButtonProperties look{QColor("#FEFEFE"),
                                           QColor(Qt::transparent),
                                           QColor(Qt::white),
                                           0,
                                           0,
                                           QString::fromLatin1(kUnloginIcon),
                                           QSize(32, 32),
                                           8,
                                           12};
    return {{KovButtonDetailNormal, look}, {KovButtonDetailHover, look}, {KovButtonDetailPressed, look}};
}

// Starts with the placeholder in the muted tone, just as the two reset methods leave an item, so
// the strip looks the same before the first vehicle as after losing one.
CustomTeleDataViewItem *createStatusItem(const QString &name, QWidget *parent)
{
    auto *item = new CustomTeleDataViewItem(parent);
    item->setName(name);
    item->setValue(kNoValue);
    item->setValueTone(kToneMuted);
    item->setNameFontPixelSize(12);
    item->setValueFontPixelSize(14);
    return item;
}

KovMenu *createMenu(QWidget *parent)
{
    auto *menu = new KovMenu(parent);
    menu->setFixedWidth(kMenuWidth);
    return menu;
}

// Asks the hub on each call instead of keeping a pointer; the first call may be the one that
// creates the controller.
RynMainCtrlViewController *mainCtrlView()
{
    return oskAppViewCtrler()->mainCtrlViewController();
}

OskMainWindowViewController *mainWindowView()
{
    return oskAppViewCtrler()->mainWindowViewController();
}

} // namespace

OskMainWindowMenuBar::OskMainWindowMenuBar(QWidget *parent) : KovWidget(parent)
{
    // Any of these may be missing, and the members then stay null. The rest of the class tests
    // them before use, so the bar can still be built and shown without an application behind it.
    if (OskApplication *app = oskApp()) {
        m_appCtrler = app->appCtrler();
    }
    if (m_appCtrler) {
        m_multiVehicleMgr = m_appCtrler->multiVehicleMgr();
        m_loginMgr = m_appCtrler->loginMgr();
    }
    // The order matters: the state is written into widgets made by initUi(), and initConnect()
    // ends by showing the active vehicle, which needs the same widgets.
    initUi();
    initViewState();
    initConnect();
}

OskMainWindowMenuBar::~OskMainWindowMenuBar()
{
    // The task manager lives outside this widget, so the repeating task has to be taken off it
    // here or it would go on running after the bar is gone. A run already on its way is caught by
    // the weak pointer in its callback.
    stopLinkLossRefreshTask();
    m_linkLossRefreshTask.reset();
    m_loginMgr.reset();
    m_activeVehicle.reset();
}

// ---- layout -------------------------------------------------------------------------------------

void OskMainWindowMenuBar::initUi()
{
    setFixedHeight(80);
    setProperty("toolbar", true);
    setObjectName(QStringLiteral("oskMainWindowMenuBar"));

    QHBoxLayout *layout = DrawUiUtils::createHLayout(8, 8, 8, 8, 6, this);

    auto *title = new QLabel(QStringLiteral("Torvex"), this);
    title->setProperty("class", QStringLiteral("menubar-title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(title);
    layout->addSpacing(24);

    layout->addWidget(createMenuColumn());
    layout->addWidget(createVehicleStatusStrip(), 0, Qt::AlignVCenter);
    // The stretch divides the bar: what was added before it stays on the left, and what follows is
    // pushed to the right edge.
    layout->addStretch(1);

    auto *connectColumn = new QVBoxLayout();
    connectColumn->setContentsMargins(0, 0, 0, 0);
    connectColumn->setSpacing(8);
    m_btnConnect = new KovTextButton(tr("连接"), connectButtonProperties(), this);
    m_btnConnect->setCursor(Qt::PointingHandCursor);
    m_btnConnect->setObjectName(QStringLiteral("btnConnect"));
    m_btnConnect->setFixedSize(60, 32);
    DrawUiUtils::setFontPixelSize(m_btnConnect, 14);
    m_connectLinkDescLabel = new QLabel(this);
    m_connectLinkDescLabel->setProperty("class", QStringLiteral("connect-link-desc-label"));
    m_connectLinkDescLabel->setAlignment(Qt::AlignCenter);
    // Stays hidden until a link is up; handleLinkConnectResp() then shows it with the port. The
    // equal stretches above and below keep the button centred alone, and the pair centred
    // together.
    m_connectLinkDescLabel->setVisible(false);
    DrawUiUtils::setFontPixelSize(m_connectLinkDescLabel, 12);
    connectColumn->addStretch(1);
    connectColumn->addWidget(m_btnConnect, 0, Qt::AlignHCenter);
    connectColumn->addWidget(m_connectLinkDescLabel, 0, Qt::AlignHCenter);
    connectColumn->addStretch(1);
    layout->addLayout(connectColumn);

    layout->addSpacing(8);
    m_connStatusLabel = new KovIconLabel(tr("未连接"), this);
    m_connStatusLabel->setTextColor(kDisconnectedColor);
    m_connStatusLabel->setObjectName(QStringLiteral("connStatusLabel"));
    m_connStatusLabel->setIconPath(QString::fromLatin1(kDisconnectedIcon));
    m_connStatusLabel->setIconSize(QSize(18, 18));
    // A fixed width keeps the neighbours in place when the text changes between the connected and
    // the unconnected wording.
    m_connStatusLabel->setFixedWidth(72);
    layout->addWidget(m_connStatusLabel);

    layout->addSpacing(8);
    m_controlDisplayModeLabel = new KovLabel(this);
    m_controlDisplayModeLabel->setProperty("class", QStringLiteral("control-display-mode-label"));
    m_controlDisplayModeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_controlDisplayModeLabel->setTextColor(QColor("#A9B1BD"));
    DrawUiUtils::setFontPixelSize(m_controlDisplayModeLabel, 12);
    layout->addWidget(m_controlDisplayModeLabel);

    layout->addSpacing(16);
    QLabel *sep = DrawUiUtils::createToolBarSep(Qt::Vertical, 1, this);
    sep->setFixedHeight(20);
    sep->setProperty("class", QStringLiteral("sep"));
    layout->addWidget(sep);
    layout->addSpacing(16);

    m_btnUserInfo = new KovIconTextButton(tr("未登录"), accountButtonProperties(), this);
    m_btnUserInfo->setProperty("userInfoBtn", true);
    m_btnUserInfo->setFixedSize(80, 32);
    layout->addWidget(m_btnUserInfo);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral(":/styles/dark/OskMainWindowMenuBar.css"));
}

QWidget *OskMainWindowMenuBar::createMenuColumn()
{
    auto *column = new QWidget(this);
    QVBoxLayout *columnLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 8, column);

    auto *menuRow = new QWidget(column);
    menuRow->setFixedHeight(36);
    QHBoxLayout *menuLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 8, menuRow);
    // Makes a button and adds it to the row at once, so the order of the calls below is the order
    // on screen.
    const auto menuButton = [&](const QString &text) {
        auto *button = new KovMenuButton(text, menuButtonProperties(), menuRow);
        button->setFixedSize(72, 32);
        menuLayout->addWidget(button);
        return button;
    };
    m_btnFileMenu = menuButton(tr("文件"));
    m_btnRouteMenu = menuButton(tr("航线"));
    m_btnDataMenu = menuButton(tr("数据"));
    m_btnToolsMenu = menuButton(tr("工具"));
    // This button and the settings button open their window directly, so they are plain buttons
    // with an icon of their own instead of menu buttons with an arrow.
    m_btnParams = DrawUiUtils::createFixedBtn(QStringLiteral("menuBtn"), tr("调参"),
                                              QIcon(QStringLiteral(":/images/rynstatusbar/simple_teledata.svg")),
                                              QSize(72, 32), QSize(18, 18), menuRow);
    menuLayout->addWidget(m_btnParams);
    m_btnVehicleMenu = menuButton(tr("设备"));
    QIcon settingsIcon;
    settingsIcon.addFile(QStringLiteral(":/images/mainwin/setting_enabled.svg"), QSize(18, 18), QIcon::Normal);
    m_btnSettings = DrawUiUtils::createFixedBtn(QStringLiteral("menuBtn"), tr("设置"), settingsIcon, QSize(72, 32),
                                                QSize(18, 18), menuRow);
    menuLayout->addWidget(m_btnSettings);
    menuLayout->addStretch(1);

    auto *toolRow = new QWidget(column);
    toolRow->setFixedHeight(36);
    QHBoxLayout *toolLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 8, toolRow);
    // The box starts unticked, and its signal fires on a change alone, so nothing is sent about
    // the track until the user clicks it.
    m_chkTrackEnabled = new QCheckBox(tr("启用轨迹"), toolRow);
    m_chkTrackEnabled->setCursor(Qt::PointingHandCursor);
    toolLayout->addWidget(m_chkTrackEnabled);
    const auto toolButton = [&](const QString &tip, const char *icon) {
        KovToolButton *button = DrawUiUtils::createFixedImageBtn({{KovButtonStateNormal, QString::fromLatin1(icon)}},
                                                                 QSize(20, 20), QSize(20, 20), toolRow);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(tip);
        toolLayout->addWidget(button);
        return button;
    };
    m_btnClearTrack = toolButton(tr("清除轨迹"), ":/images/rynstatusbar/clear_track.svg");
    m_btnLocateHome = toolButton(tr("定位Home点"), ":/images/rynstatusbar/locate_home.svg");
    m_btnLocateVehicle = toolButton(tr("定位飞机"), ":/images/rynstatusbar/locate_uav.svg");
    m_btnLocateRoute = toolButton(tr("定位到航线"), ":/images/rynstatusbar/locate_route.svg");
    m_btnUavVideo = toolButton(tr("视频监控"), ":/images/video/uav_video.svg");
    toolLayout->addStretch(1);

    columnLayout->addWidget(menuRow);
    columnLayout->addWidget(toolRow);
    return column;
}

// The separator divides two groups with different sources. The three items before it follow the
// telemetry of the active vehicle, while the two loss items after it are filled by the repeating
// refresh task.
QWidget *OskMainWindowMenuBar::createVehicleStatusStrip()
{
    m_vehicleStatusStrip = new QWidget(this);
    m_vehicleStatusStrip->setProperty("class", QStringLiteral("vehicle-status-strip"));
    QHBoxLayout *layout = DrawUiUtils::createHLayout(8, 6, 8, 6, 4, m_vehicleStatusStrip);
    m_flightModeItem = createStatusItem(tr("飞行模式"), m_vehicleStatusStrip);
    m_flightStateItem = createStatusItem(tr("飞行状态"), m_vehicleStatusStrip);
    m_armedStateItem = createStatusItem(tr("锁状态"), m_vehicleStatusStrip);
    auto *sep = new QLabel(m_vehicleStatusStrip);
    sep->setProperty("class", QStringLiteral("sep"));
    sep->setFixedSize(1, 36);
    m_teleLossItem = createStatusItem(tr("遥测丢包"), m_vehicleStatusStrip);
    m_ackLossItem = createStatusItem(tr("ACK丢包"), m_vehicleStatusStrip);
    layout->addWidget(m_flightModeItem);
    layout->addWidget(m_flightStateItem);
    layout->addWidget(m_armedStateItem);
    layout->addWidget(sep);
    layout->addWidget(m_teleLossItem);
    layout->addWidget(m_ackLossItem);
    return m_vehicleStatusStrip;
}

// Signals report changes only, so the state that already holds when the bar is built, such as a
// user who is logged in, is read here once. Without a login manager the button shows a guest.
void OskMainWindowMenuBar::initViewState()
{
    if (m_appCtrler) {
        handleControlDisplayModeChanged(m_appCtrler->controlDisplayMode());
    }
    if (m_loginMgr) {
        updateLoginAvatar(m_loginMgr->loginState() == VelmoraAccountEnums::Logined, m_loginMgr->userName());
    } else {
        updateLoginAvatar(false, QString());
    }
}

void OskMainWindowMenuBar::initConnect()
{
    if (m_multiVehicleMgr) {
        connect(m_multiVehicleMgr, &MultiVehicleManager::activeVehicleChanged, this,
                &OskMainWindowMenuBar::handleActiveVehicleChanged);
        connect(m_multiVehicleMgr, &MultiVehicleManager::vehicleAddressConflict, this,
                [](const std::shared_ptr<VehicleController> &vehicle, const QString &bound, const QString &other) {
                    // A missing vehicle is shown as -1. The two addresses go into one arg() call,
                    // which fills %2 and %3 in a single pass, so a percent sign inside the first
                    // address is not taken for a placeholder.
                    KovToast::showText(tr("飞控%1地址冲突: %2 与 %3 使用同一编号")
                                           .arg(vehicle ? vehicle->vehicleId() : -1)
                                           .arg(bound, other));
                });
    }
    connect(m_btnConnect, &QPushButton::clicked, this, &OskMainWindowMenuBar::onBtnConnectClicked);
    connect(m_btnLocateHome, &KovToolButton::clicked, this, &OskMainWindowMenuBar::onLocateHomeBtnClicked);
    connect(m_btnLocateVehicle, &KovToolButton::clicked, this, &OskMainWindowMenuBar::onLocateVehicleBtnClicked);
    connect(m_btnLocateRoute, &KovToolButton::clicked, this, &OskMainWindowMenuBar::onLocateRouteBtnClicked);
    connect(m_btnClearTrack, &KovToolButton::clicked, this, &OskMainWindowMenuBar::onClearTrackBtnClicked);
    connect(m_btnUavVideo, &KovToolButton::clicked, this, &OskMainWindowMenuBar::onUavVideoBtnClicked);
    connect(m_chkTrackEnabled, &QCheckBox::toggled, this, &OskMainWindowMenuBar::onTrackEnabledChanged);

    connect(m_btnFileMenu, &QPushButton::clicked, this, &OskMainWindowMenuBar::onFileMenuBtnClicked);
    connect(m_btnRouteMenu, &QPushButton::clicked, this, &OskMainWindowMenuBar::onRouteMenuBtnClicked);
    connect(m_btnDataMenu, &QPushButton::clicked, this, &OskMainWindowMenuBar::onDataMenuBtnClicked);
    connect(m_btnToolsMenu, &QPushButton::clicked, this, &OskMainWindowMenuBar::onToolsMenuBtnClicked);
    connect(m_btnParams, &QPushButton::clicked, this, &OskMainWindowMenuBar::onParamsMenuBtnClicked);
    connect(m_btnVehicleMenu, &QPushButton::clicked, this, &OskMainWindowMenuBar::onVehicleMenuBtnClicked);
    connect(m_btnSettings, &QPushButton::clicked, this, &OskMainWindowMenuBar::onSettingsMenuBtnClicked);

    if (m_appCtrler) {
        connect(m_appCtrler, &OskAppController::linkConnectResp, this, &OskMainWindowMenuBar::handleLinkConnectResp);
        connect(m_appCtrler, &OskAppController::linkDisconnected, this, &OskMainWindowMenuBar::handleLinkDisconnected);
        connect(m_appCtrler, &OskAppController::controlDisplayModeChanged, this,
                &OskMainWindowMenuBar::handleControlDisplayModeChanged);
        connect(m_appCtrler, &OskAppController::connectionModeChanged, this, &OskMainWindowMenuBar::showConnStatus);
        const auto myVehicles = m_appCtrler->myVehicleCtrler();
        if (const auto mqtt = myVehicles ? myVehicles->mqttController() : nullptr) {
            // The broker may have connected before the bar existed. Its present state is read
            // first, because the signal tells of later changes only.
            m_brokerConnected = mqtt->isConnected();
            connect(mqtt.get(), &OskMqttController::connectionStateChanged, this, [this](bool connected) {
                m_brokerConnected = connected;
                showConnStatus();
            });
        }
    }
    connect(m_btnUserInfo, &QPushButton::clicked, this, &OskMainWindowMenuBar::onBtnLoginClicked);
    if (m_loginMgr) {
        // The raw pointer is just for connecting; m_loginMgr keeps a share of the manager for as
        // long as the bar lives.
        OskLoginManager *login = m_loginMgr.get();
        connect(login, &OskLoginManager::userProfileRefreshResp, this,
                &OskMainWindowMenuBar::handleUserProfileRefreshResp);
        // Registration, password login and automatic login all end in the same handler, since each
        // of them changes the button in the same way.
        connect(login, &OskLoginManager::emailRegisterResp, this, &OskMainWindowMenuBar::handleLoginResp);
        connect(login, &OskLoginManager::passwordLoginResp, this, &OskMainWindowMenuBar::handleLoginResp);
        connect(login, &OskLoginManager::autoLoginResp, this, &OskMainWindowMenuBar::handleLoginResp);
        connect(login, &OskLoginManager::logouted, this, &OskMainWindowMenuBar::handleLogouted);
    }
    if (m_multiVehicleMgr) {
        // Catches up with a vehicle that became active before the connection above was made. If
        // there is none, null equals the initial m_activeVehicle and the handler returns at once,
        // leaving the placeholders in place.
        handleActiveVehicleChanged(m_multiVehicleMgr->activeVehicle());
    }
}

// ---- menus and direct buttons ----------------------------------------------------------------

void OskMainWindowMenuBar::popupMenu(KovMenu *menu, QPushButton *button)
{
    // The button's position is relative to its parent, so the parent has to do the mapping to the
    // screen. A button 32 high with its top at y 2 gives 2 + 32 + 10 = 44 within its row, which
    // leaves a gap of 10 under the button.
    const QPoint below(button->x(), button->y() + button->height() + kMenuOffsetY);
    const QPoint global = button->parentWidget() ? button->parentWidget()->mapToGlobal(below) : below;
    // Blocks until the menu is closed, which is why it can be deleted on the next line. Each click
    // builds a new menu, so its ticks show the state at that moment; without the delete, the old
    // ones would pile up as children of the button.
    menu->exec(global);
    delete menu;
}

// Like the other build methods, this fills a menu and does not show it. The menu belongs to the
// given parent until popupMenu() deletes it. The bar is the context object of the connections, so
// they end with it.
KovMenu *OskMainWindowMenuBar::buildFileMenu(QWidget *parent)
{
    KovMenu *menu = createMenu(parent);
    connect(menu->addAction(tr("控制面板")), &QAction::triggered, this,
            [] { emit mainWindowView()->openOskControlPanelRequested(); });
    connect(menu->addAction(tr("固件更新")), &QAction::triggered, this,
            [] { emit mainWindowView()->openFirmwareUpdatePanelRequested(); });
    return menu;
}

KovMenu *OskMainWindowMenuBar::buildRouteMenu(QWidget *parent)
{
    KovMenu *menu = createMenu(parent);
    connect(menu->addAction(tr("航线管理")), &QAction::triggered, this,
            &OskMainWindowMenuBar::onRouteMgrActionTriggered);
    return menu;
}

KovMenu *OskMainWindowMenuBar::buildDataMenu(QWidget *parent)
{
    KovMenu *menu = createMenu(parent);
    auto *category = new KovMenu(tr("分类遥测"), menu);
    // Each entry pairs a label with the number of the telemetry data command whose table it opens.
    const std::pair<QString, int> categories[] = {{tr("AHRS数据"), 0x21},     {tr("位置数据"), 0x22},
                                                  {tr("期望位姿数据"), 0x23}, {tr("遥控器数据"), 0x24},
                                                  {tr("飞行状态数据"), 0x25}, {tr("预留数据"), 0x2F}};
    for (const auto &[text, command] : categories) {
        // The number is copied into the lambda under a new name binding, because a structured
        // binding cannot be captured directly in C++17.
        connect(category->addAction(text), &QAction::triggered, this,
                [command = command] { mainCtrlView()->openCategoryTeleDataTableWidget(command); });
    }
    connect(category->addAction(tr("自定义")), &QAction::triggered, this,
            [] { mainCtrlView()->openCustomTeleDataListWidget(); });
    menu->addMenu(category);
    connect(menu->addAction(tr("飞行数据")), &QAction::triggered, this, [] { mainCtrlView()->openSimpleDataPanel(); });

    QAction *teleData = menu->addAction(QIcon(QStringLiteral(":/images/mainwin/teledata_enabled.svg")), tr("全量遥测"));
    connect(teleData, &QAction::triggered, this, &OskMainWindowMenuBar::onTeleDataActionTriggered);

    QAction *clusterData = menu->addAction(tr("集群数据"));
    clusterData->setCheckable(true);
    // The tick is set from the panel's real state each time the menu is built, so a panel closed
    // by other means is shown correctly too.
    clusterData->setChecked(mainCtrlView()->isClusterDataPanelVisible());
    connect(clusterData, &QAction::triggered, this, &OskMainWindowMenuBar::onClusterDataActionTriggered);

    connect(menu->addAction(tr("同步禁飞区")), &QAction::triggered, this,
            [] { emit mainWindowView()->openNoFlyZoneSyncDialogRequested(); });
    connect(menu->addAction(tr("上传禁飞区")), &QAction::triggered, this,
            [] { emit mainWindowView()->openNfzUploadPanelRequested(); });
    menu->addSeparator();

    // Without a controller the mode is -1, which equals neither mode, so both entries are left
    // unticked.
    const int mode = m_appCtrler ? static_cast<int>(m_appCtrler->controlDisplayMode()) : -1;
    QAction *single = menu->addAction(tr("单机模式"));
    single->setCheckable(true);
    single->setChecked(mode == static_cast<int>(OskControlDisplayMode::Single));
    // Only the request is made here. The label in the bar changes when controlDisplayModeChanged
    // comes back, and the other entry's tick needs no update because the menu is rebuilt for the
    // next click.
    connect(single, &QAction::triggered, this, [this] {
        if (m_appCtrler) {
            m_appCtrler->setControlDisplayMode(OskControlDisplayMode::Single);
        }
    });
    QAction *cluster = menu->addAction(tr("集群模式"));
    cluster->setCheckable(true);
    cluster->setChecked(mode == static_cast<int>(OskControlDisplayMode::Cluster));
    connect(cluster, &QAction::triggered, this, [this] {
        if (m_appCtrler) {
            m_appCtrler->setControlDisplayMode(OskControlDisplayMode::Cluster);
        }
    });

    QAction *dashboard = menu->addAction(tr("仪表盘"));
    dashboard->setCheckable(true);
    dashboard->setChecked(mainCtrlView()->isDataDashboardVisible());
    // The argument is the state after the click. With the dashboard visible the entry opens
    // ticked, so a click delivers false and hides it.
    connect(dashboard, &QAction::triggered, this, [](bool checked) {
        if (checked) {
            mainCtrlView()->showDataDashboard();
        } else {
            mainCtrlView()->hideDataDashboard();
        }
    });
    return menu;
}

// These entries only send requests. Limits and conditions, such as the number of plot windows or
// the login needed for the serial number, are checked by the main window's slots.
KovMenu *OskMainWindowMenuBar::buildToolsMenu(QWidget *parent)
{
    KovMenu *menu = createMenu(parent);
    connect(menu->addAction(tr("曲线")), &QAction::triggered, this,
            [] { emit mainWindowView()->openToolTelePlotsRequested(); });
    connect(menu->addAction(tr("校准")), &QAction::triggered, this,
            [] { emit mainWindowView()->openToolCalibrateRequested(); });
    connect(menu->addAction(tr("参数名")), &QAction::triggered, this,
            [] { emit mainWindowView()->openToolCustomNameFieldsRequested(); });
    connect(menu->addAction(tr("序列号")), &QAction::triggered, this,
            [] { emit mainWindowView()->openToolVehicleCodeRequested(); });
    connect(menu->addAction(tr("怠速电机检测")), &QAction::triggered, this,
            [] { emit mainWindowView()->openToolIdleMotorDetectRequested(); });
    return menu;
}

KovMenu *OskMainWindowMenuBar::buildVehicleMenu(QWidget *parent)
{
    KovMenu *menu = createMenu(parent);
    connect(menu->addAction(tr("我的设备")), &QAction::triggered, this,
            &OskMainWindowMenuBar::onMyVehicleActionTriggered);
    return menu;
}

// The button is passed twice here and in the methods below: as the parent that owns the menu and
// as the anchor it opens under.
void OskMainWindowMenuBar::onFileMenuBtnClicked()
{
    popupMenu(buildFileMenu(m_btnFileMenu), m_btnFileMenu);
}
void OskMainWindowMenuBar::onRouteMenuBtnClicked()
{
    popupMenu(buildRouteMenu(m_btnRouteMenu), m_btnRouteMenu);
}
void OskMainWindowMenuBar::onDataMenuBtnClicked()
{
    popupMenu(buildDataMenu(m_btnDataMenu), m_btnDataMenu);
}
void OskMainWindowMenuBar::onToolsMenuBtnClicked()
{
    popupMenu(buildToolsMenu(m_btnToolsMenu), m_btnToolsMenu);
}
void OskMainWindowMenuBar::onVehicleMenuBtnClicked()
{
    popupMenu(buildVehicleMenu(m_btnVehicleMenu), m_btnVehicleMenu);
}

void OskMainWindowMenuBar::onRouteMgrActionTriggered()
{
    mainCtrlView()->openMissionMgrPanel();
}
void OskMainWindowMenuBar::onTeleDataActionTriggered()
{
    emit mainWindowView()->openTeleDataPanelRequested();
}
void OskMainWindowMenuBar::onParamsMenuBtnClicked()
{
    emit mainWindowView()->openParamsManagerPanelRequested();
}
void OskMainWindowMenuBar::onSettingsMenuBtnClicked()
{
    emit mainWindowView()->openSettingsPanelRequested();
}
void OskMainWindowMenuBar::onTrackEnabledChanged(bool enabled)
{
    mainCtrlView()->setTrackEnabled(enabled);
}
void OskMainWindowMenuBar::onClearTrackBtnClicked()
{
    mainCtrlView()->clearTrack();
}
void OskMainWindowMenuBar::onLocateHomeBtnClicked()
{
    mainCtrlView()->locateHome();
}
void OskMainWindowMenuBar::onLocateVehicleBtnClicked()
{
    mainCtrlView()->locateVehicle();
}
void OskMainWindowMenuBar::onLocateRouteBtnClicked()
{
    mainCtrlView()->locateActiveRoute();
}
void OskMainWindowMenuBar::onUavVideoBtnClicked()
{
    mainCtrlView()->openUavVideoGrid();
}

// Turns the panel's present state around instead of using the entry's tick, so the result depends
// on the panel alone.
void OskMainWindowMenuBar::onClusterDataActionTriggered()
{
    RynMainCtrlViewController *view = mainCtrlView();
    view->setClusterDataPanelVisible(!view->isClusterDataPanelVisible());
}

void OskMainWindowMenuBar::onMyVehicleActionTriggered()
{
    // True means that a login is needed first; the panel is then not opened, and the user has to
    // ask again afterwards.
    if (!mainWindowView()->requestLoginIfNeeded()) {
        oskAppViewCtrler()->myVehicleViewController()->openMyVehiclePanel();
    }
}

// ---- link connection and link state ----------------------------------------------------------

void OskMainWindowMenuBar::onBtnConnectClicked()
{
    if (!m_appCtrler) {
        return;
    }
    // One button both connects and disconnects. The controller's state decides which, not the text
    // on the button, so a text that lags behind cannot start the wrong action.
    if (m_appCtrler->isConnected()) {
        // Cutting the link of a vehicle in the air takes its telemetry and commands away from
        // the operator: that needs a yes.
        if (isFollowedVehicleFlying()
            && KovMessageBox::question(tr("断开连接"),
                                       tr("飞机正在飞行中，断开后将无法监控和控制飞机，确定断开连接吗？"), window())
                   != 1) {
            return;
        }
        // The button's text is not touched here; handleLinkDisconnected() changes it when the
        // controller reports the end of the link.
        m_appCtrler->disconnectFromActiveLinkMgr();
        return;
    }
    const std::shared_ptr<KovLinkAbstractConfig> config = OskWindowSeams::chooseLink(this);
    // Empty when no link was chosen, and then nothing happens. Otherwise the outcome arrives in
    // handleLinkConnectResp(), which sets the button's text for success and for failure.
    if (config) {
        m_appCtrler->connectToLink(config, QString());
    }
}

// Tells whether cutting the link needs a confirmation. Any flight state other than 0 counts as
// flying. Without a vehicle, its telemetry or a status record the answer is false, and the link is
// cut without a question. Being armed on the ground does not count here, unlike when the main
// window is closed.
bool OskMainWindowMenuBar::isFollowedVehicleFlying() const
{
    if (!m_activeVehicle || !m_activeVehicle->teleCtrler()) {
        return false;
    }
    const auto status = m_activeVehicle->teleCtrler()->flightStatusDataItem();
    return status && status->flightState() != 0;
}

void OskMainWindowMenuBar::handleLinkConnectResp(std::shared_ptr<LinkManager> linkMgr, bool success,
                                                 KovLinkAbstractConfig::LinkType type)
{
    // After a failure the button offers to connect again, and the message depends on the link
    // type; a type other than serial or UDP gets no message.
    if (!success) {
        m_btnConnect->setText(tr("连接"));
        m_connectLinkDescLabel->setVisible(false);
        if (type == KovLinkAbstractConfig::SerialPort) {
            KovToast::showText(tr("链路开启失败，请检查串口配置是否正确"));
        } else if (type == KovLinkAbstractConfig::UdpSocket) {
            KovToast::showText(tr("链路开启失败，udp端口或被占用，请更换端口重试"));
        }
        return;
    }
    // An open link does not prove that a vehicle is talking. The connection label is therefore not
    // changed here but follows the vehicle's alive state.
    m_btnConnect->setText(tr("断开"));
    m_connectLinkDescLabel->setVisible(true);
    // The port is read back from the link's own configuration. If the link or a configuration of
    // the expected type is missing, the text is left as it was. With the default port of the
    // station's dialog, the UDP branch shows "udp:14550".
    if (linkMgr && type == KovLinkAbstractConfig::SerialPort && linkMgr->serialportLink()) {
        const auto config = std::dynamic_pointer_cast<KovSerialPortLinkConfig>(linkMgr->serialportLink()->linkConfig());
        if (config) {
            m_connectLinkDescLabel->setText(tr("串口:%1").arg(config->portName()));
        }
    } else if (linkMgr && type == KovLinkAbstractConfig::UdpSocket && linkMgr->udpSocketLink()) {
        const auto config = std::dynamic_pointer_cast<KovUdpSocketLinkConfig>(linkMgr->udpSocketLink()->linkConfig());
        if (config) {
            m_connectLinkDescLabel->setText(tr("udp:%1").arg(config->sendPort()));
        }
    }
    // A vehicle may already be active from before; with the link up, its loss figures can now be
    // shown.
    updateLinkLossRefreshState();
}

void OskMainWindowMenuBar::handleLinkDisconnected(std::shared_ptr<LinkManager>, KovLinkAbstractConfig::LinkType)
{
    m_btnConnect->setText(tr("连接"));
    // Set at once, without waiting for the vehicle's alive state to run out.
    setConnStatusConnected(false);
    m_connectLinkDescLabel->clear();
    m_connectLinkDescLabel->setVisible(false);
    if (m_activeVehicle) {
        // Starts the counting afresh, so that losses from the ended link are not mixed into the
        // figures of the next one.
        m_activeVehicle->resetLinkLossStats();
    }
    stopLinkLossRefreshTask();
    resetLinkLossView();
}

// Keeps the vehicle's part of the answer in a member, because showConnStatus() also runs when the
// broker or the connection mode changes and needs it then.
void OskMainWindowMenuBar::setConnStatusConnected(bool connected)
{
    m_linkStatusConnected = connected;
    showConnStatus();
}

// In remote monitoring the vehicle's figures come through the broker: connected takes the broker
// and the vehicle still reporting through it, since either alone shows figures that are not so.
void OskMainWindowMenuBar::showConnStatus()
{
    const bool remote = m_appCtrler && m_appCtrler->connectionMode() == OskAppController::RemoteMonitor;
    // In remote monitoring a connected broker with a silent vehicle gives false, and so does a
    // reporting vehicle whose broker connection has dropped. In other modes the broker's state is
    // ignored.
    const bool connected = remote ? (m_brokerConnected && m_linkStatusConnected) : m_linkStatusConnected;
    m_connStatusLabel->setText(connected ? tr("已连接") : tr("未连接"));
    m_connStatusLabel->setTextColor(connected ? kConnectedColor : kDisconnectedColor);
    m_connStatusLabel->setIconPath(QString::fromLatin1(connected ? kConnectedIcon : kDisconnectedIcon));
}

void OskMainWindowMenuBar::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    // A repeated signal for the same vehicle must stop here: going on would interrupt the refresh
    // task and rebuild the connections for nothing.
    if (vehicle == m_activeVehicle) {
        return;
    }
    stopLinkLossRefreshTask();
    if (m_activeVehicle) {
        // Cuts the old vehicle off, or its signals would go on writing into a strip that now
        // belongs to another one. Its telemetry controller is a separate sender and needs a
        // disconnect of its own.
        disconnect(m_activeVehicle.get(), nullptr, this, nullptr);
        if (m_activeVehicle->teleCtrler()) {
            disconnect(m_activeVehicle->teleCtrler().get(), nullptr, this, nullptr);
        }
    }
    if (!vehicle) {
        // With no vehicle left, everything taken from one goes back to its placeholder: the
        // connection label, the status strip and the loss figures.
        m_activeVehicle.reset();
        setConnStatusConnected(false);
        stopLinkLossRefreshTask();
        resetVehicleStatusView();
        resetLinkLossView();
        return;
    }
    m_activeVehicle = vehicle;
    // A vehicle that only sends heartbeats, or whose data is lost, is not connected for the
    // operator: the label says what the vehicle's alive state says, and follows its changes.
    setConnStatusConnected(vehicle->alive());
    connect(vehicle.get(), &VehicleController::vehicleAliveChanged, this,
            &OskMainWindowMenuBar::handleVehicleAliveChanged);
    if (const auto tele = vehicle->teleCtrler()) {
        connect(tele.get(), &RynTelemetryController::teleDataChanged, this,
                &OskMainWindowMenuBar::handleTeleDataUpdated);
    }
    // A silent vehicle may still hold its last record. Passing null for it makes
    // showVehicleStatus() show placeholders, so old values do not look current.
    showVehicleStatus(vehicle->alive() && vehicle->teleCtrler() ? vehicle->teleCtrler()->flightStatusDataItem()
                                                                : nullptr);
    updateLinkLossRefreshState();
}

void OskMainWindowMenuBar::handleVehicleAliveChanged(bool alive)
{
    if (alive) {
        setConnStatusConnected(true);
        // Shows the stored record straight away instead of leaving placeholders until the next one
        // arrives. If that record holds no flight mode yet, showVehicleStatus() keeps the
        // placeholders.
        if (m_activeVehicle && m_activeVehicle->teleCtrler()) {
            showVehicleStatus(m_activeVehicle->teleCtrler()->flightStatusDataItem());
        }
    } else {
        KovToast::showText(tr("飞控数据已丢失"));
        setConnStatusConnected(false);
        resetVehicleStatusView();
    }
    // The condition for the loss figures does not include the alive state, so they go on being
    // refreshed while the vehicle is silent, which is when the losses are of interest.
    updateLinkLossRefreshState();
}

// Takes both a followed vehicle and a connected controller. The refresh task and the direct
// refresh use this same test, so they cannot disagree about when figures may be shown.
bool OskMainWindowMenuBar::isLinkLossStatsAvailable() const
{
    return m_activeVehicle && m_appCtrler && m_appCtrler->isConnected();
}

// Called after each event that may change one of the conditions. It may be repeated freely:
// starting twice keeps the one task, and stopping without a task changes nothing.
void OskMainWindowMenuBar::updateLinkLossRefreshState()
{
    if (isLinkLossStatsAvailable()) {
        startLinkLossRefreshTask();
    } else {
        stopLinkLossRefreshTask();
        resetLinkLossView();
    }
}

void OskMainWindowMenuBar::startLinkLossRefreshTask()
{
    // The task is already running, so the figures are just read once more; adding another would
    // leave the first without a handle to remove it by.
    if (m_linkLossRefreshTask) {
        refreshLinkLossStats();
        return;
    }
    OskApplication *app = oskApp();
    const std::shared_ptr<OskToolBox> toolBox = app ? app->toolBox() : nullptr;
    const std::shared_ptr<KovTimerTaskManager> taskMgr = toolBox ? toolBox->timerTaskMgr() : nullptr;
    if (!taskMgr) {
        return;
    }
    KovTimerTaskTrigger_t trigger;
    // The task repeats until stopLinkLossRefreshTask() removes it. It must stay out of the thread
    // pool, because its callback writes to widgets and these belong to the GUI thread.
    trigger.intervalMs = kLinkLossRefreshIntervalMs;
    trigger.execAtOnce = true;
    trigger.loopCount = -1;
    trigger.execInThreadPool = false;
    // A run may already be posted to the GUI thread when the bar goes: hold it weakly.
    QPointer<OskMainWindowMenuBar> self(this);
    m_linkLossRefreshTask = taskMgr->addTask(
        [self] {
            if (self) {
                self->refreshLinkLossStats();
            }
        },
        trigger);
    // Fills the figures within this call, whatever moment the task's first run is delivered.
    refreshLinkLossStats();
}

// Also runs from the destructor, when the application or its tool box may be gone already, so each
// step is tested. The handle is dropped in any case, which lets the next start add a new task.
void OskMainWindowMenuBar::stopLinkLossRefreshTask()
{
    OskApplication *app = oskApp();
    const std::shared_ptr<OskToolBox> toolBox = app ? app->toolBox() : nullptr;
    if (toolBox && toolBox->timerTaskMgr() && m_linkLossRefreshTask) {
        toolBox->timerTaskMgr()->removeTask(m_linkLossRefreshTask);
    }
    m_linkLossRefreshTask.reset();
}

void OskMainWindowMenuBar::refreshLinkLossStats()
{
    // The link or the vehicle may have gone between two runs. The test comes before
    // m_activeVehicle is used, and the old figures give way to placeholders.
    if (!isLinkLossStatsAvailable()) {
        resetLinkLossView();
        return;
    }
    updateLinkLossView(m_activeVehicle->linkLossStats());
}

// Turns a fraction into a percentage with one decimal place: 0.0534 becomes "5.3%" and 1.0 becomes
// "100.0%". The doubled percent sign in the format prints a single one.
QString OskMainWindowMenuBar::linkLossText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f%%", rate * 100.0);
    return QString::fromLatin1(text);
}

// A rate exactly at the limit already counts as a warning.
QString OskMainWindowMenuBar::linkLossTone(double rate)
{
    return rate >= kLinkLossWarnRate ? kToneWarn : kToneNormal;
}

void OskMainWindowMenuBar::updateLinkLossView(const RynLinkLossStatsSnapshot &stats)
{
    if (!m_teleLossItem || !m_ackLossItem) {
        return;
    }
    // Each figure gets its tone from its own rate, so one can warn while the other stays normal.
    m_teleLossItem->setValue(linkLossText(stats.downTelemetrySilentRate));
    m_teleLossItem->setValueTone(linkLossTone(stats.downTelemetrySilentRate));
    m_ackLossItem->setValue(linkLossText(stats.downAckLossRate));
    m_ackLossItem->setValueTone(linkLossTone(stats.downAckLossRate));
}

void OskMainWindowMenuBar::resetLinkLossView()
{
    if (!m_teleLossItem || !m_ackLossItem) {
        return;
    }
    for (CustomTeleDataViewItem *item : {m_teleLossItem, m_ackLossItem}) {
        item->setValue(kNoValue);
        item->setValueTone(kToneMuted);
    }
}

// ---- vehicle status strip ----------------------------------------------------------------------

void OskMainWindowMenuBar::handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> dataItem, int)
{
    // The signal comes for every kind of telemetry record, and this strip needs one kind. The
    // command is compared first, which spares the cast for the others.
    if (!dataItem || dataItem->dataCommand() != kFlightStatusCommand) {
        return;
    }
    // The command alone does not prove the type of the object; a record of another class gives
    // null and is passed over.
    if (const auto status = std::dynamic_pointer_cast<RynFlightStatusDataItem>(dataItem)) {
        showVehicleStatus(status);
    }
}

void OskMainWindowMenuBar::showVehicleStatus(const std::shared_ptr<RynFlightStatusDataItem> &status)
{
    // The record's codes start at 0, which reads as 姿态 / 未飞行 / 未解锁: until the vehicle has
    // told its state (a remote vehicle's broker messages never do) the strip shows none.
    if (!status || status->flightModeElement()->value().isEmpty()) {
        resetVehicleStatusView();
        return;
    }
    updateVehicleStatusView(status->flightMode(), status->flightState(), status->armedState());
}

// The tone follows from the text: a code that FlightStatusText cannot name comes back as the
// placeholder and is muted, and any named mode is normal.
QString OskMainWindowMenuBar::flightModeTone(unsigned char flightMode)
{
    return FlightStatusText::flightModeText(flightMode) == kNoValue ? kToneMuted : kToneNormal;
}

QString OskMainWindowMenuBar::flightStateTone(unsigned char flightState)
{
    // Must come before the test for 0: an unknown code is not 0 either, and would otherwise be
    // accented as if the vehicle were flying.
    if (FlightStatusText::flightStateText(flightState) == kNoValue) {
        return kToneMuted;
    }
    return flightState != 0 ? kToneAccent : kToneNormal;
}

QString OskMainWindowMenuBar::armedStateTone(unsigned char armedState)
{
    if (FlightStatusText::armedText(armedState) == kNoValue) {
        return kToneMuted;
    }
    // Just the value 1 is accented; the other codes that have a text get the normal tone.
    return armedState == 1 ? kToneAccent : kToneNormal;
}

// Text and tone are worked out from the same code in the same call, so an item cannot keep the
// tone of an earlier value.
void OskMainWindowMenuBar::updateVehicleStatusView(unsigned char flightMode, unsigned char flightState,
                                                   unsigned char armedState)
{
    if (!m_flightModeItem || !m_flightStateItem || !m_armedStateItem) {
        return;
    }
    m_flightModeItem->setValue(FlightStatusText::flightModeText(flightMode));
    m_flightModeItem->setValueTone(flightModeTone(flightMode));
    m_flightStateItem->setValue(FlightStatusText::flightStateText(flightState));
    m_flightStateItem->setValueTone(flightStateTone(flightState));
    m_armedStateItem->setValue(FlightStatusText::armedText(armedState));
    m_armedStateItem->setValueTone(armedStateTone(armedState));
}

// The common way back to placeholders when there is no vehicle, when its data is lost and when its
// record does not yet tell a flight mode.
void OskMainWindowMenuBar::resetVehicleStatusView()
{
    if (!m_flightModeItem || !m_flightStateItem || !m_armedStateItem) {
        return;
    }
    for (CustomTeleDataViewItem *item : {m_flightModeItem, m_flightStateItem, m_armedStateItem}) {
        item->setValue(kNoValue);
        item->setValueTone(kToneMuted);
    }
}

// ---- control display mode ----------------------------------------------------------------------

QString OskMainWindowMenuBar::controlDisplayModeText(OskControlDisplayMode mode)
{
    // The texts are looked up under the context "OskControlDisplayMode", not this class's name, so
    // a translation has to be filed there. Without a default branch the compiler can warn when a
    // mode is added; a value outside the two gives an empty text.
    switch (mode) {
    case OskControlDisplayMode::Single: return QCoreApplication::translate("OskControlDisplayMode", "单机模式");
    case OskControlDisplayMode::Cluster: return QCoreApplication::translate("OskControlDisplayMode", "集群模式");
    }
    return QString();
}

void OskMainWindowMenuBar::handleControlDisplayModeChanged(OskControlDisplayMode mode)
{
    m_controlDisplayModeLabel->setText(controlDisplayModeText(mode));
}

// ---- account button ----------------------------------------------------------------------------

void OskMainWindowMenuBar::onBtnLoginClicked()
{
    // For a guest the click leads to the login and ends here; the profile dialog is for a user who
    // is logged in.
    if (mainWindowView()->requestLoginIfNeeded()) {
        return;
    }
    if (m_loginMgr) {
        // The answer comes later, in handleUserProfileRefreshResp(). The dialog below opens
        // without waiting for it.
        m_loginMgr->refreshUserProfile();
    }
    // Run modally and destroyed when it closes.
    QWidget *dialog = OskWindowSeams::createUserProfileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void OskMainWindowMenuBar::handleLoginResp(int code)
{
    // A refused second attempt (a registration or login tried while signed in) leaves the first
    // login standing; the button must not show a guest who is still logged in.
    const bool loggedIn = code == 200 || (m_loginMgr && m_loginMgr->loginState() == VelmoraAccountEnums::Logined);
    // The name is taken from the login manager, not from the response, which carries a code alone.
    updateLoginAvatar(loggedIn, m_loginMgr ? m_loginMgr->userName() : QString());
}

void OskMainWindowMenuBar::handleUserProfileRefreshResp(int code)
{
    // A failed refresh leaves the button as it is, since it says nothing about whether the user is
    // still logged in.
    if (code != 200 || !m_loginMgr) {
        return;
    }
    updateLoginAvatar(m_loginMgr->loginState() == VelmoraAccountEnums::Logined, m_loginMgr->userName());
}

void OskMainWindowMenuBar::handleLogouted()
{
    updateLoginAvatar(false, QString());
}

void OskMainWindowMenuBar::updateLoginAvatar(bool loggedIn, const QString &userName)
{
    // A guest gets the fixed icon and text, and the name passed in is ignored.
    if (!loggedIn) {
        m_btnUserInfo->setIcon(QString::fromLatin1(kUnloginIcon));
        m_btnUserInfo->setText(tr("未登录"));
        return;
    }
    // A name that yields no initial, such as an empty one, has nothing to draw, so the default
    // picture for a logged-in user is used instead.
    if (KovAvatarWidget::extractInitial(userName).isEmpty()) {
        m_btnUserInfo->setIcon(QString::fromLatin1(kLoginDefaultIcon));
    } else {
        // Drawn at 32, the icon size set in accountButtonProperties(), and with the screen's pixel
        // ratio so that it stays sharp on a scaled display.
        m_btnUserInfo->setIcon(QIcon(KovAvatarWidget::renderIcon(userName, 32, devicePixelRatioF())));
    }
    m_btnUserInfo->setText(userName);
}
