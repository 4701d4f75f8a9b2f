/*
 * Mirrors the controller's vehicle list into m_vehicles and turns its signals into the model
 * notifications attached views rely on. setVehicleController() wires the signals and does the
 * first load; after that responses insert, remove, repaint or reload rows. Each row's item is also
 * watched, so a change made directly on an item repaints its row. Every path that adds a row must
 * watch its item, and every path that drops one must unwatch it.
 */
#include "app/vehicle/MyVehicleTableModel.h"

#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/VehicleDataItem.h"

namespace {
constexpr int kTableSuccess = 200;
} // namespace

MyVehicleTableModel::MyVehicleTableModel(QObject *parent) : QAbstractTableModel(parent) {}

MyVehicleTableModel::~MyVehicleTableModel() = default;

// Passing null detaches the model: the old signals are cut and the reload leaves an empty table.
void MyVehicleTableModel::setVehicleController(const std::shared_ptr<MyVehicleController> &controller)
{
    if (controller == m_controller) {
        return;
    }
    if (m_controller) {
        // Must come before the assignment below, which gives up the old pointer and may destroy
        // that controller.
        disconnect(m_controller.get(), nullptr, this, nullptr);
    }
    m_controller = controller;
    if (m_controller) {
        MyVehicleController *ctrl = m_controller.get();
        connect(ctrl, &MyVehicleController::vehicleAdded, this, &MyVehicleTableModel::handleVehicleAdded);
        connect(ctrl, &MyVehicleController::removeVehicleResp, this, &MyVehicleTableModel::handleRemoveVehicleResp);
        connect(ctrl, &MyVehicleController::updateVehicleResp, this, &MyVehicleTableModel::handleUpdateVehicleResp);
        connect(ctrl, &MyVehicleController::refreshVehicleListResp, this,
                &MyVehicleTableModel::handleRefreshVehicleListResp);
        connect(ctrl, &MyVehicleController::remoteMonitorStateChanged, this,
                &MyVehicleTableModel::handleRemoteMonitorStateChanged);
    }
    reloadVehicles();
}

// Gives null for an invalid index or a row past the end, such as one kept from before a removal;
// callers test for null instead of checking the range.
std::shared_ptr<VehicleDataItem> MyVehicleTableModel::vehicleAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_vehicles.size()) {
        return nullptr;
    }
    return m_vehicles.at(index.row());
}

int MyVehicleTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_vehicles.size());
}

int MyVehicleTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MyVehicleTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    const std::shared_ptr<VehicleDataItem> vehicle = vehicleAt(index);
    if (!vehicle) {
        return {};
    }
    switch (index.column()) {
    case CodeColumn: return vehicle->vehicleCode();
    case NameColumn: return vehicle->name();
    case LocalIdColumn: return vehicle->vehicleLocalId();
    case StatusColumn:
        // The monitored vehicle is known to the controller, not to the item, so this text is
        // worked out on each call and needs handleRemoteMonitorStateChanged() to get repainted.
        if (m_controller && m_controller->isRemoteMonitorActive()
            && vehicle->vehicleCode() == m_controller->remoteMonitorVehicleCode()) {
            return tr("监控中");
        }
        return QString();
    case OperationColumn: return QString();
    default: return {};
    }
}

QVariant MyVehicleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    switch (section) {
    case CodeColumn: return tr("设备编号");
    case NameColumn: return tr("设备名称");
    case LocalIdColumn: return tr("本地ID");
    case StatusColumn: return tr("状态");
    case OperationColumn: return tr("操作");
    default: return {};
    }
}

void MyVehicleTableModel::handleVehicleAdded(std::shared_ptr<VehicleDataItem> vehicle)
{
    if (!vehicle) {
        return;
    }
    // The new row goes last, so its number is the size before the append: with 3 rows it is row 3.
    // The append has to sit between the begin and end calls.
    const int row = int(m_vehicles.size());
    beginInsertRows(QModelIndex(), row, row);
    m_vehicles.append(vehicle);
    watchVehicle(vehicle);
    endInsertRows();
}

