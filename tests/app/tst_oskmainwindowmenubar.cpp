// The menu bar against the real application controller: its menus and what they ask for, a UDP
// link opened and closed from it with a simulated vehicle on the other end, the status strip
// from the vehicle's flight status frames, the link-loss figures, the display mode and the
// account button.

#include "AppTestMain.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindowMenuBar.h"
#include "app/OskMainWindowViewController.h"
#include "app/OskWindowSeams.h"
#include "app/mainctrl/FlightStatusText.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/vehicle/MyVehicleViewController.h"

#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovWidgets/basic/CustomTeleDataViewItem.h"
#include "KovWidgets/basic/KovIconLabel.h"
#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/basic/KovMenu.h"
#include "KovWidgets/button/KovIconTextButton.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/OskMqttController.h"
#include "VelmoraCore/cloud/RemoteVehicleMessage.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "tests/VelmoraCore/cloud/CloudTestPeers.h"
#include "tests/support/MosquittoFixture.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"
#include "tests/support/SocatPty.h"
#include "tests/support/TestNet.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QUdpSocket>

namespace {

// Drives the main window's menu bar through its buttons and menus, and reads the result back from
// label texts, tones, emitted signals and recorded toasts. Tests that need a bar build their own
// on the stack, but the application controller, its view controllers and the toast and message box
// records belong to the process, so init() clears the records and cleanup() closes the link and
// restores single display mode. Link tests install a link chooser through OskWindowSeams before
// they click connect, then wait for linkConnectResp; a simulated vehicle on loopback UDP supplies
// the frames. What depends on frames or timers is polled for up to kWaitMs milliseconds, while
// effects of a click or signal are mostly compared at once.
constexpr int kWaitMs = 10000;

// The same controller serves the whole run, so a mode, link or login state changed through it
// outlives the bar of the test that changed it.
OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

// Matches on the item's own name and returns null when the strip has no such item. Most callers
// dereference the result directly, so the name passed has to be one the bar really uses.
CustomTeleDataViewItem *statusItem(OskMainWindowMenuBar &bar, const QString &name)
{
    for (CustomTeleDataViewItem *item : bar.findChildren<CustomTeleDataViewItem *>()) {
        if (item->name() == name) {
            return item;
        }
    }
    return nullptr;
}

// Finds a label by its dynamic "class" property. Labels without the property yield an empty string
// and are passed over; the first match wins, and null means no match.
QLabel *classLabel(OskMainWindowMenuBar &bar, const char *cls)
{
    for (QLabel *label : bar.findChildren<QLabel *>()) {
        if (label->property("class").toString() == QLatin1String(cls)) {
            return label;
        }
    }
    return nullptr;
}

// Looked up by object name because the button's text switches between 连接 and 断开 with the link, so
// the text cannot identify it.
QPushButton *connectButton(OskMainWindowMenuBar &bar)
{
    return bar.findChild<QPushButton *>(QStringLiteral("btnConnect"));
}

KovIconLabel *connStatus(OskMainWindowMenuBar &bar)
{
    return bar.findChild<KovIconLabel *>(QStringLiteral("connStatusLabel"));
}

// A separator becomes "|", so that comparing with an expected list checks where the separator
// stands as well as the order of the entries.
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    return texts;
}

// Walks a slash-separated path of action texts through nested menus. For "分类遥测/自定义" the first part
// finds an action whose submenu becomes the current menu, and the second part is looked up there
// and returned. Null comes back when a part has no matching action, or when a part before the last
// has no submenu. An entry whose own text holds a slash cannot be reached this way.
QAction *findAction(QMenu *menu, const QString &path)
{
    QMenu *current = menu;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        QAction *found = nullptr;
        // The loop runs on after a match, so with two actions of the same text the later one is
        // taken.
        for (QAction *action : current->actions()) {
            if (action->text() == parts.at(i)) {
                found = action;
            }
        }
        if (!found) {
            return nullptr;
        }
        if (i + 1 < parts.size()) {
            current = found->menu();
            if (!current) {
                return nullptr;
            }
        } else {
            return found;
        }
    }
    // split() yields at least one part, even for an empty path, so the loop has returned by its
    // last part; this line satisfies the function's return type.
    return nullptr;
}

constexpr quint8 kArmedBit = 0x20;

// Changes the simulator's state in place; the bar learns of it through later telemetry, so callers
// poll the strip after calling this on a running simulator.
void setFlightStatus(SimVehicle &sim, quint8 mode, quint8 state, bool armed)
{
    SimTelemetryState &telemetry = sim.telemetryState();
    telemetry.flightMode = mode;
    telemetry.flightState = state;
    // Touches just the armed bit and keeps the other seven: 0x03 becomes 0x23 when armed, and 0x23
    // goes back to 0x03 when disarmed.
    telemetry.stateByte = armed ? (telemetry.stateByte | kArmedBit) : (telemetry.stateByte & ~kArmedBit);
}

// A UDP link on a free port, handed to the bar as if the operator had chosen it.
struct ChosenUdpLink
{
    // The port is picked once, so the test can start its simulated vehicle on the same number that
    // the chooser hands to the bar.
    ChosenUdpLink() : port(TestNet::freeUdpPort())
    {
        // The chooser keeps a pointer to this object, for the port and the counter, so the object
        // has to stay alive and in place while the chooser is installed.
        OskWindowSeams::setLinkChooser([this](QWidget *) {
            ++asked;
            return std::make_shared<KovUdpSocketLinkConfig>(port, port);
        });
    }
    // Takes the chooser out again before the object it points to is gone; a later click on connect
    // would otherwise call into a destroyed local.
    ~ChosenUdpLink() { OskWindowSeams::setLinkChooser({}); }

    quint16 port;
    int asked = 0;
};

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each test
// function, or around each row when a slot with the _data suffix supplies rows. The first test
// looks at the bar before the others have touched the shared controllers.
class TestOskMainWindowMenuBar : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startsDisconnectedAndEmpty();
    void menusHoldTheirEntries_data();
    void menusHoldTheirEntries();
    void entriesAskTheirViewControllers_data();
    void entriesAskTheirViewControllers();
    void dataMenuTicksFollowTheState();
    void directButtonsAskTheMainControlScreen();
    void myDevicesNeedsALogin();
    void linkLossFigure_data();
    void linkLossFigure();
    void statusTones_data();
    void statusTones();
    void udpLinkFromTheMenuFollowsTheVehicle();
    void stripWaitsForTheFlightStatus();
    void heartbeatOnlyVehicleIsNotConnected();
    void disconnectWhileFlyingAsksFirst();
    void cancelledDialogChangesNothing();
    void failedUdpOpenTellsWhy();
    void serialLinkShowsItsPort_data();
    void serialLinkShowsItsPort();
    void displayModeLabel();
    void accountButtonFollowsTheLogin();
    void remoteMonitoringNeedsBrokerAndVehicle();

