/*
 * Drives the calibration panel through its own buttons while a simulated vehicle answers each step
 * over UDP. A click sends a step through the parameter controller, whose response signal carries
 * the step and its result; the tests compare that signal with the step circles, tips, toasts and
 * the frames the vehicle received. The link, the simulated vehicle and the controller live as long
 * as the test class, so the setup before each test returns them to a known state and each test
 * builds a fresh panel. Tests that need a failure script the vehicle and shorten the timeout
 * first, and undo both before they retry.
 */
#include "app/params/RynModulesCalibratePanel.h"

#include "tests/app/AppTestMain.h"
#include "tests/support/FastRequestTimings.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include "KovWidgets/basic/KovStepCircleWidget.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

// Lets a SimReply be a test data column: QTest keeps column values by meta type, so
// addColumn<SimReply>() would not compile without this. It has to stand at global scope, outside
// the anonymous namespace.
Q_DECLARE_METATYPE(SimReply)

namespace {

// Limit for one response signal. It has to exceed the longest time a step may take to fail: three
// sends of 2000 ms are 6000 ms.
constexpr int kWaitMs = 10000;
constexpr quint8 kVehicleId = 7;
// A calibration step waits this long for each answer (three sends): long enough that an answer
// on a busy machine is never taken for a missing one, short where a test waits for silence.
constexpr quint32 kCaliAckTimeoutMs = 2000;
// With three sends, a step that gets no answer ends after about 450 ms.
constexpr quint32 kSilentCaliAckTimeoutMs = 150;

using States = QList<int>;

// The panel's widgets as an operator finds them: the accelerometer section comes first.
struct PanelView
{
    // Build the view before the first click: the tip labels are recognised by their initial text,
    // which the first step replaces.
    explicit PanelView(RynModulesCalibratePanel &panel)
    {
        // Relies on findChildren() returning the eight accelerometer circles before the four
        // compass ones. mid() gives a shorter list when circles are missing, which complete()
        // detects.
        const auto indicators = panel.findChildren<KovStepCircleWidget *>();
        acc = indicators.mid(0, 8);
        mag = indicators.mid(8, 4);
        const auto labels = panel.findChildren<QLabel *>();
        for (QLabel *label : labels) {
            // Both sections start with the same text, so the first match becomes accTips and the
            // next one magTips.
            if (label->text() == QStringLiteral("请点击 开始 按钮开始校准"))
                (accTips ? magTips : accTips) = label;
        }
        const auto buttons = panel.findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            const QString text = button->text();
            // Captions used in both sections follow the same first-come rule as the tips; the two
            // captions that occur in one section are assigned directly.
            if (text == QStringLiteral("开始"))
                (accStart ? magStart : accStart) = button;
            else if (text == QStringLiteral("结束"))
                (accFinish ? magFinish : accFinish) = button;
            else if (text == QStringLiteral("重置"))
                (accReset ? magReset : accReset) = button;
            else if (text == QStringLiteral("完成"))
                accNext = button;
            else if (text == QStringLiteral("下一步"))
                magNext = button;
        }
    }

    // A changed caption leaves a null pointer. The two full walks check this before they use the
    // view, so that a layout change shows as a failed check and not as a crash.
    bool complete() const
    {
        return acc.size() == 8 && mag.size() == 4 && accTips && magTips && accStart && magStart && accFinish
               && magFinish && accReset && magReset && accNext && magNext;
    }

    // Turns a row of circles into plain integers so that one comparison covers the whole row. In
    // the expected lists 0 is pending, 1 running and 2 done.
    static States states(const QList<KovStepCircleWidget *> &indicators)
    {
        States result;
        for (KovStepCircleWidget *indicator : indicators)
            result << int(indicator->stepState());
        return result;
    }

    // All pointers are borrowed from the panel, which owns its child widgets, and must not be used
    // once it is gone.
    QList<KovStepCircleWidget *> acc;
    QList<KovStepCircleWidget *> mag;
    QLabel *accTips = nullptr;
    QLabel *magTips = nullptr;
    QPushButton *accStart = nullptr, *accFinish = nullptr, *accReset = nullptr, *accNext = nullptr;
    QPushButton *magStart = nullptr, *magFinish = nullptr, *magReset = nullptr, *magNext = nullptr;
};

// Takes the first payload byte of each recorded frame as the step number. Comparing the complete
// list catches a skipped, additional or reordered step, which checking the last frame alone would
// not.
QList<int> stepsSent(const SimVehicle &sim, quint8 msgId)
{
    QList<int> steps;
    for (const auto &frame : sim.receivedFrames(msgId))
        steps << int(frame->data[0]);
    return steps;
}

} // namespace

