/*
 * Lays out the formation header above a scroll area of fixed-height rows, and ties each row to the
 * vehicle with its id. Binding connects telemetry and liveness signals to the updateItem methods,
 * which look the vehicle up again by id, read its current values and push them into the row. When
 * a vehicle leaves, its connections are cut and the row is blanked, but the row itself stays. The
 * formation switch goes the other way, turning a toggle into a command for the target vehicles.
 * m_itemMap is filled once in the constructor and decides which ids are handled at all.
 */
#include "app/mainctrl/cluster/VehicleClusterWidget.h"

#include "app/OskAppViewController.h"
#include "app/common/OskPanelUtils.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/mainctrl/cluster/VehicleClusterTeleItems.h"
#include "app/mainctrl/cluster/VehicleClusterWidgetItem.h"

#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/button/KovSwitchButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

void makeTranslucent(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TranslucentBackground);
    widget->setAutoFillBackground(false);
}

QString displayValueOf(const std::shared_ptr<RynTeleDataElement> &element)
{
    // A missing element gives an empty text, which the row prints as "--".
    return element ? element->displayValue() : QString();
}

// The row's figure: NaN, which it shows as unknown, for a figure no vehicle can have.
double figureOf(double value, const std::shared_ptr<RynTeleDataElement> &element)
{
    // NaN survives the callers' cast to float and the row's arithmetic, so it reaches the text
    // formatting, where it turns into "--".
    return element->outOfRange() ? qQNaN() : value;
}

} // namespace

