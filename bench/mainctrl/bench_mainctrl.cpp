// What the GUI thread pays per telemetry frame while the operator watches the main control page:
// the station as the program starts it (application object, controller, started tool box, so
// every vehicle is also asked for telemetry), the whole page built, shown offscreen at full HD
// and connected, and a UDP link opened the way the connection dialog opens it. Simulated
// vehicles stream from a thread of their own over loopback UDP: per vehicle the seven telemetry
// messages five times a second (positions and attitude moving) and a heartbeat once a second,
// each message a datagram. Frames go the real way: link thread, processor, router, the vehicle's
// telemetry controller, then every widget that follows it (map, panels, windows), repaints
// included.
//
//   bench_mainctrl                                  1 and 14 vehicles, single and cluster mode,
//                                                   and the station alone (no page) for reference
//   VELMORA_MAINCTRL_SECONDS=20 bench_mainctrl      a longer window (default 5 s)
//
// Counters (per run):
//   gui_us_per_frame      GUI thread CPU over the window / telemetry frames decoded in it, in
//                         microseconds: the cost of one frame of one vehicle. Goal: under 50.
//   frames_decoded        telemetry frames decoded by the vehicles' telemetry controllers
//   gui_cpu_pct           GUI thread CPU in % of one core over the window
//   process_cpu_pct       CPU of all threads of this process (link thread and sender included)

#include "app/mainctrl/RynMainCtrlForm.h"

#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

#include "VelmoraVehicleSim/HealthyFlightStatus.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/TestNet.h"

#include "../BenchAppStation.h"
#include "../BenchEventLoop.h"
#include "../BenchTelemetryStream.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using BenchEventLoop::runEventsFor;
using BenchEventLoop::runEventsUntil;
using BenchTelemetryStream::processCpuSeconds;
using BenchTelemetryStream::threadCpuSeconds;

constexpr int kRoundsPerSecond = 5;
constexpr int kVariants = 20; // rounds of distinct values a vehicle cycles through
constexpr int kWarmUpMs = 1500;

int windowSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VELMORA_MAINCTRL_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 5;
}

// The datagrams of one round of a vehicle: its seven telemetry messages, moving along a circle.
std::vector<QByteArray> roundFrames(quint8 vehicleId, int variant)
{
    SimVehicle sim(vehicleId);
    const double t = variant * 2.0 * M_PI / kVariants;
    RynProtoAhrsData_t ahrs;
    ahrs.roll = float(3.0 * std::sin(t));
    ahrs.pitch = float(2.0 * std::cos(t));
    ahrs.yaw = float(variant * 360.0 / kVariants);
    ahrs.pres_alt = float(50.0 + variant);
    sim.setTelemetryRecord(ahrs);
    RynProtoPosData_t pos;
    pos.home_lat = 30.5928;
    pos.home_lon = 114.3055;
    pos.lat = pos.home_lat + 0.001 * vehicleId + 0.0005 * std::sin(t);
    pos.lon = pos.home_lon + 0.0005 * std::cos(t);
    pos.alt = 50.0 + variant;
    pos.north_spd = float(3.0 * std::cos(t));
    pos.east_spd = float(-3.0 * std::sin(t));
    pos.pos_sat_num = 18;
    sim.setTelemetryRecord(pos);
    // A real vehicle reports one state in both status messages; were they to disagree, alerts
    // would be raised and cleared on every round, which no flight does.
    RynProtoFlightStatusData_t status = healthyFlightStatus();
    status.flight_mode = 3;
    status.flight_state = 3;
    status.armed_state = 1;
    status.fc_voltage = 24.6f;
    sim.setTelemetryRecord(status);
    RynProtoComprehensiveData_t digest;
    digest.roll = ahrs.roll;
    digest.pitch = ahrs.pitch;
    digest.yaw = ahrs.yaw;
    digest.lat = pos.lat;
    digest.lon = pos.lon;
    digest.alt = pos.alt;
    digest.flight_mode = status.flight_mode;
    digest.flight_state = status.flight_state;
    digest.rc_state = status.rc_state;
    digest.position_state = status.position_state;
    digest.heading_state = status.heading_state;
    digest.link_state = status.link_state;
    digest.armed_state = status.armed_state;
    digest.battery_state = status.battery_state;
    digest.fc_voltage = status.fc_voltage;
    sim.setTelemetryRecord(digest);
    std::vector<QByteArray> frames;
    quint8 seq = quint8(variant * 8);
    for (quint8 msgId : SimVehicle::telemetryMsgIds())
        frames.push_back(SimVehicle::packFrame(vehicleId, 0x81, seq++, msgId, sim.telemetryPayload(msgId)));
    return frames;
}

// The fleet's own thread: each vehicle a socket of its own, rounds spread evenly over the period.
class FleetSender
{
public:
    FleetSender(int vehicles, quint16 stationPort)
    {
        for (int v = 0; v < vehicles; ++v) {
            const quint8 id = quint8(1 + v);
            std::vector<std::vector<QByteArray>> rounds;
            for (int i = 0; i < kVariants; ++i)
                rounds.push_back(roundFrames(id, i));
            m_rounds.push_back(std::move(rounds));
            m_heartbeats.push_back(SimVehicle::packFrame(id, 0x81, 0, 0x00, {}));
        }
        m_thread = std::thread([this, stationPort] { run(stationPort); });
    }

