#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include "VelmoraCore/telemetry/VehicleClusterListDataItem.h"

VehicleClusterListModel::VehicleClusterListModel(QObject *parent) : QAbstractListModel(parent)
{
}

VehicleClusterListModel::~VehicleClusterListModel() = default;

void VehicleClusterListModel::addVehicle(const std::shared_ptr<VehicleClusterListDataItem> &item)
{
    addVehicles({item});
}

void VehicleClusterListModel::addVehicles(const QList<std::shared_ptr<VehicleClusterListDataItem>> &items)
{
    if (items.isEmpty())
        return;
    const int first = int(m_items.size());
    beginInsertRows(QModelIndex(), first, first + int(items.size()) - 1);
    m_items.append(items);
    endInsertRows();
}

void VehicleClusterListModel::removeVehicle(int vehicleId)
{
    for (int row = 0; row < m_items.size(); ++row) {
        const auto &item = m_items.at(row);
        if (item && item->vehicleId() == vehicleId) {
            beginRemoveRows(QModelIndex(), row, row);
            m_items.removeAt(row);
            endRemoveRows();
            return;
        }
    }
}

int VehicleClusterListModel::rowCount(const QModelIndex &parent) const
{
    // Cards have no children: a list that claimed rows under them would send a view recursing.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant VehicleClusterListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::shared_ptr<VehicleClusterListDataItem> &item = m_items.at(index.row());
    if (!item)
        return {};
    switch (role) {
    case VehicleIdRole:
        return item->vehicleId();
    case IsConnectedRole:
        return item->isConnected();
    case HeadingRole:
        return item->heading();
    case RollRole:
        return item->roll();
    case PitchRole:
        return item->pitch();
    case LonRole:
        return item->lon();
    case LatRole:
        return item->lat();
    case AltRole:
        return item->alt();
    case UpSpeedRole:
        return item->upSpeed();
    default:
        return {};
    }
}

QHash<int, QByteArray> VehicleClusterListModel::roleNames() const
{
    return {
        {VehicleIdRole, QByteArrayLiteral("vehicleId")},
        {IsConnectedRole, QByteArrayLiteral("isConnected")},
        {HeadingRole, QByteArrayLiteral("heading")},
    };
}
