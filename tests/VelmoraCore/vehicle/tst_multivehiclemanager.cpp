#include "VehicleTestStation.h"

#include "tests/support/FastRequestTimings.h"
#include "tests/support/LogCapture.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"

#include "VelmoraAccount/OskLoginManager.h"

#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/task/KovTimerTaskManager.h"

#include "tests/support/SimVehicleLink.h"
#include "tests/support/SocatPty.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <mutex>

using VehiclePtr = std::shared_ptr<VehicleController>;

namespace {

// What the manager announced, with the vehicles it named.
class ManagerRecorder : public QObject
{
public:
    explicit ManagerRecorder(MultiVehicleManager *manager)
    {
        connect(manager, &MultiVehicleManager::vehicleJoined, this, [this](VehiclePtr v) {
            events.append({"joined", v});
        });
        connect(manager, &MultiVehicleManager::vehicleLeft, this, [this](VehiclePtr v) { events.append({"left", v}); });
        connect(manager, &MultiVehicleManager::activeVehicleChanged, this, [this](VehiclePtr v) {
            events.append({"active", v});
        });
    }

    QList<QPair<QString, VehiclePtr>> events;
};

// The service box the application hands its vehicles, started: the data report and the position
// check run on it.
std::shared_ptr<OskToolBox> startedServiceBox()
{
    const auto box = std::make_shared<OskToolBox>(OskServerConfig::getInstance());
    box->initWith(std::shared_ptr<OskLoginManager>());
    return box;
}

// Qt's debug lines written while it exists (from any thread); every message still reaches the
// handler that was there before.
class QtDebugLines
{
public:
    QtDebugLines() { s_previous = qInstallMessageHandler(&QtDebugLines::handle); }
    ~QtDebugLines() { qInstallMessageHandler(s_previous); }

    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtDebugMsg) {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_lines.append(text);
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};

} // namespace

// The vehicle registry against simulated vehicles over a real UDP link and a real pseudo-terminal:
// discovery by heartbeat, the active vehicle, the targets of a command and removal.
class TestMultiVehicleManager : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void discoveryOverUdp();
    void secondAddressForOneIdIsAConflict();
    void discoveryOverPseudoTerminal();
    void heartbeatOnLinkWithoutManager();
    void commandTargetsAndLookups();
    void removal();
    void heartbeatInFlightAtCloseAddsNoVehicle();
    void removedWhileCommandInFlight();
    void telemetryRequestsPerLinkManager();
    void remoteVehiclesNeedTheServiceBox();
    void serviceBoxRunsTheReportAndPositionCheck();
    void joinAndLeaveWriteNoNoise();
};

void TestMultiVehicleManager::cleanup()
{
    OskSettings::getInstance()->setControlDisplayMode(OskControlDisplayMode::Single);
}

void TestMultiVehicleManager::discoveryOverUdp()
{
    LogCapture log;
    TestStation station;
    QVERIFY(station.openUdp());
    ManagerRecorder recorder(station.vehicles.get());
    SimVehicle first(1);
    SimVehicle second(2);
    for (SimVehicle *sim : {&first, &second}) {
        QVERIFY2(station.startSim(*sim), qPrintable(sim->errorString()));
    }

    const VehiclePtr v1 = station.discover(first);
    QVERIFY(v1);
    QCOMPARE(v1->vehicleControllerType(), VehicleController::Local);
    QCOMPARE(v1->address(), QStringLiteral("127.0.0.1:%1").arg(first.udpLocalPort()));
    QCOMPARE(v1->linkManager(), station.linkManager);
    QVERIFY(v1->checkSetuped());
    QVERIFY(!v1->parent());
    // Every vehicle is announced after it became the active one.
    QCOMPARE(recorder.events, (QList<QPair<QString, VehiclePtr>>{{"active", v1}, {"joined", v1}}));

    // The first vehicle was not alive when it joined; its coming alive starts the position check.
    v1->handleTeleDataReportStateChanged(2);
    QCOMPARE(log.count("<MultiVehicleMgr> first vehicle alive changed to true", spdlog::level::info), 1);

    const VehiclePtr v2 = station.discover(second);
    QVERIFY(v2);
    QCOMPARE(station.vehicles->activeVehicle(), v2);
    QCOMPARE(station.vehicles->vehicleList(), (QList<VehiclePtr>{v1, v2}));
    QCOMPARE(recorder.events.mid(2), (QList<QPair<QString, VehiclePtr>>{{"active", v2}, {"joined", v2}}));

    // A known vehicle heard from another port is followed there, not added again.
    QVERIFY2(first.startUdp(QHostAddress::LocalHost, station.port), qPrintable(first.errorString()));
    const QString movedAddress = QStringLiteral("127.0.0.1:%1").arg(first.udpLocalPort());
    first.sendHeartbeat();
    QTRY_COMPARE_WITH_TIMEOUT(v1->address(), movedAddress, 10000);
    QCOMPARE(station.vehicles->vehicleList().size(), 2);
    QCOMPARE(recorder.events.size(), 4);
    QCOMPARE(station.vehicles->activeVehicle(), v2);

    ResponseRecorder responses(v1.get());
    v1->land();
    QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 10000);
    QCOMPARE(responses.responses.first().code, 0);
    QCOMPARE(first.receivedCount(0x84), 1);
    QCOMPARE(second.receivedCount(0x84), 0);
}

