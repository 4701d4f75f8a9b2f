// The whole road of a CLI request: real velmora-cli processes talk to a real headless station
// process, which talks over UDP to a simulated vehicle in this process. Every step is checked
// from the outside only: the one line on standard output, an empty standard error, the exit code,
// and the frames the vehicle received.
//
// The slots build on each other in their order (no link, a vehicle that joined, then one that is
// alive), as a script driving a station would.

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoCtrlCmdProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "VelmoraVehicleSim/FramePayload.h"
#include "VelmoraVehicleSim/SimParamStore.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/StateFileReplacement.h"
#include "tests/support/TestNet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>

using nlohmann::json;

namespace {

constexpr quint8 kVehicleId = 7;
// Process start under the sanitizers on a loaded machine is slow; the bounds only end a hung run.
constexpr int kProcessWaitMs = 60000;
constexpr int kConditionWaitMs = 30000;

const QByteArray kNoVehicle = R"({"apiVersion":"1","code":"NoActiveVehicle","data":{},"domain":"business",)"
                              R"("message":"No matching vehicle or no active vehicle","ok":false})";

QByteArray okLine(const QByteArray &data)
{
    return R"({"apiVersion":"1","code":null,"data":)" + data + R"(,"domain":"business","message":"OK","ok":true})";
}

QByteArray errorLine(const char *code, const QByteArray &message)
{
    return QByteArray(R"({"apiVersion":"1","code":")") + code + R"(","data":{},"domain":"business","message":")"
           + message + R"(","ok":false})";
}

QByteArray returnHomePayload(double lat, double lon, double alt)
{
    RynProtoReturnParams_t params;
    params.lat = lat;
    params.lon = lon;
    params.height = alt;
    _RynPFrame_t frame;
    RynProtoCtrlCmdProcesser::packReturnPFrame(frame, kVehicleId, 1, params);
    return payloadOf(frame);
}

bool localeInstalled(const char *name)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool installed = std::setlocale(LC_ALL, name) != nullptr;
    std::setlocale(LC_ALL, previous.c_str());
    return installed;
}

ino_t inodeOf(const QString &path)
{
    struct stat info
    {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

struct CliRun
{
    QByteArray line; // standard output without its one line feed
    json reply;
    int exitCode = -1;
};

} // namespace

class TestVelmoraCliE2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void pingAnswers();
    void qtMessagesReachTheLogFile();
    void refusedWithoutVehicle_data();
    void refusedWithoutVehicle();
    void linkThatCannotOpenSaysWhy();
    void connectUdpAndDiscover();
    void controlRefusedWhileNotAlive();
    void queriesOfAliveVehicle();
    void controlCommandsReachTheVehicle();
    void motorCheckIsNoCliAction();
    void controlValuesRefused_data();
    void controlValuesRefused();
    void numbersReadTheSameInEveryLocale();
    void paramsReadThenWrite();
    void secondStationKeepsTheEndpoint();
    void disconnectDropsTheVehicle();
    void connectGoesAheadWhileSettingsCannotBeSaved_data();
    void connectGoesAheadWhileSettingsCannotBeSaved();
    void slowClientsCannotHoldTheStation();

private:
    QProcessEnvironment stationEnvironment() const;
    bool startStation(QProcess &station, const QString &name);
    // One velmora-cli run; checks the one line, the empty standard error and, unless it is
    // negative, the exit code.
    CliRun cli(const QStringList &args, int expectedExit, const QByteArray &locale = {});
    // Runs until the reply line satisfies `done` or the wait bound passes; returns the last run.
    template <class Done>
    CliRun cliUntil(const QStringList &args, Done done);
    // A control command the vehicle must take: a telemetry gap on a loaded machine briefly marks
    // the vehicle as not alive, so that refusal alone is asked again.
    CliRun control(const QStringList &args);

    QTemporaryDir m_root;
    QProcess m_station;
    quint16 m_stationPort = 0;
    std::unique_ptr<SimVehicle> m_sim;
    SimParamStore *m_params = nullptr;
};

QProcessEnvironment TestVelmoraCliE2e::stationEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir root(m_root.path());
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C");
    return env;
}

