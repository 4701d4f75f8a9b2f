// A firmware update of a 1 MiB image (2048 packets of 512 bytes, stop-and-wait) through the
// station's whole path: a link manager on a real loopback UDP socket with its link thread, frame
// cutting and routing, the vehicle's request queue with its thread, and the firmware update
// controller, against the simulated vehicle of the tests, which answers every step at once and
// puts the image together. The simulated vehicle runs in this process and thread, so its own work
// is in the figures too: they are an upper bound for the station.
//
// Counters (per update):
//   wall_s            from updateFirmware to updateFinished, less the controller's fixed 1 s wait
//                     before the reset command, in seconds (goal: under 5 s)
//   us_per_packet     wall_s over the 2048 data packets, in microseconds
//   cpu_s             CPU time of all threads of this process over the same window, in seconds

#include "VelmoraCore/firmware/FirmwareUpdateController.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"

#include "VelmoraVehicleSim/SimFirmwareReceiver.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/TestNet.h"

#include "../BenchMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <ctime>
#include <functional>

namespace {

constexpr int kImageSize = 1024 * 1024;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Sleeps in the event loop between checks, so waiting costs no CPU of its own.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() >= timeoutMs)
            loop.quit();
    });
    tick.start(1);
    if (!done())
        loop.exec();
    return done();
}

void BM_FirmwareUpdate1MiB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile file(path);
        QByteArray image(kImageSize, '\0');
        for (int i = 0; i < kImageSize; ++i)
            image[i] = char((i * 131) >> 3);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
            state.SkipWithError("cannot write the image");
            return;
        }
    }

    const QString key = QStringLiteral("bench-firmware");
    auto linkManager = LinkManagerFactory::getInstance().createLinkManager(key);
    auto vehicles = std::make_unique<MultiVehicleManager>(nullptr);
    QObject::connect(linkManager->rynProtoProcesser(), &VelmoraProtocolProcesser::rynHeartbeatFrameReceived,
                     vehicles.get(), &MultiVehicleManager::processRynHeartbeatFrame);
    const quint16 port = TestNet::freeUdpPort();
    bool opened = false;
    QObject::connect(linkManager.get(), &LinkManager::udpLinkOpenResp, [&opened](bool ok) { opened = ok; });
    linkManager->openUdpSocketLink(std::make_shared<KovUdpSocketLinkConfig>(port, port));

    SimVehicle sim(3);
    auto *receiver = new SimFirmwareReceiver(&sim);
    sim.setHeartbeatIntervalMs(0);
    if (!waitFor([&] { return opened; }, 10000) || !sim.startUdp(QHostAddress::LocalHost, port)) {
        state.SkipWithError("no UDP link");
        return;
    }
    sim.sendHeartbeat();
    if (!waitFor([&] { return vehicles->findVehicleControllerById(3) != nullptr; }, 10000)) {
        state.SkipWithError("vehicle not found");
        return;
    }
    const auto firmware = vehicles->findVehicleControllerById(3)->firmwareUpdateCtrler();

    double wall = 0;
    double cpu = 0;
    int updates = 0;
    for (auto _ : state) {
        int result = -1;
        const auto connection = QObject::connect(firmware.get(), &FirmwareUpdateController::updateFinished,
                                                 [&result](FirmwareEnums::UpdateResult r) { result = int(r); });
        const double cpuStart = processCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        firmware->updateFirmware(path, 10000, 2000);
        if (!waitFor([&] { return result >= 0; }, 120000) || result != FirmwareEnums::Success) {
            state.SkipWithError("update failed");
            break;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9 - FirmwareUpdateController::kResetDelayMs / 1000.0;
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += processCpuSeconds() - cpuStart;
        ++updates;
        QObject::disconnect(connection);
        if (receiver->image().size() != kImageSize) {
            state.SkipWithError("image incomplete");
            break;
        }
    }
    if (updates > 0) {
        state.counters["wall_s"] = wall / updates;
        state.counters["us_per_packet"] = wall / updates / 2048 * 1e6;
        state.counters["cpu_s"] = cpu / updates;
    }
    vehicles.reset();
    LinkManagerFactory::getInstance().removeLinkManager(key);
}

BENCHMARK(BM_FirmwareUpdate1MiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The station logs every packet at info level; a sink that discards keeps the formatting cost
    // in the numbers without the terminal's.
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
    return runBenchmarks(argc, argv);
}
