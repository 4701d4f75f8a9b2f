/*
 * Runs a firmware update as a chain of events on the GUI thread. updateFirmware checks the start
 * conditions and starts a delay timer; the timer sends the reset command, and from then on each
 * good acknowledgement triggers the next request: image information, then packet after packet,
 * then the wait for the final acknowledgement. m_pendingRequest, m_step and m_running tell the
 * handlers which events still belong to the update, so late ones are dropped. Apart from
 * destruction, every ending goes through setUpdateResult, which clears the state before it
 * reports.
 */
#include "VelmoraCore/firmware/FirmwareUpdateController.h"

#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoFirmwareUpdateProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

namespace {
// Given to each request of the update, whether reset, information or data.
constexpr quint8 kMaxResendCount = 2;

// For log lines: what it carries may come from outside.
std::string firmwareText(const QString &value)
{
    return KovLogText::escaped(value);
}
} // namespace

// Holds the vehicle only weakly, so an update never keeps a vehicle alive; each step has to lock
// the pointer and cope with null.
FirmwareUpdateController::FirmwareUpdateController(const std::shared_ptr<VehicleController> &vehicle, QObject *parent)
    : QObject(parent)
    , m_vehicle(vehicle)
{
    FirmwareEnums::registerMetaTypes();
    m_finalAckTimer = new QTimer(this);
    // Left repeating, unlike the reset timer: the final wait is counted in ticks of this interval.
    m_finalAckTimer->setInterval(m_finalAckIntervalMs);
    connect(m_finalAckTimer, &QTimer::timeout, this, &FirmwareUpdateController::handleFinalAckTimeout);
    m_resetTimer = new QTimer(this);
    m_resetTimer->setSingleShot(true);
    m_resetTimer->setInterval(kResetDelayMs);
    connect(m_resetTimer, &QTimer::timeout, this, &FirmwareUpdateController::sendResetCommand);
    // The timers are made before this return because setFinalAckTiming and setUpdateResult use
    // them without a null check.
    if (!vehicle)
        return;
    connect(vehicle.get(), &VehicleController::rynPFrameReceived, this,
            &FirmwareUpdateController::handleRynPFrameReceived);
    connect(vehicle.get(), &VehicleController::rynAckTimeout, this, &FirmwareUpdateController::handleRynAckTimeout);
    if (MultiVehicleManager *vehicles = vehicle->multiVehicleMgr())
        connect(vehicles, &MultiVehicleManager::vehicleLeft, this, &FirmwareUpdateController::handleVehicleLeft);
}

// Ends a running update without setUpdateResult, as there is no state left worth clearing. The
// exchange lowers the flag before the signal, so a slot that asks isRunning gets false.
// Connections are still intact while this body runs.
FirmwareUpdateController::~FirmwareUpdateController()
{
    // Goes with its vehicle: the page waiting for the end must still hear it.
    if (m_running.exchange(false)) {
        spdlog::warn("<UpdateFirmware> update failed, the vehicle went away during the update");
        emit updateFinished(FirmwareEnums::FailedBadVehicle);
    }
}

// Both figures are raised where needed: (0, 0) becomes 1 and 1, (3000, 1000) becomes 3000 and
// 3000. With an interval of 0 the elapsed time would never grow, and the final wait would never
// end.
void FirmwareUpdateController::setFinalAckTiming(int intervalMs, int maxMs)
{
    m_finalAckIntervalMs = std::max(intervalMs, 1);
    m_finalAckMaxMs = std::max(maxMs, m_finalAckIntervalMs);
    m_finalAckTimer->setInterval(m_finalAckIntervalMs);
}

// Records the step and reports it. current and total count packets only during UploadingData; the
// other steps pass 0 of 1 or 1 of 1. handleFinalAckTimeout and handleRynPFrameReceived go by
// m_step, so it is set before the signal.
void FirmwareUpdateController::setUpdateStep(FirmwareEnums::UpdateStep step, int current, int total, bool emitSignal)
{
    m_step = step;
    spdlog::info("<UpdateFirmware> update step changed, step = {}", int(step));
    if (emitSignal)
        emit updateStepAndProgressChanged(step, current, total);
}

