/*
 * Builds two calibration wizards in one scroll area and drives them by a cycle of click, request
 * and reply. A click reads the current step and its last result from the vehicle's parameter
 * controller, picks the request to send, and the controller's signals later bring the outcome to a
 * response handler. That handler updates the numbered circles, the guide text and the step button,
 * which decides what the operator can click next. The panel stores no progress of its own, so the
 * controller must be bound before a click has an effect.
 */
#include "app/params/RynModulesCalibratePanel.h"
#include "app/params/RynParamsWindowUtils.h"

#include "app/common/OskPanelUtils.h"

#include "KovWidgets/basic/KovStepCircleWidget.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

// Accelerometer step numbers: 1 starts, 2 to 7 are the six positions and 8 finishes. The same
// numbers key the title and circle tables, arrive in replies and are cast to protocol steps, so a
// change here has to be made in all of those places.
constexpr int kAccMeterStartStep = 1;
constexpr int kAccMeterLastPosition = 7;
constexpr int kAccMeterFinishStep = 8;
// Compass step numbers, used in the same way: 1 starts, 2 is the level turn, 3 the nose-down turn
// and 4 ends. They are compared with the controller's step and with the step of a reply.
constexpr int kMagComStartStep = 1;
constexpr int kMagComLevelStep = 2;
constexpr int kMagComVerticalStep = 3;
constexpr int kMagComFinishStep = 4;

const QSize kCalibrateButtonSize(84, 42);

// Mirrors the accelerometer failure toast of a position, whose prefix the operator never sees
// translated; the step title stands in for %1.
const QString kAccMeterFailedPrefix = QStringLiteral("校验加速度计(%1)失败");

} // namespace

// The order matters. The titles come first because the sections create one circle per title, and
// the widgets must exist before their signals are connected or a reply can reach them.
RynModulesCalibratePanel::RynModulesCalibratePanel(QWidget *parent) : QScrollArea(parent)
{
    accMeterStepTitles = {
        {1, tr("校准开始")}, {2, tr("水平向上")},   {3, tr("水平向下")},   {4, tr("抬头位置")},
        {5, tr("低头位置")}, {6, tr("左倾转放置")}, {7, tr("右倾转放置")}, {8, tr("校准完成")},
    };
    magComStepTitles = {
        {1, tr("校准开始")},
        {2, tr("水平校准")},
        {3, tr("垂直校准")},
        {4, tr("校准结束")},
    };
    setupUi();
    initActiveVehicle();
    initConnections();
}

RynModulesCalibratePanel::~RynModulesCalibratePanel() = default;

// ---- Building ---------------------------------------------------------------------------------

void RynModulesCalibratePanel::setupUi()
{
    setProperty("form", true);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    resize(1280, 720);

    auto *content = new QWidget(this);
    content->setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(10, 10, 10, 10, 10, content);
    // The member pointers are passed by reference and filled inside createSection, so the buttons
    // and labels stay null until this call returns. Both sections get stretch 1 and share the
    // height equally.
    layout->addWidget(createSection(tr("加速度计校准"), accMeterStepTitles, accMeterStepWidgets, accMeterTipsLabel,
                                    btnAccMeterStepOper, tr("完成"), btnStartCaliAccMeter, btnFinishCaliAccMeter,
                                    btnResetCaliAccMeter),
                      1);
    layout->addWidget(createSection(tr("磁罗盘校准"), magComStepTitles, magComStepWidgets, magComTipsLabel,
                                    btnMagComStepOper, tr("下一步"), btnStartCaliMagCom, btnFinishCaliMagCom,
                                    btnResetCaliMagCom),
                      1);
    // Done last, when the layout is complete. The scroll area takes ownership of content, and with
    // it of both sections.
    setWidget(content);
}