VehicleClusterWidget::VehicleClusterWidget(int maxClusterCount, QWidget *parent)
    : KovWidget(parent)
    , m_maxClusterCount(maxClusterCount)
{
    makeTranslucent(this);
    setObjectName(QStringLiteral("clusterListWidget"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("clusterScrollArea"));
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setAttribute(Qt::WA_TranslucentBackground);
    makeTranslucent(m_scrollArea->viewport());

    // The header and its collapse button stay above the scrolled rows: scrolled with them, the
    // header left and the floating button covered the first row's locate button.
    auto *formationRow = new QWidget(this);
    formationRow->setProperty("class", QStringLiteral("vehicle-cluster-formation-row"));
    formationRow->setAttribute(Qt::WA_TranslucentBackground);
    formationRow->setFixedHeight(kFormationRowHeight);
    QHBoxLayout *formationLayout = DrawUiUtils::createHLayout(8, 4, 8, 4, 12, formationRow);
    auto *formationLabel = new QLabel(tr("编队控制"), formationRow);
    DrawUiUtils::setFontPixelSize(formationLabel, 14);
    formationLabel->setProperty("class", QStringLiteral("vehicle-cluster-formation-label"));
    m_formationSwitch = new KovSwitchButton(formationRow);
    formationLayout->addWidget(formationLabel, 0, Qt::AlignVCenter);
    formationLayout->addWidget(m_formationSwitch, 0, Qt::AlignVCenter);
    formationLayout->addStretch();
    layout->addWidget(formationRow);
    layout->addSpacing(kRowSpacing);

    m_contentWidget = new QWidget(m_scrollArea);
    m_contentWidget->setObjectName(QStringLiteral("clusterContentWidget"));
    makeTranslucent(m_contentWidget);
    QVBoxLayout *contentLayout = DrawUiUtils::createVLayout(0, 0, 0, 0, kRowSpacing, m_contentWidget);

    // The id doubles as the map key and the row's position from the top, so rows are created in
    // ascending order starting at 1. The map does not change after this loop.
    for (int id = 1; id <= m_maxClusterCount; ++id) {
        auto *item = new VehicleClusterWidgetItem(id, m_contentWidget);
        item->setFixedHeight(kRowHeight);
        m_itemMap.insert(id, item);
        contentLayout->addWidget(item);
        // The click is passed on as the panel's own signal, which the constructor later connects
        // to the main control view controller.
        connect(item, &VehicleClusterWidgetItem::locateOnMapRequested, this,
                &VehicleClusterWidget::clusterVehicleLocateOnMapRequested);
    }
    // Rows keep their height when the page gives the panel more room than they need.
    contentLayout->addStretch();

    m_scrollArea->setWidget(m_contentWidget);
    layout->addWidget(m_scrollArea);
    // Rows are as wide as the viewport and fixed at that: a new text in a row then lays out that
    // row alone, where a row free in width would have every text change lay out the whole list
    // and the scroll area around it.
    m_scrollArea->viewport()->installEventFilter(this);

    // Parented to the panel and put in no layout, so it floats over the header and has to be
    // placed by hand, here and on each resize.
    m_collapseButton =
        new KovImageButton({{KovButtonDetailNormal, QStringLiteral(":/images/mainwin/collapse_to_right_enabled.svg")},
                            {KovButtonDetailHover, QStringLiteral(":/images/mainwin/collapse_to_right_hoverd.svg")},
                            {KovButtonDetailPressed, QStringLiteral(":/images/mainwin/collapse_to_right_hoverd.svg")}},
                           KovButtonModeFill, this);
    m_collapseButton->setFixedSize(40, 40);
    m_collapseButton->setToolTipText(tr("收起"));
    m_collapseButton->raise();
    // Reads both the scroll area and the button, so it can run only once the two exist. The same
    // holds for resizeEvent, which calls it too.
    updateCollapseButtonPosition();
    connect(m_collapseButton, &KovImageButton::clicked, this, &VehicleClusterWidget::collapseRequested);

    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/mainctrl/VehicleClusterWidget.css"));

    if (OskAppViewController *viewCtrlers = oskAppViewCtrler()) {
        RynMainCtrlViewController *mainCtrl = viewCtrlers->mainCtrlViewController();
        connect(this, &VehicleClusterWidget::clusterVehicleLocateOnMapRequested, mainCtrl,
                &RynMainCtrlViewController::locateVehicleOnMap);
    }

    OskAppController *appCtrler = oskApp() ? oskApp()->appCtrler() : nullptr;
    // Held through a QPointer, which becomes null when the manager is destroyed; the methods that
    // use it later test it again for that reason.
    m_vehicleManager = appCtrler ? appCtrler->multiVehicleMgr() : nullptr;
    // With no manager the panel keeps its blank rows, and the switch below is left unconnected, so
    // toggling it sends nothing.
    if (!m_vehicleManager)
        return;
    connect(m_vehicleManager, &MultiVehicleManager::vehicleJoined, this, &VehicleClusterWidget::handleVehicleJoined);
    connect(m_vehicleManager, &MultiVehicleManager::vehicleLeft, this, &VehicleClusterWidget::handleVehicleLeft);
    // Binds the vehicles that joined before the panel was built. Asking by id from 1 to the
    // maximum leaves out vehicles that have no row.
    for (int id = 1; id <= m_maxClusterCount; ++id) {
        if (const auto vehicle = m_vehicleManager->findVehicleControllerById(id))
            bindVehicleController(id, vehicle.get());
    }
    connect(m_formationSwitch, &KovSwitchButton::toggled, this, &VehicleClusterWidget::onFormationSwitchToggled);
}

VehicleClusterWidget::~VehicleClusterWidget() = default;

int VehicleClusterWidget::contentHeight() const
{
    // Keeps a negative count from shrinking the result below the header's own height.
    if (m_maxClusterCount <= 0)
        return kFormationRowHeight;
    // Each row brings one gap: the first lies under the header, the others between rows. With 4
    // rows that is (156 + 4) * 4 + 40 = 680.
    return (kRowHeight + kRowSpacing) * m_maxClusterCount + kFormationRowHeight;
}

VehicleClusterWidgetItem *VehicleClusterWidget::findItem(int vehicleId) const
{
    // Ids outside 1 to the maximum give null, which callers have to expect.
    return m_itemMap.value(vehicleId, nullptr);
}

void VehicleClusterWidget::handleVehicleJoined(std::shared_ptr<VehicleController> vehicle)
{
    // Vehicles without a row are filtered out here, because bindVehicleController would log an
    // error for them.
    if (vehicle && m_itemMap.contains(vehicle->vehicleId()))
        bindVehicleController(vehicle->vehicleId(), vehicle.get());
}

void VehicleClusterWidget::handleVehicleLeft(std::shared_ptr<VehicleController> vehicle)
{
    // Needs no check for a row: unbindVehicleController cuts the connections in any case and
    // touches the row only if there is one.
    if (vehicle)
        unbindVehicleController(vehicle->vehicleId(), vehicle.get());
}

void VehicleClusterWidget::onFormationSwitchToggled(bool checked)
{
    if (!m_vehicleManager)
        return;
    // The switch has already moved when this slot runs, so checked is the requested state and not
    // the one before it.
    const QList<std::shared_ptr<VehicleController>> targets = m_vehicleManager->vehiclesForControlCommand();
    if (!checkCommandVehicles(targets, m_vehicleManager->activeVehicle())) {
        // A refused toggle is undone without coming back here.
        const bool wasBlocked = m_formationSwitch->blockSignals(true);
        // If switching on was refused, checked is true and the switch goes back to off. Were
        // signals not blocked, this call would enter the slot again and send the opposite command
        // through the same check.
        m_formationSwitch->setChecked(!checked);
        // Puts back the earlier blocking state instead of plain false, so a caller that had
        // blocked the switch itself keeps it blocked.
        m_formationSwitch->blockSignals(wasBlocked);
        return;
    }
    for (const auto &vehicle : targets) {
        if (checked)
            vehicle->startFormationFlight();
        else
            vehicle->cancelFormationFlight();
    }
}

void VehicleClusterWidget::resizeEvent(QResizeEvent *event)
{
    KovWidget::resizeEvent(event);
    updateCollapseButtonPosition();
}

bool VehicleClusterWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport's width also changes without the panel being resized, for instance when the
    // vertical scroll bar appears, which is why the viewport is watched and not resizeEvent.
    if (watched == m_scrollArea->viewport() && event->type() == QEvent::Resize) {
        const int rowWidth = m_scrollArea->viewport()->width();
        for (VehicleClusterWidgetItem *item : std::as_const(m_itemMap))
            item->setFixedWidth(rowWidth);
    }
    // The event is only observed; passing it on lets the scroll area handle its own resize.
    return KovWidget::eventFilter(watched, event);
}