// The common end of an update, good or bad. The signal comes last, after all clearing, so that a
// slot of updateFinished can start the next update at once; emitted earlier, that start would be
// refused as busy. m_step and m_firmwarePath keep their last values until a new start overwrites
// them.
void FirmwareUpdateController::setUpdateResult(FirmwareEnums::UpdateResult result, bool emitSignal)
{
    stopFinalAckWait();
    // An update can end while the reset delay is still running, for example when the vehicle
    // leaves. Without this stop the reset command would still go out.
    m_resetTimer->stop();
    // From here a late answer or time-out of the old request matches nothing and is ignored.
    m_pendingRequest.reset();
    m_running = false;
    m_firmwareData.clear();
    m_totalSize = 0;
    m_totalFrameCount = 0;
    m_ackedFrameCount = 0;
    // Undoes the switch-off in updateFirmware. Each ending has to come through here, or telemetry
    // requests stay off.
    if (const auto vehicle = m_vehicle.lock())
        vehicle->setTeleReqEnable(true);
    spdlog::info("<UpdateFirmware> update ret changed, ret = {}", int(result));
    if (emitSignal)
        emit updateFinished(result);
}

// Starts an update or refuses it. A refusal changes nothing and emits no signal, so the return
// value is all the caller gets. After Ok the outcome arrives only through updateFinished.
FirmwareEnums::UpdateStartupResult FirmwareUpdateController::updateFirmware(const QString &firmPath,
                                                                            unsigned int firmInfoTimeoutMs,
                                                                            unsigned int resetCommandTimeoutMs)
{
    if (m_running) {
        spdlog::warn("<UpdateFirmware> update firmware running, cannot start update firmware repeat. ret = {}", 1);
        return FirmwareEnums::UpdateStartupResult::FailedBusy;
    }
    const auto vehicle = m_vehicle.lock();
    if (!VehicleUtil::checkVehicleValid(vehicle)) {
        spdlog::warn("<UpdateFirmware> update firmware can not startup, because vehicle not valid. ret = {}", 2);
        return FirmwareEnums::UpdateStartupResult::FailedVehicleNotValid;
    }
    const QFileInfo info(firmPath);
    // An image whose packet count does not fit its 16 bits would be announced wrongly.
    if (!info.exists() || !info.isFile() || info.size() == 0 || info.size() > kMaxImageSize) {
        spdlog::warn("<UpdateFirmware> update firmware can not startup, because firmware not valid. firmware "
                     "filepath = {}, ret = {}",
                     firmwareText(firmPath), 3);
        return FirmwareEnums::UpdateStartupResult::FailedFirmFileNotValid;
    }

    // Raised before the first signal, so a slot that tries to start another update is told it is
    // busy.
    m_running = true;
    // Shorter waits would time a vehicle out while it is still erasing.
    m_firmInfoTimeoutMs = std::max(firmInfoTimeoutMs, kMinAckTimeoutMs);
    m_resetCommandTimeoutMs = std::max(resetCommandTimeoutMs, kMinAckTimeoutMs);
    spdlog::info("<UpdateFirmware> start update firmware, firmPath = {}, firmInfoCommandTimeoutMs = {}, "
                 "resetCommandTimeoutMs = {}",
                 firmwareText(firmPath), m_firmInfoTimeoutMs, m_resetCommandTimeoutMs);
    setUpdateStep(FirmwareEnums::Reset, 0, 1);
    vehicle->setTeleReqEnable(false);
    // Only the path is kept. The file's size is taken again after the reset, and its contents are
    // read once the vehicle has accepted the image information.
    m_firmwarePath = firmPath;
    // Nothing has been sent yet when this returns; sendResetCommand runs kResetDelayMs later.
    m_resetTimer->start();
    return FirmwareEnums::UpdateStartupResult::Ok;
}

// The manager reports every vehicle that leaves, so others are filtered out by comparing pointers.
// The pending request is taken off the vehicle's queue before setUpdateResult, which drops the
// pointer needed for that.
void FirmwareUpdateController::handleVehicleLeft(std::shared_ptr<VehicleController> vehicle)
{
    if (!m_running || !vehicle || vehicle != m_vehicle.lock())
        return;
    spdlog::warn("<UpdateFirmware> update failed, the vehicle left during the update");
    // The vehicle object may live on a while; its queue must not go on resending the packet.
    if (m_pendingRequest)
        vehicle->removeRynPFrameReq(m_pendingRequest);
    setUpdateStep(FirmwareEnums::Finished, 1, 1);
    setUpdateResult(FirmwareEnums::FailedBadVehicle);
}

bool FirmwareUpdateController::sendRequest(const std::shared_ptr<_RynPFrame_t> &frame, unsigned int timeoutMs)
{
    const auto vehicle = m_vehicle.lock();
    if (!vehicle)
        return false;
    // Stored before sending, so that an answer or time-out arriving during the send call is
    // already recognised as ours.
    m_pendingRequest =
        RynCmdRequestMessage::create(frame, RynCmdAckCheckMode::ResultCode, 0, 0, timeoutMs, kMaxResendCount);
    // A send the link refused stays queued and is resent; it ends by acknowledgement or time-out.
    vehicle->sendRynPFrameReq(m_pendingRequest);
    return true;
}

