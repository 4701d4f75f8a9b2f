/*
 * Clicks the tool bar's buttons and checks three outcomes: the toast the operator sees, the number
 * of dialogs shown and the packets the simulated vehicles received. A click sends a command to the
 * active vehicle's controller, whose response signal brings back a result code that the bar turns
 * into a toast. The tests therefore attach a signal spy before clicking and read the toast after
 * the answer. One station and two simulated vehicles are shared by the whole run. The vehicles
 * join only after the test that needs none, so that test has to run first.
 */
#include "app/mainctrl/RynMainCtrlToolBar.h"

#include "tests/app/AppTestMain.h"
#include "tests/app/mainctrl/CmdBarsTestStation.h"

#include "KovWidgets/button/KovToolButton.h"
#include "VelmoraCore/settings/OskControlDisplayMode.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

using namespace CmdBarsTest;

namespace {

// The values index both bar.buttons() and the table in msgIdOf(), so their order must match the
// bar's button order.
enum Button { TakeOffBtn, SuspendBtn, ResumeBtn, LandBtn, ReturnHomeBtn };

// The index is not range-checked; pass a Button value only.
quint8 msgIdOf(int button)
{
    static const quint8 ids[] = {RynProtoMsgId::TakeOff, RynProtoMsgId::Suspend, RynProtoMsgId::Resume,
                                 RynProtoMsgId::Land, RynProtoMsgId::ReturnHome};
    return ids[button];
}

} // namespace

// The main control tool bar against simulated vehicles over real UDP, through the station's own
// link and vehicle manager.
class TestRynMainCtrlToolBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Must stay the first test slot. Qt Test runs slots in declaration order, and once init() has
    // joined the vehicles they remain for the later tests.
    void withoutVehicleEveryButtonTellsTheOperator();
    void commandReachesTheVehicleAndItsSuccessIsShown_data();
    void commandReachesTheVehicleAndItsSuccessIsShown();
    void refusalAndTimeoutAreShown_data();
    void refusalAndTimeoutAreShown();
    void clusterModeCommandsEveryLocalVehicle();
    void remoteActiveVehicleIsRefusedAtOnce();
    void answerOfAFormerActiveVehicleIsNotShown();

private:
    Station station;
    // Both pointers stay null until init() joins the vehicles, then are reused by every later
    // test.
    SimVehicle *first = nullptr;
    SimVehicle *second = nullptr;
};

void TestRynMainCtrlToolBar::initTestCase()
{
    QVERIFY(station.open());
}

void TestRynMainCtrlToolBar::init()
{
    // The first test needs the station without any vehicle; the rest need both.
    if (QByteArray(QTest::currentTestFunction()) != "withoutVehicleEveryButtonTellsTheOperator" && !first) {
        first = station.join(3);
        QVERIFY(first);
        second = station.join(4);
        QVERIFY(second);
    }
    // Runs before every test and data row. Before the first test both pointers are still null.
    resetForTest({first, second});
}

void TestRynMainCtrlToolBar::cleanup()
{
    cleanupTest();
}

void TestRynMainCtrlToolBar::cleanupTestCase()
{
    station.close();
}

void TestRynMainCtrlToolBar::withoutVehicleEveryButtonTellsTheOperator()
{
    // Precondition: an active vehicle here would mean the vehicles joined too early.
    QVERIFY(!vehicleMgr()->activeVehicle());
    auto dialogs = answerDialogs({});
    RynMainCtrlToolBar bar(nullptr);
    QCOMPARE(bar.buttons().size(), 5);
    for (int i = 0; i < bar.buttons().size(); ++i) {
        bar.buttons().at(i)->click();
        QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));
        // The text is the same for all five buttons, so only the growing count proves that each
        // click raised its own toast.
        QCOMPARE(KovToast::shownCount(), i + 1);
    }
    // Nothing is asked for a command that has nobody to go to.
    QCOMPARE(dialogs->shown, 0);
}

void TestRynMainCtrlToolBar::commandReachesTheVehicleAndItsSuccessIsShown_data()
{
    // Columns: the button index, the texts typed into the dialog (an empty list keeps its
    // defaults), the exact payload the vehicle must receive and the toast for success.
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("dialogTexts");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("toast");
    // Nothing is typed, so this row also fixes the dialog's defaults at 5 and 1.
    QTest::newRow("take-off with the dialog's defaults")
        << int(TakeOffBtn) << QStringList() << takeOffPayload(5, 1) << QStringLiteral("起飞执行成功");
    QTest::newRow("take-off typed") << int(TakeOffBtn) << QStringList{QStringLiteral("120"), QStringLiteral("7")}
                                    << takeOffPayload(120, 7) << QStringLiteral("起飞执行成功");
    QTest::newRow("pause") << int(SuspendBtn) << QStringList() << QByteArray() << QStringLiteral("暂停任务执行成功");
    QTest::newRow("continue") << int(ResumeBtn) << QStringList() << QByteArray() << QStringLiteral("继续任务执行成功");
    QTest::newRow("land, unconfirmed") << int(LandBtn) << QStringList() << QByteArray()
                                       << QStringLiteral("降落执行成功");
    // The expected payload is written out as 12 literal bytes, so any change in how the three
    // typed values are encoded fails this row.
    QTest::newRow("return home to the typed point")
        << int(ReturnHomeBtn)
        << QStringList{QStringLiteral("30.5123456"), QStringLiteral("114.3"), QStringLiteral("120.5")}
        << QByteArray::fromHex("80d02f12c0cb2044b5040000") << QStringLiteral("返航执行成功");
}

