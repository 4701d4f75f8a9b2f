/*
 * Builds the row of flight command buttons and links it to the active vehicle in both directions.
 * A click goes through onCommandClicked to RynFlightCommand::send with the vehicle held in
 * m_vehicle; the result comes back on one of that vehicle's response signals and ends as a toast
 * from showResult. handleActiveVehicleChanged sets m_vehicle and connects those signals, at
 * construction and at each change the manager reports.
 */
#include "app/mainctrl/RynMainCtrlToolBar.h"

#include "app/common/OskPanelUtils.h"
#include "app/telemetry/TeleViewActiveVehicle.h"

#include "KovWidgets/button/KovToolButton.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QHBoxLayout>

// The application object and its controller must exist before the bar is built, since both are
// dereferenced here.
RynMainCtrlToolBar::RynMainCtrlToolBar(QWidget *parent)
    : KovWidget(parent)
    , m_appCtrl(oskApp()->appCtrler())
    , m_vehicles(m_appCtrl->multiVehicleMgr())
{
    setProperty("toolbar", true);
    setObjectName(QStringLiteral("rynMainCtrlToolBar"));
    // Five buttons of 56 pixels and four gaps of 40 make 280 + 160 = 440, so a sixth button would
    // need a wider bar.
    setFixedSize(440, 78);

    struct ButtonEntry
    {
        RynFlightCommand::Command command;
        QString text;
        QString image;
    };
    const QList<ButtonEntry> entries{
        {RynFlightCommand::TakeOff, tr("起飞"), QStringLiteral(":/images/rynstatusbar/takeoff.png")},
        {RynFlightCommand::Suspend, tr("暂停"), QStringLiteral(":/images/rynstatusbar/suspend.png")},
        {RynFlightCommand::Resume, tr("继续"), QStringLiteral(":/images/rynstatusbar/resume.png")},
        {RynFlightCommand::Land, tr("降落"), QStringLiteral(":/images/rynstatusbar/land.png")},
        {RynFlightCommand::ReturnHome, tr("返航"), QStringLiteral(":/images/rynstatusbar/back_home.png")},
    };

    QHBoxLayout *layout = DrawUiUtils::createHLayout(0, 0, 0, 0, 40, this);
    layout->addStretch();
    for (const ButtonEntry &entry : entries) {
        KovToolButton *button = DrawUiUtils::createFixedToolBtn(
            entry.text, QSize(56, 78), {{KovButtonStateNormal, entry.image}}, QSize(56, 56), this);
        button->setProperty("btn", true);
        button->setProperty("btnClass", QStringLiteral("normalBtn"));
        button->setProperty("mainCtrlRynBtn", true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoFillBackground(true);
        layout->addWidget(button);
        m_buttons.append(button);
        // A copy for the lambda to hold by value: the entries list is gone when the constructor
        // returns, long before a click.
        const RynFlightCommand::Command command = entry.command;
        connect(button, &KovToolButton::clicked, this, [this, command]() { onCommandClicked(command); });
    }
    layout->addStretch();
    // Loaded after the properties above are set, because Qt does not re-evaluate property
    // selectors by itself when a property changes later.
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/rynmainctrltoolbar.css"));

    connect(m_vehicles, &MultiVehicleManager::activeVehicleChanged, this,
            &RynMainCtrlToolBar::handleActiveVehicleChanged);
    // A bar made while a vehicle is already active answers for it at once.
    handleActiveVehicleChanged(m_vehicles->activeVehicle());
}

RynMainCtrlToolBar::~RynMainCtrlToolBar() = default;

// Reads m_vehicle at the moment of the click, so the command is sent with the vehicle held then,
// which may be empty.
void RynMainCtrlToolBar::onCommandClicked(RynFlightCommand::Command command)
{
    RynFlightCommand::send(command, m_vehicles, m_vehicle);
}

void RynMainCtrlToolBar::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    // An empty vehicle is taken too: the bar commands nobody once no vehicle is active.
    if (!TeleViewActiveVehicle::rebind(m_vehicle, std::move(vehicle), this) || !m_vehicle)
        return;
    // The signals carry just a result code, so each lambda captures its command to let showResult
    // name it. Connecting the same vehicle twice would show two toasts for one answer.
    for (RynFlightCommand::Command command : RynFlightCommand::all()) {
        connect(m_vehicle.get(), RynFlightCommand::respSignal(command), this,
                [this, command](int result) { showResult(command, result); });
    }
}

void RynMainCtrlToolBar::showResult(RynFlightCommand::Command command, int result)
{
    QString name;
    // These names differ from the button labels for suspend and resume. A command without a case
    // here would leave the name empty in the toast.
    switch (command) {
    case RynFlightCommand::TakeOff: name = tr("起飞"); break;
    case RynFlightCommand::Suspend: name = tr("暂停任务"); break;
    case RynFlightCommand::Resume: name = tr("继续任务"); break;
    case RynFlightCommand::Land: name = tr("降落"); break;
    case RynFlightCommand::ReturnHome: name = tr("返航"); break;
    }
    // A successful take-off reads "起飞执行成功"; any other result is worded by oskRetMessage from the
    // code and the name.
    KovToast::showText(result == VehicleCmdResult::Ok ? tr("%1执行成功").arg(name) : oskRetMessage(result, name));
}
