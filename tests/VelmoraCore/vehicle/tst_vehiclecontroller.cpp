#include "VehicleTestStation.h"

#include "tests/support/LetGo.h"
#include "tests/support/LogCapture.h"

#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraCore/cloud/RemoteVehicleMessage.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/request/RynCmdRequestMessage.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include <QSemaphore>
#include <QTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(SimReply)

namespace {
constexpr quint8 kVehicleId = 7;
} // namespace

// One vehicle controller against the simulated vehicle over a real UDP link: the frames each
// command puts on the wire, how acknowledgements, refusals and silence end a command, where the
// frames are sent, and the commands refused at once.
class TestVehicleController : public QObject
{
    Q_OBJECT

private slots:
    void sequenceNumbersWrap();

    void commandFrames_data();
    void commandFrames();

    void commandOutcomes_data();
    void commandOutcomes();
    void unansweredCommandTimesOut();

    void replyAddress_data();
    void replyAddress();
    void sendAddressRule_data();
    void sendAddressRule();

    void remoteVehicleRefusesAtOnce();
    void vehicleThatCannotQueueRefusesAtOnce();
    void returnPointOutsideTheWireIsRefused();
    void aliveFollowsTheTelemetryReportState();
    void remoteVehicleAliveWhileItReports();
    void releasedWhileReportingATimeout();
    void releasedWhileItsQueueResends();
};

void TestVehicleController::sequenceNumbersWrap()
{
    VehicleController vehicle(1, nullptr, nullptr);
    QList<int> seqs;
    for (int i = 0; i < 300; ++i)
        seqs.append(vehicle.genSeqId());
    for (int i = 0; i < 254; ++i)
        QCOMPARE(seqs.at(i), i + 1);
    for (int i = 254; i < 300; ++i)
        QCOMPARE(seqs.at(i), i - 253);
}

void TestVehicleController::commandFrames_data()
{
    QTest::addColumn<VehicleCmd>("cmd");
    QTest::addColumn<int>("msgId");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("eventId"); // 0: no event reported
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signal");

    QTest::newRow("take-off 30 m at 3 m/s")
        << VehicleCmd::Takeoff << 0x81 << QByteArray::fromHex("1e0003") << 1 << QStringLiteral("起飞") << "takeoffResp";
    QTest::newRow("pause") << VehicleCmd::Suspend << 0x82 << QByteArray() << 2 << QStringLiteral("暂停")
                           << "suspendResp";
    QTest::newRow("resume") << VehicleCmd::Resume << 0x83 << QByteArray() << 3 << QStringLiteral("继续")
                            << "resumeResp";
    QTest::newRow("land") << VehicleCmd::Land << 0x84 << QByteArray() << 4 << QStringLiteral("降落") << "landResp";
    QTest::newRow("return to 30.5, 114.25 at 100 m")
        << VehicleCmd::ReturnHome << 0x85 << QByteArray::fromHex("40ee2d12a02a1944e8030000") << 5
        << QStringLiteral("返航") << "returnHomeResp";
    QTest::newRow("run mission") << VehicleCmd::RunMission << 0x86 << QByteArray() << 6 << QStringLiteral("执行航线")
                                 << "missionRunningResp";
    QTest::newRow("formation start") << VehicleCmd::FormationStart << 0x87 << QByteArray::fromHex("01") << 0
                                     << QStringLiteral("编队开始") << "formationStartResp";
    QTest::newRow("formation cancel") << VehicleCmd::FormationCancel << 0x87 << QByteArray::fromHex("00") << 0
                                      << QStringLiteral("取消编队飞行") << "formationCancelResp";
    QTest::newRow("idle detection 35 % is capped at 20")
        << VehicleCmd::IdleStart << 0x89 << QByteArray::fromHex("1411") << 0 << QStringLiteral("怠速电机检测")
        << "idleMotorDetectResp";
    QTest::newRow("idle detection stop") << VehicleCmd::IdleStop << 0x89 << QByteArray::fromHex("0000") << 0
                                         << QStringLiteral("怠速电机检测") << "idleMotorDetectResp";
}

