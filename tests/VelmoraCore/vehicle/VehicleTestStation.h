#pragma once

// A station in miniature for the vehicle tests: one link manager registered in the process-wide
// factory (as the application registers its own), a UDP or serial link opened on it, its
// heartbeats wired to a multi-vehicle manager, and the console, event reporter and response
// signals recorded.

#include "VelmoraCore/app/OskEventReporter.h"
#include "VelmoraCore/console/IOskConsole.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "tests/support/FastRequestTimings.h"
#include "VelmoraVehicleSim/FramePayload.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include <QSignalSpy>
#include <QUuid>

#include <memory>
#include <string>

class RecordingConsole : public QObject, public IOskConsole
{
public:
    struct Line
    {
        bool sent;
        KovLogLevel level;
        QString text;
    };

    void debug(const QString &text) override { output(KovLogDebug, text); }
    void info(const QString &text) override { output(KovLogInfo, text); }
    void warning(const QString &text) override { output(KovLogWarning, text); }
    void error(const QString &text) override { output(KovLogError, text); }
    void output(KovLogLevel level, const QString &text) override { plain.append({false, level, text}); }
    void outputBySender(KovLogLevel level, const QString &text) override { sent.append({true, level, text}); }
    void outputByReceiver(KovLogLevel level, const QString &text) override { received.append({false, level, text}); }

    QList<Line> plain;
    QList<Line> sent;
    QList<Line> received;
};

class RecordingEventReporter : public QObject, public OskEventReporter
{
public:
    struct Event
    {
        int id;
        long long time;
        std::string details;
    };

    void reportUavEvent(int eventId, long long localCreateTime, const std::string &details) override
    {
        events.append({eventId, localCreateTime, details});
    }

    QList<Event> events;
};

// Every response signal of one vehicle, in the order they came.
class ResponseRecorder : public QObject
{
public:
    struct Response
    {
        QString signal;
        int code;
    };

    explicit ResponseRecorder(VehicleController *vehicle)
    {
        const auto record = [this](const char *name) {
            return [this, name](int code) { responses.append({name, code}); };
        };
        connect(vehicle, &VehicleController::takeoffResp, this, record("takeoffResp"));
        connect(vehicle, &VehicleController::suspendResp, this, record("suspendResp"));
        connect(vehicle, &VehicleController::resumeResp, this, record("resumeResp"));
        connect(vehicle, &VehicleController::landResp, this, record("landResp"));
        connect(vehicle, &VehicleController::returnHomeResp, this, record("returnHomeResp"));
        connect(vehicle, &VehicleController::missionRunningResp, this, record("missionRunningResp"));
        connect(vehicle, &VehicleController::formationStartResp, this, record("formationStartResp"));
        connect(vehicle, &VehicleController::formationCancelResp, this, record("formationCancelResp"));
        connect(vehicle, &VehicleController::idleMotorDetectResp, this, record("idleMotorDetectResp"));
    }

    QList<Response> responses;
};

// The ten flight commands with the arguments the tests give them.
enum class VehicleCmd {
    Takeoff,
    Suspend,
    Resume,
    Land,
    ReturnHome,
    RunMission,
    FormationStart,
    FormationCancel,
    IdleStart,
    IdleStop,
};

// Request timings for the tests that wait for time-outs: the fast sweep, 100 ms to answer.
inline RynRequestTimings fastTimings()
{
    return fastRequestTimings(100);
}

inline void runVehicleCmd(VehicleController &vehicle, VehicleCmd cmd)
{
    switch (cmd) {
    case VehicleCmd::Takeoff: vehicle.takeoff(30, 3); break;
    case VehicleCmd::Suspend: vehicle.suspend(); break;
    case VehicleCmd::Resume: vehicle.resume(); break;
    case VehicleCmd::Land: vehicle.land(); break;
    case VehicleCmd::ReturnHome: vehicle.returnHome(30.5, 114.25, 100.0f); break;
    case VehicleCmd::RunMission: vehicle.runMission(); break;
    case VehicleCmd::FormationStart: vehicle.startFormationFlight(); break;
    case VehicleCmd::FormationCancel: vehicle.cancelFormationFlight(); break;
    case VehicleCmd::IdleStart: vehicle.startIdleMotorDetection(35); break;
    case VehicleCmd::IdleStop: vehicle.stopIdleMotorDetection(); break;
    }
}

class TestStation
{
public:
    TestStation()
        : key(QStringLiteral("vehicle-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
        , vehicles(std::make_unique<MultiVehicleManager>(nullptr))
        , linkManager(LinkManagerFactory::getInstance().createLinkManager(key))
    {
        vehicles->subscribeHeartbeats(linkManager.get());
    }

    // Its vehicles served by the tool box the application hands them (reports, position checks).
    explicit TestStation(const std::shared_ptr<OskToolBox> &toolBox) : TestStation() { vehicles->setToolBox(toolBox); }

    ~TestStation()
    {
        // Vehicles first: each stops its queue while the link manager it sends on still exists.
        vehicles.reset();
        auto &factory = LinkManagerFactory::getInstance();
        if (factory.activeLinkMgr() == linkManager)
            factory.setActiveLinkManager(nullptr);
        factory.removeLinkManager(key);
        linkManager.reset();
    }

    TestStation(const TestStation &) = delete;
    TestStation &operator=(const TestStation &) = delete;

    bool openUdp(quint16 deviceRecvPort = 0)
    {
        port = SimVehicleLink::openUdpLink(linkManager.get(), deviceRecvPort);
        return port != 0;
    }

    bool openSerial(const QString &device)
    {
        auto config = std::make_shared<KovSerialPortLinkConfig>();
        config->setPortName(device);
        config->setBaudrate(115200);
        QSignalSpy opened(linkManager.get(), &LinkManager::serialportLinkOpenResp);
        linkManager->setSerialPortLinkConfig(config);
        linkManager->openSerialPortLink(config);
        return opened.wait(10000) && opened.first().first().toBool();
    }

    // Starts the simulated vehicle on the station's UDP port; it sends a heartbeat only when asked.
    bool startSim(SimVehicle &sim)
    {
        sim.setHeartbeatIntervalMs(0);
        return sim.startUdp(QHostAddress::LocalHost, port);
    }

    // Starts the simulated vehicle silent on the station's port, sends one heartbeat and waits
    // until the manager knows the vehicle; its controller, or null.
    std::shared_ptr<VehicleController> join(SimVehicle &sim)
    {
        return SimVehicleLink::joinSimVehicle(vehicles.get(), sim, port, 0, SimVehicleLink::Until::Known);
    }

    // Sends one heartbeat of the simulated vehicle and waits until the manager knows the vehicle.
    std::shared_ptr<VehicleController> discover(SimVehicle &sim)
    {
        QSignalSpy joined(vehicles.get(), &MultiVehicleManager::vehicleJoined);
        sim.sendHeartbeat();
        if (!joined.wait(10000))
            return {};
        return vehicles->findVehicleControllerById(sim.vehicleId());
    }

    const QString key;
    std::unique_ptr<MultiVehicleManager> vehicles;
    std::shared_ptr<LinkManager> linkManager;
    quint16 port = 0; // the station's UDP port
};

Q_DECLARE_METATYPE(VehicleCmd)
