#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct _RynPFrame_t;
struct RynCustomNameField;
class KovAbstractLink;
class OskAppController;
class OskToolBox;
class RynAhrsDataItem;
class RynFlightStatusDataItem;
class RynPosDataItem;
class RynRcDataItem;
class RynTargetStabilizeDataItem;
class RynTeleBaseDataItem;
class RynTeleDataElement;
class RynTeleRequestScheduler;
class RynTeleResDataItem;
class VehicleController;

// The telemetry side of one vehicle: asks it for all telemetry at a fixed period (from its link's
// request timer on the dispatcher's pool; about once a second while it does not answer), decodes
// its telemetry frames into the six items, decides from the silence between frames whether
// telemetry is received or lost, feeds the vehicle's link-loss statistics with one window per
// request period (asked or, while backed off, not), and records every flight status frame as a
// row of the vehicle's flight-data file.
//
// Lives in the GUI thread: construction, frames, setters, signals. The request tick runs on a
// pool thread and touches only atomics, the vehicle's send and its statistics marks; the vehicle
// stops the requests (which waits for a running tick) before anything of it goes, so the tick needs
// no strong reference and never owns the vehicle. The recorder's writer thread only writes the rows
// handed to it under the mutex.
class VELMORACORE_EXPORT RynTelemetryController : public QObject
{
    Q_OBJECT
public:
    enum ReportState {
        ReportNone = 0,
        ReportLost = 1,
        ReportReceiving = 2,
    };

    static constexpr int kDefaultReqIntervalMs = 200;
    static constexpr int kMinReqIntervalMs = 50;
    static constexpr int kMaxReqIntervalMs = 1000;
    static constexpr short kAllowedLostCount = 3;
    // How often a vehicle is asked while it does not answer (lost, or never heard from): anyone
    // can name a vehicle with one heartbeat, and the station must not keep sending its requests
    // at the full rate to whatever address that heartbeat gave.
    static constexpr int kSilentReqIntervalMs = 1000;
    static constexpr int kRowsPerBatch = 5;
    // How long the controller's end waits for its writer to write what was handed over; a writer
    // still held up in a write after that is left to finish on its own.
    static constexpr int kWriterStopWaitMs = 1000;

    RynTelemetryController(const std::shared_ptr<VehicleController> &vehicle, OskAppController *appCtrler,
                           const std::weak_ptr<OskToolBox> &toolBox);
    ~RynTelemetryController() override;

    std::shared_ptr<RynAhrsDataItem> ahrsDataItem() const { return m_ahrsDataItem; }
    std::shared_ptr<RynPosDataItem> posDataItem() const { return m_posDataItem; }
    std::shared_ptr<RynTargetStabilizeDataItem> targetStabilizeDataItem() const { return m_targetDataItem; }
    std::shared_ptr<RynRcDataItem> rcDataItem() const { return m_rcDataItem; }
    std::shared_ptr<RynFlightStatusDataItem> flightStatusDataItem() const { return m_flightStatusDataItem; }
    std::shared_ptr<RynTeleResDataItem> resDataItem() const { return m_resDataItem; }
    QList<std::shared_ptr<RynTeleDataElement>> allTeleDataElements() const;

    bool teleReqEnabled() const { return m_teleReqEnabled.load(); }
    int teleReqInterval() const { return m_teleReqInterval.load(); }
    bool currentTeleFrameRecvOk() const { return m_teleFrameRecvOk.load(); }
    // 0 nothing received yet, 1 lost, 2 receiving.
    int teleReportState() const { return m_teleReportState.load(); }
    int allowMaxTeleLostDuration() const { return m_allowMaxTeleLostDuration.load(); }
    // Telemetry frames of this vehicle decoded into its items so far.
    quint64 decodedFrameCount() const { return m_decodedFrameCount; }

    // Off always passes; on fails (stays off) without a timer-task manager.
    void setTeleReqEnable(bool enable);
    // 50..1000 ms; other values are ignored.
    void setTeleReqInterval(int intervalMs);
    // The link the vehicle was reached on has closed: requests stop, and telemetry that was being
    // received is lost (told as a state change), so the next frame on a new link counts again.
    void handleLinkClosed();
    void setResCustomNameFields(const std::vector<std::shared_ptr<RynCustomNameField>> &fields);

    // One frame of this vehicle, in the GUI thread; other senders and ids are dropped.
    void feedTeleDataPFrame(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link);

    // The recording of this controller ("Flight_<id>_<start>.xlsx"); empty when nothing is recorded.
    QString flightDataFilePath() const { return m_flightDataFilePath; }

signals:
    void teleDataReportStateChanged(int state);
    void teleDataRecvingOverTime();
    // For views: once per item and role after the event-loop turn in which the item changed,
    // however many frames changed it in that turn; the item then holds the last frame's values.
    void teleDataChanged(std::shared_ptr<RynTeleBaseDataItem> dataItem, int dataRole);
    // For what must see every frame (alerts, plots): at once, for every change of an item, while
    // the item holds that frame's values.
    void teleDataUpdated(std::shared_ptr<RynTeleBaseDataItem> dataItem, int dataRole);

public slots:
    void processTeleDataRecvingOverTime();

private:
    struct PendingChange
    {
        RynTeleBaseDataItem *item = nullptr; // one of the member items
        int role = 0;
        bool operator==(const PendingChange &other) const { return item == other.item && role == other.role; }
    };
    void noteTeleDataChanged(RynTeleBaseDataItem *item, int role);
    void flushTeleDataChanges();
    // One queued flush per event-loop turn serves every controller of the thread with changes.
    struct FlushTurn;
    void leaveFlushTurn();

