// Routes as users meet them:
//   BM_ReloadRoutes      the store reloading 100 routes of 255 waypoints each from its folder.
//                        Time: wall time from refreshFromLocal() to flightRoutesRefreshed.
//                        gui_cpu_ms: CPU time of the GUI thread in that window (the file thread
//                        reads and parses; the GUI thread builds the routes), milliseconds per reload.
//   BM_AreaGeneration    a 1000-vertex polygon whose spacing gives 254 positions, the most a route
//                        may hold. Time: per generation.
//   BM_Upload255         a route of 255 waypoints uploaded to the simulated vehicle over loopback UDP
//                        (the vehicle in a thread of its own, each part sent after the previous
//                        one was acknowledged). Time: wall time from upload() to its finished signal.

#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynAreaRouteGenerator.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/TestNet.h"

#include "../BenchMain.h"
#include "bench/BenchLoopbackPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <ctime>

namespace {

// Drives the route store, the area generator and the mission upload through their public calls and
// times each one. The store and the upload answer by signal, so the benchmarks run nested event
// loops, mostly through waitFor, to turn those answers into blocking steps. fill gives the reload
// and the upload the same 255-waypoint route. main has to set up the settings singleton with a
// temporary folder before any benchmark runs, because the route cache path is read from it.
constexpr int kRoutes = 100;
constexpr int kWayPoints = 255;
constexpr double kPi = 3.14159265358979323846;

// Counts CPU time of the calling thread only, so time spent asleep in an event loop or used by
// other threads is left out.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void fill(RynFlightRouteDataItem &route)
{
    // The points advance by 0.0001 degrees on both axes, from 114.25, 30.5 to 114.2754, 30.5254,
    // so no two coincide.
    for (int i = 0; i < kWayPoints; ++i)
        route.addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.25 + i * 1e-4, 30.5 + i * 1e-4, 50.0, 5.0f, 1.0f,
                          RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                          RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0.0f);
}

