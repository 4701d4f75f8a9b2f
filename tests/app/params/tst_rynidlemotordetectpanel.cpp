#include "app/params/RynIdleMotorDetectPanel.h"

#include "tests/app/AppTestMain.h"
#include "tests/support/FastRequestTimings.h"
#include "VelmoraVehicleSim/FramePayload.h"
#include "VelmoraVehicleSim/HealthyFlightStatus.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include "KovWidgets/basic/KovSlider.h"
#include "KovWidgets/button/KovTextButton.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

constexpr int kWaitMs = 10000;
constexpr quint8 kVehicleId = 5;

struct PanelView
{
    explicit PanelView(RynIdleMotorDetectPanel &panel)
    {
        slider = panel.findChild<KovSlider *>();
        for (KovTextButton *button : panel.findChildren<KovTextButton *>())
            (button->text() == QStringLiteral("开始") ? start : stop) = button;
        for (QLabel *label : panel.findChildren<QLabel *>()) {
            if (label->width() == 36 || label->maximumWidth() == 36)
                value = label;
        }
    }

    // The three controls always share one state; -1 when they do not.
    int enabled() const
    {
        const bool on = start->isEnabled();
        return (stop->isEnabled() == on && slider->isEnabled() == on) ? int(on) : -1;
    }

    KovSlider *slider = nullptr;
    KovTextButton *start = nullptr;
    KovTextButton *stop = nullptr;
    QLabel *value = nullptr;
};

QByteArray lastIdleCommand(const SimVehicle &sim)
{
    const auto frames = sim.receivedFrames(RynProtoMsgId::IdleMotorDetect);
    if (frames.isEmpty())
        return {};
    return payloadOf(*frames.last());
}

} // namespace

// The idle motor check against a simulated vehicle over real UDP, through the station's own link
// and vehicle manager.
class TestRynIdleMotorDetectPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startIsConfirmedAndSendsThePercent_data();
    void startIsConfirmedAndSendsThePercent();
    void unconfirmedStartSendsNothing();
    void stopIsSentAtOnce();
    void silentVehicleEndsTheWaitWithTimeout();
    void remoteVehicleIsNotCommanded();
    void activeVehicleChangeEndsTheWait();
    void activeVehicleGoingAwayDisablesTheControls();
    void armedOrFlyingVehicleIsRefused_data();
    void armedOrFlyingVehicleIsRefused();

private:
    // The vehicle reports this flight status, and the station has taken it.
    bool reportStatus(quint8 armed, quint8 flightState);

    // Clicks and waits for the vehicle's answer.
    bool clickAndWait(KovTextButton *button, int result);
    // Each send's wait for the acknowledgement: short where a test waits for silence, long enough
    // elsewhere that a busy machine never turns an answer into a resend.
    void setAnswerWaitMs(quint32 ms);

    SimVehicle *sim = nullptr;
    std::shared_ptr<VehicleController> vehicle;
};

void TestRynIdleMotorDetectPanel::initTestCase()
{
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    sim = new SimVehicle(kVehicleId, this);
    vehicle = SimVehicleLink::joinSimVehicle(*sim, port);
    QVERIFY(vehicle);
}

void TestRynIdleMotorDetectPanel::init()
{
    sim->clearScript();
    sim->clearReceived();
    KovToast::resetTestRecord();
    KovMessageBox::resetTestHook();
    // A test may have seen the vehicle leave and come back as a new one.
    if (const auto active = oskApp()->appCtrler()->multiVehicleMgr()->activeVehicle())
        vehicle = active;
    setAnswerWaitMs(2000);
}

void TestRynIdleMotorDetectPanel::setAnswerWaitMs(quint32 ms)
{
    vehicle->setRequestTimings(fastRequestTimings(ms));
}

void TestRynIdleMotorDetectPanel::cleanupTestCase()
{
    vehicle.reset();
    sim->stop();
    QVERIFY(SimVehicleLink::closeLink());
}

bool TestRynIdleMotorDetectPanel::clickAndWait(KovTextButton *button, int result)
{
    QSignalSpy answered(vehicle.get(), &VehicleController::idleMotorDetectResp);
    button->click();
    return answered.wait(kWaitMs) && answered.first().first().toInt() == result;
}

void TestRynIdleMotorDetectPanel::startIsConfirmedAndSendsThePercent_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("highest") << 20;
    QTest::newRow("zero is sent too") << 0;
    QTest::newRow("between") << 7;
}