// Builds one wizard for either calibration: a title bar, the row of circles, the guide line, the
// step button, and the start, finish and reset buttons. It hands its widgets back through the
// reference parameters and connects nothing itself; initConnections does that. The accelerometer
// and compass sections differ only in the titles and the text of the step button.
QWidget *RynModulesCalibratePanel::createSection(const QString &title, const QMap<int, QString> &titles,
                                                 StepTable &table, QLabel *&tipsLabel, QPushButton *&stepOperBtn,
                                                 const QString &stepOperText, QPushButton *&startBtn,
                                                 QPushButton *&finishBtn, QPushButton *&resetBtn)
{
    auto *section = new QFrame(this);
    section->setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(10, 10, 10, 10, 10, section);

    QWidget *titleBar = DrawUiUtils::createFixedHeightToolBar(36, section);
    QHBoxLayout *titleLayout = DrawUiUtils::createHLayout(3, 0, 3, 0, 6, titleBar);
    titleLayout->addWidget(new QLabel(title, this));
    layout->addWidget(titleBar);

    auto *stepRow = new QWidget(section);
    stepRow->setFixedHeight(100);
    stepRow->setProperty("form", true);
    QHBoxLayout *stepLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 6, stepRow);
    // QMap iterates in ascending key order, so the circles stand from left to right by step
    // number. The key serves both as the printed number and as the index into the table.
    for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
        stepLayout->addWidget(addStepCircleWidget(QString::number(it.key()), it.key(), it.value(), table));
    }
    layout->addWidget(stepRow);

    // This row has no parent yet; adding it to the section's layout below gives it and its labels
    // to the section.
    QHBoxLayout *guideRow = DrawUiUtils::createHLayout(0, 0, 0, 0, 6);
    auto *guideTitle = new QLabel(tr("操作指引："), this);
    guideTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tipsLabel = new QLabel(tr("请点击 开始 按钮开始校准"), this);
    tipsLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tipsLabel->setWordWrap(false);
    guideRow->addWidget(guideTitle);
    guideRow->addWidget(tipsLabel);
    layout->addLayout(guideRow);

    const auto makeButton = [section](const QString &btnClass, const QString &text) {
        QPushButton *button = DrawUiUtils::createBtn(btnClass, text, section);
        button->setFixedSize(kCalibrateButtonSize);
        return button;
    };
    QHBoxLayout *stepOperRow = DrawUiUtils::createHLayout(0, 0, 0, 0, 6);
    stepOperBtn = makeButton(QStringLiteral("normalBtn"), stepOperText);
    // Hidden until a reply to the start step succeeds, because before that there is no step to
    // confirm or go on to.
    stepOperBtn->setVisible(false);
    stepOperRow->addStretch();
    stepOperRow->addWidget(stepOperBtn);
    stepOperRow->addStretch();
    layout->addLayout(stepOperRow);

    layout->addStretch();

    QHBoxLayout *buttonRow = DrawUiUtils::createHLayout(0, 0, 0, 0, 6);
    startBtn = makeButton(QStringLiteral("normalBtn"), tr("开始"));
    finishBtn = makeButton(QStringLiteral("normalBtn"), tr("结束"));
    resetBtn = makeButton(QStringLiteral("warningBtn"), tr("重置"));
    buttonRow->addStretch();
    buttonRow->addWidget(startBtn);
    buttonRow->addWidget(finishBtn);
    buttonRow->addWidget(resetBtn);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);
    return section;
}

// Creates the circle for a step and records it in the table. The panel owns the widget as a child,
// the table only points to it, so the table must not delete its entries.
KovStepCircleWidget *RynModulesCalibratePanel::addStepCircleWidget(const QString &number, int step,
                                                                   const QString &title, StepTable &table)
{
    auto *indicator = new KovStepCircleWidget(number, title, this);
    table.insert(step, indicator);
    return indicator;
}

void RynModulesCalibratePanel::initActiveVehicle()
{
    // activeVehicleChanged reports later changes only, so the vehicle that is already active is
    // fed through the same slot once.
    handleActiveVehicleChanged(oskApp()->appCtrler()->multiVehicleMgr()->activeVehicle());
}

