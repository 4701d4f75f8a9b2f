// The station core as the program runs it, without a window: links opened from stored settings and
// from CLI parameters, vehicles found by their heartbeats, the cloud report seen by an independent
// subscriber after a login, remote monitoring through a broker that goes away and comes back, the
// logout, and the quit sequence with all of it running.

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/cli/VelmoraCliCommandRouter.h"
#include "VelmoraCore/cli/VelmoraCliServiceContext.h"
#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/OskMqttController.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "KovCore/link/KovTcpSocketLinkConfig.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovCore/task/KovDispatcher.h"
#include "KovCore/task/KovTimerTaskManager.h"

#include "tests/VelmoraCore/cloud/CloudTestPeers.h"
#include "tests/support/HeadlessStation.h"
#include "tests/support/LogCapture.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SocatPty.h"
#include "tests/support/TestNet.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>

using CloudTest::kWaitMs;
using nlohmann::json;

namespace {

// The user id, the token and the client id come back later: the cloud report must carry all three,
// and the client id also ends the report topic and appears in the broker's output at logout.
const QByteArray kLoginOk =
    R"({"code":200,"data":{"uid":"10086","token":"tk-Station-Secret-7","mqttClientId":"mq-station","teamCode":"T1"}})";
// Has to stay the same text as the token in the login answer above, since it is both expected in
// the reports and searched for in the log.
const char *const kToken = "tk-Station-Secret-7";
// Exactly the 20 bytes of the vehicle's code field.
const QByteArray kVehicleCode = "VMR20261217STATION01";
// No simulator stands behind this code; the test itself publishes the positions of this vehicle
// through the broker.
const QString kRemoteCode = QStringLiteral("RV-REMOTE-9");

} // namespace

// The tests share one running station and build on each other in the order declared. The serial
// tests close their link again, but the UDP link opened by udpFromCliParametersFindsTheVehicle,
// its simulator and later the login are carried on from test to test until the quit. Moving a slot
// or running it alone changes what it starts from.
class TestOskAppController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startsWithEverythingBuiltAndNoLink();
    void cliParametersRefused_data();
    void cliParametersRefused();
    void linkThatCannotOpenSaysWhyUntilOneOpens();
    void serialReconnectNeverCompletesTheOldLinksFrame();
    void serialLinkLostLosesItsVehiclesAndSaysWhy();
    void udpFromCliParametersFindsTheVehicle();
    void unsupportedLinkTypeKeepsTheWorkingLink();
    void disconnectThenConnectFromStoredSettings();
    void loginReportsVehiclesAndRemoteMonitoringSurvivesBrokerRestart();
    void logoutDisconnectsFromTheBroker();
    void quitReleasesEverythingInOrder();

private:
    OskAppController *ctrl() const { return HeadlessStation::appCtrler(); }
    MultiVehicleManager *vehicles() const { return ctrl()->multiVehicleMgr(); }
    std::shared_ptr<OskMqttController> mqtt() const { return ctrl()->myVehicleCtrler()->mqttController(); }
    bool connectUdp(quint16 port);
    std::shared_ptr<VehicleController> discover();

    std::unique_ptr<LogCapture> m_log;
    // Empty until udpFromCliParametersFindsTheVehicle creates it, then kept for the later tests,
    // so discover() must not be called earlier.
    std::unique_ptr<SimVehicle> m_sim;
    quint16 m_port = 0;
};

void TestOskAppController::initTestCase()
{
    // Library threads log at any time; the capture stays the logger to the end.
    m_log = std::make_unique<LogCapture>(spdlog::level::trace, LogCapture::Restore::Never);
    // The routes are set before the first test waits for the device report that goes out by itself
    // soon after the start.
    auto &backend = HeadlessStation::station().backend;
    backend.route("POST", "/account/login", TestHttpServer::Response::json(kLoginOk));
    backend.route("POST", "/vehicle/activate-mqtt", TestHttpServer::Response::json(R"({"code":200})"));
    backend.route("POST", "/soft-device/report", TestHttpServer::Response::json(R"({"code":200})"));
    // Short delays between attempts, so that the client's return after the broker restart fits
    // into the waiting time of that test.
    mqtt()->setReconnectBackoff(100, 800);
}

void TestOskAppController::cleanupTestCase()
{
    // Also right when the run stopped before the simulator was created, as resetting an empty
    // pointer does nothing.
    m_sim.reset();
}

bool TestOskAppController::connectUdp(quint16 port)
{
    // The spy has to exist before the call. Its wait() looks for a new emission, so this counts on
    // the answer coming through the event loop after the call has returned. The call's own result,
    // a non-empty error text, only tells that the parameters were refused; whether the link opened
    // is the second argument of the signal.
    QSignalSpy resp(ctrl(), &OskAppController::linkConnectResp);
    const json params = {{"type", "udp"}, {"sendPort", port}, {"recvPort", port}, {"broadcastAddr", "127.0.0.1"}};
    if (!ctrl()->connectToLinkFromCliParams(params).isEmpty())
        return false;
    return resp.wait(kWaitMs) && resp.first().at(1).toBool();
}

