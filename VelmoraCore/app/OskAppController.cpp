/*
 * Joins links, vehicles, login, MQTT and no-fly zones into one application controller. The
 * constructor builds the parts that need no tool box; init() takes the tool box, adds the rest and
 * starts the automatic login. A connect request, from the program or from CLI parameters, ends in
 * connectToLink(), and the outcome comes back later through the link manager's signals. Their two
 * handlers update the vehicles, the last error text and the connection mode, which goes through
 * setConnectionMode() so that a change is announced once. Login state drives the MQTT connection
 * in the same signal-driven way.
 */
#include "VelmoraCore/app/OskAppController.h"

#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskEventReportController.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/OskMqttController.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/console/OskConsoleHandler.h"
#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/nfz/NfzSyncController.h"
#include "VelmoraCore/nfz/NfzVehicleController.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RawEb90FrameTranslator.h"
#include "VelmoraCore/telemetry/TelemetryTcpForwardService.h"
#include "VelmoraCore/telemetry/VehicleClusterController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraMaps/nfz/NfzZoneManager.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraHttp/VelmoraHttp.h"

#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/link/KovSerialPortLink.h"
#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovCore/util/KovLogText.h"

#include <QDateTime>
#include <QDir>
#include <QSysInfo>

#include <nlohmann/json.hpp>
#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

#include <limits>
#include <optional>

namespace {

// nlohmann::json expects its strings in UTF-8, while QString holds UTF-16, so text bound for JSON
// or an HTTP report is converted here.
std::string statusUtf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// Remembers the link that has just opened, read from the link's own configuration. Every check
// comes before the first write, so a refusal leaves the previously stored type and its details
// together. A type other than serial or UDP stores nothing.
void saveLastSuccessfulConnectSettings(const std::shared_ptr<LinkManager> &linkMgr,
                                       KovLinkAbstractConfig::LinkType type)
{
    if (!linkMgr) {
        spdlog::warn("<app> saveLastSuccessfulConnectSettings: linkMgr is null");
        return;
    }
    OskSettings *settings = OskSettings::getInstance();
    if (type == KovLinkAbstractConfig::SerialPort) {
        const auto config = linkMgr->serialportLink() ? linkMgr->serialportLink()->linkConfig() : nullptr;
        if (!config) {
            spdlog::warn("<app> saveLastSuccessfulConnectSettings: serial linkConfig is null");
            return;
        }
        // The link hands out the abstract configuration; a dynamic cast checks that it really is
        // the serial one before its port and baud rate are read.
        const auto serial = std::dynamic_pointer_cast<KovSerialPortLinkConfig>(config);
        if (!serial) {
            spdlog::warn("<app> saveLastSuccessfulConnectSettings: serial config cast failed");
            return;
        }
        settings->setValue(QStringLiteral("connect/type"), int(KovLinkAbstractConfig::SerialPort));
        settings->setValue(QStringLiteral("connect/serial/portname"), serial->portName());
        settings->setValue(QStringLiteral("connect/serial/baudrate"), serial->baundrate());
    } else if (type == KovLinkAbstractConfig::UdpSocket) {
        const auto config = linkMgr->udpSocketLink() ? linkMgr->udpSocketLink()->linkConfig() : nullptr;
        if (!config) {
            spdlog::warn("<app> saveLastSuccessfulConnectSettings: udp linkConfig is null");
            return;
        }
        const auto udp = std::dynamic_pointer_cast<KovUdpSocketLinkConfig>(config);
        if (!udp) {
            spdlog::warn("<app> saveLastSuccessfulConnectSettings: udp config cast failed");
            return;
        }
        // The mode is stored as a word, and the group address is written in unicast mode too, so
        // it holds whatever the configuration has at that moment.
        const bool multicast = udp->linkMode() == KovUdpSocketLinkConfig::Multicast;
        settings->setValue(QStringLiteral("connect/type"), int(KovLinkAbstractConfig::UdpSocket));
        settings->setValue(QStringLiteral("connect/udp/port"), int(udp->recvPort()));
        settings->setValue(QStringLiteral("connect/udp/devicePort"), int(udp->deviceRecvPort()));
        settings->setValue(QStringLiteral("connect/udp/mode"),
                           multicast ? QStringLiteral("multicast") : QStringLiteral("unicast"));
        settings->setValue(QStringLiteral("connect/udp/multicastGroup"), udp->multicastGroupAddress());
    }
}

// The value of an integer field as a 64-bit number, so a huge value is judged as itself and never
// as what is left of it after narrowing (4294967297 is not 1). Empty when the field is not an
// integer (a floating-point or boolean value included).
std::optional<qint64> integerField(const nlohmann::json &params, const char *key)
{
    const auto it = params.find(key);
    if (it == params.end() || !it->is_number_integer())
        return std::nullopt;
    // An unsigned value may be too large for qint64 and would turn negative if simply converted.
    // It is capped instead: 18446744073709551615 becomes 9223372036854775807, which the callers'
    // upper limits then refuse. A missing key has already been answered with nullopt above.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                         : qint64(value);
    }
    return it->get<std::int64_t>();
}

