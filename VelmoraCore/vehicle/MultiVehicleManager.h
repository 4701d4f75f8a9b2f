#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "KovCore/link/KovDatagramSource.h"

#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class KovAbstractLink;
class KovTimerTaskHandle;
class KovTimerTaskManager;
class LinkManager;
class OskAppController;
class OskLoginManager;
class OskMqttController;
class OskToolBox;
class QTimer;
class VehicleController;

// The application's one registry of vehicles: local vehicles found by their heartbeats and remote
// vehicles watched through the cloud, in order of joining, with the active vehicle the
// single-vehicle screens and the CLI act on, the targets of a control command, and the periodic
// cloud report of the local vehicles.
//
// GUI thread only; it takes no lock. Heartbeats arrive queued from the link threads.
class VELMORACORE_EXPORT MultiVehicleManager : public QObject
{
    Q_OBJECT
public:
    explicit MultiVehicleManager(OskAppController *appCtrler, QObject *parent = nullptr);
    ~MultiVehicleManager() override;

    static constexpr qint64 kHeartbeatLogIntervalMs = 10000;
    static constexpr int kReportIntervalMs = 3000;
    // A local vehicle on UDP belongs to the address it was found at (or last followed to). Another
    // address that claims its id takes it over only once the bound one has sent nothing for this
    // long: a vehicle that comes back on another port is followed, an impostor beside a vehicle
    // that still answers is not.
    static constexpr qint64 kBoundAddressSilenceMs = 3000;
    // How often a pending claim is looked at; and a claim not repeated within twice the silence
    // is forgotten.
    static constexpr int kAddressClaimCheckMs = 250;

    // Weak references; an empty argument keeps the previous one.
    void setToolBox(const std::shared_ptr<OskToolBox> &toolBox);
    void setMqttController(const std::shared_ptr<OskMqttController> &mqttController);
    void setLoginManager(const std::shared_ptr<OskLoginManager> &loginManager);

    const QList<std::shared_ptr<VehicleController>> &vehicleList() const { return m_vehicleList; }
    std::shared_ptr<VehicleController> activeVehicle() const { return m_activeVehicle; }
    std::shared_ptr<VehicleController> findVehicleControllerById(int vehicleId) const;
    std::shared_ptr<VehicleController> findVehicleControllerByCode(const QString &vehicleCode) const;
    bool hasVehicle(int vehicleId) const;
    QList<std::shared_ptr<VehicleController>> controllableLocalVehicles() const;
    // Cluster mode: every local vehicle; otherwise the active vehicle alone (none when none).
    QList<std::shared_ptr<VehicleController>> vehiclesForControlCommand() const;
    // A non-empty code wins (no fall-back to the id); then the id; then the active vehicle.
    std::shared_ptr<VehicleController> resolveVehicleTargetForCli(const std::optional<QString> &vehicleCode,
                                                                  const std::optional<int> &vehicleId) const;

    void addRemoteVehicle(const QString &vehicleCode);
    void removeLocalVehicle(const std::shared_ptr<VehicleController> &vehicle);
    void removeAllLocalVehicles();
    void removeRemoteVehicle(const QString &vehicleCode);
    void setTeleReqEnableByLinkManager(const std::shared_ptr<LinkManager> &linkManager, bool enable);
    // A link of this manager closed: its local vehicles stop being asked and are lost at once.
    void handleLinkClosedByLinkManager(const std::shared_ptr<LinkManager> &linkManager);
    // The heartbeats of the manager's links reach processRynHeartbeatFrame through its frame router,
    // in order with the frames and batched with them. Takes the place of a connection to the
    // processor's heartbeat signal (one made before is undone, so no heartbeat counts twice).
    void subscribeHeartbeats(LinkManager *linkManager);

    void startReportVehiclesData();
    void stopReportVehiclesData();

signals:
    void activeVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler);
    void vehicleJoined(std::shared_ptr<VehicleController> vehicleCtrler);
    void vehicleLeft(std::shared_ptr<VehicleController> vehicleCtrler);
    void reportVehiclesDataTimerTriggered();
    // A second address sends heartbeats with the id of a vehicle whose own address still answers;
    // the vehicle stays where it is. Once per such episode.
    void vehicleAddressConflict(std::shared_ptr<VehicleController> vehicleCtrler, QString boundAddress,
                                QString otherAddress);

public slots:
    void processRynHeartbeatFrame(int vehicleId, KovAbstractLink *link, QString address);
    void handleTeleReqIntervalChanged(int intervalMs);
    void handleReportVehiclesDataTimerTriggered();
    void handleVechileAliveChanged(bool alive);

private:
    void setActiveVevhile(std::shared_ptr<VehicleController> vehicle);
    // The first local vehicle left, else the first vehicle of any kind, else none.
    void chooseNewActiveVehicle();
    std::shared_ptr<KovTimerTaskManager> timerTaskMgr() const;
    // A heartbeat from source, whose text is address (both none on a serial link).
    void processHeartbeat(int vehicleId, KovAbstractLink *link, const KovDatagramSource &source,
                          const QString &address);
    // The vehicle's address and the only one its frames are taken from.
    void bindVehicleAddress(const std::shared_ptr<VehicleController> &vehicle, const KovDatagramSource &source,
                            const QString &address);
    void handleOtherAddress(const std::shared_ptr<VehicleController> &vehicle, const KovDatagramSource &source,
                            const QString &address);
    void followVehicleTo(const std::shared_ptr<VehicleController> &vehicle, const KovDatagramSource &source,
                         const QString &address);
    void checkAddressClaims();
    static bool boundAddressSilent(const std::shared_ptr<VehicleController> &vehicle, qint64 nowMs);

    OskAppController *m_appCtrler = nullptr;
    QList<std::shared_ptr<VehicleController>> m_vehicleList;
    std::shared_ptr<VehicleController> m_activeVehicle;
    std::weak_ptr<OskToolBox> m_toolBox;
    std::weak_ptr<OskMqttController> m_mqttController;
    std::weak_ptr<OskLoginManager> m_loginManager;
    std::shared_ptr<KovTimerTaskHandle> m_reportTask;
    std::map<int, qint64> m_heartbeatLogTimes; // vehicle id -> wall clock of its last "existing" line
    // Another address heard for a vehicle whose own still answers: the newest such address and
    // when it was heard (RynFrameRouter::steadyNowMs), by vehicle id.
    struct AddressClaim
    {
        KovDatagramSource source;
        QString address;
        qint64 heardMs = 0;
    };
    std::map<int, AddressClaim> m_addressClaims;
    QTimer *m_addressClaimTimer = nullptr; // Qt child; runs while there are claims
};
