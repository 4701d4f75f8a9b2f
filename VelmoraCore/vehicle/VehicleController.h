#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "VelmoraCore/request/IRynRequestQueueVehicle.h"
#include "VelmoraCore/request/RynRequestTimings.h"
#include "VelmoraCore/vehicle/RynLinkLossStatsSnapshot.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

struct _RynPFrame_t;
class FirmwareUpdateController;
class IOskConsole;
class KovTimerTaskHandle;
class KovTimerTaskManager;
class LinkManager;
class MultiVehicleManager;
class OskAppController;
class OskEventReporter;
class OskLoginManager;
class OskToolBox;
class QTimer;
class RemoteVehicleBaseMessage;
class RynCmdRequestMessage;
class RynCustomNameFieldsConfigManager;
class RynLinkLossStats;
class RynMissionsController;
class RynParamsController;
class RynRequestQueueManager;
class RynTelemetryController;
class VehicleAlertController;
class VehicleTimeoutTarget;

// One vehicle as the station sees it: a local vehicle reached over a link manager and known by the
// sender id of its heartbeats, or a remote vehicle watched through the cloud and known by its code.
// It hands out the vehicle's sequence numbers, is the only way frames for the vehicle leave the
// station, sends commands as acknowledged, resent and timed-out requests and turns their ends into
// response signals, and owns the vehicle's per-vehicle controllers.
//
// Owned by shared pointers only; it never takes a Qt parent, so no parent can delete it under a
// holder. Lives in the GUI thread, where every signal is emitted. sendRynPFrame, genSeqId,
// udpSendAddress and the statistics marks are also called from the request-queue thread and pool
// threads.
class VELMORACORE_EXPORT VehicleController : public QObject,
                                             public IRynRequestQueueVehicle,
                                             public std::enable_shared_from_this<VehicleController>
{
    Q_OBJECT
public:
    enum VehicleControllerType : qint32 {
        Local = 0,
        Remote = 1,
    };
    Q_ENUM(VehicleControllerType)

    // parent is never adopted (see the class comment); it is kept for the callers' sake.
    VehicleController(int vehicleId, const std::shared_ptr<LinkManager> &linkManager, OskAppController *appCtrler,
                      QObject *parent = nullptr);
    ~VehicleController() override;

    static std::shared_ptr<VehicleController> createRemote(const QString &vehicleCode, OskAppController *appCtrler,
                                                           QObject *parent = nullptr);

    // Once; later calls do nothing. toolBox may be empty.
    void setup(const std::shared_ptr<OskToolBox> &toolBox);
    bool checkSetuped() const;

    // The time figures of this vehicle's requests: its queue's check period and its flight
    // commands' acknowledgement wait. Takes effect for the requests sent from now on.
    void setRequestTimings(const RynRequestTimings &timings);
    RynRequestTimings requestTimings() const { return m_requestTimings; }

    VehicleControllerType vehicleControllerType() const { return m_type; }
    int vehicleId() const override { return m_vehicleId; }
    QString address() const;
    void setAddress(const QString &address);
    bool alive() const { return m_alive; }
    // The station has let go of the vehicle (its link was disconnected, its id changed, its remote
    // watch ended). Views that still hold it must not show it as live: it is not alive from now on,
    // whatever still reaches it. The multi-vehicle manager calls it once the vehicle has left.
    void markRemoved();
    // The last flight status the vehicle sent says armed, or a flight state other than 0 (not
    // flying). Ground-only commands are refused then. Before any status it reads as on the ground.
    bool reportsArmedOrFlying() const;

    std::shared_ptr<LinkManager> linkManager() const { return m_linkManager; }
    std::shared_ptr<RynTelemetryController> teleCtrler() const { return m_teleCtrler; }
    std::shared_ptr<VehicleAlertController> alertCtrler() const { return m_alertCtrler; }
    std::shared_ptr<RynParamsController> paramsCtrler() const { return m_paramsCtrler; }
    std::shared_ptr<RynMissionsController> missionsCtrler() const { return m_missionsCtrler; }
    std::shared_ptr<FirmwareUpdateController> firmwareUpdateCtrler() const { return m_firmwareUpdateCtrler; }
    std::shared_ptr<RynLinkLossStats> linkLossStatsTracker() const { return m_linkLossStats; }
    MultiVehicleManager *multiVehicleMgr() const;

    // Weak references; an empty argument keeps the previous one.
    void setEventReporter(const std::shared_ptr<OskEventReporter> &reporter);
    void setOskConsole(const std::shared_ptr<IOskConsole> &console);

    QString vehicleCode() const;
    bool vehicleCodeIsActive() const;
    int teleReqInterval() const;
    void setTeleReqInterval(int intervalMs);
    void setTeleReqEnable(bool enable);
    void readVehicleCode();

    // 1, 2, ..., 254, then 1 again; never 0 or 255. Any thread.
    quint8 genSeqId();

    // Queues the request for acknowledgement and time-out, then sends its current part. False when
    // the request could not be queued (then nothing was sent) or the link did not take the bytes
    // (then it stays queued, is resent and ends by acknowledgement or time-out).
    bool sendRynPFrameReq(std::shared_ptr<RynCmdRequestMessage> request);
    // Takes a request its sender has given up out of the queue; nothing more of it is sent or
    // reported. False when it is not queued.
    bool removeRynPFrameReq(const std::shared_ptr<RynCmdRequestMessage> &request);
    // Unqueued send of one frame (resends, telemetry requests). Any thread.
    bool sendRynPFrame(const std::shared_ptr<_RynPFrame_t> &frame) override;
    // Raw bytes, serial link only.
    bool sendRynData(const QByteArray &bytes);
    bool sendRynData(const unsigned char *bytes, unsigned short length);
    // Where frames go when they leave over UDP: the vehicle's host on the configured device port,
    // else on its heartbeat's port; the group in multicast mode.
    QString udpSendAddress() const;

    RynLinkLossStatsSnapshot linkLossStats() const;
    void resetLinkLossStats();
    void markAckExpectedForStats() override;
    void markAckReceivedForStats() override;
    void markAckLostForStats() override;
    void markTelemetryWindowStartedForStats();
    void markTelemetryWindowActiveForStats();
    void markTelemetryWindowSilentForStats();

    void checkVehicleFirstPositionFixedAfterConnected();

    // A remote vehicle is alive while its messages keep coming: its station reports every 3000 ms,
    // so after three missed reports, with slack for the broker, it counts as lost.
    static constexpr int kRemoteLostAfterMs = 10000;
    // Tests shorten it; takes effect at once.
    void setRemoteLostAfterMs(int ms);
    int remoteLostAfterMs() const { return m_remoteLostAfterMs; }

    // Applies the message and keeps the remote vehicle alive.
    void handleRemoteVehicleMessage(const std::shared_ptr<RemoteVehicleBaseMessage> &message);
    void setRemotePosition(double latitude, double longitude, double altitude);
    void setRemoteStatus(double roll, double pitch, double yaw);

    // Flight commands. Each ends in exactly one response signal with a VehicleCmdResult: the
    // vehicle's result byte, Timeout when no acceptable acknowledgement came, or a refusal at once
    // (Refused: remote vehicle or nothing queued; OutOfRange: a return point that does not fit the
    // wire).
    void takeoff(unsigned short height, unsigned char speed);
    void suspend();
    void resume();
    void land();
    void returnHome(double latitude, double longitude, double altitude);
    void runMission();
    void startFormationFlight();
    void cancelFormationFlight();
    // Spins the motors: refused (3, nothing sent) while the vehicle reports itself armed or
    // flying. Stopping is always sent.
    void startIdleMotorDetection(unsigned char idlePercent);
    void stopIdleMotorDetection();

signals:
    void rynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                           std::shared_ptr<RynCmdRequestMessage> request);
    void rynAckTimeout(std::shared_ptr<RynCmdRequestMessage> request);
    void takeoffResp(int result);
    void suspendResp(int result);
    void resumeResp(int result);
    void landResp(int result);
    void returnHomeResp(int result);
    void missionRunningResp(int result);
    void formationStartResp(int result);
    void formationCancelResp(int result);
    void idleMotorDetectResp(int result);
    void vehicleAliveChanged(bool alive);
    void vehicleCodeReadResp(int result);
    void vehicleFirstPositionFixedAfterConnectedTimerTriggered();
    void vehicleFirstPositionFixedAfterConnected();