// Takes the wide number on purpose: ask before narrowing to quint16, since 65537 would by then
// have become 1 and passed.
bool isPort(qint64 value)
{
    return value >= 1 && value <= 65535;
}

} // namespace

// The order matters: the missions, cluster and own-vehicle controllers are handed the vehicle
// manager as they are built, and the missions controller the route manager too, so those two come
// first. The MQTT controller must likewise exist before it is passed to its two users. The clock
// timer gets its interval here but does not run until setDateTimeTimerEnabled(true).
OskAppController::OskAppController(OskApplication *app) : QObject(app), m_app(app)
{
    m_flightRouteMgr = std::make_shared<RynFlightRouteManager>();
    m_multiVehicleMgr = new MultiVehicleManager(this, this);
    m_missionsCtrler = std::make_shared<RynMissionsController>(m_multiVehicleMgr, m_flightRouteMgr);
    m_customNameFieldsConfigMgr = std::make_shared<RynCustomNameFieldsConfigManager>();
    m_consoleHandler = std::make_shared<OskConsoleHandler>();
    m_vehicleClusterCtrler = std::make_shared<VehicleClusterController>(m_multiVehicleMgr);
    m_mqttController = std::make_shared<OskMqttController>();
    m_myVehicleCtrler = std::make_shared<MyVehicleController>(m_multiVehicleMgr);
    m_multiVehicleMgr->setMqttController(m_mqttController);
    m_myVehicleCtrler->setMqttController(m_mqttController);

    m_dateTimeTimer.setInterval(kDateTimeIntervalMs);
    connect(&m_dateTimeTimer, &QTimer::timeout, this, &OskAppController::refreshDateTime);
}

OskAppController::~OskAppController() = default;

