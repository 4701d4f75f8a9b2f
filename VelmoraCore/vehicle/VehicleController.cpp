#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraCore/app/OskEventReporter.h"
#include "VelmoraCore/console/IOskConsole.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraProtocol/messages/RynProtoCtrlCmdProcesser.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/request/RynCmdTimeoutEvent.h"
#include "VelmoraCore/request/RynRequestQueueManager.h"
#include "VelmoraCore/request/VehicleTimeoutTarget.h"
#include "KovCore/task/KovTimerTaskManager.h"
#include "VelmoraCore/vehicle/RynLinkLossStats.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

#include <spdlog/spdlog.h>

namespace {

constexpr quint8 kMsgHeartbeat = 0x00;
constexpr quint8 kMsgTeleRequest = 0x20;
constexpr quint8 kMsgTakeoff = 0x81;
constexpr quint8 kMsgSuspend = 0x82;
constexpr quint8 kMsgResume = 0x83;
constexpr quint8 kMsgLand = 0x84;
constexpr quint8 kMsgReturnHome = 0x85;
constexpr quint8 kMsgRunMission = 0x86;
constexpr quint8 kMsgFormation = 0x87;
constexpr quint8 kMsgIdleMotorDetect = 0x89;

// Vehicle event ids reported to the backend; formation and idle motor commands report none.
constexpr int kNoEvent = 0;
constexpr int kEventTakeoff = 1;
constexpr int kEventSuspend = 2;
constexpr int kEventResume = 3;
constexpr int kEventLand = 4;
constexpr int kEventReturnHome = 5;
constexpr int kEventRunMission = 6;
constexpr quint8 kIdleMotorDetectStart = 0x11;
constexpr int kFirstFixCheckIntervalMs = 500;
constexpr int kFirstFixMaxTicks = 10;
constexpr int kTeleReqIntervalBeforeSetupMs = 200;
constexpr int kTeleReportReceiving = 2;

QByteArray toByteArray(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray sendBytesOf(const _RynPFrame_t &frame)
{
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
    return toByteArray(bytes);
}

std::string hexOf(const QByteArray &bytes)
{
    return bytes.toHex().toStdString();
}

const char *const kNotSetupText = "Vehicle can not work, because not setuped.";
const char *const kFirstFixNotSetupText =
    "Vehicle can not check vehicle first position fixed after connected, because not setuped.";
const char *const kFirstFixEmitText =
    "Vehicle first position fixed after connected, emit vehicleFirstPositionFixedAfterConnected signal";

} // namespace

VehicleController::VehicleController(int vehicleId, const std::shared_ptr<LinkManager> &linkManager,
                                     OskAppController *appCtrler, QObject *parent)
    : QObject(nullptr),
      m_type(Local),
      m_vehicleId(vehicleId),
      m_appCtrler(appCtrler),
      m_linkManager(linkManager),
      m_linkLossStats(std::make_shared<RynLinkLossStats>())
{
    // Shared pointers own every vehicle; a Qt parent deleting it too would free it twice.
    Q_UNUSED(parent)
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<std::shared_ptr<RynCmdRequestMessage>>();
}

VehicleController::VehicleController(const QString &vehicleCode, OskAppController *appCtrler)
    : QObject(nullptr),
      m_type(Remote),
      m_vehicleCode(vehicleCode),
      m_vehicleId(-1),
      m_appCtrler(appCtrler),
      m_linkLossStats(std::make_shared<RynLinkLossStats>()),
      m_alive(true)
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<std::shared_ptr<RynCmdRequestMessage>>();
}

VehicleController::~VehicleController()
{
    qDebug(" VehicleController destroyed ------------");
    stopFirstFixCheck();
    if (m_linkManager && m_linkManager->frameRouter() && m_requestQueue)
        m_linkManager->frameRouter()->unregisterReceiver(m_requestQueue.get());
    // The queue's thread reads the time-out target, so the thread ends before the target goes.
    if (m_requestQueue)
        m_requestQueue->stop();
    m_requestQueue.reset();
    m_timeoutTarget.reset();
}

std::shared_ptr<VehicleController> VehicleController::createRemote(const QString &vehicleCode,
                                                                   OskAppController *appCtrler, QObject *parent)
{
    // The parent is not adopted: a remote vehicle has one owner kind, its shared pointers.
    Q_UNUSED(parent)
    return std::shared_ptr<VehicleController>(new VehicleController(vehicleCode, appCtrler));
}