void VehicleClusterWidget::bindVehicleController(int vehicleId, VehicleController *vehicle)
{
    // Callers are expected to have checked both conditions, so reaching this branch is logged as
    // an error. The row, if any, is left as it was.
    if (!vehicle || !m_itemMap.contains(vehicleId)) {
        spdlog::error("<VehicleCluster> bindVehicleController: controller or itemMap not contains vehicleId: {}",
                      vehicleId);
        return;
    }
    const auto tele = vehicle->teleCtrler();
    // A vehicle without telemetry is not connected at all, so its liveness is not followed either.
    if (!tele)
        return;
    // A vehicle bound again must not leave its earlier connections behind: every frame would
    // update the row twice.
    disconnectVehicle(vehicle);

    // Connects one telemetry item to the method that refreshes its part of the row. A missing item
    // is skipped, and the others still work.
    const auto follow = [this, vehicleId](const std::shared_ptr<RynTeleBaseDataItem> &item,
                                          void (VehicleClusterWidget::*update)(int)) {
        if (!item)
            return;
        // The captures are by value because the connection outlives this call. The id is kept
        // rather than the vehicle, so the connection neither extends the vehicle's life nor holds
        // a pointer to it. Passing this as context is what lets disconnectVehicle cut the lambda.
        connect(item.get(), &RynTeleBaseDataItem::dataChanged, this, [this, vehicleId, update](int dataRole) {
            if (dataRole == RynTeleBaseDataItem::ProtoDataRole)
                (this->*update)(vehicleId);
        });
    };
    follow(tele->ahrsDataItem(), &VehicleClusterWidget::updateItemAttitude);
    follow(tele->posDataItem(), &VehicleClusterWidget::updateItemPosition);
    follow(tele->flightStatusDataItem(), &VehicleClusterWidget::updateItemFlightStatus);
    // The signal's argument is ignored; updateItemLinkState reads alive() itself, so the signal
    // and the first fill below share one path.
    connect(vehicle, &VehicleController::vehicleAliveChanged, this,
            [this, vehicleId](bool) { updateItemLinkState(vehicleId); });

    // The signals report only later changes, so whatever the vehicle already holds is fetched once
    // now. The order of the four calls does not matter: the row stores values while it is not live
    // and shows them when it becomes live.
    updateItemAttitude(vehicleId);
    updateItemPosition(vehicleId);
    updateItemFlightStatus(vehicleId);
    updateItemLinkState(vehicleId);
}

void VehicleClusterWidget::unbindVehicleController(int vehicleId, VehicleController *vehicle)
{
    std::shared_ptr<VehicleController> found;
    // A null vehicle means the caller knows just the id. The shared pointer in found keeps the
    // controller alive until its connections are cut.
    if (!vehicle && m_vehicleManager) {
        found = m_vehicleManager->findVehicleControllerById(vehicleId);
        vehicle = found.get();
    }
    if (vehicle)
        disconnectVehicle(vehicle);

    // reset() drops the values, and setLive(false) gives the row its lost colour. Cutting the
    // connections first means no telemetry signal can fill the row again.
    if (VehicleClusterWidgetItem *item = findItem(vehicleId)) {
        item->reset();
        item->setLive(false);
    }
}

void VehicleClusterWidget::disconnectVehicle(VehicleController *vehicle)
{
    // Asks for the flight status item as well, since bindVehicleController follows it; with false
    // that connection would be left behind. The vehicle must not be null here, and both callers
    // check that.
    for (RynTeleBaseDataItem *item : vehicleClusterTeleItems(vehicle, true))
        disconnect(item, nullptr, this, nullptr);
    disconnect(vehicle, nullptr, this, nullptr);
}

