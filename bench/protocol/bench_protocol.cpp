// Throughput of the frame codec: parsing a long stream of mixed frames, the CRC alone over the
// same bytes, two table-driven reference CRCs for comparison, a plain parser as the yardstick for
// the codec's, and the message packers.

#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoCtrlCmdProcesser.h"
#include "VelmoraProtocol/messages/RynProtoMissionProcesser.h"
#include "VelmoraProtocol/messages/RynProtoNfzProcesser.h"
#include "VelmoraProtocol/messages/RynProtoParamsProcesser.h"
#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds byte streams of valid frames with the library's packer, walks them frame by frame with a
// parser or a CRC, and compares the resulting rates. Each stream is made once, on first use, from
// a fixed seed, so the benchmarks that share one read the same bytes. The parse and CRC benchmarks
// report bytes per iteration through setBytes; RatioReporter collects those rates by benchmark
// name while the run goes on, and main prints the ratios afterwards. The packer benchmarks share
// runPacker and report items instead, so they take no part in the ratios.
struct FrameKind
{
    uint8_t msgId;
    // Payload length in bytes. With the 8 header bytes and 2 CRC bytes around it, a frame here
    // takes from 11 bytes (payload 1) to 108 (payload 98).
    uint16_t payload;
};

// The station's inbound traffic: heartbeats, the telemetry messages and short acknowledgements.
constexpr std::array<FrameKind, 10> kKinds = {{
    {0x00, 8},
    {0x21, 30},
    {0x22, 60},
    {0x23, 38},
    {0x24, 48},
    {0x25, 28},
    {0x26, 98},
    {0x2F, 80},
    {0x84, 1},
    {0x43, 1},
}};

// About `bytes` of valid frames (1 MiB unless told); `pick` chooses the kind of the i-th frame.
template <class Pick>
std::vector<uint8_t> makeStream(Pick pick, size_t bytes = 1u << 20)
{
    // The fixed seed gives the same stream in every run, so results of two runs can be compared.
    std::mt19937 rng(7);
    std::vector<uint8_t> out;
    out.reserve(bytes);
    _RynPFrame_t frame;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> wire;
    // Stops 200 bytes short of the target. The longest frame is 108 bytes, so the last one still
    // fits in the reserved space and the vector never grows. The subtraction is unsigned, so bytes
    // must not be below 200.
    for (size_t i = 0; out.size() < bytes - 200; ++i) {
        // The kind is drawn from the same generator as the payload, so changing how pick uses rng
        // changes the payload bytes that follow as well.
        const FrameKind k = pick(i, rng);
        payload.resize(k.payload);
        for (auto &b : payload)
            b = static_cast<uint8_t>(rng());
        // The sender id runs through 1, 2, 3, 4 and the sequence number wraps from 255 to 0.
        RynProtoHelper::packRynProtoFrame(frame, static_cast<uint8_t>(1 + i % 4), 0x81, static_cast<uint8_t>(i),
                                          k.msgId, payload);
        RynProtoHelper::rynPFrameToSendBytes(wire, frame);
        out.insert(out.end(), wire.begin(), wire.end());
    }
    return out;
}

// Kinds in random order: the hardest case for the branch predictor.
const std::vector<uint8_t> &shuffledStream()
{
    // Built on the first call, which the benchmarks make before their timed loop, so the packing
    // is not measured.
    static const std::vector<uint8_t> bytes =
        makeStream([](size_t, std::mt19937 &rng) { return kKinds[rng() % kKinds.size()]; });
    return bytes;
}

// What a vehicle sends: heartbeat and telemetry in a fixed cycle, now and then an acknowledgement.
const std::vector<uint8_t> &telemetryCycleStream()
{
    // Every thirteenth frame is the 0x84 acknowledgement and takes the place of the telemetry kind
    // due there. At i = 12 it replaces index 4 (0x24), at i = 25 index 1 (0x21), so the gap moves
    // through the cycle of eight.
    static const std::vector<uint8_t> bytes =
        makeStream([](size_t i, std::mt19937 &) { return i % 13 == 12 ? kKinds[8] : kKinds[i % 8]; });
    return bytes;
}

// 64 MiB of shuffled kinds: far more than the caches hold, so the parsers stream from memory.
const std::vector<uint8_t> &largeStream()
{
    // Both large parser benchmarks read this one buffer, so they differ in the parser alone. It
    // stays allocated until the program ends.
    static const std::vector<uint8_t> bytes =
        makeStream([](size_t, std::mt19937 &rng) { return kKinds[rng() % kKinds.size()]; }, size_t(64) << 20);
    return bytes;
}

