// The station's core against a fleet streaming over loopback UDP: a link manager with its
// processor and router, the multi-vehicle manager and a real vehicle controller per vehicle. The
// vehicles run in a child process (this program started again with --fleet-sender), so their
// sending costs the station nothing: each has its own UDP socket, sends its seven telemetry
// messages as seven datagrams five times a second and a heartbeat once a second (phases spread
// evenly), and acknowledges the commands it gets with result 0.
//
//   bench_fleet                                    10, 25, 50 and 100 vehicles, full and core
//   bench_fleet --benchmark_filter=Fleet/100       100 vehicles, full and core
//   bench_fleet --benchmark_filter=Fleet/100/1     100 vehicles, full only
//   VELMORA_FLEET_SECONDS=60 bench_fleet           a longer CPU window (default 20 s)
//   VELMORA_FLEET_STOCK_RCVBUF=1 bench_fleet       the station's socket gets the receive buffer a
//                                                  stock kernel grants (net.core.rmem_max 212992),
//                                                  whatever this machine allows
//   bench_fleet --benchmark_filter=Fleet/100/0 --benchmark_repetitions=5
//                                                  five runs, with their median and minimum
//
// Second argument: 1 (full) runs the station as users run it: a started tool box, so every
// vehicle is asked for telemetry at 5 Hz, and a user data folder, so every vehicle decodes and
// records its flight data. 0 (core) measures the station's core alone: link manager, processor,
// router, vehicle manager and the vehicles' request queues, with no tool box (no telemetry
// requests) and the telemetry controllers taken off the router (no decoding, alerts or records).
//
// Counters (per run):
//   frames_sent, frames_received   frames the vehicles sent to the station, frames the station cut
//   frames_lost                    sent minus received; socket_drops: the kernel's drop count of
//                                  the station's socket (/proc/net/udp)
//   cpu_pct                        station CPU, all threads of this process, in % of one core,
//                                  over the streaming window without commands
//   cpu_pct_per_vehicle            cpu_pct / vehicles
//   cpu_pct_gui_thread, cpu_pct_link_thread
//                                  the two threads that carry the frames, same unit; every CPU
//                                  figure comes from the kernel's nanosecond CPU clocks, read at
//                                  the same instants for the process and its threads
//   cpu_pct_other_threads          cpu_pct less those two: every other thread of the station
//   gui_wakeups_per_s, link_wakeups_per_s
//                                  how often each of them went to sleep and woke again, per second
//   rtt_p50_us, rtt_p90_us, rtt_max_us
//                                  command round trip in microseconds: land() on a vehicle
//                                  controller until its landResp, one command at a time while the
//                                  fleet streams
//   granted_rcvbuf                 the station socket's receive buffer as the kernel reports it, bytes
//   sender_cpu_pct                 the child's CPU in % of one core, for reference only
//   frames_decoded                 telemetry frames the vehicles' telemetry controllers decoded

#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/link/LinkManagerFactory.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include "../BenchEventLoop.h"
#include "../BenchMain.h"
#include "tests/support/UdpReceiveBufferCap.h"
#include "tests/support/TestNet.h"
#include "bench/BenchLoopbackPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BenchEventLoop::percentile;
using BenchEventLoop::runEventsFor;
using BenchEventLoop::runEventsUntil;

constexpr quint8 kStationId = 0x81;
constexpr int kTelemetryPeriodMs = 200; // 5 Hz
constexpr int kHeartbeatPeriodMs = 1000;
constexpr int kCommands = 200;
constexpr int kCommandGapMs = 10;
const char *const kSenderFlag = "--fleet-sender";

struct TelemetryKind
{
    quint8 msgId;
    int length;
};
// The seven telemetry messages with their payload lengths.
constexpr TelemetryKind kTelemetry[] = {{0x21, 30}, {0x22, 60}, {0x23, 38}, {0x24, 48},
                                        {0x25, 28}, {0x26, 98}, {0x2F, 80}};

