/*
 * Drives the button bar with real clicks and telemetry frames from simulated vehicles, then reads
 * the result back from the dial's pixels and text, the console, the toast counter and the frames
 * the simulators received. One station and up to two simulators live for the whole run and are
 * joined only when a test first needs them, so the order of the tests matters: the no-vehicle test
 * has to run before any simulator joins. Each test makes its own bar. Outcomes that travel over
 * the network are polled or awaited with a time limit, while plain comparisons mark what must
 * already hold at that moment.
 */
#include "app/mainctrl/controlPanel/OskControlButtonBar.h"

#include "tests/app/AppTestMain.h"
#include "tests/app/mainctrl/CmdBarsTestStation.h"

#include "KovWidgets/basic/KovTextConsoleBrowser.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/dial/KovUavHeadingDial.h"
#include "VelmoraCore/console/OskConsoleHandler.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QImage>

using namespace CmdBarsTest;

namespace {

// Both colours are compared with a painted pixel for exact equality, so a change of the dial's
// shade by a single step has to be repeated here.
const QColor kAlive(71, 71, 255);
const QColor kNotAlive(145, 147, 152);

// The aircraft mark fills the dial's centre.
QColor markColour(KovUavHeadingDial *dial)
{
    // grab() renders the widget even if it was never shown, which is why the tests never call
    // show() on the bar. The centre is taken from the image's own size, so it stays right when the
    // screen scale makes the image larger than the widget.
    const QImage image = dial->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Ids without a case of their own fall through to the return-home button, so a data row with a new
// message id needs a case here first, or it clicks the wrong button.
KovTextButton *buttonOf(OskControlButtonBar &bar, quint8 msgId)
{
    switch (msgId) {
    case RynProtoMsgId::TakeOff: return bar.takeoffButton();
    case RynProtoMsgId::Suspend: return bar.suspendButton();
    case RynProtoMsgId::Resume: return bar.resumeButton();
    case RynProtoMsgId::Land: return bar.landButton();
    default: return bar.returnHomeButton();
    }
}

// Returns as soon as the frame is handed to the simulator; nothing has arrived yet, so callers
// poll the dial or use waitTeleItem().
void sendHeading(SimVehicle *sim, float yaw)
{
    // Status frames carry the heading too; every frame must tell the same one.
    sim->telemetryState().yaw = yaw;
    RynProtoAhrsData_t ahrs;
    ahrs.yaw = yaw;
    sim->setTelemetryRecord(ahrs);
    sim->sendTelemetry(RynProtoMsgId::TeleAhrs);
}

// Waits for the next telemetry update of that message from the vehicle.
bool waitTeleItem(const std::shared_ptr<VehicleController> &vehicle, quint8 msgId)
{
    // The spy records only what is emitted from here on, so an item that arrived before the call
    // does not count.
    QSignalSpy changed(vehicle->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
        // Each pass scans all recorded items again from the start, and null items or items of
        // other messages are passed over. The wait below is cut into slices of 50 ms because other
        // messages also trigger the signal, so one successful wait() does not mean the wanted item
        // came.
        for (const auto &args : changed) {
            const auto item = args.first().value<std::shared_ptr<RynTeleBaseDataItem>>();
            if (item && item->dataCommand() == msgId)
                return true;
        }
        changed.wait(50);
    }
    return false;
}

} // namespace

// The control panel's button bar against simulated vehicles over real UDP: the same commands as
// the tool bar without toasts, the heading dial and the console.
class TestOskControlButtonBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void withoutVehicleTheDialIsGreyAndCommandsAreRefused();
    void commandsReachTheVehicleWithoutToasts_data();
    void commandsReachTheVehicleWithoutToasts();
    void clusterModeCommandsEveryLocalVehicle();
    void dialFollowsTheAttitudeHeading_data();
    void dialFollowsTheAttitudeHeading();
    void dialRestsForAnImpossibleHeading_data();
    void dialRestsForAnImpossibleHeading();
    void dialColourFollowsTheAliveState();
    void dialFollowsOnlyTheActiveVehicle();
    void consoleLinesAreMirroredInOrder();

private:
    SimVehicle *activeSim() const;

    // Shared by all tests of the run. The two pointers below stay null until a test has joined the
    // simulator, and then remain set for the tests that follow.
    Station station;
    SimVehicle *first = nullptr;
    SimVehicle *second = nullptr;
};

// Any active vehicle that is not the first one is taken to be the second, so call this only while
// a local vehicle is active. With no active vehicle the result is null.
SimVehicle *TestOskControlButtonBar::activeSim() const
{
    const auto active = vehicleMgr()->activeVehicle();
    if (!active)
        return nullptr;
    return active->vehicleId() == first->vehicleId() ? first : second;
}