void RynModulesCalibratePanel::initConnections()
{
    // These connections last as long as the panel and do not depend on a vehicle. The reply
    // signals belong to one vehicle's controller and are therefore connected in
    // handleActiveVehicleChanged instead.
    connect(oskApp()->appCtrler()->multiVehicleMgr(), &MultiVehicleManager::activeVehicleChanged, this,
            &RynModulesCalibratePanel::handleActiveVehicleChanged);
    connect(btnStartCaliAccMeter, &QPushButton::clicked, this,
            &RynModulesCalibratePanel::onBtnStartCaliAccMeterClicked);
    connect(btnAccMeterStepOper, &QPushButton::clicked, this, &RynModulesCalibratePanel::onBtnAccMeterStepOperClicked);
    connect(btnFinishCaliAccMeter, &QPushButton::clicked, this, &RynModulesCalibratePanel::onBtnFinishCaliAccMeter);
    connect(btnResetCaliAccMeter, &QPushButton::clicked, this,
            &RynModulesCalibratePanel::onBtnResetCaliAccMeterClicked);
    connect(btnStartCaliMagCom, &QPushButton::clicked, this, &RynModulesCalibratePanel::onBtnStartCaliMagComClicked);
    connect(btnMagComStepOper, &QPushButton::clicked, this, &RynModulesCalibratePanel::onBtnMagComStepOperClicked);
    connect(btnFinishCaliMagCom, &QPushButton::clicked, this, &RynModulesCalibratePanel::onBtnFinishCaliMagComClicked);
    connect(btnResetCaliMagCom, &QPushButton::clicked, this, &RynModulesCalibratePanel::onBtnResetCaliMagComClicked);
}

// ---- Vehicle ----------------------------------------------------------------------------------

void RynModulesCalibratePanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> newVehicle)
{
    // Without a new vehicle the wizards stay with the one they are walking.
    if (!rebindParamsWindowVehicle(this, vehicle, newVehicle)) {
        return;
    }
    // Reached only when the rebinding succeeded, so the replies are connected for the vehicle now
    // bound. Connecting on a failed rebinding would attach the same controller again and handle
    // each reply twice.
    if (const auto params = vehicle->paramsCtrler()) {
        connect(params.get(), &RynParamsController::caliAccMeterResp, this,
                &RynModulesCalibratePanel::handleAccMeterCaliResp);
        connect(params.get(), &RynParamsController::caliMagCompassResp, this,
                &RynModulesCalibratePanel::handleMagComCaliResp);
    }
}

std::shared_ptr<RynParamsController>
RynModulesCalibratePanel::commandableParamsCtrler(const QString &refusalPrefix) const
{
    // A missing controller is passed on as null without a toast from here, and the local check
    // runs only when there is a controller. Callers must treat null as "send nothing".
    auto params = VehicleUtil::getParamsCtrler(vehicle);
    // A step sent to a vehicle watched through the cloud would never be answered, and the
    // controller would hold the calibration open and the telemetry requests off meanwhile.
    if (params && !checkLocalVehicleWithToast(vehicle, refusalPrefix)) {
        return nullptr;
    }
    return params;
}

// ---- Accelerometer ----------------------------------------------------------------------------

void RynModulesCalibratePanel::onBtnStartCaliAccMeterClicked()
{
    // The prefix belongs to the refusal toast alone; the failures of the request itself have their
    // own texts in the switch below.
    const auto params = commandableParamsCtrler(tr("校验加速度计（开始）失败: "));
    if (!params) {
        return;
    }
    setAllAccMeterStepState(KovStepCirclePending);
    if (params->accMeterCaliStep() == kAccMeterStartStep && params->accMeterCaliRet() != 0) {
        // The start was refused or went unanswered, and the guide asks for "开始" once more.
        spdlog::info("<Params> <AccMeterCali> <ModulesCalibratePanel> start again after failed start, ret = {}",
                     params->accMeterCaliRet());
        // Has to come before the new start request, since calibrateAccMeter can refuse a start as
        // a repeated one.
        params->resetCaliAccMeter();
    }
    // The return value tells only whether the request was taken, not whether the vehicle carried
    // it out. On Ok the first circle runs and the guide asks to wait; handleAccMeterCaliResp later
    // turns that circle to done or back to pending. The other values produce a toast and no reply
    // is waited for here.
    switch (params->calibrateAccMeter(RYNPROTO_ACC_CALI_STEP_START)) {
    case RynParamsEnums::Ok:
        accMeterTipsLabel->setText(tr("加速度计校准(开始)执行中，正在等待飞控响应，请严格按照提示进行每一步操作"));
        setAccMeterStepState(kAccMeterStartStep, KovStepCircleRunning);
        break;
    case RynParamsEnums::FailedNoVehicle: KovToast::showText(tr("校验加速度计（开始）失败: 飞控未连接")); break;
    case RynParamsEnums::FailedOtherCaliRunning:
        KovToast::showText(tr("校验加速度计（开始）失败: 请等待磁罗盘校验结束"));
        break;
    case RynParamsEnums::FailedCannotRepeat:
        KovToast::showText(tr("校验加速度计（开始）失败: 无法重复开启加速度计校验"));
        break;
    }
}