// May be called again with another tool box. Objects guarded by a null check are made once and
// keep what they were built with, such as the first tool box's HTTP object, while the own-vehicle
// controller and the vehicle manager are given the new tool box. A null tool box is refused before
// anything changes.
void OskAppController::init(const std::shared_ptr<OskToolBox> &toolBox)
{
    spdlog::debug("<app> <startup> init app controller, toolBox:{}", fmt::ptr(toolBox.get()));
    if (!toolBox) {
        spdlog::error("<app> <startup> init refused, no tool box");
        return;
    }
    // Has to be read before m_toolBox is assigned on the next line; afterwards every call would
    // look like a later one.
    const bool firstInit = !m_toolBox;
    m_toolBox = toolBox;
    m_myVehicleCtrler->setToolBox(toolBox);

    OskSettings *settings = OskSettings::getInstance();
    // The responses are connected in the same block that creates the manager, so a repeated init()
    // cannot connect them twice, and they are in place before loginAutoIfNeed() runs further down.
    if (!m_loginMgr) {
        m_loginMgr = std::make_shared<OskLoginManager>(toolBox->http(), settings->appCachePath());
        connect(m_loginMgr.get(), &OskLoginManager::emailRegisterResp, this, &OskAppController::handleLoginResp);
        connect(m_loginMgr.get(), &OskLoginManager::passwordLoginResp, this, &OskAppController::handleLoginResp);
        connect(m_loginMgr.get(), &OskLoginManager::autoLoginResp, this, &OskAppController::handleLoginResp);
        connect(m_loginMgr.get(), &OskLoginManager::loginStateChanged, this,
                &OskAppController::handleLoginStateChanged);
    }
    if (!m_eventReportCtrler)
        m_eventReportCtrler = std::make_shared<OskEventReportController>(toolBox->http());

    const QString nfzCachePath = QDir(settings->appCachePath()).filePath(QStringLiteral("nfz_cache.json"));
    // The zone manager is made first because the sync controller and the vehicle controller below
    // share it: one is given it together with the cache path, the other together with the
    // vehicles.
    if (!m_nfzZoneManager)
        m_nfzZoneManager = std::make_shared<NfzZoneManager>();
    if (!m_nfzSyncController)
        m_nfzSyncController = std::make_shared<NfzSyncController>(toolBox->http(), nfzCachePath, m_nfzZoneManager);
    if (!m_nfzVehicleController)
        m_nfzVehicleController = std::make_shared<NfzVehicleController>(m_multiVehicleMgr, m_nfzZoneManager);

    // Called once the login, event report and zone objects exist, so a tool box that asks this
    // controller for them during its set-up finds them.
    toolBox->initWith(this);

    // After the first turn of the event loop, so the windows exist when the zones come in; read
    // and parsed off the GUI thread, since the cache may be tens of MiB. The map redraws on
    // the store's zonesChanged.
    QTimer::singleShot(0, this, [this, nfzCachePath] {
        if (m_nfzZoneManager)
            m_nfzZoneManager->reloadFromFileInBackground(nfzCachePath);
    });

    m_multiVehicleMgr->setToolBox(toolBox);
    m_multiVehicleMgr->setLoginManager(m_loginMgr);
    // A later tool box must not double them: every remote message would be handled twice.
    if (firstInit) {
        // Queued, so a remote message is handled from the event loop of the receiver's thread and
        // not inside the MQTT controller's emit.
        connect(m_mqttController.get(), &OskMqttController::remoteVehicleMessageReceived, m_myVehicleCtrler.get(),
                &MyVehicleController::handleRemoteVehicleMessage, Qt::QueuedConnection);
        connect(m_myVehicleCtrler.get(), &MyVehicleController::remoteMonitorStateChanged, this,
                [this](const QString &, bool active) { handleRemoteMonitorStateChanged(active); });
    }

    // The translator is set before the service starts, so no frame can reach a running service
    // without it. connectToLink() may run before this block and therefore tests the service for
    // null.
    if (!m_teleTcpForwardService) {
        m_teleTcpForwardService = new TelemetryTcpForwardService(this);
        m_rawFrameTranslator = std::make_shared<RawEb90FrameTranslator>();
        m_teleTcpForwardService->setFrameTranslator(m_rawFrameTranslator);
        m_teleTcpForwardService->startFromSettings();
    }

    const bool autoLoginStarted = m_loginMgr->loginAutoIfNeed();
    // The start-up work that can wait is put off by kStartupDelayMs. Whether an automatic login
    // was started is captured now, because the device report must go out either here or on the
    // login's answer, and by the time the timer fires that answer may already have come.
    QTimer::singleShot(kStartupDelayMs, this, [this, autoLoginStarted] {
        m_customNameFieldsConfigMgr->loadAllFromCache();
        // With an automatic login the report goes out when that login answers.
        if (!autoLoginStarted)
            reportSoftDevice();
    });
}