void TestVehicleController::commandFrames()
{
    QFETCH(VehicleCmd, cmd);
    QFETCH(int, msgId);
    QFETCH(QByteArray, payload);
    QFETCH(int, eventId);
    QFETCH(QString, name);
    QFETCH(QString, signal);

    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(kVehicleId);
    const auto vehicle = station.join(sim);
    QVERIFY(vehicle);

    auto console = std::make_shared<RecordingConsole>();
    auto reporter = std::make_shared<RecordingEventReporter>();
    vehicle->setOskConsole(console);
    vehicle->setEventReporter(reporter);
    ResponseRecorder responses(vehicle.get());
    QSignalSpy frames(vehicle.get(), &VehicleController::rynPFrameReceived);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    runVehicleCmd(*vehicle, cmd);

    QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 10000);
    QCOMPARE(responses.responses.first().signal, signal);
    QCOMPARE(responses.responses.first().code, 0);

    QCOMPARE(sim.receivedFrames().size(), 1);
    const auto sent = sim.receivedFrames().first();
    QCOMPARE(int(sent->msg_id), msgId);
    QCOMPARE(sent->tx_id, quint8(0x81));
    QCOMPARE(sent->rx_id, kVehicleId);
    QVERIFY(sent->seq >= 1 && sent->seq <= 254);
    QCOMPARE(payloadOf(*sent), payload);

    // The acknowledgement goes on to the other controllers with the request it ended.
    QCOMPARE(frames.size(), 1);
    const auto request = frames.first().at(2).value<std::shared_ptr<RynCmdRequestMessage>>();
    QVERIFY(request);
    QCOMPARE(int(request->msgId()), msgId);
    QCOMPARE(request->seq(), sent->seq);

    QCOMPARE(console->sent.size(), 1);
    QCOMPARE(console->sent.first().text, name);
    QCOMPARE(console->sent.first().level, KovLogInfo);
    QCOMPARE(console->received.size(), 1);
    QCOMPARE(console->received.first().text, name + QStringLiteral("    指令已执行"));
    QCOMPARE(console->received.first().level, KovLogInfo);

    if (eventId == 0) {
        QVERIFY(reporter->events.isEmpty());
    } else {
        QCOMPARE(reporter->events.size(), 1);
        QCOMPARE(reporter->events.first().id, eventId);
        QVERIFY(reporter->events.first().time >= before);
        QVERIFY(reporter->events.first().details.empty());
    }

    const RynLinkLossStatsSnapshot stats = vehicle->linkLossStats();
    QCOMPARE(stats.downAckExpectedCount, quint64(1));
    QCOMPARE(stats.downAckRecvCount, quint64(1));
    QCOMPARE(stats.downAckLostCount, quint64(0));
}

void TestVehicleController::commandOutcomes_data()
{
    QTest::addColumn<QList<SimReply>>("script");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("consoleLevel");

    QTest::newRow("executed at once") << QList<SimReply>{SimReply::ack(0)} << 1 << 0 << int(KovLogInfo);
    QTest::newRow("rejected three times ends with the third")
        << QList<SimReply>{SimReply::ack(2), SimReply::ack(2), SimReply::ack(2)} << 3 << 2 << int(KovLogError);
    QTest::newRow("rejected once, then executed")
        << QList<SimReply>{SimReply::ack(2), SimReply::ack(0)} << 2 << 0 << int(KovLogInfo);
    // Without its result byte a reply is no success, though the codec reads an empty result as 0.
    QTest::newRow("replies without result byte are a failure")
        << QList<SimReply>{SimReply::data({}), SimReply::data({}), SimReply::data({})} << 3
        << int(VehicleCmdResult::NoResult) << int(KovLogError);
}