void RynModulesCalibratePanel::onBtnAccMeterStepOperClicked()
{
    if (!checkVehicleValidWithToast(vehicle)) {
        return;
    }
    const auto params = commandableParamsCtrler(tr("加速度计校准: "));
    if (!params) {
        return;
    }
    // Step and result come from the controller at the moment of the click, so the button acts on
    // the last recorded state and not on what the circles show.
    const int step = params->accMeterCaliStep();
    const int result = params->accMeterCaliRet();
    spdlog::info(
        "<Params> <AccMeterCali> <ModulesCalibratePanel> click btn to cali accMeter when cur step = {}, ret = {}", step,
        result);
    // Steps outside 1 to 7 are ignored, which covers an already recorded finish. The next step is
    // capped at 7: from step 3 it is 4, from step 7 it stays 7, so this button can never request
    // the finish step.
    if (step >= kAccMeterStartStep && step <= kAccMeterLastPosition) {
        processAccMeterStepOper(step, result, step < kAccMeterLastPosition ? step + 1 : kAccMeterLastPosition);
    }
}

// Chooses between repeating and advancing. A nonzero result sends the same step again, a zero
// result sends nextStep. With step 3 and result 0 it requests step 4; with step 3 and a failure it
// requests step 3 once more. The circles are left alone here, because the reply handler sets them.
void RynModulesCalibratePanel::processAccMeterStepOper(int step, int result, int nextStep)
{
    const auto params = VehicleUtil::getParamsCtrler(vehicle);
    if (!params) {
        return;
    }
    if (result != 0) {
        spdlog::info(
            "<Params> <AccMeterCali> <ModulesCalibratePanel> click btn to cali accMeter({}) again for last op failed",
            step);
        // A failed start is not repeated from this button. Its retry belongs to the start button,
        // which resets the controller first.
        if (step == kAccMeterStartStep) {
            spdlog::warn(
                "<Params> <AccMeterCali> <ModulesCalibratePanel> click btn but do nothing when cur step = {}, ret = {}",
                step, result);
            return;
        }
        params->calibrateAccMeter(static_cast<RynProtoAccMeterCalibrateStep>(step));
        return;
    }
    if (step == kAccMeterLastPosition) {
        // The finish step belongs to "结束".
        spdlog::warn(
            "<Params> <AccMeterCali> <ModulesCalibratePanel> click btn to cali AccMeter but need not do anything");
        return;
    }
    // The cast relies on the protocol enum numbering the positions as this panel does. At this
    // point step is 1 to 6, so nextStep is 2 to 7.
    params->calibrateAccMeter(static_cast<RynProtoAccMeterCalibrateStep>(nextStep));
}

// Sends the finish step whatever step is recorded; whether it is in order is left to the
// controller and the vehicle. The same click serves as the retry when a finish has failed, as the
// guide text then asks for it.
void RynModulesCalibratePanel::onBtnFinishCaliAccMeter()
{
    if (!checkVehicleValidWithToast(vehicle)) {
        return;
    }
    if (const auto params = commandableParamsCtrler(tr("加速度计校准: "))) {
        params->calibrateAccMeter(RYNPROTO_ACC_CALI_STEP_FINISH);
    }
}