    void handleAhrsDataPFrame(const _RynPFrame_t &frame);
    void handlePosDataPFrame(const _RynPFrame_t &frame);
    void handleTargetStabilizeDataPFrame(const _RynPFrame_t &frame);
    void handleRcDataPFrame(const _RynPFrame_t &frame);
    void handleFlightStatusPFrame(const _RynPFrame_t &frame);
    void handleComprehensiveDataPFrame(const _RynPFrame_t &frame);
    void handleResDataPFrame(const _RynPFrame_t &frame);

    void logFiguresOutOfRangeOnce();

    void onTeleReqPeriodicTick();
    bool sendAllTeleDataRequest();
    void setTeleReportState(int state);
    void settleCurrentTeleWindowForStats();
    void countSkippedPeriodAsSilent();
    void startTeleReqTimerTask(bool requestAtOnce);
    void stopTeleReqTimerTask();
    void updateAllowMaxTeleLostDuration();
    void openTeleWindow();

    // Recorder.
    QString setupDataFileTitle() const;
    void appendDataRow();
    void handOverBatch();
    void appendDataRowsToFile(const QByteArray &rows);
    // What the writer thread shares with the controller; the writer holds it too, so a writer
    // left behind at a stop (stuck in a write) never reaches into a controller that is gone.
    struct RecorderQueue;
    static void processWritingDataRowsToFile(std::shared_ptr<RecorderQueue> queue, QString filePath, QByteArray title);
    void stopRecorder();

    std::weak_ptr<VehicleController> m_vehicle;
    // For the pool tick only: valid while m_vehicle has not expired, and the vehicle stops the
    // tick before it goes.
    VehicleController *m_vehicleForTick = nullptr;
    int m_vehicleId = -1;
    OskAppController *m_appCtrler = nullptr;
    std::weak_ptr<OskToolBox> m_toolBox;
    // Set while requests run: the request timer of the vehicle's link, which runs this
    // controller's tick.
    std::shared_ptr<RynTeleRequestScheduler> m_requestScheduler;

    std::shared_ptr<RynAhrsDataItem> m_ahrsDataItem;
    std::shared_ptr<RynPosDataItem> m_posDataItem;
    std::shared_ptr<RynTargetStabilizeDataItem> m_targetDataItem;
    std::shared_ptr<RynRcDataItem> m_rcDataItem;
    std::shared_ptr<RynFlightStatusDataItem> m_flightStatusDataItem;
    std::shared_ptr<RynTeleResDataItem> m_resDataItem;
    // The items in recording order, their elements flattened once.
    QList<std::shared_ptr<RynTeleDataElement>> m_recordedElements;

    std::atomic<bool> m_teleReqEnabled{false};
    std::atomic<int> m_teleReportState{ReportNone};
    std::atomic<int> m_teleSilenceMs{0};
    std::atomic<int> m_allowMaxTeleLostDuration{kDefaultReqIntervalMs * kAllowedLostCount};
    std::atomic<int> m_teleReqInterval{kDefaultReqIntervalMs};
    std::atomic<unsigned int> m_ticksWithoutFrame{0};
    std::atomic<short> m_allowedLostCount{kAllowedLostCount};
    std::atomic<bool> m_teleFrameRecvOk{true};
    std::atomic<bool> m_windowOpen{false};
    std::atomic<bool> m_windowReceived{false};
    quint64 m_decodedFrameCount = 0;             // GUI thread
    bool m_outOfRangeLogged = false;             // GUI thread
    std::vector<PendingChange> m_pendingChanges; // in the order of their first change
    bool m_waitingForFlush = false;              // listed in m_flushTurn's waiting
    std::shared_ptr<FlushTurn> m_flushTurn;      // the turn of the thread it last waited in
    // Request task only (and its start, while no tick runs).
    qint64 m_lastStatsLogMs = 0;
    int m_failedSendCount = 0;
    int m_msSinceRequest = 0;

    // Recorder: batch and title in the GUI thread; pending rows in the queue, under its mutex.
    QString m_dataFileTitle;
    // The open batch: whole lines in UTF-8, each ended by a line break, as they go to the file.
    QByteArray m_dataRowBatch;
    int m_dataRowBatchRows = 0;
    qsizetype m_lastRowLength = 0;
    std::shared_ptr<RecorderQueue> m_recorder;
    std::unique_ptr<std::thread> m_writerThread;
    QString m_flightDataFilePath;                     // set before the writer starts, then only read
    std::shared_ptr<_RynPFrame_t> m_teleRequestFrame; // built once, shared read-only
};
