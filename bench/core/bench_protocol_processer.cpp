// Frame cutting as the station runs it: a link thread cuts the frames out of what it receives,
// and they reach their receivers in the GUI thread (here the benchmark's main thread) through the
// link manager's router: the receivers of four vehicles, and a heartbeat listener registered the
// way the multi-vehicle manager is. The link never pauses: an iteration ends when the frames of
// one pass over the stream have all reached their receivers, while the next pass is being cut.
// The bare codec walking the same bytes the way the cutter does is the yardstick.
//
//   bench_protocol_processer
//
// Units: MB_per_s is decimal (10^6 bytes per second of wall time), next to Google Benchmark's
// bytes_per_second (binary, MiB); frames is frames per second; cpu_ns_per_frame is the CPU time
// of every thread of the process (link and GUI thread together) per frame; link_cpu_ns_per_frame
// and gui_cpu_ns_per_frame split it between the two threads that carry the frames. The link and
// the GUI thread work as a pipeline, so on an idle machine the wall time per frame approaches the
// larger of the two. MB_per_cpu_s is the stream's bytes per CPU second of the whole process (both
// threads for the station, the one thread for the codec), in decimal MB: on a machine shared
// with other work, where wall time mostly says how often the threads had to wait for a core, it
// is the figure to compare the station with the codec by.
//
// The time columns and MB_per_s are wall time. For the station that includes the processor's
// hand-over wait: when the stand-in link thread has cut a pass and has nothing more to read, the
// heartbeats and telemetry it cut last wait up to VelmoraProtocolProcesser::kMaxWaitMs for company
// before they go to the GUI thread (replies never wait, nor do kEnoughCompany frames), and the
// iteration waits with them.
// busy_share is the process's CPU time over the wall time of the iterations, in cores: well
// under one core for the station means its passes sat in that wait, not that cutting is slow.

#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include "../BenchMain.h"
#include "../BenchTelemetryStream.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <functional>
#include <random>

namespace {

constexpr int kFrames = 20000;
using BenchTelemetryStream::kVehicles;
using BenchTelemetryStream::packed;
using BenchTelemetryStream::cpuSeconds;
using BenchTelemetryStream::processCpuSeconds;
using BenchTelemetryStream::threadCpuSeconds;
constexpr int kChunkSize = 512; // about what one serial read delivers at high rates

const QList<QByteArray> &frames()
{
    static const QList<QByteArray> list = [] {
        QList<QByteArray> all;
        for (int i = 0; i < kFrames; ++i)
            all.append(packed(i));
        return all;
    }();
    return list;
}

QByteArray joined(const QList<QByteArray> &parts)
{
    QByteArray all;
    for (const QByteArray &part : parts)
        all.append(part);
    return all;
}

QByteArray corrupted(QByteArray stream, double share)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<qsizetype> position(0, stream.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    const auto count = qsizetype(double(stream.size()) * share);
    for (qsizetype i = 0; i < count; ++i)
        stream[position(random)] = char(value(random));
    return stream;
}

const QByteArray &cleanStream()
{
    static const QByteArray stream = joined(frames());
    return stream;
}

const QByteArray &dirtyStream()
{
    static const QByteArray stream = corrupted(cleanStream(), 0.05);
    return stream;
}

QList<QByteArray> chunked(const QByteArray &stream)
{
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < stream.size(); at += kChunkSize)
        chunks.append(stream.mid(at, kChunkSize));
    return chunks;
}

// A vehicle's part as the request queue is: it looks at each of its frames and lets most go.
class VehicleReceiver : public QObject
{
public:
    void take(const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *)
    {
        ++count;
        if (frame->msg_id == 0x26)
            benchmark::DoNotOptimize(frame->data.data());
    }
    qint64 count = 0;
};

class HeartbeatReceiver : public QObject
{
public:
    qint64 count = 0;
};

// A link manager with its processor and router, receivers registered for every vehicle.
class Station
{
public:
    using Feed = std::function<void(VelmoraProtocolProcesser &processer, const QByteArray &piece)>;

    explicit Station(bool heartbeatListener = true)
    {
        for (int id = 1; id <= kVehicles; ++id) {
            auto receiver = std::make_unique<VehicleReceiver>();
            m_manager.frameRouter()->registerReceiver(id, receiver.get(), &VehicleReceiver::take);
            m_vehicles.push_back(std::move(receiver));
        }
        // The vehicle manager's way: heartbeats through the router, in the batches of the frames.
        if (heartbeatListener) {
            m_manager.frameRouter()->setHeartbeatListener(
                &m_heartbeats, [this](int, KovAbstractLink *, const KovDatagramSource &) { ++m_heartbeats.count; });
        }
        m_linkContext.moveToThread(&m_linkThread);
        m_linkThread.start();
        QMetaObject::invokeMethod(
            &m_linkContext, [this] { pthread_getcpuclockid(pthread_self(), &m_linkClock); },
            Qt::BlockingQueuedConnection);
    }