// Returns the wizard to its opening state: controller reset, circles pending, step button hidden
// and the first guide text shown. It does not go through the local vehicle check. Without a
// controller it returns before touching the display.
void RynModulesCalibratePanel::onBtnResetCaliAccMeterClicked()
{
    const auto params = VehicleUtil::getParamsCtrler(vehicle);
    if (!params) {
        return;
    }
    params->resetCaliAccMeter();
    setAllAccMeterStepState(KovStepCirclePending);
    btnAccMeterStepOper->setVisible(false);
    accMeterTipsLabel->setText(tr("请点击 开始 按钮开始校准"));
}

// Receives the outcome of one step, where result 0 means success and anything else failure. Start,
// the six positions and finish are handled apart because each names a different button for the
// retry: start, the step button and finish. A step outside 1 to 8 is logged and changes nothing.
void RynModulesCalibratePanel::handleAccMeterCaliResp(int step, int result)
{
    spdlog::info("<Params> <AccMeterCali> <ModulesCalibratePanel> handleAccMeterCaliResp step = {}, ret = {}", step,
                 result);
    if (step == kAccMeterStartStep) {
        if (result != 0) {
            setAccMeterStepState(step, KovStepCirclePending);
            accMeterTipsLabel->setText(tr("(%1)失败，请点击<开始>按钮重试").arg(accMeterTitle(step)));
            btnAccMeterStepOper->setVisible(false);
            // At the start and finish steps only a timeout raises a toast here; other failures
            // show in the guide text and the circle. The position steps raise one for each
            // failure.
            if (result == VehicleCmdResult::Timeout) {
                KovToast::showText(oskRetMessage(result, kAccMeterFailedPrefix).arg(accMeterTitle(step)));
            }
            return;
        }
        setAccMeterStepState(step, KovStepCircleDone);
        // The next circle runs as soon as this step is done, before its request is sent, because
        // the operator now has to place the vehicle. After the start reply circle 1 is done and
        // circle 2 is running.
        setAccMeterStepState(step + 1, KovStepCircleRunning);
        accMeterTipsLabel->setText(tr("(%1)已完成，现在进行(%2)，请在操作完成后点击<完成>按钮")
                                       .arg(accMeterTitle(step), accMeterTitle(step + 1)));
        btnAccMeterStepOper->setVisible(true);
        return;
    }
    if (step > kAccMeterStartStep && step <= kAccMeterLastPosition) {
        processAccMeterStepResp(step, result, step + 1);
        return;
    }
    if (step == kAccMeterFinishStep) {
        // Hidden on success and failure alike, since both a retry and the end of the finish step
        // leave nothing for the step button to do.
        btnAccMeterStepOper->setVisible(false);
        if (result != 0) {
            setAccMeterStepState(step, KovStepCirclePending);
            accMeterTipsLabel->setText(tr("(%1)失败，请点击<结束>按钮重试").arg(accMeterTitle(step)));
            if (result == VehicleCmdResult::Timeout) {
                KovToast::showText(oskRetMessage(result, kAccMeterFailedPrefix).arg(accMeterTitle(step)));
            }
            return;
        }
        setAccMeterStepState(step, KovStepCircleDone);
        accMeterTipsLabel->setText(tr("(%1)已完成，恭喜，加速度计校准流程全部完成").arg(accMeterTitle(step)));
    }
}

// Handles the reply for positions 2 to 7. A failure keeps the step button visible, so that the
// next click finds the nonzero result in the controller and sends the same position again. A
// success moves the running mark on by one circle: a good reply for step 4 marks 4 done and 5
// running.
void RynModulesCalibratePanel::processAccMeterStepResp(int step, int result, int nextStep)
{
    if (result != 0) {
        setAccMeterStepState(step, KovStepCirclePending);
        accMeterTipsLabel->setText(tr("(%1)失败，请在操作完成后点击<完成>按钮重试").arg(accMeterTitle(step)));
        btnAccMeterStepOper->setVisible(true);
        KovToast::showText(oskRetMessage(result, kAccMeterFailedPrefix).arg(accMeterTitle(step)));
        return;
    }
    setAccMeterStepState(step, KovStepCircleDone);
    setAccMeterStepState(nextStep, KovStepCircleRunning);
    // After position 7 the running circle is 8, the finish step. The step button goes away because
    // only the finish button can send that step.
    if (step == kAccMeterLastPosition) {
        accMeterTipsLabel->setText(tr("(%1)已完成，请点击<结束>按钮结束加速度计校准").arg(accMeterTitle(step)));
        btnAccMeterStepOper->setVisible(false);
        return;
    }
    accMeterTipsLabel->setText(
        tr("(%1)已完成，现在进行(%2)，请在操作完成后点击<完成>按钮").arg(accMeterTitle(step), accMeterTitle(nextStep)));
    btnAccMeterStepOper->setVisible(true);
}