private:
    // Declared outside the slots section so that Qt Test does not run it as a test of its own.
    void disconnectIfConnected();
};

// Counts and texts are compared from zero within a test: shownCount() is expected to be 0 after a
// disconnect on the ground, and 1 then 2 in the test that disconnects in flight.
void TestOskMainWindowMenuBar::init()
{
    KovToast::resetTestRecord();
    KovMessageBox::resetTestHook();
}

// Runs after a failed test too, so a check that returned early does not leave its link or cluster
// mode to the next test.
void TestOskMainWindowMenuBar::cleanup()
{
    disconnectIfConnected();
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Single);
}

void TestOskMainWindowMenuBar::disconnectIfConnected()
{
    // A failing QVERIFY returns from this helper alone, so cleanup() still goes on to reset the
    // display mode. The helper also runs after tests that opened no link, so closeLink() has to
    // report success then as well.
    QVERIFY(SimVehicleLink::closeLink());
}

// Pins down the resting look that later tests expect the bar to return to: the same texts, colour
// and icon reappear when a vehicle is lost or a link closes.
void TestOskMainWindowMenuBar::startsDisconnectedAndEmpty()
{
    OskMainWindowMenuBar bar;
    QCOMPARE(bar.height(), 80);
    QCOMPARE(bar.objectName(), QStringLiteral("oskMainWindowMenuBar"));
    QCOMPARE(classLabel(bar, "menubar-title")->text(), QStringLiteral("Torvex"));
    QCOMPARE(connectButton(bar)->text(), QStringLiteral("连接"));
    // The bar itself is not shown here, so isVisible() would be false for the label in any case;
    // isHidden() reads the label's own flag and tells the two states apart.
    QVERIFY(classLabel(bar, "connect-link-desc-label")->isHidden());
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("未连接"));
    QCOMPARE(connStatus(bar)->textColor(), QColor("#677AAC"));
    QCOMPARE(connStatus(bar)->iconPath(), QStringLiteral(":/images/rynstatusbar/ryn_disconnected.svg"));
    for (const char *name : {"飞行模式", "飞行状态", "锁状态", "遥测丢包", "ACK丢包"}) {
        CustomTeleDataViewItem *item = statusItem(bar, QString::fromUtf8(name));
        // Checked before use, so a missing item fails the test with its name instead of crashing
        // it.
        QVERIFY2(item, name);
        QCOMPARE(item->value(), QStringLiteral("--"));
        QCOMPARE(item->valueTone(), QStringLiteral("muted"));
    }
    QVERIFY(!bar.isLinkLossRefreshRunning());
    // Found by type alone: the account button has to be the first KovIconTextButton that
    // findChild() meets in the bar.
    QCOMPARE(bar.findChild<KovIconTextButton *>()->text(), QStringLiteral("未登录"));
}

// The "menu" column is a key that the test maps to one of the bar's build methods, and "entries"
// lists the texts in display order, with "|" for a separator.
void TestOskMainWindowMenuBar::menusHoldTheirEntries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("文件") << "file" << QStringList{"控制面板", "固件更新"};
    QTest::newRow("航线") << "route" << QStringList{"航线管理"};
    QTest::newRow("数据") << "data" << QStringList{"分类遥测",   "飞行数据", "全量遥测", "集群数据", "同步禁飞区",
                                                   "上传禁飞区", "|",        "单机模式", "集群模式", "仪表盘"};
    // There is no build method for this key: the test builds the data menu and steps down into its
    // 分类遥测 submenu.
    QTest::newRow("数据/分类遥测") << "category"
                                   << QStringList{"AHRS数据",     "位置数据", "期望位姿数据", "遥控器数据",
                                                  "飞行状态数据", "预留数据", "自定义"};
    QTest::newRow("工具") << "tools" << QStringList{"曲线", "校准", "参数名", "序列号", "怠速电机检测"};
    QTest::newRow("设备") << "vehicle" << QStringList{"我的设备"};
}

// Builds the menu named by the row without opening it on screen, then compares its entries as
// text.
void TestOskMainWindowMenuBar::menusHoldTheirEntries()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, entries);
    OskMainWindowMenuBar bar;
    // The menus are built without a parent, so nothing else deletes them; the unique_ptr does so,
    // also when a check returns early.
    std::unique_ptr<KovMenu> built;
    if (menu == QLatin1String("file")) {
        built.reset(bar.buildFileMenu(nullptr));
    } else if (menu == QLatin1String("route")) {
        built.reset(bar.buildRouteMenu(nullptr));
    } else if (menu == QLatin1String("tools")) {
        built.reset(bar.buildToolsMenu(nullptr));
    } else if (menu == QLatin1String("vehicle")) {
        built.reset(bar.buildVehicleMenu(nullptr));
    } else {
        // Takes "data" and "category" alike, and also a mistyped key, which then shows up as a
        // mismatch in the entries.
        built.reset(bar.buildDataMenu(nullptr));
    }
    // Read from the menu that was built, before the category row swaps in the submenu below.
    QCOMPARE(built->width(), 160);
    QMenu *shown = built.get();
    if (menu == QLatin1String("category")) {
        shown = findAction(built.get(), QStringLiteral("分类遥测"))->menu();
        QVERIFY(shown);
    }
    QCOMPARE(actionTexts(shown), entries);
}

