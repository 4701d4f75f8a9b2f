#pragma once

// The application's own link, opened over UDP on loopback, with a simulated vehicle on it that
// becomes the active vehicle: what the GUI tests need to drive a window against a real peer.

#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "tests/support/SimVehicle.h"
#include "tests/support/TestNet.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace AppTest {

inline OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

// Opens the station's UDP link on a free port; the port, or 0 when it did not open.
inline quint16 openUdpLink(int waitMs = 10000)
{
    const quint16 port = TestNet::freeUdpPort();
    QSignalSpy opened(appCtrl(), &OskAppController::linkConnectResp);
    appCtrl()->connectToLink(std::make_shared<KovUdpSocketLinkConfig>(port, port), QString());
    if (!opened.wait(waitMs) || !opened.first().at(1).toBool())
        return 0;
    return port;
}

// Starts the simulated vehicle on the link and waits until it is the active vehicle.
inline std::shared_ptr<VehicleController> joinSimVehicle(SimVehicle &sim, quint16 port, int waitMs = 10000)
{
    MultiVehicleManager *vehicles = appCtrl()->multiVehicleMgr();
    sim.setHeartbeatIntervalMs(200);
    if (!sim.startUdp(QHostAddress::LocalHost, port))
        return {};
    const auto isActive = [&] {
        const auto active = vehicles->activeVehicle();
        return active && active->vehicleId() == sim.vehicleId();
    };
    QElapsedTimer timer;
    timer.start();
    while (!isActive() && timer.elapsed() < waitMs)
        QTest::qWait(20);
    return isActive() ? vehicles->activeVehicle() : nullptr;
}

} // namespace AppTest