void RynModulesCalibratePanel::setAccMeterStepState(int step, KovStepCircleState state)
{
    // value() gives null for a number that has no circle, so an unknown step is ignored. Using
    // operator[] would insert an empty entry into the table.
    if (KovStepCircleWidget *indicator = accMeterStepWidgets.value(step)) {
        indicator->setStepState(state);
    }
}

void RynModulesCalibratePanel::setAllAccMeterStepState(KovStepCircleState state)
{
    // as_const keeps the range loop from detaching the map, which would copy it if it were shared.
    for (KovStepCircleWidget *indicator : std::as_const(accMeterStepWidgets)) {
        indicator->setStepState(state);
    }
}

// ---- Magnetic compass -------------------------------------------------------------------------

void RynModulesCalibratePanel::onBtnStartCaliMagComClicked()
{
    const auto params = commandableParamsCtrler(tr("校准磁罗盘（开始）失败: "));
    if (!params) {
        return;
    }
    setAllMagComStepState(KovStepCirclePending);
    if (params->magComCaliStep() == kMagComStartStep && params->magComCaliRet() != 0) {
        // The start was refused or went unanswered, and the guide asks for "开始" once more.
        spdlog::info("<Params> <MagComCali> <ModulesCalibratePanel> start again after failed start, ret = {}",
                     params->magComCaliRet());
        // As with the accelerometer, the reset must precede the request, since a repeated start is
        // among the refusals of calibrateMagCompass.
        params->resetCaliMagCom();
    }
    // Ok means that the request is on its way, and handleMagComCaliResp settles the circle later.
    // The refusals include a running accelerometer calibration, because the controller does not
    // let the two overlap.
    switch (params->calibrateMagCompass(RYNPROTO_MAG_CALI_STEP_START)) {
    case RynParamsEnums::CaliMagComOpRet::Ok:
        magComTipsLabel->setText(tr("磁罗盘校准(开始)执行中，正在等待飞控响应，请严格按照提示进行每一步操作"));
        setMagComStepState(kMagComStartStep, KovStepCircleRunning);
        break;
    case RynParamsEnums::CaliMagComOpRet::FailedNoVehicle:
        KovToast::showText(tr("校准磁罗盘（开始）失败: 飞控未连接"));
        break;
    case RynParamsEnums::CaliMagComOpRet::FailedOtherCaliRunning:
        KovToast::showText(tr("校准磁罗盘（开始）失败: 请等待加速度计校准结束"));
        break;
    case RynParamsEnums::CaliMagComOpRet::FailedCannotRepeat:
        KovToast::showText(tr("校准磁罗盘（开始）失败: 无法重复开启磁罗盘校准"));
        break;
    }
}

