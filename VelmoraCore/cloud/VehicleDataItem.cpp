/*
 * Holds one vehicle's code, name and local id, and announces a change twice: by the field's own
 * signal, then by the general dataChanged.
 */
#include "VelmoraCore/cloud/VehicleDataItem.h"

VehicleDataItem::VehicleDataItem(QObject *parent) : QObject(parent) {}

// Sets the members directly, so construction emits none of the change signals.
VehicleDataItem::VehicleDataItem(const QString &vehicleCode, const QString &name, int vehicleLocalId, QObject *parent)
    : QObject(parent)
    , m_vehicleCode(vehicleCode)
    , m_name(name)
    , m_vehicleLocalId(vehicleLocalId)
{}

void VehicleDataItem::setVehicleCode(const QString &vehicleCode)
{
    if (vehicleCode == m_vehicleCode)
        return;
    // Stored before either signal, so a slot reading the item back sees the new value.
    m_vehicleCode = vehicleCode;
    emit vehicleCodeChanged();
    emit dataChanged();
}

void VehicleDataItem::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
    emit dataChanged();
}

void VehicleDataItem::setVehicleLocalId(int vehicleLocalId)
{
    if (vehicleLocalId == m_vehicleLocalId)
        return;
    m_vehicleLocalId = vehicleLocalId;
    emit vehicleLocalIdChanged();
    emit dataChanged();
}