// The calibration window against a simulated vehicle over real UDP, through the station's own link
// and vehicle manager.
class TestRynModulesCalibratePanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void accelerometerWalk();
    void compassWalk();
    void failedPositionIsRepeated_data();
    void failedPositionIsRepeated();
    void silentCompassTurnIsRepeated();
    void silentStartCanBeStartedAgain();
    void remoteVehicleIsNotCommanded();
    void previousVehicleNoLongerReachesThePanel();
    void closingEndsBothCalibrations();

private:
    // Clicks and waits for the vehicle's answer to the step the click sent.
    bool clickAndWaitAcc(QPushButton *button, int step, int result = 0);
    bool clickAndWaitMag(QPushButton *button, int step, int result = 0);

    SimVehicle *sim = nullptr;
    std::shared_ptr<VehicleController> vehicle;
    std::shared_ptr<RynParamsController> params;
};

// Each stage needs the one before it: the port, then the vehicle joined through it, then that
// vehicle's parameter controller. A failed check here makes QTest skip the test functions.
void TestRynModulesCalibratePanel::initTestCase()
{
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    sim = new SimVehicle(kVehicleId, this);
    vehicle = SimVehicleLink::joinSimVehicle(*sim, port);
    QVERIFY(vehicle);
    vehicle->setRequestTimings(fastRequestTimings());
    params = vehicle->paramsCtrler();
    QVERIFY(params);
}

// The controller remembers an unfinished calibration, and a running accelerometer one blocks the
// compass, so a test that stops halfway would disturb the next one without these resets. The long
// timeout is restored for the same reason, and the toast record is emptied so that counts start
// from zero.
void TestRynModulesCalibratePanel::init()
{
    sim->clearScript();
    sim->clearReceived();
    params->resetCaliAccMeter();
    params->resetCaliMagCom();
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kCaliAckTimeoutMs);
    KovToast::resetTestRecord();
}

// The shared references are dropped before the vehicle stops and the link closes, so that none
// held here outlives the link.
void TestRynModulesCalibratePanel::cleanupTestCase()
{
    params.reset();
    vehicle.reset();
    sim->stop();
    QVERIFY(SimVehicleLink::closeLink());
}

bool TestRynModulesCalibratePanel::clickAndWaitAcc(QPushButton *button, int step, int result)
{
    // The spy is connected before the click so that no answer can slip by. wait() then runs the
    // event loop, which is what lets the UDP answer in.
    QSignalSpy answered(params.get(), &RynParamsController::caliAccMeterResp);
    button->click();
    if (!answered.wait(kWaitMs))
        return false;
    // Compares step and result together, so an answer to a different step fails as well. Result 0
    // is success; 5000 stands for a timeout.
    return answered.first() == QVariantList({step, result});
}

// Works as the accelerometer helper does but listens to the compass signal, so an accelerometer
// answer cannot end the wait.
bool TestRynModulesCalibratePanel::clickAndWaitMag(QPushButton *button, int step, int result)
{
    QSignalSpy answered(params.get(), &RynParamsController::caliMagCompassResp);
    button->click();
    if (!answered.wait(kWaitMs))
        return false;
    return answered.first() == QVariantList({step, result});
}