void TestVehicleController::commandOutcomes()
{
    QFETCH(QList<SimReply>, script);
    QFETCH(int, sends);
    QFETCH(int, code);
    QFETCH(int, consoleLevel);

    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(kVehicleId);
    QVERIFY2(station.startSim(sim), qPrintable(sim.errorString()));
    for (const SimReply &reply : script)
        sim.pushReply(0x84, reply);
    const auto vehicle = station.discover(sim);
    QVERIFY(vehicle);
    auto console = std::make_shared<RecordingConsole>();
    vehicle->setOskConsole(console);
    ResponseRecorder responses(vehicle.get());
    QSignalSpy timeouts(vehicle.get(), &VehicleController::rynAckTimeout);

    vehicle->land();
    QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 10000);
    QCOMPARE(responses.responses.first().signal, QStringLiteral("landResp"));
    QCOMPARE(responses.responses.first().code, code);
    QCOMPARE(timeouts.size(), 0);

    // Every resend is the identical frame, answered at once by the vehicle.
    QCOMPARE(sim.receivedCount(0x84), sends);
    for (const auto &frame : sim.receivedFrames(0x84))
        QCOMPARE(frame->seq, sim.receivedFrames(0x84).first()->seq);
    QCOMPARE(console->received.size(), 1);
    QCOMPARE(console->received.first().text, QStringLiteral("降落    ") + VehicleUtil::oskRetToString(code));
    QCOMPARE(int(console->received.first().level), consoleLevel);
    // Resends are no new expectations.
    QCOMPARE(vehicle->linkLossStats().downAckExpectedCount, quint64(1));
    QCOMPARE(vehicle->linkLossStats().downAckRecvCount, quint64(1));
}

void TestVehicleController::unansweredCommandTimesOut()
{
    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(kVehicleId);
    sim.setDefaultReply(0x81, SimReply::silence());
    const auto vehicle = station.join(sim);
    QVERIFY(vehicle);
    auto console = std::make_shared<RecordingConsole>();
    vehicle->setOskConsole(console);
    ResponseRecorder responses(vehicle.get());
    QSignalSpy timeouts(vehicle.get(), &VehicleController::rynAckTimeout);
    QSignalSpy frames(vehicle.get(), &VehicleController::rynPFrameReceived);

    // Alongside, a vehicle whose link manager has no open link: its command is queued all the same
    // and ends the same way, unless the link opens meanwhile.
    TestStation closedStation;
    const auto unreachable = std::make_shared<VehicleController>(8, closedStation.linkManager, nullptr);
    unreachable->setup(nullptr);
    ResponseRecorder unreachableResponses(unreachable.get());

    QElapsedTimer clock;
    clock.start();
    vehicle->takeoff(30, 3);
    unreachable->land();
    QVERIFY(unreachableResponses.responses.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 20000);
    const qint64 elapsed = clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(unreachableResponses.responses.size(), 1, 10000);
    QCOMPARE(unreachableResponses.responses.first().signal, QStringLiteral("landResp"));
    QCOMPARE(unreachableResponses.responses.first().code, VehicleCmdResult::Timeout);
    // Nothing left, so nothing was expected and nothing was lost on the link.
    QCOMPARE(unreachable->linkLossStats().downAckExpectedCount, quint64(0));
    QCOMPARE(unreachable->linkLossStats().downAckLostCount, quint64(0));

    QCOMPARE(responses.responses.first().signal, QStringLiteral("takeoffResp"));
    QCOMPARE(responses.responses.first().code, VehicleCmdResult::Timeout);
    // Three sends 2000 ms apart, each resend seen by a 500 ms sweep, then one more 2000 ms.
    QVERIFY2(elapsed >= 6000 && elapsed < 15000, qPrintable(QString::number(elapsed)));
    QCOMPARE(sim.receivedCount(0x81), 3);
    const auto first = sim.receivedFrames(0x81).first();
    for (const auto &frame : sim.receivedFrames(0x81)) {
        QCOMPARE(frame->seq, first->seq);
        QCOMPARE(payloadOf(*frame), QByteArray::fromHex("1e0003"));
    }

    QCOMPARE(timeouts.size(), 1);
    QCOMPARE(int(timeouts.first().first().value<std::shared_ptr<RynCmdRequestMessage>>()->msgId()), 0x81);
    QCOMPARE(frames.size(), 0);
    QCOMPARE(console->received.size(), 1);
    QCOMPARE(console->received.first().text, QStringLiteral("起飞 执行超时"));
    QCOMPARE(console->received.first().level, KovLogError);
    const RynLinkLossStatsSnapshot stats = vehicle->linkLossStats();
    QCOMPARE(stats.downAckExpectedCount, quint64(1));
    QCOMPARE(stats.downAckLostCount, quint64(1));
}

void TestVehicleController::replyAddress_data()
{
    QTest::addColumn<bool>("devicePortGiven");
    QTest::newRow("device receive port given") << true;
    QTest::newRow("device port 0 answers the heartbeat's port") << false;
}

