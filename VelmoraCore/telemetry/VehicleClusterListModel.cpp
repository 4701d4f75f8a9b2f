/*
 * Serves the cluster cards to Qt views, one row per card in the order they were added. Rows come
 * and go between Qt's begin and end calls, which keeps a view's row count in step with the list. A
 * read goes from the index to the card, then to the telemetry element behind the figure, which
 * decides whether the number is shown or left unknown.
 */
#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/VehicleClusterListDataItem.h"

namespace {

// A figure no vehicle can have is no value at all, so a card draws it as unknown, never as a number.
template <class Number>
QVariant figure(Number value, const std::shared_ptr<RynTeleDataElement> &element)
{
    // The element is used unchecked, so it must not be null; data() calls this only when the card
    // has the item that supplies the element.
    return element->outOfRange() ? QVariant() : QVariant(value);
}

} // namespace

VehicleClusterListModel::VehicleClusterListModel(QObject *parent) : QAbstractListModel(parent) {}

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
    // Both row numbers are inclusive: one card added to 14 announces rows 14 to 14. An empty list
    // would announce a last row before the first, hence the return above.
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
            // item refers into the list and must not be used from here on.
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
    // Turns away an index of another model, an invalid one, one under a parent and one past the
    // last row, so at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const std::shared_ptr<VehicleClusterListDataItem> &item = m_items.at(index.row());
    if (!item)
        return {};
    const auto ahrs = item->ahrsDataItem();
    const auto pos = item->posDataItem();
    switch (role) {
    case VehicleIdRole: return item->vehicleId();
    case IsConnectedRole: return item->isConnected();
    // A card that was never bound gives a plain 0 here, not an unknown: there is no element to
    // judge the figure. The same holds for the roles below.
    case HeadingRole: return ahrs ? figure(item->heading(), ahrs->yawElement()) : QVariant(item->heading());
    case RollRole: return ahrs ? figure(item->roll(), ahrs->rollElement()) : QVariant(item->roll());
    case PitchRole: return ahrs ? figure(item->pitch(), ahrs->pitchElement()) : QVariant(item->pitch());
    case LonRole: return pos ? figure(item->lon(), pos->lonElement()) : QVariant(item->lon());
    case LatRole: return pos ? figure(item->lat(), pos->latElement()) : QVariant(item->lat());
    case AltRole: return pos ? figure(item->alt(), pos->altElement()) : QVariant(item->alt());
    case UpSpeedRole: return pos ? figure(item->upSpeed(), pos->upSpdElement()) : QVariant(item->upSpeed());
    default: return {};
    }
}

QHash<int, QByteArray> VehicleClusterListModel::roleNames() const
{
    // Only these three can be reached by name, as QML does it; the other roles are read by number.
    return {
        {VehicleIdRole, QByteArrayLiteral("vehicleId")},
        {IsConnectedRole, QByteArrayLiteral("isConnected")},
        {HeadingRole, QByteArrayLiteral("heading")},
    };
}