// Walks all eight steps: start is 1, the six positions are 2 to 7 and finish is 8.
void TestRynModulesCalibratePanel::accelerometerWalk()
{
    RynModulesCalibratePanel panel;
    panel.show();
    PanelView view(panel);
    QVERIFY(view.complete());
    QVERIFY(!view.accNext->isVisible());

    QVERIFY(clickAndWaitAcc(view.accStart, 1));
    // Circle i belongs to step i + 1. The answer to step 1 completes circle 0 and already sets
    // circle 1 running, as the operator now has to place the vehicle.
    QCOMPARE(PanelView::states(view.acc), (States{2, 1, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(view.accTips->text(),
             QStringLiteral("(校准开始)已完成，现在进行(水平向上)，请在操作完成后点击<完成>按钮"));
    QVERIFY(view.accNext->isVisible());

    // Each "完成" sends the position the operator has just put the vehicle in.
    for (int step = 2; step <= 7; ++step) {
        QVERIFY2(clickAndWaitAcc(view.accNext, step), qPrintable(QString::number(step)));
        // For step 2 this is circle 1 done and circle 2 running. After step 7 the last circle is
        // running, and only the finish button completes it.
        QCOMPARE(view.acc[step - 1]->stepState(), KovStepCircleDone);
        QCOMPARE(view.acc[step]->stepState(), KovStepCircleRunning);
    }
    QCOMPARE(view.accTips->text(), QStringLiteral("(右倾转放置)已完成，请点击<结束>按钮结束加速度计校准"));
    QVERIFY(!view.accNext->isVisible());
    // The compass waits while the accelerometer is being calibrated.
    view.magStart->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("校准磁罗盘（开始）失败: 请等待加速度计校准结束"));

    QVERIFY(clickAndWaitAcc(view.accFinish, 8));
    QCOMPARE(PanelView::states(view.acc), (States{2, 2, 2, 2, 2, 2, 2, 2}));
    QCOMPARE(view.accTips->text(), QStringLiteral("(校准完成)已完成，恭喜，加速度计校准流程全部完成"));
    QVERIFY(!view.accNext->isVisible());
    // Step 0 means no calibration is in progress, which frees the compass again.
    QCOMPARE(params->accMeterCaliStep(), 0);
    QCOMPARE(stepsSent(*sim, RynProtoMsgId::AccMeterCalibrate), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The compass has four steps: start, two turns and finish.
void TestRynModulesCalibratePanel::compassWalk()
{
    RynModulesCalibratePanel panel;
    panel.show();
    PanelView view(panel);
    QVERIFY(view.complete());

    QVERIFY(clickAndWaitMag(view.magStart, 1));
    // Unlike the accelerometer, the next circle stays pending after the start, because a turn
    // begins only with the click on the next button.
    QCOMPARE(PanelView::states(view.mag), (States{2, 0, 0, 0}));
    QVERIFY(view.magNext->isVisible());

    // The helper would wait straight away, but here the state between click and answer matters. No
    // event loop runs until the wait below, so the answer cannot have been handled before these
    // checks.
    QSignalSpy answered(params.get(), &RynParamsController::caliMagCompassResp);
    view.magNext->click();
    // The turn is under way from the click on, and the button waits for the vehicle.
    QCOMPARE(view.mag[1]->stepState(), KovStepCircleRunning);
    QCOMPARE(view.magTips->text(),
             QStringLiteral("磁罗盘校准(水平校准)执行中,请水平放置飞控，至少旋转两圈,等待飞控响应"));
    QVERIFY(!view.magNext->isVisible());
    QVERIFY(answered.wait(kWaitMs));
    QCOMPARE(view.magTips->text(), QStringLiteral("磁罗盘校准(水平校准)执行成功，请点击<下一步>进行(垂直校准)，"
                                                  "点击按钮之后，请将机头朝下，水平旋转至少两圈"));

    QVERIFY(clickAndWaitMag(view.magNext, 3));
    QCOMPARE(view.magTips->text(), QStringLiteral("磁罗盘校准(垂直校准)执行成功，请点击<结束>按钮结束磁罗盘校准"));
    QVERIFY(!view.magNext->isVisible());

    QVERIFY(clickAndWaitMag(view.magFinish, 4));
    QCOMPARE(PanelView::states(view.mag), (States{2, 2, 2, 2}));
    QCOMPARE(view.magTips->text(), QStringLiteral("(校准结束)已完成，恭喜，磁罗盘校准流程全部完成"));
    QCOMPARE(params->magComCaliStep(), 0);
    QCOMPARE(stepsSent(*sim, RynProtoMsgId::MagCompassCalibrate), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(KovToast::shownCount(), 0);
}

void TestRynModulesCalibratePanel::failedPositionIsRepeated_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("toast");
    // Silence is reported as 5000 by the station itself, while the other row's 4 comes from the
    // vehicle's acknowledgement and is passed on unchanged.
    QTest::newRow("silent vehicle") << SimReply::silence() << 5000
                                    << QStringLiteral("校验加速度计(水平向下)失败指令执行超时(5000)");
    QTest::newRow("vehicle reports failure")
        << SimReply::ack(4, QByteArray(1, '\x03')) << 4 << QStringLiteral("校验加速度计(水平向下)失败指令执行失败(4)");
}

void TestRynModulesCalibratePanel::failedPositionIsRepeated()
{
    QFETCH(SimReply, reply);
    QFETCH(int, result);
    QFETCH(QString, toast);
    RynModulesCalibratePanel panel;
    panel.show();
    PanelView view(panel);
    // Two steps succeed first, so the failure meets a calibration that is already under way.
    QVERIFY(clickAndWaitAcc(view.accStart, 1));
    QVERIFY(clickAndWaitAcc(view.accNext, 2));

    // The third position fails; a silent vehicle's step ends after the resends.
    sim->setDefaultReply(RynProtoMsgId::AccMeterCalibrate, reply);
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kSilentCaliAckTimeoutMs);
    QVERIFY(clickAndWaitAcc(view.accNext, 3, result));
    QCOMPARE(KovToast::lastText(), toast);
    // The circle falls back from running to pending, while the button stays visible for the retry.
    QCOMPARE(view.acc[2]->stepState(), KovStepCirclePending);
    QCOMPARE(view.accTips->text(), QStringLiteral("(水平向下)失败，请在操作完成后点击<完成>按钮重试"));
    QVERIFY(view.accNext->isVisible());

    // "完成" repeats the failed position; it does not skip to the next one.
    sim->clearScript();
    // Without this the frames of the failed attempt would still be in the list, and it could not
    // show that the retry sent step 3 alone.
    sim->clearReceived();
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kCaliAckTimeoutMs);
    QVERIFY(clickAndWaitAcc(view.accNext, 3));
    QCOMPARE(stepsSent(*sim, RynProtoMsgId::AccMeterCalibrate), QList<int>{3});
    QCOMPARE(view.acc[2]->stepState(), KovStepCircleDone);
    QCOMPARE(view.acc[3]->stepState(), KovStepCircleRunning);
}

void TestRynModulesCalibratePanel::silentCompassTurnIsRepeated()
{
    RynModulesCalibratePanel panel;
    panel.show();
    PanelView view(panel);
    QVERIFY(clickAndWaitMag(view.magStart, 1));

    sim->setDefaultReply(RynProtoMsgId::MagCompassCalibrate, SimReply::silence());
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kSilentCaliAckTimeoutMs);
    // The first turn is step 2, hence circle 1 below.
    QVERIFY(clickAndWaitMag(view.magNext, 2, 5000));
    QCOMPARE(KovToast::lastText(), QStringLiteral("校准磁罗盘(水平校准)失败: 指令执行超时(5000)"));
    QCOMPARE(view.mag[1]->stepState(), KovStepCirclePending);
    // Only the opening of the tip is compared; the text after it is left open.
    QVERIFY(view.magTips->text().startsWith(QStringLiteral("磁罗盘校准(水平校准)失败，请点击<下一步>进行重试")));
    QVERIFY(view.magNext->isVisible());

    sim->clearScript();
    sim->clearReceived();
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kCaliAckTimeoutMs);
    QVERIFY(clickAndWaitMag(view.magNext, 2));
    QCOMPARE(stepsSent(*sim, RynProtoMsgId::MagCompassCalibrate), QList<int>{2});
    QCOMPARE(view.mag[1]->stepState(), KovStepCircleDone);
}