void TestOskControlButtonBar::initTestCase()
{
    QVERIFY(station.open());
}

void TestOskControlButtonBar::init()
{
    // Qt Test runs the slots in the order they are declared, so the no-vehicle test comes first
    // and is left without a simulator. It is recognised by its name as text: renaming the slot
    // means changing this string too. The first later test joins vehicle 11 and waits until it is
    // alive.
    if (QByteArray(QTest::currentTestFunction()) != "withoutVehicleTheDialIsGreyAndCommandsAreRefused" && !first) {
        first = station.join(11);
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(vehicleOf(first)->alive(), kWaitMs);
    }
    // The second entry is null until the cluster test has joined that vehicle.
    resetForTest({first, second});
}

void TestOskControlButtonBar::cleanup()
{
    cleanupTest();
}

void TestOskControlButtonBar::cleanupTestCase()
{
    station.close();
}

void TestOskControlButtonBar::withoutVehicleTheDialIsGreyAndCommandsAreRefused()
{
    // Guards the precondition: this fails if a test that joins a vehicle is ever placed before
    // this one.
    QVERIFY(!vehicleMgr()->activeVehicle());
    auto dialogs = answerDialogs({});
    OskControlButtonBar bar(nullptr);
    QCOMPARE(markColour(bar.headingDial()), kNotAlive);
    QCOMPARE(bar.headingDial()->headingText(), QStringLiteral("--"));
    bar.takeoffButton()->click();
    bar.landButton()->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));
    // Two clicks give two toasts, so each command is refused on its own. The dialog count of zero
    // below shows that take-off is refused before it asks for any figure.
    QCOMPARE(KovToast::shownCount(), 2);
    QCOMPARE(dialogs->shown, 0);
}

void TestOskControlButtonBar::commandsReachTheVehicleWithoutToasts_data()
{
    // The payload is compared whole, and an empty one means that the command must carry none. For
    // take-off and return home it depends on the dialog answers given in the test itself, so the
    // two have to be changed together.
    QTest::addColumn<int>("msgId");
    QTest::addColumn<int>("answer"); // -1: silence
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("outcomeLine"); // what the console shows of the outcome, if anything
    QTest::newRow("take-off") << int(RynProtoMsgId::TakeOff) << 0 << QByteArray::fromHex("0a0002") << QString();
    QTest::newRow("pause refused") << int(RynProtoMsgId::Suspend) << 6 << QByteArray() << QString();
    QTest::newRow("continue") << int(RynProtoMsgId::Resume) << 0 << QByteArray() << QString();
    QTest::newRow("land unanswered") << int(RynProtoMsgId::Land) << -1 << QByteArray()
                                     << QStringLiteral("[接收] ") + VehicleUtil::cmdToText(RynProtoMsgId::Land)
                                            + QStringLiteral(" 执行超时");
    QTest::newRow("return home") << int(RynProtoMsgId::ReturnHome) << 0
                                 << QByteArray::fromHex("80d02f12c0cb2044b5040000") << QString();
}