// Covers the entries that do no more than send a request. The mode entries, 集群数据 and 仪表盘 carry
// ticks and are tested in dataMenuTicksFollowTheState(); 我的设备 depends on the login and has its own
// test.
void TestOskMainWindowMenuBar::entriesAskTheirViewControllers_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    // Sender and signal travel as a plain QObject pointer and a SIGNAL() string, so one test body
    // can spy on two view controllers and on signals with and without an argument.
    QTest::addColumn<QObject *>("sender");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("argument"); // -1: the signal has none
    QObject *window = oskAppViewCtrler()->mainWindowViewController();
    QObject *mainCtrl = oskAppViewCtrler()->mainCtrlViewController();
    QTest::newRow("控制面板") << "file"
                              << "控制面板" << window << QByteArray(SIGNAL(openOskControlPanelRequested())) << -1;
    QTest::newRow("固件更新") << "file"
                              << "固件更新" << window << QByteArray(SIGNAL(openFirmwareUpdatePanelRequested())) << -1;
    QTest::newRow("航线管理") << "route"
                              << "航线管理" << mainCtrl << QByteArray(SIGNAL(openMissionMgrPanelRequested())) << -1;
    // The number is the argument expected from the signal. The codes are not consecutive: 飞行状态数据
    // sends 0x25 and the next entry, 预留数据, sends 0x2F, so they can't be worked out from an entry's
    // position.
    const std::pair<const char *, int> categories[] = {{"AHRS数据", 0x21},     {"位置数据", 0x22},
                                                       {"期望位姿数据", 0x23}, {"遥控器数据", 0x24},
                                                       {"飞行状态数据", 0x25}, {"预留数据", 0x2F}};
    for (const auto &[text, command] : categories) {
        QTest::newRow(text) << "data" << QStringLiteral("分类遥测/") + QString::fromUtf8(text) << mainCtrl
                            << QByteArray(SIGNAL(openCategoryTeleDataTableWidgetRequested(int))) << command;
    }
    QTest::newRow("自定义") << "data"
                            << "分类遥测/自定义" << mainCtrl
                            << QByteArray(SIGNAL(openCustomTeleDataListWidgetRequested())) << -1;
    QTest::newRow("飞行数据") << "data"
                              << "飞行数据" << mainCtrl << QByteArray(SIGNAL(openSimpleDataPanelRequested())) << -1;
    QTest::newRow("全量遥测") << "data"
                              << "全量遥测" << window << QByteArray(SIGNAL(openTeleDataPanelRequested())) << -1;
    QTest::newRow("同步禁飞区") << "data"
                                << "同步禁飞区" << window << QByteArray(SIGNAL(openNoFlyZoneSyncDialogRequested()))
                                << -1;
    QTest::newRow("上传禁飞区") << "data"
                                << "上传禁飞区" << window << QByteArray(SIGNAL(openNfzUploadPanelRequested())) << -1;
    QTest::newRow("曲线") << "tools"
                          << "曲线" << window << QByteArray(SIGNAL(openToolTelePlotsRequested())) << -1;
    QTest::newRow("校准") << "tools"
                          << "校准" << window << QByteArray(SIGNAL(openToolCalibrateRequested())) << -1;
    QTest::newRow("参数名") << "tools"
                            << "参数名" << window << QByteArray(SIGNAL(openToolCustomNameFieldsRequested())) << -1;
    QTest::newRow("序列号") << "tools"
                            << "序列号" << window << QByteArray(SIGNAL(openToolVehicleCodeRequested())) << -1;
    QTest::newRow("怠速电机检测") << "tools"
                                  << "怠速电机检测" << window << QByteArray(SIGNAL(openToolIdleMotorDetectRequested()))
                                  << -1;
}

// One trigger has to produce exactly one signal. The count is read without turning the event loop,
// so the entry must reach the view controller synchronously.
void TestOskMainWindowMenuBar::entriesAskTheirViewControllers()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(QObject *, sender);
    QFETCH(QByteArray, signal);
    QFETCH(int, argument);
    OskMainWindowMenuBar bar;
    std::unique_ptr<KovMenu> built(menu == QLatin1String("file")    ? bar.buildFileMenu(nullptr)
                                   : menu == QLatin1String("route") ? bar.buildRouteMenu(nullptr)
                                   : menu == QLatin1String("tools") ? bar.buildToolsMenu(nullptr)
                                                                    : bar.buildDataMenu(nullptr));
    QAction *action = findAction(built.get(), entry);
    QVERIFY(action);
    // Connected before the trigger, as a spy records just what is emitted after it is built. With
    // a SIGNAL() string, a misspelled signature shows up at run time and not when compiling.
    QSignalSpy spy(sender, signal.constData());
    action->trigger();
    QCOMPARE(spy.count(), 1);
    // A signal without parameters gives the spy an empty argument list, so first().first() may be
    // read only for rows that name an argument.
    if (argument >= 0) {
        QCOMPARE(spy.first().first().toInt(), argument);
    }
}

// Every block builds its menu anew, because the ticks are to be read from the state in force at
// that moment; the earlier menu has gone out of scope by then.
void TestOskMainWindowMenuBar::dataMenuTicksFollowTheState()
{
    OskMainWindowMenuBar bar;
    RynMainCtrlViewController *mainCtrl = oskAppViewCtrler()->mainCtrlViewController();
    {
        std::unique_ptr<KovMenu> menu(bar.buildDataMenu(nullptr));
        QVERIFY(findAction(menu.get(), "单机模式")->isChecked());
        QVERIFY(!findAction(menu.get(), "集群模式")->isChecked());
        QVERIFY(findAction(menu.get(), "仪表盘")->isChecked());
        QCOMPARE(findAction(menu.get(), "集群数据")->isChecked(), mainCtrl->isClusterDataPanelVisible());
        // Switches the shared controller to cluster mode. The next two blocks rely on it, and
        // cleanup() brings single mode back.
        findAction(menu.get(), "集群模式")->trigger();
    }
    QCOMPARE(appCtrl()->controlDisplayMode(), OskControlDisplayMode::Cluster);
    // Saved soon after, as the next start reads it.
    const auto storeText = [] {
        // Opened afresh on each poll, so the text is what is on disk now. A file that can't be
        // opened yields an empty array, which keeps the poll going.
        QFile store(OskSettings::getInstance()->storeFilePath());
        return store.open(QIODevice::ReadOnly) ? store.readAll() : QByteArray();
    };
    // The match takes in the section header and both line ends, so the key has to be the first in
    // [mainctrl] and its value exactly 1; a value such as 10 would not pass.
    QTRY_VERIFY(storeText().contains("[mainctrl]\ncontrolDisplayMode=1\n"));
    {
        std::unique_ptr<KovMenu> menu(bar.buildDataMenu(nullptr));
        QVERIFY(!findAction(menu.get(), "单机模式")->isChecked());
        QVERIFY(findAction(menu.get(), "集群模式")->isChecked());
        // Choosing the mode in force (by unticking it) changes nothing.
        QSignalSpy modeChanged(appCtrl(), &OskAppController::controlDisplayModeChanged);
        // Triggering a ticked action unticks it, so the bar is asked for cluster mode while that
        // mode already holds; the spy shows that no change is announced.
        findAction(menu.get(), "集群模式")->trigger();
        QCOMPARE(modeChanged.count(), 0);
        QCOMPARE(appCtrl()->controlDisplayMode(), OskControlDisplayMode::Cluster);
    }
    {
        // The cluster panel flag flips whatever the action's own tick says.
        const bool before = mainCtrl->isClusterDataPanelVisible();
        std::unique_ptr<KovMenu> menu(bar.buildDataMenu(nullptr));
        QAction *cluster = findAction(menu.get(), "集群数据");
        // Puts the tick out of step with the flag. With the panel hidden, the tick is set first,
        // the trigger clears it again, and the flag must still become true: it is inverted from
        // its own value and not copied from the tick. setChecked() emits toggled() but not
        // triggered(), so the trigger is what changes the flag.
        cluster->setChecked(!before);
        QSignalSpy toggled(mainCtrl, &RynMainCtrlViewController::clusterDataPanelToggleRequested);
        cluster->trigger();
        QCOMPARE(mainCtrl->isClusterDataPanelVisible(), !before);
        QCOMPARE(toggled.count(), 1);
        // The flag lives in the shared view controller, so it is put back for the tests that
        // follow.
        mainCtrl->setClusterDataPanelVisible(before);
    }
    {
        std::unique_ptr<KovMenu> menu(bar.buildDataMenu(nullptr));
        QSignalSpy dashboard(mainCtrl, &RynMainCtrlViewController::dataDashboardVisibilityRequested);
        findAction(menu.get(), "仪表盘")->trigger(); // untick: hide
        QCOMPARE(dashboard.count(), 1);
        QCOMPARE(dashboard.first().first().toBool(), false);
        QVERIFY(!mainCtrl->isDataDashboardVisible());
        // Brings the dashboard back, which gives the second signal and also leaves it visible, as
        // it was found.
        mainCtrl->showDataDashboard();
        QCOMPARE(dashboard.count(), 2);
        mainCtrl->showDataDashboard(); // no change, no signal
        QCOMPARE(dashboard.count(), 2);
    }
}

