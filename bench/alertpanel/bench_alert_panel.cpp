// The alert panel of the main control page with 1, 14 and 100 vehicles, each with two standing
// alerts (remote-control loss, low battery) and a horizontal precision that changes at every
// step, one vehicle after the other: the renewed alert climbs to the top of the warnings, so each
// step re-sorts the whole list and moves a row. The alerts come from the vehicles' real alert
// controllers evaluating a flight status item; the panel is shown offscreen at its real size.
//
// - AlertChange/N: GUI-thread time per alert change (µs), from the controller's evaluation
//   through the panel's reload to the event loop having run (deferred layout and paint
//   included). Goal: inside one frame of the screen (16 ms) at 100 vehicles, 300 rows.
// - AlertRound/N: every vehicle's precision changes within one turn of the event loop, as when a
//   round of telemetry frames arrives together; GUI-thread time per round (µs) and per change
//   (us_per_change). Goal: a round of 100 vehicles inside one frame (16 ms) too, far inside the
//   telemetry period (200 ms), so that the panel keeps up with the fleet.
#include "app/mainctrl/RynAlertPanel.h"

#include "VelmoraCore/alert/VehicleAlertController.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "bench/BenchAppStation.h"
#include "VelmoraVehicleSim/HealthyFlightStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

RynProtoFlightStatusData_t status(quint8 hdop)
{
    RynProtoFlightStatusData_t d = healthyFlightStatus();
    d.rc_state = 0;
    d.battery_state = 1;
    d.gnss_hdop = hdop;
    return d;
}

void evaluate(const std::shared_ptr<VehicleController> &vehicle, quint8 hdop)
{
    const auto item = vehicle->teleCtrler()->flightStatusDataItem();
    item->updateProtoData(status(hdop));
    vehicle->alertCtrler()->handleTeleDataChanged(item, RynTeleBaseDataItem::ProtoDataRole);
}

// Monitored vehicles with their standing alerts, and the panel shown over them.
struct WatchedFleet
{
    explicit WatchedFleet(int count) : manager(oskApp()->appCtrler()->multiVehicleMgr())
    {
        for (int i = 0; i < count; ++i)
            manager->addRemoteVehicle(QStringLiteral("BENCH-%1").arg(i, 3, 10, QLatin1Char('0')));
        vehicles.assign(manager->vehicleList().cbegin(), manager->vehicleList().cend());
        for (const auto &vehicle : vehicles)
            evaluate(vehicle, 8);
        panel.resize(340, RynAlertPanel::expandedHeight());
        panel.show();
        panel.setVehicleManager(manager);
        QCoreApplication::processEvents();
    }
    ~WatchedFleet()
    {
        panel.setVehicleManager(nullptr);
        for (const auto &vehicle : vehicles)
            manager->removeRemoteVehicle(vehicle->vehicleCode());
    }

    MultiVehicleManager *manager;
    std::vector<std::shared_ptr<VehicleController>> vehicles;
    RynAlertPanel panel{nullptr};
};

void AlertChange(benchmark::State &state)
{
    const int count = int(state.range(0));
    WatchedFleet fleet(count);
    std::size_t next = 0;
    quint8 hdop = 35;
    for (auto _ : state) {
        evaluate(fleet.vehicles[next], hdop);
        QCoreApplication::processEvents();
        if (++next == fleet.vehicles.size()) {
            next = 0;
            hdop = hdop == 35 ? 36 : 35;
        }
    }
    state.counters["rows"] = double(3 * count);
    state.SetLabel("us of GUI thread per alert change");
}
BENCHMARK(AlertChange)->Arg(1)->Arg(14)->Arg(100)->Unit(benchmark::kMicrosecond);

void AlertRound(benchmark::State &state)
{
    const int count = int(state.range(0));
    WatchedFleet fleet(count);
    quint8 hdop = 35;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        for (const auto &vehicle : fleet.vehicles)
            evaluate(vehicle, hdop);
        QCoreApplication::processEvents();
        hdop = hdop == 35 ? 36 : 35;
    }
    const double elapsedUs = double(clock.nsecsElapsed()) / 1e3;
    state.counters["changes_per_round"] = double(count);
    state.counters["us_per_change"] = elapsedUs / (double(count) * double(std::max<int64_t>(1, state.iterations())));
    state.SetLabel("us of GUI thread per round in which every vehicle's alert changes once");
}
BENCHMARK(AlertRound)->Arg(1)->Arg(14)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char *argv[])
{
    return runAppBenchmarks(argc, argv, spdlog::level::warn);
}