void TestOskControlButtonBar::commandsReachTheVehicleWithoutToasts()
{
    QFETCH(int, msgId);
    QFETCH(int, answer);
    QFETCH(QByteArray, payload);
    QFETCH(QString, outcomeLine);
    SimVehicle *sim = activeSim();
    const auto vehicle = vehicleOf(sim);
    // Rows with answer 0 rely on the simulator's usual reply. For a refusal or silence the reply
    // is replaced before the click, and the answer wait is set to 100 so that the unanswered row
    // ends well within the test's own limit.
    if (answer != 0) {
        sim->setDefaultReply(quint8(msgId), answer < 0 ? SimReply::silence() : SimReply::ack(quint8(answer)));
        setAnswerWaitMs(vehicle, 100);
    }
    // Pause, continue and land are handed the return-home answers as well; their empty payloads
    // show that none of these figures ends up in the command.
    answerDialogs(msgId == RynProtoMsgId::TakeOff
                      ? QStringList{QStringLiteral("10"), QStringLiteral("2")}
                      : QStringList{QStringLiteral("30.5123456"), QStringLiteral("114.3"), QStringLiteral("120.5")});
    OskControlButtonBar bar(nullptr);
    // Has to exist before the click, or an early answer would be missed.
    QSignalSpy answered(vehicle.get(), respOf(quint8(msgId)));

    buttonOf(bar, quint8(msgId))->click();
    QVERIFY(answered.wait(kWaitMs));
    // Silence is reported through the same response signal with code 5000, while real answers come
    // through unchanged: -1 gives 5000, 6 gives 6 and 0 gives 0.
    QCOMPARE(answered.first().first().toInt(), answer < 0 ? 5000 : answer);
    // At least one rather than exactly one, so a command that is sent again does not fail the row.
    QVERIFY(sim->receivedCount(quint8(msgId)) >= 1);
    QCOMPARE(lastPayload(*sim, quint8(msgId)), payload);
    // The answer reached the bar's slot and changed nothing the operator sees but the console.
    QCOMPARE(KovToast::shownCount(), 0);
    const QString console = bar.console()->toPlainText();
    // The position of the sent line is kept because the outcome line, where a row expects one, has
    // to stand after it.
    const int sent = console.indexOf(QStringLiteral("[发送] ") + VehicleUtil::cmdToText(msgId));
    QVERIFY(sent >= 0);
    if (!outcomeLine.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(bar.console()->toPlainText().indexOf(outcomeLine) > sent, kWaitMs);
}

void TestOskControlButtonBar::clusterModeCommandsEveryLocalVehicle()
{
    // Joined here and kept, so from this test on activeSim() has two vehicles to choose from.
    if (!second) {
        second = station.join(12);
        QVERIFY(second);
    }
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Cluster);
    OskControlButtonBar bar(nullptr);
    QSignalSpy firstLanded(vehicleOf(first).get(), &VehicleController::landResp);
    QSignalSpy secondLanded(vehicleOf(second).get(), &VehicleController::landResp);
    bar.landButton()->click();
    // wait() reports only emissions made after it is called. The second vehicle may answer while
    // the first is being awaited, so the count is looked at before waiting.
    QVERIFY(firstLanded.count() > 0 || firstLanded.wait(kWaitMs));
    QVERIFY(secondLanded.count() > 0 || secondLanded.wait(kWaitMs));
    QCOMPARE(first->receivedCount(RynProtoMsgId::Land), 1);
    QCOMPARE(second->receivedCount(RynProtoMsgId::Land), 1);
    QCOMPARE(KovToast::shownCount(), 0);
}

void TestOskControlButtonBar::dialFollowsTheAttitudeHeading_data()
{
    QTest::addColumn<float>("yaw");
    QTest::addColumn<int>("shown");
    QTest::newRow("just below a full turn is cut, not rounded") << 359.9f << 359;
    // The fraction is dropped before the turn is added: -12.7 becomes -12, and 360 - 12 is 348.
    // Adding first would give 347.3 and show 347.
    QTest::newRow("negative heading cut toward zero") << -12.7f << 348;
    QTest::newRow("east") << 90.0f << 90;
}

void TestOskControlButtonBar::dialFollowsTheAttitudeHeading()
{
    QFETCH(float, yaw);
    QFETCH(int, shown);
    SimVehicle *sim = activeSim();
    const auto vehicle = vehicleOf(sim);
    OskControlButtonBar bar(nullptr);
    sendHeading(sim, yaw);
    QTRY_COMPARE_WITH_TIMEOUT(bar.headingDial()->heading(), shown, kWaitMs);

    // Only the attitude item turns it: a position item and no item at all leave it where it is.
    bar.handleTeleDataUpdated(vehicle->teleCtrler()->posDataItem(), 0);
    bar.handleTeleDataUpdated(nullptr, 0);
    // Compared without waiting, since both calls above run directly in this thread.
    QCOMPARE(bar.headingDial()->heading(), shown);
}

void TestOskControlButtonBar::dialRestsForAnImpossibleHeading_data()
{
    QTest::addColumn<float>("yaw");
    // Being negative is not what makes a heading impossible, as -12.7 is shown as 348 in the test
    // above; both rows here lie more than a full turn from zero.
    QTest::newRow("the largest the link carries") << -3276.8f;
    QTest::newRow("past a full turn") << 360.5f;
}

void TestOskControlButtonBar::dialRestsForAnImpossibleHeading()
{
    QFETCH(float, yaw);
    SimVehicle *sim = activeSim();
    const auto vehicle = vehicleOf(sim);
    OskControlButtonBar bar(nullptr);
    // A good heading is shown first, so that the rest seen later is a real change and not the
    // state the dial started in.
    sendHeading(sim, 40.0f);
    QTRY_COMPARE_WITH_TIMEOUT(bar.headingDial()->headingText(), QStringLiteral("40°"), kWaitMs);

    // The vehicle is alive, but its heading is none: the dial rests as for a lost one.
    sendHeading(sim, yaw);
    QTRY_VERIFY_WITH_TIMEOUT(bar.headingDial()->isLost(), kWaitMs);
    QCOMPARE(bar.headingDial()->headingText(), QStringLiteral("--"));
    QCOMPARE(markColour(bar.headingDial()), kNotAlive);
    QVERIFY(vehicle->alive());

    // The same dial has to recover by itself from the next possible heading, without a new bar or
    // a change of the alive state.
    sendHeading(sim, 40.0f);
    QTRY_COMPARE_WITH_TIMEOUT(bar.headingDial()->headingText(), QStringLiteral("40°"), kWaitMs);
    QCOMPARE(markColour(bar.headingDial()), kAlive);
}