QByteArray packFrame(quint8 txId, quint8 rxId, quint8 seq, quint8 msgId, const std::vector<uint8_t> &payload)
{
    _RynPFrame_t frame;
    RynProtoHelper::packRynProtoFrame(frame, txId, rxId, seq, msgId, payload);
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

struct ThreadUse
{
    double cpuSeconds = 0;
    double wakeUps = 0; // voluntary context switches: each is a sleep, and so one wake-up
};

double cpuClockSeconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        return 0;
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The kernel's CPU clock of one thread of this process, by its thread id: the same
// nanosecond count the process clock sums, where /proc's tick counts are 10 ms coarse and
// would make the share of the other threads (the process less two threads) come out negative.
clockid_t threadCpuClock(pid_t tid)
{
    constexpr clockid_t kPerThreadSchedClock = 2 | 4; // CPUCLOCK_SCHED | CPUCLOCK_PERTHREAD_MASK
    return clockid_t(~unsigned(tid) << 3) | kPerThreadSchedClock;
}

struct CpuSnapshot
{
    QHash<QByteArray, ThreadUse> threads; // by name (the link threads name themselves after their class)
    double processCpuSeconds = 0;
};

// What each thread of this process and the process as a whole used. The clocks are read in one
// quick pass after the names were found, so the threads' figures and the process figure are
// taken at the same instant and the rest (process less some threads) cannot come out negative.
CpuSnapshot cpuSnapshot()
{
    struct Task
    {
        pid_t tid;
        QByteArray name;
    };
    std::vector<Task> taskList;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        taskList.push_back(
            {pid_t(tid.toInt()), tid.toInt() == getpid() ? QByteArray("main") : comm.readAll().trimmed()});
    }
    CpuSnapshot snapshot;
    std::vector<double> seconds;
    seconds.reserve(taskList.size());
    for (const Task &task : taskList)
        seconds.push_back(cpuClockSeconds(threadCpuClock(task.tid)));
    snapshot.processCpuSeconds = cpuClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (std::size_t i = 0; i < taskList.size(); ++i) {
        ThreadUse &use = snapshot.threads[taskList[i].name];
        use.cpuSeconds += seconds[i];
        QFile status(tasks.filePath(QString::number(taskList[i].tid) + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &entry : status.readAll().split('\n')) {
                if (entry.startsWith("voluntary_ctxt_switches:"))
                    use.wakeUps += entry.mid(entry.indexOf(':') + 1).trimmed().toDouble();
            }
        }
    }
    return snapshot;
}

double processCpuSeconds()
{
    return cpuClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// ---- The fleet (child process) --------------------------------------------------------------

class FleetVehicle
{
public:
    FleetVehicle(quint8 id, quint16 stationPort, qint64 phaseMs)
        : m_id(id)
        , m_stationPort(stationPort)
        , m_nextTelemetryMs(phaseMs)
        , m_nextHeartbeatMs(phaseMs % 100)
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { answer(); });
    }

    // Sends what is due by nowMs.
    void tick(qint64 nowMs)
    {
        while (m_nextHeartbeatMs <= nowMs) {
            send(0x00, {});
            m_nextHeartbeatMs += kHeartbeatPeriodMs;
        }
        while (m_nextTelemetryMs <= nowMs) {
            for (const TelemetryKind &kind : kTelemetry)
                send(kind.msgId, std::vector<uint8_t>(std::size_t(kind.length), quint8(m_seq)));
            m_nextTelemetryMs += kTelemetryPeriodMs;
        }
    }

    qint64 sent() const { return m_sent; }

private:
    void send(quint8 msgId, const std::vector<uint8_t> &payload, int seq = -1)
    {
        const quint8 frameSeq = seq < 0 ? m_seq++ : quint8(seq);
        m_socket.writeDatagram(packFrame(m_id, kStationId, frameSeq, msgId, payload), QHostAddress::LocalHost,
                               m_stationPort);
        ++m_sent;
    }

    void answer()
    {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray datagram(qMax<qint64>(m_socket.pendingDatagramSize(), 0), Qt::Uninitialized);
            datagram.resize(qMax<qint64>(m_socket.readDatagram(datagram.data(), datagram.size()), 0));
            _RynPFrame_t request;
            const auto *bytes = reinterpret_cast<const uint8_t *>(datagram.constData());
            if (RynProtoHelper::parseRynProtoFrame(bytes, uint32_t(datagram.size()), request)
                    != RYNPROTO_PARSE_RESULT_OK
                || request.rx_id != m_id)
                continue;
            if (request.msg_id >= 0x81 && request.msg_id <= 0x89)
                send(request.msg_id, {0}, request.seq);
        }
    }

    quint8 m_id;
    quint16 m_stationPort;
    QUdpSocket m_socket;
    quint8 m_seq = 0;
    qint64 m_nextTelemetryMs;
    qint64 m_nextHeartbeatMs;
    qint64 m_sent = 0;
};