// A failed start differs from a failed position: the start button repeats it, and the next button
// stays hidden because there is no position to confirm yet.
void TestRynModulesCalibratePanel::silentStartCanBeStartedAgain()
{
    RynModulesCalibratePanel panel;
    panel.show();
    PanelView view(panel);
    sim->setDefaultReply(RynProtoMsgId::AccMeterCalibrate, SimReply::silence());
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kSilentCaliAckTimeoutMs);
    QVERIFY(clickAndWaitAcc(view.accStart, 1, 5000));
    QCOMPARE(KovToast::lastText(), QStringLiteral("校验加速度计(校准开始)失败指令执行超时(5000)"));
    QCOMPARE(view.accTips->text(), QStringLiteral("(校准开始)失败，请点击<开始>按钮重试"));
    QCOMPARE(view.acc[0]->stepState(), KovStepCirclePending);
    QVERIFY(!view.accNext->isVisible());

    // As the guide says, "开始" tries again.
    sim->clearScript();
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kCaliAckTimeoutMs);
    QVERIFY(clickAndWaitAcc(view.accStart, 1));
    QCOMPARE(view.acc[0]->stepState(), KovStepCircleDone);
    QVERIFY(view.accNext->isVisible());
    // The step stays at 1 with result 0 after an answered start: the calibration is open and waits
    // for the first position.
    QCOMPARE(params->accMeterCaliStep(), 1);
    QCOMPARE(params->accMeterCaliRet(), 0);
}