void OskAppController::release()
{
    m_multiVehicleMgr->stopReportVehiclesData();
}

// Call it once per manager: the connections go to lambdas, which Qt cannot recognise as
// duplicates, so a second call would handle every response twice. connectToLink() keeps to this by
// wiring a manager just after creating it. The lambdas add the manager and the link type, which
// the signals themselves do not carry.
void OskAppController::wireLinkManager(const std::shared_ptr<LinkManager> &linkMgr)
{
    // The heartbeats reach the vehicle manager through the manager's frame router, in order with
    // the vehicles' frames.
    m_multiVehicleMgr->subscribeHeartbeats(linkMgr.get());
    connect(linkMgr.get(), &LinkManager::serialportLinkOpenResp, this, [this, linkMgr](bool success) {
        handleLinkManagerConnResp(linkMgr, success, KovLinkAbstractConfig::SerialPort);
    });
    connect(linkMgr.get(), &LinkManager::serialportLinkDisconnected, this,
            [this, linkMgr] { handleLinkManagerDisconnected(linkMgr, KovLinkAbstractConfig::SerialPort); });
    connect(linkMgr.get(), &LinkManager::udpLinkOpenResp, this, [this, linkMgr](bool success) {
        handleLinkManagerConnResp(linkMgr, success, KovLinkAbstractConfig::UdpSocket);
    });
    connect(linkMgr.get(), &LinkManager::udpLinkDisconnected, this,
            [this, linkMgr] { handleLinkManagerDisconnected(linkMgr, KovLinkAbstractConfig::UdpSocket); });
}

// Replaces whatever link the chosen manager has open with the one described by config. An empty
// mapKey selects the local manager, which is created and wired on first use. Nothing is returned:
// success or failure reaches handleLinkManagerConnResp() through the manager's open response.
void OskAppController::connectToLink(const std::shared_ptr<KovLinkAbstractConfig> &config, const QString &mapKey)
{
    if (!config) {
        spdlog::warn("<app> connectToLink: config is null");
        return;
    }
    // Refused before anything is touched: the link that works stays open and active.
    const KovLinkAbstractConfig::LinkType type = config->linkType();
    if (type != KovLinkAbstractConfig::SerialPort && type != KovLinkAbstractConfig::UdpSocket) {
        spdlog::warn("<app> connectToLink: unsupported link type {}", int(type));
        return;
    }
    const QString key = mapKey.isEmpty() ? LinkManagerFactory::rynLocalLinkMgrKey() : mapKey;
    auto &factory = LinkManagerFactory::getInstance();
    std::shared_ptr<LinkManager> linkMgr = factory.findLinkManager(key);
    if (!linkMgr) {
        linkMgr = factory.createLinkManager(key);
        if (!linkMgr) {
            spdlog::error("<app> connectToLink: failed to create link manager, mapKey: {}", KovLogText::escaped(key));
            return;
        }
        spdlog::info("<app> connectToLink: created link manager, mapKey: {}", KovLogText::escaped(key));
        wireLinkManager(linkMgr);
    }
    // Made active before the link is opened, because isConnected() asks the active manager and
    // must already look at this one when the response is handled.
    factory.setActiveLinkManager(linkMgr);
    if (m_teleTcpForwardService)
        m_teleTcpForwardService->attachProtocolProcesser(linkMgr->rynProtoProcesser());

    // Both kinds are closed, whichever is about to be opened, so switching from serial to UDP does
    // not leave the serial link running beside it.
    if (linkMgr->serialportLinkIsOpen())
        linkMgr->closeSerialPortLink();
    if (linkMgr->udpSocketLinkIsOpen())
        linkMgr->closeUdpSocketLink();
    // Done between closing and opening, so that bytes left over from the old link are not joined
    // to the first bytes of the new one.
    linkMgr->rynProtoProcesser()->clearBuffer();

    if (type == KovLinkAbstractConfig::SerialPort) {
        // The static casts here and in the other branch rely on linkType() naming the real class;
        // the check at the top has let through serial and UDP alone, so the else branch means UDP.
        linkMgr->setSerialPortLinkConfig(std::static_pointer_cast<KovSerialPortLinkConfig>(config));
        linkMgr->openSerialPortLink(config);
    } else {
        linkMgr->setUdpSocketLinkConfig(std::static_pointer_cast<KovUdpSocketLinkConfig>(config));
        linkMgr->openUdpSocketLink(config);
    }
}