constexpr std::array<uint16_t, 16> kNibble = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                              0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};

// Takes each byte in two steps, low nibble first, with a 16-entry table. One zero byte turns the
// start value 0xFFFF into 0x4BFF and then 0x40BF.
uint16_t nibbleCrc(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        const uint16_t t = static_cast<uint16_t>((crc >> 4) ^ kNibble[(crc ^ b) & 0xF]);
        crc = static_cast<uint16_t>((t >> 4) ^ kNibble[(t ^ (b >> 4)) & 0xF]);
    }
    return crc;
}

const std::array<uint16_t, 256> &byteTable()
{
    // Entry i is the register after eight single-bit steps starting from i. For i = 0x80 seven
    // plain shifts leave 1, and the eighth step yields 0xA001.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// One lookup per byte. For a single zero byte, 0x00FF is combined with entry 0xFF (0x4040) to give
// 0x40BF, the same value nibbleCrc reaches.
uint16_t byteWiseCrc(const uint8_t *p, size_t n)
{
    const auto &t = byteTable();
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ t[(crc ^ p[i]) & 0xFF]);
    return crc;
}

// The parser one would write straight from the frame layout: textbook slicing by 8 (the register
// folded into a whole little-endian word, eight lookups per word, bytewise for the rest) and the
// payload assigned into the frame. The yardstick for RynProtoHelper::parseRynProtoFrame.
namespace plain {

const std::array<std::array<uint16_t, 256>, 8> &tables()
{
    static const auto t = [] {
        std::array<std::array<uint16_t, 256>, 8> made{};
        made[0] = byteTable();
        // Each table is the one before it pushed through one more zero byte, so made[k][b] is what
        // byte b contributes when k more bytes follow it. Table k needs table k - 1 finished,
        // hence the order of the loops.
        for (size_t k = 1; k < 8; ++k) {
            for (uint32_t i = 0; i < 256; ++i)
                made[k][i] = static_cast<uint16_t>((made[k - 1][i] >> 8) ^ made[0][made[k - 1][i] & 0xFF]);
        }
        return made;
    }();
    return t;
}

uint16_t crc(const uint8_t *p, size_t n)
{
    const auto &t = tables();
    uint16_t crc = 0xFFFF;
    // A word's first byte has seven bytes after it and so uses t[7], its last one t[0]. The old
    // 16-bit register reaches only the first two bytes and is shifted out completely within the
    // word, so folding it in by XOR is enough. A 98-byte payload means 106 bytes to check: 13
    // words and 2 single bytes.
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t word;
        // The copy allows any alignment of p, since frames start at arbitrary offsets in the
        // stream.
        std::memcpy(&word, p, 8); // little-endian host
        word ^= crc;
        crc = static_cast<uint16_t>(t[7][word & 0xFF] ^ t[6][(word >> 8) & 0xFF] ^ t[5][(word >> 16) & 0xFF]
                                    ^ t[4][(word >> 24) & 0xFF] ^ t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF]
                                    ^ t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56]);
    }
    for (; n > 0; --n)
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF]);
    return crc;
}

uint16_t parse(const uint8_t *p, size_t length, _RynPFrame_t &frame)
{
    // Must come first: the header fields below are read without further checks.
    if (length < RYNPROTO_FRAME_OVERHEAD)
        return RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH;
    if (p[0] != 0xEB || p[1] != 0x90)
        return RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;
    frame.magic1 = p[0];
    frame.magic2 = p[1];
    frame.tx_id = p[2];
    frame.rx_id = p[3];
    frame.seq = p[4];
    frame.msg_id = p[5];
    frame.len = static_cast<uint16_t>(p[6] | (p[7] << 8));
    // Widened to size_t so that adding the overhead to a length near 65535 cannot wrap in 16 bits.
    const size_t n = frame.len;
    if (length < n + RYNPROTO_FRAME_OVERHEAD)
        return RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH;
    // Takes the two CRC bytes along with the payload, so data.size() is len + 2. The frame is
    // filled before the CRC is compared, so after a CRC error it holds the rejected content.
    frame.data.assign(p + 8, p + 10 + n);
    const uint16_t stored = static_cast<uint16_t>(p[8 + n] | (p[9 + n] << 8));
    return crc(p, 8 + n) == stored ? RYNPROTO_PARSE_RESULT_OK : RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR;
}

} // namespace plain