void TestVehicleController::replyAddress()
{
    QFETCH(bool, devicePortGiven);

    // Two sockets of one vehicle: heartbeats leave from the first, the second listens elsewhere.
    SimVehicle heartbeatSide(kVehicleId);
    SimVehicle deviceSide(kVehicleId);
    heartbeatSide.setHeartbeatIntervalMs(0);
    deviceSide.setHeartbeatIntervalMs(0);
    const quint16 devicePort = TestNet::freeUdpPort();

    TestStation station;
    QVERIFY(station.openUdp(devicePortGiven ? devicePort : 0));
    QVERIFY2(heartbeatSide.startUdp(QHostAddress::LocalHost, station.port), qPrintable(heartbeatSide.errorString()));
    QVERIFY2(deviceSide.startUdp(QHostAddress::LocalHost, station.port, devicePort),
             qPrintable(deviceSide.errorString()));
    const auto vehicle = station.discover(heartbeatSide);
    QVERIFY(vehicle);

    const QString heartbeatAddress = QStringLiteral("127.0.0.1:%1").arg(heartbeatSide.udpLocalPort());
    QCOMPARE(vehicle->address(), heartbeatAddress);
    QCOMPARE(vehicle->udpSendAddress(),
             devicePortGiven ? QStringLiteral("127.0.0.1:%1").arg(devicePort) : heartbeatAddress);

    ResponseRecorder responses(vehicle.get());
    vehicle->land();
    QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 10000);
    QCOMPARE(responses.responses.first().code, 0);
    QCOMPARE(deviceSide.receivedCount(0x84), devicePortGiven ? 1 : 0);
    QCOMPARE(heartbeatSide.receivedCount(0x84), devicePortGiven ? 0 : 1);
}

void TestVehicleController::sendAddressRule_data()
{
    QTest::addColumn<int>("devicePort");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    QTest::newRow("host and port, device port given")
        << 14551 << QStringLiteral("127.0.0.5:14550") << QStringLiteral("127.0.0.5:14551");
    QTest::newRow("host and port, device port 0")
        << 0 << QStringLiteral("127.0.0.5:14550") << QStringLiteral("127.0.0.5:14550");
    QTest::newRow("no port, device port 0 keeps the address")
        << 0 << QStringLiteral("127.0.0.5") << QStringLiteral("127.0.0.5");
    QTest::newRow("no port, device port given keeps the address")
        << 14551 << QStringLiteral("127.0.0.5") << QStringLiteral("127.0.0.5");
    QTest::newRow("empty address stays empty") << 14551 << QString() << QString();
}

void TestVehicleController::sendAddressRule()
{
    QFETCH(int, devicePort);
    QFETCH(QString, address);
    QFETCH(QString, expected);

    TestStation station;
    auto vehicle = std::make_shared<VehicleController>(kVehicleId, station.linkManager, nullptr);
    vehicle->setAddress(QStringLiteral("127.0.0.5:14550"));
    // With the UDP link closed the stored address is used as it is.
    QCOMPARE(vehicle->udpSendAddress(), QStringLiteral("127.0.0.5:14550"));

    QVERIFY(station.openUdp(quint16(devicePort)));
    vehicle->setAddress(address);
    QCOMPARE(vehicle->udpSendAddress(), expected);
}