void TestRynMainCtrlToolBar::commandReachesTheVehicleAndItsSuccessIsShown()
{
    QFETCH(int, button);
    QFETCH(QStringList, dialogTexts);
    QFETCH(QByteArray, payload);
    QFETCH(QString, toast);
    // The bar is made while the vehicle is already active: it must answer for it at once.
    const auto active = vehicleMgr()->activeVehicle();
    QVERIFY(active);
    // Which of the two vehicles is active is not assumed; it is found by comparing ids, and the
    // other one becomes the bystander.
    SimVehicle *target = active->vehicleId() == first->vehicleId() ? first : second;
    SimVehicle *bystander = target == first ? second : first;
    RynMainCtrlToolBar bar(nullptr);
    auto dialogs = answerDialogs(dialogTexts);

    // The spy must exist before the click, and wait() counts only signals emitted while it runs.
    QSignalSpy answered(active.get(), respOf(msgIdOf(button)));
    bar.buttons().at(button)->click();
    QVERIFY(answered.wait(kWaitMs));
    QCOMPARE(answered.first().first().toInt(), 0);
    QCOMPARE(KovToast::lastText(), toast);
    QCOMPARE(KovToast::shownCount(), 1);
    // Exactly one packet: a command sent twice would fail here even though the toast looked right.
    QCOMPARE(target->receivedCount(msgIdOf(button)), 1);
    QCOMPARE(lastPayload(*target, msgIdOf(button)), payload);
    QCOMPARE(bystander->receivedCount(msgIdOf(button)), 0);
    // Only take-off and return home ask for values; the other three commands go out without a
    // dialog.
    QCOMPARE(dialogs->shown, (button == TakeOffBtn || button == ReturnHomeBtn) ? 1 : 0);
}

void TestRynMainCtrlToolBar::refusalAndTimeoutAreShown_data()
{
    // A code from 3 to 8 is sent back as the vehicle's answer and must appear in brackets in the
    // toast.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("answer"); // -1: silence
    QTest::addColumn<QString>("toast");
    QTest::newRow("land rejected") << int(LandBtn) << 6 << QStringLiteral("降落指令拒绝(6)");
    QTest::newRow("pause not supported") << int(SuspendBtn) << 3 << QStringLiteral("暂停任务指令不支持(3)");
    QTest::newRow("return home out of range") << int(ReturnHomeBtn) << 8 << QStringLiteral("返航参数超出范围(8)");
    // 5000 is the result code reported for a time-out, not the time waited: the test shortens the
    // wait to 100 ms and still expects 5000.
    QTest::newRow("take-off unanswered") << int(TakeOffBtn) << -1 << QStringLiteral("起飞指令执行超时(5000)");
    QTest::newRow("continue unanswered") << int(ResumeBtn) << -1 << QStringLiteral("继续任务指令执行超时(5000)");
}