// Covers the controls that sit directly on the bar. The icon buttons are found by tooltip and the
// two panel buttons by text, so changing either wording breaks the lookup even if the button still
// works.
void TestOskMainWindowMenuBar::directButtonsAskTheMainControlScreen()
{
    OskMainWindowMenuBar bar;
    RynMainCtrlViewController *mainCtrl = oskAppViewCtrler()->mainCtrlViewController();
    const std::pair<const char *, const char *> tools[] = {{"清除轨迹", SIGNAL(clearTrackRequested())},
                                                           {"定位Home点", SIGNAL(locateHomeRequested())},
                                                           {"定位飞机", SIGNAL(locateVehicleRequested())},
                                                           {"定位到航线", SIGNAL(locateActiveRouteRequested())},
                                                           {"视频监控", SIGNAL(uavVideoGridOpenRequested())}};
    for (const auto &[tip, signal] : tools) {
        QAbstractButton *button = nullptr;
        for (QAbstractButton *candidate : bar.findChildren<QAbstractButton *>()) {
            if (candidate->toolTip() == QString::fromUtf8(tip)) {
                button = candidate;
            }
        }
        QVERIFY2(button, tip);
        QSignalSpy spy(mainCtrl, signal);
        // click() works on a bar that was never shown, but does nothing on a disabled button, so
        // these tools have to be enabled with no vehicle present.
        button->click();
        QCOMPARE(spy.count(), 1);
    }
    QSignalSpy track(mainCtrl, &RynMainCtrlViewController::setTrackEnabledRequested);
    QCheckBox *trackBox = bar.findChild<QCheckBox *>();
    // The starting state matters: the click toggles the box, and the request is expected to carry
    // the new state, true.
    QVERIFY(!trackBox->isChecked());
    trackBox->click();
    QCOMPARE(track.count(), 1);
    QCOMPARE(track.first().first().toBool(), true);

    OskMainWindowViewController *window = oskAppViewCtrler()->mainWindowViewController();
    // These two go to the main window's view controller, while the tools above go to the main
    // control screen's.
    for (const auto &[text, signal] : {std::pair{"调参", SIGNAL(openParamsManagerPanelRequested())},
                                       std::pair{"设置", SIGNAL(openSettingsPanelRequested())}}) {
        QPushButton *button = nullptr;
        for (QPushButton *candidate : bar.findChildren<QPushButton *>()) {
            if (candidate->text() == QString::fromUtf8(text)) {
                button = candidate;
            }
        }
        QVERIFY2(button, text);
        QSignalSpy spy(window, signal);
        button->click();
        QCOMPARE(spy.count(), 1);
    }
}

// Relies on nobody being logged in. Both signals are watched, so that opening the login dialog and
// the device panel together would fail as well.
void TestOskMainWindowMenuBar::myDevicesNeedsALogin()
{
    OskMainWindowMenuBar bar;
    std::unique_ptr<KovMenu> menu(bar.buildVehicleMenu(nullptr));
    QSignalSpy login(oskAppViewCtrler()->mainWindowViewController(),
                     &OskMainWindowViewController::openLoginDialogRequested);
    QSignalSpy devices(oskAppViewCtrler()->myVehicleViewController(),
                       &MyVehicleViewController::openMyVehiclePanelRequested);
    findAction(menu.get(), "我的设备")->trigger();
    QCOMPARE(login.count(), 1);
    QCOMPARE(devices.count(), 0);
}

// The rate is a fraction of 1. The text is rounded to one decimal, but the tone is chosen from the
// unrounded rate, with the warning starting at exactly 0.05.
void TestOskMainWindowMenuBar::linkLossFigure_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tone");
    QTest::newRow("no loss") << 0.0 << "0.0%"
                             << "normal";
    // 0.0499 is 4.99 percent: it prints as "5.0%" and yet stays normal, while 0.05 prints the same
    // text and warns. Judging the tone from the printed text would fail this row.
    QTest::newRow("just under the warning") << 0.0499 << "5.0%"
                                            << "normal";
    QTest::newRow("at the warning") << 0.05 << "5.0%"
                                    << "warn";
    QTest::newRow("rounded to one decimal") << 0.0512 << "5.1%"
                                            << "warn";
    QTest::newRow("all lost") << 1.0 << "100.0%"
                              << "warn";
}

// Both helpers are static, so neither a bar nor a link is needed.
void TestOskMainWindowMenuBar::linkLossFigure()
{
    QFETCH(double, rate);
    QFETCH(QString, text);
    QFETCH(QString, tone);
    QCOMPARE(OskMainWindowMenuBar::linkLossText(rate), text);
    QCOMPARE(OskMainWindowMenuBar::linkLossTone(rate), tone);
}

