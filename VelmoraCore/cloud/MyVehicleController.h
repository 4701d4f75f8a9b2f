#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/cloud/RemoteVehicleMessage.h"
#include "VelmoraCore/cloud/VehicleDataItem.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class MultiVehicleManager;
class OskMqttController;
class OskToolBox;
class VelmoraHttp;
struct AddUserVehicleReq;

// The vehicles registered to the user's account (the station's copy, refreshed from and edited
// through the backend) and remote monitoring: one registered vehicle shown as a remote vehicle fed
// by the broker instead of a link.
//
// GUI thread only: the operations, the backend replies and the remote messages (queued). Every
// backend operation answers through its response signal, with the backend's code (200 success),
// kNoBackend or, for a registration, kNoMatchingActiveVehicle.
class VELMORACORE_EXPORT MyVehicleController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNoBackend = -1;
    static constexpr int kNoMatchingActiveVehicle = -2005;
    static constexpr int kListPageSize = 100;

    // Throws std::runtime_error without a vehicle manager: the application always passes its own.
    explicit MyVehicleController(MultiVehicleManager *multiVehicleMgr, QObject *parent = nullptr);
    ~MyVehicleController() override;

    // Weak references; a null pointer clears them.
    void setToolBox(const std::shared_ptr<OskToolBox> &toolBox);
    std::shared_ptr<OskToolBox> toolBox() const { return m_toolBox.lock(); }
    void setMqttController(const std::shared_ptr<OskMqttController> &mqttController);
    std::shared_ptr<OskMqttController> mqttController() const { return m_mqttController.lock(); }

    const std::vector<std::shared_ptr<VehicleDataItem>> &vehicleList() const { return m_vehicleList; }

    void refreshVehicleList();
    void addVehicle(const AddUserVehicleReq &request);
    void updateVehicle(const QString &vehicleCode, const QString &name, std::optional<int> vehicleLocalId);
    void removeVehicle(const QString &vehicleCode);
    void requestAssociatedVehicleEmailCaptcha(const QString &email);
    void subscribeVehicle(const QString &vehicleCode);

    void activateRemoteMonitor(const QString &vehicleCode);
    void deactivateRemoteMonitor();
    bool isRemoteMonitorActive() const { return !m_remoteMonitorVehicleCode.isEmpty(); }
    QString remoteMonitorVehicleCode() const { return m_remoteMonitorVehicleCode; }

signals:
    void refreshVehicleListResp(int code);
    void vehicleAdded(std::shared_ptr<VehicleDataItem> vehicle);
    void addVehicleResp(int code);
    void removeVehicleResp(int code, QString vehicleCode);
    void updateVehicleResp(int code, std::shared_ptr<VehicleDataItem> vehicle);
    void subscribeVehicleResp(int code);
    void associatedVehicleEmailCaptchaResp(int code);
    void remoteMonitorStateChanged(const QString &vehicleCode, bool active);

public slots:
    void handleRemoteVehicleMessage(RemoteVehicleBaseMessagePtr msg);

private:
    // The backend client, or null after the warning "... cannot <what>".
    std::shared_ptr<VelmoraHttp> http(const char *what) const;

    std::weak_ptr<OskToolBox> m_toolBox;
    std::weak_ptr<OskMqttController> m_mqttController;
    std::vector<std::shared_ptr<VehicleDataItem>> m_vehicleList;
    QPointer<MultiVehicleManager> m_multiVehicleMgr;
    QString m_remoteMonitorVehicleCode;
};
