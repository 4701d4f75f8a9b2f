#include "VelmoraCore/telemetry/RynTelemetryController.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynRowTimeText.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTeleRequestScheduler.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "KovCore/csv/KovCsvFile.h"
#include "KovCore/task/KovTimerTaskManager.h"
#include "KovCore/task/KovTurnBatch.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QMetaMethod>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

constexpr int kFailedSendsPerWarning = 25;
constexpr qint64 kStatsLogIntervalMs = 5000;
const QLatin1Char kCellSeparator('\t');
// The file object only checks the separator against its own; cells are tab-separated.
const QString kRowSeparator = QStringLiteral(",");

} // namespace

struct RynTelemetryController::RecorderQueue
{
    std::mutex mutex;
    std::condition_variable condition; // rows pending, or the end asked for
    std::condition_variable ended;     // the writer is done
    QByteArray pendingRows;            // under the mutex
    bool running = true;               // under the mutex
    bool writerDone = false;           // under the mutex
    // Set once the writer ends (or never started); from then on no row is built or queued.
    std::atomic<bool> writerEnded{false};
    // Set when the stop stopped waiting: the logger may be gone by the time the writer ends.
    std::atomic<bool> abandoned{false};
};

RynTelemetryController::RynTelemetryController(const std::shared_ptr<VehicleController> &vehicle,
                                               OskAppController *appCtrler, const std::weak_ptr<OskToolBox> &toolBox)
    : QObject(nullptr)
    , m_vehicle(vehicle)
    , m_vehicleForTick(vehicle.get())
    , m_vehicleId(vehicle ? vehicle->vehicleId() : -1)
    , m_appCtrler(appCtrler)
    , m_toolBox(toolBox)
    , m_ahrsDataItem(std::make_shared<RynAhrsDataItem>())
    , m_posDataItem(std::make_shared<RynPosDataItem>())
    , m_targetDataItem(std::make_shared<RynTargetStabilizeDataItem>())
    , m_rcDataItem(std::make_shared<RynRcDataItem>())
    , m_flightStatusDataItem(std::make_shared<RynFlightStatusDataItem>())
    , m_resDataItem(std::make_shared<RynTeleResDataItem>())
{
    qRegisterMetaType<std::shared_ptr<RynTeleBaseDataItem>>();
    m_recordedElements = allTeleDataElements();

    m_teleRequestFrame = std::make_shared<_RynPFrame_t>();
    RynProtoHelper::packRynProtoFrame(*m_teleRequestFrame, RynProtoRegistry::kStationId,
                                      static_cast<uint8_t>(m_vehicleId), 0, RynProtoMsgId::TeleRequest, {});

    updateAllowMaxTeleLostDuration();
    connect(this, &RynTelemetryController::teleDataRecvingOverTime, this,
            &RynTelemetryController::processTeleDataRecvingOverTime);

    // Items are members; a lambda holding their shared pointers would keep them alive in a cycle.
    const auto forward = [this](const std::shared_ptr<RynTeleBaseDataItem> &item) {
        RynTeleBaseDataItem *raw = item.get();
        connect(raw, &RynTeleBaseDataItem::dataChanged, this, [this, raw](int role) {
            emit teleDataUpdated(raw->selfPointer(), role);
            noteTeleDataChanged(raw, role);
        });
    };
    forward(m_ahrsDataItem);
    forward(m_posDataItem);
    forward(m_targetDataItem);
    forward(m_rcDataItem);
    forward(m_flightStatusDataItem);
    forward(m_resDataItem);

    // Recorder: the folder, the title, then the writer.
    m_recorder = std::make_shared<RecorderQueue>();
    const QString userDataPath = OskSettings::getInstance()->userDataPath();
    QString folder;
    if (!userDataPath.isEmpty()) {
        folder = userDataPath + QStringLiteral("/flightData");
        QDir().mkpath(folder);
    }
    m_dataFileTitle = setupDataFileTitle();
    if (!folder.isEmpty() && QDir(folder).exists()) {
        m_flightDataFilePath = folder
                               + QStringLiteral("/Flight_%1_%2.xlsx")
                                     .arg(m_vehicleId)
                                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")));
        m_writerThread =
            std::make_unique<std::thread>(&RynTelemetryController::processWritingDataRowsToFile, m_recorder,
                                          m_flightDataFilePath, m_dataFileTitle.toUtf8() + '\n');
    } else {
        spdlog::warn("flightData filePath dir is not exist: {}", folder.toStdString());
        m_recorder->writerEnded.store(true);
    }
}

