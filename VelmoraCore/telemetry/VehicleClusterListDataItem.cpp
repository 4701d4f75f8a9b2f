/*
 * Gives one card its figures by reading through to the telemetry items of the vehicle bound last.
 * setVehicleController swaps the vehicle and both items in one go and moves the signal connections
 * with them. After that the getters read the items on demand, and the handlers turn the sources'
 * signals into the card's own two.
 */
#include "VelmoraCore/telemetry/VehicleClusterListDataItem.h"

#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

VehicleClusterListDataItem::VehicleClusterListDataItem(int vehicleId, QObject *parent)
    : QObject(parent)
    , m_vehicleId(vehicleId)
{}

VehicleClusterListDataItem::~VehicleClusterListDataItem() = default;

void VehicleClusterListDataItem::setVehicleController(const std::shared_ptr<VehicleController> &vehicle)
{
    if (!vehicle || vehicle == m_vehicle.lock())
        return;
    // Without this a replaced vehicle that still lives would go on signalling through the card. If
    // it has already ended, lock() is empty and Qt has dropped its connections.
    if (const auto previous = m_vehicle.lock())
        disconnect(previous.get(), nullptr, this, nullptr);
    // The items need their own disconnect: the card shares ownership of them, so they can outlive
    // their vehicle and still emit.
    if (m_ahrsDataItem)
        disconnect(m_ahrsDataItem.get(), nullptr, this, nullptr);
    if (m_posDataItem)
        disconnect(m_posDataItem.get(), nullptr, this, nullptr);

    m_vehicle = vehicle;
    m_vehicleId = vehicle->vehicleId();
    const std::shared_ptr<RynTelemetryController> teleCtrler = vehicle->teleCtrler();
    // Without a telemetry controller both items become empty, so the getters fall back to 0
    // instead of showing the previous vehicle's figures.
    m_ahrsDataItem = teleCtrler ? teleCtrler->ahrsDataItem() : nullptr;
    m_posDataItem = teleCtrler ? teleCtrler->posDataItem() : nullptr;

    connect(vehicle.get(), &VehicleController::vehicleAliveChanged, this,
            &VehicleClusterListDataItem::handleVehicleAliveChanged);
    if (m_ahrsDataItem) {
        connect(m_ahrsDataItem.get(), &RynTeleBaseDataItem::dataChanged, this,
                &VehicleClusterListDataItem::handleItemDataChanged);
    }
    if (m_posDataItem) {
        connect(m_posDataItem.get(), &RynTeleBaseDataItem::dataChanged, this,
                &VehicleClusterListDataItem::handleItemDataChanged);
    }
    emit dataChanged();
}

int VehicleClusterListDataItem::vehicleId() const
{
    // The id of a vehicle that has gone stays on its card.
    return m_vehicleId;
}

bool VehicleClusterListDataItem::isConnected() const
{
    // The locked pointer keeps the vehicle in existence while alive() runs; an expired one reads
    // as not connected.
    const auto vehicle = m_vehicle.lock();
    return vehicle && vehicle->alive();
}

float VehicleClusterListDataItem::heading() const
{
    return yaw();
}

float VehicleClusterListDataItem::yaw() const
{
    return m_ahrsDataItem ? m_ahrsDataItem->yaw() : 0.0f;
}

float VehicleClusterListDataItem::roll() const
{
    return m_ahrsDataItem ? m_ahrsDataItem->roll() : 0.0f;
}

float VehicleClusterListDataItem::pitch() const
{
    return m_ahrsDataItem ? m_ahrsDataItem->pitch() : 0.0f;
}

double VehicleClusterListDataItem::lon() const
{
    return m_posDataItem ? m_posDataItem->lon() : 0.0;
}

double VehicleClusterListDataItem::lat() const
{
    return m_posDataItem ? m_posDataItem->lat() : 0.0;
}

double VehicleClusterListDataItem::alt() const
{
    return m_posDataItem ? m_posDataItem->alt() : 0.0;
}

double VehicleClusterListDataItem::upSpeed() const
{
    return m_posDataItem ? double(m_posDataItem->upSpd()) : 0.0;
}

void VehicleClusterListDataItem::handleVehicleAliveChanged(bool)
{
    // The new state is not passed on: a listener asks isConnected(), which reads it from the
    // vehicle.
    emit connectionStatusChanged();
}

void VehicleClusterListDataItem::handleItemDataChanged(int dataRole)
{
    // New names change nothing a card shows.
    if (dataRole == RynTeleBaseDataItem::ProtoDataRole)
        emit dataChanged();
}
