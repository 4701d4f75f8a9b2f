/*
 * Drives one vehicle, either local over a link or remote through the cloud. setup() has to run
 * after the object is held by a shared pointer; it builds the sub-controllers and, for a local
 * vehicle, the request queue. A command is packed, queued and sent, and its response signal comes
 * from an acknowledgement, from a time-out event or at once when it is refused. Telemetry of a
 * local vehicle and cloud messages of a remote one both end in setAlive(), which announces the
 * changes.
 */
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraCore/alert/VehicleAlertController.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/app/OskEventReporter.h"
#include "VelmoraCore/cloud/RemoteVehicleMessage.h"
#include "VelmoraCore/console/IOskConsole.h"
#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/firmware/FirmwareUpdateController.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraProtocol/messages/RynProtoCtrlCmdProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/request/RynCmdTimeoutEvent.h"
#include "VelmoraCore/request/RynRequestQueueManager.h"
#include "VelmoraCore/request/VehicleTimeoutTarget.h"
#include "KovCore/task/KovTimerTaskManager.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/RynLinkLossStats.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"
#include "KovCore/util/KovLogText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QTimer>

#include <spdlog/spdlog.h>

namespace {

// Formation and idle motor commands report no vehicle event to the backend.
constexpr int kNoEvent = 0;
constexpr quint8 kIdleMotorDetectStart = 0x11;
// Ten ticks of 500 ms bound the wait for a position fix to about 5 s.
constexpr int kFirstFixCheckIntervalMs = 500;
constexpr int kFirstFixMaxTicks = 10;
// What teleReqInterval() answers while there is no telemetry controller to ask.
constexpr int kTeleReqIntervalBeforeSetupMs = 200;
// The one report state that makes a vehicle alive; handleTeleDataReportStateChanged treats all
// others as silence.
constexpr int kTeleReportReceiving = 2;

// This QByteArray constructor copies the bytes, so the result stays valid after the vector is
// gone.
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

// One flight command per message id: the vehicle event it reports to the backend and its
// response signal (formation: start, and cancel for a request whose payload byte is 0).
struct CommandRow
{
    quint8 msgId;
    int eventId;
    void (VehicleController::*resp)(int);
    // Null for a command with a single response; emitCommandResp then uses resp whatever the
    // payload byte is.
    void (VehicleController::*cancelResp)(int);
};

constexpr CommandRow kCommands[] = {
    {RynProtoMsgId::TakeOff, 1, &VehicleController::takeoffResp, nullptr},
    {RynProtoMsgId::Suspend, 2, &VehicleController::suspendResp, nullptr},
    {RynProtoMsgId::Resume, 3, &VehicleController::resumeResp, nullptr},
    {RynProtoMsgId::Land, 4, &VehicleController::landResp, nullptr},
    {RynProtoMsgId::ReturnHome, 5, &VehicleController::returnHomeResp, nullptr},
    {RynProtoMsgId::StartMission, 6, &VehicleController::missionRunningResp, nullptr},
    {RynProtoMsgId::Formation, kNoEvent, &VehicleController::formationStartResp,
     &VehicleController::formationCancelResp},
    {RynProtoMsgId::IdleMotorDetect, kNoEvent, &VehicleController::idleMotorDetectResp, nullptr},
};

// Null means the id is not a flight command. processRynPFrame relies on that to decide whether a
// frame gets a response signal and a console line.
const CommandRow *findCommand(quint8 msgId)
{
    for (const CommandRow &row : kCommands) {
        if (row.msgId == msgId)
            return &row;
    }
    return nullptr;
}

} // namespace

VehicleController::VehicleController(int vehicleId, const std::shared_ptr<LinkManager> &linkManager,
                                     OskAppController *appCtrler, QObject *parent)
    : QObject(nullptr)
    , m_type(Local)
    , m_vehicleId(vehicleId)
    , m_appCtrler(appCtrler)
    , m_linkManager(linkManager)
    , m_linkLossStats(std::make_shared<RynLinkLossStats>())
{
    // Shared pointers own every vehicle; a Qt parent deleting it too would free it twice.
    Q_UNUSED(parent)
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    // Queued connections copy their arguments by registered type, so these pointers must be
    // registered before a signal carries them to another thread.
    qRegisterMetaType<std::shared_ptr<RynCmdRequestMessage>>();
}

// A remote vehicle is known by its code: the id stays -1 and the link manager stays empty, which
// makes queueAndSend and sendRynPFrame give up at once.
VehicleController::VehicleController(const QString &vehicleCode, OskAppController *appCtrler)
    : QObject(nullptr)
    , m_type(Remote)
    , m_vehicleCode(vehicleCode)
    , m_vehicleId(-1)
    , m_appCtrler(appCtrler)
    , m_linkLossStats(std::make_shared<RynLinkLossStats>())
    , m_alive(true)
{
    qRegisterMetaType<std::shared_ptr<_RynPFrame_t>>();
    qRegisterMetaType<std::shared_ptr<RynCmdRequestMessage>>();
}