// The station's output goes to files: a pipe nobody drains while a CLI run is awaited would
// block the station's logging, and with it the reply.
bool TestVelmoraCliE2e::startStation(QProcess &station, const QString &name)
{
    const QDir root(m_root.path());
    const QString outFile = root.filePath(name + ".out");
    QProcessEnvironment env = stationEnvironment();
    // A setting Qt itself warns about while the application object is made, and then ignores.
    env.insert("QT_SCALE_FACTOR_ROUNDING_POLICY", "NoSuchPolicy");
    station.setProcessEnvironment(env);
    station.setStandardOutputFile(outFile);
    station.setStandardErrorFile(root.filePath(name + ".log"));
    station.setProgram(QStringLiteral(VELMORA_HEADLESS_STATION));
    // A backend and a broker nobody answers on, on loopback: the device report fails and is logged.
    station.setArguments({"--settings-dir", root.filePath(name + "/config"), "--cache-dir",
                          root.filePath(name + "/cache"), "--backend-url",
                          QStringLiteral("http://127.0.0.1:%1").arg(TestNet::freeTcpPort()), "--broker-uri",
                          QStringLiteral("tcp://127.0.0.1:%1").arg(TestNet::freeTcpPort()), "--log-file",
                          root.filePath(name + ".file.log")});
    station.start();
    if (!station.waitForStarted(kProcessWaitMs))
        return false;
    return QTest::qWaitFor(
        [&] {
            QFile out(outFile);
            return out.open(QIODevice::ReadOnly) && out.readAll().contains("velmora-headless-station ready");
        },
        kProcessWaitMs);
}

CliRun TestVelmoraCliE2e::cli(const QStringList &args, int expectedExit, const QByteArray &locale)
{
    CliRun run;
    QProcess process;
    QProcessEnvironment env = stationEnvironment();
    env.insert("LC_ALL", locale.isEmpty() ? QStringLiteral("C") : QString::fromLatin1(locale));
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(VELMORA_CLI_PATH));
    process.setArguments(args);
    // Waiting through the event loop keeps the simulated vehicle answering meanwhile.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    const bool ended = finished.wait(kProcessWaitMs) || process.state() == QProcess::NotRunning;
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    const QByteArray what = args.join(' ').toUtf8() + ": " + out + err;
    [&] {
        QVERIFY2(ended, what.constData());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(err.isEmpty(), what.constData());
        QVERIFY2(out.endsWith('\n') && out.count('\n') == 1, what.constData());
        run.line = out.chopped(1);
        run.exitCode = process.exitCode();
        run.reply = json::parse(run.line.toStdString(), nullptr, false);
        QVERIFY2(run.reply.is_object(), what.constData());
        if (expectedExit >= 0)
            QVERIFY2(run.exitCode == expectedExit, what.constData());
    }();
    return run;
}