RynTelemetryController::~RynTelemetryController()
{
    leaveFlushTurn();
    setTeleReqEnable(false);
    stopRecorder();
}

// The controllers of one thread whose views wait for changes: one queued flush a turn serves
// them all. Made with the thread's first waiting controller, gone with the last one holding it.
struct RynTelemetryController::FlushTurn : std::enable_shared_from_this<FlushTurn>
{
    std::vector<RynTelemetryController *> waiting;
    std::vector<RynTelemetryController *> flushing; // an entry is cleared when its controller goes
    KovTurnBatch batch{KovTurnBatch::Mode::Queued, [this](KovTurnBatch::Turn &) { flushAll(); }};

    static std::shared_ptr<FlushTurn> ofThisThread()
    {
        thread_local std::weak_ptr<FlushTurn> current;
        std::shared_ptr<FlushTurn> turn = current.lock();
        if (!turn) {
            turn = std::make_shared<FlushTurn>();
            current = turn;
        }
        return turn;
    }

    void flushAll()
    {
        // A receiver may end the last controller that holds this turn.
        const std::shared_ptr<FlushTurn> keep = shared_from_this();
        // Taken first: a receiver may feed frames of its own, which then wait for the next turn.
        flushing.swap(waiting);
        for (std::size_t i = 0; i < flushing.size(); ++i) {
            if (RynTelemetryController *controller = flushing[i])
                controller->flushTeleDataChanges();
        }
        flushing.clear();
    }
};

void RynTelemetryController::noteTeleDataChanged(RynTeleBaseDataItem *item, int role)
{
    // Nobody follows this vehicle's views (in a fleet, all but the shown one): nothing to keep.
    static const QMetaMethod changedSignal = QMetaMethod::fromSignal(&RynTelemetryController::teleDataChanged);
    if (!isSignalConnected(changedSignal))
        return;
    // A burst of frames brings many changes of one item within one event-loop turn; the views
    // need only the last, so each item and role is reported once, after the turn that changed it.
    const PendingChange change{item, role};
    if (std::find(m_pendingChanges.begin(), m_pendingChanges.end(), change) == m_pendingChanges.end())
        m_pendingChanges.push_back(change);
    if (m_waitingForFlush)
        return;
    m_waitingForFlush = true;
    m_flushTurn = FlushTurn::ofThisThread();
    m_flushTurn->waiting.push_back(this);
    m_flushTurn->batch.mark();
}

void RynTelemetryController::leaveFlushTurn()
{
    if (!m_flushTurn)
        return;
    FlushTurn &turn = *m_flushTurn;
    std::replace(turn.flushing.begin(), turn.flushing.end(), this, static_cast<RynTelemetryController *>(nullptr));
    if (m_waitingForFlush) {
        m_waitingForFlush = false;
        turn.waiting.erase(std::remove(turn.waiting.begin(), turn.waiting.end(), this), turn.waiting.end());
    }
    m_flushTurn.reset();
}

void RynTelemetryController::flushTeleDataChanges()
{
    m_waitingForFlush = false;
    // Taken first: a receiver may feed frames of its own, which then wait for the next turn.
    std::vector<PendingChange> changes;
    changes.swap(m_pendingChanges);
    for (const PendingChange &change : changes)
        emit teleDataChanged(change.item->selfPointer(), change.role);
    // The list's room is kept for the next turn unless a receiver already started a new one.
    if (m_pendingChanges.empty()) {
        changes.clear();
        m_pendingChanges.swap(changes);
    }
}