void TestVehicleController::remoteVehicleRefusesAtOnce()
{
    QObject owner;
    const auto vehicle = VehicleController::createRemote(QStringLiteral("RV-0001"), nullptr, &owner);
    vehicle->setup(nullptr);
    QCOMPARE(vehicle->vehicleControllerType(), VehicleController::Remote);
    QCOMPARE(vehicle->vehicleCode(), QStringLiteral("RV-0001"));
    QCOMPARE(vehicle->vehicleId(), -1);
    QVERIFY(vehicle->alive());
    // Ownership stays with the shared pointers.
    QVERIFY(owner.children().isEmpty());
    QVERIFY(!vehicle->parent());

    auto console = std::make_shared<RecordingConsole>();
    auto reporter = std::make_shared<RecordingEventReporter>();
    vehicle->setOskConsole(console);
    vehicle->setEventReporter(reporter);
    ResponseRecorder responses(vehicle.get());

    const QList<QPair<VehicleCmd, QString>> cmds{
        {VehicleCmd::Takeoff, "takeoffResp"},
        {VehicleCmd::Suspend, "suspendResp"},
        {VehicleCmd::Resume, "resumeResp"},
        {VehicleCmd::Land, "landResp"},
        {VehicleCmd::ReturnHome, "returnHomeResp"},
        {VehicleCmd::RunMission, "missionRunningResp"},
        {VehicleCmd::FormationStart, "formationStartResp"},
        {VehicleCmd::FormationCancel, "formationCancelResp"},
        {VehicleCmd::IdleStart, "idleMotorDetectResp"},
        {VehicleCmd::IdleStop, "idleMotorDetectResp"},
    };
    for (const auto &[cmd, signal] : cmds) {
        const int before = responses.responses.size();
        runVehicleCmd(*vehicle, cmd);
        // Answered before the call returns.
        QCOMPARE(responses.responses.size(), before + 1);
        QCOMPARE(responses.responses.last().signal, signal);
        QCOMPARE(responses.responses.last().code, VehicleCmdResult::Refused);
    }
    QVERIFY(console->sent.isEmpty() && console->received.isEmpty());
    QVERIFY(reporter->events.isEmpty());

    auto frame = std::make_shared<_RynPFrame_t>();
    RynProtoHelper::packRynProtoFrame(*frame, 0x81, 1, 1, 0x84, std::vector<uint8_t>{});
    QVERIFY(
        !vehicle->sendRynPFrameReq(RynCmdRequestMessage::create(frame, RynCmdAckCheckMode::ResultCode, 0, 0, 2000, 2)));
    QVERIFY(!vehicle->sendRynPFrame(frame));
}

void TestVehicleController::vehicleThatCannotQueueRefusesAtOnce()
{
    LogCapture log;
    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(kVehicleId);
    QVERIFY2(station.startSim(sim), qPrintable(sim.errorString()));

    // Not set up: no request queue, so a command could never be acknowledged.
    auto notSetUp = std::make_shared<VehicleController>(kVehicleId, station.linkManager, nullptr);
    notSetUp->setAddress(QStringLiteral("127.0.0.1:%1").arg(sim.udpLocalPort()));
    QCOMPARE(notSetUp->vehicleCode(), QString());
    QCOMPARE(log.count("Vehicle can not work, because not setuped.", spdlog::level::warn), 1);
    // Set up, but without a link manager: nothing to send on.
    auto noLink = std::make_shared<VehicleController>(kVehicleId, nullptr, nullptr);
    noLink->setup(nullptr);

    for (const auto &vehicle : {notSetUp, noLink}) {
        auto console = std::make_shared<RecordingConsole>();
        auto reporter = std::make_shared<RecordingEventReporter>();
        vehicle->setOskConsole(console);
        vehicle->setEventReporter(reporter);
        ResponseRecorder responses(vehicle.get());
        vehicle->land();
        QCOMPARE(responses.responses.size(), 1);
        QCOMPARE(responses.responses.first().code, VehicleCmdResult::Refused);
        QVERIFY(console->sent.isEmpty());
        QVERIFY(reporter->events.isEmpty());
        QCOMPARE(vehicle->linkLossStats().downAckExpectedCount, quint64(0));
    }

    // The unqueued send still works before set-up; the vehicle sees only that frame.
    auto frame = std::make_shared<_RynPFrame_t>();
    RynProtoHelper::packRynProtoFrame(*frame, 0x81, kVehicleId, 9, 0x83, std::vector<uint8_t>{});
    QVERIFY(notSetUp->sendRynPFrame(frame));
    QTRY_COMPARE_WITH_TIMEOUT(sim.receivedFrames().size(), 1, 5000);
    QCOMPARE(sim.receivedFrames().first()->msg_id, quint8(0x83));
}