std::shared_ptr<VehicleController> TestOskAppController::discover()
{
    // Sends a single heartbeat and waits for the vehicle to join, so it is meant for a vehicle
    // that is not in the list yet, with a link already open. A timeout gives an empty pointer,
    // which callers have to check.
    QSignalSpy joined(vehicles(), &MultiVehicleManager::vehicleJoined);
    m_sim->sendHeartbeat();
    if (!joined.wait(kWaitMs))
        return {};
    return vehicles()->findVehicleControllerById(m_sim->vehicleId());
}

void TestOskAppController::startsWithEverythingBuiltAndNoLink()
{
    QCOMPARE(oskApp()->appCtrler(), ctrl());
    QVERIFY(oskApp()->toolBox());
    // The parts are gathered as plain true or false values, since their pointer types differ and
    // could not share one list.
    for (bool built : {ctrl()->loginMgr() != nullptr, ctrl()->eventReportCtrler() != nullptr,
                       ctrl()->nfzZoneManager() != nullptr, ctrl()->nfzSyncController() != nullptr,
                       ctrl()->nfzVehicleController() != nullptr, ctrl()->consoleHandler() != nullptr,
                       ctrl()->missionsCtrler() != nullptr, ctrl()->customNameFieldsConfigMgr() != nullptr,
                       ctrl()->vehicleClusterCtrler() != nullptr, ctrl()->flightRouteMgr() != nullptr})
        QVERIFY(built);
    QVERIFY(oskApp()->toolBox()->timerTaskMgr()->isRunning());
    QCOMPARE(ctrl()->connectionMode(), OskAppController::None);
    QVERIFY(!ctrl()->isConnected());
    QVERIFY(!LinkManagerFactory::getInstance().activeLinkMgr());
    // Comparing the whole text also proves what is not there: no lastError before any link has
    // failed. A missing vehicle shows as null and not as an empty string.
    QCOMPARE(QString::fromStdString(ctrl()->oskCliConnectionStatusData().dump()),
             QStringLiteral(
                 R"({"activeVehicleCode":null,"activeVehicleId":null,"connected":false,"connectionMode":"None"})"));
    // Without an automatic login the installation reports itself once, a second after start.
    QTRY_COMPARE_WITH_TIMEOUT(HeadlessStation::station().backend.requestCount("/soft-device/report"), 1, kWaitMs);
}

void TestOskAppController::cliParametersRefused_data()
{
    // Each row breaks one rule and expects the exact message, so the rows also fix which check
    // speaks: a missing field or a wrong type is told apart from a value out of range.
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("error");
    QTest::newRow("not an object") << QByteArray(R"([1,2])") << "params must be a JSON object";
    QTest::newRow("no type") << QByteArray(R"({"port":"COM3"})")
                             << R"(Missing required field: type ("serial" or "udp"))";
    QTest::newRow("type not a string") << QByteArray(R"({"type":3})")
                                       << R"(Missing required field: type ("serial" or "udp"))";
    QTest::newRow("type in capitals") << QByteArray(R"({"type":"UDP"})")
                                      << R"(Unsupported link type: only "serial" and "udp" are supported)";
    QTest::newRow("serial port missing") << QByteArray(R"({"type":"serial","baudrate":115200})")
                                         << "serial connect requires string field: port";
    // Two spaces are a string, so the check for the field passes and the one for an empty name has
    // to catch them.
    QTest::newRow("serial port blank") << QByteArray(R"({"type":"serial","port":"  ","baudrate":115200})")
                                       << "serial port name must not be empty";
    // The JSON library keeps 115200.0 as a floating-point number although its value is whole, so
    // the check goes by type and not by value.
    QTest::newRow("baudrate a float") << QByteArray(R"({"type":"serial","port":"COM3","baudrate":115200.0})")
                                      << "serial connect requires integer field: baudrate";
    // A plain conversion to int would quietly turn true into 1, which only a check of the type
    // prevents.
    QTest::newRow("baudrate a boolean") << QByteArray(R"({"type":"serial","port":"COM3","baudrate":true})")
                                        << "serial connect requires integer field: baudrate";
    QTest::newRow("baudrate zero") << QByteArray(R"({"type":"serial","port":"COM3","baudrate":0})")
                                   << "baudrate must be a positive integer";
    // 2^32 + 9600 would be 9600 after narrowing to 32 bits.
    QTest::newRow("baudrate past 32 bits") << QByteArray(R"({"type":"serial","port":"COM3","baudrate":4294976896})")
                                           << "baudrate must be a positive integer";
    QTest::newRow("sendPort missing") << QByteArray(R"({"type":"udp","recvPort":14550})")
                                      << "udp connect requires integer field: sendPort";
    QTest::newRow("recvPort missing") << QByteArray(R"({"type":"udp","sendPort":14550})")
                                      << "udp connect requires integer field: recvPort";
    QTest::newRow("recvPort a string") << QByteArray(R"({"type":"udp","sendPort":14550,"recvPort":"14550"})")
                                       << "udp connect requires integer field: recvPort";
    QTest::newRow("sendPort zero") << QByteArray(R"({"type":"udp","sendPort":0,"recvPort":14550})")
                                   << "sendPort must be in range 1-65535";
    // 2^32 + 1 would be port 1 after narrowing.
    QTest::newRow("sendPort past 32 bits") << QByteArray(R"({"type":"udp","sendPort":4294967297,"recvPort":14550})")
                                           << "sendPort must be in range 1-65535";
    // This is 2^64 - 1, which the library holds as an unsigned number; read as a signed one it
    // would be -1. Either way the port is out of range, and the message must say that instead of
    // calling the field no integer.
    QTest::newRow("recvPort past 64 bits signed")
        << QByteArray(R"({"type":"udp","sendPort":14550,"recvPort":18446744073709551615})")
        << "recvPort must be in range 1-65535";
    // Cut to 16 bits, -14550 would become 65536 - 14550 = 50986, a port that looks valid, so the
    // range has to be checked before narrowing.
    QTest::newRow("recvPort negative") << QByteArray(R"({"type":"udp","sendPort":14550,"recvPort":-14550})")
                                       << "recvPort must be in range 1-65535";
}