namespace {
// The link configuration a CLI request asks for; none, with the reason, when it is refused.
std::shared_ptr<KovLinkAbstractConfig> cliLinkConfig(const nlohmann::json &params, QString *refusal)
{
    // Fills in the reason and returns a null configuration in one step, so the two results agree:
    // a null pointer comes with a text, and a valid configuration leaves the text untouched.
    const auto refuse = [refusal](const QString &text) {
        *refusal = text;
        return std::shared_ptr<KovLinkAbstractConfig>();
    };
    if (!params.is_object())
        return refuse(QStringLiteral("params must be a JSON object"));
    const auto typeIt = params.find("type");
    if (typeIt == params.end() || !typeIt->is_string())
        return refuse(QStringLiteral("Missing required field: type (\"serial\" or \"udp\")"));
    const std::string type = typeIt->get<std::string>();

    if (type == "serial") {
        const auto portIt = params.find("port");
        if (portIt == params.end() || !portIt->is_string())
            return refuse(QStringLiteral("serial connect requires string field: port"));
        const QString port = QString::fromStdString(portIt->get<std::string>());
        // A name made up of blanks counts as empty too.
        if (port.trimmed().isEmpty())
            return refuse(QStringLiteral("serial port name must not be empty"));
        const auto baudrate = integerField(params, "baudrate");
        if (!baudrate)
            return refuse(QStringLiteral("serial connect requires integer field: baudrate"));
        // Tested on the 64-bit value before the cast to int: 4294967297 is above 2147483647 and is
        // refused, where a cast first would have made it 1 baud.
        if (*baudrate <= 0 || *baudrate > std::numeric_limits<qint32>::max())
            return refuse(QStringLiteral("baudrate must be a positive integer"));
        auto config = std::make_shared<KovSerialPortLinkConfig>();
        config->setPortName(port);
        config->setBaudrate(int(*baudrate));
        return config;
    }
    if (type == "udp") {
        const auto sendPort = integerField(params, "sendPort");
        if (!sendPort)
            return refuse(QStringLiteral("udp connect requires integer field: sendPort"));
        const auto recvPort = integerField(params, "recvPort");
        if (!recvPort)
            return refuse(QStringLiteral("udp connect requires integer field: recvPort"));
        if (!isPort(*sendPort))
            return refuse(QStringLiteral("sendPort must be in range 1-65535"));
        if (!isPort(*recvPort))
            return refuse(QStringLiteral("recvPort must be in range 1-65535"));
        // The casts to quint16 lose nothing, since both ports have passed isPort().
        auto config = std::make_shared<KovUdpSocketLinkConfig>(quint16(*sendPort), quint16(*recvPort));
        // The broadcast address is optional: when it is absent or not a string, the configuration
        // keeps its own default and the request is still accepted.
        const auto broadcastIt = params.find("broadcastAddr");
        if (broadcastIt != params.end() && broadcastIt->is_string())
            config->setBroadcastAddress(QString::fromStdString(broadcastIt->get<std::string>()));
        return config;
    }
    return refuse(QStringLiteral("Unsupported link type: only \"serial\" and \"udp\" are supported"));
}

} // namespace