QList<std::shared_ptr<RynTeleDataElement>> RynTelemetryController::allTeleDataElements() const
{
    QList<std::shared_ptr<RynTeleDataElement>> elements;
    elements.reserve(126);
    elements.append(m_ahrsDataItem->dataElementList());
    elements.append(m_posDataItem->dataElementList());
    elements.append(m_targetDataItem->dataElementList());
    elements.append(m_rcDataItem->dataElementList());
    elements.append(m_flightStatusDataItem->dataElementList());
    elements.append(m_resDataItem->dataElementList());
    return elements;
}

void RynTelemetryController::setResCustomNameFields(const std::vector<std::shared_ptr<RynCustomNameField>> &fields)
{
    m_resDataItem->setCustomNameFields(fields);
}

// ---- Requests -------------------------------------------------------------------------------

void RynTelemetryController::setTeleReqEnable(bool enable)
{
    const bool enabled = m_teleReqEnabled.load();
    if (enable == enabled)
        return;
    spdlog::info("RynTelemetryController::setTeleReqEnable from {} to {}", enabled, enable);
    if (enable) {
        m_teleReqEnabled.store(true);
        startTeleReqTimerTask(true);
        if (!m_requestScheduler)
            m_teleReqEnabled.store(false);
        return;
    }
    m_teleReqEnabled.store(false);
    m_teleSilenceMs.store(0);
    m_ticksWithoutFrame.store(0);
    m_teleFrameRecvOk.store(true);
    stopTeleReqTimerTask();
    // Requests stop when the link closes or the vehicle goes: what was recorded reaches the file now.
    handOverBatch();
}

void RynTelemetryController::setTeleReqInterval(int intervalMs)
{
    if (intervalMs < kMinReqIntervalMs || intervalMs > kMaxReqIntervalMs)
        return;
    spdlog::info("<Tele> set req interval to {} ms", intervalMs);
    m_teleReqInterval.store(intervalMs);
    updateAllowMaxTeleLostDuration();
    if (m_teleReqEnabled.load()) {
        startTeleReqTimerTask(false);
        if (!m_requestScheduler)
            m_teleReqEnabled.store(false);
    }
}

void RynTelemetryController::handleLinkClosed()
{
    setTeleReqEnable(false);
    if (m_teleReportState.load() != ReportReceiving)
        return;
    m_teleReportState.store(ReportLost);
    emit teleDataReportStateChanged(ReportLost);
}

void RynTelemetryController::updateAllowMaxTeleLostDuration()
{
    m_allowMaxTeleLostDuration.store(m_teleReqInterval.load() * m_allowedLostCount.load());
}

void RynTelemetryController::startTeleReqTimerTask(bool requestAtOnce)
{
    stopTeleReqTimerTask();
    const auto toolBox = m_toolBox.lock();
    const auto taskMgr = toolBox ? toolBox->timerTaskMgr() : nullptr;
    if (!taskMgr) {
        spdlog::warn("telemetry: cannot start tele req timer, timer task manager unavailable");
        return;
    }
    m_msSinceRequest = 0;
    if (requestAtOnce && sendAllTeleDataRequest())
        openTeleWindow();

    // One timer per link asks all its vehicles; without a vehicle or link this one has its own.
    const auto vehicle = m_vehicle.lock();
    const void *link = vehicle && vehicle->linkManager() ? static_cast<const void *>(vehicle->linkManager().get())
                                                         : static_cast<const void *>(this);
    m_requestScheduler = RynTeleRequestScheduler::forLink(link, taskMgr);
    m_requestScheduler->join(this, m_teleReqInterval.load(), [this] { onTeleReqPeriodicTick(); });
}

void RynTelemetryController::stopTeleReqTimerTask()
{
    if (m_requestScheduler) {
        // Waits for a tick in progress: after this the controller and its vehicle may go.
        m_requestScheduler->leave(this);
        m_requestScheduler.reset();
    }
    m_windowOpen.store(false);
    m_windowReceived.store(false);
}

bool RynTelemetryController::sendAllTeleDataRequest()
{
    // The pool tick never takes a strong reference: the vehicle stops the tick before it goes.
    if (m_vehicle.expired() || !m_vehicleForTick)
        return false;
    return m_vehicleForTick->sendRynPFrame(m_teleRequestFrame);
}