    double linkCpuSeconds() const { return cpuSeconds(m_linkClock); }

    qint64 delivered() const
    {
        qint64 total = 0;
        for (const auto &vehicle : m_vehicles)
            total += vehicle->count;
        return total;
    }

    // Queues the pieces for the stand-in link thread, which takes them one after another the
    // way a link thread reads what is waiting for it; expected frames will come of them.
    void feed(const QList<QByteArray> &pieces, qint64 expected, const Feed &feed)
    {
        m_fedFrames += expected;
        ++m_jobsQueued;
        QMetaObject::invokeMethod(
            &m_linkContext,
            [this, pieces, feed] {
                for (const QByteArray &piece : pieces)
                    feed(*m_manager.rynProtoProcesser(), piece);
                ++m_jobsDone;
            },
            Qt::QueuedConnection);
    }

    // Runs the GUI thread's event loop until frames have reached their receivers.
    void waitDelivered(qint64 frames)
    {
        while (delivered() < frames)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    // Everything fed has been cut and delivered.
    void settle()
    {
        QTimer wakeUp; // the last frames may wait a moment in the link thread
        wakeUp.start(5);
        while (m_jobsDone.load() < m_jobsQueued || delivered() < m_fedFrames)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(); // heartbeats still queued
    }

    ~Station()
    {
        settle();
        m_linkThread.quit();
        m_linkThread.wait();
    }

private:
    LinkManager m_manager;
    QThread m_linkThread;
    clockid_t m_linkClock = CLOCK_THREAD_CPUTIME_ID;
    QObject m_linkContext;
    qint64 m_fedFrames = 0;
    int m_jobsQueued = 0;
    std::atomic_int m_jobsDone{0};
    std::vector<std::unique_ptr<VehicleReceiver>> m_vehicles;
    HeartbeatReceiver m_heartbeats;
};

// Frames for the vehicles that passes over the pieces yield, counted with a processor of their own.
qint64 framesIn(const QList<QByteArray> &pieces, const Station::Feed &feed, int passes)
{
    VelmoraProtocolProcesser processer;
    qint64 frames = 0;
    QObject::connect(
        &processer, &VelmoraProtocolProcesser::rynPFrameReceived, &processer,
        [&frames](std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *) {
            if (frame->tx_id >= 1 && frame->tx_id <= kVehicles)
                ++frames;
        },
        Qt::DirectConnection);
    for (int pass = 0; pass < passes; ++pass) {
        for (const QByteArray &piece : pieces)
            feed(processer, piece);
    }
    return frames;
}

void report(benchmark::State &state, qint64 bytesPerIteration, qint64 framesPerIteration, double cpuSeconds,
            double linkCpuSeconds = -1, double guiCpuSeconds = -1)
{
    const auto iterations = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerIteration);
    state.counters["MB_per_s"] =
        benchmark::Counter(iterations * double(bytesPerIteration) / 1e6, benchmark::Counter::kIsRate);
    state.counters["frames"] = benchmark::Counter(iterations * double(framesPerIteration), benchmark::Counter::kIsRate);
    if (cpuSeconds > 0 && framesPerIteration > 0)
        state.counters["cpu_ns_per_frame"] = cpuSeconds * 1e9 / (iterations * double(framesPerIteration));
    if (cpuSeconds > 0)
        state.counters["MB_per_cpu_s"] = iterations * double(bytesPerIteration) / 1e6 / cpuSeconds;
    if (linkCpuSeconds >= 0 && framesPerIteration > 0) {
        state.counters["link_cpu_ns_per_frame"] = linkCpuSeconds * 1e9 / (iterations * double(framesPerIteration));
        state.counters["gui_cpu_ns_per_frame"] = guiCpuSeconds * 1e9 / (iterations * double(framesPerIteration));
    }
}