// A dry run of the same checks connectToLinkFromCliParams() makes: the configuration is built and
// dropped, and no link is touched. An empty result means the parameters are acceptable.
QString OskAppController::cliLinkParamsRefusal(const nlohmann::json &params)
{
    QString refusal;
    cliLinkConfig(params, &refusal);
    return refusal;
}

// An empty result says that the parameters were accepted, not that the link is open. The opening
// is answered later, and a failure then shows as lastError in oskCliConnectionStatusData().
QString OskAppController::connectToLinkFromCliParams(const nlohmann::json &params)
{
    QString refusal;
    const std::shared_ptr<KovLinkAbstractConfig> config = cliLinkConfig(params, &refusal);
    if (!config)
        return refusal;
    connectToLink(config, QString());
    return {};
}

// Works from the vehicles down to the link: telemetry requests are switched off first, then the
// links are closed, and the local vehicles are removed last, after the loop over their list has
// ended.
void OskAppController::disconnectFromActiveLinkMgr()
{
    for (const auto &vehicle : m_multiVehicleMgr->vehicleList()) {
        if (!vehicle)
            continue;
        vehicle->resetLinkLossStats();
        vehicle->setTeleReqEnable(false);
    }
    const std::shared_ptr<LinkManager> linkMgr = LinkManagerFactory::getInstance().activeLinkMgr();
    if (linkMgr) {
        if (linkMgr->serialportLinkIsOpen())
            linkMgr->closeSerialPortLink();
        if (linkMgr->udpSocketLinkIsOpen())
            linkMgr->closeUdpSocketLink();
    }
    m_multiVehicleMgr->removeAllLocalVehicles();

    // The final state is settled on the next turn of the event loop. If a link is open again by
    // then, for instance because a new connect followed at once, nothing is reported. The manager
    // is captured, so the one that was closed is reported even if another has become active
    // meanwhile.
    QTimer::singleShot(0, this, [this, linkMgr] {
        if (isConnected())
            return;
        if (linkMgr) {
            // The closed link's type is taken from the settings, where the last successful connect
            // stored it.
            const int lastType = OskSettings::getInstance()->getValue(QStringLiteral("connect/type"), 3).toInt();
            handleLinkManagerDisconnected(linkMgr, KovLinkAbstractConfig::LinkType(lastType));
        } else if (m_connectionMode == Local) {
            // With no manager there is no disconnect to handle, so just the mode is reset, and a
            // running remote monitor keeps its own.
            setConnectionMode(None);
        }
    });
}

// Looks at the active manager alone; a link open in some other manager does not count.
bool OskAppController::isConnected() const
{
    const auto linkMgr = LinkManagerFactory::getInstance().activeLinkMgr();
    return linkMgr && linkMgr->linkIsOpen();
}

// Status for the CLI. Without an active vehicle its two keys are present and null, whereas
// lastError is left out altogether when there is no error to tell.
nlohmann::json OskAppController::oskCliConnectionStatusData() const
{
    nlohmann::json status = nlohmann::json::object();
    const char *mode = "None";
    if (m_connectionMode == Local)
        mode = "Local";
    else if (m_connectionMode == RemoteMonitor)
        mode = "RemoteMonitor";
    status["connectionMode"] = mode;
    status["connected"] = isConnected();
    if (m_multiVehicleMgr) {
        const auto active = m_multiVehicleMgr->activeVehicle();
        if (active) {
            status["activeVehicleId"] = active->vehicleId();
            status["activeVehicleCode"] = statusUtf8(active->vehicleCode());
        } else {
            status["activeVehicleId"] = nullptr;
            status["activeVehicleCode"] = nullptr;
        }
    }
    if (!m_lastLinkError.isEmpty())
        status["lastError"] = statusUtf8(m_lastLinkError);
    return status;
}