// Two vehicles claim id 1: the one found first keeps the id, its commands and its position while
// it answers; the other is a conflict told once. When the first falls silent, the id follows the
// other.
void TestMultiVehicleManager::secondAddressForOneIdIsAConflict()
{
    LogCapture log;
    const auto box = startedServiceBox();
    TestStation station(box);
    QVERIFY(station.openUdp());
    QSignalSpy conflicts(station.vehicles.get(), &MultiVehicleManager::vehicleAddressConflict);
    SimVehicle bound(1);
    SimVehicle other(1);
    for (SimVehicle *sim : {&bound, &other}) {
        QVERIFY2(station.startSim(*sim), qPrintable(sim->errorString()));
        sim->setAnswerTelemetryRequests(true);
    }
    bound.telemetryState().latitude = 30.0;
    other.telemetryState().latitude = 31.0;
    const QString boundAddress = QStringLiteral("127.0.0.1:%1").arg(bound.udpLocalPort());
    const QString otherAddress = QStringLiteral("127.0.0.1:%1").arg(other.udpLocalPort());

    const VehiclePtr vehicle = station.discover(bound);
    QVERIFY(vehicle);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), 10000);
    const auto position = vehicle->teleCtrler()->posDataItem();
    QList<double> latitudes;
    QObject scope;
    QObject::connect(vehicle->teleCtrler().get(), &RynTelemetryController::teleDataUpdated, &scope,
                     [&](const std::shared_ptr<RynTeleBaseDataItem> &item) {
                         if (item == position)
                             latitudes.append(position->lat());
                     });

    // The other claims the id in heartbeats at 20 Hz and sends its telemetry unasked, while the
    // bound one goes on answering.
    bound.setHeartbeatIntervalMs(500);
    other.setHeartbeatIntervalMs(50);
    other.setTelemetryIntervalMs(50);
    ResponseRecorder responses(vehicle.get());
    for (int i = 0; i < 10; ++i) {
        vehicle->land();
        QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), i + 1, 10000);
        // The other's claims go on between the commands.
        const int claimed = other.sentFrameCount();
        QTRY_VERIFY_WITH_TIMEOUT(other.sentFrameCount() > claimed + 1, 10000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(station.linkManager->frameRouter()->foreignSourceCount(1) >= 40, 10000);
    QCOMPARE(bound.receivedCount(RynProtoMsgId::Land), 10);
    QCOMPARE(other.receivedCount(RynProtoMsgId::Land), 0);
    for (const auto &response : std::as_const(responses.responses))
        QCOMPARE(response.code, 0);
    QVERIFY(!latitudes.isEmpty());
    for (double latitude : std::as_const(latitudes))
        QCOMPARE(qRound(latitude * 10), 300);
    QCOMPARE(vehicle->address(), boundAddress);
    QVERIFY(vehicle->alive());
    QCOMPARE(station.vehicles->vehicleList(), QList<VehiclePtr>{vehicle});

    QCOMPARE(conflicts.size(), 1);
    QCOMPARE(conflicts.first().at(0).value<VehiclePtr>(), vehicle);
    QCOMPARE(conflicts.first().at(1).toString(), boundAddress);
    QCOMPARE(conflicts.first().at(2).toString(), otherAddress);
    const QStringList lines = log.matching("<MultiVehicleMgr> address conflict");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(boundAddress) && lines.first().contains(otherAddress), qPrintable(lines.first()));

    // The bound vehicle is gone: after its silence the id goes to the address still claiming it.
    bound.stop();
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->address(), otherAddress, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(qRound(position->lat() * 10), 310, 10000);
    vehicle->land();
    QTRY_COMPARE_WITH_TIMEOUT(other.receivedCount(RynProtoMsgId::Land), 1, 10000);
    QCOMPARE(conflicts.size(), 1);
    const QString followed =
        "<MultiVehicleMgr> vehicleId=1 is silent at " + boundAddress + ", following it to " + otherAddress;
    QCOMPARE(log.count(followed, spdlog::level::info), 1);
    box->release();
}

