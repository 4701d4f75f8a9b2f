// Frame cutting as the station runs it: a link thread cuts the frames out of what it receives,
// and they reach their receivers in the GUI thread (here the benchmark's main thread) through the
// link manager's router: the receivers of four vehicles, and a heartbeat listener connected the
// way the multi-vehicle manager is. One iteration runs from the first chunk until the last frame
// has reached its receiver. The bare codec walking the same bytes is the yardstick.
//
//   bench_protocol_processer
//
// Units: MB_per_s is decimal (10^6 bytes per second of wall time), next to Google Benchmark's
// bytes_per_second (binary, MiB); frames is frames per second; cpu_ns_per_frame is the CPU time
// of every thread of the process (link and GUI thread together) per frame.

#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include "../BenchMain.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <ctime>
#include <random>

namespace {

constexpr int kFrames = 20000;
constexpr int kVehicles = 4;
constexpr int kChunkSize = 512; // about what one serial read delivers at high rates

struct Kind
{
    uint8_t msgId;
    int length;
};
const Kind kKinds[] = {{0x00, 0}, {0x21, 30}, {0x22, 60}, {0x23, 38}, {0x24, 48}, {0x25, 28}, {0x26, 98}, {0x2F, 80}};

// Frame i: telemetry rounds of seven messages, a heartbeat before every fifth round (one a
// second at five rounds a second); the vehicles take turns round by round.
QByteArray packed(int i)
{
    const int inCycle = i % 36;
    const Kind &kind = inCycle == 0 ? kKinds[0] : kKinds[1 + (inCycle - 1) % 7];
    std::vector<uint8_t> payload(kind.length);
    for (int b = 0; b < kind.length; ++b)
        payload[b] = uint8_t(i * 7 + b);
    _RynPFrame_t frame;
    RynProtoHelper::packRynProtoFrame(frame, uint8_t(1 + (i / 7) % kVehicles), 0x81, uint8_t(i), kind.msgId, payload);
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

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

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A vehicle's part as the request queue is: it looks at each of its frames and lets most go.
class VehicleReceiver : public QObject
{
public:
    void take(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *)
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
    Station()
    {
        for (int id = 1; id <= kVehicles; ++id) {
            auto receiver = std::make_unique<VehicleReceiver>();
            m_manager.frameRouter()->registerReceiver(id, receiver.get(), &VehicleReceiver::take);
            m_vehicles.push_back(std::move(receiver));
        }
        QObject::connect(m_manager.rynProtoProcesser(), &VelmoraProtocolProcesser::rynHeartbeatFrameReceived,
                         &m_heartbeats, [this](int, KovAbstractLink *, const QString &) { ++m_heartbeats.count; });
        m_linkContext.moveToThread(&m_linkThread);
        m_linkThread.start();
    }

    qint64 delivered() const
    {
        qint64 total = 0;
        for (const auto &vehicle : m_vehicles)
            total += vehicle->count;
        return total;
    }

    // The stand-in link thread takes the pieces one after another, the way a link thread reads
    // what is waiting for it, while the GUI thread's event loop runs until they have all arrived.
    template <class Feed>
    void run(const QList<QByteArray> &pieces, qint64 expected, Feed feed)
    {
        const qint64 target = delivered() + expected;
        std::atomic_bool fed{false};
        QMetaObject::invokeMethod(
            &m_linkContext,
            [&] {
                for (const QByteArray &piece : pieces)
                    feed(*m_manager.rynProtoProcesser(), piece);
                fed = true;
            },
            Qt::QueuedConnection);
        while (delivered() < target || !fed)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(); // heartbeats still queued
    }

    ~Station()
    {
        m_linkThread.quit();
        m_linkThread.wait();
    }

private:
    LinkManager m_manager;
    QThread m_linkThread;
    QObject m_linkContext;
    std::vector<std::unique_ptr<VehicleReceiver>> m_vehicles;
    HeartbeatReceiver m_heartbeats;
};

// Frames a stream yields, counted once with the processor itself.
qint64 framesIn(const QList<QByteArray> &chunks, bool datagrams)
{
    VelmoraProtocolProcesser processer;
    qint64 frames = 0;
    QObject::connect(
        &processer, &VelmoraProtocolProcesser::rynPFrameReceived, &processer,
        [&frames](std::shared_ptr<_RynPFrame_t>, KovAbstractLink *) { ++frames; }, Qt::DirectConnection);
    for (const QByteArray &chunk : chunks) {
        if (datagrams)
            processer.handleUdpLinkData(QStringLiteral("127.0.0.1:14551"), chunk, nullptr);
        else
            processer.handleSerialLinkData(chunk, nullptr);
    }
    return frames;
}

void report(benchmark::State &state, qint64 bytesPerIteration, qint64 framesPerIteration, double cpuSeconds)
{
    const auto iterations = double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerIteration);
    state.counters["MB_per_s"] = benchmark::Counter(iterations * double(bytesPerIteration) / 1e6,
                                                    benchmark::Counter::kIsRate);
    state.counters["frames"] = benchmark::Counter(iterations * double(framesPerIteration), benchmark::Counter::kIsRate);
    if (cpuSeconds > 0 && framesPerIteration > 0)
        state.counters["cpu_ns_per_frame"] = cpuSeconds * 1e9 / (iterations * double(framesPerIteration));
}

void runStation(benchmark::State &state, const QByteArray &stream)
{
    const QList<QByteArray> chunks = chunked(stream);
    const qint64 expected = framesIn(chunks, false);
    Station station;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        station.run(chunks, expected, [](VelmoraProtocolProcesser &processer, const QByteArray &chunk) {
            processer.handleSerialLinkData(chunk, nullptr);
        });
    }
    report(state, stream.size(), expected, processCpuSeconds() - cpuStart);
}