void TestOskAppController::cliParametersRefused()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, error);
    QSignalSpy resp(ctrl(), &OskAppController::linkConnectResp);
    // A refusal comes back as the return value of the call, not through the signal.
    QCOMPARE(ctrl()->connectToLinkFromCliParams(json::parse(params.toStdString())), error);
    // Nothing was started: no link manager, so nothing can answer later either.
    QVERIFY(!LinkManagerFactory::getInstance().activeLinkMgr());
    QVERIFY(resp.isEmpty());
}

void TestOskAppController::linkThatCannotOpenSaysWhyUntilOneOpens()
{
    // Gives three results so that a failure to open is not mistaken for something else: 1 for an
    // opened link, 0 for an answer that says it failed, and -1 when the parameters were refused or
    // no answer came.
    const auto connectSerial = [this](const QString &device) {
        QSignalSpy resp(ctrl(), &OskAppController::linkConnectResp);
        const json params = {{"type", "serial"}, {"port", device.toStdString()}, {"baudrate", 115200}};
        if (!ctrl()->connectToLinkFromCliParams(params).isEmpty() || !resp.wait(kWaitMs))
            return -1;
        return int(resp.first().at(1).toBool());
    };
    // A fresh empty folder guarantees that the device names used below do not exist.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("nonexistent0"));
    const std::string reason = "serial port " + missing.toStdString() + ": No such file or directory";

    QCOMPARE(connectSerial(missing), 0);
    // The reason has to read the same in the log and in the status, where a script finds it under
    // lastError.
    QCOMPARE(m_log->count("<app> link open failed: " + reason, spdlog::level::warn), 1);
    json status = ctrl()->oskCliConnectionStatusData();
    QCOMPARE(status.at("connected"), false);
    QCOMPARE(status.at("lastError"), reason);

    // A second failure replaces the reason; it stays while nothing opens.
    const QString other = dir.filePath(QStringLiteral("nonexistent1"));
    QCOMPARE(connectSerial(other), 0);
    QCOMPARE(ctrl()->oskCliConnectionStatusData().at("lastError"),
             "serial port " + other.toStdString() + ": No such file or directory");

    // A pseudo-terminal pair stands in for the serial cable: the station opens end A while the
    // test holds end B open.
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    QSerialPort device(pty.devicePathB());
    QVERIFY(device.open(QIODevice::ReadWrite));
    QCOMPARE(connectSerial(pty.devicePathA()), 1);
    status = ctrl()->oskCliConnectionStatusData();
    QCOMPARE(status.at("connected"), true);
    // A link that opens has to remove the key altogether, not leave it empty.
    QVERIFY2(!status.contains("lastError"), status.dump().c_str());

    QSignalSpy mode(ctrl(), &OskAppController::connectionModeChanged);
    ctrl()->disconnectFromActiveLinkMgr();
    // Waits for the mode change, so the next test does not begin while this link is still closing.
    QTRY_COMPARE_WITH_TIMEOUT(mode.size(), 1, kWaitMs);
}