// Streams until a line arrives on standard input, then prints what it sent and its CPU time.
int runFleet(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const quint16 stationPort = quint16(QByteArray(argv[2]).toUInt());
    const int count = QByteArray(argv[3]).toInt();
    std::vector<std::unique_ptr<FleetVehicle>> vehicles;
    for (int i = 0; i < count; ++i)
        vehicles.push_back(std::make_unique<FleetVehicle>(quint8(1 + i), stationPort, i * kTelemetryPeriodMs / count));

    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        for (auto &vehicle : vehicles)
            vehicle->tick(now);
    });
    ticker.start();

    QSocketNotifier stop(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [&] {
        ticker.stop();
        qint64 sent = 0;
        for (const auto &vehicle : vehicles)
            sent += vehicle->sent();
        std::printf("sent=%lld cpu=%f seconds=%f\n", static_cast<long long>(sent), processCpuSeconds(),
                    double(clock.elapsed()) / 1000.0);
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

// ---- The station ----------------------------------------------------------------------------

// The kernel's count of datagrams dropped on the station's socket.
qint64 socketDrops(quint16 port)
{
    QFile file(QStringLiteral("/proc/net/udp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 13 || !fields.at(1).endsWith(":" + portHex))
            continue;
        return fields.last().toLongLong();
    }
    return -1;
}

qint64 framesRouted(RynFrameRouter *router)
{
    qint64 total = qint64(router->unroutedCount());
    for (int id = 0; id < 256; ++id) {
        const QList<QObject *> receivers = router->receivers(id);
        if (!receivers.isEmpty())
            total += qint64(router->deliveredCount(id, receivers.first()));
    }
    return total;
}

void BM_Fleet(benchmark::State &state)
{
    const int vehicleCount = int(state.range(0));
    const bool full = state.range(1) != 0;
    const int cpuWindowMs = qEnvironmentVariableIntValue("VELMORA_FLEET_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("VELMORA_FLEET_SECONDS") * 1000
                                : 20000;
    for (auto _ : state) {
        const QString key = QStringLiteral("bench-fleet-%1").arg(vehicleCount);
        auto &factory = LinkManagerFactory::getInstance();
        const std::shared_ptr<LinkManager> manager = factory.createLinkManager(key);
        std::shared_ptr<OskToolBox> toolBox;
        if (full) {
            toolBox = std::make_shared<OskToolBox>(OskServerConfig::getInstance());
            toolBox->initWith(std::shared_ptr<OskLoginManager>());
        }
        MultiVehicleManager vehicles(nullptr);
        vehicles.setToolBox(toolBox);
        vehicles.subscribeHeartbeats(manager.get());
        int joined = 0;
        QObject::connect(&vehicles, &MultiVehicleManager::vehicleJoined, &vehicles,
                         [&joined](std::shared_ptr<VehicleController>) { ++joined; });

        const quint16 port = TestNet::freeUdpPort();
        bool opened = false;
        QObject::connect(manager.get(), &LinkManager::udpLinkOpenResp, manager.get(),
                         [&opened](bool ok) { opened = ok; });
        manager->openUdpSocketLink(std::make_shared<KovUdpSocketLinkConfig>(port, port));
        if (!runEventsUntil([&] { return opened; }, 10000)) {
            state.SkipWithError("the station's UDP link did not open");
            return;
        }
        if (qEnvironmentVariableIntValue("VELMORA_FLEET_STOCK_RCVBUF") > 0)
            UdpReceiveBufferCap::capBoundSocket(port);
        const int grantedReceiveBuffer = UdpReceiveBufferCap::grantedFor(port);

        QProcess fleet;
        fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fleet.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kSenderFlag), QString::number(port), QString::number(vehicleCount)});
        if (!fleet.waitForStarted(10000)) {
            state.SkipWithError("the fleet process did not start");
            return;
        }
        if (!runEventsUntil([&] { return joined == vehicleCount; }, 20000)) {
            state.SkipWithError("not every vehicle joined");
            fleet.kill();
            fleet.waitForFinished();
            return;
        }
        if (!full) {
            for (const auto &vehicle : vehicles.vehicleList()) {
                if (vehicle->teleCtrler())
                    manager->frameRouter()->unregisterReceiver(vehicle->teleCtrler().get());
            }
        }
        // Every vehicle streaming, first-use allocations done, the vehicles' first timers past.
        runEventsFor(2000);

        // Streaming alone. Reading every thread's figures costs hundreds of file reads: done
        // before the window opens, so the station is not charged for it.
        const CpuSnapshot cpuStart = cpuSnapshot();
        QElapsedTimer wall;
        wall.start();
        runEventsFor(cpuWindowMs);
        const double wallSeconds = double(wall.nsecsElapsed()) * 1e-9;
        const CpuSnapshot cpuEnd = cpuSnapshot();
        const double cpuSeconds = cpuEnd.processCpuSeconds - cpuStart.processCpuSeconds;
        const auto &threadsStart = cpuStart.threads;
        const auto &threadsEnd = cpuEnd.threads;

        // Commands while the fleet streams, one at a time.
        std::vector<qint64> roundTrips;
        for (int i = 0; i < kCommands; ++i) {
            const auto vehicle = vehicles.findVehicleControllerById(1 + i % vehicleCount);
            int result = -1;
            const auto connection = QObject::connect(vehicle.get(), &VehicleController::landResp, vehicle.get(),
                                                     [&result](int code) { result = code; });
            QElapsedTimer roundTrip;
            roundTrip.start();
            vehicle->land();
            const bool answered = runEventsUntil([&] { return result >= 0; }, 10000);
            const qint64 elapsedUs = roundTrip.nsecsElapsed() / 1000;
            QObject::disconnect(connection);
            if (answered && result == 0)
                roundTrips.push_back(elapsedUs);
            runEventsFor(kCommandGapMs);
        }

        fleet.write("stop\n");
        fleet.closeWriteChannel();
        runEventsUntil([&] { return fleet.state() == QProcess::NotRunning || fleet.canReadLine(); }, 10000);
        fleet.waitForFinished(10000);
        const QByteArray report = fleet.readAllStandardOutput();
        qint64 sent = -1;
        double senderCpu = 0;
        double senderSeconds = 1;
        std::sscanf(report.constData(), "sent=%lld cpu=%lf seconds=%lf", reinterpret_cast<long long *>(&sent),
                    &senderCpu, &senderSeconds);

        // Whatever is still on its way arrives, or stops arriving.
        RynFrameRouter *router = manager->frameRouter();
        qint64 received = framesRouted(router);
        for (int quiet = 0; quiet < 30 && received < sent; ++quiet) {
            runEventsFor(20);
            const qint64 now = framesRouted(router);
            if (now != received)
                quiet = 0;
            received = now;
        }

        qint64 decoded = 0;
        for (const auto &vehicle : vehicles.vehicleList())
            decoded += qint64(vehicle->teleCtrler() ? vehicle->teleCtrler()->decodedFrameCount() : 0);

        state.SetIterationTime(wallSeconds);
        state.counters["frames_decoded"] = double(decoded);
        state.counters["vehicles"] = vehicleCount;
        state.counters["full"] = full ? 1 : 0;
        state.counters["frames_sent"] = double(sent);
        state.counters["frames_received"] = double(received);
        state.counters["frames_lost"] = double(sent - received);
        state.counters["socket_drops"] = double(socketDrops(port));
        state.counters["granted_rcvbuf"] = grantedReceiveBuffer;
        state.counters["cpu_pct"] = 100.0 * cpuSeconds / wallSeconds;
        state.counters["cpu_pct_per_vehicle"] = 100.0 * cpuSeconds / wallSeconds / vehicleCount;
        const auto threadPct = [&](const QByteArray &name) {
            return 100.0 * (threadsEnd.value(name).cpuSeconds - threadsStart.value(name).cpuSeconds) / wallSeconds;
        };
        const auto wakeUpsPerSecond = [&](const QByteArray &name) {
            return (threadsEnd.value(name).wakeUps - threadsStart.value(name).wakeUps) / wallSeconds;
        };
        state.counters["cpu_pct_gui_thread"] = threadPct("main");
        state.counters["cpu_pct_link_thread"] = threadPct("KovUdpSocketLin");
        state.counters["cpu_pct_other_threads"] =
            state.counters["cpu_pct"] - state.counters["cpu_pct_gui_thread"] - state.counters["cpu_pct_link_thread"];
        state.counters["gui_wakeups_per_s"] = wakeUpsPerSecond("main");
        state.counters["link_wakeups_per_s"] = wakeUpsPerSecond("KovUdpSocketLin");
        state.counters["rtt_p50_us"] = double(percentile(roundTrips, 0.5));
        state.counters["rtt_p90_us"] = double(percentile(roundTrips, 0.9));
        state.counters["rtt_max_us"] = double(percentile(roundTrips, 1.0));
        state.counters["rtt_answered"] = double(roundTrips.size());
        state.counters["sender_cpu_pct"] = 100.0 * senderCpu / std::max(senderSeconds, 1e-3);

        vehicles.removeAllLocalVehicles();
        if (toolBox)
            toolBox->release();
        manager->closeUdpSocketLink();
        factory.removeLinkManager(key);
        if (factory.activeLinkMgr() == manager)
            factory.setActiveLinkManager(nullptr);
    }
}

} // namespace

BENCHMARK(BM_Fleet)
    ->ArgsProduct({{10, 25, 50, 100}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    // A machine shared with other work adds to a run, never takes away: over repeated runs the
    // least CPU is the station's own cost, the median what it typically costs there.
    ->ComputeStatistics("min", [](const std::vector<double> &values) {
        return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
    });

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kSenderFlag) == 0)
        return runFleet(argc, argv);

    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    QTemporaryDir userData;
    OskSettings::getInstance()->init(userData.path() + QStringLiteral("/cache"), userData.path());
    pointStationPeersAtLoopback(*OskSettings::getInstance());
    // The station logs at debug level; the lines are formatted and then discarded, as a file sink
    // would take them without the terminal's cost.
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);

    return runBenchmarks(argc, argv);
}