void TestRynIdleMotorDetectPanel::startIsConfirmedAndSendsThePercent()
{
    QFETCH(int, percent);
    RynIdleMotorDetectPanel panel;
    panel.show();
    PanelView view(panel);
    QVERIFY(view.slider && view.start && view.stop && view.value);
    QCOMPARE(view.enabled(), 1);
    view.slider->setValue(percent);
    QCOMPARE(view.value->text(), QString::number(percent));

    KovMessageBox::queueTestAnswer(1);
    QSignalSpy answered(vehicle.get(), &VehicleController::idleMotorDetectResp);
    view.start->click();
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QVERIFY(KovMessageBox::lastText().contains(QStringLiteral("%1%").arg(percent)));
    // The controls wait for the vehicle's answer.
    QCOMPARE(view.enabled(), 0);
    QVERIFY(answered.wait(kWaitMs));
    QCOMPARE(answered.first().first().toInt(), 0);
    QCOMPARE(view.enabled(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("怠速电机检测: 指令已执行(0)"));
    QCOMPARE(lastIdleCommand(*sim), QByteArray::fromHex(QByteArray::number(percent, 16).rightJustified(2, '0') + "11"));
}

void TestRynIdleMotorDetectPanel::unconfirmedStartSendsNothing()
{
    RynIdleMotorDetectPanel panel;
    panel.show();
    PanelView view(panel);
    view.slider->setValue(12);
    KovMessageBox::queueTestAnswer(0);
    view.start->click();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QCOMPARE(view.enabled(), 1);
    // A stop goes out afterwards, so had the start been sent it would have been seen first.
    QVERIFY(clickAndWait(view.stop, 0));
    QCOMPARE(sim->receivedCount(RynProtoMsgId::IdleMotorDetect), 1);
    QCOMPARE(lastIdleCommand(*sim), QByteArray::fromHex("0000"));
}

void TestRynIdleMotorDetectPanel::stopIsSentAtOnce()
{
    RynIdleMotorDetectPanel panel;
    panel.show();
    PanelView view(panel);
    view.slider->setValue(9);
    // A refusal is sent again like a missing answer; the last refusal is the answer.
    sim->setDefaultReply(RynProtoMsgId::IdleMotorDetect, SimReply::ack(6));
    setAnswerWaitMs(100);
    QVERIFY(clickAndWait(view.stop, 6));
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QCOMPARE(lastIdleCommand(*sim), QByteArray::fromHex("0000"));
    QCOMPARE(KovToast::lastText(), QStringLiteral("怠速电机检测: 指令拒绝(6)"));
    QCOMPARE(view.enabled(), 1);
}

void TestRynIdleMotorDetectPanel::silentVehicleEndsTheWaitWithTimeout()
{
    RynIdleMotorDetectPanel panel;
    panel.show();
    PanelView view(panel);
    sim->setDefaultReply(RynProtoMsgId::IdleMotorDetect, SimReply::silence());
    setAnswerWaitMs(100);
    KovMessageBox::queueTestAnswer(1);
    QSignalSpy answered(vehicle.get(), &VehicleController::idleMotorDetectResp);
    view.start->click();
    QCOMPARE(view.enabled(), 0);
    QVERIFY(answered.wait(kWaitMs));
    QCOMPARE(answered.first().first().toInt(), 5000);
    QCOMPARE(KovToast::lastText(), QStringLiteral("怠速电机检测: 指令执行超时(5000)"));
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(view.enabled(), 1);
    QCOMPARE(sim->receivedCount(RynProtoMsgId::IdleMotorDetect), 3);
}

void TestRynIdleMotorDetectPanel::remoteVehicleIsNotCommanded()
{
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    RynIdleMotorDetectPanel panel;
    panel.show();
    PanelView view(panel);
    const QString code = QStringLiteral("VLM00000000000000043");
    vehicles->addRemoteVehicle(code);
    const auto remote = vehicles->activeVehicle();
    QVERIFY(remote && remote->vehicleControllerType() == VehicleController::Remote);
    QSignalSpy remoteAnswers(remote.get(), &VehicleController::idleMotorDetectResp);

    view.start->click();
    // Refused at once: no question about motors that cannot be reached, nothing on any link.
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QCOMPARE(KovToast::lastText(), QStringLiteral("怠速电机检测: 指令不支持(3)"));
    view.stop->click();
    QCOMPARE(KovToast::shownCount(), 2);
    QCOMPARE(view.enabled(), 1);
    QCOMPARE(remoteAnswers.size(), 0);
    QCOMPARE(sim->receivedCount(RynProtoMsgId::IdleMotorDetect), 0);

    vehicles->removeRemoteVehicle(code);
    QCOMPARE(vehicles->activeVehicle(), vehicle);
}

void TestRynIdleMotorDetectPanel::activeVehicleChangeEndsTheWait()
{
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    RynIdleMotorDetectPanel panel;
    panel.show();
    PanelView view(panel);
    sim->setDefaultReply(RynProtoMsgId::IdleMotorDetect, SimReply::silence());
    setAnswerWaitMs(100);
    QSignalSpy answered(vehicle.get(), &VehicleController::idleMotorDetectResp);
    view.stop->click();
    QCOMPARE(view.enabled(), 0);

    // Another vehicle becomes active while the first one is silent: the controls are free at once.
    const QString code = QStringLiteral("VLM00000000000000044");
    vehicles->addRemoteVehicle(code);
    QCOMPARE(view.enabled(), 1);
    // The first vehicle's late answer is not this panel's any more.
    QVERIFY(answered.wait(kWaitMs));
    QCOMPARE(answered.first().first().toInt(), 5000);
    QCOMPARE(KovToast::shownCount(), 0);

    // The same vehicle announced again while waiting ends the wait too, and keeps the binding.
    vehicles->removeRemoteVehicle(code);
    QCOMPARE(vehicles->activeVehicle(), vehicle);
    view.stop->click();
    QCOMPARE(view.enabled(), 0);
    panel.handleActiveVehicleChanged(vehicle);
    QCOMPARE(view.enabled(), 1);
    QSignalSpy again(vehicle.get(), &VehicleController::idleMotorDetectResp);
    QVERIFY(again.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), QStringLiteral("怠速电机检测: 指令执行超时(5000)"));
}