void TestOskAppController::serialReconnectNeverCompletesTheOldLinksFrame()
{
    SocatPty first;
    SocatPty second;
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    const auto heartbeatOf = [](quint8 vehicleId) {
        SimVehicle sim(vehicleId);
        QByteArray bytes;
        // The simulator writes into a byte array instead of a link, which yields the exact bytes
        // of one heartbeat for the test to cut up.
        sim.startWithWriter([&bytes](const QByteArray &written) { bytes += written; });
        sim.sendHeartbeat();
        return bytes;
    };
    // Sent in two pieces, the first 7 bytes through the first port and the rest through the
    // second. If the parser kept its buffer over the reconnect, the pieces would join into a valid
    // heartbeat and vehicle 9 would appear.
    const QByteArray stray = heartbeatOf(9);
    const auto connectSerial = [this](const QString &device) {
        QSignalSpy resp(ctrl(), &OskAppController::linkConnectResp);
        const json params = {{"type", "serial"}, {"port", device.toStdString()}, {"baudrate", 115200}};
        return ctrl()->connectToLinkFromCliParams(params).isEmpty() && resp.wait(kWaitMs)
               && resp.first().at(1).toBool();
    };
    // The device ends stay open for the whole test: socat ends a pair whose end was closed.
    QSerialPort firstDevice(first.devicePathB());
    QSerialPort secondDevice(second.devicePathB());
    QVERIFY(firstDevice.open(QIODevice::ReadWrite));
    QVERIFY(secondDevice.open(QIODevice::ReadWrite));
    const auto writeTo = [](QSerialPort &port, const QByteArray &bytes) {
        return port.write(bytes) == bytes.size() && port.waitForBytesWritten(kWaitMs);
    };

    QVERIFY(connectSerial(first.devicePathA()));
    const auto linkMgr = LinkManagerFactory::getInstance().activeLinkMgr();
    QSignalSpy data(linkMgr->rynProtoProcesser(), &VelmoraProtocolProcesser::dataReceived);
    QVERIFY(writeTo(firstDevice, stray.left(7)));
    // Needed for the test to mean anything: the 7 bytes must have reached the protocol processor
    // before the reconnect, otherwise there would be no old start of a frame to mix in.
    QVERIFY(data.wait(kWaitMs));

    // Another port: the start of a frame the first port left behind is not a frame's start here.
    QVERIFY(connectSerial(second.devicePathA()));
    QVERIFY(writeTo(secondDevice, stray.mid(7)));
    // A complete heartbeat of vehicle 10 follows the stray rest. Its arrival shows that the parser
    // finds its way again after the useless bytes, and it marks the moment from which the absence
    // of vehicle 9 can be judged.
    QSignalSpy joined(vehicles(), &MultiVehicleManager::vehicleJoined);
    QVERIFY(writeTo(secondDevice, heartbeatOf(10)));
    QVERIFY(joined.wait(kWaitMs));
    QVERIFY(vehicles()->hasVehicle(10));
    QVERIFY(!vehicles()->hasVehicle(9));

    QSignalSpy mode(ctrl(), &OskAppController::connectionModeChanged);
    ctrl()->disconnectFromActiveLinkMgr();
    QTRY_COMPARE_WITH_TIMEOUT(mode.size(), 1, kWaitMs);
    QVERIFY(vehicles()->vehicleList().isEmpty());
}