template <typename Signal>
bool waitFor(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal, int timeoutMs = 60000)
{
    // Returns true when the signal arrives and false on timeout. The signal is connected only
    // here, so one emitted earlier is missed and the wait runs its full length; call this right
    // after starting the work.
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    // With the loop as its context, the timer dies with it, so an early return leaves no late
    // callback to a destroyed loop.
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

void BM_ReloadRoutes(benchmark::State &state)
{
    // Clears routes left by an earlier call of this function, which the library may make several
    // times; they would add to the count checked at the end.
    QDir(OskSettings::getInstance()->getFlightRouteCachePath()).removeRecursively();
    auto store = std::make_shared<RynFlightRouteManager>();
    for (int i = 0; i < kRoutes; ++i) {
        auto route = store->addFlightRoute(std::make_shared<RynMultiPointRouteConfig>(), nullptr);
        // The route is filled after it was added, so updateFlightRoute is what hands the waypoints
        // to the store.
        fill(*route);
        waitFor(store.get(), &RynFlightRouteManager::_jobFinished);
        store->updateFlightRoute(route);
        waitFor(store.get(), &RynFlightRouteManager::_jobFinished);
    }

    double guiCpu = 0;
    for (auto _ : state) {
        // Taken before refreshFromLocal, so the work that call does in this thread is counted too.
        const double before = threadCpuMs();
        store->refreshFromLocal();
        if (!waitFor(store.get(), &RynFlightRouteManager::flightRoutesRefreshed)) {
            state.SkipWithError("reload did not end");
            return;
        }
        guiCpu += threadCpuMs() - before;
        state.PauseTiming();
        // The refreshed signal can arrive while the load still counts as running. Waiting it out
        // with the clock stopped lets the next iteration start from an idle store.
        while (store->isLoadRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
    if (store->flightRouteList().size() != kRoutes)
        state.SkipWithError("routes missing after reload");
    // Divided by hand because the sum covers all iterations.
    state.counters["gui_cpu_ms"] = benchmark::Counter(guiCpu / double(state.iterations()));
    state.counters["routes"] = kRoutes;
    state.counters["waypoints"] = double(kRoutes) * kWayPoints;
}
BENCHMARK(BM_ReloadRoutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AreaGeneration(benchmark::State &state)
{
    RynAreaRouteConfig config;
    QList<std::pair<double, double>> polygon;
    const double radius = 500.0; // metres
    for (int i = 0; i < 1000; ++i) {
        const double a = 2 * kPi * i / 1000;
        // Turns metres into degrees of latitude and longitude on a sphere of radius 6378137 m. 500
        // m is about 0.00449 degrees of latitude; the longitude offset is divided by cos(30°),
        // giving about 0.00519, so the shape stays a circle on the ground.
        polygon.append({30.0 + radius * std::sin(a) / 6378137.0 * 180.0 / kPi,
                        114.0 + radius * std::cos(a) / 6378137.0 * 180.0 / kPi / std::cos(30.0 * kPi / 180.0)});
    }
    config.setPolygonVertices(polygon);
    // Derived from the radius, so a different size keeps the same number of strips: 1000 m / 127
    // is about 7.87 m.
    config.setLineSpacing(2 * radius / 127);
    qsizetype count = 0;
    for (auto _ : state) {
        const auto points = RynAreaRouteGenerator::generate(&config);
        count = points.size();
        benchmark::DoNotOptimize(points.constData());
    }
    state.counters["positions"] = double(count);
}
BENCHMARK(BM_AreaGeneration)->Unit(benchmark::kMicrosecond);

void BM_Upload255(benchmark::State &state)
{
    const QString key = QStringLiteral("bench-route");
    auto linkManager = LinkManagerFactory::getInstance().createLinkManager(key);
    auto vehicles = std::make_unique<MultiVehicleManager>(nullptr);
    // Connected before the simulated vehicle sends anything, since its heartbeat is what the
    // vehicle manager learns of it from.
    QObject::connect(linkManager->rynProtoProcesser(), &VelmoraProtocolProcesser::rynHeartbeatFrameReceived,
                     vehicles.get(), &MultiVehicleManager::processRynHeartbeatFrame);
    const quint16 port = TestNet::freeUdpPort();
    linkManager->openUdpSocketLink(std::make_shared<KovUdpSocketLinkConfig>(port, port));
    // The link must be open before the vehicle sends its heartbeat, as UDP does not repeat a lost
    // datagram.
    if (!waitFor(linkManager.get(), &LinkManager::udpLinkOpenResp)) {
        state.SkipWithError("link did not open");
        return;
    }

    QThread simThread;
    simThread.start();
    // Serves only as a context object: calls invoked on it run in the simulator's thread.
    QObject inThread;
    inThread.moveToThread(&simThread);
    SimVehicle *sim = nullptr;
    // Creates the vehicle in the thread it will work in. The blocking call makes sim valid on
    // return and keeps the captured references alive while the lambda runs.
    QMetaObject::invokeMethod(
        &inThread,
        [&] {
            sim = new SimVehicle(7);
            sim->setHeartbeatIntervalMs(0);
            sim->startUdp(QHostAddress::LocalHost, port);
            sim->sendHeartbeat();
        },
        Qt::BlockingQueuedConnection);
    waitFor(vehicles.get(), &MultiVehicleManager::vehicleJoined);

    auto store = std::make_shared<RynFlightRouteManager>();
    RynMissionsController missions(vehicles.get(), store);
    auto route = store->addFlightRoute(std::make_shared<RynMultiPointRouteConfig>(), nullptr);
    fill(*route);
    missions.stopEditing();

    for (auto _ : state) {
        QEventLoop loop;
        // Starts at a value other than 0, the code for success.
        int result = -1;
        // The loop is the context object, so the connection ends with each iteration. Otherwise
        // old handlers would pile up and write to a result that no longer exists.
        QObject::connect(&missions, &RynMissionsController::flightRouteUploadingFinished, &loop,
                         [&](std::shared_ptr<RynFlightRouteDataItem>, int r) {
                             result = r;
                             loop.quit();
                         });
        if (missions.upload() != 0) {
            state.SkipWithError("upload refused");
            break;
        }
        loop.exec();
        if (result != 0) {
            state.SkipWithError("upload failed");
            break;
        }
    }
    state.counters["frames_per_upload"] = kWayPoints + 1;

    // The vehicle is deleted in its own thread, and before quit, because the blocking call needs
    // that thread's event loop to be running.
    QMetaObject::invokeMethod(
        &inThread, [&] { delete sim; }, Qt::BlockingQueuedConnection);
    simThread.quit();
    // A QThread must have finished before its object is destroyed.
    simThread.wait();
    vehicles.reset();
    LinkManagerFactory::getInstance().removeLinkManager(key);
}
BENCHMARK(BM_Upload255)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Redirects the standard locations to test folders, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    // Debug messages pass the level check and are still built, then discarded by the sink, so the
    // timings include the cost of logging but not of output.
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
    // Lives until main returns, so the folder outlasts all benchmarks and is then removed.
    QTemporaryDir cache;
    OskSettings::getInstance()->init(cache.path(), cache.path());
    pointStationPeersAtLoopback(*OskSettings::getInstance());
    return runBenchmarks(argc, argv);
}
