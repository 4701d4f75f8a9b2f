#pragma once

#include <QWidget>

#include <memory>

class KovTextButton;
class MyVehicleController;
class MyVehicleTableModel;
class MyVehicleTableView;
class QLabel;
class QMovie;
class VehicleDataItem;

// The my-devices page: the vehicles registered to the account, associating the connected vehicle,
// editing and unlinking registered ones, and switching remote monitoring of one of them. All work
// is MyVehicleController's; the page validates, asks, calls it and shows the answers as toasts.
// GUI thread only.
class MyVehicleManagePanel : public QWidget
{
    Q_OBJECT
public:
    explicit MyVehicleManagePanel(QWidget *parent = nullptr);
    ~MyVehicleManagePanel() override;

    MyVehicleTableView *tableView() const { return m_tableView; }
    MyVehicleTableModel *tableModel() const { return m_tableModel; }

public slots:
    void onBtnAddVehicleClicked();
    void onBtnRefreshClicked();
    void onBtnRemoteMonitorClicked();
    void onBtnSubscribeClicked();
    void handleTableEditVehicle(std::shared_ptr<VehicleDataItem> vehicle);
    void handleTableDeleteVehicle(std::shared_ptr<VehicleDataItem> vehicle);
    void handleRefreshVehicleListResp(int code);
    void handleAddVehicleResp(int code);
    void handleRemoveVehicleResp(int code, const QString &vehicleCode);
    void handleUpdateVehicleResp(int code, std::shared_ptr<VehicleDataItem> item);
    void handleSubscribeVehicleResp(int code);
    void handleRemoteMonitorStateChanged(const QString &vehicleCode, bool active);
    void refreshRemoteMonitorButton();

private:
    void initUi();
    void initModel();
    void initConnect();
    void showRefreshIndicator(bool refreshing);
    // The success text for 200, "-2005" gets its own text where the operation has one, any other
    // code the failure text with the code.
    void toastResult(int code, const QString &success, const QString &failure, const QString &noActiveVehicle = {});

    std::shared_ptr<MyVehicleController> m_vehicleCtrler;
    KovTextButton *m_addButton = nullptr;
    KovTextButton *m_subscribeButton = nullptr;
    KovTextButton *m_remoteMonitorButton = nullptr;
    KovTextButton *m_refreshButton = nullptr;
    MyVehicleTableView *m_tableView = nullptr;
    MyVehicleTableModel *m_tableModel = nullptr;
    QMovie *m_waitMovie = nullptr;
    QLabel *m_waitLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
};