// The far end of the pseudo-terminal vanishes while the vehicle streams: the link closes by
// itself, and what the operator and a script see of it says so at once.
void TestOskAppController::serialLinkLostLosesItsVehiclesAndSaysWhy()
{
    // Hands the command straight to the router with no socket between, so the test sees the data a
    // script would get. A reply without data gives a JSON null.
    const auto cli = [](const char *method) {
        const json reply = VelmoraCliCommandRouter::dispatch(VelmoraCliServiceContext(oskApp()),
                                                             {{"method", method}, {"apiVersion", "1"}});
        return reply.value("data", json());
    };
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    SimVehicle sim(11);
    // The simulator keeps sending heartbeats and answers telemetry requests, so the vehicle is
    // fully active when the line is cut.
    sim.setHeartbeatIntervalMs(200);
    sim.setAnswerTelemetryRequests(true);
    QVERIFY2(sim.startSerial(pty.devicePathB()), qPrintable(sim.errorString()));

    QSignalSpy resp(ctrl(), &OskAppController::linkConnectResp);
    QSignalSpy joined(vehicles(), &MultiVehicleManager::vehicleJoined);
    const json params = {{"type", "serial"}, {"port", pty.devicePathA().toStdString()}, {"baudrate", 115200}};
    QCOMPARE(ctrl()->connectToLinkFromCliParams(params), QString());
    QVERIFY(resp.wait(kWaitMs));
    QVERIFY(resp.first().at(1).toBool());
    QVERIFY(joined.wait(kWaitMs));
    const auto vehicle = vehicles()->findVehicleControllerById(11);
    QVERIFY(vehicle);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    QCOMPARE(cli("vehicle.list").at("vehicles").at(0).at("alive"), true);

    // Created only now, when the vehicle is already alive, so the one change recorded below is the
    // loss.
    QSignalSpy alive(vehicle.get(), &VehicleController::vehicleAliveChanged);
    QSignalSpy closed(ctrl(), &OskAppController::linkDisconnected);
    // Terminal names come round again: only this loss counts.
    const std::string lostLine = "<Link> serial port " + pty.devicePathA().toStdString() + " lost: ";
    const int lostBefore = m_log->count(lostLine, spdlog::level::warn);
    // Ending socat takes both ends of the pair away, much like pulling out a USB adapter while it
    // is in use.
    pty.kill();
    QVERIFY(closed.wait(kWaitMs));
    // Lost by the time the closed link is announced, not after some silence.
    QCOMPARE(alive.size(), 1);
    QCOMPARE(alive.first().first().toBool(), false);
    // Requests for telemetry have to stop with the link as well, as nothing could answer them.
    QVERIFY(!vehicle->teleCtrler()->teleReqEnabled());
    QCOMPARE(cli("vehicle.list").at("vehicles").at(0).at("alive"), false);

    const json status = cli("connection.status");
    QCOMPARE(status.at("connected"), false);
    // Only this first part is fixed; the system's own wording follows it. rfind with position 0
    // tests whether the text starts with it.
    const std::string reasonStart =
        "serial port " + pty.devicePathA().toStdString() + ": the device closed or went away: ";
    QVERIFY2(status.contains("lastError") && status.at("lastError").get<std::string>().rfind(reasonStart, 0) == 0,
             status.dump().c_str());
    const std::string reason = status.at("lastError").get<std::string>().substr(reasonStart.size());
    QVERIFY(!reason.empty());
    QCOMPARE(m_log->count(lostLine, spdlog::level::warn), lostBefore + 1);
    // Ties the two reports together: whatever wording the system gave, the log line has to end
    // with the same one that the status shows.
    QVERIFY(m_log->matching(QString::fromStdString(lostLine)).last().endsWith(QString::fromStdString(reason)));

    // Telemetry on a link opened again brings the vehicle back.
    SocatPty again;
    QVERIFY2(again.start(), qPrintable(again.errorString()));
    QVERIFY2(sim.startSerial(again.devicePathB()), qPrintable(sim.errorString()));
    // Drops the answer to the first connect, so that first() below means the new one.
    resp.clear();
    const json againParams = {{"type", "serial"}, {"port", again.devicePathA().toStdString()}, {"baudrate", 115200}};
    QCOMPARE(ctrl()->connectToLinkFromCliParams(againParams), QString());
    QVERIFY(resp.wait(kWaitMs));
    QVERIFY(resp.first().at(1).toBool());
    QVERIFY2(!cli("connection.status").contains("lastError"), cli("connection.status").dump().c_str());
    // This is the same controller object as before the loss. A lost link marks a vehicle as not
    // alive but keeps it in the list, whereas the deliberate disconnect at the end empties the
    // list.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);

    QSignalSpy mode(ctrl(), &OskAppController::connectionModeChanged);
    ctrl()->disconnectFromActiveLinkMgr();
    QTRY_COMPARE_WITH_TIMEOUT(mode.size(), 1, kWaitMs);
    QVERIFY(vehicles()->vehicleList().isEmpty());
}

