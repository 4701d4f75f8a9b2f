#pragma once

// The application's own UDP link on a free port with simulated vehicles that keep the parameters
// written into them, joined to the application's vehicle manager as the forms find them.

#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "VelmoraProtocol/frame/RynPFrame.h"

#include "tests/support/FastRequestTimings.h"
#include "VelmoraVehicleSim/SimParamStore.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace ParamsFormTest {

constexpr int kWaitMs = 10000;
// Short enough for an unanswered request to end quickly, long enough for a loaded machine.
constexpr quint32 kAckTimeoutMs = 1000; // short enough for silent cases, long enough for a loaded machine

inline MultiVehicleManager *vehicleMgr()
{
    return oskApp()->appCtrler()->multiVehicleMgr();
}

// One simulated vehicle with its parameter store.
struct SimFlightController
{
    explicit SimFlightController(quint8 id) : sim(id) { sim.setHeartbeatIntervalMs(0); }

    SimVehicle sim;
    SimParamStore *store = new SimParamStore(&sim);
    std::shared_ptr<VehicleController> vehicle;

    std::shared_ptr<RynParamsController> params() const { return vehicle ? vehicle->paramsCtrler() : nullptr; }

    // Drops queued replies and starts a fresh store holding the defaults (the script's reset
    // removes the store's own handlers too).
    void resetScript()
    {
        sim.clearScript();
        delete store;
        store = new SimParamStore(&sim);
    }

    // The same answer to a request and to each of its resends.
    void answerEverySend(quint8 msgId, const SimReply &reply)
    {
        for (int i = 0; i <= RynParamsController::kMaxResendCount; ++i) {
            sim.pushReply(msgId, reply);
        }
    }
};

class Station
{
public:
    // Opens the application's link; false when it did not open.
    bool open()
    {
        m_port = SimVehicleLink::openUdpLink();
        return m_port != 0;
    }

    // Starts the vehicle on the link, silent but for one heartbeat, and waits until the manager
    // knows it (it becomes active).
    bool join(SimFlightController &fc)
    {
        fc.vehicle = SimVehicleLink::joinSimVehicle(fc.sim, m_port, 0, SimVehicleLink::Until::Known);
        if (!fc.vehicle) {
            return false;
        }
        fc.vehicle->setRequestTimings(fastRequestTimings());
        fc.params()->setRequestTimeouts(kAckTimeoutMs, kAckTimeoutMs);
        return true;
    }

private:
    quint16 m_port = 0;
};

// Little-endian integer of `size` bytes at `offset`, signed or not.
inline qint64 wireAt(const QByteArray &payload, int offset, int size, bool isSigned)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        value |= quint64(quint8(payload.at(offset + i))) << (8 * i);
    }
    if (isSigned && size < 8 && (value >> (8 * size - 1)) != 0) {
        value |= ~quint64(0) << (8 * size);
    }
    return qint64(value);
}

} // namespace ParamsFormTest
