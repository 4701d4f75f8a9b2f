#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/firmware/FirmwareEnums.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

struct _RynPFrame_t;
class KovAbstractLink;
class QTimer;
class RynCmdRequestMessage;
class VehicleController;

// Writes a firmware image into one vehicle, stop-and-wait: a reset command (0xA1), the image's
// size and packet count (0xA2), the image in packets of 512 bytes (0xA3), each sent once its
// predecessor is acknowledged, then a wait for the vehicle's unasked final acknowledgement (0xA4)
// after it has flashed itself. Telemetry requests to the vehicle stay off while it runs.
//
// Every started update ends in exactly one updateFinished, also when its vehicle leaves or goes
// away. GUI thread only.
class VELMORACORE_EXPORT FirmwareUpdateController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFrameDataSize = 512;
    // The packet count travels in 16 bits.
    static constexpr qint64 kMaxImageSize = qint64(65535) * kFrameDataSize;
    static constexpr unsigned int kMinAckTimeoutMs = 1000;
    static constexpr unsigned int kDataAckTimeoutMs = 2000;
    static constexpr int kResetDelayMs = 1000;
    static constexpr int kFinalAckIntervalMs = 3000;
    static constexpr int kFinalAckMaxMs = 30000;

    FirmwareUpdateController(const std::shared_ptr<VehicleController> &vehicle, QObject *parent = nullptr);
    ~FirmwareUpdateController() override;

    // Time-outs below kMinAckTimeoutMs are raised to it.
    FirmwareEnums::UpdateStartupResult updateFirmware(const QString &firmPath, unsigned int firmInfoTimeoutMs,
                                                      unsigned int resetCommandTimeoutMs);
    bool isRunning() const { return m_running.load(); }

    // How long the final acknowledgement is waited for, in ticks of intervalMs; for tests that
    // cannot wait the real figures.
    void setFinalAckTiming(int intervalMs, int maxMs);

public slots:
    // An update of a vehicle that left the station ends at once.
    void handleVehicleLeft(std::shared_ptr<VehicleController> vehicle);

signals:
    void updateStepAndProgressChanged(FirmwareEnums::UpdateStep step, int current, int total);
    void updateFinished(FirmwareEnums::UpdateResult result);

private slots:
    void sendResetCommand();
    void handleRynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                 std::shared_ptr<RynCmdRequestMessage> request);
    void handleRynAckTimeout(std::shared_ptr<RynCmdRequestMessage> request);
    void handleFinalAckTimeout();

private:
    bool prepareFirmwareData();
    void processResetCommandAck(const _RynPFrame_t &frame);
    void processSendFirmInfoAck(const _RynPFrame_t &frame);
    void processSendFirmDataAck(const _RynPFrame_t &frame);
    void processVehicleFinalAck(const _RynPFrame_t &frame);
    void checkAddSendFirmDataFrame();
    void sendNextFirmwareDataFrame();
    void startFinalAckWait();
    void stopFinalAckWait();
    // false when the vehicle is gone or cannot queue requests.
    bool sendRequest(const std::shared_ptr<_RynPFrame_t> &frame, unsigned int timeoutMs);
    void setUpdateStep(FirmwareEnums::UpdateStep step, int current, int total, bool emitSignal = true);
    void setUpdateResult(FirmwareEnums::UpdateResult result, bool emitSignal = true);

    std::weak_ptr<VehicleController> m_vehicle;
    std::atomic<bool> m_running{false};
    FirmwareEnums::UpdateStep m_step = FirmwareEnums::Idle;
    QString m_firmwarePath;
    QByteArray m_firmwareData;
    quint32 m_totalSize = 0;
    quint16 m_totalFrameCount = 0;
    quint16 m_ackedFrameCount = 0;
    QTimer *m_finalAckTimer = nullptr;
    QTimer *m_resetTimer = nullptr;
    quint32 m_finalAckElapsedMs = 0;
    int m_finalAckIntervalMs = kFinalAckIntervalMs;
    int m_finalAckMaxMs = kFinalAckMaxMs;
    quint32 m_firmInfoTimeoutMs = 10000;
    quint32 m_resetCommandTimeoutMs = 2000;
    // The one request of this update awaiting its answer; answers and time-outs of any other
    // (one abandoned by an ended update) are ignored.
    std::shared_ptr<RynCmdRequestMessage> m_pendingRequest;
};