void TestOskAppController::udpFromCliParametersFindsTheVehicle()
{
    QSignalSpy mode(ctrl(), &OskAppController::connectionModeChanged);
    // Asked for at run time, so the test does not collide with a program that already uses some
    // fixed port.
    m_port = TestNet::freeUdpPort();
    QVERIFY(connectUdp(m_port));
    QVERIFY(ctrl()->isConnected());
    QCOMPARE(mode.size(), 1);
    QCOMPARE(mode.first().first().value<OskAppController::OskConnectionMode>(), OskAppController::Local);
    QCOMPARE(m_log->count("<app> connectToLink: created link manager, mapKey: ryn-local-link-key"), 1);
    QCOMPARE(m_log->count("<app> UDP link connected, device recv port: auto (use heartbeat source port)"), 1);

    OskSettings *settings = OskSettings::getInstance();
    // A successful connection is stored. disconnectThenConnectFromStoredSettings reads these
    // values back, so the keys have to agree in both tests; the device port is stored as 0, which
    // the log line above calls auto.
    QCOMPARE(settings->getValue(QStringLiteral("connect/type")).toInt(), 3);
    QCOMPARE(settings->getValue(QStringLiteral("connect/udp/port")).toInt(), int(m_port));
    QCOMPARE(settings->getValue(QStringLiteral("connect/udp/devicePort")).toInt(), 0);
    QCOMPARE(settings->getValue(QStringLiteral("connect/udp/mode")).toString(), QStringLiteral("unicast"));

    m_sim = std::make_unique<SimVehicle>(7);
    // The heartbeats of this simulator are sent by hand from discover(), so a test decides when
    // the vehicle shows up.
    m_sim->setHeartbeatIntervalMs(0);
    // Answers a request that is made only after the login. Until then the station does not know
    // the code, which the status at the end of this test depends on.
    m_sim->setReplyHandler(RynProtoMsgId::VehicleCode,
                           [](const _RynPFrame_t &) { return SimReply::data(kVehicleCode); });
    QVERIFY(m_sim->startUdp(QHostAddress::LocalHost, m_port));
    const auto vehicle = discover();
    QVERIFY(vehicle);
    QCOMPARE(vehicles()->activeVehicle(), vehicle);
    // Filled from the application controller the vehicle was given.
    QCOMPARE(vehicle->multiVehicleMgr(), vehicles());
    QCOMPARE(vehicle->missionsCtrler(), ctrl()->missionsCtrler());
    // The vehicle is known by its id while its code has not been read yet, so the code is an empty
    // string here; null is kept for having no active vehicle.
    QCOMPARE(
        QString::fromStdString(ctrl()->oskCliConnectionStatusData().dump()),
        QStringLiteral(R"({"activeVehicleCode":"","activeVehicleId":7,"connected":true,"connectionMode":"Local"})"));
}

void TestOskAppController::unsupportedLinkTypeKeepsTheWorkingLink()
{
    const auto working = LinkManagerFactory::getInstance().activeLinkMgr();
    QVERIFY(working && working->udpSocketLinkIsOpen());
    // The TCP settings have to be turned down before anything of the current link is touched. The
    // checks below compare the manager object itself, so a link that was closed and opened again
    // would not pass.
    ctrl()->connectToLink(std::make_shared<KovTcpSocketLinkConfig>(QHostAddress::LocalHost, quint16(9)), QString());
    QCOMPARE(m_log->count("<app> connectToLink: unsupported link type 2", spdlog::level::warn), 1);
    QCOMPARE(LinkManagerFactory::getInstance().activeLinkMgr(), working);
    QVERIFY(working->udpSocketLinkIsOpen());
    QVERIFY(ctrl()->isConnected());
    QCOMPARE(ctrl()->connectionMode(), OskAppController::Local);
    QCOMPARE(vehicles()->vehicleList().size(), 1);
}