    ~FleetSender()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run(quint16 stationPort)
    {
        std::vector<std::unique_ptr<QUdpSocket>> sockets;
        for (size_t v = 0; v < m_rounds.size(); ++v) {
            sockets.push_back(std::make_unique<QUdpSocket>());
            sockets.back()->bind(QHostAddress::LocalHost, 0);
        }
        const auto period = std::chrono::microseconds(1000000 / kRoundsPerSecond);
        const auto slot = period / int(m_rounds.size());
        auto next = std::chrono::steady_clock::now();
        for (int round = 0; !m_stop; ++round) {
            for (size_t v = 0; v < m_rounds.size() && !m_stop; ++v) {
                std::this_thread::sleep_until(next);
                next += slot;
                QUdpSocket &socket = *sockets[v];
                if (round % kRoundsPerSecond == 0)
                    socket.writeDatagram(m_heartbeats[v], QHostAddress::LocalHost, stationPort);
                for (const QByteArray &frame : m_rounds[v][size_t(round % kVariants)])
                    socket.writeDatagram(frame, QHostAddress::LocalHost, stationPort);
            }
        }
    }

    std::vector<std::vector<std::vector<QByteArray>>> m_rounds;
    std::vector<QByteArray> m_heartbeats;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

quint64 decodedFrames(MultiVehicleManager *vehicles)
{
    quint64 total = 0;
    for (const auto &vehicle : vehicles->vehicleList()) {
        if (vehicle && vehicle->teleCtrler())
            total += vehicle->teleCtrler()->decodedFrameCount();
    }
    return total;
}

void BM_MainCtrlPageStreaming(benchmark::State &state)
{
    const int vehicleCount = int(state.range(0));
    // 0 single, 1 cluster, -1 no page: what the station costs without the page.
    const int mode = int(state.range(1));
    const bool cluster = mode == 1;
    OskAppController *ctrl = oskApp()->appCtrler();
    MultiVehicleManager *vehicles = ctrl->multiVehicleMgr();
    ctrl->setControlDisplayMode(cluster ? OskControlDisplayMode::Cluster : OskControlDisplayMode::Single);

    std::unique_ptr<RynMainCtrlForm> page;
    if (mode >= 0) {
        page = std::make_unique<RynMainCtrlForm>(nullptr);
        page->resize(1920, 1080);
        page->show();
    }
    runEventsFor(200);

    const quint16 port = TestNet::freeUdpPort();
    bool opened = false;
    const auto opening = QObject::connect(ctrl, &OskAppController::linkConnectResp, ctrl,
                                          [&opened](const std::shared_ptr<LinkManager> &, bool success,
                                                    KovLinkAbstractConfig::LinkType) { opened = success; });
    ctrl->connectToLink(std::make_shared<KovUdpSocketLinkConfig>(port, port), QString());
    runEventsUntil([&] { return opened; }, 5000);
    QObject::disconnect(opening);
    if (!opened) {
        state.SkipWithError("the UDP link did not open");
        return;
    }

    {
        FleetSender fleet(vehicleCount, port);
        if (!runEventsUntil([&] { return vehicles->vehicleList().size() >= vehicleCount; }, 10000)) {
            state.SkipWithError("not every vehicle joined");
        }
        runEventsFor(kWarmUpMs);
        const int seconds = windowSeconds();
        double guiCpu = 0;
        double processCpu = 0;
        quint64 frames = 0;
        for (auto _ : state) {
            const quint64 framesBefore = decodedFrames(vehicles);
            const double guiBefore = threadCpuSeconds();
            const double processBefore = processCpuSeconds();
            runEventsFor(seconds * 1000);
            guiCpu = threadCpuSeconds() - guiBefore;
            processCpu = processCpuSeconds() - processBefore;
            frames = decodedFrames(vehicles) - framesBefore;
            state.SetIterationTime(seconds);
        }
        state.counters["gui_us_per_frame"] = frames ? guiCpu * 1e6 / double(frames) : -1;
        state.counters["frames_decoded"] = double(frames);
        state.counters["gui_cpu_pct"] = guiCpu / seconds * 100.0;
        state.counters["process_cpu_pct"] = processCpu / seconds * 100.0;
        state.SetLabel(mode < 0 ? "station without the page" : cluster ? "cluster mode" : "single mode");
    }
    ctrl->disconnectFromActiveLinkMgr();
    runEventsFor(100);
    page.reset();
    ctrl->setControlDisplayMode(OskControlDisplayMode::Single);
}
BENCHMARK(BM_MainCtrlPageStreaming)
    ->ArgNames({"vehicles", "cluster"})
    ->Args({1, -1})
    ->Args({14, -1})
    ->Args({1, 0})
    ->Args({14, 0})
    ->Args({1, 1})
    ->Args({14, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char *argv[])
{
    return runAppBenchmarks(argc, argv, spdlog::level::warn);
}