template <class Done>
CliRun TestVelmoraCliE2e::cliUntil(const QStringList &args, Done done)
{
    QDeadlineTimer deadline(kConditionWaitMs);
    CliRun run;
    do {
        run = cli(args, 0);
        if (QTest::currentTestFailed() || done(run.reply.at("data")))
            break;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return run;
}

CliRun TestVelmoraCliE2e::control(const QStringList &args)
{
    const QByteArray notAlive = "Target vehicle is not alive; control commands are blocked";
    QDeadlineTimer deadline(kConditionWaitMs);
    for (;;) {
        CliRun run = cli(QStringList{"control", "send"} + args, -1);
        if (run.reply.is_object() && run.reply.value("message", "") == notAlive.toStdString()
            && !deadline.hasExpired()) {
            QTest::qWait(100);
            continue;
        }
        return run;
    }
}

void TestVelmoraCliE2e::initTestCase()
{
    QVERIFY(m_root.isValid());
    const QDir root(m_root.path());
    for (const char *sub : {"home", "runtime", "config", "data", "cache"})
        QVERIFY(root.mkpath(sub));
    QVERIFY(QFile::setPermissions(root.filePath("runtime"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    m_stationPort = TestNet::freeUdpPort();
    QVERIFY(m_stationPort);

    // Before any station runs, the client says so itself.
    const CliRun none = cli({"system", "ping"}, 2);
    QCOMPARE(none.reply.value("code", ""), "NoServer");
    QCOMPARE(none.reply.value("domain", ""), "transport");

    QVERIFY(startStation(m_station, "station"));
}

void TestVelmoraCliE2e::cleanupTestCase()
{
    m_sim.reset();
    if (m_station.state() == QProcess::NotRunning)
        return;
    m_station.closeWriteChannel();
    QVERIFY(m_station.waitForFinished(kProcessWaitMs));
    QCOMPARE(m_station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_station.exitCode(), 0);
    // The station that owned the endpoint takes it away when it ends.
    QVERIFY(!QFile::exists(QDir(m_root.path()).filePath("runtime/TamrVelmora_CliIpc_v1")));
}

void TestVelmoraCliE2e::pingAnswers()
{
    QCOMPARE(cli({"system", "ping"}, 0).line, okLine(R"({"pong":true})"));
    // The endpoint is the private one of this station's user, and no other.
    QVERIFY(QFile::exists(QDir(m_root.path()).filePath("runtime/TamrVelmora_CliIpc_v1")));
    QCOMPARE(cli({"connection", "status"}, 0).line,
             okLine(R"({"activeVehicleCode":null,"activeVehicleId":null,"connected":false,"connectionMode":"None"})"));
    QCOMPARE(cli({"vehicle", "list"}, 0).line, okLine(R"({"count":0,"vehicles":[]})"));
}

void TestVelmoraCliE2e::qtMessagesReachTheLogFile()
{
    QFile log(QDir(m_root.path()).filePath("station.file.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("[warning] <Qt> Unknown scale factor rounding policy: NoSuchPolicy."), text.constData());
}

void TestVelmoraCliE2e::refusedWithoutVehicle_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("resolve-target") << QStringList{"vehicle", "resolve-target"};
    QTest::newRow("telemetry snapshot") << QStringList{"telemetry", "snapshot", "--vehicle-id", "7"};
    QTest::newRow("alerts active") << QStringList{"alerts", "active"};
    QTest::newRow("link-stats") << QStringList{"vehicle", "link-stats"};
    QTest::newRow("params read") << QStringList{"params", "read", "--group", "pos"};
    QTest::newRow("params write") << QStringList{"params", "write", "--group", "basic"};
    QTest::newRow("control land") << QStringList{"control", "send", "--action", "land"};
    // A help word as an option's value is that value, sent as such, not a request for the usage.
    QTest::newRow("control land for vehicle code -h")
        << QStringList{"control", "send", "--action", "land", "--vehicle-code", "-h"};
}

void TestVelmoraCliE2e::refusedWithoutVehicle()
{
    QFETCH(QStringList, args);
    QCOMPARE(cli(args, 1).line, kNoVehicle);
}

void TestVelmoraCliE2e::linkThatCannotOpenSaysWhy()
{
    const QString missing = QDir(m_root.path()).filePath("nonexistent0");
    // Accepted: the port is opened afterwards, and the status then tells why it did not open.
    QCOMPARE(cli({"connection", "connect", "--type", "serial", "--port", missing, "--baudrate", "115200"}, 0).line,
             okLine(R"({"accepted":true,"type":"serial"})"));
    const QByteArray reason = "serial port " + missing.toUtf8() + ": No such file or directory";
    const CliRun status =
        cliUntil({"connection", "status"}, [](const json &data) { return data.contains("lastError"); });
    QCOMPARE(status.line, okLine(R"({"activeVehicleCode":null,"activeVehicleId":null,"connected":false,)"
                                 R"("connectionMode":"None","lastError":")"
                                 + reason + R"("})"));
    QFile log(QDir(m_root.path()).filePath("station.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray stationLog = log.readAll();
    QVERIFY2(stationLog.contains("[warning] <app> link open failed: " + reason), stationLog.right(2000).constData());
}

void TestVelmoraCliE2e::connectUdpAndDiscover()
{
    const QString port = QString::number(m_stationPort);
    // The broadcast address keeps whatever the station broadcasts on loopback.
    QCOMPARE(cli({"connection", "connect", "--type", "udp", "--send-port", port, "--recv-port", port,
                  "--broadcast-addr", "127.0.0.1"},
                 0)
                 .line,
             okLine(R"({"accepted":true,"type":"udp"})"));
    QVERIFY(cliUntil({"connection", "status"}, [](const json &data) { return data.at("connected") == true; })
                .reply.at("data")
                .at("connected")
            == true);

    m_sim = std::make_unique<SimVehicle>(kVehicleId);
    m_params = new SimParamStore(m_sim.get());
    QVERIFY2(m_sim->startUdp(QHostAddress::LocalHost, m_stationPort), qPrintable(m_sim->errorString()));
    m_sim->setHeartbeatIntervalMs(200);

    const CliRun list = cliUntil({"vehicle", "list"}, [](const json &data) { return data.at("count") == 1; });
    const json &vehicle = list.reply.at("data").at("vehicles").at(0);
    QCOMPARE(vehicle.at("vehicleId"), kVehicleId);
    QCOMPARE(vehicle.at("controllerType"), "Local");
    QCOMPARE(vehicle.at("alive"), false);
    QCOMPARE(vehicle.at("address"), QStringLiteral("127.0.0.1:%1").arg(m_sim->udpLocalPort()).toStdString());

    const json identity = {{"vehicleCode", vehicle.at("vehicleCode")}, {"vehicleId", kVehicleId}};
    QCOMPARE(cli({"vehicle", "resolve-target"}, 0).line, okLine(QByteArray::fromStdString(identity.dump())));
    QCOMPARE(cli({"vehicle", "resolve-target", "--vehicle-id", "7"}, 0).reply.at("data"), identity);
    QCOMPARE(cli({"vehicle", "resolve-target", "--vehicle-id", "8"}, 1).line, kNoVehicle);
    QCOMPARE(cli({"vehicle", "resolve-target", "--vehicle-code", "NO-SUCH-CODE"}, 1).line, kNoVehicle);

    const json status = cli({"connection", "status"}, 0).reply.at("data");
    QCOMPARE(status.at("connectionMode"), "Local");
    QCOMPARE(status.at("activeVehicleId"), kVehicleId);
    // A link opened: the reason of the earlier failure is gone.
    QVERIFY2(!status.contains("lastError"), status.dump().c_str());
}

void TestVelmoraCliE2e::controlRefusedWhileNotAlive()
{
    QVERIFY(m_sim);
    // Heartbeats alone: the vehicle is known but sends no telemetry.
    QCOMPARE(cli({"control", "send", "--action", "land"}, 1).line,
             errorLine("CommandRejected", "Target vehicle is not alive; control commands are blocked"));
    QCOMPARE(cli({"control", "send", "--action", "takeoff", "--alt", "20"}, 1).reply.value("message", ""),
             "Target vehicle is not alive; control commands are blocked");
    QCOMPARE(m_sim->receivedCount(RynProtoMsgId::Land), 0);
    QCOMPARE(m_sim->receivedCount(RynProtoMsgId::TakeOff), 0);
}

void TestVelmoraCliE2e::queriesOfAliveVehicle()
{
    QVERIFY(m_sim);
    m_sim->setTelemetryIntervalMs(50);
    cliUntil({"vehicle", "list"}, [](const json &data) { return data.at("vehicles").at(0).at("alive") == true; });
    QCOMPARE(cli({"vehicle", "list"}, 0).reply.at("data").at("vehicles").at(0).at("alive"), true);

    const CliRun snapshot = cliUntil({"telemetry", "snapshot", "--vehicle-id", "7"}, [](const json &data) {
        return data.at("flightStatus").value("totalFlightTime", 0) == 3600;
    });
    const json &data = snapshot.reply.at("data");
    QCOMPARE(data.at("vehicleId"), kVehicleId);
    QCOMPARE(data.at("ahrs").at("roll").get<double>(), 1.5);
    QCOMPARE(data.at("ahrs").at("pitch").get<double>(), -2.25);
    QCOMPARE(data.at("ahrs").at("yaw").get<double>(), 90.0);
    QVERIFY(qAbs(data.at("position").at("lat").get<double>() - 30.5001) < 1e-6);
    QVERIFY(qAbs(data.at("position").at("lon").get<double>() - 114.2502) < 1e-6);
    QCOMPARE(data.at("position").at("posSatNum"), 18);
    QCOMPARE(data.at("flightStatus").at("flightMode"), 3);
    QCOMPARE(data.at("flightStatus").at("totalFlightTime"), 3600);
    QCOMPARE(data.at("flightStatus").at("surplusFlightTime"), 900);
    QCOMPARE(data.at("flightStatus").at("takeoffCheck"), 0x7E);

    const auto rcLost = [](const json &data) {
        for (const json &alert : data.at("alerts")) {
            if (alert.at("id") == "vehicle.telemetry.rc_state.lost")
                return alert;
        }
        return json();
    };
    const CliRun calm = cli({"alerts", "active"}, 0);
    QVERIFY2(rcLost(calm.reply.at("data")).is_null(), calm.line.constData());
    // The remote control lost (bit 0 of the state byte) raises an alert the CLI reads back.
    m_sim->telemetryState().stateByte = quint8(SimTelemetryState().stateByte & ~0x01);
    const CliRun alerts = cliUntil({"alerts", "active"}, [&](const json &data) { return !rcLost(data).is_null(); });
    const json &alertData = alerts.reply.at("data");
    QCOMPARE(alertData.at("vehicleId"), kVehicleId);
    QCOMPARE(alertData.at("count").get<size_t>(), alertData.at("alerts").size());
    const json alert = rcLost(alertData);
    QVERIFY2(!alert.is_null(), alerts.line.constData());
    QCOMPARE(alert.at("level"), "Critical");
    QCOMPARE(alert.at("sourceField"), "rc_state");
    QCOMPARE(alert.at("currentValue"), "0");
    QVERIFY(alert.at("timestampMs").get<qint64>() > 0);
    QCOMPARE(alert.size(), size_t(7));
    m_sim->telemetryState().stateByte = SimTelemetryState().stateByte;

    // A telemetry window counts as active once the next request closes it, a request period after
    // it opened: a fast run gets here before the first one has.
    const json stats = cliUntil({"vehicle", "link-stats", "--vehicle-id", "7"}, [](const json &data) {
                           return data.at("linkStats").value("telemetryActiveWindowCount", 0) > 0;
                       }).reply.at("data");
    QCOMPARE(stats.at("vehicleId"), kVehicleId);
    const json &linkStats = stats.at("linkStats");
    for (const char *key : {"telemetryWindowCount", "telemetryActiveWindowCount", "telemetrySilentWindowCount",
                            "ackExpectedCount", "ackRecvCount", "ackLostCount"})
        QVERIFY2(linkStats.at(key).is_number_unsigned() || linkStats.at(key).is_number_integer(), key);
    QVERIFY(linkStats.at("telemetryActiveWindowCount").get<qint64>() > 0);
    QVERIFY(linkStats.at("ackLossRate").is_number());
    QCOMPARE(linkStats.size(), size_t(8));
}

void TestVelmoraCliE2e::controlCommandsReachTheVehicle()
{
    QVERIFY(m_sim);
    m_sim->clearReceived();

    const CliRun takeoff = control({"--action", "takeoff", "--alt", "120", "--vel", "5"});
    QCOMPARE(takeoff.exitCode, 0);
    const json &accepted = takeoff.reply.at("data");
    QCOMPARE(accepted.at("accepted"), true);
    QCOMPARE(accepted.at("action"), "takeoff");
    const quint64 firstId = accepted.at("requestId").get<quint64>();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::TakeOff) > 0, kConditionWaitMs);
    const auto takeoffFrame = m_sim->receivedFrames(RynProtoMsgId::TakeOff).first();
    QCOMPARE(takeoffFrame->tx_id, RynProtoRegistry::kStationId);
    QCOMPARE(takeoffFrame->rx_id, kVehicleId);
    // 120 m little-endian, then 5 m/s.
    QCOMPARE(payloadOf(*takeoffFrame), QByteArray("\x78\x00\x05", 3));

    const CliRun land = control({"--action", "land", "--vehicle-id", "7"});
    QCOMPARE(land.exitCode, 0);
    QCOMPARE(land.reply.at("data").at("action"), "land");
    QVERIFY(land.reply.at("data").at("requestId").get<quint64>() > firstId);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::Land) > 0, kConditionWaitMs);
    QCOMPARE(m_sim->receivedFrames(RynProtoMsgId::Land).first()->len, quint16(0));

    // The altitude goes in whole decimetres as typed: in single precision 0.7 and 3276.7 lie just
    // below themselves and lost a decimetre.
    const struct
    {
        const char *text;
        qint16 decimetres;
    } altitudes[] = {{"-12.5", -125}, {"0.7", 7}, {"3276.7", 32767}};
    for (const auto &alt : altitudes) {
        m_sim->clearReceived();
        const CliRun home = control({"--action", "returnHome", "--lat", "30.5", "--lon", "114.25", "--alt", alt.text});
        QCOMPARE(home.exitCode, 0);
        QCOMPARE(home.reply.at("data").at("action"), "returnHome");
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::ReturnHome) > 0, kConditionWaitMs);
        const QByteArray payload = payloadOf(*m_sim->receivedFrames(RynProtoMsgId::ReturnHome).first());
        QCOMPARE(payload, returnHomePayload(30.5, 114.25, QByteArray(alt.text).toDouble()));
        QCOMPARE(qFromLittleEndian<qint16>(payload.constData() + 8), alt.decimetres);
    }
}