void TestOskAppController::disconnectThenConnectFromStoredSettings()
{
    QSignalSpy mode(ctrl(), &OskAppController::connectionModeChanged);
    QSignalSpy left(vehicles(), &MultiVehicleManager::vehicleLeft);
    ctrl()->disconnectFromActiveLinkMgr();
    // Checked without waiting: the vehicles leave within the call itself, while the change of mode
    // may follow later and is waited for.
    QCOMPARE(left.size(), 1);
    QVERIFY(vehicles()->vehicleList().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(mode.size(), 1, kWaitMs);
    QCOMPARE(mode.first().first().value<OskAppController::OskConnectionMode>(), OskAppController::None);
    QVERIFY(!ctrl()->isConnected());
    QCOMPARE(QString::fromStdString(ctrl()->oskCliConnectionStatusData().dump()),
             QStringLiteral(
                 R"({"activeVehicleCode":null,"activeVehicleId":null,"connected":false,"connectionMode":"None"})"));

    // What the connect dialog offers next time: the last successful connection.
    OskSettings *settings = OskSettings::getInstance();
    QCOMPARE(settings->getValue(QStringLiteral("connect/type")).toInt(), 3);
    const auto port = quint16(settings->getValue(QStringLiteral("connect/udp/port")).toInt());
    // Built the way the stored values allow, with the one saved port for both directions, as in
    // connectUdp(). The address is given here because the test reads none from the settings.
    auto config = std::make_shared<KovUdpSocketLinkConfig>(port, port);
    config->setDeviceRecvPort(quint16(settings->getValue(QStringLiteral("connect/udp/devicePort")).toInt()));
    config->setBroadcastAddress(QStringLiteral("127.0.0.1"));
    QSignalSpy resp(ctrl(), &OskAppController::linkConnectResp);
    ctrl()->connectToLink(config, QString());
    QVERIFY(resp.wait(kWaitMs));
    QVERIFY(resp.first().at(1).toBool());
    // The second entry is the way back to a connection. It has to be there as soon as the answer
    // is, since nothing is waited for in between.
    QCOMPARE(mode.size(), 2);
    // The list was emptied by the disconnect, so the vehicle has to join anew. It stays for the
    // tests that follow.
    QVERIFY(discover());
}

void TestOskAppController::loginReportsVehiclesAndRemoteMonitoringSurvivesBrokerRestart()
{
    auto &broker = HeadlessStation::station().broker;
    const QString reportTopic = QStringLiteral("/osk/monitor/vehicle/report/mq-station");
    // Subscribed before the login, so that the very first report is seen and checked.
    CloudTest::Subscriber reports;
    QVERIFY(reports.start(broker, QStringLiteral("/osk/monitor/vehicle/report/#")));

    const auto login = ctrl()->loginMgr();
    login->loginPassword(QStringLiteral("pilot"), QStringLiteral("pilot-password"), VelmoraAccountEnums::Personal);
    QTRY_COMPARE_WITH_TIMEOUT(login->loginState(), VelmoraAccountEnums::Logined, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(mqtt()->isConnected(), kWaitMs);

    const auto vehicle = vehicles()->findVehicleControllerById(7);
    QVERIFY(vehicle);
    // The reports name the vehicle by its code, so the code is read first. A report sent with an
    // empty code before this point would be the first message and fail the check of vehicleId
    // below.
    vehicle->paramsCtrler()->readVehicleCode();
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->vehicleCodeIsActive(), kWaitMs);

    // Position then status, from the 3 s report tick.
    QVERIFY(reports.waitForMessages(2));
    // Each line holds several fields divided by a bar, with the topic as the third. The JSON body
    // is cut out from the first brace onwards instead of being split, as it could hold a bar
    // itself.
    const QList<QByteArray> lines = reports.messages();
    const QList<QByteArray> first = lines.at(0).split('|');
    QCOMPARE(QString::fromUtf8(first.at(2)), reportTopic);
    const json position = json::parse(lines.at(0).mid(lines.at(0).indexOf("{")).toStdString());
    const json status = json::parse(lines.at(1).mid(lines.at(1).indexOf("{")).toStdString());
    for (const json *message : {&position, &status}) {
        // Eight in all: the six compared here plus messageType and payload, which are checked
        // after the loop. A field added to the report has to be added to this count.
        QCOMPARE(message->size(), std::size_t(8));
        QCOMPARE((*message)["clientId"], json("mq-station"));
        QCOMPARE((*message)["clientType"], json(1));
        QCOMPARE((*message)["vehicleId"], json(kVehicleCode.toStdString()));
        QCOMPARE((*message)["uid"], json("10086"));
        QCOMPARE((*message)["token"], json(kToken));
        QVERIFY((*message)["timestamp"].is_number_integer());
    }
    QCOMPARE(position["messageType"], json("position"));
    QVERIFY(position["payload"].contains("latitude") && position["payload"].contains("altitude"));
    QCOMPARE(status["messageType"], json("status"));
    QVERIFY(status["payload"].contains("roll") && status["payload"].contains("yaw"));
    // Equal times show that the two messages were made in the same tick and describe the same
    // moment.
    QCOMPARE(position["timestamp"], status["timestamp"]);

    // A position no vehicle can have is not reported; the attitude still is.
    RynProtoPosData_t impossible;
    impossible.lat = 214.7;
    impossible.lon = -214.7;
    m_sim->setTelemetryRecord(impossible);
    m_sim->sendTelemetry(RynProtoMsgId::TelePos);
    // The station must have taken in the impossible position before the messages are counted, or a
    // report with the old one could be expected wrongly.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->teleCtrler()->posDataItem()->lat() > 200.0, kWaitMs);
    const qsizetype reported = reports.messages().size();
    // With positions held back, a tick brings only the status, so two further messages cover more
    // than one tick.
    QVERIFY(reports.waitForMessages(int(reported) + 2));
    for (const QByteArray &line : reports.messages().mid(reported))
        QVERIFY2(!line.contains("214.7"), line.constData());
    QVERIFY(reports.messages().constLast().contains(R"("messageType":"status")"));
    // Puts a real position back, so that the reports in the rest of this test are not missing
    // theirs.
    RynProtoPosData_t possible;
    possible.lat = 30.5;
    possible.lon = 114.25;
    m_sim->setTelemetryRecord(possible);
    m_sim->sendTelemetry(RynProtoMsgId::TelePos);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->teleCtrler()->posDataItem()->lat() < 90.0, kWaitMs);

    // Remote monitoring of a vehicle another station flies.
    QSignalSpy mode(ctrl(), &OskAppController::connectionModeChanged);
    ctrl()->myVehicleCtrler()->activateRemoteMonitor(kRemoteCode);
    // Checked without waiting, so the mode has to change within the call, before any data of the
    // remote vehicle arrives.
    QCOMPARE(mode.size(), 1);
    QCOMPARE(mode.first().first().value<OskAppController::OskConnectionMode>(), OskAppController::RemoteMonitor);
    // The remote vehicle is found by its code, because no heartbeat has given it an id on this
    // station's link.
    const auto remote = vehicles()->findVehicleControllerByCode(kRemoteCode);
    QVERIFY(remote);
    const QString positionTopic = QStringLiteral("osk/notify/vehicle/%1/position").arg(kRemoteCode);
    // Published until the subscription is in place at the broker.
    const auto reaches = [&](double latitude) {
        return QTest::qWaitFor(
            [&] {
                const QByteArray body = QByteArray(R"({"latitude":)") + QByteArray::number(latitude)
                                        + R"(,"longitude":114.25,"altitude":80})";
                CloudTest::publish(broker, positionTopic, body);
                return QTest::qWaitFor([&] { return remote->teleCtrler()->posDataItem()->lat() == latitude; }, 300);
            },
            kWaitMs);
    };
    QVERIFY(reaches(30.5));

    // The broker vanishes: the loss is logged and announced, and the client comes back by itself.
    QSignalSpy brokerState(mqtt().get(), &OskMqttController::connectionStateChanged);
    broker.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!mqtt()->isConnected(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_log->count("connection to broker lost") >= 1, kWaitMs);
    // At least one and not exactly one, since failed attempts to reconnect may add further
    // changes. Only the first has to be the loss.
    QVERIFY(brokerState.size() >= 1);
    QCOMPARE(brokerState.first().first().toBool(), false);
    // Started again with the same user and password, so the client can return with what it already
    // has; the test does not log in a second time.
    QVERIFY2(broker.startWithPassword(HeadlessStation::kMqttUser, HeadlessStation::kMqttPassword),
             qPrintable(broker.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(mqtt()->isConnected(), kWaitMs);

    // Both directions again: the remote vehicle's positions in, this station's reports out.
    QVERIFY(reaches(31.25));
    // A new subscriber, because the connection of the first one ended with the old broker.
    CloudTest::Subscriber reportsAgain;
    QVERIFY(reportsAgain.start(broker, reportTopic));
    QVERIFY(reportsAgain.waitForMessages(2));
    QCOMPARE(ctrl()->connectionMode(), OskAppController::RemoteMonitor);

    // Needed by the broker, never written to the log.
    QCOMPARE(m_log->count(kToken), 0);
}

void TestOskAppController::logoutDisconnectsFromTheBroker()
{
    // Relies on the login and the renewed broker connection that the test before leaves behind.
    QVERIFY(mqtt()->isConnected());
    QSignalSpy brokerState(mqtt().get(), &OskMqttController::connectionStateChanged);
    ctrl()->loginMgr()->logout();
    QTRY_COMPARE_WITH_TIMEOUT(ctrl()->loginMgr()->loginState(), VelmoraAccountEnums::Logouted, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!mqtt()->isConnected(), kWaitMs);
    // Exactly one change: a client that took the logout for a lost connection and came back would
    // add a second.
    QCOMPARE(brokerState.size(), 1);
    QCOMPARE(brokerState.first().first().toBool(), false);
    // The broker saw the client leave on its own terms.
    QTRY_VERIFY_WITH_TIMEOUT(HeadlessStation::station().broker.output().contains("mq-station disconnected"), kWaitMs);
}

// Has to stay the last test, because afterwards the timers and the dispatcher of the shared
// station are stopped and no other test could use it.
void TestOskAppController::quitReleasesEverythingInOrder()
{
    // A link, a local and a remote vehicle, the report task and the CLI server are all running.
    QVERIFY(ctrl()->isConnected());
    // The simulated vehicle on the UDP link and the remotely monitored one, both left by the login
    // test.
    QCOMPARE(vehicles()->vehicleList().size(), 2);
    // The search below starts at the first line, so the earlier lines are dropped to keep it to
    // what the quit writes.
    m_log->clear();

    // A call to quit has no effect while no event loop is running, so it is queued and takes place
    // once exec() has started.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();

    const QStringList texts = m_log->texts();
    const QStringList order = {QStringLiteral("<app> about to quit app"),
                               QStringLiteral("<app> CLI IPC server stopped"),
                               QStringLiteral("<app> begin release all"), QStringLiteral("<app> end release all")};
    // Each search begins after the line found last, so the four lines have to appear in this
    // order, with others allowed in between. A line that is absent gives -1, which is never
    // greater than at and fails even for the first one.
    qsizetype at = -1;
    for (const QString &line : order) {
        const qsizetype next = texts.indexOf(line, at + 1);
        QVERIFY2(next > at, qPrintable(line));
        at = next;
    }
    // The counterpart to the first test, which found this manager running.
    QVERIFY(!oskApp()->toolBox()->timerTaskMgr()->isRunning());
    QVERIFY(!KovDispatcher::isRunning());
    // The objects stay until the application goes, and still answer.
    QVERIFY(ctrl()->loginMgr());
}

VELMORA_HEADLESS_STATION_MAIN(TestOskAppController)
#include "tst_oskappcontroller.moc"
