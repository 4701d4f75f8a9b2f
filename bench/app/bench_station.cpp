// What an operator waits for and what the station costs:
// - StartToMainWindow: wall time from starting the Velmora program (offscreen, fresh HOME) to its
//   main window shown, per start (ms).
// - IdleWithOneVehicle: resident memory of a running station (this process, built by the same
//   start sequence and showing its main window) connected over UDP to one velmora-vehicle-sim
//   that sends heartbeats and 5 telemetry rounds a second, after 10 s idle (MB). Its real time is
//   the idle time; cpu_pct is the CPU time of all its threads over that time.
// Goals: start under 1 s, resident memory under 150 MB.

#include "../BenchMain.h"

#include "app/OskAppResources.h"
#include "app/OskAppStartup.h"
#include "app/OskMainWindow.h"
#include "app/OskMainWindowMenuBar.h"
#include "app/OskWindowSeams.h"

#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskStartSequence.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "tests/support/TestNet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <spdlog/spdlog.h>

#include <sys/resource.h>

namespace {

void writeLoopbackServerConfig(const QString &configHome)
{
    QDir().mkpath(configHome + QStringLiteral("/Tamr"));
    QFile conf(configHome + QStringLiteral("/Tamr/Velmora.conf"));
    if (conf.open(QIODevice::WriteOnly)) {
        conf.write("[server]\nbackendBaseUrl=http://127.0.0.1:9\nmqttBrokerUri=tcp://127.0.0.1:9\n");
    }
}

void StartToMainWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        writeLoopbackServerConfig(root.filePath(QStringLiteral("config")));

        QProcess station;
        station.setProcessEnvironment(env);
        station.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        station.start(QStringLiteral(VELMORA_APP_BINARY), {});
        while (!output.contains("<main> main window shown") && station.state() != QProcess::NotRunning
               && timer.elapsed() < 30000) {
            station.waitForReadyRead(20);
            output += station.readAll();
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!output.contains("<main> main window shown")) {
            state.SkipWithError("the station did not show its main window");
        }
        state.SetIterationTime(seconds);
        station.kill();
        station.waitForFinished(10000);
    }
    state.SetLabel("ms from process start to main window shown");
}
BENCHMARK(StartToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// Runs the event loop (sleeping between events) until done or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// CPU time of every thread of this process, in seconds.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void IdleWithOneVehicle(benchmark::State &state)
{
    OskMainWindow window;
    window.showMaximized();

    const quint16 port = TestNet::freeUdpPort();
    OskWindowSeams::setLinkChooser([port](QWidget *) { return std::make_shared<KovUdpSocketLinkConfig>(port, port); });
    window.menuBar()->findChild<QPushButton *>(QStringLiteral("btnConnect"))->click();

    QProcess sim;
    sim.start(QStringLiteral(VELMORA_SIM_BINARY),
              {QStringLiteral("--id"), QStringLiteral("1"), QStringLiteral("--udp"),
               QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--answer-telemetry-requests")});
    MultiVehicleManager *vehicles = oskApp()->appCtrler()->multiVehicleMgr();
    if (!waitUntil([vehicles] { return vehicles->activeVehicle() != nullptr; }, 20000)) {
        state.SkipWithError("the simulated vehicle did not become active");
    }
    double rss = 0;
    double cpuPercent = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = processCpuSeconds();
        waitUntil([] { return false; }, 10000);
        const double seconds = timer.nsecsElapsed() / 1e9;
        cpuPercent = (processCpuSeconds() - cpuBefore) / seconds * 100.0;
        rss = residentMb();
        state.SetIterationTime(seconds);
    }
    state.counters["rss_MB"] = rss;
    state.counters["cpu_pct"] = cpuPercent;
    state.SetLabel("resident MB and CPU % of all threads over 10 s idle, one vehicle on UDP");
    sim.kill();
    sim.waitForFinished(10000);
    // The link closes on its own thread: a repetition that clicked 连接 before it had closed would
    // have cut the old link instead of opening a new one.
    OskAppController *ctrl = oskApp()->appCtrler();
    ctrl->disconnectFromActiveLinkMgr();
    waitUntil([ctrl, vehicles] { return !ctrl->isConnected() && vehicles->vehicleList().isEmpty(); }, 10000);
    OskWindowSeams::setLinkChooser({});
}
BENCHMARK(IdleWithOneVehicle)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char *argv[])
{
    // The in-process station gets a private HOME like the started ones.
    QTemporaryDir root;
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    writeLoopbackServerConfig(root.filePath(QStringLiteral("config")));
    oskInitAppResources();
    initAppEnvAndLogger();
    // The benchmark's own report is what is read here, not the station's log.
    spdlog::set_level(spdlog::level::warn);
    int result = 0;
    {
        OskApplication app(argc, argv);
        app.init();
        applyAppStyle(&app);
        OskStartSequence::startController(&app, OskStartSequence::Announce::Quiet,
                                          OskStartSequence::CliEndpoint::Leave);
        result = runBenchmarks(argc, argv);
    }
    OskStartSequence::shutdownLogger();
    return result;
}
