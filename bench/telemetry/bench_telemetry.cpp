// One telemetry cycle of a vehicle as the GUI thread handles it: the seven telemetry frames a
// vehicle sends per request, handed by the link manager's frame router to the vehicle's telemetry
// controller, decoded into its items, watched by its alert controller (a state that flips every
// cycle, so alerts are raised and cleared) and turned into a flight-data row, written by the
// recorder's own thread (its CPU is counted too: process CPU over the run).
//
//   bench_telemetry                         1, 10 and 100 vehicles
//
// Counters: us_per_vehicle_cycle      GUI thread time per vehicle and cycle, microseconds
//           cpu_us_per_vehicle_cycle  CPU of all threads of the process (GUI and recorder threads)
//                                     per vehicle and cycle, microseconds
//           frames_per_s              frames decoded per second

#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include "VelmoraVehicleSim/SimVehicle.h"

#include "../BenchMain.h"
#include "bench/BenchLoopbackPeers.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::shared_ptr<_RynPFrame_t> parsed(const QByteArray &bytes)
{
    auto frame = std::make_shared<_RynPFrame_t>();
    RynProtoHelper::parseRynProtoFrame(reinterpret_cast<const uint8_t *>(bytes.constData()), uint32_t(bytes.size()),
                                       *frame);
    return frame;
}

// The seven frames of one cycle of a vehicle, in two versions that alternate: the moving values
// (attitude, rates, position, speeds, set points, sticks) differ as in flight, and the second has
// its battery low and its link lost, so alerts are raised and cleared every cycle.
std::vector<std::shared_ptr<_RynPFrame_t>> cycleFrames(quint8 vehicleId, bool degraded)
{
    SimVehicle sim(vehicleId);
    const double k = degraded ? 1.0 : 0.0;
    RynProtoAhrsData_t ahrs;
    ahrs.gyro_x = float(1.5 + k);
    ahrs.gyro_y = float(-0.7 - k);
    ahrs.gyro_z = float(0.25 + k);
    ahrs.acc_x = float(0.12 + k);
    ahrs.acc_y = float(-0.3 + k);
    ahrs.acc_z = float(-9.81 + k);
    ahrs.mag_x = short(220 + k);
    ahrs.roll = float(2.5 + k);
    ahrs.pitch = float(-1.25 + k);
    ahrs.yaw = float(90.5 + k);
    ahrs.mag_yaw = float(91.5 + k);
    ahrs.pres_alt = float(52.5 + k);
    sim.setTelemetryRecord(ahrs);
    RynProtoPosData_t pos;
    pos.home_lat = 30.5;
    pos.home_lon = 114.25;
    pos.lat = 30.5001 + k * 1e-5;
    pos.lon = 114.2502 + k * 1e-5;
    pos.alt = 52.3 + k;
    pos.rtk_north = 11.0 + k;
    pos.rtk_east = -4.0 + k;
    pos.rtk_up = 50.0 + k;
    pos.north_spd = float(3.5 + k);
    pos.east_spd = float(-1.5 + k);
    pos.up_spd = float(0.5 + k);
    pos.ekf_north = 11.1 + k;
    pos.ekf_east = -4.1 + k;
    pos.ekf_up = 50.1 + k;
    pos.ekf_north_spd = float(3.4 + k);
    pos.ekf_east_spd = float(-1.4 + k);
    pos.ekf_up_spd = float(0.4 + k);
    pos.rtk_yaw = float(90.0 + k);
    pos.pos_sat_num = 18;
    pos.rtk_sat_num = 20;
    sim.setTelemetryRecord(pos);
    RynProtoTargetStabilizeData_t target;
    target.target_north_pos = 12.0 + k;
    target.target_alt = 50.0 + k;
    target.target_north_vel = float(3.0 + k);
    target.target_roll = float(2.0 + k);
    target.target_yaw = float(90.0 + k);
    target.roll_out = float(10.0 + k);
    target.throttle_out = float(55.0 + k);
    sim.setTelemetryRecord(target);
    RynProtoRCData_t rc;
    rc.aileron = quint16(1500 + k);
    rc.throttle = quint16(1400 + k);
    for (int i = 0; i < 8; ++i)
        rc.motor_out[i] = quint16(1300 + 10 * i + k);
    sim.setTelemetryRecord(rc);
    RynProtoComprehensiveData_t digest;
    digest.roll = ahrs.roll;
    digest.pitch = ahrs.pitch;
    digest.yaw = ahrs.yaw;
    digest.lat = pos.lat;
    digest.lon = pos.lon;
    digest.alt = pos.alt;
    digest.north_spd = pos.north_spd;
    digest.flight_mode = 3;
    digest.rc_state = 1;
    digest.position_state = 3;
    digest.heading_state = 1;
    digest.link_state = degraded ? 0 : 1;
    digest.battery_state = degraded ? 1 : 0;
    sim.setTelemetryRecord(digest);
    RynProtoResData_t res;
    res.res0 = float(1.0 + k);
    res.res1 = float(2.5 + k);
    sim.setTelemetryRecord(res);
    RynProtoFlightStatusData_t status;
    status.flight_mode = 3;
    status.rc_state = 1;
    status.position_state = 3;
    status.heading_state = 1;
    status.link_state = degraded ? 0 : 1;
    status.battery_state = degraded ? 1 : 0;
    status.imu_state = 0x27;
    status.heading_sensor_state = 0x85;
    status.takeoff_check = 0x7E;
    status.total_flight_time = 3600;
    sim.setTelemetryRecord(status);
    std::vector<std::shared_ptr<_RynPFrame_t>> frames;
    quint8 seq = 0;
    for (quint8 msgId : SimVehicle::telemetryMsgIds())
        frames.push_back(parsed(SimVehicle::packFrame(vehicleId, 0x81, seq++, msgId, sim.telemetryPayload(msgId))));
    return frames;
}