// The motor check asks the operator to confirm the vehicle stands on the ground, which no script
// can: the CLI has no such action, and nothing of one reaches the vehicle.
void TestVelmoraCliE2e::motorCheckIsNoCliAction()
{
    QVERIFY(m_sim);
    m_sim->clearReceived();
    QCOMPARE(cli({"control", "send", "--action", "idleMotorStart", "--percent", "10"}, 1).line,
             errorLine("InvalidArgs", "Unexpected arguments for control send"));
    const QByteArray unsupported = "Unsupported params.action (accepted: takeoff, returnHome, suspend, resume, land)";
    QCOMPARE(control({"--action", "idleMotorStart"}).line, errorLine("CommandRejected", unsupported));
    QCOMPARE(control({"--action", "idleMotorStop"}).line, errorLine("CommandRejected", unsupported));
    QCOMPARE(control({"--action", "land"}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::Land) > 0, kConditionWaitMs);
    QCOMPARE(m_sim->receivedCount(RynProtoMsgId::IdleMotorDetect), 0);
}

void TestVelmoraCliE2e::controlValuesRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    const QByteArray homeAlt = "alt must fit int16 scaled by 10 in RYN return-home payload (approximately -3276.8 to "
                               "3276.7 meters)";
    QTest::newRow("takeoff alt 70000") << QStringList{"--action", "takeoff", "--alt", "70000"}
                                       << QByteArray("alt must be a uint16 range integer");
    QTest::newRow("takeoff alt -1") << QStringList{"--action", "takeoff", "--alt", "-1"}
                                    << QByteArray("alt must be a uint16 range integer");
    QTest::newRow("takeoff vel 256") << QStringList{"--action", "takeoff", "--alt", "10", "--vel", "256"}
                                     << QByteArray("vel must be in 0..255");
    QTest::newRow("home lat 90.5") << QStringList{"--action", "returnHome", "--lat", "90.5", "--lon", "0", "--alt", "0"}
                                   << QByteArray("lat must be in [-90, 90] degrees");
    QTest::newRow("home lon -180.1") << QStringList{"--action", "returnHome", "--lat", "0",
                                                    "--lon",    "-180.1",     "--alt", "0"}
                                     << QByteArray("lon must be in [-180, 180] degrees");
    QTest::newRow("home alt 3276.8") << QStringList{"--action", "returnHome", "--lat", "0",
                                                    "--lon",    "0",          "--alt", "3276.8"}
                                     << homeAlt;
}