void VehicleController::setup(const std::shared_ptr<OskToolBox> &toolBox)
{
    if (m_setuped)
        return;
    // The sub-controllers and the queue keep a weak reference to the vehicle.
    if (weak_from_this().expired()) {
        spdlog::error("<VehicleCtrler> setup refused, vehicle {} is not held by a shared pointer", m_vehicleId);
        return;
    }
    m_toolBox = toolBox;
    if (m_type == Remote)
        setupRemote();
    else
        setupLocal();
    m_setuped = true;
}

// Each sub-controller below is made as a shared object whose constructor takes shared_from_this()
// (kept weakly) and no Qt parent. The subsystems that build them fill in the marked places.
void VehicleController::setupRemote()
{
    // Application controller: m_missionsCtrler = m_appCtrler->missionsCtrler();
    // Telemetry: m_teleCtrler = RynTelemetryController(self, m_appCtrler, m_toolBox).
    // Alerts: m_alertCtrler = VehicleAlertController(self), bindTelemetryController(m_teleCtrler).
    // Parameters: m_paramsCtrler = RynParamsController(self).
    // Custom names: m_customNameFieldsConfigMgr = m_appCtrler->customNameFieldsConfigMgr(); when set,
    //   m_teleCtrler->setResCustomNameFields(resTeleFields()) and
    //   m_paramsCtrler->setResParamsCustomNameFields(resParamsFields()).
    // Firmware update: m_firmwareUpdateCtrler = FirmwareUpdateController(self).
    // Login: m_loginMgr = m_appCtrler->loginMgr(); m_paramsCtrler->setLoginManager / setToolBox.
    // Telemetry: m_teleCtrler->setTeleReqEnable(false): a remote vehicle is never polled.
}

void VehicleController::setupLocal()
{
    // Application controller: m_missionsCtrler = m_appCtrler->missionsCtrler();
    m_requestQueue = std::make_shared<RynRequestQueueManager>(shared_from_this());
    m_timeoutTarget = std::make_unique<VehicleTimeoutTarget>(this);
    // Telemetry, alerts, parameters, custom names, firmware update and login as in setupRemote.
    initConnect();
    // Telemetry: m_teleCtrler->setTeleReqEnable(true).
    m_requestQueue->start();
}

void VehicleController::initConnect()
{
    if (m_linkManager && m_linkManager->frameRouter()) {
        // Only this vehicle's frames, in arrival order, in the GUI thread.
        m_linkManager->frameRouter()->registerReceiver(m_vehicleId, m_requestQueue.get(),
                                                       &RynRequestQueueManager::handleRynPFrameReceived);
        // Telemetry: the router likewise -> RynTelemetryController::feedTeleDataPFrame.
    }
    connect(m_requestQueue.get(), &RynRequestQueueManager::rynPFrameReceived, this,
            &VehicleController::processRynPFrame);
    // Telemetry: teleDataReportStateChanged -> handleTeleDataReportStateChanged.
    // Custom names: resParamsFieldsRefreshed -> handleResParamsFieldsRefreshed,
    //   resTeleFieldsRefreshed -> handleResTeleFieldsRefreshed.
    // Parameters: RynParamsController::vehicleCodeReadResp -> vehicleCodeReadResp.
    connect(this, &VehicleController::vehicleFirstPositionFixedAfterConnectedTimerTriggered, this,
            &VehicleController::handleCheckVehicleFirstPositionFixedAfterConnectedTimerTriggered);
}

bool VehicleController::checkSetuped() const
{
    if (!m_setuped)
        spdlog::warn(kNotSetupText);
    return m_setuped;
}

QString VehicleController::address() const
{
    std::lock_guard<std::mutex> lock(m_addressMutex);
    return m_address;
}

void VehicleController::setAddress(const QString &address)
{
    std::lock_guard<std::mutex> lock(m_addressMutex);
    m_address = address;
}

MultiVehicleManager *VehicleController::multiVehicleMgr() const
{
    // Application controller: return m_appCtrler ? m_appCtrler->multiVehicleMgr() : nullptr;
    return nullptr;
}

void VehicleController::setEventReporter(const std::shared_ptr<OskEventReporter> &reporter)
{
    if (reporter)
        m_eventReporter = reporter;
}

