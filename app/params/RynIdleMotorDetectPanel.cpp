/*
 * Lets the user spin the motors of the active vehicle at a chosen idle percentage and stop them
 * again. A start passes the vehicle checks, the armed-or-flying check and a confirmation before
 * the command goes out; a stop needs only the vehicle checks. Sending either command sets the busy
 * state, which locks the slider and both buttons until the vehicle's response or a change of
 * active vehicle clears it. bindVehicle keeps the response connection on the current vehicle
 * alone.
 */
#include "app/params/RynIdleMotorDetectPanel.h"
#include "app/params/RynParamsWindowUtils.h"

#include "app/common/OskPanelUtils.h"

#include "KovWidgets/basic/KovSlider.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

// Upper end of the slider, small enough for the cast to unsigned char when the command is sent.
// The title spells out the same range as text, so both must change together.
constexpr int kMaxIdlePercent = 20;
const QSize kIdleButtonSize(88, 36);

} // namespace

RynIdleMotorDetectPanel::RynIdleMotorDetectPanel(QWidget *parent) : KovWidget(parent)
{
    setObjectName(QStringLiteral("rynIdleMotorDetectPanel"));
    setProperty("form", true);
    setFixedSize(380, 220);

    auto *title = new QLabel(tr("怠速百分比 (0–20)"), this);
    DrawUiUtils::setFontPixelSize(title, 14);

    m_slider = new KovSlider(Qt::Horizontal, this);
    m_slider->setRange(0, kMaxIdlePercent);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setValue(0);
    m_slider->setFixedHeight(28);
    m_slider->setMinimumWidth(220);

    // Taken from the slider because valueChanged is not connected yet; the label starts at 0.
    m_valueLabel = new QLabel(QString::number(m_slider->value()), this);
    m_valueLabel->setFixedWidth(36);
    m_valueLabel->setAlignment(Qt::AlignCenter);
    DrawUiUtils::setFontPixelSize(m_valueLabel, 14);

    auto *hint = new QLabel(tr("需在地面、解锁前使用；仅直连设备支持。"), this);
    hint->setProperty("class", QStringLiteral("osk-secondary-label"));
    hint->setWordWrap(true);
    DrawUiUtils::setFontPixelSize(hint, 12);

    const auto makeButton = [this](const QString &text) {
        KovTextButton *button = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), text, this);
        button->setFixedSize(kIdleButtonSize);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_btnStart = makeButton(tr("开始"));
    m_btnStop = makeButton(tr("结束"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(16, 16, 16, 16, 12, this);
    layout->addWidget(title);
    QHBoxLayout *sliderRow = DrawUiUtils::createHLayout(0, 0, 0, 0, 12);
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(m_valueLabel, 0, Qt::AlignVCenter);
    layout->addLayout(sliderRow);
    layout->addWidget(hint);
    layout->addStretch();
    QHBoxLayout *buttonRow = DrawUiUtils::createHLayout(0, 0, 0, 0, 16);
    buttonRow->addStretch();
    buttonRow->addWidget(m_btnStart);
    buttonRow->addWidget(m_btnStop);
    buttonRow->addStretch();
    layout->addLayout(buttonRow);

    connect(m_slider, &KovSlider::valueChanged, this, &RynIdleMotorDetectPanel::onSliderValueChanged);
    connect(m_btnStart, &KovTextButton::clicked, this, &RynIdleMotorDetectPanel::onStartClicked);
    connect(m_btnStop, &KovTextButton::clicked, this, &RynIdleMotorDetectPanel::onStopClicked);
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    connect(vehicles, &MultiVehicleManager::activeVehicleChanged, this,
            &RynIdleMotorDetectPanel::handleActiveVehicleChanged);

    // The controls start disabled and follow the vehicle from here on.
    setBusy(false);
    // With no active vehicle this returns early, null being equal to the initial m_vehicle, so the
    // setBusy call before it is what leaves the controls disabled.
    bindVehicle(vehicles->activeVehicle());
}

RynIdleMotorDetectPanel::~RynIdleMotorDetectPanel() = default;

void RynIdleMotorDetectPanel::onStartClicked()
{
    // The validity check stands first so that the second check, and the calls on m_vehicle below,
    // are reached only after it has passed.
    if (!checkVehicleValidWithToast(m_vehicle) || !checkLocalVehicleWithToast(m_vehicle, tr("怠速电机检测: "))) {
        return;
    }
    if (m_vehicle->reportsArmedOrFlying()) {
        spdlog::warn("<Params> <IdleMotorDetect> start refused, vehicle {} is armed or flying", m_vehicle->vehicleId());
        KovToast::showText(tr("飞控已解锁或正在飞行，无法进行怠速电机检测"));
        return;
    }
    const int percent = m_slider->value();
    // The motors spin up on the vehicle's side; nobody may be near the propellers.
    const int answer = KovMessageBox::question(
        tr("怠速电机检测"),
        tr("开始后电机将以 %1% 的怠速转动。请确认飞行器在地面、未解锁，且螺旋桨附近无人。是否开始？").arg(percent),
        this);
    // Only the answer 1 counts as consent; any other result leaves the motors alone and the
    // controls enabled.
    if (answer != 1) {
        spdlog::info("<Params> <IdleMotorDetect> start not confirmed, percent = {}", percent);
        return;
    }
    // Busy is set before the command is sent, so a response arriving during the call would still
    // have the last word and unlock the controls.
    setBusy(true);
    m_vehicle->startIdleMotorDetection(static_cast<unsigned char>(percent));
}

void RynIdleMotorDetectPanel::onStopClicked()
{
    // Stopping asks for no confirmation and ignores the armed state, unlike starting.
    if (!checkVehicleValidWithToast(m_vehicle) || !checkLocalVehicleWithToast(m_vehicle, tr("怠速电机检测: "))) {
        return;
    }
    setBusy(true);
    m_vehicle->stopIdleMotorDetection();
}

void RynIdleMotorDetectPanel::onSliderValueChanged(int value)
{
    m_valueLabel->setText(QString::number(value));
}

void RynIdleMotorDetectPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    // The pending request belongs to the previous vehicle, whose response is about to be
    // disconnected. Without this reset, nothing would clear the busy state and the controls would
    // stay locked for the new vehicle.
    if (m_busy) {
        setBusy(false);
    }
    bindVehicle(std::move(vehicle));
}