// Sends the turn that follows from the recorded step and result. Unlike the accelerometer, the
// guide text asks for the click before the turn, so the circle starts running here and not in the
// reply handler.
void RynModulesCalibratePanel::onBtnMagComStepOperClicked()
{
    if (!checkVehicleValidWithToast(vehicle)) {
        return;
    }
    const auto params = commandableParamsCtrler(tr("磁罗盘校准: "));
    if (!params) {
        return;
    }
    const int step = params->magComCaliStep();
    const int result = params->magComCaliRet();
    spdlog::info("<Params> <MagComCali> <ModulesCalibratePanel> click btn to cali magCom when cur step = {}, ret = {}",
                 step, result);

    const auto nothingToDo = [] {
        spdlog::warn("<Params> <MagComCali> <ModulesCalibratePanel> click btn to cali magCom but need not do anything");
    };
    // The lambdas capture by reference and are valid only because they run within this call; they
    // must not be stored or connected to a signal.
    const auto sendLevelTurn = [&] {
        params->calibrateMagCompass(RYNPROTO_MAG_CALI_STEP_HORIZONTAL);
        setMagComStepState(kMagComLevelStep, KovStepCircleRunning);
        magComTipsLabel->setText(
            tr("磁罗盘校准(%1)执行中,请水平放置飞控，至少旋转两圈,等待飞控响应").arg(magComTitle(kMagComLevelStep)));
        // Hidden while the turn is under way, so it cannot be requested twice. The reply handler
        // shows it again when there is something to repeat or to go on to.
        btnMagComStepOper->setVisible(false);
    };
    const auto sendVerticalTurn = [&] {
        params->calibrateMagCompass(RYNPROTO_MAG_CALI_STEP_VERTICAL);
        setMagComStepState(kMagComVerticalStep, KovStepCircleRunning);
        magComTipsLabel->setText(tr("磁罗盘校准(%1)执行中,请将机头朝下，水平旋转至少两圈,等待飞控响应")
                                     .arg(magComTitle(kMagComVerticalStep)));
        btnMagComStepOper->setVisible(false);
    };

    // Success advances and failure repeats. Step 2 with result 0 sends the vertical turn, step 2
    // with a nonzero result sends the level turn again, and step 3 with a nonzero result repeats
    // the vertical turn.
    switch (step) {
    case kMagComStartStep:
        if (result == 0) {
            sendLevelTurn();
        } else {
            nothingToDo();
        }
        break;
    case kMagComLevelStep:
        if (result == 0) {
            sendVerticalTurn();
        } else {
            sendLevelTurn();
        }
        break;
    // A successful vertical turn is the last one this button can reach, as ending the calibration
    // has its own button.
    case kMagComVerticalStep:
        if (result != 0) {
            sendVerticalTurn();
        } else {
            nothingToDo();
            btnMagComStepOper->setVisible(false);
        }
        break;
    case kMagComFinishStep: nothingToDo(); break;
    default: break;
    }
}

// Requests the end step without looking at the recorded step, and only changes the guide text. The
// circle for step 4 changes when the reply arrives.
void RynModulesCalibratePanel::onBtnFinishCaliMagComClicked()
{
    if (!checkVehicleValidWithToast(vehicle)) {
        return;
    }
    if (const auto params = commandableParamsCtrler(tr("磁罗盘校准: "))) {
        params->calibrateMagCompass(RYNPROTO_MAG_CALI_STEP_FINISH);
        magComTipsLabel->setText(tr("磁罗盘校准(%1)执行中,请等待飞控回复").arg(magComTitle(kMagComFinishStep)));
    }
}

void RynModulesCalibratePanel::onBtnResetCaliMagComClicked()
{
    // Only the controller reset depends on a bound vehicle. The display goes back to its opening
    // state in either case.
    if (const auto params = VehicleUtil::getParamsCtrler(vehicle)) {
        params->resetCaliMagCom();
    }
    btnMagComStepOper->setVisible(false);
    setAllMagComStepState(KovStepCirclePending);
    magComTipsLabel->setText(tr("请点击 开始 按钮开始校准"));
}