// Walks the edges of the three code tables: the zeros, the last known codes and the first unknown
// ones. The armed column is an int and not a bool because values beyond 0 and 1 have to be handled
// too.
void TestOskMainWindowMenuBar::statusTones_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("armed");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("tones");
    QTest::newRow("on the ground") << 0 << 0 << 0 << QStringList{"姿态", "未飞行", "未解锁"}
                                   << QStringList{"normal", "normal", "normal"};
    QTest::newRow("flying armed") << 3 << 3 << 1 << QStringList{"自动", "航行中", "已解锁"}
                                  << QStringList{"normal", "accent", "accent"};
    // Mode 10 and state 6 are the last codes with a text; the next row goes one beyond both, with
    // mode 11 and state 7, and expects "--" in the muted tone.
    QTest::newRow("last known values") << 10 << 6 << 1 << QStringList{"光流定点", "手动飞行中", "已解锁"}
                                       << QStringList{"normal", "accent", "accent"};
    QTest::newRow("unknown values") << 11 << 7 << 2 << QStringList{"--", "--", "--"}
                                    << QStringList{"muted", "muted", "muted"};
    // 255 is the largest value a one-byte field can carry.
    QTest::newRow("all bits set") << 255 << 255 << 255 << QStringList{"--", "--", "--"}
                                  << QStringList{"muted", "muted", "muted"};
}

// Texts come from FlightStatusText and tones from the menu bar, two separate mappings of the same
// codes. Checking them side by side catches a code added to one and forgotten in the other.
void TestOskMainWindowMenuBar::statusTones()
{
    QFETCH(int, mode);
    QFETCH(int, state);
    QFETCH(int, armed);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, tones);
    QCOMPARE(FlightStatusText::flightModeText(mode), texts.at(0));
    QCOMPARE(FlightStatusText::flightStateText(state), texts.at(1));
    QCOMPARE(FlightStatusText::armedText(armed), texts.at(2));
    QCOMPARE(OskMainWindowMenuBar::flightModeTone(mode), tones.at(0));
    QCOMPARE(OskMainWindowMenuBar::flightStateTone(state), tones.at(1));
    QCOMPARE(OskMainWindowMenuBar::armedStateTone(armed), tones.at(2));
}

// Follows one link through its life: opened with no vehicle, vehicle joined, in flight, telemetry
// lost and back, address conflict, closed. The stages build on each other, so the order matters.
void TestOskMainWindowMenuBar::udpLinkFromTheMenuFollowsTheVehicle()
{
    OskMainWindowMenuBar bar;
    ChosenUdpLink link;
    QSignalSpy opened(appCtrl(), &OskAppController::linkConnectResp);
    connectButton(bar)->click();
    QCOMPARE(link.asked, 1);
    // QSignalSpy::wait() counts just the emissions that come after it is called, so this needs the
    // answer to arrive through the event loop and not during the click itself.
    QVERIFY(opened.wait(kWaitMs));
    QVERIFY(opened.first().at(1).toBool());
    QCOMPARE(connectButton(bar)->text(), QStringLiteral("断开"));
    QLabel *desc = classLabel(bar, "connect-link-desc-label");
    QVERIFY(!desc->isHidden());
    QCOMPARE(desc->text(), QStringLiteral("udp:%1").arg(link.port));
    // An open link is not yet a connected vehicle: the button already says 断开 while the status
    // label still waits for telemetry.
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("未连接"));

    SimVehicle sim(7);
    // Set before the simulator starts, so that its first status frames already carry mode 3, state
    // 0 and disarmed.
    setFlightStatus(sim, 3, 0, false);
    sim.setHeartbeatIntervalMs(100);
    sim.setAnswerTelemetryRequests(true);
    QVERIFY(sim.startUdp(QHostAddress::LocalHost, link.port));

    QTRY_COMPARE_WITH_TIMEOUT(connStatus(bar)->text(), QStringLiteral("已连接"), kWaitMs);
    QCOMPARE(connStatus(bar)->textColor(), QColor("#44F1FF"));
    QCOMPARE(connStatus(bar)->iconPath(), QStringLiteral(":/images/rynstatusbar/ryn_connected.svg"));
    QVERIFY(bar.followedVehicle());
    QCOMPARE(int(bar.followedVehicle()->vehicleId()), 7);
    QTRY_VERIFY_WITH_TIMEOUT(bar.isLinkLossRefreshRunning(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(statusItem(bar, "飞行模式")->value(), QStringLiteral("自动"), kWaitMs);
    QCOMPARE(statusItem(bar, "飞行状态")->value(), QStringLiteral("未飞行"));
    QCOMPARE(statusItem(bar, "飞行状态")->valueTone(), QStringLiteral("normal"));
    QCOMPARE(statusItem(bar, "锁状态")->value(), QStringLiteral("未解锁"));
    // The figure itself depends on timing, so the test asks for a percentage in place of the "--"
    // and not for a particular value.
    QTRY_VERIFY_WITH_TIMEOUT(statusItem(bar, "遥测丢包")->value().endsWith(QLatin1Char('%')), kWaitMs);
    QVERIFY(statusItem(bar, "ACK丢包")->value().endsWith(QLatin1Char('%')));

    setFlightStatus(sim, 3, 3, true);
    QTRY_COMPARE_WITH_TIMEOUT(statusItem(bar, "飞行状态")->value(), QStringLiteral("航行中"), kWaitMs);
    QCOMPARE(statusItem(bar, "飞行状态")->valueTone(), QStringLiteral("accent"));
    QTRY_COMPARE_WITH_TIMEOUT(statusItem(bar, "锁状态")->value(), QStringLiteral("已解锁"), kWaitMs);

    // Its telemetry stops: the operator is told and the strip no longer shows old values.
    sim.setTelemetryPaused(true);
    QTRY_COMPARE_WITH_TIMEOUT(connStatus(bar)->text(), QStringLiteral("未连接"), kWaitMs);
    QCOMPARE(KovToast::lastText(), QStringLiteral("飞控数据已丢失"));
    QCOMPARE(statusItem(bar, "飞行状态")->value(), QStringLiteral("--"));
    QCOMPARE(statusItem(bar, "飞行状态")->valueTone(), QStringLiteral("muted"));
    // Changed while telemetry is paused, so that 未飞行 after the pause can come from nothing but new
    // frames; the last state shown before was 航行中. Being on the ground also lets the disconnect at
    // the end go through without a question.
    setFlightStatus(sim, 3, 0, false);
    sim.setTelemetryPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(connStatus(bar)->text(), QStringLiteral("已连接"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(statusItem(bar, "飞行状态")->value(), QStringLiteral("未飞行"), kWaitMs);

    // Another sender claims the vehicle's id: the operator is told, the vehicle stays where it is.
    SimVehicle impostor(7);
    // With the periodic heartbeat off, the one sent by hand below is what makes the claim.
    impostor.setHeartbeatIntervalMs(0);
    QVERIFY(impostor.startUdp(QHostAddress::LocalHost, link.port));
    impostor.sendHeartbeat();
    // The order of the ports matters: first the address the vehicle is bound to, then the
    // newcomer's.
    const QString conflict = QStringLiteral("飞控7地址冲突: 127.0.0.1:%1 与 127.0.0.1:%2 使用同一编号")
                                 .arg(sim.udpLocalPort())
                                 .arg(impostor.udpLocalPort());
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), conflict, kWaitMs);
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("已连接"));

    // On the ground: the button closes the link at once.
    QSignalSpy closed(appCtrl(), &OskAppController::linkDisconnected);
    connectButton(bar)->click();
    QVERIFY(closed.wait(kWaitMs));
    // State 0 means not flying, so no confirmation is expected; disconnectWhileFlyingAsksFirst()
    // covers the other case.
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QCOMPARE(connectButton(bar)->text(), QStringLiteral("连接"));
    QVERIFY(desc->isHidden());
    // The text has to be cleared as well as hidden, so no old port remains in the label.
    QVERIFY(desc->text().isEmpty());
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("未连接"));
    QVERIFY(!bar.isLinkLossRefreshRunning());
    QCOMPARE(statusItem(bar, "遥测丢包")->value(), QStringLiteral("--"));
    QCOMPARE(statusItem(bar, "ACK丢包")->valueTone(), QStringLiteral("muted"));
}