void RynTelemetryController::openTeleWindow()
{
    m_vehicleForTick->markTelemetryWindowStartedForStats();
    m_windowOpen.store(true);
    m_windowReceived.store(false);
}

void RynTelemetryController::onTeleReqPeriodicTick()
{
    if (!m_teleReqEnabled.load() || m_vehicle.expired())
        return;

    const int interval = m_teleReqInterval.load();
    const int silence = m_teleSilenceMs.fetch_add(interval) + interval;
    const unsigned int ticks = m_ticksWithoutFrame.fetch_add(1) + 1;
    if (ticks >= static_cast<unsigned int>(m_allowedLostCount.load()))
        m_teleFrameRecvOk.store(false);

    const int allowed = m_allowMaxTeleLostDuration.load();
    if (silence >= allowed && m_teleReportState.load() == ReportReceiving) {
        spdlog::debug("tele data lost over {} ms", allowed);
        emit teleDataRecvingOverTime();
    }

    // A vehicle that does not answer is asked about once a second until it answers again; the
    // window of the last request stays open until the next one, so a late answer still counts.
    m_msSinceRequest += interval;
    if (ticks >= static_cast<unsigned int>(m_allowedLostCount.load()) && m_msSinceRequest < kSilentReqIntervalMs) {
        countSkippedPeriodAsSilent();
        return;
    }
    m_msSinceRequest = 0;

    settleCurrentTeleWindowForStats();

    if (!sendAllTeleDataRequest()) {
        if (++m_failedSendCount >= kFailedSendsPerWarning) {
            m_failedSendCount = 0;
            spdlog::warn("telemetry loss stats: tele request send failed repeatedly, window denominator will not grow");
        }
        return;
    }
    openTeleWindow();
    m_failedSendCount = 0;
}

// A period the vehicle was not asked in went by without telemetry all the same (a frame would
// have ended the back-off): a silent window of its own, so asking less often does not make the
// loss look smaller. Only behind a request that went out, as a failed send opens no window.
void RynTelemetryController::countSkippedPeriodAsSilent()
{
    if (!m_windowOpen.load() || m_vehicle.expired())
        return;
    m_vehicleForTick->markTelemetryWindowStartedForStats();
    m_vehicleForTick->markTelemetryWindowSilentForStats();
}

void RynTelemetryController::settleCurrentTeleWindowForStats()
{
    if (!m_windowOpen.load())
        return;
    const bool received = m_windowReceived.load();
    m_windowOpen.store(false);
    if (m_vehicle.expired())
        return;
    if (received)
        m_vehicleForTick->markTelemetryWindowActiveForStats();
    else
        m_vehicleForTick->markTelemetryWindowSilentForStats();

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastStatsLogMs != 0 && now - m_lastStatsLogMs < kStatsLogIntervalMs)
        return;
    m_lastStatsLogMs = now;
    const RynLinkLossStatsSnapshot stats = m_vehicleForTick->linkLossStats();
    spdlog::debug("telemetry loss stats: windows={}, silent={}, active={}, rate={:.2f}%, settled={}",
                  stats.downTelemetryWindowCount, stats.downTelemetrySilentWindowCount,
                  stats.downTelemetryActiveWindowCount, stats.downTelemetrySilentRate * 100,
                  received ? "active" : "silent");
}

void RynTelemetryController::processTeleDataRecvingOverTime()
{
    if (!m_teleReqEnabled.load())
        return;
    if (m_teleSilenceMs.load() >= m_allowMaxTeleLostDuration.load()) {
        m_teleSilenceMs.store(0);
        setTeleReportState(ReportLost);
        return;
    }
    spdlog::info("need not process teleDataRecvingOverTime,becase teleData may be recovery, or has been processed");
}

void RynTelemetryController::setTeleReportState(int state)
{
    if (m_teleReportState.load() == state)
        return;
    if (state == ReportLost && !m_teleReqEnabled.load())
        return;
    m_teleReportState.store(state);
    emit teleDataReportStateChanged(state);
}