void VehicleController::setOskConsole(const std::shared_ptr<IOskConsole> &console)
{
    if (!console)
        return;
    m_console = console;
    // Parameters: when m_paramsCtrler exists, m_paramsCtrler->setOskConsole(console).
}

QString VehicleController::vehicleCode() const
{
    if (m_type == Remote)
        return m_vehicleCode;
    if (!checkSetuped())
        return {};
    // Parameters: the code read from the vehicle, m_paramsCtrler->vehicleCode().
    return {};
}

bool VehicleController::vehicleCodeIsActive() const
{
    if (m_type == Remote)
        return true;
    if (!checkSetuped())
        return false;
    // Parameters: m_paramsCtrler->vehicleCodeActivated().
    return false;
}

int VehicleController::teleReqInterval() const
{
    if (!checkSetuped())
        return kTeleReqIntervalBeforeSetupMs;
    // Telemetry: m_teleCtrler->teleReqInterval() once the telemetry controller exists.
    return kTeleReqIntervalBeforeSetupMs;
}

void VehicleController::setTeleReqInterval(int intervalMs)
{
    if (!checkSetuped())
        return;
    // Telemetry: m_teleCtrler->setTeleReqInterval(intervalMs).
    Q_UNUSED(intervalMs)
}

void VehicleController::setTeleReqEnable(bool enable)
{
    if (!checkSetuped())
        return;
    // Switching off always passes; switching on waits while a route transfer
    // (m_missionsCtrler->isTransferring()) or a firmware update (m_firmwareUpdateCtrler->isRunning())
    // runs. Telemetry: then m_teleCtrler->setTeleReqEnable(enable).
    Q_UNUSED(enable)
}

void VehicleController::readVehicleCode()
{
    if (!checkSetuped())
        return;
    // Parameters: m_paramsCtrler->readVehicleCode().
}

quint8 VehicleController::genSeqId()
{
    std::lock_guard<std::mutex> lock(m_seqMutex);
    const quint8 seq = m_seq == 255 ? 1 : m_seq;
    m_seq = static_cast<quint8>(seq + 1);
    return seq;
}

bool VehicleController::sendRynPFrameReq(std::shared_ptr<RynCmdRequestMessage> request)
{
    return queueAndSend(request) == ReqSendResult::Sent;
}

VehicleController::ReqSendResult VehicleController::queueAndSend(const std::shared_ptr<RynCmdRequestMessage> &request)
{
    if (!request || !m_linkManager)
        return ReqSendResult::NotQueued;
    const RynCmdRequestMessage &current = request->currentRequest();
    if (!current.frame()) {
        spdlog::warn("<VehicleCtrler> request without frame not sent, cmd: {}", int(current.msgId()));
        return ReqSendResult::NotQueued;
    }
    // A frame sent without being queued would have its acknowledgement dropped and end in silence,
    // so nothing is sent unless the queue keeps the request.
    if (!m_requestQueue || !m_timeoutTarget) {
        spdlog::warn("<VehicleCtrler> request(seq = {}) not sent, vehicle {} has no request queue",
                     int(current.seq()), m_vehicleId);
        return ReqSendResult::NotQueued;
    }
    if (!m_requestQueue->appendRequest(request, m_timeoutTarget.get()))
        return ReqSendResult::NotQueued;

    const QByteArray bytes = sendBytesOf(*current.frame());
    spdlog::debug("<VehicleCtrler> send(1) ryn proto data(seq = {}): {}", int(current.seq()), hexOf(bytes));
    const bool sent = m_linkManager->sendToLink(bytes, udpSendAddress());
    // Counted through the queue, which then knows the request left and may count it lost.
    if (sent)
        m_requestQueue->markAckExpected(request);
    return sent ? ReqSendResult::Sent : ReqSendResult::QueuedNotSent;
}

bool VehicleController::sendRynPFrame(const std::shared_ptr<_RynPFrame_t> &frame)
{
    if (!m_linkManager || !frame)
        return false;
    const QByteArray bytes = sendBytesOf(*frame);
    if (frame->msg_id != kMsgHeartbeat && frame->msg_id != kMsgTeleRequest)
        spdlog::debug("<VehicleCtrler> send(2) ryn proto data(seq = {}): {}", int(frame->seq), hexOf(bytes));
    return m_linkManager->sendToLink(bytes, udpSendAddress());
}

