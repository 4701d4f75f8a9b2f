#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/params/RynParamsEnums.h"
#include "VelmoraAccount/VelmoraAccountEnums.h"
#include "VelmoraProtocol/messages/RynProtoParamsTypes.h"

#include <QMap>
#include <QSet>
#include <QObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct _RynPFrame_t;
struct GenerateVehicleCodeReq;
class IOskConsole;
class KovAbstractLink;
class OskLoginManager;
class OskToolBox;
class RynBasicParamsDataItem;
class RynCmdRequestMessage;
struct RynCustomNameField;
class RynFixedPosCtrlParamsDataItem;
class RynFixedStabCtrlParamsDataItem;
class RynPosCtrlParamsDataItem;
class RynResParamsDataItem;
class RynStabCtrlParamsDataItem;
class VehicleController;

// One vehicle's parameters: reads and writes its six parameter groups, resets them all, walks the
// accelerometer and compass calibrations and keeps the vehicle code (read from the vehicle,
// activated for cloud reports, regenerated through the backend and written back).
//
// Every request goes through the vehicle's request queue and ends in exactly one response signal:
// the vehicle's answer, -2001 for an answer of the wrong size, 5000 when none came in time, or 3
// at once for a vehicle that cannot be commanded (a remote one). Values that do not fit the wire
// are refused before anything is sent. GUI thread only; backend answers arrive there too.
class VELMORACORE_EXPORT RynParamsController : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 kAckTimeoutMs = 2000;
    static constexpr quint32 kCaliAckTimeoutMs = 60000;
    static constexpr quint8 kMaxResendCount = 2;
    static constexpr int kVehicleCodeBackendFailed = 5001;
    static constexpr int kVehicleNotAlive = -2004;

    // One parameter group: its message and its two answers, and for the four groups of twenty
    // gains what a gain form needs to read, write, export and rebind one.
    struct Group
    {
        quint8 msgId;
        void (RynParamsController::*readResp)(int);
        void (RynParamsController::*writeResp)(int);
        const char *abortText;
        // Gain groups only; null elsewhere.
        const char *name = nullptr;   // "StabilizeCtrl": its parameter file member and range settings
        const char *logTag = nullptr; // "<Stabilize>", in the form's log lines
        bool attitude = false;        // roll, pitch and heading gains; else position gains
        void (RynParamsController::*read)() = nullptr;
        // The twenty gains as shown, in gain order (that of the wire and of the file member).
        QVector<float> (*gains)(const RynParamsController &) = nullptr;
        // Keeps the shown gains in the group's data item and sends their wire integers.
        void (*write)(RynParamsController &, const QVector<float> &shown, const QVector<int64_t> &wire) = nullptr;
    };
    static const Group *findGroup(quint8 msgId);
    // Multirotor attitude and position, fixed-wing attitude and position, in that order.
    static const QVector<const Group *> &gainGroups();

    explicit RynParamsController(const std::shared_ptr<VehicleController> &vehicle, QObject *parent = nullptr);
    ~RynParamsController() override;

    // Acknowledgement waits of parameter and code requests and of calibration steps; for tests
    // that cannot wait the real figures.
    void setRequestTimeouts(quint32 ackTimeoutMs, quint32 caliAckTimeoutMs);

    // Weak references; an empty argument keeps the previous one.
    void setOskConsole(const std::shared_ptr<IOskConsole> &console);
    void setToolBox(const std::shared_ptr<OskToolBox> &toolBox);
    void setLoginManager(const std::shared_ptr<OskLoginManager> &loginManager);
    void setResParamsCustomNameFields(const std::vector<std::shared_ptr<RynCustomNameField>> &fields);

    std::shared_ptr<RynBasicParamsDataItem> basicParamsDataItem() const { return m_basicParams; }
    std::shared_ptr<RynStabCtrlParamsDataItem> stabCtrlParamsDataItem() const { return m_stabCtrlParams; }
    std::shared_ptr<RynPosCtrlParamsDataItem> posCtrlParamsDataItem() const { return m_posCtrlParams; }
    std::shared_ptr<RynResParamsDataItem> resParamsDataItem() const { return m_resParams; }
    std::shared_ptr<RynFixedStabCtrlParamsDataItem> fixedStabCtrlParamsDataItem() const
    {
        return m_fixedStabCtrlParams;
    }
    std::shared_ptr<RynFixedPosCtrlParamsDataItem> fixedPosCtrlParamsDataItem() const { return m_fixedPosCtrlParams; }

    void readBasicParams();
    void readStabCtrlParams();
    void readPosCtrlParams();
    void readFixedStabCtrlParams();
    void readFixedPosCtrlParams();
    void readResParams();
    // The six groups in one batch; batchReadingParams() stays true until all six have answered
    // or timed out.
    void readAllParams();
    bool batchReadingParams() const { return m_batchReadingParams; }

    // The overloads with a wire struct send its integers; those without send what the item holds.
    // Neither changes the item.
    void writeBasicParams(const RynProtoBasicParamsWire_t &wire);
    void writeBasicParams();
    void writeStabCtrlParams(const RynProtoAttitudeGainWire_t &wire);
    void writeStabCtrlParams();
    void writePosCtrlParams(const RynProtoPositionGainWire_t &wire);
    void writePosCtrlParams();
    void writeFixedStabCtrlParams(const RynProtoAttitudeGainWire_t &wire);
    void writeFixedStabCtrlParams();
    void writeFixedPosCtrlParams(const RynProtoPositionGainWire_t &wire);
    void writeFixedPosCtrlParams();
    void writeResParams(const RynProtoResParamsWire_t &wire);
    void writeResParams();

    void resetAllParams();

    // Whether the group of this message id has been read from the vehicle since this controller
    // (the vehicle's joining) began; until then its item holds defaults, not the vehicle's values.
    bool groupReadFromVehicle(quint8 msgId) const { return m_groupsReadFromVehicle.contains(msgId); }

    // Vehicle type code -> its name, in ascending code order.
    static const QMap<int, QString> &getRynTypeMap();

    RynParamsEnums::CaliAccMeterOpRet calibrateAccMeter(RynProtoAccMeterCalibrateStep step);
    RynParamsEnums::CaliMagComOpRet calibrateMagCompass(RynProtoMagCompassCalibrateStep step);
    void resetCaliAccMeter();
    void resetCaliMagCom();
    int accMeterCaliStep() const { return m_accMeterCaliStep; }
    int accMeterCaliRet() const { return m_accMeterCaliRet; }
    int magComCaliStep() const { return m_magComCaliStep; }
    int magComCaliRet() const { return m_magComCaliRet; }

    void readVehicleCode();
    // The backend generates a new code, which is written into the vehicle; it becomes this
    // controller's code, and active, only once the vehicle has acknowledged it.
    void resetVehicleCode(const GenerateVehicleCodeReq &request);
    QString vehicleCode() const { return m_vehicleCode; }
    bool vehicleCodeIsActive() const { return m_vehicleCodeIsActive; }