VehicleController::~VehicleController()
{
    // The telemetry request tick uses this vehicle from a pool thread without owning it; switching
    // requests off waits for a tick in progress, so none overlaps what follows.
    if (m_teleCtrler)
        m_teleCtrler->setTeleReqEnable(false);
    // The router was given raw pointers in initConnect. Both receivers are taken off it while they
    // still exist, or it would go on delivering frames to destroyed objects.
    if (m_linkManager && m_linkManager->frameRouter() && m_requestQueue)
        m_linkManager->frameRouter()->unregisterReceiver(m_requestQueue.get());
    if (m_linkManager && m_linkManager->frameRouter() && m_teleCtrler)
        m_linkManager->frameRouter()->unregisterReceiver(m_teleCtrler.get());
    // Then the queue: its thread calls this vehicle without owning it and reads the time-out
    // target, so it ends before anything of the vehicle goes.
    if (m_requestQueue)
        m_requestQueue->stop();
    stopFirstFixCheck();
    // The queue goes before the time-out target, since queueAndSend hands that target to it as a
    // raw pointer.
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
    // A second call changes nothing, so the sub-controllers, the connections and the queue are
    // made once.
    if (m_setuped)
        return;
    // The sub-controllers and the queue keep a weak reference to the vehicle.
    if (weak_from_this().expired()) {
        // Without an owner, shared_from_this() would throw std::bad_weak_ptr further down. As
        // m_setuped stays false here, setup can be called again once a shared pointer holds the
        // vehicle.
        spdlog::error("<VehicleCtrler> setup refused, vehicle {} is not held by a shared pointer", m_vehicleId);
        return;
    }
    m_toolBox = toolBox;
    if (m_type == Remote)
        setupRemote();
    else
        setupLocal();
    // Set last, so the accessors guarded by checkSetuped() open only when the sub-controllers
    // exist. For the same reason the setup steps call the telemetry controller directly: this
    // class's own setTeleReqEnable() would still refuse.
    m_setuped = true;
}

// Each sub-controller is made as a shared object whose constructor takes shared_from_this() (kept
// weakly) and no Qt parent; until its subsystem exists, its pointer stays empty and every use of
// it is skipped.
void VehicleController::setupSubControllers()
{
    if (m_appCtrler) {
        m_missionsCtrler = m_appCtrler->missionsCtrler();
        m_customNameFieldsConfigMgr = m_appCtrler->customNameFieldsConfigMgr();
        m_loginMgr = m_appCtrler->loginMgr();
    }
    m_teleCtrler = std::make_shared<RynTelemetryController>(shared_from_this(), m_appCtrler, m_toolBox);
    m_alertCtrler = std::make_shared<VehicleAlertController>(shared_from_this(), nullptr);
    // The alerts are bound to the telemetry controller, so that one has to be created first.
    m_alertCtrler->bindTelemetryController(m_teleCtrler);
    m_paramsCtrler = std::make_shared<RynParamsController>(shared_from_this());
    if (m_customNameFieldsConfigMgr) {
        m_teleCtrler->setResCustomNameFields(m_customNameFieldsConfigMgr->resTeleFields());
        m_paramsCtrler->setResParamsCustomNameFields(m_customNameFieldsConfigMgr->resParamsFields());
    }
    m_firmwareUpdateCtrler = std::make_shared<FirmwareUpdateController>(shared_from_this());
    // Both references are weak and are locked just for the call; the argument is an empty pointer
    // when the owner is already gone.
    m_paramsCtrler->setLoginManager(m_loginMgr.lock());
    m_paramsCtrler->setToolBox(m_toolBox.lock());
}

void VehicleController::setupRemote()
{
    setupSubControllers();
    // A remote vehicle is never polled.
    m_teleCtrler->setTeleReqEnable(false);
    // It starts alive; its station falling silent is what makes it lost.
    m_remoteSilenceTimer = new QTimer(this);
    // Single shot, because each message restarts it: it fires once per silence and then rests
    // until the vehicle is heard again.
    m_remoteSilenceTimer->setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which is 500 ms on a limit of 10000 ms.
    m_remoteSilenceTimer->setTimerType(Qt::PreciseTimer);
    m_remoteSilenceTimer->setInterval(m_remoteLostAfterMs);
    connect(m_remoteSilenceTimer, &QTimer::timeout, this, &VehicleController::handleRemoteSilence);
    // Started here and not at the first message, so that a vehicle that never reports is declared
    // lost too.
    m_remoteSilenceTimer->start();
}

