// What a script pays for one query: `velmora-cli system ping` as a whole process, from spawn to
// exit, 200 runs in a row.
//
//   BM_CliPing/station    a real, idle velmora-headless-station that this program starts with a
//                         private HOME and endpoint folder answers (the path users hit)
//   BM_CliPing/responder  a scripted responder in this process answers: the client's share alone
//
//   VELMORA_CLI_BENCH_STATION=running bench_cli_ping  instead of both, the station already
//                                                     listening on the endpoint of this
//                                                     environment ($XDG_RUNTIME_DIR) answers
//   VELMORA_CLI=/path/to/velmora-cli                  another build of the client
//   VELMORA_HEADLESS_STATION=/path/to/station         another build of the station
//
// Units: p50_ms and p95_ms are milliseconds of wall time per run, process start included (the
// goal: p50 under 15 ms); client_cpu_ms is the CPU time of the client process (all its threads,
// user and system) per run; responder_cpu_ms the CPU time of this process per run: spawning and
// reaping the client, and for the responder also its answer. The reported Time is the mean wall
// time per run.
// BM_CliExchangeInProcess: microseconds of wall (Time) and of this process's CPU, all threads
// (CPU), per exchange made in this process, without a process start.

#include "VelmoraCli/VelmoraCliIpcClient.h"
#include "tests/support/CliIpcPeer.h"

#include "../BenchMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kRuns = 200;

double cpuMs(const rusage &usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = size_t(fraction * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Runs the client once with its output on /dev/null; returns its exit status, or -1.
int runClient(const char *program, double &clientCpuMs)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char *const argv[] = {const_cast<char *>(program), const_cast<char *>("system"), const_cast<char *>("ping"),
                          nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return -1;
    clientCpuMs = cpuMs(usage);
    return WEXITSTATUS(status);
}

// Points this process and the clients it spawns at the endpoint folder of one peer; empty keeps
// the environment's own.
void useEndpointFolder(const QByteArray &runtimeDir)
{
    if (!runtimeDir.isEmpty())
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
}

void BM_CliPing(benchmark::State &state, const QByteArray &runtimeDir)
{
    useEndpointFolder(runtimeDir);
    const char *override = std::getenv("VELMORA_CLI");
    const char *program = override ? override : VELMORA_CLI_PATH;
    std::vector<double> wallMs;
    double clientCpu = 0;
    rusage selfBefore{};
    getrusage(RUSAGE_SELF, &selfBefore);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double cpu = 0;
        const int status = runClient(program, cpu);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        if (status != 0) {
            state.SkipWithError(status < 0 ? "velmora-cli did not run" : "velmora-cli system ping did not exit 0");
            return;
        }
        state.SetIterationTime(wall.count());
        wallMs.push_back(wall.count() * 1e3);
        clientCpu += cpu;
    }
    rusage selfAfter{};
    getrusage(RUSAGE_SELF, &selfAfter);
    const double runs = double(wallMs.size());
    state.counters["p50_ms"] = percentile(wallMs, 0.50);
    state.counters["p95_ms"] = percentile(wallMs, 0.95);
    state.counters["client_cpu_ms"] = clientCpu / runs;
    state.counters["responder_cpu_ms"] = (cpuMs(selfAfter) - cpuMs(selfBefore)) / runs;
}

// The exchange alone, inside this process: connect, one request frame, one reply frame. What is
// left of BM_CliPing beyond it is the cost of starting and ending a process.
void BM_CliExchangeInProcess(benchmark::State &state, const QByteArray &runtimeDir)
{
    useEndpointFolder(runtimeDir);
    const nlohmann::json ping{{"method", "system.ping"}, {"apiVersion", "1"}, {"params", nlohmann::json::object()}};
    for (auto _ : state) {
        if (!sendCliRequest(ping, kVelmoraCliDefaultTimeoutMs).replyReceived) {
            state.SkipWithError("no reply");
            return;
        }
    }
}

void registerFor(const char *peer, const QByteArray &runtimeDir)
{
    benchmark::RegisterBenchmark((std::string("BM_CliPing/") + peer).c_str(), BM_CliPing, runtimeDir)
        ->Iterations(kRuns)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_CliExchangeInProcess/") + peer).c_str(), BM_CliExchangeInProcess,
                                 runtimeDir)
        ->Iterations(kRuns)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
}

// A private folder for one peer, owner-only as the endpoint folder must be.
QByteArray makeFolder(const QTemporaryDir &root, const char *name)
{
    const QString path = QDir(root.path()).filePath(QString::fromLatin1(name));
    if (!QDir().mkpath(path)
        || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
    return QFile::encodeName(path);
}

// The real station, idle: no link, no vehicle, a backend and broker nobody answers on. Its
// output goes to files, so nothing it logs can block it while the benchmark runs.
bool startStation(QProcess &station, const QTemporaryDir &root, const QByteArray &runtimeDir)
{
    const QDir dir(root.path());
    const QByteArray home = makeFolder(root, "station-home");
    if (home.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QFile::decodeName(home));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFile::decodeName(runtimeDir));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const char *override = std::getenv("VELMORA_HEADLESS_STATION");
    station.setProgram(QString::fromLocal8Bit(override ? override : VELMORA_HEADLESS_STATION));
    station.setArguments({QStringLiteral("--settings-dir"), dir.filePath(QStringLiteral("station-config")),
                          QStringLiteral("--cache-dir"), dir.filePath(QStringLiteral("station-cache")),
                          QStringLiteral("--backend-url"), QStringLiteral("http://127.0.0.1:9"),
                          QStringLiteral("--broker-uri"), QStringLiteral("tcp://127.0.0.1:9")});
    station.setProcessEnvironment(env);
    const QString out = dir.filePath(QStringLiteral("station.out"));
    station.setStandardOutputFile(out);
    station.setStandardErrorFile(dir.filePath(QStringLiteral("station.log")));
    station.start();
    if (!station.waitForStarted(30000))
        return false;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && station.state() == QProcess::Running) {
        QFile file(out);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("velmora-headless-station ready"))
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (std::getenv("VELMORA_CLI_BENCH_STATION")) {
        registerFor("running", QByteArray());
        return runBenchmarks(argc, argv);
    }
    // Private endpoint folders, so a station running on this desktop is never the one timed.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    const QByteArray responderDir = makeFolder(root, "responder-runtime");
    const QByteArray stationDir = makeFolder(root, "station-runtime");
    if (responderDir.isEmpty() || stationDir.isEmpty())
        return 1;

    QProcess station;
    if (!startStation(station, root, stationDir)) {
        std::fprintf(stderr, "bench_cli_ping: velmora-headless-station did not start (see %s)\n",
                     qPrintable(QDir(root.path()).filePath(QStringLiteral("station.log"))));
        root.setAutoRemove(false);
        return 1;
    }
    useEndpointFolder(responderDir);
    CliIpcPeer responder(velmoraCliServerName());
    if (!responder.isListening())
        return 1;
    responder.setScript({CliIpcPeer::frame(
        R"({"apiVersion":"1","code":null,"data":{"pong":true},"domain":"business","message":"OK","ok":true})")});

    registerFor("station", stationDir);
    registerFor("responder", responderDir);
    const int rc = runBenchmarks(argc, argv);
    station.closeWriteChannel();
    if (!station.waitForFinished(30000))
        station.kill();
    return rc;
}
