// What a script pays for one query: `velmora-cli system ping` as a whole process, from spawn to
// exit, 200 runs in a row against a responder on the CLI endpoint.
//
//   bench_cli_ping                                   a scripted responder in this process answers
//   VELMORA_CLI_BENCH_STATION=running bench_cli_ping  the station already listening on the endpoint
//                                                     of this environment ($XDG_RUNTIME_DIR) answers
//   VELMORA_CLI=/path/to/velmora-cli                  another build of the client
//
// Units: p50_ms and p95_ms are milliseconds of wall time per run, process start included (the
// goal: p50 under 15 ms); client_cpu_ms is the CPU time of the client process (all its threads,
// user and system) per run; responder_cpu_ms the CPU time of this process's responder per run
// (0 against a running station). The reported Time is the mean wall time per run.
// BM_CliExchangeInProcess: microseconds of wall (Time) and of this process's CPU, all threads
// (CPU), per exchange made in this process, without a process start.

#include "VelmoraCli/VelmoraCliIpcClient.h"
#include "tests/support/CliIpcPeer.h"

#include "../BenchMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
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

void BM_CliPing(benchmark::State &state)
{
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
BENCHMARK(BM_CliPing)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// The exchange alone, inside this process: connect, one request frame, one reply frame. What is
// left of BM_CliPing beyond it is the cost of starting and ending a process.
void BM_CliExchangeInProcess(benchmark::State &state)
{
    const nlohmann::json ping{{"method", "system.ping"}, {"apiVersion", "1"}, {"params", nlohmann::json::object()}};
    for (auto _ : state) {
        if (!sendCliRequest(ping, kVelmoraCliDefaultTimeoutMs).replyReceived) {
            state.SkipWithError("no reply");
            return;
        }
    }
}
BENCHMARK(BM_CliExchangeInProcess)->Iterations(kRuns)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime;
    std::unique_ptr<CliIpcPeer> responder;
    if (!std::getenv("VELMORA_CLI_BENCH_STATION")) {
        // A private endpoint folder, so a station running on this desktop is never the one timed.
        if (!runtime.isValid())
            return 1;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        responder = std::make_unique<CliIpcPeer>(velmoraCliServerName());
        if (!responder->isListening())
            return 1;
        responder->setScript({CliIpcPeer::frame(
            R"({"apiVersion":"1","code":null,"data":{"pong":true},"domain":"business","message":"OK","ok":true})")});
    }
    return runBenchmarks(argc, argv);
}
