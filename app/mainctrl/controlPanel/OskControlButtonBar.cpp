/*
 * Lays out a heading dial, the flight command buttons and a console, and ties them to the active
 * vehicle. A change of active vehicle drops the old connections, takes a shared hold on the new
 * vehicle and redraws the dial. Liveness changes redraw the dial from rest and telemetry updates
 * it in place; in both cases only a usable heading of a live vehicle wakes it. Clicks go the other
 * way, as commands for the held vehicle, while console lines are copied to the text browser
 * whatever the vehicle.
 */
#include "app/mainctrl/controlPanel/OskControlButtonBar.h"

#include "app/mainctrl/RynFlightCommand.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/basic/KovTextConsoleBrowser.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/dial/KovUavHeadingDial.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/console/OskConsoleHandler.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kTitleColor(254, 254, 254);
const QColor kAliveColor(71, 71, 255);
const QColor kNotAliveColor(145, 147, 152);

// Hover and pressed share one look, so a press on a hovered button brings no further change of
// colour. States outside these three get no entry here.
QMap<KovButtonDetailState, KovButtonProperties> commandButtonLook()
{
    const KovButtonProperties normal{QColor(254, 254, 254), QColor(42, 91, 144), QColor(255, 255, 255), 0, 6};
    const KovButtonProperties active{QColor(254, 254, 254), QColor(51, 142, 245), QColor(255, 255, 255), 0, 6};
    return {{KovButtonDetailNormal, normal}, {KovButtonDetailHover, active}, {KovButtonDetailPressed, active}};
}

KovLabel *makeTitle(const QString &text, QWidget *parent)
{
    auto *label = new KovLabel(text, parent);
    label->setTextColor(kTitleColor);
    DrawUiUtils::setFontPixelSize(label, 20);
    return label;
}

} // namespace

// The dial and the console are made before any signal is connected, because the slots write to
// them without a null check and the last call may do so at once.
OskControlButtonBar::OskControlButtonBar(QWidget *parent)
    : KovWidget(parent)
    , m_appCtrl(oskApp()->appCtrler())
    , m_vehicles(m_appCtrl->multiVehicleMgr())
{
    setProperty("toolbar", true);
    // Less the 6 px margins above and below, 188 px remain; a 160 px frame leaves 28 px of that
    // for its title and the gap between them.
    setFixedHeight(200);
    QHBoxLayout *layout = DrawUiUtils::createHLayout(6, 6, 6, 6, 8, this);

    m_headingDial = new KovUavHeadingDial(this);
    m_headingDial->setFixedSize(160, 160);
    layout->addWidget(m_headingDial, 0, Qt::AlignVCenter);

    auto *controlColumn = new QWidget(this);
    QVBoxLayout *controlLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 6, controlColumn);
    controlLayout->addWidget(makeTitle(tr("飞行控制"), controlColumn));
    auto *controlFrame = new QFrame(controlColumn);
    controlFrame->setObjectName(QStringLiteral("flightControlFrame"));
    // Four 100 px buttons, three 6 px gaps and two 4 px margins take 426 of the 430 px, so a fifth
    // button needs a new row or a wider frame.
    controlFrame->setFixedSize(430, 160);
    QGridLayout *grid = DrawUiUtils::createGLayout(4, 4, 4, 4, 6, 6, controlFrame);
    const auto look = commandButtonLook();
    // The lambda borrows look and controlFrame by reference, so it must not outlive this
    // constructor.
    const auto makeButton = [&](const QString &text) {
        auto *button = new KovTextButton(text, look, controlFrame);
        button->setFixedSize(100, 32);
        DrawUiUtils::setFontPixelSize(button, 18);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_btnTakeoff = makeButton(tr("起飞"));
    m_btnSuspend = makeButton(tr("暂停"));
    m_btnResume = makeButton(tr("继续"));
    m_btnLand = makeButton(tr("降落"));
    m_btnReturnHome = makeButton(tr("返航"));
    grid->addWidget(m_btnTakeoff, 0, 0);
    grid->addWidget(m_btnSuspend, 0, 1);
    grid->addWidget(m_btnResume, 0, 2);
    grid->addWidget(m_btnLand, 0, 3);
    grid->addWidget(m_btnReturnHome, 1, 0);
    // The spacer takes the spare height in a third row across all four columns, which keeps both
    // button rows at the top of the frame.
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Expanding), 2, 0, 1, 4);
    controlLayout->addWidget(controlFrame);
    layout->addWidget(controlColumn);

    auto *outputColumn = new QWidget(this);
    // Expanding lets the console column claim the width that the dial and the command column leave
    // over.
    outputColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QVBoxLayout *outputLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 6, outputColumn);
    outputLayout->addWidget(makeTitle(tr("指令执行输出"), outputColumn));
    auto *outputFrame = new QFrame(outputColumn);
    outputFrame->setObjectName(QStringLiteral("outputFrame"));
    outputFrame->setFixedHeight(160);
    QVBoxLayout *frameLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, 6, outputFrame);
    m_console = new KovTextConsoleBrowser(outputFrame);
    m_console->setObjectName(QStringLiteral("outputBrowser"));
    DrawUiUtils::setFontPixelSize(m_console, 14);
    frameLayout->addWidget(m_console);
    outputLayout->addWidget(outputFrame);
    layout->addWidget(outputColumn);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/controlPanel/OskControlButtonBar.css"));
    // No vehicle is held yet, so this puts the dial at rest. It can't be left to the last call:
    // with no active vehicle, that one compares empty with empty and returns before it draws.
    refreshHeading();

    connect(m_vehicles, &MultiVehicleManager::activeVehicleChanged, this,
            &OskControlButtonBar::handleActiveVehicleChanged);
    // Without a console handler the connection is skipped, and the text browser gets no lines from
    // the application.
    if (const auto console = m_appCtrl->consoleHandler())
        connect(console.get(), &OskConsoleHandler::logOutput, this, &OskControlButtonBar::handleConsoleOutput);
    connect(m_btnTakeoff, &KovTextButton::clicked, this, &OskControlButtonBar::onTakeoffBtnClicked);
    connect(m_btnSuspend, &KovTextButton::clicked, this, &OskControlButtonBar::onSuspendBtnClicked);
    connect(m_btnResume, &KovTextButton::clicked, this, &OskControlButtonBar::onResumeBtnClicked);
    connect(m_btnLand, &KovTextButton::clicked, this, &OskControlButtonBar::onLandBtnClicked);
    connect(m_btnReturnHome, &KovTextButton::clicked, this, &OskControlButtonBar::onReturnHomeBtnClicked);

    // A bar opened while a vehicle is already active follows it at once, its dial showing the
    // vehicle's state and heading now.
    handleActiveVehicleChanged(m_vehicles->activeVehicle());
}