void VehicleController::setupLocal()
{
    // The queue must exist before initConnect(), which registers it with the router and connects
    // its signal. The target must exist before the first request, as queueAndSend refuses to send
    // without it.
    m_requestQueue = std::make_shared<RynRequestQueueManager>(shared_from_this());
    m_requestQueue->setCheckPeriodMs(m_requestTimings.checkPeriodMs);
    m_timeoutTarget = std::make_unique<VehicleTimeoutTarget>(this);
    setupSubControllers();
    initConnect();
    // Requests and the queue's thread start only after the connections are made, so the first
    // answers already find their slots.
    m_teleCtrler->setTeleReqEnable(true);
    m_requestQueue->start();
}

void VehicleController::initConnect()
{
    if (m_linkManager && m_linkManager->frameRouter()) {
        // Only this vehicle's frames, in arrival order, in the GUI thread.
        m_linkManager->frameRouter()->registerReceiver(m_vehicleId, m_requestQueue.get(),
                                                       &RynRequestQueueManager::handleRynPFrameReceived);
        m_linkManager->frameRouter()->registerReceiver(m_vehicleId, m_teleCtrler.get(),
                                                       &RynTelemetryController::feedTeleDataPFrame);
    }
    // Frames come to processRynPFrame through the queue and not straight from the router, because
    // the queue adds the request that goes with the frame as the third argument.
    connect(m_requestQueue.get(), &RynRequestQueueManager::rynPFrameReceived, this,
            &VehicleController::processRynPFrame);
    connect(m_teleCtrler.get(), &RynTelemetryController::teleDataReportStateChanged, this,
            &VehicleController::handleTeleDataReportStateChanged);
    if (m_customNameFieldsConfigMgr) {
        connect(m_customNameFieldsConfigMgr.get(), &RynCustomNameFieldsConfigManager::resParamsFieldsRefreshed, this,
                &VehicleController::handleResParamsFieldsRefreshed);
        connect(m_customNameFieldsConfigMgr.get(), &RynCustomNameFieldsConfigManager::resTeleFieldsRefreshed, this,
                &VehicleController::handleResTeleFieldsRefreshed);
    }
    connect(m_paramsCtrler.get(), &RynParamsController::vehicleCodeReadResp, this,
            &VehicleController::vehicleCodeReadResp);
    // The vehicle listens to its own signal: the first-fix task emits it once per tick in the GUI
    // thread, and the slot does the checking.
    connect(this, &VehicleController::vehicleFirstPositionFixedAfterConnectedTimerTriggered, this,
            &VehicleController::handleCheckVehicleFirstPositionFixedAfterConnectedTimerTriggered);
}

// A new check period reaches an existing queue at once. The acknowledgement time-out and the
// resend count are read in sendCommand, so they apply from the next command and leave queued
// requests as they are. Before setup the values are just stored.
void VehicleController::setRequestTimings(const RynRequestTimings &timings)
{
    m_requestTimings = timings;
    if (m_requestQueue)
        m_requestQueue->setCheckPeriodMs(timings.checkPeriodMs);
}

bool VehicleController::checkSetuped() const
{
    if (!m_setuped)
        spdlog::warn(kNotSetupText);
    return m_setuped;
}

QString VehicleController::address() const
{
    // The copy is made under the lock, so the caller keeps a whole text even if another thread
    // replaces the address right after.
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
    return m_appCtrler ? m_appCtrler->multiVehicleMgr() : nullptr;
}

void VehicleController::setEventReporter(const std::shared_ptr<OskEventReporter> &reporter)
{
    // An empty pointer leaves the previous reporter in place. The reporter is locked again for
    // each command, and the report is skipped once it is gone.
    if (reporter)
        m_eventReporter = reporter;
}

void VehicleController::setOskConsole(const std::shared_ptr<IOskConsole> &console)
{
    if (!console)
        return;
    m_console = console;
    if (m_paramsCtrler)
        m_paramsCtrler->setOskConsole(console);
}

QString VehicleController::vehicleCode() const
{
    // A remote vehicle answers with the code it was created with, even before setup. A local one
    // has no code of its own here and depends on what its parameter controller holds.
    if (m_type == Remote)
        return m_vehicleCode;
    if (!checkSetuped())
        return {};
    return m_paramsCtrler ? m_paramsCtrler->vehicleCode() : QString();
}

bool VehicleController::vehicleCodeIsActive() const
{
    if (m_type == Remote)
        return true;
    if (!checkSetuped())
        return false;
    return m_paramsCtrler && m_paramsCtrler->vehicleCodeIsActive();
}

int VehicleController::teleReqInterval() const
{
    if (!checkSetuped())
        return kTeleReqIntervalBeforeSetupMs;
    return m_teleCtrler ? m_teleCtrler->teleReqInterval() : kTeleReqIntervalBeforeSetupMs;
}

void VehicleController::setTeleReqInterval(int intervalMs)
{
    if (!checkSetuped())
        return;
    if (m_teleCtrler)
        m_teleCtrler->setTeleReqInterval(intervalMs);
}