// Handles both outcomes of an open. The error text is set or cleared before linkConnectResp goes
// out, so a receiver that asks for the status sees the matching text. A failure stops after the
// signal and leaves the stored settings and the connection mode as they were.
void OskAppController::handleLinkManagerConnResp(std::shared_ptr<LinkManager> linkMgr, bool success,
                                                 KovLinkAbstractConfig::LinkType type)
{
    m_multiVehicleMgr->setTeleReqEnableByLinkManager(linkMgr, success);
    if (!success) {
        const KovAbstractLink *link = nullptr;
        if (linkMgr && type == KovLinkAbstractConfig::SerialPort)
            link = linkMgr->serialportLink();
        else if (linkMgr)
            link = linkMgr->udpSocketLink();
        m_lastLinkError = link ? link->lastOpenError() : QString();
        // The link may be missing or give no reason; a general text is put in so that a failed
        // open never leaves lastError empty.
        if (m_lastLinkError.isEmpty())
            m_lastLinkError = QStringLiteral("the link could not be opened");
        spdlog::warn("<app> link open failed: {}", KovLogText::escaped(m_lastLinkError));
    } else {
        m_lastLinkError.clear();
    }
    emit linkConnectResp(linkMgr, success, type);
    if (!success)
        return;
    saveLastSuccessfulConnectSettings(linkMgr, type);

    if (type == KovLinkAbstractConfig::UdpSocket && linkMgr && linkMgr->udpSocketLink()) {
        const auto udp = std::dynamic_pointer_cast<KovUdpSocketLinkConfig>(linkMgr->udpSocketLink()->linkConfig());
        if (udp) {
            if (udp->linkMode() == KovUdpSocketLinkConfig::Multicast)
                spdlog::info("<app> UDP link connected, mode: multicast, group address: {}",
                             KovLogText::escaped(udp->multicastGroupAddress()));
            else
                spdlog::info("<app> UDP link connected, mode: unicast");
            if (udp->deviceRecvPort() != 0)
                spdlog::info("<app> UDP link connected, device recv port: {}", udp->deviceRecvPort());
            else
                spdlog::info("<app> UDP link connected, device recv port: auto (use heartbeat source port)");
        }
    }

    // The monitor is ended before the mode is set. Its end is reported to
    // handleRemoteMonitorStateChanged(), which sets None, so Local has to be set afterwards to be
    // the mode that remains.
    if (m_myVehicleCtrler->isRemoteMonitorActive()) {
        spdlog::info("<app> local link connected, auto deactivate remote monitor");
        m_myVehicleCtrler->deactivateRemoteMonitor();
    }
    setConnectionMode(Local);
}

// Reached from the manager's disconnect signals and from the deferred step of
// disconnectFromActiveLinkMgr(). The vehicle manager is told first, so receivers of
// linkDisconnected find the vehicles already dealt with.
void OskAppController::handleLinkManagerDisconnected(std::shared_ptr<LinkManager> linkMgr,
                                                     KovLinkAbstractConfig::LinkType type)
{
    spdlog::info("link manager disconnected");
    // A link that went away on its own says why (the link has logged it), as one that could not
    // be opened does.
    const KovAbstractLink *link = nullptr;
    // The two links have different classes, and the conditional needs one common type, hence the
    // casts to the base. Any type other than serial is looked up as UDP.
    if (linkMgr)
        link = type == KovLinkAbstractConfig::SerialPort ? static_cast<KovAbstractLink *>(linkMgr->serialportLink())
                                                         : static_cast<KovAbstractLink *>(linkMgr->udpSocketLink());
    // A close without a reason keeps the earlier error text instead of wiping it; the next
    // successful open clears it.
    if (link && !link->lastLossReason().isEmpty())
        m_lastLinkError = link->lastLossReason();
    m_multiVehicleMgr->handleLinkClosedByLinkManager(linkMgr);
    emit linkDisconnected(linkMgr, type);
    // The mode falls back to None from Local alone, and just when the active manager has no open
    // link. A link closing in another manager, or during remote monitoring, therefore does not
    // change it.
    if (m_connectionMode == Local && !isConnected())
        setConnectionMode(None);
}

