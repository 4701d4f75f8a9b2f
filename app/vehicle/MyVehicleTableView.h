#pragma once

#include <QTableView>

#include <memory>

class MyVehicleTableItemDelegate;
class MyVehicleTableModel;
class VehicleDataItem;

// The my-devices table: works only over MyVehicleTableModel, shows a pointing hand over the row
// icons and turns icon clicks into requests carrying the row's vehicle. GUI thread only.
class MyVehicleTableView : public QTableView
{
    Q_OBJECT
public:
    explicit MyVehicleTableView(QWidget *parent = nullptr);
    ~MyVehicleTableView() override;

    // Any model but a MyVehicleTableModel is refused with a warning and the model stays.
    void setModel(QAbstractItemModel *model) override;

    // The vehicle of the current index (not the selection); empty when none.
    std::shared_ptr<VehicleDataItem> currentVehicle() const;
    std::shared_ptr<VehicleDataItem> vehicleAt(const QModelIndex &index) const;
    MyVehicleTableItemDelegate *vehicleDelegate() const { return m_delegate; }

signals:
    void editVehicleRequested(std::shared_ptr<VehicleDataItem> vehicle);
    void deleteVehicleRequested(std::shared_ptr<VehicleDataItem> vehicle);

public slots:
    void handleEditActionClicked(const QModelIndex &index);
    void handleDeleteActionClicked(const QModelIndex &index);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool hasVehicleModel() const;

    MyVehicleTableItemDelegate *m_delegate = nullptr;
    MyVehicleTableModel *m_vehicleModel = nullptr;
};