// A refused switch-on is dropped and not remembered: whoever wants requests back after a transfer
// or an update has to call this again.
void VehicleController::setTeleReqEnable(bool enable)
{
    if (!checkSetuped())
        return;
    // Switching off always passes; switching on waits while a route transfer or a firmware update runs.
    if (enable && m_missionsCtrler && m_missionsCtrler->isTransferring())
        return;
    if (enable && m_firmwareUpdateCtrler && m_firmwareUpdateCtrler->isRunning())
        return;
    if (m_teleCtrler)
        m_teleCtrler->setTeleReqEnable(enable);
}

void VehicleController::readVehicleCode()
{
    if (!checkSetuped())
        return;
    if (m_paramsCtrler)
        m_paramsCtrler->readVehicleCode();
}

quint8 VehicleController::genSeqId()
{
    std::lock_guard<std::mutex> lock(m_seqMutex);
    // The stored value runs up to 255, which is replaced by 1: after 254 is handed out the store
    // holds 255, and the next call returns 1 and stores 2. So 255 is never handed out and the wrap
    // skips 0. Reading and stepping under one lock keeps two threads from getting the same number.
    const quint8 seq = m_seq == 255 ? 1 : m_seq;
    m_seq = static_cast<quint8>(seq + 1);
    return seq;
}

// False does not mean that the request is over: it also covers a request that was queued but that
// the link did not take, and that one can still be resent or time out.
bool VehicleController::sendRynPFrameReq(std::shared_ptr<RynCmdRequestMessage> request)
{
    return queueAndSend(request) == ReqSendResult::Sent;
}

bool VehicleController::removeRynPFrameReq(const std::shared_ptr<RynCmdRequestMessage> &request)
{
    return m_requestQueue && m_requestQueue->removeRequest(request);
}

// The three results keep apart what a caller must do next. After NotQueued nothing more will
// happen, so the caller has to report the failure itself; after the other two the queue holds the
// request and its outcome comes later.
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
        spdlog::warn("<VehicleCtrler> request(seq = {}) not sent, vehicle {} has no request queue", int(current.seq()),
                     m_vehicleId);
        return ReqSendResult::NotQueued;
    }
    // Appended before the bytes leave, so that even a very quick acknowledgement finds its request
    // in the queue.
    if (!m_requestQueue->appendRequest(request, m_timeoutTarget.get()))
        return ReqSendResult::NotQueued;

    const QByteArray bytes = sendBytesOf(*current.frame());
    spdlog::debug("<VehicleCtrler> send(1) ryn proto data(seq = {}): {}", int(current.seq()), hexOf(bytes));
    const bool sent = m_linkManager->sendToLink(bytes, udpSendAddress());
    // Counted through the queue, which then knows the request left and may count it lost, and
    // waits for the acknowledgement from the moment the send is over.
    m_requestQueue->requestSent(request, sent);
    return sent ? ReqSendResult::Sent : ReqSendResult::QueuedNotSent;
}

// Sends past the queue: no acknowledgement is awaited, nothing is resent and no time-out follows.
// True says only that the link took the bytes.
bool VehicleController::sendRynPFrame(const std::shared_ptr<_RynPFrame_t> &frame)
{
    if (!m_linkManager || !frame)
        return false;
    const QByteArray bytes = sendBytesOf(*frame);
    // These two recur all the time and would bury the other frames in the debug log.
    if (frame->msg_id != RynProtoMsgId::Heartbeat && frame->msg_id != RynProtoMsgId::TeleRequest)
        spdlog::debug("<VehicleCtrler> send(2) ryn proto data(seq = {}): {}", int(frame->seq), hexOf(bytes));
    return m_linkManager->sendToLink(bytes, udpSendAddress());
}

// Raw bytes take neither the queue nor the stored address; they are handed to the serial link
// alone.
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
    // A null pointer is accepted only with length 0, which passes on an empty array.
    if (!m_linkManager || (!bytes && length > 0))
        return false;
    return m_linkManager->sendToSerialLink(QByteArray(reinterpret_cast<const char *>(bytes), length));
}