// ---- Frames ---------------------------------------------------------------------------------

void RynTelemetryController::feedTeleDataPFrame(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *link)
{
    Q_UNUSED(link)
    if (!frame || m_vehicle.expired() || frame->tx_id != m_vehicleId)
        return;

    void (RynTelemetryController::*handler)(const _RynPFrame_t &) = nullptr;
    switch (frame->msg_id) {
    case RynProtoMsgId::TeleAhrs: handler = &RynTelemetryController::handleAhrsDataPFrame; break;
    case RynProtoMsgId::TelePos: handler = &RynTelemetryController::handlePosDataPFrame; break;
    case RynProtoMsgId::TeleTargetStabilize: handler = &RynTelemetryController::handleTargetStabilizeDataPFrame; break;
    case RynProtoMsgId::TeleRC: handler = &RynTelemetryController::handleRcDataPFrame; break;
    case RynProtoMsgId::TeleFlightStatus: handler = &RynTelemetryController::handleFlightStatusPFrame; break;
    case RynProtoMsgId::TeleComprehensive: handler = &RynTelemetryController::handleComprehensiveDataPFrame; break;
    case RynProtoMsgId::TeleRes: handler = &RynTelemetryController::handleResDataPFrame; break;
    default: return;
    }

    if (m_windowOpen.load())
        m_windowReceived.store(true);
    m_teleSilenceMs.store(0);
    setTeleReportState(ReportReceiving);
    m_ticksWithoutFrame.store(0);
    m_teleFrameRecvOk.store(true);

    (this->*handler)(*frame);
    if (!m_outOfRangeLogged)
        logFiguresOutOfRangeOnce();
}

// Views show such figures as unknown and the record keeps them; one line per vehicle says why,
// however many frames carry them.
void RynTelemetryController::logFiguresOutOfRangeOnce()
{
    const RynTeleBaseDataItem *items[] = {m_ahrsDataItem.get(), m_posDataItem.get(),          m_targetDataItem.get(),
                                          m_rcDataItem.get(),   m_flightStatusDataItem.get(), m_resDataItem.get()};
    if (std::none_of(std::begin(items), std::end(items), [](const auto *item) { return item->outOfRangeSeen(); }))
        return;
    m_outOfRangeLogged = true;
    QByteArray figures;
    for (const auto &element : std::as_const(m_recordedElements)) {
        if (!element->outOfRange())
            continue;
        if (!figures.isEmpty())
            figures += ", ";
        figures += element->name().toUtf8() + ' ';
        element->appendRecordedValueUtf8(figures);
    }
    spdlog::warn("<Tele> vehicle {} sends figures no vehicle can have, shown as unknown: {}", m_vehicleId,
                 figures.toStdString());
}

// A payload shorter than its message still shows the vehicle is there, but is not decoded: zeros
// in its place would read as lost links and positions.
void RynTelemetryController::handleAhrsDataPFrame(const _RynPFrame_t &frame)
{
    RynProtoAhrsData_t data;
    if (!RynProtoTeleProcesser::parseAhrsData(frame, data))
        return;
    ++m_decodedFrameCount;
    m_ahrsDataItem->updateProtoData(data);
}

void RynTelemetryController::handlePosDataPFrame(const _RynPFrame_t &frame)
{
    RynProtoPosData_t data;
    if (!RynProtoTeleProcesser::parsePosData(frame, data))
        return;
    ++m_decodedFrameCount;
    m_posDataItem->updateProtoData(data);
}

void RynTelemetryController::handleTargetStabilizeDataPFrame(const _RynPFrame_t &frame)
{
    RynProtoTargetStabilizeData_t data;
    if (!RynProtoTeleProcesser::parseTargetStabilizeData(frame, data))
        return;
    ++m_decodedFrameCount;
    m_targetDataItem->updateProtoData(data);
}

void RynTelemetryController::handleRcDataPFrame(const _RynPFrame_t &frame)
{
    RynProtoRCData_t data;
    if (!RynProtoTeleProcesser::parseRCData(frame, data))
        return;
    ++m_decodedFrameCount;
    m_rcDataItem->updateProtoData(data);
}

