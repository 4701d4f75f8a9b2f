#pragma once

// A simulated vehicle on a UDP link of the running station, made active, with its parameter
// requests timing out after a fifth of a second so time-outs can be tested without long waits.

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraVehicleSim/SimParamStore.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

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
        const quint16 port = SimVehicleLink::openUdpLink();
        if (!port)
            return false;
        sim.setTelemetryIntervalMs(100);
        vehicle = SimVehicleLink::joinSimVehicle(sim, port, 100, SimVehicleLink::Until::Alive);
        if (!vehicle)
            return false;
        params = vehicle->paramsCtrler();
        params->setRequestTimeouts(kAckTimeoutMs, kAckTimeoutMs);
        return params != nullptr;
    }
};

} // namespace ParamsTest