signals:
    void basicParamsReadResp(int result);
    void basicParamsWriteResp(int result);
    void stabCtrlParamsReadResp(int result);
    void stabCtrlParamsWriteResp(int result);
    void posCtrlParamsReadResp(int result);
    void posCtrlParamsWriteResp(int result);
    void resParamsReadResp(int result);
    void resParamsWriteResp(int result);
    void fixedStabCtrlParamsReadResp(int result);
    void fixedStabCtrlParamsWriteResp(int result);
    void fixedPosCtrlParamsReadResp(int result);
    void fixedPosCtrlParamsWriteResp(int result);
    void caliAccMeterResp(int step, int result);
    void caliMagCompassResp(int step, int result);
    void resetAllParamsResp(int result);
    void vehicleCodeReadResp(int result);
    void vehicleCodeWriteResp(int result);
    // (0, 200) written and acknowledged; (-2004, 0) vehicle not alive; (5001, backend code) no
    // code generated; otherwise the vehicle's answer to the write with 200.
    void vehicleCodeResetResp(int result, int backendCode);
    void vehicleMqttActivated(bool activated);

private slots:
    void handleRynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                 std::shared_ptr<RynCmdRequestMessage> request);
    void mockCaliAccMeterResult(int step, int unused);
    void mockCaliMagComResult(int step, int unused);
    void handleLoginStateChanged(VelmoraAccountEnums::LoginState state);
    void handleRynAckTimeout(const std::shared_ptr<RynCmdRequestMessage> &request);

private:
    using Packer = std::function<quint16(_RynPFrame_t &frame, quint8 rxId, quint8 seq)>;

    static bool isReadRequest(quint8 msgId, const RynCmdRequestMessage &request);
    void sendRead(quint8 msgId);
    void sendWrite(const Group &group, const Packer &packer);
    // false when nothing was sent: no vehicle, a remote one (answered with 3 at once) or a frame
    // the packer refused.
    bool sendRequest(quint8 msgId, const Packer &packer, bool read, quint32 timeoutMs, const QString &consoleText);
    // Answers the request of msgId (and, for a calibration, step) with result at once.
    void respond(quint8 msgId, bool read, int step, int result);
    void decodeGroup(quint8 msgId, const _RynPFrame_t &frame);
    void countBatchRead();
    void handleCaliAck(quint8 msgId, const _RynPFrame_t &frame, const RynCmdRequestMessage &request);
    void handleVehicleCodeRead(const _RynPFrame_t &frame);
    void handleVehicleCodeWriteAck(const _RynPFrame_t &frame);
    void migrateVehicleIdAfterBasicWrite(const _RynPFrame_t &frame);
    void requestActivateVehicleCode();
    void writeVehicleCode(const QString &code);
    void setTeleReqEnable(bool enable);

    std::weak_ptr<VehicleController> m_vehicleCtrler;
    std::shared_ptr<RynBasicParamsDataItem> m_basicParams;
    std::shared_ptr<RynStabCtrlParamsDataItem> m_stabCtrlParams;
    std::shared_ptr<RynPosCtrlParamsDataItem> m_posCtrlParams;
    std::shared_ptr<RynResParamsDataItem> m_resParams;
    std::shared_ptr<RynFixedStabCtrlParamsDataItem> m_fixedStabCtrlParams;
    std::shared_ptr<RynFixedPosCtrlParamsDataItem> m_fixedPosCtrlParams;
    int m_accMeterCaliStep = 0;
    int m_accMeterCaliRet = 0;
    int m_magComCaliStep = 0;
    int m_magComCaliRet = 0;
    QString m_vehicleCode;
    // Generated by the backend and on its way into the vehicle.
    QString m_pendingVehicleCode;
    std::weak_ptr<IOskConsole> m_console;
    bool m_vehicleCodeIsActive = false;
    std::weak_ptr<OskToolBox> m_toolBox;
    std::weak_ptr<OskLoginManager> m_loginMgr;
    bool m_batchReadingParams = false;
    QSet<quint8> m_groupsReadFromVehicle;
    int m_pendingBatchReads = 0;
    quint32 m_ackTimeoutMs = kAckTimeoutMs;
    quint32 m_caliAckTimeoutMs = kCaliAckTimeoutMs;
};