void RynTelemetryController::handleFlightStatusPFrame(const _RynPFrame_t &frame)
{
    RynProtoFlightStatusData_t data;
    if (!RynProtoTeleProcesser::parseFlightStatusData(frame, data))
        return;
    ++m_decodedFrameCount;
    m_flightStatusDataItem->updateProtoData(data);
    appendDataRow();
}

void RynTelemetryController::handleComprehensiveDataPFrame(const _RynPFrame_t &frame)
{
    RynProtoComprehensiveData_t data;
    if (!RynProtoTeleProcesser::parseComprehensiveData(frame, data))
        return;
    ++m_decodedFrameCount;
    m_ahrsDataItem->updateFromComprehensiveData(data);
    m_posDataItem->updateFromComprehensiveData(data);
    m_targetDataItem->updateFromComprehensiveData(data);
    m_rcDataItem->updateFromComprehensiveData(data);
    m_flightStatusDataItem->updateFromComprehensiveData(data);
}

void RynTelemetryController::handleResDataPFrame(const _RynPFrame_t &frame)
{
    RynProtoResData_t data;
    if (!RynProtoTeleProcesser::parseResData(frame, data))
        return;
    ++m_decodedFrameCount;
    m_resDataItem->updateProtoData(data);
}

// ---- Recorder -------------------------------------------------------------------------------

QString RynTelemetryController::setupDataFileTitle() const
{
    QString title = tr("时间");
    for (const auto &element : m_recordedElements) {
        title += kCellSeparator;
        title += element->name();
    }
    return title;
}

void RynTelemetryController::appendDataRow()
{
    if (m_recorder->writerEnded.load())
        return;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (m_dataRowBatch.isEmpty())
        m_dataRowBatch.reserve((qMax(m_lastRowLength, m_dataFileTitle.size()) + 32) * kRowsPerBatch);
    const qsizetype rowStart = m_dataRowBatch.size();
    // The same for every vehicle while the second lasts: made once for all of them.
    thread_local RynRowTimeText rowTime;
    m_dataRowBatch += rowTime.prefix(nowMs / 1000);
    const int millis = int(nowMs % 1000);
    const char milliDigits[3] = {char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)};
    m_dataRowBatch.append(milliDigits, 3);
    // Numbers go straight into the row's bytes: the elements' own texts are written only for views.
    // With a fleet, a vehicle's elements have left the cache since its last frame: each is asked
    // for a few elements ahead, so the row waits for memory once instead of once per cell.
    constexpr qsizetype kPrefetchAhead = 8;
    const qsizetype cells = m_recordedElements.size();
    for (qsizetype i = 0; i < std::min(kPrefetchAhead, cells); ++i)
        __builtin_prefetch(m_recordedElements.at(i).get());
    for (qsizetype i = 0; i < cells; ++i) {
        if (i + kPrefetchAhead < cells)
            __builtin_prefetch(m_recordedElements.at(i + kPrefetchAhead).get());
        m_dataRowBatch += kCellSeparator.toLatin1();
        m_recordedElements.at(i)->appendRecordedValueUtf8(m_dataRowBatch);
    }
    m_dataRowBatch += '\n';
    m_lastRowLength = m_dataRowBatch.size() - rowStart;
    if (++m_dataRowBatchRows >= kRowsPerBatch)
        handOverBatch();
}

void RynTelemetryController::handOverBatch()
{
    if (m_dataRowBatch.isEmpty())
        return;
    if (!m_recorder->writerEnded.load())
        appendDataRowsToFile(m_dataRowBatch);
    m_dataRowBatch.clear();
    m_dataRowBatchRows = 0;
}

void RynTelemetryController::appendDataRowsToFile(const QByteArray &rows)
{
    {
        std::lock_guard<std::mutex> lock(m_recorder->mutex);
        m_recorder->pendingRows += rows;
    }
    m_recorder->condition.notify_all();
}