// Runs when the reset delay ends. The vehicle may have been destroyed meanwhile, so it is locked
// again rather than taken over from updateFirmware.
void FirmwareUpdateController::sendResetCommand()
{
    spdlog::warn("<UpdateFirmware> send reset command");
    const auto vehicle = m_vehicle.lock();
    if (!vehicle) {
        spdlog::warn("<UpdateFirmware> send reset command failed, vehicle is not valid");
        setUpdateResult(FirmwareEnums::FailedBadVehicle);
        return;
    }
    auto frame = std::make_shared<_RynPFrame_t>();
    RynProtoFirmwareUpdateProcesser::packResetCommandPFrame(*frame, static_cast<quint8>(vehicle->vehicleId()),
                                                            vehicle->genSeqId());
    sendRequest(frame, m_resetCommandTimeoutMs);
}

void FirmwareUpdateController::handleRynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                                       std::shared_ptr<RynCmdRequestMessage> request)
{
    Q_UNUSED(link)
    if (!frame)
        return;
    // The final acknowledgement answers no request and must be handled before the request check
    // below, which would drop it. It counts only in WaitingFinalAck; one that arrives in an
    // earlier step is ignored.
    if (frame->msg_id == RynProtoMsgId::FirmwareFinalAck) {
        if (m_running && m_step == FirmwareEnums::WaitingFinalAck)
            processVehicleFinalAck(*frame);
        return;
    }
    // The vehicle also delivers answers to requests of other senders, and frames without a
    // request. Only the answer to the current request moves the update on.
    if (!request || request != m_pendingRequest)
        return;
    // Cleared before the answer is processed, because processing usually sends the next request
    // and stores it here; clearing afterwards would wipe that one.
    m_pendingRequest.reset();
    switch (frame->msg_id) {
    case RynProtoMsgId::FirmwareReset: processResetCommandAck(*frame); break;
    case RynProtoMsgId::FirmwareInfo: processSendFirmInfoAck(*frame); break;
    case RynProtoMsgId::FirmwareData: processSendFirmDataAck(*frame); break;
    default: break;
    }
}

void FirmwareUpdateController::processResetCommandAck(const _RynPFrame_t &frame)
{
    const int result = VehicleCmdResult::resultOf(frame);
    if (result != 0) {
        spdlog::warn("<UpdateFirmware> update failed, because reset failed, reset ret = {}", result);
        setUpdateResult(FirmwareEnums::FailedReset);
        return;
    }
    // The file may have changed since the start, so its size is checked again before it is
    // announced. QFileInfo gives 0 for a file that no longer exists.
    const qint64 size = QFileInfo(m_firmwarePath).size();
    if (size <= 0 || size > kMaxImageSize) {
        spdlog::warn("<UpdateFirmware> update failed, firmware file {} is gone or too large now",
                     firmwareText(m_firmwarePath));
        setUpdateResult(FirmwareEnums::FailedReadFirmwareFile);
        return;
    }
    m_totalSize = static_cast<quint32>(size);
    // Rounds up to whole packets: 1024 bytes make 2, 1025 bytes make 2 + 1 = 3. The limit above
    // keeps the result within 65535, so the cast loses nothing.
    m_totalFrameCount = static_cast<quint16>(size / kFrameDataSize + (size % kFrameDataSize != 0 ? 1 : 0));
    spdlog::warn("<UpdateFirmware> send firmware info, totalSize = {}, totalFrameCount = {}, filePath = {}",
                 m_totalSize, m_totalFrameCount, firmwareText(m_firmwarePath));
    const auto vehicle = m_vehicle.lock();
    if (!vehicle) {
        spdlog::warn("<UpdateFirmware> send firmware info failed, vehicle is not valid");
        setUpdateResult(FirmwareEnums::FailedBadVehicle);
        return;
    }
    auto infoFrame = std::make_shared<_RynPFrame_t>();
    RynProtoFirmwareUpdateProcesser::packFirmInfoPFrame(*infoFrame, static_cast<quint8>(vehicle->vehicleId()),
                                                        vehicle->genSeqId(), m_totalFrameCount, m_totalSize);
    sendRequest(infoFrame, m_firmInfoTimeoutMs);
}