// The flight-status record starts as codes 0 (姿态 / 未飞行 / 未解锁): until the vehicle has sent
// its state, the strip shows none, though its other telemetry arrives.
void TestOskMainWindowMenuBar::stripWaitsForTheFlightStatus()
{
    OskMainWindowMenuBar bar;
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);

    SimVehicle sim(8);
    // Uses codes other than zero, so the values that arrive later can't be mistaken for the
    // record's initial zeros.
    setFlightStatus(sim, 3, 3, true);
    // The real payloads are kept before they are blanked below, to be put back once the resting
    // strip has been checked.
    const QByteArray status = sim.telemetryPayload(0x25);
    const QByteArray comprehensive = sim.telemetryPayload(0x26);
    // Empty payloads do not parse: the station skips them.
    sim.setTelemetryPayload(0x25, QByteArray());
    sim.setTelemetryPayload(0x26, QByteArray());
    sim.setAnswerTelemetryRequests(true);
    QVERIFY(SimVehicleLink::joinSimVehicle(sim, port, 100, SimVehicleLink::Until::Alive));
    QTRY_VERIFY_WITH_TIMEOUT(bar.followedVehicle() && bar.followedVehicle()->alive(), kWaitMs);
    const auto ahrs = bar.followedVehicle()->teleCtrler()->ahrsDataItem();
    // Attitude has been decoded by now, so the "--" checked next is due to the missing flight
    // status and not to silence on the link.
    QTRY_VERIFY_WITH_TIMEOUT(!ahrs->rollElement()->value().isEmpty(), kWaitMs);
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("已连接"));
    // A failed QCOMPARE returns from the lambda and not from the test; the failure is still
    // recorded, but the steps after the call go on.
    const auto verifyResting = [&bar] {
        for (const char *name : {"飞行模式", "飞行状态", "锁状态"}) {
            QCOMPARE(statusItem(bar, QString::fromUtf8(name))->value(), QStringLiteral("--"));
            QCOMPARE(statusItem(bar, QString::fromUtf8(name))->valueTone(), QStringLiteral("muted"));
        }
    };
    verifyResting();

    sim.setTelemetryPayload(0x25, status);
    sim.setTelemetryPayload(0x26, comprehensive);
    QTRY_COMPARE_WITH_TIMEOUT(statusItem(bar, "飞行状态")->value(), QStringLiteral("航行中"), kWaitMs);
    QCOMPARE(statusItem(bar, "飞行模式")->value(), QStringLiteral("自动"));
    QCOMPARE(statusItem(bar, "锁状态")->value(), QStringLiteral("已解锁"));
    QCOMPARE(statusItem(bar, "锁状态")->valueTone(), QStringLiteral("accent"));

    // A cloud-monitored vehicle's messages carry its position and attitude, never its state.
    const QString code = QStringLiteral("VLM00000000000000071");
    appCtrl()->multiVehicleMgr()->addRemoteVehicle(code);
    // Adding the remote vehicle also makes it the active one, and the bar has to move on to it by
    // itself.
    const auto remote = appCtrl()->multiVehicleMgr()->activeVehicle();
    QVERIFY(remote && remote->vehicleControllerType() == VehicleController::Remote);
    QCOMPARE(bar.followedVehicle(), remote);
    // The strip showed 航行中 for the simulated vehicle a moment ago; changing vehicles must drop
    // those values.
    verifyResting();
    const auto message = std::make_shared<RemoteVehicleStatusMessage>();
    message->roll = 7.5;
    remote->handleRemoteVehicleMessage(message);
    // 7.5 has an exact binary form, so the value survives the step from the message to float and
    // can be compared directly.
    QCOMPARE(remote->teleCtrler()->ahrsDataItem()->roll(), 7.5f);
    QVERIFY(remote->alive());
    verifyResting();
    // Remote vehicles live in the shared manager, so this one is taken out for the tests that
    // follow.
    appCtrl()->multiVehicleMgr()->removeRemoteVehicle(code);
}

// A vehicle that sends only heartbeats is active but not alive: the label says so, and follows it
// once its telemetry comes.
void TestOskMainWindowMenuBar::heartbeatOnlyVehicleIsNotConnected()
{
    OskMainWindowMenuBar bar;
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(12);
    // Paused before joining, so that no telemetry frame can make the vehicle alive before the
    // first checks. The join therefore waits for Active and not for Alive.
    sim.setTelemetryPaused(true);
    const auto vehicle = SimVehicleLink::joinSimVehicle(sim, port, 100, SimVehicleLink::Until::Active);
    QVERIFY(vehicle);
    QCOMPARE(bar.followedVehicle(), vehicle);
    QVERIFY(!vehicle->alive());
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("未连接"));
    QCOMPARE(connStatus(bar)->textColor(), QColor("#677AAC"));
    QCOMPARE(connStatus(bar)->iconPath(), QStringLiteral(":/images/rynstatusbar/ryn_disconnected.svg"));

    sim.setAnswerTelemetryRequests(true);
    sim.setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    // Read without polling: the label has to change in step with alive(), which was just seen to
    // be true.
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("已连接"));
    QCOMPARE(connStatus(bar)->textColor(), QColor("#44F1FF"));
}

