/*
 * Makes the list of cluster cards when it is first needed and ties each joining vehicle to the
 * card of its id. Vehicles arrive by two paths, the manager's vehicleJoined signal and its current
 * list when the model is made, and both end in bindVehicle. The id map and the model share the
 * same card objects, so a card rebound through the map changes in the list too.
 */
#include "VelmoraCore/telemetry/VehicleClusterController.h"

#include "VelmoraCore/telemetry/VehicleClusterListDataItem.h"
#include "VelmoraCore/telemetry/VehicleClusterListModel.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <spdlog/spdlog.h>

VehicleClusterController::VehicleClusterController(MultiVehicleManager *vehicleManager, QObject *parent)
    : QObject(parent)
    , m_vehicleManager(vehicleManager)
{
    if (m_vehicleManager) {
        connect(m_vehicleManager, &MultiVehicleManager::vehicleJoined, this,
                &VehicleClusterController::handleVehicleJoined);
    }
}

VehicleClusterController::~VehicleClusterController() = default;

std::shared_ptr<VehicleClusterListModel> VehicleClusterController::getClusterListModel()
{
    createModelIfNeed();
    return m_model;
}

void VehicleClusterController::handleVehicleJoined(std::shared_ptr<VehicleController> vehicle)
{
    // Making the model here already binds this vehicle, because the manager lists a vehicle before
    // it emits vehicleJoined. The bindVehicle below then finds the same vehicle on the card and
    // changes nothing.
    createModelIfNeed();
    if (!vehicle)
        return;
    spdlog::info("<VehicleCluster> handleVehicleJoined: vehicleId={}", vehicle->vehicleId());
    bindVehicle(vehicle);
}

void VehicleClusterController::createModelIfNeed()
{
    if (m_model)
        return;
    m_model = std::make_shared<VehicleClusterListModel>();
    for (int id = 1; id <= kPlaceholderCount; ++id) {
        auto item = std::make_shared<VehicleClusterListDataItem>(id);
        m_items.emplace(id, item);
        m_model->addVehicle(item);
    }
    if (!m_vehicleManager)
        return;
    for (const auto &vehicle : m_vehicleManager->vehicleList()) {
        if (!vehicle)
            continue;
        spdlog::debug("<VehicleCluster> init cluster model with vehicle, vehicle id: {}", vehicle->vehicleId());
        bindVehicle(vehicle);
    }
}

void VehicleClusterController::bindVehicle(const std::shared_ptr<VehicleController> &vehicle)
{
    // Keyed by id alone: a vehicle that rejoins takes over its card, and remote vehicles (all -1)
    // share one.
    const int id = vehicle->vehicleId();
    const auto found = m_items.find(id);
    if (found != m_items.end()) {
        found->second->setVehicleController(vehicle);
        return;
    }
    // An id without a card gets a new last row: with only the 14 placeholders present, id 20 lands
    // in row 14, while id 7 would have filled row 6.
    auto item = std::make_shared<VehicleClusterListDataItem>(id);
    item->setVehicleController(vehicle);
    m_items.emplace(id, item);
    m_model->addVehicle(item);
}