void TestVelmoraCliE2e::controlValuesRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    QVERIFY(m_sim);
    m_sim->clearReceived();
    const CliRun refused = control(args);
    QCOMPARE(refused.line, errorLine("InvalidArgs", message));
    QCOMPARE(refused.exitCode, 1);
    // Frames leave in order: once a landing sent after it has arrived, nothing of the refused
    // request is still on its way.
    QCOMPARE(control({"--action", "land"}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::Land) > 0, kConditionWaitMs);
    QCOMPARE(m_sim->receivedCount(RynProtoMsgId::TakeOff), 0);
    QCOMPARE(m_sim->receivedCount(RynProtoMsgId::ReturnHome), 0);
}

void TestVelmoraCliE2e::numbersReadTheSameInEveryLocale()
{
    QVERIFY(m_sim);
    if (!localeInstalled("de_DE.UTF-8"))
        QSKIP("locale de_DE.UTF-8 is not installed (scripts/deps.sh generates it)");
    const QByteArray expected = returnHomePayload(30.5, 114.25, 50.5);
    for (const QByteArray &locale : {QByteArray("C"), QByteArray("de_DE.UTF-8")}) {
        m_sim->clearReceived();
        const QStringList args{"--action", "returnHome", "--lat", "30.5", "--lon", "114.25", "--alt", "50.5"};
        CliRun run;
        QDeadlineTimer deadline(kConditionWaitMs);
        do {
            run = cli(QStringList{"control", "send"} + args, -1, locale);
        } while (run.reply.value("ok", false) != true && !deadline.hasExpired() && (QTest::qWait(100), true));
        QVERIFY2(run.reply.value("ok", false) == true, run.line.constData());
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::ReturnHome) > 0, kConditionWaitMs);
        QCOMPARE(payloadOf(*m_sim->receivedFrames(RynProtoMsgId::ReturnHome).first()), expected);
    }
}