// Clicks disconnect twice on a hovering vehicle, first refusing and then confirming the question.
void TestOskMainWindowMenuBar::disconnectWhileFlyingAsksFirst()
{
    OskMainWindowMenuBar bar;
    ChosenUdpLink link;
    QSignalSpy opened(appCtrl(), &OskAppController::linkConnectResp);
    connectButton(bar)->click();
    QVERIFY(opened.wait(kWaitMs));

    SimVehicle sim(8);
    setFlightStatus(sim, 3, 2, true);
    sim.setHeartbeatIntervalMs(100);
    sim.setAnswerTelemetryRequests(true);
    QVERIFY(sim.startUdp(QHostAddress::LocalHost, link.port));
    // The question depends on the flight state the station knows, so the test waits until 悬停中 has
    // reached the strip before it clicks.
    QTRY_COMPARE_WITH_TIMEOUT(statusItem(bar, "飞行状态")->value(), QStringLiteral("悬停中"), kWaitMs);

    // Queued before the click, so that the message box has its answer when it comes up. 0 refuses
    // and leaves the link open; 1, further down, confirms.
    KovMessageBox::queueTestAnswer(0);
    connectButton(bar)->click();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QVERIFY(KovMessageBox::lastText().contains(QStringLiteral("飞行中")));
    QVERIFY(appCtrl()->isConnected());
    QCOMPARE(connectButton(bar)->text(), QStringLiteral("断开"));

    KovMessageBox::queueTestAnswer(1);
    QSignalSpy closed(appCtrl(), &OskAppController::linkDisconnected);
    connectButton(bar)->click();
    QVERIFY(closed.wait(kWaitMs));
    // The count runs on from the first question, so 2 means the second click asked once more.
    QCOMPARE(KovMessageBox::shownCount(), 2);
    QCOMPARE(connectButton(bar)->text(), QStringLiteral("连接"));
}

// A null config stands for a dialog closed without a choice; the bar must then ask for no link at
// all.
void TestOskMainWindowMenuBar::cancelledDialogChangesNothing()
{
    OskMainWindowMenuBar bar;
    int asked = 0;
    OskWindowSeams::setLinkChooser([&asked](QWidget *) {
        ++asked;
        return std::shared_ptr<KovLinkAbstractConfig>();
    });
    QSignalSpy opened(appCtrl(), &OskAppController::linkConnectResp);
    connectButton(bar)->click();
    // Removed right after the click, ahead of the checks: the chooser refers to the local counter,
    // and a failing check would return with it still installed.
    OskWindowSeams::setLinkChooser({});
    QCOMPARE(asked, 1);
    QCOMPARE(opened.count(), 0);
    QVERIFY(!appCtrl()->isConnected());
    QCOMPARE(connectButton(bar)->text(), QStringLiteral("连接"));
    QVERIFY(classLabel(bar, "connect-link-desc-label")->isHidden());
}

void TestOskMainWindowMenuBar::failedUdpOpenTellsWhy()
{
    OskMainWindowMenuBar bar;
    QUdpSocket taken;
    // Port 0 lets the system pick a free port, and DontShareAddress keeps it exclusive, so the
    // station's own bind to the same number fails. The socket stays open to the end of the test to
    // hold the port.
    QVERIFY(taken.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress));
    const quint16 port = taken.localPort();
    OskWindowSeams::setLinkChooser([port](QWidget *) { return std::make_shared<KovUdpSocketLinkConfig>(port, port); });
    QSignalSpy opened(appCtrl(), &OskAppController::linkConnectResp);
    connectButton(bar)->click();
    OskWindowSeams::setLinkChooser({});
    QVERIFY(opened.wait(kWaitMs));
    // The answer arrives for a failure too, with false as its second argument; the toast is what
    // carries the reason to the operator.
    QCOMPARE(opened.first().at(1).toBool(), false);
    QCOMPARE(KovToast::lastText(), QStringLiteral("链路开启失败，udp端口或被占用，请更换端口重试"));
    QCOMPARE(connectButton(bar)->text(), QStringLiteral("连接"));
    QVERIFY(classLabel(bar, "connect-link-desc-label")->isHidden());
    QVERIFY(!bar.isLinkLossRefreshRunning());
}

void TestOskMainWindowMenuBar::serialLinkShowsItsPort_data()
{
    QTest::addColumn<bool>("deviceExists");
    QTest::newRow("pseudo-terminal") << true;
    QTest::newRow("no such device") << false;
}

// The same steps run with a device that exists and one that does not, and the row's flag is also
// the result expected from linkConnectResp.
void TestOskMainWindowMenuBar::serialLinkShowsItsPort()
{
    QFETCH(bool, deviceExists);
    OskMainWindowMenuBar bar;
    SocatPty pty;
    QString device = QStringLiteral("/dev/velmora-no-such-port");
    // The pseudo-terminal is started for the row that needs it, so the other row does not depend
    // on socat.
    if (deviceExists) {
        QVERIFY2(pty.start(), qPrintable(pty.errorString()));
        device = pty.devicePathA();
    }
    // The device path is captured by value, so the chooser does not refer to this test's local
    // variable.
    OskWindowSeams::setLinkChooser([device](QWidget *) {
        auto config = std::make_shared<KovSerialPortLinkConfig>();
        config->setPortName(device);
        config->setBaudrate(115200);
        return config;
    });
    QSignalSpy opened(appCtrl(), &OskAppController::linkConnectResp);
    connectButton(bar)->click();
    OskWindowSeams::setLinkChooser({});
    QVERIFY(opened.wait(kWaitMs));
    QCOMPARE(opened.first().at(1).toBool(), deviceExists);
    QLabel *desc = classLabel(bar, "connect-link-desc-label");
    if (deviceExists) {
        QCOMPARE(connectButton(bar)->text(), QStringLiteral("断开"));
        QCOMPARE(desc->text(), QStringLiteral("串口:%1").arg(device));
        QVERIFY(!desc->isHidden());
    } else {
        // A serial failure has its own wording, pointing at the port settings, where a failed UDP
        // open speaks of a port in use.
        QCOMPARE(KovToast::lastText(), QStringLiteral("链路开启失败，请检查串口配置是否正确"));
        QCOMPARE(connectButton(bar)->text(), QStringLiteral("连接"));
        QVERIFY(desc->isHidden());
    }
}

// Switches the mode on the controller and not through the menu, so it shows that the label follows
// the controller whoever makes the change. The text is compared at once, without turning the event
// loop.
void TestOskMainWindowMenuBar::displayModeLabel()
{
    OskMainWindowMenuBar bar;
    auto *label = qobject_cast<KovLabel *>(classLabel(bar, "control-display-mode-label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("单机模式"));
    QCOMPARE(label->textColor(), QColor("#A9B1BD"));
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Cluster);
    QCOMPARE(label->text(), QStringLiteral("集群模式"));
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Single);
    QCOMPARE(label->text(), QStringLiteral("单机模式"));
    // 5 is neither of the modes used here; a value without a text has to give an empty string.
    QCOMPARE(OskMainWindowMenuBar::controlDisplayModeText(static_cast<OskControlDisplayMode>(5)), QString());
}

