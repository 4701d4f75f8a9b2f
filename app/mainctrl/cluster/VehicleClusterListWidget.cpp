#include "app/mainctrl/cluster/VehicleClusterListWidget.h"

#include "app/mainctrl/cluster/VehicleClusterListView.h"
#include "app/mainctrl/cluster/VehicleClusterListViewDelegate.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/telemetry/VehicleClusterController.h"
#include "VelmoraCore/telemetry/VehicleClusterListModel.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QVBoxLayout>

namespace {

// The items whose values a card shows: attitude and position.
QList<RynTeleBaseDataItem *> cardItems(const std::shared_ptr<VehicleController> &vehicle)
{
    QList<RynTeleBaseDataItem *> items;
    const auto tele = vehicle ? vehicle->teleCtrler() : nullptr;
    if (!tele)
        return items;
    if (const auto ahrs = tele->ahrsDataItem())
        items << ahrs.get();
    if (const auto pos = tele->posDataItem())
        items << pos.get();
    return items;
}

} // namespace

VehicleClusterListWidget::VehicleClusterListWidget(QWidget *parent) : KovWidget(parent)
{
    setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    m_view = new VehicleClusterListView(this);

    OskAppController *appCtrler = oskApp() ? oskApp()->appCtrler() : nullptr;
    if (appCtrler && appCtrler->vehicleClusterCtrler())
        m_model = appCtrler->vehicleClusterCtrler()->getClusterListModel();

    m_delegate = new VehicleClusterListViewDelegate(this);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model.get());
    layout->addWidget(m_view);

    MultiVehicleManager *vehicles = appCtrler ? appCtrler->multiVehicleMgr() : nullptr;
    if (!vehicles)
        return;
    for (const auto &vehicle : vehicles->vehicleList())
        followVehicle(vehicle);
    connect(vehicles, &MultiVehicleManager::vehicleJoined, this, [this](std::shared_ptr<VehicleController> vehicle) {
        followVehicle(vehicle);
        scheduleRepaint();
    });
    connect(vehicles, &MultiVehicleManager::vehicleLeft, this, [this](std::shared_ptr<VehicleController> vehicle) {
        unfollowVehicle(vehicle);
        scheduleRepaint();
    });
}

VehicleClusterListWidget::~VehicleClusterListWidget() = default;

void VehicleClusterListWidget::followVehicle(const std::shared_ptr<VehicleController> &vehicle)
{
    if (!vehicle)
        return;
    unfollowVehicle(vehicle);
    connect(vehicle.get(), &VehicleController::vehicleAliveChanged, this, &VehicleClusterListWidget::scheduleRepaint);
    for (RynTeleBaseDataItem *item : cardItems(vehicle)) {
        connect(item, &RynTeleBaseDataItem::dataChanged, this, [this](int dataRole) {
            // New custom names change nothing a card shows.
            if (dataRole == RynTeleBaseDataItem::ProtoDataRole)
                scheduleRepaint();
        });
    }
}

void VehicleClusterListWidget::unfollowVehicle(const std::shared_ptr<VehicleController> &vehicle)
{
    if (!vehicle)
        return;
    disconnect(vehicle.get(), nullptr, this, nullptr);
    for (RynTeleBaseDataItem *item : cardItems(vehicle))
        disconnect(item, nullptr, this, nullptr);
}

void VehicleClusterListWidget::scheduleRepaint()
{
    // Several vehicles each send several items per request period; one repaint after the turn
    // that brought them shows them all.
    if (m_repaintPending)
        return;
    m_repaintPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_repaintPending = false;
            m_view->viewport()->update();
        },
        Qt::QueuedConnection);
}