void TestOskControlButtonBar::dialColourFollowsTheAliveState()
{
    SimVehicle *sim = activeSim();
    const auto vehicle = vehicleOf(sim);
    QVERIFY(vehicle->alive());
    // Made while the vehicle is alive: the dial shows it at once.
    OskControlButtonBar bar(nullptr);
    // Read without waiting, so the constructor itself has to take over the state of a vehicle that
    // is already active.
    QCOMPARE(markColour(bar.headingDial()), kAlive);
    sendHeading(sim, 40.0f);
    QTRY_COMPARE_WITH_TIMEOUT(bar.headingDial()->heading(), 40, kWaitMs);

    QCOMPARE(bar.headingDial()->headingText(), QStringLiteral("40°"));

    // Lost: grey and at rest, with no heading read out, not "0°" pointing north.
    sim->setTelemetryPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), kWaitMs);
    // No wait here: the dial must already be grey by the time alive() is seen to be false.
    QCOMPARE(markColour(bar.headingDial()), kNotAlive);
    QVERIFY(bar.headingDial()->isLost());
    QCOMPARE(bar.headingDial()->headingText(), QStringLiteral("--"));
    // A bar opened while the vehicle is lost rests too.
    OskControlButtonBar later(nullptr);
    QVERIFY(later.headingDial()->isLost());
    QCOMPARE(markColour(later.headingDial()), kNotAlive);
    // sendHeading() left 40 in the simulator's state, so the resumed frames bring the same heading
    // back. The colour is expected together with the alive state, while the texts are given time
    // for the next attitude item.
    sim->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    QCOMPARE(markColour(bar.headingDial()), kAlive);
    QTRY_COMPARE_WITH_TIMEOUT(bar.headingDial()->headingText(), QStringLiteral("40°"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(later.headingDial()->headingText(), QStringLiteral("40°"), kWaitMs);
}

void TestOskControlButtonBar::dialFollowsOnlyTheActiveVehicle()
{
    SimVehicle *former = activeSim();
    OskControlButtonBar bar(nullptr);
    sendHeading(former, 40.0f);
    QTRY_COMPARE_WITH_TIMEOUT(bar.headingDial()->heading(), 40, kWaitMs);

    // Another vehicle becomes active: its heading turns the dial, the former one's no longer does.
    const QString code = QStringLiteral("VLM00000000000000061");
    vehicleMgr()->addRemoteVehicle(code);
    const auto remote = vehicleMgr()->activeVehicle();
    QVERIFY(remote && remote->vehicleId() != former->vehicleId());
    sendHeading(former, 250.0f);
    // Without this wait the check below would prove nothing, as the dial would also stay at 40
    // while the frame was still on its way.
    QVERIFY(waitTeleItem(vehicleOf(former), RynProtoMsgId::TeleAhrs));
    QCOMPARE(bar.headingDial()->heading(), 40);

    // Back to a local vehicle: it turns the dial again.
    vehicleMgr()->removeRemoteVehicle(code);
    // Asked for again, because either local vehicle may be the active one after the removal.
    SimVehicle *now = activeSim();
    QVERIFY(now);
    // Differs from both 40 and 250, so only this new frame can satisfy the check.
    sendHeading(now, 251.0f);
    QTRY_COMPARE_WITH_TIMEOUT(bar.headingDial()->heading(), 251, kWaitMs);
}

void TestOskControlButtonBar::consoleLinesAreMirroredInOrder()
{
    OskControlButtonBar bar(nullptr);
    const auto console = appCtrl()->consoleHandler();
    console->output(KovLogInfo, QStringLiteral("第一行"));
    // Were the line inserted as rich text, the tags would vanish from toPlainText() and the search
    // below would return -1.
    console->output(KovLogError, QStringLiteral("<b>not markup</b>"));
    console->outputBySender(KovLogWarning, QStringLiteral("第三行"));
    const QString text = bar.console()->toPlainText();
    const int a = text.indexOf(QStringLiteral("第一行"));
    const int b = text.indexOf(QStringLiteral("<b>not markup</b>"));
    const int c = text.indexOf(QStringLiteral("[发送] 第三行"));
    // indexOf() gives -1 for a missing line, so this chain proves that all three are present as
    // well as their order.
    QVERIFY(a >= 0 && b > a && c > b);
}

VELMORA_APP_TEST_MAIN(TestOskControlButtonBar)
#include "tst_oskcontrolbuttonbar.moc"