void TestRynModulesCalibratePanel::remoteVehicleIsNotCommanded()
{
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    RynModulesCalibratePanel panel;
    panel.show();
    PanelView view(panel);
    const QString code = QStringLiteral("VLM00000000000000042");
    // Adding a remote vehicle also makes it the active one, which the checks below confirm before
    // the buttons are pressed.
    vehicles->addRemoteVehicle(code);
    const auto remote = vehicles->activeVehicle();
    QVERIFY(remote && remote->vehicleControllerType() == VehicleController::Remote);
    QVERIFY(remote->paramsCtrler());
    QSignalSpy remoteAnswers(remote->paramsCtrler().get(), &RynParamsController::caliAccMeterResp);

    view.accStart->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("校验加速度计（开始）失败: 指令不支持(3)"));
    view.accFinish->click();
    view.magStart->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("校准磁罗盘（开始）失败: 指令不支持(3)"));
    view.magFinish->click();
    // One toast for each of the four clicks, so both finish clicks were refused too, although
    // their texts are not compared.
    QCOMPARE(KovToast::shownCount(), 4);
    // The remote vehicle's calibrations never began, so nothing holds the other one back.
    QCOMPARE(remote->paramsCtrler()->accMeterCaliStep(), 0);
    QCOMPARE(remote->paramsCtrler()->magComCaliStep(), 0);
    QCOMPARE(view.accTips->text(), QStringLiteral("请点击 开始 按钮开始校准"));
    QCOMPARE(view.magTips->text(), QStringLiteral("请点击 开始 按钮开始校准"));
    // Runs the event loop briefly so that a queued answer would have a chance to arrive before its
    // absence is checked.
    QTest::qWait(50);
    QCOMPARE(remoteAnswers.size(), 0);

    // Back on the linked vehicle the wizards work again.
    vehicles->removeRemoteVehicle(code);
    QCOMPARE(vehicles->activeVehicle(), vehicle);
    QVERIFY(clickAndWaitAcc(view.accStart, 1));
}

void TestRynModulesCalibratePanel::previousVehicleNoLongerReachesThePanel()
{
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    RynModulesCalibratePanel panel;
    panel.show();
    PanelView view(panel);
    sim->setDefaultReply(RynProtoMsgId::AccMeterCalibrate, SimReply::silence());
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kSilentCaliAckTimeoutMs);
    // The spy listens to the linked vehicle's controller, which goes on reporting after the panel
    // has turned to another vehicle.
    QSignalSpy answered(params.get(), &RynParamsController::caliAccMeterResp);
    view.accStart->click();
    // Taken while the step is unanswered. Silence keeps it open long enough for the switch below
    // to happen before the timeout.
    const QString starting = view.accTips->text();

    // Another vehicle becomes active: the display stays, the first vehicle keeps its calibration,
    // and its late answer is no longer shown.
    const QString code = QStringLiteral("VLM00000000000000045");
    vehicles->addRemoteVehicle(code);
    QVERIFY(answered.wait(kWaitMs));
    QCOMPARE(answered.first(), (QVariantList{1, 5000}));
    QCOMPARE(view.accTips->text(), starting);
    QCOMPARE(view.acc[0]->stepState(), KovStepCircleRunning);
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(params->accMeterCaliStep(), 1);

    // No active vehicle at all leaves the panel with the vehicle it had.
    vehicles->removeRemoteVehicle(code);
    QCOMPARE(vehicles->activeVehicle(), vehicle);
    // Called directly because the manager still has the linked vehicle and would not report an
    // empty selection here.
    panel.handleActiveVehicleChanged(nullptr);
    sim->clearScript();
    params->setRequestTimeouts(RynParamsController::kAckTimeoutMs, kCaliAckTimeoutMs);
    QVERIFY(clickAndWaitAcc(view.accStart, 1));
    QCOMPARE(view.acc[0]->stepState(), KovStepCircleDone);
}

void TestRynModulesCalibratePanel::closingEndsBothCalibrations()
{
    // Allocated on the heap because WA_DeleteOnClose makes the panel delete itself; a panel on the
    // stack would be destroyed twice.
    auto *panel = new RynModulesCalibratePanel;
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->show();
    QPointer<RynModulesCalibratePanel> guard(panel);
    PanelView view(*panel);
    QVERIFY(clickAndWaitAcc(view.accStart, 1));
    sim->setDefaultReply(RynProtoMsgId::AccMeterCalibrate, SimReply::silence());
    view.accNext->click();
    // The controller moves to step 2 on the click, before any answer, so the panel is closed with
    // a step still open.
    QCOMPARE(params->accMeterCaliStep(), 2);

    QVERIFY(panel->close());
    // Qt defers the deletion to the event loop, so the check has to be repeated until the guard
    // turns null.
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(params->accMeterCaliStep(), 0);
    QCOMPARE(params->magComCaliStep(), 0);
    // The compass may start at once.
    QCOMPARE(params->calibrateMagCompass(RYNPROTO_MAG_CALI_STEP_START), RynParamsEnums::CaliMagComOpRet::Ok);
}

VELMORA_APP_TEST_MAIN(TestRynModulesCalibratePanel)
#include "tst_rynmodulescalibratepanel.moc"