void TestRynMainCtrlToolBar::refusalAndTimeoutAreShown()
{
    QFETCH(int, button);
    QFETCH(int, answer);
    QFETCH(QString, toast);
    const auto active = vehicleMgr()->activeVehicle();
    SimVehicle *target = active->vehicleId() == first->vehicleId() ? first : second;
    // The sign is tested before the cast, because -1 as a quint8 would become an answer with code
    // 255.
    target->setDefaultReply(msgIdOf(button), answer < 0 ? SimReply::silence() : SimReply::ack(quint8(answer)));
    // Only the silent rows wait briefly; an answer late on a loaded machine must not turn into a
    // time-out.
    if (answer < 0) {
        setAnswerWaitMs(active, 100);
    }
    // Return home needs three texts. Their values do not matter, since this test checks no
    // payload.
    answerDialogs({QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")});
    RynMainCtrlToolBar bar(nullptr);

    QSignalSpy answered(active.get(), respOf(msgIdOf(button)));
    bar.buttons().at(button)->click();
    // The response signal is emitted for a time-out as well as for an answer, so one wait serves
    // both kinds of row.
    QVERIFY(answered.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), toast);
    QCOMPARE(KovToast::shownCount(), 1);
}

void TestRynMainCtrlToolBar::clusterModeCommandsEveryLocalVehicle()
{
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Cluster);
    const auto active = vehicleMgr()->activeVehicle();
    // The controller on the station's side for the vehicle that is not active; its signal is
    // needed to know when that vehicle has answered too.
    const auto other = vehicleOf(active->vehicleId() == first->vehicleId() ? second : first);
    RynMainCtrlToolBar bar(nullptr);
    auto dialogs = answerDialogs({QStringLiteral("15"), QStringLiteral("3")});

    QSignalSpy activeAnswered(active.get(), &VehicleController::takeoffResp);
    QSignalSpy otherAnswered(other.get(), &VehicleController::takeoffResp);
    bar.buttons().at(TakeOffBtn)->click();
    QVERIFY(activeAnswered.count() > 0 || activeAnswered.wait(kWaitMs));
    // The two answers may come in either order. If this one arrived during the wait above, waiting
    // again would run into the time limit, so the count is looked at first.
    QVERIFY(otherAnswered.count() > 0 || otherAnswered.wait(kWaitMs));
    // One dialog for the whole cluster, its values to every vehicle.
    QCOMPARE(dialogs->shown, 1);
    for (SimVehicle *sim : {first, second}) {
        QCOMPARE(sim->receivedCount(RynProtoMsgId::TakeOff), 1);
        QCOMPARE(lastPayload(*sim, RynProtoMsgId::TakeOff), takeOffPayload(15, 3));
    }
    // Only the active vehicle speaks through the bar.
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("起飞执行成功"));

    QSignalSpy activePaused(active.get(), &VehicleController::suspendResp);
    QSignalSpy otherPaused(other.get(), &VehicleController::suspendResp);
    bar.buttons().at(SuspendBtn)->click();
    QVERIFY(activePaused.count() > 0 || activePaused.wait(kWaitMs));
    QVERIFY(otherPaused.count() > 0 || otherPaused.wait(kWaitMs));
    QCOMPARE(first->receivedCount(RynProtoMsgId::Suspend), 1);
    QCOMPARE(second->receivedCount(RynProtoMsgId::Suspend), 1);
    // The count runs on from the take-off toast, so 2 means the pause added just one although both
    // vehicles answered.
    QCOMPARE(KovToast::shownCount(), 2);
    QCOMPARE(KovToast::lastText(), QStringLiteral("暂停任务执行成功"));
}

void TestRynMainCtrlToolBar::remoteActiveVehicleIsRefusedAtOnce()
{
    const auto local = vehicleMgr()->activeVehicle();
    // The bar is made while a local vehicle is active, so it has to follow the change that comes
    // next.
    RynMainCtrlToolBar bar(nullptr);
    const QString code = QStringLiteral("VLM00000000000000051");
    vehicleMgr()->addRemoteVehicle(code);
    // Adding a remote vehicle makes it the active one. Without this check the click could go to
    // the local vehicle and test something else.
    QVERIFY(vehicleMgr()->activeVehicle() && vehicleMgr()->activeVehicle() != local);

    bar.buttons().at(ResumeBtn)->click();
    // There is no wait before this check: the toast must already be there when click() returns.
    QCOMPARE(KovToast::lastText(), QStringLiteral("继续任务指令不支持(3)"));
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(first->receivedCount(RynProtoMsgId::Resume) + second->receivedCount(RynProtoMsgId::Resume), 0);

    // Gives the active role back to a local vehicle, which the next test relies on when it looks
    // up its simulated vehicle.
    vehicleMgr()->removeRemoteVehicle(code);
    QVERIFY(vehicleMgr()->activeVehicle());
    QCOMPARE(vehicleMgr()->activeVehicle()->vehicleControllerType(), VehicleController::Local);
}

void TestRynMainCtrlToolBar::answerOfAFormerActiveVehicleIsNotShown()
{
    const auto local = vehicleMgr()->activeVehicle();
    SimVehicle *target = local->vehicleId() == first->vehicleId() ? first : second;
    target->setDefaultReply(RynProtoMsgId::Land, SimReply::silence());
    // Silence with a 150 ms limit keeps the command pending while the active vehicle changes, then
    // ends it with a time-out.
    setAnswerWaitMs(local, 150);
    RynMainCtrlToolBar bar(nullptr);
    QSignalSpy answered(local.get(), &VehicleController::landResp);
    bar.buttons().at(LandBtn)->click();

    const QString code = QStringLiteral("VLM00000000000000052");
    vehicleMgr()->addRemoteVehicle(code);
    QVERIFY(answered.wait(kWaitMs));
    // The old vehicle's command did finish, with code 5000, so the toast count of 0 below means
    // the bar ignored that answer and not that none came.
    QCOMPARE(answered.first().first().toInt(), 5000);
    QCOMPARE(KovToast::shownCount(), 0);

    // The new active vehicle's answers are the bar's.
    bar.buttons().at(LandBtn)->click();
    // Shows that the bar has not simply gone quiet: the remote vehicle's refusal appears, again
    // without waiting.
    QCOMPARE(KovToast::lastText(), QStringLiteral("降落指令不支持(3)"));
    vehicleMgr()->removeRemoteVehicle(code);
    QVERIFY(vehicleMgr()->activeVehicle());
    QCOMPARE(vehicleMgr()->activeVehicle()->vehicleControllerType(), VehicleController::Local);
}

VELMORA_APP_TEST_MAIN(TestRynMainCtrlToolBar)
#include "tst_rynmainctrltoolbar.moc"