void TestMultiVehicleManager::discoveryOverPseudoTerminal()
{
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    TestStation station;
    QVERIFY(station.openSerial(pty.devicePathA()));
    SimVehicle sim(9);
    sim.setHeartbeatIntervalMs(0);
    QVERIFY2(sim.startSerial(pty.devicePathB()), qPrintable(sim.errorString()));

    const VehiclePtr vehicle = station.discover(sim);
    QVERIFY(vehicle);
    QCOMPARE(vehicle->vehicleId(), 9);
    QCOMPARE(vehicle->address(), QString());
    QCOMPARE(station.vehicles->activeVehicle(), vehicle);

    ResponseRecorder responses(vehicle.get());
    vehicle->takeoff(30, 3);
    QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 10000);
    QCOMPARE(responses.responses.first().signal, QStringLiteral("takeoffResp"));
    QCOMPARE(responses.responses.first().code, 0);
    QCOMPARE(sim.receivedCount(0x81), 1);
    QCOMPARE(payloadOf(*sim.receivedFrames(0x81).first()), QByteArray::fromHex("1e0003"));
}

void TestMultiVehicleManager::heartbeatOnLinkWithoutManager()
{
    LogCapture log;
    MultiVehicleManager vehicles(nullptr);
    // A link manager the factory does not know.
    LinkManager stray;
    connect(stray.rynProtoProcesser(), &VelmoraProtocolProcesser::rynHeartbeatFrameReceived, &vehicles,
            &MultiVehicleManager::processRynHeartbeatFrame);
    const quint16 port = SimVehicleLink::openUdpLink(&stray);
    QVERIFY(port);

    SimVehicle sim(4);
    sim.setHeartbeatIntervalMs(0);
    QVERIFY2(sim.startUdp(QHostAddress::LocalHost, port), qPrintable(sim.errorString()));
    const std::string warning = "<MultiVehicleMgr> heartbeat: no LinkManager for link, vehicleId=4";
    sim.sendHeartbeat();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(warning, spdlog::level::warn), 1, 10000);
    // Nothing was made, so the next heartbeat tries again.
    sim.sendHeartbeat();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(warning, spdlog::level::warn), 2, 10000);
    QVERIFY(vehicles.vehicleList().isEmpty());
    QVERIFY(!vehicles.activeVehicle());
}

