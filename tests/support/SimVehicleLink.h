#pragma once

// A station link opened over UDP on a free loopback port, with simulated vehicles on it that join
// the station: on the application controller (what the GUI and application tests drive), or on a
// bare link manager (the core tests that build the station in miniature).
//
// Each wait ends on what it waits for; the bound only says when a test has failed, so it is the
// same generous one everywhere.

#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/TestNet.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace SimVehicleLink {

constexpr int kWaitMs = 20000;

inline OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

inline std::shared_ptr<KovUdpSocketLinkConfig> loopbackConfig(quint16 port, quint16 deviceRecvPort)
{
    auto config = std::make_shared<KovUdpSocketLinkConfig>(port, port);
    config->setDeviceRecvPort(deviceRecvPort);
    return config;
}

// Opens the controller's UDP link on a free port; the port, or 0 when it did not open. A device
// receive port makes the station send to that port of each vehicle instead of the one it sent from.
inline quint16 openUdpLink(OskAppController *ctrl = appCtrl(), quint16 deviceRecvPort = 0)
{
    const quint16 port = TestNet::freeUdpPort();
    QSignalSpy opened(ctrl, &OskAppController::linkConnectResp);
    ctrl->connectToLink(loopbackConfig(port, deviceRecvPort), QString());
    if (!opened.wait(kWaitMs) || !opened.first().at(1).toBool())
        return 0;
    return port;
}

// The same on a link manager of the test's own.
inline quint16 openUdpLink(LinkManager *manager, quint16 deviceRecvPort = 0)
{
    const quint16 port = TestNet::freeUdpPort();
    QSignalSpy opened(manager, &LinkManager::udpLinkOpenResp);
    manager->openUdpSocketLink(loopbackConfig(port, deviceRecvPort));
    if (!opened.wait(kWaitMs) || !opened.first().first().toBool())
        return 0;
    return port;
}

// Closes the controller's link, when one is open, and waits until it has closed; false when it
// did not.
inline bool closeLink(OskAppController *ctrl = appCtrl())
{
    if (!ctrl->isConnected())
        return true;
    QSignalSpy closed(ctrl, &OskAppController::linkDisconnected);
    ctrl->disconnectFromActiveLinkMgr();
    return !closed.isEmpty() || closed.wait(kWaitMs);
}

// How far a joining vehicle has to come before the join returns it.
enum class Until {
    Known,  // the manager has made its controller
    Active, // it is the active vehicle
    Alive,  // active, and its telemetry has made it alive
};

// Starts the simulated vehicle on the station's port with the given heartbeat period and waits
// until it has come as far as asked; its controller, or null. A period of 0 leaves the vehicle
// silent but for one heartbeat sent here, for tests that send the rest themselves.
inline std::shared_ptr<VehicleController> joinSimVehicle(MultiVehicleManager *vehicles, SimVehicle &sim, quint16 port,
                                                         int heartbeatMs = 200, Until until = Until::Active)
{
    sim.setHeartbeatIntervalMs(heartbeatMs);
    if (!sim.startUdp(QHostAddress::LocalHost, port))
        return {};
    if (heartbeatMs == 0)
        sim.sendHeartbeat();
    const auto joined = [&]() -> std::shared_ptr<VehicleController> {
        auto vehicle = vehicles->findVehicleControllerById(sim.vehicleId());
        if (!vehicle || (until != Until::Known && vehicles->activeVehicle() != vehicle)
            || (until == Until::Alive && !vehicle->alive()))
            return {};
        return vehicle;
    };
    std::shared_ptr<VehicleController> vehicle;
    return QTest::qWaitFor([&] { return (vehicle = joined()) != nullptr; }, kWaitMs) ? vehicle : nullptr;
}

// The same on the application controller's vehicles.
inline std::shared_ptr<VehicleController> joinSimVehicle(SimVehicle &sim, quint16 port, int heartbeatMs = 200,
                                                         Until until = Until::Active)
{
    return joinSimVehicle(appCtrl()->multiVehicleMgr(), sim, port, heartbeatMs, until);
}

} // namespace SimVehicleLink