// Steady throughput of a link that never pauses: the link thread always has the next iteration's
// bytes waiting, and an iteration ends when its frames have all reached their receivers.
void runStation(benchmark::State &state, const QList<QByteArray> &pieces, qint64 bytes, const Station::Feed &feed,
                bool heartbeatListener = true)
{
    // On a stream link the bytes left at the end of one pass meet the start of the next, so the
    // passes after the first may yield a frame more or less; each of them the same.
    const qint64 first = framesIn(pieces, feed, 1);
    const qint64 each = framesIn(pieces, feed, 2) - first;
    Station station(heartbeatListener);
    station.feed(pieces, first, feed);
    qint64 target = first; // each iteration waits for the pass queued before it
    const double cpuStart = processCpuSeconds();
    const double linkStart = station.linkCpuSeconds();
    const double guiStart = threadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        station.feed(pieces, each, feed);
        station.waitDelivered(target);
        target += each;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The link thread may still cut the pass queued last; its share is counted as it stands.
    const double cpu = processCpuSeconds() - cpuStart;
    report(state, bytes, each, cpu, station.linkCpuSeconds() - linkStart, threadCpuSeconds() - guiStart);
    if (wall > 0)
        state.counters["busy_share"] = cpu / wall;
}

void serialChunk(VelmoraProtocolProcesser &processer, const QByteArray &chunk)
{
    processer.handleSerialLinkData(chunk, nullptr);
}

void datagram(VelmoraProtocolProcesser &processer, const QByteArray &bytes)
{
    processer.handleUdpLinkData(KovDatagramSource(0x7f000001, 14551), bytes, nullptr); // 127.0.0.1
}

// Argument 1: a heartbeat listener as the multi-vehicle manager is; 0: the frames to the vehicles
// alone, to show what that listener costs.
void BM_Station_Clean(benchmark::State &state)
{
    runStation(state, chunked(cleanStream()), cleanStream().size(), serialChunk, state.range(0) != 0);
}

void BM_Station_Corrupted5(benchmark::State &state)
{
    runStation(state, chunked(dirtyStream()), dirtyStream().size(), serialChunk);
}

// One frame per datagram, as vehicles send over UDP.
void BM_Station_Datagrams(benchmark::State &state)
{
    runStation(state, frames(), cleanStream().size(), datagram);
}

// The codec alone over the whole buffer, resynchronising the way the processor's cutter does
// (garbage passed over to the next start byte in one search, the same length cap), each frame
// read into one reused frame: no buffering, no frame objects, no signals, no delivery, no logging.
void runCodec(benchmark::State &state, const QByteArray &stream)
{
    int64_t frames = 0;
    _RynPFrame_t frame;
    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.constData());
    const auto size = uint32_t(stream.size());
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        uint32_t at = 0;
        const uint32_t firstUntried = size >= RYNPROTO_FRAME_OVERHEAD ? size - RYNPROTO_FRAME_OVERHEAD + 1 : 0;
        while (at < firstUntried) {
            const uint8_t *head = bytes + at;
            if (head[0] != 0xEB) {
                const void *next = std::memchr(head + 1, 0xEB, firstUntried - at - 1);
                at = next ? uint32_t(static_cast<const uint8_t *>(next) - bytes) : firstUntried;
                continue;
            }
            // Same length cap as the processor, or a corrupted length would end the walk early.
            const bool capped =
                head[1] == 0x90 && (head[6] | (head[7] << 8)) > VelmoraProtocolProcesser::kMaxRecvPayloadLength;
            const uint16_t result =
                capped ? RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH : RynProtoHelper::checkRynProtoFrame(head, size - at);
            if (result == RYNPROTO_PARSE_RESULT_OK) {
                RynProtoHelper::readCheckedRynProtoFrame(head, frame);
                at += frame.len + RYNPROTO_FRAME_OVERHEAD;
                ++frames;
            } else if (result == RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH) {
                at += 1;
            } else if (result == RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR) {
                at += 2;
            } else {
                break;
            }
        }
        benchmark::DoNotOptimize(frame);
    }
    const auto perIteration = state.iterations() > 0 ? frames / int64_t(state.iterations()) : 0;
    report(state, stream.size(), perIteration, processCpuSeconds() - cpuStart);
}

void BM_Codec_Clean(benchmark::State &state)
{
    runCodec(state, cleanStream());
}
void BM_Codec_Corrupted5(benchmark::State &state)
{
    runCodec(state, dirtyStream());
}

} // namespace

BENCHMARK(BM_Station_Clean)->ArgName("heartbeat_listener")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Codec_Clean)->UseRealTime();
BENCHMARK(BM_Station_Corrupted5)->UseRealTime();
BENCHMARK(BM_Codec_Corrupted5)->UseRealTime();
BENCHMARK(BM_Station_Datagrams)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Dropped bytes are warned about (rate-limited); a sink that discards keeps the formatting cost
    // in the numbers without the terminal's.
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::warn);
    spdlog::set_default_logger(logger);

    return runBenchmarks(argc, argv);
}
