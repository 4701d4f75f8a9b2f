#pragma once

// A simulated vehicle on a UDP link of the running station, made active, with its parameter
// requests timing out after a fifth of a second so time-outs can be tested without long waits.

#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "tests/support/SimParamStore.h"
#include "tests/support/SimVehicle.h"
#include "tests/support/TestNet.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace ParamsTest {

constexpr int kWaitMs = 10000;
constexpr quint32 kAckTimeoutMs = 1000; // short enough for silent cases, long enough for a loaded machine

struct Vehicle
{
    SimVehicle sim{7};
    SimParamStore *store = new SimParamStore(&sim);
    std::shared_ptr<VehicleController> vehicle;
    std::shared_ptr<RynParamsController> params;

    // Connects the station's UDP link and waits for the vehicle to be active and alive. Once per
    // test program: the vehicle then stays for all its tests.
    bool start()
    {
        OskAppController *ctrl = oskApp()->appCtrler();
        const quint16 port = TestNet::freeUdpPort();
        QSignalSpy opened(ctrl, &OskAppController::linkConnectResp);
        ctrl->connectToLink(std::make_shared<KovUdpSocketLinkConfig>(port, port), QString());
        if (!opened.wait(kWaitMs) || !opened.first().at(1).toBool())
            return false;
        sim.setHeartbeatIntervalMs(100);
        sim.setTelemetryIntervalMs(100);
        if (!sim.startUdp(QHostAddress::LocalHost, port))
            return false;
        MultiVehicleManager *manager = ctrl->multiVehicleMgr();
        if (!QTest::qWaitFor(
                [&] {
                    const auto active = manager->activeVehicle();
                    return active && active->vehicleId() == 7 && active->alive();
                },
                kWaitMs))
            return false;
        vehicle = manager->activeVehicle();
        params = vehicle->paramsCtrler();
        params->setRequestTimeouts(kAckTimeoutMs, kAckTimeoutMs);
        return params != nullptr;
    }
};

} // namespace ParamsTest