void TestMultiVehicleManager::commandTargetsAndLookups()
{
    OskSettings *settings = OskSettings::getInstance();
    TestStation station;
    QVERIFY(station.openUdp());
    settings->setControlDisplayMode(OskControlDisplayMode::Single);
    QVERIFY(station.vehicles->vehiclesForControlCommand().isEmpty());
    QVERIFY(!station.vehicles->resolveVehicleTargetForCli(std::nullopt, std::nullopt));

    SimVehicle first(1);
    SimVehicle second(2);
    for (SimVehicle *sim : {&first, &second}) {
        QVERIFY2(station.startSim(*sim), qPrintable(sim->errorString()));
    }
    const VehiclePtr v1 = station.discover(first);
    const VehiclePtr v2 = station.discover(second);
    QVERIFY(v1 && v2);
    MultiVehicleManager &vehicles = *station.vehicles;

    QCOMPARE(vehicles.vehiclesForControlCommand(), QList<VehiclePtr>{v2});
    settings->setControlDisplayMode(OskControlDisplayMode::Cluster);
    QCOMPARE(vehicles.vehiclesForControlCommand(), (QList<VehiclePtr>{v1, v2}));

    QVERIFY(vehicles.hasVehicle(1));
    QVERIFY(!vehicles.hasVehicle(3));
    QCOMPARE(vehicles.findVehicleControllerById(2), v2);
    QVERIFY(!vehicles.findVehicleControllerByCode(QString()));
    // A code wins over the id, even when it matches nothing.
    QVERIFY(!vehicles.resolveVehicleTargetForCli(QStringLiteral("NO-SUCH-CODE"), 1));
    QCOMPARE(vehicles.resolveVehicleTargetForCli(QString(), 1), v1);
    QCOMPARE(vehicles.resolveVehicleTargetForCli(std::nullopt, 1), v1);
    QVERIFY(!vehicles.resolveVehicleTargetForCli(std::nullopt, 3));
    QCOMPARE(vehicles.resolveVehicleTargetForCli(std::nullopt, std::nullopt), v2);
}

void TestMultiVehicleManager::heartbeatInFlightAtCloseAddsNoVehicle()
{
    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(6);
    QVERIFY(station.join(sim));
    MultiVehicleManager &vehicles = *station.vehicles;
    KovUdpSocketLink *link = station.linkManager->udpSocketLink();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(sim.udpLocalPort());

    // The operator disconnects: the close is asked for and the vehicles go, while a heartbeat cut
    // just before is still queued for the GUI thread.
    station.linkManager->closeUdpSocketLink();
    vehicles.removeAllLocalVehicles();
    vehicles.processRynHeartbeatFrame(6, link, address);
    QVERIFY(vehicles.vehicleList().isEmpty());

    // Opened again, the link takes new vehicles as before.
    QTRY_VERIFY_WITH_TIMEOUT(!link->isOpen(), 10000);
    QVERIFY(station.openUdp());
    QVERIFY(station.join(sim));
}

void TestMultiVehicleManager::removal()
{
    LogCapture log;
    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sims[3] = {SimVehicle(1), SimVehicle(2), SimVehicle(3)};
    QList<VehiclePtr> found;
    for (SimVehicle &sim : sims) {
        found.append(station.join(sim));
        QVERIFY(found.last());
    }
    MultiVehicleManager &vehicles = *station.vehicles;
    ManagerRecorder recorder(&vehicles);
    const VehiclePtr v1 = found.at(0), v2 = found.at(1), v3 = found.at(2);

    vehicles.removeLocalVehicle(v1);
    QCOMPARE(recorder.events, (QList<QPair<QString, VehiclePtr>>{{"left", v1}}));
    QCOMPARE(vehicles.activeVehicle(), v3);

    // The active one goes: the first local vehicle left takes over.
    vehicles.removeLocalVehicle(v3);
    QCOMPARE(recorder.events.mid(1), (QList<QPair<QString, VehiclePtr>>{{"left", v3}, {"active", v2}}));
    QCOMPARE(vehicles.vehicleList(), QList<VehiclePtr>{v2});

    vehicles.removeLocalVehicle(v3);
    vehicles.removeLocalVehicle(nullptr);
    vehicles.removeLocalVehicle(VehicleController::createRemote(QStringLiteral("RV-1"), nullptr));
    QCOMPARE(
        log.count("<MultiVehicleMgr> removeLocalVehicle: controller not in list (vehicle_id=3)", spdlog::level::warn),
        1);
    QCOMPARE(log.count("<MultiVehicleMgr> removeLocalVehicle ignored: invalid or not Local", spdlog::level::warn), 2);
    QCOMPARE(recorder.events.size(), 3);

    // A removed vehicle that is heard again joins again.
    const VehiclePtr again = station.discover(sims[0]);
    QVERIFY(again);
    QVERIFY(again != v1);
    QCOMPARE(vehicles.vehicleList(), (QList<VehiclePtr>{v2, again}));

    recorder.events.clear();
    vehicles.removeAllLocalVehicles();
    QCOMPARE(recorder.events, (QList<QPair<QString, VehiclePtr>>{{"left", v2}, {"left", again}, {"active", nullptr}}));
    QVERIFY(vehicles.vehicleList().isEmpty());
    QVERIFY(!vehicles.activeVehicle());
    vehicles.removeAllLocalVehicles();
    QCOMPARE(recorder.events.size(), 3);
}

