// Frame cutting throughput: VelmoraProtocolProcesser against the bare codec walking the same bytes,
// on a clean telemetry stream and on one with 5% of its bytes corrupted.

#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include "../BenchMain.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <random>

namespace {

constexpr int kFrames = 2000;
constexpr int kChunkSize = 512; // about what one serial read delivers at high rates

QByteArray telemetryStream()
{
    struct Kind
    {
        uint8_t msgId;
        int length;
    };
    const Kind kinds[] = {{0x00, 0}, {0x21, 30}, {0x22, 60}, {0x23, 38}, {0x24, 48}, {0x25, 28}, {0x26, 98}, {0x2F, 80}};
    QByteArray stream;
    for (int i = 0; i < kFrames; ++i) {
        const Kind &kind = kinds[i % 8];
        std::vector<uint8_t> payload(kind.length);
        for (int b = 0; b < kind.length; ++b)
            payload[b] = uint8_t(i * 7 + b);
        _RynPFrame_t frame;
        RynProtoHelper::packRynProtoFrame(frame, 1, 0x81, uint8_t(i), kind.msgId, payload);
        std::vector<uint8_t> bytes;
        RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
        stream.append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    }
    return stream;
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
    static const QByteArray stream = telemetryStream();
    return stream;
}

const QByteArray &dirtyStream()
{
    static const QByteArray stream = corrupted(telemetryStream(), 0.05);
    return stream;
}

void runProcesser(benchmark::State &state, const QByteArray &stream)
{
    VelmoraProtocolProcesser processer;
    int64_t frames = 0;
    QObject::connect(
        &processer, &VelmoraProtocolProcesser::rynPFrameReceived, &processer,
        [&frames](std::shared_ptr<_RynPFrame_t>, KovAbstractLink *) { ++frames; }, Qt::DirectConnection);
    QList<QByteArray> chunks;
    for (qsizetype at = 0; at < stream.size(); at += kChunkSize)
        chunks.append(stream.mid(at, kChunkSize));

    for (auto _ : state) {
        for (const QByteArray &chunk : chunks)
            processer.handleSerialLinkData(chunk, nullptr);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// The codec alone over the whole buffer, resynchronising the way the processor does, without
// buffering, signals or logging.
void runCodec(benchmark::State &state, const QByteArray &stream)
{
    int64_t frames = 0;
    _RynPFrame_t frame;
    const auto *bytes = reinterpret_cast<const uint8_t *>(stream.constData());
    const auto size = uint32_t(stream.size());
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
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_Processer_Clean(benchmark::State &state) { runProcesser(state, cleanStream()); }
void BM_Processer_Corrupted5(benchmark::State &state) { runProcesser(state, dirtyStream()); }

// How much of the corrupted case is the warning written for every dropped byte.
void BM_Processer_Corrupted5_NoLog(benchmark::State &state)
{
    const auto level = spdlog::default_logger()->level();
    spdlog::default_logger()->set_level(spdlog::level::off);
    runProcesser(state, dirtyStream());
    spdlog::default_logger()->set_level(level);
}
void BM_Codec_Clean(benchmark::State &state) { runCodec(state, cleanStream()); }
void BM_Codec_Corrupted5(benchmark::State &state) { runCodec(state, dirtyStream()); }

} // namespace

BENCHMARK(BM_Processer_Clean);
BENCHMARK(BM_Codec_Clean);
BENCHMARK(BM_Processer_Corrupted5);
BENCHMARK(BM_Processer_Corrupted5_NoLog);
BENCHMARK(BM_Codec_Corrupted5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The station logs every dropped byte at warning level; a sink that discards keeps the
    // formatting cost in the numbers without the terminal's.
    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::warn);
    spdlog::set_default_logger(logger);

    return runBenchmarks(argc, argv);
}
