#pragma once

#include <QAbstractTableModel>
#include <QList>

#include <memory>

class MyVehicleController;
class VehicleDataItem;

// The account's registered vehicles as table rows, kept in step with MyVehicleController: a
// successful refresh reloads every row, a registration appends one, a successful unlink removes
// the rows of that code. Rows hold the controller's own items, so an item stays valid while shown.
// GUI thread only.
class MyVehicleTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        CodeColumn = 0,
        NameColumn = 1,
        LocalIdColumn = 2,
        StatusColumn = 3,
        OperationColumn = 4,
        ColumnCount = 5,
    };

    explicit MyVehicleTableModel(QObject *parent = nullptr);
    ~MyVehicleTableModel() override;

    void setVehicleController(const std::shared_ptr<MyVehicleController> &controller);
    std::shared_ptr<VehicleDataItem> vehicleAt(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    void handleVehicleAdded(std::shared_ptr<VehicleDataItem> vehicle);
    void handleRemoveVehicleResp(int code, const QString &vehicleCode);
    void handleUpdateVehicleResp(int code, std::shared_ptr<VehicleDataItem> item);
    void handleRefreshVehicleListResp(int code);
    void handleVehicleDataChanged();
    void handleRemoteMonitorStateChanged(const QString &vehicleCode, bool active);

private:
    void reloadVehicles();
    void watchVehicle(const std::shared_ptr<VehicleDataItem> &vehicle);
    void unwatchVehicle(const std::shared_ptr<VehicleDataItem> &vehicle);
    void emitRowChanged(int row);

    std::shared_ptr<MyVehicleController> m_controller;
    QList<std::shared_ptr<VehicleDataItem>> m_vehicles;
};