// The image is loaded only after the vehicle has accepted its size and packet count. Preparing
// resets the acknowledged count, so the first upload progress is 0 of the total.
void FirmwareUpdateController::processSendFirmInfoAck(const _RynPFrame_t &frame)
{
    const int result = VehicleCmdResult::resultOf(frame);
    if (result != 0) {
        spdlog::warn("<UpdateFirmware> update failed, because write firminfo ack failed, ret = {}", result);
        setUpdateResult(FirmwareEnums::FailedSendFirmInfo);
        return;
    }
    setUpdateStep(FirmwareEnums::PrepareData, 0, 1);
    if (!prepareFirmwareData()) {
        spdlog::warn("<UpdateFirmware> update failed, firmware file read error");
        setUpdateResult(FirmwareEnums::FailedReadFirmwareFile);
        return;
    }
    setUpdateStep(FirmwareEnums::UploadingData, m_ackedFrameCount, m_totalFrameCount);
    checkAddSendFirmDataFrame();
}

bool FirmwareUpdateController::prepareFirmwareData()
{
    spdlog::info("<UpdateFirmware> begin prepare firmware data, file = {}", firmwareText(m_firmwarePath));
    // Only a regular file: a pipe picked by mistake would hold the GUI thread. A file that has
    // grown past the announced size is refused unread.
    KovInputLimits::ReadResult read = KovInputLimits::readRegularFile(m_firmwarePath, qint64(m_totalSize));
    if (!read.ok()) {
        spdlog::warn("<UpdateFirmware> prepare firmware data failed, can not open firmware file({}), error: {};",
                     firmwareText(m_firmwarePath), KovInputLimits::readErrorString(read).toStdString());
        return false;
    }
    m_firmwareData = std::move(read.data);
    // The read limit catches a file that has grown, this one that has shrunk: with 1025 bytes
    // announced and 1000 read, the packet count would no longer fit the data.
    if (m_firmwareData.size() != qsizetype(m_totalSize)) {
        spdlog::warn("<UpdateFirmware> prepare firmware data failed, tatalSize({}) != totalData.size({})", m_totalSize,
                     m_firmwareData.size());
        return false;
    }
    m_ackedFrameCount = 0;
    spdlog::info("<UpdateFirmware> end prepare firmware data, file = {}, totalSize = {}, totalFrameCount = {}",
                 firmwareText(m_firmwarePath), m_totalSize, m_totalFrameCount);
    return true;
}

// Called once after preparing and again after each acknowledged packet. With 3 packets, counts 0,
// 1 and 2 send the next one, and 3 starts the final wait.
void FirmwareUpdateController::checkAddSendFirmDataFrame()
{
    if (m_ackedFrameCount < m_totalFrameCount) {
        sendNextFirmwareDataFrame();
        return;
    }
    spdlog::info("<UpdateFirmware> send firmware data finished");
    setUpdateStep(FirmwareEnums::WaitingFinalAck, 0, 1);
    startFinalAckWait();
}

void FirmwareUpdateController::sendNextFirmwareDataFrame()
{
    const auto vehicle = m_vehicle.lock();
    if (!vehicle) {
        spdlog::warn("<UpdateFirmware> send firmware data failed, vehicle is not valid");
        setUpdateStep(FirmwareEnums::Idle, 0, 1);
        setUpdateResult(FirmwareEnums::FailedBadVehicle);
        return;
    }
    // Packets are numbered from 0, so the number acknowledged so far is also the index of the next
    // one.
    const quint16 index = m_ackedFrameCount;
    const qsizetype offset = qsizetype(index) * kFrameDataSize;
    // Only the last packet can be shorter. For 1025 bytes, index 2 starts at offset 1024 and has
    // min(512, 1) = 1 byte. The length is never 0, because the index stays below the rounded-up
    // packet count.
    const auto length = static_cast<quint16>(std::min<qsizetype>(kFrameDataSize, m_firmwareData.size() - offset));
    auto frame = std::make_shared<_RynPFrame_t>();
    const quint16 frameLength = RynProtoFirmwareUpdateProcesser::packFirmDataPFrame(
        *frame, static_cast<quint8>(vehicle->vehicleId()), vehicle->genSeqId(), index,
        reinterpret_cast<const uint8_t *>(m_firmwareData.constData() + offset), length);
    spdlog::info("<UpdateFirmware> <SendData> firmData index = {}, dataLen = {}, frameLen = {}", index, length,
                 frameLength);
    // Data packets use a fixed time-out; the two the caller passes to updateFirmware apply to the
    // reset and information requests.
    sendRequest(frame, kDataAckTimeoutMs);
}