// Decides where a datagram goes. The stored address is used unchanged unless a UDP link is open
// and has a configuration; then a multicast group takes the place of the whole host, or a
// configured device port takes the place of the port alone. A stored "host:5000" with device port
// 6000 becomes "host:6000".
QString VehicleController::udpSendAddress() const
{
    // Read once into a local, so a concurrent setAddress() cannot mix the host of one address with
    // the port of another.
    const QString stored = address();
    if (!m_linkManager || stored.isEmpty() || !m_linkManager->udpSocketLinkIsOpen())
        return stored;
    KovUdpSocketLink *udpLink = m_linkManager->udpSocketLink();
    const auto config = udpLink ? std::dynamic_pointer_cast<KovUdpSocketLinkConfig>(udpLink->linkConfig()) : nullptr;
    if (!config)
        return stored;

    // The last colon is taken because an IPv6 host has colons of its own.
    const int colon = stored.lastIndexOf(QLatin1Char(':'));
    // The colon needs at least one character before it: ":5000" has no host and counts as an
    // address without a port.
    const bool hasPort = colon >= 1;
    const QString portText = hasPort ? stored.mid(colon + 1) : QString();
    const quint16 devicePort = config->deviceRecvPort();

    if (config->linkMode() == KovUdpSocketLinkConfig::Multicast && !config->multicastGroupAddress().isEmpty())
        return config->multicastGroupAddress() + QLatin1Char(':')
               + (devicePort != 0 ? QString::number(devicePort) : portText);
    // Device port 0 means that none is configured, and the port the vehicle was stored with is
    // kept.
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

// This forwarder and the five below take no lock of their own. The mutex inside RynLinkLossStats
// is what lets the queue's thread and the telemetry tick call them beside the GUI thread.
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
    // The -1 stands for a command without a formation byte, so the plain response signal and the
    // text by message id are chosen. The parameters are captured by value, which keeps the packer
    // independent of this function's locals.
    sendCommand(RynProtoMsgId::TakeOff, -1, [params](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packTakeOffPFrame(frame, rxId, seq, params);
    });
}

void VehicleController::suspend()
{
    sendCommand(RynProtoMsgId::Suspend, -1, &RynProtoCtrlCmdProcesser::packSuspendPFrame);
}

void VehicleController::resume()
{
    sendCommand(RynProtoMsgId::Resume, -1, &RynProtoCtrlCmdProcesser::packResumePFrame);
}

void VehicleController::land()
{
    sendCommand(RynProtoMsgId::Land, -1, &RynProtoCtrlCmdProcesser::packLandPFrame);
}

void VehicleController::returnHome(double latitude, double longitude, double altitude)
{
    RynProtoReturnParams_t params;
    params.lat = latitude;
    params.lon = longitude;
    params.height = altitude;
    // The reserved fields are set explicitly so that they go into the frame with a known value.
    params.reserved1 = 0;
    params.reserved2 = 0;
    sendCommand(RynProtoMsgId::ReturnHome, -1, [params](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packReturnPFrame(frame, rxId, seq, params);
    });
}

void VehicleController::runMission()
{
    sendCommand(RynProtoMsgId::StartMission, -1, &RynProtoCtrlCmdProcesser::packStartMissionPFrame);
}

void VehicleController::startFormationFlight()
{
    // Start and cancel share one message id. The byte, 1 here and 0 for cancel, tells sendCommand
    // which of the two response signals to emit when the command is refused before any frame is
    // acknowledged.
    sendCommand(RynProtoMsgId::Formation, 1, &RynProtoCtrlCmdProcesser::packFormationStartPFrame);
}

void VehicleController::cancelFormationFlight()
{
    sendCommand(RynProtoMsgId::Formation, 0, &RynProtoCtrlCmdProcesser::packFormationCancelPFrame);
}

// Without a telemetry controller or a flight status item the answer is false, so false can also
// mean that nothing has been reported yet.
bool VehicleController::reportsArmedOrFlying() const
{
    const auto status = m_teleCtrler ? m_teleCtrler->flightStatusDataItem() : nullptr;
    return status && (status->armedState() != 0 || status->flightState() != 0);
}

void VehicleController::startIdleMotorDetection(unsigned char idlePercent)
{
    if (m_type == Local && reportsArmedOrFlying()) {
        // A true answer from reportsArmedOrFlying() implies a telemetry controller, hence no null
        // test on it here.
        const auto status = m_teleCtrler->flightStatusDataItem();
        spdlog::warn("<Vehicle> idle motor detection refused, vehicle {} armed state = {}, flight state = {}",
                     m_vehicleId, int(status->armedState()), int(status->flightState()));
        // Nothing has been queued at this point, so the answer has to be given here or the caller
        // would wait for a signal that never comes.
        emit idleMotorDetectResp(VehicleCmdResult::Refused);
        return;
    }
    RynProtoIdleMotorDetectParams_t params;
    params.percent = idlePercent;
    params.action = kIdleMotorDetectStart;
    sendCommand(RynProtoMsgId::IdleMotorDetect, -1, [params](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packIdleMotorDetectPFrame(frame, rxId, seq, params);
    });
}

// Unlike the start, the stop does not look at the reported flight state, so an armed or flying
// report does not hold it back.
void VehicleController::stopIdleMotorDetection()
{
    RynProtoIdleMotorDetectParams_t params;
    params.percent = 0;
    params.action = 0;
    sendCommand(RynProtoMsgId::IdleMotorDetect, -1, [params](_RynPFrame_t &frame, quint8 rxId, quint8 seq) {
        return RynProtoCtrlCmdProcesser::packIdleMotorDetectPFrame(frame, rxId, seq, params);
    });
}