void TestVelmoraCliE2e::paramsReadThenWrite()
{
    QVERIFY(m_sim);
    const quint8 pos = RynProtoMsgId::PosCtrlParams;
    // What the vehicle holds when the station reads it; changed behind the station's back later.
    QByteArray held = m_params->readPayload(pos);
    for (int i = 0; i < held.size(); ++i)
        held[i] = char(i * 7 + 3);
    m_params->setReadPayload(pos, held);
    m_sim->clearReceived();
    QSignalSpy replies(m_sim.get(), &SimVehicle::replySent);

    QCOMPARE(cli({"params", "read", "--group", "pos"}, 0).line,
             okLine(R"({"accepted":true,"group":"pos","operation":"read"})"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto &reply : replies) {
                if (reply.at(0).toUInt() == pos)
                    return true;
            }
            return false;
        }(),
        kConditionWaitMs);
    QCOMPARE(m_sim->receivedCount(pos), 1);

    QByteArray changed = held;
    changed[0] = char(changed[0] ^ 0x55);
    m_params->setReadPayload(pos, changed);

    // The read reply reaches the station's parameter item through its frame queue; a write of a
    // group is taken only once it was read, and then sends what the station read.
    QCOMPARE(cli({"params", "write", "--group", "pos", "--vehicle-id", "7"}, 0).line,
             okLine(R"({"accepted":true,"group":"pos","operation":"write"})"));
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(pos) >= 2, kConditionWaitMs);
    const auto write = m_sim->receivedFrames(pos).at(1);
    QCOMPARE(write->rx_id, kVehicleId);
    QCOMPARE(payloadOf(*write), held);
    QCOMPARE(m_params->lastWrite(pos), held);

    QCOMPARE(cli({"params", "read", "--group", "Pos"}, 1).line,
             errorLine("CommandRejected",
                       "Unsupported params.group (accepted: basic, stab, pos, res, fixedStab, fixedPos)"));
    QCOMPARE(cli({"params", "write"}, 1).line,
             errorLine("InvalidArgs",
                       "params write requires --group <group> (accepted: basic, stab, pos, res, fixedStab, fixedPos)"));
}

