/*
 * Builds the card page in the constructor: view, delegate and the shared list model, then signal
 * connections to the vehicles known at that moment and to those that join later. A change of
 * liveness or of telemetry protocol data goes through scheduleRepaint, which marks m_repaintTurn,
 * and that batch updates the view's viewport. The page copies no telemetry values itself; it just
 * asks for a new paint. Follow and unfollow must name the same set of telemetry items, or
 * connections would outlive a vehicle's departure.
 */
#include "app/mainctrl/cluster/VehicleClusterListWidget.h"

#include "app/mainctrl/cluster/VehicleClusterListView.h"
#include "app/mainctrl/cluster/VehicleClusterListViewDelegate.h"
#include "app/mainctrl/cluster/VehicleClusterTeleItems.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/telemetry/VehicleClusterController.h"
#include "VelmoraCore/telemetry/VehicleClusterListModel.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QVBoxLayout>

VehicleClusterListWidget::VehicleClusterListWidget(QWidget *parent)
    : KovWidget(parent)
    // Several vehicles each send several items per request period; one repaint after the turn
    // that brought them shows them all.
    , m_repaintTurn(
          KovTurnBatch::Mode::Queued, [this](KovTurnBatch::Turn &) { m_view->viewport()->update(); }, this)
{
    setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    m_view = new VehicleClusterListView(this);

    OskAppController *appCtrler = oskApp() ? oskApp()->appCtrler() : nullptr;
    // Without an application or cluster controller m_model stays null, and the page is still
    // built, around a view with no model.
    if (appCtrler && appCtrler->vehicleClusterCtrler())
        m_model = appCtrler->vehicleClusterCtrler()->getClusterListModel();

    m_delegate = new VehicleClusterListViewDelegate(this);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model.get());
    layout->addWidget(m_view);

    MultiVehicleManager *vehicles = appCtrler ? appCtrler->multiVehicleMgr() : nullptr;
    if (!vehicles)
        return;
    // Vehicles that joined before this page existed are not announced again, so they are picked up
    // here; the signal below covers later ones.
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
    // Makes following repeatable: a second call for the same vehicle replaces its connections
    // instead of doubling them. Qt::UniqueConnection could not do this for the lambda below.
    unfollowVehicle(vehicle);
    connect(vehicle.get(), &VehicleController::vehicleAliveChanged, this, &VehicleClusterListWidget::scheduleRepaint);
    for (RynTeleBaseDataItem *item : vehicleClusterTeleItems(vehicle.get(), false)) {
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
    // The null signal and slot cut whatever connects the vehicle to this page. Lambdas are
    // included, because they were connected with this as their context object.
    disconnect(vehicle.get(), nullptr, this, nullptr);
    for (RynTeleBaseDataItem *item : vehicleClusterTeleItems(vehicle.get(), false))
        disconnect(item, nullptr, this, nullptr);
}

void VehicleClusterListWidget::scheduleRepaint()
{
    m_repaintTurn.mark();
}
