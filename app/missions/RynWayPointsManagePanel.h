#pragma once

#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <memory>

class KovLineEdit;
class KovTextButton;
class KovToolButton;
class QLabel;
class QMovie;
class RynFlightRouteDataItem;
class RynMissionsController;
class RynWayPointDataItem;
class RynWayPointsTableModel;
class RynWayPointsTableView;
class VehicleController;

// The waypoints of the active route in a table, with adding, changing and deleting them, the
// route number, editing on and off, and the route's transfers: upload to, download from and run
// on the vehicle the missions controller follows. Holds no route data: it asks the missions
// controller and reports refusals and results as toasts and message boxes.
//
// The route management panel opens it as a tool window; it also stands on its own.
class RynWayPointsManagePanel : public QWidget
{
    Q_OBJECT
public:
    explicit RynWayPointsManagePanel(QWidget *parent = nullptr);
    ~RynWayPointsManagePanel() override;

    RynWayPointsTableView *tableView() const { return m_tableView; }
    std::shared_ptr<VehicleController> heldVehicle() const { return m_vehicle; }

public slots:
    void onBtnStartEditingClicked();
    void onBtnStopEditingClicked();
    void onBtnAddWayPointClicked();
    void onBtnEditWayPointClicked();
    void onBtnDelWayPointClicked();
    void onBtnDownloadClicked();
    void onBtnUploadClicked();
    void onBtnRunClicked();
    void onRouteNumberEditTextChanged(const QString &text);
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void handleFlightRouteUploadingStarted(std::shared_ptr<RynFlightRouteDataItem> route);
    void handleFlightRouteUploadingFinished(std::shared_ptr<RynFlightRouteDataItem> route, int code);
    void handleFlightRouteDownloadingFinished(std::shared_ptr<RynFlightRouteDataItem> route, int code);
    void handleFlightRouteEditingChanged();
    void handleTableEditWayPoint(std::shared_ptr<RynWayPointDataItem> wp);
    void handleTableDeleteWayPoint(std::shared_ptr<RynWayPointDataItem> wp);
    void handleTableLocateWayPoint(std::shared_ptr<RynWayPointDataItem> wp);
    void handleMissionRunningResp(int code);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initUi();
    void initTableModel();
    void initConnect();
    bool checkMissionTransferCondition();
    void editWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp);
    void deleteWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp);

    std::shared_ptr<VehicleController> m_vehicle;
    QList<QMetaObject::Connection> m_vehicleConnections;
    std::shared_ptr<RynMissionsController> m_missionsCtrler;

    KovToolButton *m_startEditingButton = nullptr;
    KovToolButton *m_stopEditingButton = nullptr;
    KovLineEdit *m_routeNumberEdit = nullptr;
    KovTextButton *m_addButton = nullptr;
    KovTextButton *m_editButton = nullptr;
    KovTextButton *m_deleteButton = nullptr;
    RynWayPointsTableView *m_tableView = nullptr;
    RynWayPointsTableModel *m_tableModel = nullptr;
    QMovie *m_waitMovie = nullptr;
    QLabel *m_waitLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    KovTextButton *m_downloadButton = nullptr;
    KovTextButton *m_uploadButton = nullptr;
    KovTextButton *m_runButton = nullptr;
};