void RynModulesCalibratePanel::handleMagComCaliResp(int step, int result)
{
    spdlog::info("<Params> <MagComCali> <ModulesCalibratePanel> handleMagComCaliResp step = {}, ret = {}", step,
                 result);
    // Replies outside 1 to 4 are dropped before a circle, a toast or a text is touched.
    if (step < kMagComStartStep || step > kMagComFinishStep) {
        return;
    }
    // Only the circle of the answered step changes. The next one stays pending until the operator
    // clicks the step button, which starts its turn.
    setMagComStepState(step, result == 0 ? KovStepCircleDone : KovStepCirclePending);
    if (result == VehicleCmdResult::Timeout) {
        // The vehicle never answered: say so, besides the guide text that tells how to retry.
        KovToast::showText(oskRetMessage(result, tr("校准磁罗盘(%1)失败: ").arg(magComTitle(step))));
    }
    switch (step) {
    case kMagComStartStep:
        if (result != 0) {
            magComTipsLabel->setText(
                tr("磁罗盘校准(开始)执行失败: %1，请点击<开始>按钮进行重试").arg(oskRetMessage(result, QString())));
            btnMagComStepOper->setVisible(false);
        } else {
            magComTipsLabel->setText(tr("磁罗盘校准(开始)执行成功，请点击<下一步>进行(%1)，点击按钮之后，"
                                        "请水平放置飞控，并且至少旋转两圈")
                                         .arg(magComTitle(kMagComLevelStep)));
            btnMagComStepOper->setVisible(true);
        }
        break;
    case kMagComLevelStep:
        if (result != 0) {
            magComTipsLabel->setText(tr("磁罗盘校准(%1)失败，请点击<下一步>进行重试，点击按钮之后，"
                                        "请水平放置飞控，并且至少旋转两圈")
                                         .arg(magComTitle(step)));
        } else {
            magComTipsLabel->setText(tr("磁罗盘校准(%1)执行成功，请点击<下一步>进行(%2)，点击按钮之后，"
                                        "请将机头朝下，水平旋转至少两圈")
                                         .arg(magComTitle(step), magComTitle(kMagComVerticalStep)));
        }
        // Shown for both outcomes because one button serves both: the next click reads the result
        // from the controller and either repeats the level turn or goes on to the vertical one.
        btnMagComStepOper->setVisible(true);
        break;
    case kMagComVerticalStep:
        if (result != 0) {
            magComTipsLabel->setText(tr("磁罗盘校准(%1)失败，请点击<下一步>进行重试，请将机头朝下，水平旋转至少两圈")
                                         .arg(magComTitle(step)));
            // A failed vertical turn needs the button for its retry; after a success it is hidden
            // and the finish button takes over.
            btnMagComStepOper->setVisible(true);
        } else {
            magComTipsLabel->setText(
                tr("磁罗盘校准(%1)执行成功，请点击<结束>按钮结束磁罗盘校准").arg(magComTitle(step)));
            btnMagComStepOper->setVisible(false);
        }
        break;
    case kMagComFinishStep:
        if (result != 0) {
            magComTipsLabel->setText(tr("磁罗盘校准(%1)失败，请点击<结束>进行重试").arg(magComTitle(step)));
        } else {
            magComTipsLabel->setText(tr("(%1)已完成，恭喜，磁罗盘校准流程全部完成").arg(magComTitle(step)));
        }
        // Both outcomes of the end step leave the step button without a use, as a retry goes
        // through the finish button.
        btnMagComStepOper->setVisible(false);
        break;
    default: break;
    }
}

// Compass counterpart of setAccMeterStepState; a step without a circle is ignored here too.
void RynModulesCalibratePanel::setMagComStepState(int step, KovStepCircleState state)
{
    if (KovStepCircleWidget *indicator = magComStepWidgets.value(step)) {
        indicator->setStepState(state);
    }
}

void RynModulesCalibratePanel::setAllMagComStepState(KovStepCircleState state)
{
    // Reads the table through a const view for the same reason as the accelerometer loop.
    for (KovStepCircleWidget *indicator : std::as_const(magComStepWidgets)) {
        indicator->setStepState(state);
    }
}

// ---- Closing ----------------------------------------------------------------------------------

void RynModulesCalibratePanel::closeEvent(QCloseEvent *event)
{
    // Both calibrations are reset whichever was running, because progress lives in the controller
    // and would outlast the window. This happens before the base class handles the event, and a
    // vehicle without a controller skips it.
    if (const auto params = VehicleUtil::getParamsCtrler(vehicle)) {
        spdlog::info("<Params> <ModulesCalibratePanel> do reset all cali ops when close cali panel");
        params->resetCaliAccMeter();
        params->resetCaliMagCom();
    }
    QScrollArea::closeEvent(event);
}