// Packs, checks the queue, reports, then queues and sends. Each exit before queueing emits the
// response signal from within this call, with Refused or OutOfRange, so receivers must be
// connected before the command is given. A queued command gets its signal later, from
// processRynPFrame or processRynAckTimeout.
void VehicleController::sendCommand(quint8 msgId, int formationByte, const FramePacker &packer)
{
    if (m_type == Remote) {
        emitCommandResp(msgId, formationByte, VehicleCmdResult::Refused);
        return;
    }

    auto frame = std::make_shared<_RynPFrame_t>();
    // A packer returns 0 when it could not build the frame. The sequence number is used up even
    // then, so gaps in the numbering are normal.
    if (packer(*frame, static_cast<quint8>(m_vehicleId), genSeqId()) == 0) {
        spdlog::warn("<VehicleCtrler> cmd {} refused, its values do not fit the frame, vehicleId={}", int(msgId),
                     m_vehicleId);
        emitCommandResp(msgId, formationByte, VehicleCmdResult::OutOfRange);
        return;
    }

    // Checked before the event report and the console line, so that a command that cannot even be
    // queued is neither reported nor shown as sent.
    if (!m_linkManager || !m_requestQueue || !m_requestQueue->isRunning()) {
        spdlog::warn("<VehicleCtrler> cmd {} refused, vehicle {} cannot queue requests", int(msgId), m_vehicleId);
        emitCommandResp(msgId, formationByte, VehicleCmdResult::Refused);
        return;
    }

    const CommandRow *command = findCommand(msgId);
    // Reported before the send, so the event tells that the command was given and not that the
    // vehicle carried it out.
    if (command && command->eventId != kNoEvent) {
        if (const auto reporter = m_eventReporter.lock())
            reporter->reportUavEvent(command->eventId, QDateTime::currentMSecsSinceEpoch(), std::string());
    }

    const auto request = RynCmdRequestMessage::createForReply(frame, m_requestTimings.cmdAckTimeoutMs,
                                                              m_requestTimings.cmdMaxResendCount);
    if (const auto console = m_console.lock())
        console->outputBySender(KovLogInfo, commandText(msgId, formationByte));

    // A send the link refused stays queued: it is resent and ends by acknowledgement or Timeout.
    if (queueAndSend(request) == ReqSendResult::NotQueued)
        emitCommandResp(msgId, formationByte, VehicleCmdResult::Refused);
}

// The byte is read from the request because the acknowledgement's own first byte is its result.
// Without a request or payload it is -1, which emitCommandResp treats as a start. For other
// commands this is just the first payload byte, and neither commandText nor emitCommandResp acts
// on it.
int VehicleController::formationByteOf(const std::shared_ptr<RynCmdRequestMessage> &request)
{
    if (!request || !request->frame() || request->frame()->len == 0 || request->frame()->data.empty())
        return -1;
    return request->frame()->data[0];
}

QString VehicleController::commandText(quint8 msgId, int formationByte)
{
    if (msgId == RynProtoMsgId::Formation && formationByte >= 0)
        return VehicleUtil::formationCtrlCmdToText(static_cast<unsigned char>(formationByte));
    return VehicleUtil::cmdToText(msgId);
}

void VehicleController::emitCommandResp(quint8 msgId, int formationByte, int result)
{
    const CommandRow *command = findCommand(msgId);
    if (!command)
        return;
    // Formation with byte 0 gives formationCancelResp, with 1 or -1 formationStartResp. A take-off
    // whose first payload byte happens to be 0 still gives takeoffResp, because its row has no
    // cancelResp.
    const auto resp = command->cancelResp && formationByte == 0 ? command->cancelResp : command->resp;
    emit(this->*resp)(result);
}

// ---- Acknowledgements and time-outs ---------------------------------------------------------

void VehicleController::processRynPFrame(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link,
                                         std::shared_ptr<RynCmdRequestMessage> request)
{
    // A frame counts only if it came over a link of this vehicle's manager and names this vehicle
    // as its sender.
    if (!frame || !m_linkManager || !m_linkManager->hasLink(link) || frame->tx_id != m_vehicleId)
        return;

    const quint8 msgId = frame->msg_id;
    const bool isCommand = findCommand(msgId) != nullptr;
    int result = VehicleCmdResult::Ok;
    int formationByte = -1;
    if (isCommand) {
        // An acknowledgement without its result byte is no success; the codec would read it as 0.
        result = frame->len == 0 || frame->data.empty() ? int(VehicleCmdResult::NoResult)
                                                        : int(RynProtoHelper::parseRynProtoFrameResult(*frame));
        formationByte = formationByteOf(request);
        emitCommandResp(msgId, formationByte, result);
    }

    // Goes out for every accepted frame, command or not, and after the command's own response
    // signal, so receivers of that signal act first.
    emit rynPFrameReceived(frame, link, request);

    if (!isCommand)
        return;
    if (const auto console = m_console.lock()) {
        console->outputByReceiver(result == VehicleCmdResult::Ok ? KovLogInfo : KovLogError,
                                  commandText(msgId, formationByte) + QStringLiteral("    ")
                                      + VehicleUtil::oskRetToString(result));
    }
}