void RynIdleMotorDetectPanel::handleIdleMotorDetectResp(int result)
{
    // Start and stop share this handler, and a failed result unlocks the controls just as a
    // successful one does, so the user can try again.
    KovToast::showText(oskRetMessage(result, tr("怠速电机检测: ")));
    setBusy(false);
}

void RynIdleMotorDetectPanel::setBusy(bool busy)
{
    m_busy = busy;
    // Being idle is not enough: without a vehicle the controls stay disabled even when busy is
    // false.
    const bool enabled = !busy && m_vehicle != nullptr;
    m_btnStart->setEnabled(enabled);
    m_btnStop->setEnabled(enabled);
    m_slider->setEnabled(enabled);
}

void RynIdleMotorDetectPanel::bindVehicle(std::shared_ptr<VehicleController> vehicle)
{
    // Binding the same vehicle again would add a second connection, and each response would then
    // be handled twice.
    if (vehicle == m_vehicle) {
        return;
    }
    if (m_vehicle) {
        // Removes every connection from the old vehicle to this panel, so its late response cannot
        // end a request made to the new one.
        disconnect(m_vehicle.get(), nullptr, this, nullptr);
    }
    m_vehicle = std::move(vehicle);
    if (m_vehicle) {
        connect(m_vehicle.get(), &VehicleController::idleMotorDetectResp, this,
                &RynIdleMotorDetectPanel::handleIdleMotorDetectResp);
    }
    // Not a change of the busy state but a recalculation: the controls are enabled if a vehicle is
    // now bound and disabled if it is null.
    if (!m_busy) {
        setBusy(false);
    }
}