std::shared_ptr<VehicleController> VehicleClusterWidget::rowVehicle(int vehicleId,
                                                                    VehicleClusterWidgetItem *&item) const
{
    // Set before any return, so item may be valid while the result is null. Callers test the
    // returned vehicle: if it is not null, the row is not null either. The shared pointer they
    // receive keeps the vehicle alive while they read from it.
    item = findItem(vehicleId);
    if (!item || !m_vehicleManager)
        return nullptr;
    return m_vehicleManager->findVehicleControllerById(vehicleId);
}

void VehicleClusterWidget::updateItemAttitude(int vehicleId)
{
    VehicleClusterWidgetItem *item = nullptr;
    const auto vehicle = rowVehicle(vehicleId, item);
    if (!vehicle)
        return;
    const auto tele = vehicle->teleCtrler();
    const auto ahrs = tele ? tele->ahrsDataItem() : nullptr;
    // An item no frame has written yet holds no values: the row keeps showing none.
    if (!ahrs || ahrs->rollElement()->value().isEmpty())
        return;
    // Only the roll value was tested for presence; each angle is still checked for range on its
    // own. A yaw out of range therefore shows "--" beside a normal roll and pitch, while the dial
    // rests.
    item->setAttitude(float(figureOf(ahrs->yaw(), ahrs->yawElement())),
                      float(figureOf(ahrs->pitch(), ahrs->pitchElement())),
                      float(figureOf(ahrs->roll(), ahrs->rollElement())));
}

void VehicleClusterWidget::updateItemPosition(int vehicleId)
{
    VehicleClusterWidgetItem *item = nullptr;
    const auto vehicle = rowVehicle(vehicleId, item);
    if (!vehicle)
        return;
    const auto tele = vehicle->teleCtrler();
    const auto pos = tele ? tele->posDataItem() : nullptr;
    if (!pos || pos->latElement()->value().isEmpty())
        return;
    // Longitude comes before latitude here, but the locate signals carry latitude first; both are
    // doubles, so a mix-up would compile. A latitude out of range arrives as NaN, which prints as
    // "--" and also makes the row's locate button do nothing. A NaN in either the north or the
    // east speed makes the combined horizontal speed unknown.
    item->setPosition(figureOf(pos->lon(), pos->lonElement()), figureOf(pos->lat(), pos->latElement()),
                      figureOf(pos->alt(), pos->altElement()), figureOf(pos->northSpd(), pos->northSpdElement()),
                      figureOf(pos->eastSpd(), pos->eastSpdElement()), figureOf(pos->upSpd(), pos->upSpdElement()));
}

void VehicleClusterWidget::updateItemFlightStatus(int vehicleId)
{
    VehicleClusterWidgetItem *item = nullptr;
    const auto vehicle = rowVehicle(vehicleId, item);
    if (!vehicle)
        return;
    const auto tele = vehicle->teleCtrler();
    const auto status = tele ? tele->flightStatusDataItem() : nullptr;
    // The record's codes start at 0, which reads as 未飞行: nothing is shown until the vehicle has
    // told its state.
    if (!status || status->flightModeElement()->value().isEmpty())
        return;
    // Passes the numeric code, which the row translates to text itself; mode and fix state go over
    // as display texts.
    item->setFlightState(status->flightState());
    item->setSummary(displayValueOf(status->flightModeElement()),
                     float(figureOf(status->fcuVol(), status->fcuVolElement())),
                     displayValueOf(status->positionStateElement()));
}

void VehicleClusterWidget::updateItemLinkState(int vehicleId)
{
    VehicleClusterWidgetItem *item = nullptr;
    // If the vehicle is no longer found the row keeps its state; blanking it is left to
    // unbindVehicleController.
    if (const auto vehicle = rowVehicle(vehicleId, item))
        item->setLive(vehicle->alive());
}

void VehicleClusterWidget::updateCollapseButtonPosition()
{
    const int scrollBarExtent = m_scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    // Within the header, so no row ever lies under it.
    const int buttonHeight = m_collapseButton->height();
    // The button is 40 wide, so an offset of 48 leaves 8 pixels between it and the scroll bar's
    // strip. For a width of 400 and a bar of 12, x is 400 - 12 - 48 = 340 and the button ends at
    // 380, with the strip starting at 388. At 40 high in a 40 high header y is 0, and qMax keeps a
    // taller button from starting above the panel.
    m_collapseButton->move(width() - scrollBarExtent - 48, qMax(0, (kFormationRowHeight - buttonHeight) / 2));
}