bool VehicleController::sendRynData(const QByteArray &bytes)
{
    spdlog::debug("<VehicleCtrler> send(4) len = {}", bytes.size());
    if (!m_linkManager)
        return false;
    return m_linkManager->sendToSerialLink(bytes);
}

bool VehicleController::sendRynData(const unsigned char *bytes, unsigned short length)
{
    spdlog::debug("<VehicleCtrler> send(3) len = {}", length);
    if (!m_linkManager || (!bytes && length > 0))
        return false;
    return m_linkManager->sendToSerialLink(QByteArray(reinterpret_cast<const char *>(bytes), length));
}

QString VehicleController::udpSendAddress() const
{
    const QString stored = address();
    if (!m_linkManager || stored.isEmpty() || !m_linkManager->udpSocketLinkIsOpen())
        return stored;
    KovUdpSocketLink *udpLink = m_linkManager->udpSocketLink();
    const auto config = udpLink ? std::dynamic_pointer_cast<KovUdpSocketLinkConfig>(udpLink->linkConfig()) : nullptr;
    if (!config)
        return stored;

    const int colon = stored.lastIndexOf(QLatin1Char(':'));
    const bool hasPort = colon >= 1;
    const QString portText = hasPort ? stored.mid(colon + 1) : QString();
    const quint16 devicePort = config->deviceRecvPort();

    if (config->linkMode() == KovUdpSocketLinkConfig::Multicast && !config->multicastGroupAddress().isEmpty())
        return config->multicastGroupAddress() + QLatin1Char(':')
            + (devicePort != 0 ? QString::number(devicePort) : portText);
    if (devicePort != 0 && hasPort)
        return stored.left(colon) + QLatin1Char(':') + QString::number(devicePort);
    return stored;
}

RynLinkLossStatsSnapshot VehicleController::linkLossStats() const
{
    return m_linkLossStats ? m_linkLossStats->snapshot() : RynLinkLossStatsSnapshot{};
}

void VehicleController::resetLinkLossStats()
{
    if (!m_linkLossStats)
        return;
    spdlog::debug("<VehicleCtrler> reset link loss stats, vehicleId={}", m_vehicleId);
    m_linkLossStats->reset();
}

void VehicleController::markAckExpectedForStats()
{
    if (m_linkLossStats)
        m_linkLossStats->markAckExpected();
}

void VehicleController::markAckReceivedForStats()
{
    if (m_linkLossStats)
        m_linkLossStats->markAckReceived();
}

void VehicleController::markAckLostForStats()
{
    if (m_linkLossStats)
        m_linkLossStats->markAckLost();
}

void VehicleController::markTelemetryWindowStartedForStats()
{
    if (m_linkLossStats)
        m_linkLossStats->markTelemetryWindowStarted();
}

void VehicleController::markTelemetryWindowActiveForStats()
{
    if (m_linkLossStats)
        m_linkLossStats->markTelemetryWindowActive();
}

void VehicleController::markTelemetryWindowSilentForStats()
{
    if (m_linkLossStats)
        m_linkLossStats->markTelemetryWindowSilent();
}

// ---- Commands -------------------------------------------------------------------------------

void VehicleController::takeoff(unsigned short height, unsigned char speed)
{
    RynProtoTakeOffParams_t params;
    params.height = height;
    params.speed = speed;
    sendCommand(kMsgTakeoff, -1, kEventTakeoff, [params](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packTakeOffPFrame(frame, rxId, seq, params);
    });
}

void VehicleController::suspend()
{
    sendCommand(kMsgSuspend, -1, kEventSuspend, [](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packSuspendPFrame(frame, rxId, seq);
    });
}

void VehicleController::resume()
{
    sendCommand(kMsgResume, -1, kEventResume, [](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packResumePFrame(frame, rxId, seq);
    });
}

void VehicleController::land()
{
    sendCommand(kMsgLand, -1, kEventLand, [](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packLandPFrame(frame, rxId, seq);
    });
}

void VehicleController::returnHome(double latitude, double longitude, float altitude)
{
    RynProtoReturnParams_t params;
    params.lat = latitude;
    params.lon = longitude;
    params.height = altitude;
    params.reserved1 = 0;
    params.reserved2 = 0;
    sendCommand(kMsgReturnHome, -1, kEventReturnHome,
                [params](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
                    return RynProtoCtrlCmdProcesser::packReturnPFrame(frame, rxId, seq, params);
                });
}