void TestMultiVehicleManager::removedWhileCommandInFlight()
{
    // Long enough a wait that the removal surely comes before the next resend is due.
    RynRequestTimings timings = fastRequestTimings(1000);
    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(5);
    sim.setDefaultReply(0x84, SimReply::silence());
    VehiclePtr vehicle = station.join(sim);
    QVERIFY(vehicle);
    vehicle->setRequestTimings(timings);
    const std::weak_ptr<VehicleController> weak = vehicle;
    QSignalSpy destroyed(vehicle.get(), &QObject::destroyed);

    vehicle->land();
    // Removed right after the queue's thread resent the frame through the vehicle.
    QTRY_COMPARE_WITH_TIMEOUT(sim.receivedCount(0x84), 2, 10000);
    station.vehicles->removeAllLocalVehicles();
    vehicle.reset();
    // Ended there and then, by the last owner letting go.
    QCOMPARE(destroyed.size(), 1);
    QVERIFY(weak.expired());

    // Its queue ended with it: the last resend, due 1000 ms after the previous one, never leaves,
    // though a command sent after it on the same wait has timed out meanwhile.
    TestStation closed;
    auto marker = std::make_shared<VehicleController>(6, closed.linkManager, nullptr);
    marker->setup(nullptr);
    timings.cmdMaxResendCount = 0;
    marker->setRequestTimings(timings);
    ResponseRecorder markerResponses(marker.get());
    marker->land();
    QTRY_COMPARE_WITH_TIMEOUT(markerResponses.responses.size(), 1, 10000);
    QCOMPARE(sim.receivedCount(0x84), 2);
}

void TestMultiVehicleManager::telemetryRequestsPerLinkManager()
{
    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(6);
    const VehiclePtr vehicle = station.join(sim);
    QVERIFY(vehicle);
    ResponseRecorder responses(vehicle.get());
    vehicle->suspend();
    QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 10000);
    QCOMPARE(vehicle->linkLossStats().downAckRecvCount, quint64(1));

    // Another manager's link going down leaves this vehicle's counters alone.
    station.vehicles->setTeleReqEnableByLinkManager(std::make_shared<LinkManager>(), false);
    station.vehicles->setTeleReqEnableByLinkManager(station.linkManager, true);
    QCOMPARE(vehicle->linkLossStats().downAckExpectedCount, quint64(1));
    station.vehicles->setTeleReqEnableByLinkManager(station.linkManager, false);
    QCOMPARE(vehicle->linkLossStats().downAckExpectedCount, quint64(0));
    QCOMPARE(vehicle->linkLossStats().downAckRecvCount, quint64(0));
}

void TestMultiVehicleManager::remoteVehiclesNeedTheServiceBox()
{
    LogCapture log;
    MultiVehicleManager vehicles(nullptr);
    QSignalSpy joined(&vehicles, &MultiVehicleManager::vehicleJoined);
    vehicles.addRemoteVehicle(QString());
    vehicles.addRemoteVehicle(QStringLiteral("RV-0001"));
    QCOMPARE(log.count("<MultiVehicleMgr> addRemoteVehicle failed, vehicleCode is empty", spdlog::level::warn), 1);
    QCOMPARE(log.count("<MultiVehicleMgr> addRemoteVehicle failed, toolBox is null", spdlog::level::warn), 1);
    QCOMPARE(joined.size(), 0);
    QVERIFY(vehicles.vehicleList().isEmpty());
    vehicles.removeRemoteVehicle(QStringLiteral("RV-0001"));
    QVERIFY(!vehicles.activeVehicle());

    const auto box = std::make_shared<OskToolBox>(OskServerConfig::getInstance());
    vehicles.setToolBox(box);
    vehicles.addRemoteVehicle(QStringLiteral("RV-0001"));
    vehicles.addRemoteVehicle(QStringLiteral("RV-0001"));
    QCOMPARE(joined.size(), 1);
    const VehiclePtr remote = vehicles.activeVehicle();
    QVERIFY(remote);
    QCOMPARE(remote->vehicleControllerType(), VehicleController::Remote);
    QCOMPARE(remote->vehicleCode(), QStringLiteral("RV-0001"));
    QVERIFY(remote->checkSetuped());
}