void TestRynIdleMotorDetectPanel::activeVehicleGoingAwayDisablesTheControls()
{
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    RynIdleMotorDetectPanel panel;
    panel.show();
    PanelView view(panel);
    // The vehicle falls silent and then leaves the station while a start waits for its answer. A
    // heartbeat already on its way would bring it straight back, and there is no signal for "none
    // in flight".
    sim->setHeartbeatIntervalMs(0);
    QTest::qWait(400);
    sim->setDefaultReply(RynProtoMsgId::IdleMotorDetect, SimReply::silence());
    setAnswerWaitMs(100);
    KovMessageBox::queueTestAnswer(1);
    view.start->click();
    QCOMPARE(view.enabled(), 0);
    QSignalSpy answered(vehicle.get(), &VehicleController::idleMotorDetectResp);
    vehicles->removeLocalVehicle(vehicle);
    QVERIFY(!vehicles->activeVehicle());
    QCOMPARE(view.enabled(), 0);
    panel.onStartClicked();
    panel.onStopClicked();
    QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));
    answered.wait(2000); // the old vehicle may still report its time-out; the panel no longer hears it
    QCOMPARE(KovToast::shownCount(), 2);
    QCOMPARE(KovMessageBox::shownCount(), 1);

    // It comes back with its next heartbeat, as a new vehicle the panel binds to.
    sim->setHeartbeatIntervalMs(200);
    QTRY_VERIFY_WITH_TIMEOUT(vehicles->activeVehicle(), kWaitMs);
    QCOMPARE(view.enabled(), 1);
}

bool TestRynIdleMotorDetectPanel::reportStatus(quint8 armed, quint8 flightState)
{
    RynProtoFlightStatusData_t status = healthyFlightStatus();
    status.armed_state = armed;
    status.flight_state = flightState;
    sim->setTelemetryRecord(status);
    sim->sendTelemetry(RynProtoMsgId::TeleFlightStatus);
    const auto item = vehicle->teleCtrler()->flightStatusDataItem();
    return QTest::qWaitFor([&] { return item->armedState() == armed && item->flightState() == flightState; }, kWaitMs);
}

void TestRynIdleMotorDetectPanel::armedOrFlyingVehicleIsRefused_data()
{
    QTest::addColumn<int>("armed");
    QTest::addColumn<int>("flightState");
    QTest::newRow("armed on the ground") << 1 << 0;
    QTest::newRow("armed and climbing") << 1 << 1;
    QTest::newRow("hovering, armed state not set") << 0 << 2;
}

void TestRynIdleMotorDetectPanel::armedOrFlyingVehicleIsRefused()
{
    QFETCH(int, armed);
    QFETCH(int, flightState);
    RynIdleMotorDetectPanel panel;
    panel.show();
    PanelView view(panel);
    QVERIFY(reportStatus(quint8(armed), quint8(flightState)));

    // The panel refuses before asking the operator to confirm a ground the vehicle denies.
    view.start->click();
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QCOMPARE(KovToast::lastText(), QStringLiteral("飞控已解锁或正在飞行，无法进行怠速电机检测"));
    QCOMPARE(view.enabled(), 1);
    // Any other caller of the vehicle is refused the same way, at once.
    QSignalSpy answers(vehicle.get(), &VehicleController::idleMotorDetectResp);
    vehicle->startIdleMotorDetection(10);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().first().toInt(), 3);
    QVERIFY(!QTest::qWaitFor([&] { return sim->receivedCount(RynProtoMsgId::IdleMotorDetect) > 0; }, 300));

    // Stopping a check is never refused.
    QVERIFY(clickAndWait(view.stop, 0));
    QCOMPARE(lastIdleCommand(*sim), QByteArray::fromHex("0000"));

    // On the ground and disarmed again, the check starts.
    QVERIFY(reportStatus(0, 0));
    KovMessageBox::queueTestAnswer(1);
    QVERIFY(clickAndWait(view.start, 0));
    QCOMPARE(sim->receivedCount(RynProtoMsgId::IdleMotorDetect), 2);
}

VELMORA_APP_TEST_MAIN(TestRynIdleMotorDetectPanel)
#include "tst_rynidlemotordetectpanel.moc"