// A request's time-out arrives as a Qt event. Posted events are delivered in the thread the
// receiver lives in, so the response signals go out there and not in the queue's thread. The type
// test is what makes the static_cast below valid.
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
    // For an id outside the command table this emits nothing, and rynAckTimeout below is then the
    // only signal that tells the requester.
    emitCommandResp(request->msgId(), formationByte, VehicleCmdResult::Timeout);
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
    // Silence says nothing about a vehicle that is not asked for telemetry.
    if (teleReqEnabled())
        setAlive(false);
}

bool VehicleController::teleReqEnabled() const
{
    return m_teleCtrler && m_teleCtrler->teleReqEnabled();
}

void VehicleController::setAlive(bool alive)
{
    // A repeated state is ignored, so vehicleAliveChanged stands for a real change. After
    // markRemoved() a vehicle can still be set lost, but not alive again.
    if (m_alive == alive || (alive && m_removed))
        return;
    // Stored before the signal, so a slot that asks the vehicle already gets the new state.
    m_alive = alive;
    emit vehicleAliveChanged(alive);
    // Nothing reaches a remote vehicle's link, so there is nothing to read back from it.
    if (alive && m_type == Local && m_paramsCtrler) {
        // Done at each return to alive and not just the first, so values held from before a loss
        // are read anew.
        m_paramsCtrler->readAllParams();
        m_paramsCtrler->readVehicleCode();
    }
}

// The signal carries no fields; the current ones are fetched from the manager here and handed on.
void VehicleController::handleResParamsFieldsRefreshed()
{
    if (!m_paramsCtrler || !m_customNameFieldsConfigMgr)
        return;
    m_paramsCtrler->setResParamsCustomNameFields(m_customNameFieldsConfigMgr->resParamsFields());
}

void VehicleController::handleResTeleFieldsRefreshed()
{
    if (!m_teleCtrler || !m_customNameFieldsConfigMgr)
        return;
    m_teleCtrler->setResCustomNameFields(m_customNameFieldsConfigMgr->resTeleFields());
}

void VehicleController::handleLinkDisconnected()
{
    if (m_teleCtrler)
        m_teleCtrler->handleLinkClosed();
    // Counts from the closed link would otherwise weigh in the loss rates of the next one.
    resetLinkLossStats();
    // Nothing more can come over a closed link: the vehicle is lost now, not after a silence that
    // the stopped requests would never measure.
    if (m_type == Local)
        setAlive(false);
}

void VehicleController::markRemoved()
{
    if (m_removed)
        return;
    // Set before setAlive(false), whose signal may run other code: from here on setAlive(true) is
    // refused and a late cloud message does not restart the silence timer.
    m_removed = true;
    if (m_remoteSilenceTimer)
        m_remoteSilenceTimer->stop();
    setAlive(false);
}

std::shared_ptr<KovTimerTaskManager> VehicleController::timerTaskMgr() const
{
    const auto toolBox = m_toolBox.lock();
    if (!toolBox)
        return {};
    return toolBox->timerTaskMgr();
}

// Starts the periodic search for the first position fix. Each tick goes from a pool thread to the
// GUI thread as a queued call, which emits the signal that the checking slot is connected to. One
// check runs at a time: while its handle is held, a further call just logs a warning.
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
    // The limit is not set here; the slot counts the ticks and removes the task itself.
    trigger.loopCount = -1;
    trigger.execInThreadPool = true;
    // A strong reference captured by the task would keep the vehicle alive, and the destructor
    // that stops the task would not run.
    const std::weak_ptr<VehicleController> weakSelf = weak_from_this();
    m_firstFixTask = taskMgr->addTask(
        [weakSelf] {
            // Pool thread. No strong reference is taken here, so the vehicle can never be destroyed
            // off the GUI thread; the tick is looked at there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weakSelf] {
                    // A tick still waiting in the event queue when the vehicle is destroyed finds
                    // nothing to lock and does nothing.
                    if (const auto self = weakSelf.lock())
                        emit self->vehicleFirstPositionFixedAfterConnectedTimerTriggered();
                },
                Qt::QueuedConnection);
        },
        trigger);
}