void TestVehicleController::returnPointOutsideTheWireIsRefused()
{
    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(kVehicleId);
    const auto vehicle = station.join(sim);
    QVERIFY(vehicle);
    auto reporter = std::make_shared<RecordingEventReporter>();
    vehicle->setEventReporter(reporter);
    ResponseRecorder responses(vehicle.get());

    vehicle->returnHome(30.5, 400.0, 100.0f); // longitude x 10^7 overflows 32 bits
    vehicle->returnHome(std::numeric_limits<double>::quiet_NaN(), 114.25, 100.0f);
    vehicle->returnHome(30.5, 114.25, 4000.0f); // altitude x 10 overflows 16 bits
    QCOMPARE(responses.responses.size(), 3);
    for (const auto &response : responses.responses) {
        QCOMPARE(response.signal, QStringLiteral("returnHomeResp"));
        QCOMPARE(response.code, VehicleCmdResult::OutOfRange);
    }
    QVERIFY(reporter->events.isEmpty());

    // The link was never given anything: the next command is the first frame the vehicle sees.
    vehicle->land();
    QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 4, 10000);
    QCOMPARE(sim.receivedFrames().size(), 1);
    QCOMPARE(sim.receivedFrames().first()->msg_id, quint8(0x84));
}

void TestVehicleController::aliveFollowsTheTelemetryReportState()
{
    auto vehicle = std::make_shared<VehicleController>(kVehicleId, nullptr, nullptr);
    vehicle->setup(nullptr);
    QVERIFY(!vehicle->alive());
    QSignalSpy alive(vehicle.get(), &VehicleController::vehicleAliveChanged);

    vehicle->handleTeleDataReportStateChanged(2);
    vehicle->handleTeleDataReportStateChanged(2);
    QCOMPARE(alive.size(), 1);
    QCOMPARE(alive.first().first().toBool(), true);
    QVERIFY(vehicle->alive());
    // Without telemetry requests running, silence says nothing about the vehicle.
    vehicle->handleTeleDataReportStateChanged(1);
    QCOMPARE(alive.size(), 1);
    QVERIFY(vehicle->alive());
}

// A remote vehicle is never polled, so only its station's messages tell that it is there: it starts
// alive, is lost once they stop for the lost-after time, and is back with the next one.
void TestVehicleController::remoteVehicleAliveWhileItReports()
{
    LogCapture log;
    const auto vehicle = VehicleController::createRemote(QStringLiteral("RV-LIVE"), nullptr);
    QElapsedTimer sinceSetup;
    vehicle->setup(nullptr);
    sinceSetup.start();
    QVERIFY(vehicle->alive());
    QSignalSpy alive(vehicle.get(), &VehicleController::vehicleAliveChanged);
    const auto status = [](double roll) {
        auto message = std::make_shared<RemoteVehicleStatusMessage>();
        message->vehicleCode = "RV-LIVE";
        message->roll = roll;
        return message;
    };

    // The real figure, from the start: lost after 10 s of silence, not before.
    QCOMPARE(vehicle->remoteLostAfterMs(), 10000);
    QVERIFY(alive.wait(VehicleController::kRemoteLostAfterMs + 5000));
    QVERIFY2(sinceSetup.elapsed() >= VehicleController::kRemoteLostAfterMs - 50,
             qPrintable(QString::number(sinceSetup.elapsed())));
    QCOMPARE(alive.takeFirst().first().toBool(), false);
    QVERIFY(!vehicle->alive());
    QCOMPARE(log.count("<VehicleCtrler> remote vehicle RV-LIVE sent nothing for 10000 ms, its data is lost",
                       spdlog::level::warn),
             1);

    // The next message brings it back, with its figures already in place.
    bool rollSeenWhenBack = false;
    connect(vehicle.get(), &VehicleController::vehicleAliveChanged, this, [&](bool nowAlive) {
        rollSeenWhenBack = nowAlive && vehicle->teleCtrler()->ahrsDataItem()->roll() == 12.5f;
    });
    vehicle->handleRemoteVehicleMessage(status(12.5));
    QCOMPARE(alive.size(), 1);
    QCOMPARE(alive.takeFirst().first().toBool(), true);
    QVERIFY(rollSeenWhenBack);
    // Nothing can be read back from a vehicle whose link is another station's.
    QCOMPARE(log.count("<Params> read all params after vehicle alive"), 0);

    // Messages closer together than the lost-after time keep it alive; when they stop, it is lost.
    vehicle->setRemoteLostAfterMs(400);
    QTimer station;
    connect(&station, &QTimer::timeout, this, [&] { vehicle->handleRemoteVehicleMessage(status(1)); });
    station.start(100);
    QVERIFY(!alive.wait(1200));
    station.stop();
    QVERIFY(alive.wait(5000));
    QCOMPARE(alive.first().first().toBool(), false);
}