void MyVehicleTableModel::handleRemoveVehicleResp(int code, const QString &vehicleCode)
{
    if (code != kTableSuccess) {
        return;
    }
    // The controller drops every vehicle of that code; a row left behind would show a vehicle
    // the account no longer has.
    for (int row = int(m_vehicles.size()) - 1; row >= 0; --row) {
        // Going from the last row down keeps the rows still to be visited in place: with codes A,
        // B, A, removing A takes row 2 and then row 0.
        const std::shared_ptr<VehicleDataItem> vehicle = m_vehicles.at(row);
        if (!vehicle || vehicle->vehicleCode() != vehicleCode) {
            continue;
        }
        unwatchVehicle(vehicle);
        beginRemoveRows(QModelIndex(), row, row);
        m_vehicles.removeAt(row);
        endRemoveRows();
    }
}

void MyVehicleTableModel::handleUpdateVehicleResp(int code, std::shared_ptr<VehicleDataItem> item)
{
    if (code != kTableSuccess || !item) {
        return;
    }
    // Matches by pointer, not by vehicle code; an item that is not in the table gives -1 and is
    // ignored.
    const int row = int(m_vehicles.indexOf(item));
    if (row >= 0) {
        emitRowChanged(row);
    }
}

// A failed refresh keeps the rows already shown.
void MyVehicleTableModel::handleRefreshVehicleListResp(int code)
{
    if (code == kTableSuccess) {
        reloadVehicles();
    }
}

void MyVehicleTableModel::handleVehicleDataChanged()
{
    // sender() is set only during a signal delivery, so a direct call to this slot does nothing.
    const auto *item = qobject_cast<VehicleDataItem *>(sender());
    if (!item) {
        return;
    }
    for (int row = 0; row < m_vehicles.size(); ++row) {
        if (m_vehicles.at(row).get() == item) {
            emitRowChanged(row);
            return;
        }
    }
}

void MyVehicleTableModel::handleRemoteMonitorStateChanged(const QString &vehicleCode, bool active)
{
    Q_UNUSED(vehicleCode)
    Q_UNUSED(active)
    if (m_vehicles.isEmpty()) {
        return;
    }
    // Repaints the whole status column, since a switch from one vehicle to another changes two
    // rows: the old one loses its text and the new one gains it.
    emit dataChanged(index(0, StatusColumn), index(int(m_vehicles.size()) - 1, StatusColumn), {Qt::DisplayRole});
}

// A reset makes views drop their current index and selection. Old items are unwatched before the
// list is cleared, otherwise items no longer listed would stay connected to this model.
void MyVehicleTableModel::reloadVehicles()
{
    beginResetModel();
    for (const auto &vehicle : std::as_const(m_vehicles)) {
        unwatchVehicle(vehicle);
    }
    m_vehicles.clear();
    if (m_controller) {
        for (const auto &vehicle : m_controller->vehicleList()) {
            // Null entries are skipped, so watchVehicle() may dereference its argument unchecked.
            if (vehicle) {
                m_vehicles.append(vehicle);
                watchVehicle(vehicle);
            }
        }
    }
    endResetModel();
}

void MyVehicleTableModel::watchVehicle(const std::shared_ptr<VehicleDataItem> &vehicle)
{
    // The unique connection keeps an item that is watched twice from reporting each change twice.
    connect(vehicle.get(), &VehicleDataItem::dataChanged, this, &MyVehicleTableModel::handleVehicleDataChanged,
            Qt::UniqueConnection);
}

void MyVehicleTableModel::unwatchVehicle(const std::shared_ptr<VehicleDataItem> &vehicle)
{
    if (vehicle) {
        disconnect(vehicle.get(), nullptr, this, nullptr);
    }
}

void MyVehicleTableModel::emitRowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}