void OskAppController::handleRemoteMonitorStateChanged(bool active)
{
    setConnectionMode(active ? RemoteMonitor : None);
}

// The new mode is stored before the signal, so a slot that asks for the status sees it. Setting
// the same mode again is silent, which lets the handlers call this without checking first.
void OskAppController::setConnectionMode(OskConnectionMode mode)
{
    if (mode == m_connectionMode)
        return;
    m_connectionMode = mode;
    emit connectionModeChanged(mode);
}

// Keeps the MQTT connection in step with the login: a login connects with the client id of the
// login manager, and the states listed further down disconnect. Any other state leaves the
// connection as it is.
void OskAppController::handleLoginStateChanged(VelmoraAccountEnums::LoginState state)
{
    switch (int(state)) {
    case VelmoraAccountEnums::Logined: {
        const OskServerConfig *config = OskServerConfig::getInstance();
        m_mqttController->connectToServer(config->mqttBrokerUri(), m_loginMgr ? m_loginMgr->mqttClientId() : QString(),
                                          config->mqttUserName(), config->mqttPassword());
        break;
    }
    case VelmoraAccountEnums::Idle:
    case 3:
    case VelmoraAccountEnums::Logouted: m_mqttController->disconnectFromServer(); break;
    default: break;
    }
}

// The code is ignored because the device report does not depend on the login's success: a refused
// login triggers it as well. Registration, password login and automatic login all end here, so one
// run can send several reports.
void OskAppController::handleLoginResp(int code)
{
    Q_UNUSED(code)
    reportSoftDevice();
}

// Does nothing until init() has supplied a tool box with an HTTP object.
void OskAppController::reportSoftDevice()
{
    if (!m_toolBox)
        return;
    const auto http = m_toolBox->http();
    if (!http)
        return;
    const std::string system = statusUtf8(QSysInfo::prettyProductName());
    const std::string deviceId = statusUtf8(OskSettings::getDeviceUniqueId());
    // The callback captures nothing, so an answer that comes after this controller is gone does no
    // harm. A failed report is logged and not repeated.
    http->reportSoftDevice(deviceId, system, [](int code, const std::shared_ptr<nlohmann::json> &, int, int) {
        if (code != 200)
            spdlog::warn("<SoftDevice> report device failed: {}", code);
    });
}

void OskAppController::refreshDateTime()
{
    emit currentDateTimeRefreshed(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

bool OskAppController::dateTimeTimerEnabled() const
{
    return m_dateTimeTimer.isActive();
}

// Switching on sends the current time at once, so the display need not wait a whole interval for
// its first text. Switching on while already running returns early, since start() would restart
// the interval.
void OskAppController::setDateTimeTimerEnabled(bool enabled)
{
    if (!enabled) {
        if (m_dateTimeTimer.isActive())
            m_dateTimeTimer.stop();
        return;
    }
    if (m_dateTimeTimer.isActive())
        return;
    refreshDateTime();
    m_dateTimeTimer.start();
}

OskControlDisplayMode OskAppController::controlDisplayMode() const
{
    return OskSettings::getInstance()->controlDisplayMode();
}

// The settings hold the mode and no copy is kept here, so the value is written before the signal
// and a slot calling controlDisplayMode() reads the new one. An unchanged mode is neither written
// nor announced.
void OskAppController::setControlDisplayMode(OskControlDisplayMode mode)
{
    if (mode == OskSettings::getInstance()->controlDisplayMode())
        return;
    OskSettings::getInstance()->setControlDisplayMode(mode);
    emit controlDisplayModeChanged(mode);
}

// Before init() there is no service and the call has no effect; nothing is lost, as init() starts
// the service from the settings.
void OskAppController::applyTelemetryTcpForwardFromSettings()
{
    if (m_teleTcpForwardService)
        m_teleTcpForwardService->applyFromSettings();
}