void TestVehicleController::releasedWhileReportingATimeout()
{
    // A response slot may drop the last reference to its vehicle (a disconnect chosen in a message
    // box's own event loop); the rest of the time-out report must not run on a freed vehicle.
    TestStation station; // nothing open: the request is queued, never leaves and times out
    auto vehicle = std::make_shared<VehicleController>(kVehicleId, station.linkManager, nullptr);
    vehicle->setup(nullptr);
    vehicle->setRequestTimings(fastTimings());
    const std::weak_ptr<VehicleController> weak = vehicle;
    QObject context;
    bool timeoutReported = false;
    QObject::connect(vehicle.get(), &VehicleController::landResp, &context, [&vehicle](int) { vehicle.reset(); });
    QObject::connect(vehicle.get(), &VehicleController::rynAckTimeout, &context,
                     [&timeoutReported](std::shared_ptr<RynCmdRequestMessage>) { timeoutReported = true; });

    vehicle->land();

    QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);
    QVERIFY(timeoutReported);
}

void TestVehicleController::releasedWhileItsQueueResends()
{
    // The owner lets go while the queue's thread is in the middle of a resend, held up by a busy
    // link thread. The vehicle must end right there, in the owner's thread, once that send is over:
    // kept alive behind its owner's back, it would go on sending and reporting, and end whenever
    // its last reference was let go, after the objects it calls into.
    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(kVehicleId);
    sim.setDefaultReply(0x84, SimReply::silence());
    QVERIFY2(station.startSim(sim), qPrintable(sim.errorString()));
    auto vehicle = std::make_shared<VehicleController>(kVehicleId, station.linkManager, nullptr);
    vehicle->setup(nullptr);
    vehicle->setRequestTimings(fastTimings());
    vehicle->setAddress(QStringLiteral("127.0.0.1:%1").arg(sim.udpLocalPort()));
    LogCapture log;

    vehicle->land();
    QTRY_COMPARE_WITH_TIMEOUT(sim.receivedCount(0x84), 1, 10000);

    // The link thread stops at the next bytes it receives, until let go.
    struct LinkGate
    {
        std::atomic_bool armed{true};
        QSemaphore entered;
        QSemaphore proceed;
    };
    auto gate = std::make_shared<LinkGate>();
    VelmoraProtocolProcesser *processer = station.linkManager->rynProtoProcesser();
    QObject::connect(
        processer, &VelmoraProtocolProcesser::dataReceived, processer,
        [gate](std::shared_ptr<QByteArray>, KovAbstractLink *) {
            if (!gate->armed.exchange(false))
                return;
            gate->entered.release();
            gate->proceed.tryAcquire(1, 10000);
        },
        Qt::DirectConnection);
    sim.sendTelemetry(0x21);
    QVERIFY(gate->entered.tryAcquire(1, 10000));
    // The queue's resend has begun and waits for the link thread.
    QTRY_VERIFY_WITH_TIMEOUT(log.count("<VehicleCtrler> send(2) ryn proto data") > 0, 10000);

    QVERIFY(endsWhenLetGo(vehicle, [gate] { gate->proceed.release(); }));

    // The resend under way went out; its queue ended with it, so the one due after never leaves.
    QTRY_COMPARE_WITH_TIMEOUT(sim.receivedCount(0x84), 2, 10000);
    TestStation markerStation; // nothing open: its command can only time out
    auto marker = std::make_shared<VehicleController>(kVehicleId + 1, markerStation.linkManager, nullptr);
    marker->setup(nullptr);
    marker->setRequestTimings(fastTimings());
    ResponseRecorder markerResponses(marker.get());
    marker->land();
    QTRY_COMPARE_WITH_TIMEOUT(markerResponses.responses.size(), 1, 10000);
    QCOMPARE(sim.receivedCount(0x84), 2);
}

QTEST_GUILESS_MAIN(TestVehicleController)
#include "tst_vehiclecontroller.moc"