void BM_TelemetryCycle(benchmark::State &state)
{
    const int vehicleCount = int(state.range(0));
    // A link manager only for its router; no link is opened, nothing is sent.
    LinkManager linkManager;
    RynFrameRouter *router = linkManager.frameRouter();
    std::vector<std::shared_ptr<VehicleController>> vehicles;
    std::vector<std::vector<std::shared_ptr<_RynPFrame_t>>> frames[2];
    for (int i = 0; i < vehicleCount; ++i) {
        const quint8 id = quint8(1 + i);
        auto vehicle = std::make_shared<VehicleController>(id, nullptr, nullptr);
        vehicle->setup(nullptr);
        router->registerReceiver(id, vehicle->teleCtrler().get(), &RynTelemetryController::feedTeleDataPFrame);
        vehicles.push_back(vehicle);
        frames[0].push_back(cycleFrames(id, false));
        frames[1].push_back(cycleFrames(id, true));
    }

    qint64 cycles = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        const auto &set = frames[cycles % 2];
        for (const auto &vehicleFrames : set) {
            for (const auto &frame : vehicleFrames)
                router->routeFrame(frame, nullptr);
        }
        ++cycles;
    }
    // The recorders' threads write what was handed over before this point is measured.
    const double cpuSeconds = processCpuSeconds() - cpuStart;
    quint64 decoded = 0;
    for (const auto &vehicle : vehicles)
        decoded += vehicle->teleCtrler()->decodedFrameCount();
    vehicles.clear();

    const double vehicleCycles = double(cycles) * vehicleCount;
    state.counters["us_per_vehicle_cycle"] =
        benchmark::Counter(vehicleCycles * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_us_per_vehicle_cycle"] = cpuSeconds * 1e6 / std::max(vehicleCycles, 1.0);
    state.counters["frames_per_s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_TelemetryCycle)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    OskSettings::getInstance()->init(data.path() + QStringLiteral("/cache"), data.path());
    pointStationPeersAtLoopback(*OskSettings::getInstance());
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
    return runBenchmarks(argc, argv);
}