// Ticks 1 to 9 end the check as soon as the position is fixed. Tick 10 ends it in any case and
// emits the signal only if there is a fix at that moment, so a search without a fix ends without
// one.
void VehicleController::handleCheckVehicleFirstPositionFixedAfterConnectedTimerTriggered()
{
    if (!checkSetuped()) {
        spdlog::warn(kFirstFixNotSetupText);
        return;
    }
    ++m_firstFixTickCount;
    spdlog::info("Vehicle check vehicle first position fixed after connected count: {}", m_firstFixTickCount);

    const bool fixed = positionFixed();
    if (m_firstFixTickCount < kFirstFixMaxTicks) {
        if (!fixed)
            return;
        m_firstFixTickCount = 0;
        spdlog::info(kFirstFixEmitText);
        emit vehicleFirstPositionFixedAfterConnected();
        stopFirstFixCheck();
        return;
    }
    // Cleared so that a later check gets its full ten ticks again.
    m_firstFixTickCount = 0;
    stopFirstFixCheck();
    if (fixed) {
        spdlog::info(kFirstFixEmitText);
        emit vehicleFirstPositionFixedAfterConnected();
    }
}

// Each non-zero position state counts as a fix; without a flight status item there is none.
bool VehicleController::positionFixed() const
{
    const auto flightStatus = m_teleCtrler ? m_teleCtrler->flightStatusDataItem() : nullptr;
    return flightStatus && flightStatus->positionState() != 0;
}

void VehicleController::stopFirstFixCheck()
{
    if (!m_firstFixTask)
        return;
    // No tick starts after this. Called from the GUI thread, removal does not wait for a tick
    // already running; the task holds this vehicle only weakly, so it cannot outlive it.
    if (const auto taskMgr = timerTaskMgr())
        taskMgr->removeTask(m_firstFixTask);
    // Dropped even when the task manager is gone, because a held handle would make the next check
    // refuse to start.
    m_firstFixTask.reset();
}

// ---- Remote vehicle data --------------------------------------------------------------------

void VehicleController::handleRemoteVehicleMessage(const std::shared_ptr<RemoteVehicleBaseMessage> &message)
{
    if (!message)
        return;
    if (message->type() == RemoteVehicleMessageType::Position) {
        // type() alone decides the cast, so a message must report the type it was really created
        // as.
        const auto &position = static_cast<const RemoteVehiclePositionMessage &>(*message);
        setRemotePosition(position.latitude, position.longitude, position.altitude);
    } else if (message->type() == RemoteVehicleMessageType::Status) {
        const auto &status = static_cast<const RemoteVehicleStatusMessage &>(*message);
        setRemoteStatus(status.roll, status.pitch, status.yaw);
    }
    // A message of another type still counts as a sign of life below, though it brings no figures.
    // A removed vehicle takes the figures but is not revived.
    if (m_type != Remote || !m_remoteSilenceTimer || m_removed)
        return;
    // start() on a running QTimer begins its interval again, so silence is measured from the
    // latest message: with a limit of 5000 ms and messages at 0 and 4000 ms, the vehicle is lost
    // at 9000 ms.
    m_remoteSilenceTimer->start();
    // The figures first, so views that come back with the vehicle show the new ones.
    if (!m_alive)
        spdlog::info("<VehicleCtrler> remote vehicle {} reports again", KovLogText::escaped(m_vehicleCode));
    setAlive(true);
}

// Before setup the limit is only stored, and setupRemote gives it to the timer.
void VehicleController::setRemoteLostAfterMs(int ms)
{
    m_remoteLostAfterMs = ms;
    if (!m_remoteSilenceTimer)
        return;
    m_remoteSilenceTimer->setInterval(ms);
    // A wait in progress begins afresh with the new limit. A stopped timer stays stopped, since
    // the vehicle is already lost or removed and there is no silence to measure.
    if (m_remoteSilenceTimer->isActive())
        m_remoteSilenceTimer->start();
}

// Runs once per silence; the vehicle then stays lost until handleRemoteVehicleMessage sets it
// alive again.
void VehicleController::handleRemoteSilence()
{
    spdlog::warn("<VehicleCtrler> remote vehicle {} sent nothing for {} ms, its data is lost",
                 KovLogText::escaped(m_vehicleCode), m_remoteLostAfterMs);
    setAlive(false);
}

void VehicleController::setRemotePosition(double latitude, double longitude, double altitude)
{
    // The type test keeps a cloud message from overwriting the figures a local vehicle gets over
    // its own link.
    if (m_type != Remote || !m_teleCtrler)
        return;
    const auto position = m_teleCtrler->posDataItem();
    if (!position)
        return;
    RynProtoPosData_t record;
    record.lat = latitude;
    record.lon = longitude;
    record.alt = altitude;
    // Written into the telemetry controller's own position item, so readers of that item need no
    // separate path for remote vehicles.
    position->updateProtoData(record);
}

void VehicleController::setRemoteStatus(double roll, double pitch, double yaw)
{
    if (m_type != Remote || !m_teleCtrler)
        return;
    // The angles arrive as double and are narrowed to float for the attitude item; without that
    // item they are dropped.
    if (const auto ahrs = m_teleCtrler->ahrsDataItem())
        ahrs->updateFromStatus(static_cast<float>(roll), static_cast<float>(pitch), static_cast<float>(yaw));
}