OskControlButtonBar::~OskControlButtonBar() = default;

// Like the other click slots, this hands m_vehicle over as it is, empty while no vehicle is
// followed, and gives no feedback of its own.
void OskControlButtonBar::onTakeoffBtnClicked()
{
    RynFlightCommand::send(RynFlightCommand::TakeOff, m_vehicles, m_vehicle);
}

void OskControlButtonBar::onSuspendBtnClicked()
{
    RynFlightCommand::send(RynFlightCommand::Suspend, m_vehicles, m_vehicle);
}

void OskControlButtonBar::onResumeBtnClicked()
{
    RynFlightCommand::send(RynFlightCommand::Resume, m_vehicles, m_vehicle);
}

void OskControlButtonBar::onLandBtnClicked()
{
    RynFlightCommand::send(RynFlightCommand::Land, m_vehicles, m_vehicle);
}

void OskControlButtonBar::onReturnHomeBtnClicked()
{
    RynFlightCommand::send(RynFlightCommand::ReturnHome, m_vehicles, m_vehicle);
}

// Must run before m_vehicle is replaced, while the old senders can still be reached; otherwise the
// former vehicle's signals would go on driving the dial. Does nothing when no vehicle is held.
void OskControlButtonBar::unbindVehicle()
{
    if (!m_vehicle)
        return;
    // The vehicle and its telemetry controller are separate senders, so each needs its own
    // disconnect. Both drop every connection to this bar at once, including any added later.
    m_vehicle->disconnect(this);
    if (const auto tele = m_vehicle->teleCtrler())
        tele->disconnect(this);
    m_vehicle.reset();
}