void VehicleController::runMission()
{
    sendCommand(kMsgRunMission, -1, kEventRunMission, [](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packStartMissionPFrame(frame, rxId, seq);
    });
}

void VehicleController::startFormationFlight()
{
    sendCommand(kMsgFormation, 1, kNoEvent, [](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packFormationStartPFrame(frame, rxId, seq);
    });
}

void VehicleController::cancelFormationFlight()
{
    sendCommand(kMsgFormation, 0, kNoEvent, [](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packFormationCancelPFrame(frame, rxId, seq);
    });
}

void VehicleController::startIdleMotorDetection(unsigned char idlePercent)
{
    RynProtoIdleMotorDetectParams_t params;
    params.percent = idlePercent;
    params.action = kIdleMotorDetectStart;
    sendCommand(kMsgIdleMotorDetect, -1, kNoEvent,
                [params](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
                    return RynProtoCtrlCmdProcesser::packIdleMotorDetectPFrame(frame, rxId, seq, params);
                });
}

void VehicleController::stopIdleMotorDetection()
{
    RynProtoIdleMotorDetectParams_t params;
    params.percent = 0;
    params.action = 0;
    sendCommand(kMsgIdleMotorDetect, -1, kNoEvent,
                [params](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
                    return RynProtoCtrlCmdProcesser::packIdleMotorDetectPFrame(frame, rxId, seq, params);
                });
}

void VehicleController::sendCommand(quint8 msgId, int formationByte, int eventId, const FramePacker &packer)
{
    if (m_type == Remote) {
        emitCommandResp(msgId, formationByte, kRetRefusedAtOnce);
        return;
    }

    auto frame = std::make_shared<_RynPFrame_t>();
    if (packer(*frame, static_cast<quint8>(m_vehicleId), genSeqId()) == 0) {
        spdlog::warn("<VehicleCtrler> cmd {} refused, its values do not fit the frame, vehicleId={}", int(msgId),
                     m_vehicleId);
        emitCommandResp(msgId, formationByte, kRetParamOutOfRange);
        return;
    }

    // Checked before the event report and the console line, so that a command that cannot even be
    // queued is neither reported nor shown as sent.
    if (!m_linkManager || !m_requestQueue || !m_requestQueue->isRunning()) {
        spdlog::warn("<VehicleCtrler> cmd {} refused, vehicle {} cannot queue requests", int(msgId), m_vehicleId);
        emitCommandResp(msgId, formationByte, kRetRefusedAtOnce);
        return;
    }

    if (eventId != kNoEvent) {
        if (const auto reporter = m_eventReporter.lock())
            reporter->reportUavEvent(eventId, QDateTime::currentMSecsSinceEpoch(), std::string());
    }

    const auto request = RynCmdRequestMessage::create(frame, RynCmdAckCheckMode::ResultCode, 0, 0, kCmdAckTimeoutMs,
                                                      kCmdMaxResendCount);
    if (const auto console = m_console.lock())
        console->outputBySender(KovLogInfo, commandText(msgId, formationByte));

    // A send the link refused stays queued: it is resent and ends by acknowledgement or 5000.
    if (queueAndSend(request) == ReqSendResult::NotQueued)
        emitCommandResp(msgId, formationByte, kRetRefusedAtOnce);
}

bool VehicleController::isCommandMsgId(quint8 msgId)
{
    return (msgId >= kMsgTakeoff && msgId <= kMsgFormation) || msgId == kMsgIdleMotorDetect;
}

int VehicleController::formationByteOf(const std::shared_ptr<RynCmdRequestMessage> &request)
{
    if (!request || !request->frame() || request->frame()->len == 0 || request->frame()->data.empty())
        return -1;
    return request->frame()->data[0];
}

QString VehicleController::commandText(quint8 msgId, int formationByte)
{
    if (msgId == kMsgFormation && formationByte >= 0)
        return VehicleUtil::formationCtrlCmdToText(static_cast<unsigned char>(formationByte));
    return VehicleUtil::cmdToText(msgId);
}