void TestMultiVehicleManager::serviceBoxRunsTheReportAndPositionCheck()
{
    LogCapture log;
    const auto box = startedServiceBox();
    TestStation station(box);
    QVERIFY(station.openUdp());
    SimVehicle sim(1);
    QVERIFY2(station.startSim(sim), qPrintable(sim.errorString()));

    QElapsedTimer sinceJoin;
    qint64 firstReportMs = -1;
    QSignalSpy reports(station.vehicles.get(), &MultiVehicleManager::reportVehiclesDataTimerTriggered);
    connect(station.vehicles.get(), &MultiVehicleManager::reportVehiclesDataTimerTriggered, this, [&] {
        if (firstReportMs < 0)
            firstReportMs = sinceJoin.elapsed();
    });
    sinceJoin.start();
    const VehiclePtr vehicle = station.discover(sim);
    QVERIFY(vehicle);

    // The first vehicle coming alive starts the position check: a tick every 500 ms, and without
    // a fix it gives up after the tenth.
    QSignalSpy fixed(vehicle.get(), &VehicleController::vehicleFirstPositionFixedAfterConnected);
    vehicle->handleTeleDataReportStateChanged(2);
    const QString tick = QStringLiteral("Vehicle check vehicle first position fixed after connected count: ");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(tick + "10"), 1, 20000);
    QCOMPARE(log.count(tick + "1"), 2); // "1" and "10"

    // The cloud report of the local vehicles runs every 3000 ms from the first vehicle on.
    QTRY_VERIFY_WITH_TIMEOUT(reports.size() >= 2, 20000);
    QVERIFY2(firstReportMs >= 2900, qPrintable(QString::number(firstReportMs)));
    QCOMPARE(log.count(tick + "11"), 0);
    QCOMPARE(fixed.size(), 0);

    // Removing the local vehicles ends the report: a task due well after the report's next turn
    // finds that none came.
    station.vehicles->removeAllLocalVehicles();
    const int before = reports.size();
    auto probed = std::make_shared<std::atomic<bool>>(false);
    box->timerTaskMgr()->addTask([probed] { *probed = true; }, MultiVehicleManager::kReportIntervalMs + 500, true);
    QTRY_VERIFY_WITH_TIMEOUT(probed->load(), 20000);
    QCOMPARE(reports.size(), before);
    box->release();
}

void TestMultiVehicleManager::joinAndLeaveWriteNoNoise()
{
    LogCapture log;
    QtDebugLines qtDebug;
    bool telemetry = false;
    const auto box = startedServiceBox();
    {
        TestStation station(box);
        QVERIFY(station.openUdp());
        SimVehicle sim(7);
        sim.setAnswerTelemetryRequests(true);
        const VehiclePtr vehicle = station.join(sim);
        QVERIFY(vehicle);
        // The telemetry request the join starts, answered: what the join sent has gone out by then.
        connect(vehicle->teleCtrler().get(), &RynTelemetryController::teleDataChanged, this,
                [&telemetry] { telemetry = true; });
        QTRY_VERIFY_WITH_TIMEOUT(telemetry, 10000);
        ResponseRecorder responses(vehicle.get());
        vehicle->land();
        QTRY_COMPARE_WITH_TIMEOUT(responses.responses.size(), 1, 10000);
    }
    box->release();
    QCOMPARE(log.matching("broadcast address error"), QStringList{});
    QCOMPARE(qtDebug.lines(), QStringList{});
}

QTEST_GUILESS_MAIN(TestMultiVehicleManager)
#include "tst_multivehiclemanager.moc"