void FirmwareUpdateController::processSendFirmDataAck(const _RynPFrame_t &frame)
{
    const int result = VehicleCmdResult::resultOf(frame);
    if (result != 0) {
        spdlog::warn("<UpdateFirmware> update failed, because firm data ack failed, ret = {}", result);
        setUpdateStep(FirmwareEnums::Finished, 1, 1);
        // The same value as for a packet that timed out; the log line tells the two apart.
        setUpdateResult(FirmwareEnums::FailedSendFirmDataAckTimeout);
        return;
    }
    // Cannot wrap: sending stops once the count equals the total, which is at most 65535.
    ++m_ackedFrameCount;
    setUpdateStep(FirmwareEnums::UploadingData, m_ackedFrameCount, m_totalFrameCount);
    checkAddSendFirmDataFrame();
}

void FirmwareUpdateController::startFinalAckWait()
{
    m_finalAckElapsedMs = 0;
    m_finalAckTimer->start();
    spdlog::info("<UpdateFirmware> start waiting final ack, interval = {} ms, max = {} ms", m_finalAckIntervalMs,
                 m_finalAckMaxMs);
}

// Also called by setUpdateResult for updates that never reached the final wait, so it has to work
// with the timer idle.
void FirmwareUpdateController::stopFinalAckWait()
{
    if (m_finalAckTimer->isActive())
        m_finalAckTimer->stop();
    m_finalAckElapsedMs = 0;
}

void FirmwareUpdateController::handleFinalAckTimeout()
{
    if (!m_running || m_step != FirmwareEnums::WaitingFinalAck)
        return;
    // Adds up nominal ticks, not clock time. With 3000 and 30000 ms, the ninth tick gives 27000
    // and waits on, and the tenth gives 30000 and ends the update. A maximum that is no multiple
    // is overshot: 10000 ends at 12000.
    m_finalAckElapsedMs += m_finalAckIntervalMs;
    spdlog::info("<UpdateFirmware> waiting final ack, elapsed = {} ms, max = {} ms", m_finalAckElapsedMs,
                 m_finalAckMaxMs);
    // The cast keeps the value, since setFinalAckTiming never lets the maximum fall below 1.
    if (m_finalAckElapsedMs < quint32(m_finalAckMaxMs))
        return;
    spdlog::warn("<UpdateFirmware> update failed, because final ack timeout after {} ms", m_finalAckElapsedMs);
    setUpdateStep(FirmwareEnums::Finished, 1, 1);
    setUpdateResult(FirmwareEnums::FailedFinalAckTimeout);
}

// Ends the update with the vehicle's verdict, where 0 means success. The step signal goes out
// before updateFinished, so listeners see Finished first and the result after it.
void FirmwareUpdateController::processVehicleFinalAck(const _RynPFrame_t &frame)
{
    stopFinalAckWait();
    setUpdateStep(FirmwareEnums::Finished, 1, 1);
    const int result = VehicleCmdResult::resultOf(frame);
    if (result == 0) {
        spdlog::info("<UpdateFirmware> update success");
        setUpdateResult(FirmwareEnums::Success);
        return;
    }
    spdlog::warn("<UpdateFirmware> update failed, because final ack failed, ret = {}", result);
    setUpdateResult(FirmwareEnums::FailedFinalAck);
}

// Ends the update when its current request has run out of time. The vehicle reports time-outs of
// other requests too, so the pointer comparison decides, and the message id then selects the
// result for the phase that failed.
void FirmwareUpdateController::handleRynAckTimeout(std::shared_ptr<RynCmdRequestMessage> request)
{
    if (!request || request != m_pendingRequest)
        return;
    m_pendingRequest.reset();
    FirmwareEnums::UpdateResult result = FirmwareEnums::FailedInnerErr;
    switch (request->msgId()) {
    case RynProtoMsgId::FirmwareReset:
        spdlog::warn("<UpdateFirmware> update failed, because reset timeout");
        result = FirmwareEnums::FailedResetTimeout;
        break;
    case RynProtoMsgId::FirmwareInfo:
        spdlog::warn("<UpdateFirmware> update failed, because firmInfo ack timeout");
        result = FirmwareEnums::FailedSendFirmInfoAckTimeout;
        break;
    case RynProtoMsgId::FirmwareData:
        spdlog::warn("<UpdateFirmware> update failed, because firmData ack timeout");
        result = FirmwareEnums::FailedSendFirmDataAckTimeout;
        break;
    default: return;
    }
    setUpdateStep(FirmwareEnums::Finished, 1, 1);
    setUpdateResult(result);
}