void RynTelemetryController::processWritingDataRowsToFile(std::shared_ptr<RecorderQueue> queue, QString filePath,
                                                          QByteArray title)
{
    const std::string path = filePath.toStdString();
    const auto end = [&queue] {
        queue->writerEnded.store(true);
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            queue->writerDone = true;
            queue->pendingRows.clear();
        }
        queue->ended.notify_all();
    };

    KovCsvFile file;
    file.setFilePath(filePath);
    // Unbuffered: each row is on disk once written, so a crash loses nothing handed over.
    file.setOpenMode(file.openMode() | QIODeviceBase::Unbuffered);
    // Only a file of this folder: a FIFO in its place would take the rows and then hold the writer
    // (and the quit that waits for it) in a write for ever; a link would carry them elsewhere.
    file.setOwnFolderOnly(true);
    if (!file.open()) {
        spdlog::warn("<Tele> flight data file not opened: {}, error: {}; nothing is recorded", path,
                     file.getLastErrorString().toStdString());
        end();
        return;
    }

    // A refused write (a full disk) costs the rows that did not fit, never a torn one: the file
    // keeps whole lines only. It is said once when it starts, with the reason, and once when the
    // file takes rows again, with the count lost; a title that did not fit goes before the next rows.
    QByteArray unwrittenTitle = title;
    bool failing = false;
    quint64 lostRows = 0;
    const auto writeLines = [&](const QByteArray &rows) {
        const qsizetype titleBytes = unwrittenTitle.size();
        const QByteArray lines = titleBytes > 0 ? unwrittenTitle + rows : rows;
        qsizetype kept = 0;
        if (file.writeUtf8Lines(lines, &kept)) {
            unwrittenTitle.clear();
            if (failing && !queue->abandoned.load())
                spdlog::warn("<Tele> flight data recording resumed: {}, rows lost: {}", path, lostRows);
            failing = false;
            lostRows = 0;
            return;
        }
        if (kept >= titleBytes)
            unwrittenTitle.clear();
        const qsizetype rowsKept = std::max<qsizetype>(kept - titleBytes, 0);
        lostRows += quint64(rows.count('\n') - QByteArrayView(rows).first(rowsKept).count('\n'));
        if (!failing && !queue->abandoned.load())
            spdlog::warn("<Tele> flight data rows not written: {}, error: {}", path,
                         file.getLastErrorString().toStdString());
        failing = true;
    };
    writeLines(QByteArray());

    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        queue->condition.wait(lock, [&queue] { return !queue->running || !queue->pendingRows.isEmpty(); });
        while (!queue->pendingRows.isEmpty()) {
            QByteArray rows;
            rows.swap(queue->pendingRows);
            lock.unlock();
            // One write for the whole hand-over: the same lines, one system call.
            writeLines(rows);
            lock.lock();
        }
        if (!queue->running)
            break;
    }
    lock.unlock();
    if (failing && lostRows > 0 && !queue->abandoned.load())
        spdlog::warn("<Tele> flight data file closed: {}, rows lost: {}", path, lostRows);
    file.close();
    end();
}

void RynTelemetryController::stopRecorder()
{
    // Nothing handed over is dropped: the open batch joins the pending rows, and the writer
    // writes them all before it ends.
    handOverBatch();
    bool done = true;
    {
        std::unique_lock<std::mutex> lock(m_recorder->mutex);
        m_recorder->running = false;
        m_recorder->condition.notify_all();
        if (m_writerThread)
            done = m_recorder->ended.wait_for(lock, std::chrono::milliseconds(kWriterStopWaitMs),
                                              [this] { return m_recorder->writerDone; });
    }
    if (m_writerThread && m_writerThread->joinable()) {
        if (done) {
            m_writerThread->join();
        } else {
            // Held up in a write (a stalled disk): the quit does not wait for it. It shares nothing
            // with this controller but the queue it holds itself, and ends with the process.
            spdlog::warn("<Tele> flight data writer still busy after {} ms, left to finish on its own: {}",
                         kWriterStopWaitMs, m_flightDataFilePath.toStdString());
            m_recorder->abandoned.store(true);
            m_writerThread->detach();
        }
    }
    m_writerThread.reset();
    m_recorder->writerEnded.store(true);
}
