// A command's round trip through the whole station: the application object and controller as the
// program starts them, a UDP link opened the way the CLI opens it, and one simulated vehicle in a
// process of its own (velmora-vehicle-sim, the real frame protocol over loopback UDP, heartbeats
// and telemetry at its defaults). land() on the vehicle controller goes through the request queue
// and the link; the vehicle's acknowledgement comes back through the link thread, the frame router
// and the queue to landResp. One command at a time.
//
//   bench_command_rtt
//
// Counters (per run of 1000 commands):
//   rtt_p50_us, rtt_p99_us, rtt_max_us   land() until landResp, in microseconds
//   answered                             commands acknowledged with result 0
//   cpu_ms_per_cmd                       process CPU (all threads) per command, in milliseconds
// Goal: rtt_p50_us below 1000.

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskStartSequence.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "../BenchEventLoop.h"
#include "../BenchLoopbackPeers.h"
#include "../BenchMain.h"
#include "../BenchTelemetryStream.h"
#include "tests/support/TestNet.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

namespace {

using BenchEventLoop::percentile;
using BenchEventLoop::runEventsFor;
using BenchEventLoop::runEventsUntil;
using BenchTelemetryStream::processCpuSeconds;

constexpr int kCommands = 1000;
constexpr int kWarmUpCommands = 20;
constexpr quint8 kVehicleId = 1;

// -1 when no answer came.
qint64 landRoundTripUs(VehicleController &vehicle, int &result)
{
    result = -1;
    const auto connection =
        QObject::connect(&vehicle, &VehicleController::landResp, &vehicle, [&result](int code) { result = code; });
    QElapsedTimer roundTrip;
    roundTrip.start();
    vehicle.land();
    const bool answered = runEventsUntil([&] { return result >= 0; }, 10000);
    const qint64 elapsedUs = roundTrip.nsecsElapsed() / 1000;
    QObject::disconnect(connection);
    return answered ? elapsedUs : -1;
}

void BM_CommandRoundTrip(benchmark::State &state)
{
    OskAppController *ctrl = oskApp()->appCtrler();
    for (auto _ : state) {
        const quint16 port = TestNet::freeUdpPort();
        bool opened = false;
        const auto opening = QObject::connect(
            ctrl, &OskAppController::linkConnectResp, ctrl,
            [&opened](std::shared_ptr<LinkManager>, bool ok, KovLinkAbstractConfig::LinkType) { opened = ok; });
        const nlohmann::json params = {
            {"type", "udp"}, {"sendPort", port}, {"recvPort", port}, {"broadcastAddr", "127.0.0.1"}};
        if (!ctrl->connectToLinkFromCliParams(params).isEmpty() || !runEventsUntil([&] { return opened; }, 10000)) {
            state.SkipWithError("the station's UDP link did not open");
            return;
        }
        QObject::disconnect(opening);

        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(VELMORA_VEHICLE_SIM),
                  {QStringLiteral("--id"), QString::number(kVehicleId), QStringLiteral("--udp"),
                   QStringLiteral("127.0.0.1:%1").arg(port)});
        if (!sim.waitForStarted(10000)) {
            state.SkipWithError("velmora-vehicle-sim did not start");
            return;
        }
        MultiVehicleManager *vehicles = ctrl->multiVehicleMgr();
        if (!runEventsUntil([&] { return vehicles->hasVehicle(kVehicleId); }, 20000)) {
            state.SkipWithError("the simulated vehicle did not join");
            sim.kill();
            sim.waitForFinished();
            return;
        }
        const auto vehicle = vehicles->findVehicleControllerById(kVehicleId);
        runEventsFor(500); // telemetry streaming, first-use allocations done

        int result = -1;
        for (int i = 0; i < kWarmUpCommands; ++i)
            landRoundTripUs(*vehicle, result);

        std::vector<qint64> roundTrips;
        roundTrips.reserve(kCommands);
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = processCpuSeconds();
        for (int i = 0; i < kCommands; ++i) {
            const qint64 us = landRoundTripUs(*vehicle, result);
            if (us >= 0 && result == 0)
                roundTrips.push_back(us);
        }
        const double cpuSeconds = processCpuSeconds() - cpuStart;
        state.SetIterationTime(double(wall.nsecsElapsed()) * 1e-9);

        state.counters["rtt_p50_us"] = double(percentile(roundTrips, 0.50));
        state.counters["rtt_p99_us"] = double(percentile(roundTrips, 0.99));
        state.counters["rtt_max_us"] = double(percentile(roundTrips, 1.0));
        state.counters["answered"] = double(roundTrips.size());
        state.counters["cpu_ms_per_cmd"] = 1000.0 * cpuSeconds / kCommands;

        sim.kill();
        sim.waitForFinished();
        ctrl->disconnectFromActiveLinkMgr();
        runEventsFor(50);
    }
}

} // namespace

BENCHMARK(BM_CommandRoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir userData;
    OskSettings::getInstance()->init(userData.path() + QStringLiteral("/cache"), userData.path());
    // Nobody answers there: the commands' event reports fail in the background, as offline.
    pointStationPeersAtLoopback(*OskSettings::getInstance());
    qputenv("QT_QPA_PLATFORM", "offscreen");

    OskApplication app(argc, argv);
    // The station logs at debug level; the lines are formatted and then discarded, as a file sink
    // would take them without the terminal's cost.
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
    app.init();
    OskStartSequence::startController(&app, OskStartSequence::Announce::Quiet, OskStartSequence::CliEndpoint::Leave);

    const int rc = runBenchmarks(argc, argv);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    return rc;
}