public slots:
    void processRynPFrame(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                          std::shared_ptr<RynCmdRequestMessage> request);
    // The link closed: requests stop and a local vehicle is lost at once.
    void handleLinkDisconnected();
    void handleTeleDataReportStateChanged(int state);
    void handleResParamsFieldsRefreshed();
    void handleResTeleFieldsRefreshed();
    void handleCheckVehicleFirstPositionFixedAfterConnectedTimerTriggered();

protected:
    bool event(QEvent *event) override;

private:
    enum class ReqSendResult {
        NotQueued,     // nothing sent; no acknowledgement or time-out will follow
        QueuedNotSent, // the link refused the bytes; the queue resends and times it out
        Sent,
    };
    using FramePacker = std::function<quint16(_RynPFrame_t &frame, quint8 rxId, quint8 seq)>;

    VehicleController(const QString &vehicleCode, OskAppController *appCtrler);

    void setupSubControllers();
    void setupRemote();
    void setupLocal();
    void initConnect();

    ReqSendResult queueAndSend(const std::shared_ptr<RynCmdRequestMessage> &request);
    bool sendFrameBytes(const _RynPFrame_t &frame, int logTag);
    // formationByte: the formation payload (1 start, 0 cancel), -1 for the other commands.
    void sendCommand(quint8 msgId, int formationByte, const FramePacker &packer);
    // The response signal of a flight command; formationByte tells a formation start from a cancel
    // (-1 when the request carries no payload).
    void emitCommandResp(quint8 msgId, int formationByte, int result);
    static int formationByteOf(const std::shared_ptr<RynCmdRequestMessage> &request);
    static QString commandText(quint8 msgId, int formationByte);
    void processRynAckTimeout(const std::shared_ptr<RynCmdRequestMessage> &request);
    void setAlive(bool alive);
    void handleRemoteSilence();
    bool teleReqEnabled() const;
    bool positionFixed() const;
    void stopFirstFixCheck();
    std::shared_ptr<KovTimerTaskManager> timerTaskMgr() const;

    VehicleControllerType m_type = Local;
    QString m_vehicleCode;
    int m_vehicleId = -1;
    // Written by heartbeats in the GUI thread, read by resends in the queue's thread.
    mutable std::mutex m_addressMutex;
    QString m_address;
    OskAppController *m_appCtrler = nullptr;
    std::shared_ptr<LinkManager> m_linkManager;
    bool m_setuped = false;

    std::mutex m_seqMutex;
    quint8 m_seq = 1;
    RynRequestTimings m_requestTimings;

    std::shared_ptr<RynLinkLossStats> m_linkLossStats;
    std::shared_ptr<RynMissionsController> m_missionsCtrler;
    std::shared_ptr<RynCustomNameFieldsConfigManager> m_customNameFieldsConfigMgr;
    std::shared_ptr<RynTelemetryController> m_teleCtrler;
    std::shared_ptr<VehicleAlertController> m_alertCtrler;
    std::shared_ptr<RynParamsController> m_paramsCtrler;
    std::shared_ptr<FirmwareUpdateController> m_firmwareUpdateCtrler;
    // The target outlives the queue: the destructor stops the queue before either goes.
    std::unique_ptr<VehicleTimeoutTarget> m_timeoutTarget;
    std::shared_ptr<RynRequestQueueManager> m_requestQueue;

    bool m_alive = false;
    bool m_removed = false;
    QTimer *m_remoteSilenceTimer = nullptr; // Qt child; remote vehicles only
    int m_remoteLostAfterMs = kRemoteLostAfterMs;
    std::weak_ptr<OskToolBox> m_toolBox;
    std::weak_ptr<OskEventReporter> m_eventReporter;
    std::weak_ptr<IOskConsole> m_console;
    std::weak_ptr<OskLoginManager> m_loginMgr;

    std::shared_ptr<KovTimerTaskHandle> m_firstFixTask;
    int m_firstFixTickCount = 0;
};