void VehicleController::emitCommandResp(quint8 msgId, int formationByte, int result)
{
    switch (msgId) {
    case kMsgTakeoff:
        emit takeoffResp(result);
        break;
    case kMsgSuspend:
        emit suspendResp(result);
        break;
    case kMsgResume:
        emit resumeResp(result);
        break;
    case kMsgLand:
        emit landResp(result);
        break;
    case kMsgReturnHome:
        emit returnHomeResp(result);
        break;
    case kMsgRunMission:
        emit missionRunningResp(result);
        break;
    case kMsgFormation:
        if (formationByte == 0)
            emit formationCancelResp(result);
        else
            emit formationStartResp(result);
        break;
    case kMsgIdleMotorDetect:
        emit idleMotorDetectResp(result);
        break;
    default:
        break;
    }
}

// ---- Acknowledgements and time-outs ---------------------------------------------------------

void VehicleController::processRynPFrame(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                         std::shared_ptr<RynCmdRequestMessage> request)
{
    if (!frame || !m_linkManager || !m_linkManager->hasLink(link) || frame->tx_id != m_vehicleId)
        return;

    const quint8 msgId = frame->msg_id;
    const bool isCommand = isCommandMsgId(msgId);
    int result = 0;
    int formationByte = -1;
    if (isCommand) {
        // An acknowledgement without its result byte is no success; the codec would read it as 0.
        result = frame->len == 0 || frame->data.empty() ? RYNPROTO_RESULT_PAYLOAD_TOO_SHORT
                                                        : RynProtoHelper::parseRynProtoFrameResult(*frame);
        formationByte = formationByteOf(request);
        emitCommandResp(msgId, formationByte, result);
    }

    emit rynPFrameReceived(frame, link, request);

    if (!isCommand)
        return;
    if (const auto console = m_console.lock()) {
        console->outputByReceiver(result == 0 ? KovLogInfo : KovLogError,
                                  commandText(msgId, formationByte) + QStringLiteral("    ")
                                      + VehicleUtil::oskRetToString(result));
    }
}

bool VehicleController::event(QEvent *event)
{
    if (event->type() == RynCmdTimeoutEvent::eventType()) {
        event->accept();
        // A receiver of the response signals may let go of this vehicle (a disconnect chosen in a
        // message box's own event loop); the report must still finish on a live object.
        const std::shared_ptr<VehicleController> self = weak_from_this().lock();
        processRynAckTimeout(static_cast<RynCmdTimeoutEvent *>(event)->request());
        return true;
    }
    return QObject::event(event);
}

void VehicleController::processRynAckTimeout(const std::shared_ptr<RynCmdRequestMessage> &request)
{
    if (!request)
        return;
    if (request->frame()) {
        spdlog::warn("process ryn cmd exec timeout, cmd : {}, seq : {}, pframe: {}", int(request->msgId()),
                     int(request->seq()), hexOf(sendBytesOf(*request->frame())));
    }
    const int formationByte = formationByteOf(request);
    emitCommandResp(request->msgId(), formationByte, kRetAckTimeout);
    emit rynAckTimeout(request);
    if (const auto console = m_console.lock())
        console->outputByReceiver(KovLogError, commandText(request->msgId(), formationByte) + tr(" 执行超时"));
}

// ---- Alive state and the first position fix ------------------------------------------------

void VehicleController::handleTeleDataReportStateChanged(int state)
{
    if (state == kTeleReportReceiving) {
        setAlive(true);
        return;
    }
    // Telemetry: a silent vehicle loses its alive state only while it is polled, i.e. when
    // m_teleCtrler exists and m_teleCtrler->teleReqEnabled(); then setAlive(false).
}

void VehicleController::setAlive(bool alive)
{
    if (m_alive == alive)
        return;
    m_alive = alive;
    emit vehicleAliveChanged(alive);
    // Parameters: on becoming alive, m_paramsCtrler->readAllParams() then readVehicleCode().
}

void VehicleController::handleResParamsFieldsRefreshed()
{
    // Custom names: when m_paramsCtrler and m_customNameFieldsConfigMgr exist,
    // m_paramsCtrler->setResParamsCustomNameFields(m_customNameFieldsConfigMgr->resParamsFields()).
}

void VehicleController::handleResTeleFieldsRefreshed()
{
    // Custom names: when m_teleCtrler and m_customNameFieldsConfigMgr exist,
    // m_teleCtrler->setResCustomNameFields(m_customNameFieldsConfigMgr->resTeleFields()).
}