// One frame per datagram, as vehicles send over UDP.
void BM_Station_Datagrams(benchmark::State &state)
{
    const QString sender = QStringLiteral("127.0.0.1:14551");
    const qint64 expected = frames().size();
    Station station;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        station.run(frames(), expected, [&sender](VelmoraProtocolProcesser &processer, const QByteArray &datagram) {
            processer.handleUdpLinkData(sender, datagram, nullptr);
        });
    }
    report(state, cleanStream().size(), expected, processCpuSeconds() - cpuStart);
}

// The codec alone over the whole buffer, resynchronising the way the processor does, into one
// reused frame: no buffering, no frame objects, no signals, no delivery, no logging.
void runCodec(benchmark::State &state, const QByteArray &stream)
{
    int64_t frames = 0;
    _RynPFrame_t frame;
    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.constData());
    const auto size = uint32_t(stream.size());
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        uint32_t at = 0;
        while (size - at >= RYNPROTO_FRAME_OVERHEAD) {
            // Same length cap as the processor, or a corrupted length would end the walk early.
            const uint8_t *head = bytes + at;
            const bool capped = head[0] == 0xEB && head[1] == 0x90
                && (head[6] | (head[7] << 8)) > VelmoraProtocolProcesser::kMaxRecvPayloadLength;
            const uint16_t result = capped ? RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH
                                           : RynProtoHelper::parseRynProtoFrame(head, size - at, frame);
            if (result == RYNPROTO_PARSE_RESULT_OK) {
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

void BM_Station_Clean(benchmark::State &state) { runStation(state, cleanStream()); }
void BM_Station_Corrupted5(benchmark::State &state) { runStation(state, dirtyStream()); }
void BM_Codec_Clean(benchmark::State &state) { runCodec(state, cleanStream()); }
void BM_Codec_Corrupted5(benchmark::State &state) { runCodec(state, dirtyStream()); }

} // namespace

BENCHMARK(BM_Station_Clean)->UseRealTime();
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