// Emits the login manager's signals by hand, so the button's reactions are tested without an
// account service. The manager is shared, and the sequence ends logged out.
void TestOskMainWindowMenuBar::accountButtonFollowsTheLogin()
{
    OskMainWindowMenuBar bar;
    auto *button = bar.findChild<KovIconTextButton *>();
    QVERIFY(button);
    QCOMPARE(button->property("userInfoBtn").toBool(), true);
    QCOMPARE(button->size(), QSize(80, 32));
    OskLoginManager *login = appCtrl()->loginMgr().get();

    // A successful answer shows the user; the name of a user nobody named is empty.
    emit login->passwordLoginResp(200);
    QCOMPARE(button->text(), login->userName());
    // 401 stands for any refused login here: the button has to fall back from the user name to
    // 未登录.
    emit login->passwordLoginResp(401);
    QCOMPARE(button->text(), QStringLiteral("未登录"));
    emit login->autoLoginResp(200);
    QCOMPARE(button->text(), login->userName());
    emit login->logouted();
    QCOMPARE(button->text(), QStringLiteral("未登录"));
    // A failed profile refresh changes nothing.
    emit login->autoLoginResp(200);
    // The refresh failed with 500 while a user was shown, and unlike a failed login it must not
    // put the button back to 未登录.
    emit login->userProfileRefreshResp(500);
    QCOMPARE(button->text(), login->userName());
    emit login->logouted();

    // A guest's click asks for the login dialog and refreshes no profile.
    QSignalSpy loginAsked(oskAppViewCtrler()->mainWindowViewController(),
                          &OskMainWindowViewController::openLoginDialogRequested);
    // Spied on after the hand-made emissions above, so the count covers just what the click sets
    // off.
    QSignalSpy refreshed(login, &OskLoginManager::userProfileRefreshResp);
    button->click();
    QCOMPARE(loginAsked.count(), 1);
    QCOMPARE(refreshed.count(), 0);
}

// In remote monitoring the vehicle's figures come through the broker: the bar shows connected
// only while the broker is connected and the vehicle still reports through it.
void TestOskMainWindowMenuBar::remoteMonitoringNeedsBrokerAndVehicle()
{
    OskMainWindowMenuBar bar;
    const auto myVehicles = appCtrl()->myVehicleCtrler();
    const auto mqtt = myVehicles->mqttController();
    QVERIFY(mqtt);
    QVERIFY(!mqtt->isConnected());

    // Started with the broker still down; the vehicle counts as alive from the outset, so the 未连接
    // checked below comes from the broker alone.
    myVehicles->activateRemoteMonitor(QStringLiteral("RM1"));
    QCOMPARE(appCtrl()->connectionMode(), OskAppController::RemoteMonitor);
    const auto vehicle = appCtrl()->multiVehicleMgr()->activeVehicle();
    QVERIFY(vehicle);
    QVERIFY(vehicle->alive());
    // Kept alive while the broker comes up; shortened once it reports.
    vehicle->setRemoteLostAfterMs(60000);
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("未连接"));
    QCOMPARE(connStatus(bar)->iconPath(), QStringLiteral(":/images/rynstatusbar/ryn_disconnected.svg"));

    MosquittoFixture broker;
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    mqtt->connectToServer(broker.uri(), QStringLiteral("menubar-remote"), QString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(connStatus(bar)->text(), QStringLiteral("已连接"), kWaitMs);
    QCOMPARE(connStatus(bar)->iconPath(), QStringLiteral(":/images/rynstatusbar/ryn_connected.svg"));

    // The subscriptions made before the broker was there are made again; the station on the other
    // side reports until its attitude is seen here.
    myVehicles->activateRemoteMonitor(QStringLiteral("RM1"));
    // Activating the same code again has to keep the vehicle object; the pointer held here, and
    // the time limit set on it, are used to the end of the test.
    QCOMPARE(appCtrl()->multiVehicleMgr()->activeVehicle(), vehicle);
    const auto ahrs = vehicle->teleCtrler()->ahrsDataItem();
    const QString status = QStringLiteral("osk/notify/vehicle/RM1/status");
    // Publishes again on each poll, because a message sent before the subscription is in place
    // would not be delivered. The roll of 7.5 is exact in float, so it can be compared directly.
    QVERIFY(QTest::qWaitFor(
        [&] { return CloudTest::publish(broker, status, R"({"roll":7.5})") && ahrs->roll() == 7.5f; }, kWaitMs));
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("已连接"));

    // It stops reporting while the broker runs on.
    KovToast::resetTestRecord();
    // Cut to half a second, so that the silence counts as a loss well within the waiting time.
    vehicle->setRemoteLostAfterMs(500);
    QTRY_COMPARE_WITH_TIMEOUT(connStatus(bar)->text(), QStringLiteral("未连接"), kWaitMs);
    // Shows that the label changed because of the vehicle: the broker connection is still up.
    QVERIFY(mqtt->isConnected());
    QCOMPARE(connStatus(bar)->iconPath(), QStringLiteral(":/images/rynstatusbar/ryn_disconnected.svg"));
    QCOMPARE(KovToast::lastText(), QStringLiteral("飞控数据已丢失"));

    // It reports again.
    vehicle->setRemoteLostAfterMs(60000);
    // A single message is enough this time, as the earlier ones have shown that the subscription
    // works.
    QVERIFY(CloudTest::publish(broker, status, R"({"roll":8})"));
    QTRY_COMPARE_WITH_TIMEOUT(connStatus(bar)->text(), QStringLiteral("已连接"), kWaitMs);

    // The broker goes while the vehicle still counts as alive.
    broker.stop();
    QTRY_COMPARE_WITH_TIMEOUT(connStatus(bar)->text(), QStringLiteral("未连接"), kWaitMs);
    // The limit was raised back to 60 seconds, so the vehicle has not timed out and the broker is
    // the cause of 未连接.
    QVERIFY(vehicle->alive());

    // Leaves the shared controllers as they were found: the client is disconnected, then remote
    // monitoring ends and the connection mode returns to None.
    mqtt->disconnectFromServer();
    myVehicles->deactivateRemoteMonitor();
    QCOMPARE(appCtrl()->connectionMode(), OskAppController::None);
    QCOMPARE(connStatus(bar)->text(), QStringLiteral("未连接"));
}

// The test class is declared in this source file with Q_OBJECT, so its generated moc code has to
// be included after it, as the last line does.
VELMORA_APP_TEST_MAIN(TestOskMainWindowMenuBar)

#include "tst_oskmainwindowmenubar.moc"