void VehicleController::handleLinkDisconnected()
{
    // Telemetry: when m_teleCtrler exists, m_teleCtrler->setTeleReqEnable(false).
    resetLinkLossStats();
}

std::shared_ptr<KovTimerTaskManager> VehicleController::timerTaskMgr() const
{
    const auto toolBox = m_toolBox.lock();
    if (!toolBox)
        return {};
    // Service box: return toolBox->timerTaskMgr();
    return {};
}

void VehicleController::checkVehicleFirstPositionFixedAfterConnected()
{
    if (!checkSetuped()) {
        spdlog::warn(kFirstFixNotSetupText);
        return;
    }
    if (m_firstFixTask) {
        spdlog::warn("Vehicle check vehicle first position fixed after connected task is already running.");
        return;
    }
    const auto taskMgr = timerTaskMgr();
    if (!taskMgr)
        return;

    KovTimerTaskTrigger_t trigger;
    trigger.intervalMs = kFirstFixCheckIntervalMs;
    trigger.execAtOnce = false;
    trigger.loopCount = -1;
    trigger.execInThreadPool = true;
    const std::weak_ptr<VehicleController> weakSelf = weak_from_this();
    m_firstFixTask = taskMgr->addTask(
        [weakSelf] {
            // Pool thread. No strong reference is taken here, so the vehicle can never be destroyed
            // off the GUI thread; the tick is looked at there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weakSelf] {
                    if (const auto self = weakSelf.lock())
                        emit self->vehicleFirstPositionFixedAfterConnectedTimerTriggered();
                },
                Qt::QueuedConnection);
        },
        trigger);
}

void VehicleController::handleCheckVehicleFirstPositionFixedAfterConnectedTimerTriggered()
{
    if (!checkSetuped()) {
        spdlog::warn(kFirstFixNotSetupText);
        return;
    }
    ++m_firstFixTickCount;
    spdlog::info("Vehicle check vehicle first position fixed after connected count: {}", m_firstFixTickCount);

    // Telemetry: fixed = the flight status item exists and its position state is not 0.
    const bool fixed = false;
    if (m_firstFixTickCount < kFirstFixMaxTicks) {
        if (!fixed)
            return;
        m_firstFixTickCount = 0;
        spdlog::info(kFirstFixEmitText);
        emit vehicleFirstPositionFixedAfterConnected();
        stopFirstFixCheck();
        return;
    }
    m_firstFixTickCount = 0;
    stopFirstFixCheck();
    if (fixed) {
        spdlog::info(kFirstFixEmitText);
        emit vehicleFirstPositionFixedAfterConnected();
    }
}

void VehicleController::stopFirstFixCheck()
{
    if (!m_firstFixTask)
        return;
    // Returns only when no tick is running, so nothing of the task outlives this call.
    if (const auto taskMgr = timerTaskMgr())
        taskMgr->removeTask(m_firstFixTask);
    m_firstFixTask.reset();
}

// ---- Remote vehicle data --------------------------------------------------------------------

void VehicleController::handleRemoteVehicleMessage(const std::shared_ptr<RemoteVehicleBaseMessage> &message)
{
    if (!message)
        return;
    // Cloud services: kind 0 (RemoteVehiclePositionMessage) -> setRemotePosition(latitude, longitude,
    // altitude); kind 1 (RemoteVehicleStatusMessage) -> setRemoteStatus(roll, pitch, yaw), its speed
    // unused; other kinds ignored.
}

void VehicleController::setRemotePosition(double latitude, double longitude, double altitude)
{
    if (m_type != Remote || !m_teleCtrler)
        return;
    // Telemetry: a RynProtoPosData_t all 0 but latitude, longitude and altitude, handed to the
    // position item's updateProtoData.
    Q_UNUSED(latitude)
    Q_UNUSED(longitude)
    Q_UNUSED(altitude)
}

void VehicleController::setRemoteStatus(double roll, double pitch, double yaw)
{
    if (m_type != Remote || !m_teleCtrler)
        return;
    // Telemetry: the AHRS item's updateFromStatus(float(roll), float(pitch), float(yaw)).
    Q_UNUSED(roll)
    Q_UNUSED(pitch)
    Q_UNUSED(yaw)
}