void setBytes(benchmark::State &state, size_t bytesPerIteration)
{
    // Google Benchmark turns this total into bytes_per_second, the counter RatioReporter looks
    // for.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}

using Parser = uint16_t (*)(const uint8_t *, size_t, _RynPFrame_t &);

// Gives the library parser the Parser signature, so that it and plain::parse can be passed to the
// same benchmark template.
uint16_t codecParse(const uint8_t *bytes, size_t length, _RynPFrame_t &frame)
{
    return RynProtoHelper::parseRynProtoFrame(bytes, static_cast<uint32_t>(length), frame);
}

template <const std::vector<uint8_t> &(*Stream)(), Parser parse = codecParse>
void BM_Parse(benchmark::State &state)
{
    const auto &bytes = Stream();
    _RynPFrame_t frame;
    // More than the largest payload plus its CRC, 98 + 2 bytes, so the assign in plain::parse
    // never has to grow the buffer inside the timed loop.
    frame.data.reserve(256);
    size_t frames = 0;
    for (auto _ : state) {
        size_t pos = 0;
        while (pos < bytes.size()) {
            const uint16_t r = parse(bytes.data() + pos, bytes.size() - pos, frame);
            // The stream holds only whole, valid frames, so any other result ends the benchmark.
            // Going on would also advance by a length that cannot be relied on.
            if (r != RYNPROTO_PARSE_RESULT_OK) {
                state.SkipWithError("stream did not parse");
                return;
            }
            pos += frame.len + RYNPROTO_FRAME_OVERHEAD;
            ++frames;
        }
        benchmark::DoNotOptimize(frame.data.data());
    }
    setBytes(state, bytes.size());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// The CRC alone over the same frames, frame by frame as the parser sees them.
template <const std::vector<uint8_t> &(*Stream)()>
void BM_Crc(benchmark::State &state)
{
    const auto &bytes = Stream();
    for (auto _ : state) {
        size_t pos = 0;
        uint32_t acc = 0;
        while (pos < bytes.size()) {
            // Reads the little-endian length straight from the header, so no parser is involved.
            // The CRC covers the header and payload but not the stored CRC: 106 of the 108 bytes
            // of the longest frame.
            const uint32_t n = bytes[pos + 6] | (bytes[pos + 7] << 8);
            acc += RynProtoHelper::crcCalculate(bytes.data() + pos, 8 + n);
            pos += n + RYNPROTO_FRAME_OVERHEAD;
        }
        // The sum has no meaning of its own; it keeps the CRC calls from being optimised away.
        benchmark::DoNotOptimize(acc);
    }
    setBytes(state, bytes.size());
}

// One CRC over the whole buffer, as the reference CRCs below run.
void BM_CrcWhole(benchmark::State &state)
{
    const auto &bytes = shuffledStream();
    for (auto _ : state)
        benchmark::DoNotOptimize(RynProtoHelper::crcCalculate(bytes.data(), static_cast<uint32_t>(bytes.size())));
    setBytes(state, bytes.size());
}

void BM_CrcByteTableReference(benchmark::State &state)
{
    const auto &bytes = shuffledStream();
    for (auto _ : state)
        benchmark::DoNotOptimize(byteWiseCrc(bytes.data(), bytes.size()));
    setBytes(state, bytes.size());
}

void BM_CrcNibbleTableReference(benchmark::State &state)
{
    const auto &bytes = shuffledStream();
    for (auto _ : state)
        benchmark::DoNotOptimize(nibbleCrc(bytes.data(), bytes.size()));
    setBytes(state, bytes.size());
}

// The loop every packer benchmark runs: one frame per iteration, the sequence counting up.
template <class... Value>
void runPacker(benchmark::State &state, uint16_t (*pack)(_RynPFrame_t &, uint8_t, uint8_t, const Value &...),
               const Value &...value)
{
    // The frame is reused for every call, and pack has to match the given values type for type,
    // because Value is deduced from both.
    _RynPFrame_t frame;
    uint8_t seq = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pack(frame, 1, seq++, value...));
    state.SetItemsProcessed(state.iterations());
}

void BM_PackLand(benchmark::State &state)
{
    runPacker(state, RynProtoCtrlCmdProcesser::packLandPFrame);
}

void BM_PackWayPoint(benchmark::State &state)
{
    RynProtoWayPointData_t wp;
    wp.lon = 114.25;
    wp.lat = 30.5;
    wp.height = 120.5;
    wp.speed = 5;
    wp.radius = 2;
    runPacker(state, RynProtoMissionProcesser::packWayPointDataFrame, wp);
}

void BM_PackBasicParams(benchmark::State &state)
{
    RynProtoBasicParams_t params;
    params.ahrsX = 1.23f;
    params.maxHorSpeed = 15.0f;
    runPacker(state, RynProtoParamsProcesser::packWriteBasicParamsFrame, params);
}

void BM_PackNfzZone255(benchmark::State &state)
{
    RynProtoNfzZoneData_t zone;
    // The vertices are filled in before the timed loop and run from 30.0, 114.0 to 30.0254,
    // 113.9746.
    for (int i = 0; i < 255; ++i)
        zone.vertices.push_back({30.0 + i * 1e-4, 114.0 - i * 1e-4});
    runPacker(state, RynProtoNfzProcesser::packNfzZoneDataFrame, zone);
}

void BM_ParseComprehensive(benchmark::State &state)
{
    _RynPFrame_t frame;
    // Packed once with the size kKinds lists for 0x26, so the loop measures decoding alone.
    RynProtoHelper::packRynProtoFrame(frame, 1, 0x81, 0, 0x26, std::vector<uint8_t>(98, 0x31));
    RynProtoComprehensiveData_t data;
    for (auto _ : state) {
        RynProtoTeleProcesser::parseComprehensiveData(frame, data);
        benchmark::DoNotOptimize(&data);
    }
    state.SetItemsProcessed(state.iterations());
}

// printRatios looks the results up by these exact names. A name changed here has to be changed
// there too, or its rate reads as 0.
BENCHMARK(BM_Parse<shuffledStream>)->Name("BM_ParseShuffled");
BENCHMARK(BM_Crc<shuffledStream>)->Name("BM_CrcShuffled");
BENCHMARK(BM_Parse<telemetryCycleStream>)->Name("BM_ParseTelemetryCycle");
BENCHMARK(BM_Crc<telemetryCycleStream>)->Name("BM_CrcTelemetryCycle");
// The codec against the plain parser, in turn on one large buffer.
BENCHMARK(BM_Parse<largeStream>)->Name("BM_ParseLarge");
BENCHMARK(BM_Parse<largeStream, plain::parse>)->Name("BM_ParseLargePlainReference");
BENCHMARK(BM_CrcWhole);
BENCHMARK(BM_CrcByteTableReference);
BENCHMARK(BM_CrcNibbleTableReference);
BENCHMARK(BM_PackLand);
BENCHMARK(BM_PackWayPoint);
BENCHMARK(BM_PackBasicParams);
BENCHMARK(BM_PackNfzZone255);
BENCHMARK(BM_ParseComprehensive);

// Collects bytes/s per benchmark so the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps the best rate of each benchmark: with repetitions, the least disturbed run.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            // With repetitions the library also reports aggregates such as mean and median; only
            // real runs count. Benchmarks that set no byte count are passed over.
            if (run.run_type != Run::RT_Iteration || it == run.counters.end())
                continue;
            double &best = m_rates[run.run_name.function_name];
            best = std::max(best, it->second.value);
        }
        // The base class prints the usual result table, so the runs have to be handed on.
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const double whole = rate("BM_CrcWhole");
        const double byteWise = rate("BM_CrcByteTableReference");
        const double nibble = rate("BM_CrcNibbleTableReference");
        for (const char *stream : {"Shuffled", "TelemetryCycle"}) {
            const double parse = rate(std::string("BM_Parse") + stream);
            const double crc = rate(std::string("BM_Crc") + stream);
            // A benchmark left out by a filter has rate 0, so the line is dropped rather than
            // divided by zero. Parsing at 4 GB/s against a CRC at 5 GB/s prints 0.80.
            if (crc > 0)
                std::printf("parse/CRC, %s frames: %.2f\n", stream, parse / crc);
        }
        const double large = rate("BM_ParseLarge");
        const double plainLarge = rate("BM_ParseLargePlainReference");
        if (plainLarge > 0)
            std::printf("codec parse vs plain slicing-by-8 parser, 64 MiB: %.2fx\n", large / plainLarge);
        if (byteWise > 0 && nibble > 0)
            std::printf("slicing-by-8 CRC vs byte table: %.2fx, vs nibble table: %.2fx\n", whole / byteWise,
                        whole / nibble);
    }

private:
    double rate(const std::string &name) const
    {
        // Uses find, since operator[] would insert an entry and is not available in a const
        // method.
        const auto it = m_rates.find(name);
        return it == m_rates.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistyped option and ends
    // the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, which fills the reporter's rates.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