void TestVelmoraCliE2e::secondStationKeepsTheEndpoint()
{
    const QString endpoint = QDir(m_root.path()).filePath("runtime/TamrVelmora_CliIpc_v1");
    const ino_t endpointMade = inodeOf(endpoint);
    QVERIFY(endpointMade != 0);
    const json before = cli({"vehicle", "list"}, 0).reply.at("data");
    QCOMPARE(before.at("count"), 1);

    QProcess second;
    QVERIFY(startStation(second, "second"));
    second.closeWriteChannel();
    QVERIFY(second.waitForFinished(kProcessWaitMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QFile log(QDir(m_root.path()).filePath("second.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray secondLog = log.readAll();
    QVERIFY2(secondLog.contains("<app> CLI IPC server failed to start"), secondLog.constData());
    QVERIFY(!secondLog.contains("<app> CLI IPC server started"));

    // The first station still owns the endpoint and answers, with its vehicle.
    QVERIFY(QFile::exists(endpoint));
    // Not removed and made anew: the very socket of the first station.
    QCOMPARE(inodeOf(endpoint), endpointMade);
    QCOMPARE(cli({"vehicle", "list"}, 0).reply.at("data").at("count"), 1);
    QCOMPARE(cli({"system", "ping"}, 0).line, okLine(R"({"pong":true})"));
}

void TestVelmoraCliE2e::disconnectDropsTheVehicle()
{
    // The vehicle falls silent first: a heartbeat still on its way when the link closes would
    // bring the vehicle back on the closed link, which is not what this test is about.
    // The ping's round trip lets the station take in whatever was already sent.
    QVERIFY(m_sim);
    m_sim->stop();
    QCOMPARE(cli({"system", "ping"}, 0).line, okLine(R"({"pong":true})"));
    QCOMPARE(cli({"connection", "disconnect"}, 0).line, okLine(R"({"accepted":true})"));
    cliUntil({"vehicle", "list"}, [](const json &data) { return data.at("count") == 0; });
    QCOMPARE(cli({"vehicle", "list"}, 0).line, okLine(R"({"count":0,"vehicles":[]})"));
    const json status = cliUntil({"connection", "status"}, [](const json &data) {
                            return data.at("connected") == false;
                        }).reply.at("data");
    QCOMPARE(status.at("connected"), false);
    QCOMPARE(status.at("activeVehicleId"), nullptr);
    QCOMPARE(cli({"control", "send", "--action", "land"}, 1).line, kNoVehicle);
    // Nothing connected: a second disconnect is harmless.
    QCOMPARE(cli({"connection", "disconnect"}, 0).line, okLine(R"({"accepted":true})"));
}

void TestVelmoraCliE2e::connectGoesAheadWhileSettingsCannotBeSaved_data()
{
    StateFileReplacement::addData(StateFileReplacement::All);
}

// The settings file replaced while the station runs, or its disk full: the connect is answered at
// once and opens the link, the reply and the log say the link settings were not saved and why,
// the thing at the path is left as it is, and the station keeps answering.
void TestVelmoraCliE2e::connectGoesAheadWhileSettingsCannotBeSaved()
{
    QFETCH(QString, replacement);
    const QDir root(m_root.path());
    const QString path = root.filePath("station/config/Tamr/Velmora.conf");
    QVERIFY(QFileInfo(path).isFile());
    // The station reads at most a mebibyte of its settings.
    StateFileReplacement replaced(path, replacement, 1024 * 1024);
    if (!replaced.plant())
        return;
    const QByteArray reason = replaced.reason().toUtf8();

    QElapsedTimer answered;
    answered.start();
    const CliRun connected = cli({"connection", "connect", "--type", "udp", "--send-port", "65535", "--recv-port",
                                  QString::number(TestNet::freeUdpPort())},
                                 0);
    const qint64 elapsed = answered.elapsed();
    qInfo("connect answered after %lld ms", elapsed);
    const QByteArray notSaved =
        "the link settings were not saved to " + path.toUtf8() + ": " + reason + "; they are kept for this run only";
    QCOMPARE(connected.reply.at("ok"), true);
    QCOMPARE(connected.reply.at("data"), json({{"accepted", true}, {"type", "udp"}}));
    QCOMPARE(QByteArray::fromStdString(connected.reply.at("message").get<std::string>()), "OK; " + notSaved);
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    QCOMPARE(cliUntil({"connection", "status"}, [](const json &data) { return data.at("connected") == true; })
                 .reply.at("data")
                 .at("connected"),
             true);

    const QString changed = replaced.changed();
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    QFile log(root.filePath("station.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray stationLog = log.readAll();
    QVERIFY2(stationLog.contains("[error] <OskSettings> settings not saved to " + path.toUtf8() + ": " + reason),
             stationLog.right(2000).constData());
    QVERIFY2(stationLog.contains("[warning] <cli> connection.connect: " + notSaved),
             stationLog.right(2000).constData());
    QCOMPARE(cli({"system", "ping"}, 0).line, okLine(R"({"pong":true})"));
    QCOMPARE(cli({"connection", "disconnect"}, 0).line, okLine(R"({"accepted":true})"));
    cliUntil({"connection", "status"}, [](const json &data) { return data.at("connected") == false; });
}

void TestVelmoraCliE2e::slowClientsCannotHoldTheStation()
{
    // More clients than the station serves at once, each sending an almost complete request of
    // the largest size and then one byte every two seconds: each arrival used to restart the
    // deadline, so the station kept every byte and never let go.
    constexpr int kClients = 40;
    const auto residentBytes = [pid = m_station.processId()] {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return qint64(-1);
    };
    const QByteArray head = R"({"method":"system.ping","params":{"pad":")";
    const QByteArray tail = R"("}})";
    const QByteArray payload = head + QByteArray(4194304 - head.size() - tail.size(), 'x') + tail;
    QByteArray prefix(4, '\0');
    qToLittleEndian(quint32(payload.size()), prefix.data());
    const QByteArray request = prefix + payload;
    const QString endpoint = QDir(m_root.path()).filePath("runtime/TamrVelmora_CliIpc_v1");

    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    std::vector<QByteArray> replies(kClients);
    std::vector<int> sent(kClients, 0);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kClients; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        QLocalSocket *raw = socket.get();
        connect(raw, &QLocalSocket::readyRead, this, [raw, &replies, i] { replies[size_t(i)] += raw->readAll(); });
        raw->connectToServer(endpoint);
        QVERIFY(raw->waitForConnected(kProcessWaitMs));
        raw->write(request.chopped(100));
        sent[size_t(i)] = request.size() - 100;
        clients.push_back(std::move(socket));
    }
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&] {
        for (int i = 0; i < kClients; ++i) {
            QLocalSocket *socket = clients[size_t(i)].get();
            if (socket->state() == QLocalSocket::ConnectedState && sent[size_t(i)] < request.size() - 1)
                socket->write(request.mid(sent[size_t(i)]++, 1));
        }
    });
    trickle.start(2000);
    qint64 most = before;
    const auto allClosed = [&] {
        most = qMax(most, residentBytes());
        return std::all_of(clients.begin(), clients.end(),
                           [](const auto &c) { return c->state() == QLocalSocket::UnconnectedState; });
    };
    // The request deadline is ten seconds from the first byte.
    const bool closed = QTest::qWaitFor(allClosed, 20000);
    const qint64 elapsed = clock.elapsed();
    trickle.stop();
    const auto open = std::count_if(clients.begin(), clients.end(),
                                    [](const auto &c) { return c->state() != QLocalSocket::UnconnectedState; });
    qInfo("station resident %lld MB before, %lld MB at most; %d of %d clients still open after %lld ms", before >> 20,
          most >> 20, int(open), kClients, elapsed);
    QVERIFY(closed);

    // A client refused while its request is still being written may see the connection reset
    // before it reads the refusal; whatever it read is one of the two replies.
    int late = 0;
    for (const QByteArray &reply : replies) {
        if (reply.contains(R"("code":"Timeout")"))
            ++late;
        else if (!reply.isEmpty())
            QVERIFY2(reply.contains(R"("message":"Too many CLI clients connected; try again later")")
                         || reply.contains(R"("message":"CLI request buffer limit reached; try again later")"),
                     reply.constData());
    }
    QVERIFY2(late <= 32, QByteArray::number(late).constData());
    QVERIFY2(elapsed < 16000, QByteArray::number(elapsed).constData());
    // What the station may buffer for all clients (17 MiB), and the room reading takes besides;
    // holding each request whole took it past 160 MB. The address sanitizer keeps every freed
    // buffer in quarantine, whatever the station does, so there only the closing is checked.
#if !defined(__SANITIZE_ADDRESS__)
    const qint64 growth = most - before;
    QVERIFY2(growth < 48 * 1024 * 1024,
             qPrintable(QStringLiteral("resident %1 MB before, %2 MB at most").arg(before >> 20).arg(most >> 20)));
#else
    qInfo("resident %lld MB before, %lld MB at most: not judged under the address sanitizer, which keeps freed "
          "buffers; the refusals and the next request are",
          before >> 20, most >> 20);
#endif
    // The station serves again.
    QCOMPARE(cli({"system", "ping"}, 0).line, okLine(R"({"pong":true})"));
}

QTEST_GUILESS_MAIN(TestVelmoraCliE2e)
#include "tst_velmoraclie2e.moc"