// Rebinds in a fixed order: let go of the old vehicle, store the new one, connect, then draw. The
// shared pointer keeps the followed vehicle in existence until the next change or the end of the
// bar.
void OskControlButtonBar::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    // The vehicle already followed is left as it is, so its signals are not connected a second
    // time.
    if (vehicle == m_vehicle)
        return;
    unbindVehicle();
    if (!vehicle) {
        // unbindVehicle() has emptied m_vehicle, so this lays the dial to rest in the grey colour.
        refreshHeading();
        return;
    }
    m_vehicle = std::move(vehicle);
    VehicleController *v = m_vehicle.get();
    connect(v, &VehicleController::takeoffResp, this, &OskControlButtonBar::handleTakeoffResp);
    connect(v, &VehicleController::suspendResp, this, &OskControlButtonBar::handleSuspendResp);
    connect(v, &VehicleController::resumeResp, this, &OskControlButtonBar::handleResumeResp);
    connect(v, &VehicleController::landResp, this, &OskControlButtonBar::handleLandResp);
    connect(v, &VehicleController::returnHomeResp, this, &OskControlButtonBar::handleReturnHomeResp);
    connect(v, &VehicleController::vehicleAliveChanged, this, &OskControlButtonBar::handleVehicleAliveChanged);
    // The telemetry controller is looked up for connecting only here, so a vehicle must have it by
    // the time it becomes active for its later headings to arrive by signal.
    if (const auto tele = m_vehicle->teleCtrler())
        connect(tele.get(), &RynTelemetryController::teleDataChanged, this,
                &OskControlButtonBar::handleTeleDataUpdated);
    // Draws the state the vehicle has now; otherwise the dial would show the previous vehicle
    // until the next signal.
    refreshHeading();
}

// The argument is ignored and alive() is read afresh, so alive() must already hold the new state
// when the signal is emitted.
void OskControlButtonBar::handleVehicleAliveChanged(bool)
{
    refreshHeading();
}

// False both without a vehicle and for one that is not alive, so callers may use m_vehicle
// unchecked after a true result.
bool OskControlButtonBar::isVehicleLive() const
{
    return m_vehicle && m_vehicle->alive();
}

void OskControlButtonBar::refreshHeading()
{
    const QColor color = isVehicleLive() ? kAliveColor : kNotAliveColor;
    m_headingDial->setHeadingColor(color, color);
    // No vehicle, or one whose data is lost, has no heading: the dial rests until a live
    // vehicle's attitude gives one.
    m_headingDial->setLost(true);
    // The stored item goes through the telemetry slot so that the same checks apply to it. When
    // one of them fails, the dial stays at rest as set just above.
    if (isVehicleLive() && m_vehicle->teleCtrler())
        handleTeleDataUpdated(m_vehicle->teleCtrler()->ahrsDataItem(), 0);
}

// The core writes every command's outcome to the console; this bar adds nothing of its own.
void OskControlButtonBar::handleTakeoffResp(int) {}
void OskControlButtonBar::handleSuspendResp(int) {}
void OskControlButtonBar::handleResumeResp(int) {}
void OskControlButtonBar::handleLandResp(int) {}
void OskControlButtonBar::handleReturnHomeResp(int) {}

void OskControlButtonBar::handleConsoleOutput(KovLogLevel level, const QString &text)
{
    m_console->output(level, text);
}

// Takes the heading from attitude items and ignores other kinds. An item arriving for a vehicle
// that is not live is dropped, so it can't wake a resting dial. The heading is cut toward zero and
// fmod() keeps the sign: 725.5 folds to 5.5 and is drawn as 5, and -10.7 as -10.
void OskControlButtonBar::handleTeleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> item, int)
{
    if (!item || item->dataCommand() != RynProtoMsgId::TeleAhrs)
        return;
    const auto ahrs = std::dynamic_pointer_cast<RynAhrsDataItem>(item);
    // An item no frame has written yet holds no heading.
    if (!ahrs || !isVehicleLive() || ahrs->yawElement()->value().isEmpty())
        return;
    // A heading no vehicle can have (NaN among them) is none: the dial rests as for a lost vehicle.
    if (!ahrs->yawElement()->known()) {
        m_headingDial->setLost(true);
        return;
    }
    m_headingDial->setLost(false);
    // A cloud-monitored vehicle's heading comes from JSON and may be any number; folding it into
    // one turn first keeps the cut to int defined and leaves ordinary headings as they are.
    m_headingDial->setHeading(static_cast<int>(std::fmod(ahrs->yaw(), 360.0f)));
}
