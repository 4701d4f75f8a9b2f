// Arbitrary bytes into the station's frame cutter. As a byte stream, cut in chunks of random
// sizes, the frames that come out must be exactly the frames cut from the whole input at once: no
// frame lost, doubled or made up because of where a chunk ended. As datagrams, every frame that
// comes out must be a whole frame with a good checksum inside its datagram.

#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

// Every whole frame for the station that the cutter reports, as its bytes.
class FrameLog
{
public:
    explicit FrameLog(VelmoraProtocolProcesser &cutter)
    {
        QObject::connect(
            &cutter, &VelmoraProtocolProcesser::originPFrameDataReceived, &cutter,
            [this](const std::shared_ptr<QByteArray> &bytes, KovAbstractLink *) { frames.push_back(*bytes); },
            Qt::DirectConnection);
        QObject::connect(
            &cutter, &VelmoraProtocolProcesser::rynPFrameReceived, &cutter,
            [this](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *) {
                check(frame->data.size() == std::size_t(frame->len) + 2); // the checksum travels with the payload
                check(frame->len <= VelmoraProtocolProcesser::kMaxRecvPayloadLength);
                check(frame->rx_id == VelmoraProtocolProcesser::kStationId);
                check(RynProtoHelper::checkRynProtoFrameCrc(*frame));
                ++parsed;
            },
            Qt::DirectConnection);
    }

    std::vector<QByteArray> frames;
    std::size_t parsed = 0;
};

// The chunk sizes: one byte of the input each, 1 to 256 bytes, taken from the input's end.
std::vector<std::size_t> chunkSizes(const uint8_t *data, std::size_t size, std::size_t *bodySize)
{
    const std::size_t count = size / 8;
    *bodySize = size - count;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i)
        sizes.push_back(std::size_t(data[*bodySize + i]) + 1);
    if (sizes.empty())
        sizes.push_back(1);
    return sizes;
}

// Random bytes almost never hold a frame with a good checksum. Every start of a frame addressed to
// the station whose declared length fits gets its checksum filled in, so whole frames, frames
// across chunk ends and frames inside other frames' bytes are common. Sealed from the end, so a
// frame's checksum is never broken by the sealing of one that starts inside it.
void sealFrames(std::vector<uint8_t> &bytes)
{
    constexpr std::size_t kHeader = 8;
    if (bytes.size() < RYNPROTO_FRAME_OVERHEAD)
        return;
    for (std::size_t i = bytes.size() - RYNPROTO_FRAME_OVERHEAD + 1; i-- > 0;) {
        if (bytes[i] != 0xEB || bytes[i + 1] != 0x90 || bytes[i + 3] != VelmoraProtocolProcesser::kStationId)
            continue;
        const std::size_t length = bytes[i + 6] | (bytes[i + 7] << 8);
        if (length > VelmoraProtocolProcesser::kMaxRecvPayloadLength
            || i + length + RYNPROTO_FRAME_OVERHEAD > bytes.size())
            continue;
        const uint16_t crc = RynProtoHelper::crcCalculate(bytes.data() + i, uint32_t(kHeader + length));
        bytes[i + kHeader + length] = uint8_t(crc & 0xff);
        bytes[i + kHeader + length + 1] = uint8_t(crc >> 8);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The cutter warns about dropped bytes; a fuzzer feeds nothing else.
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::size_t bodySize = 0;
    const std::vector<std::size_t> sizes = chunkSizes(data, size, &bodySize);
    std::vector<uint8_t> sealed(data, data + bodySize);
    sealFrames(sealed);
    const auto *body = reinterpret_cast<const char *>(sealed.data());

    VelmoraProtocolProcesser whole;
    FrameLog wholeLog(whole);
    whole.handleSerialLinkData(QByteArray(body, qsizetype(bodySize)), nullptr);

    VelmoraProtocolProcesser chunked;
    FrameLog chunkedLog(chunked);
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < bodySize; ++i) {
        const std::size_t piece = std::min(sizes[i % sizes.size()], bodySize - pos);
        chunked.handleSerialLinkData(QByteArray(body + pos, qsizetype(piece)), nullptr);
        pos += piece;
    }
    check(chunkedLog.frames == wholeLog.frames);
    // A frame the sealing left whole at the very start is one the cutter cannot miss.
    if (bodySize >= RYNPROTO_FRAME_OVERHEAD && sealed[0] == 0xEB && sealed[1] == 0x90
        && sealed[3] == VelmoraProtocolProcesser::kStationId
        && std::size_t(sealed[6] | (sealed[7] << 8)) + RYNPROTO_FRAME_OVERHEAD <= bodySize
        && std::size_t(sealed[6] | (sealed[7] << 8)) <= VelmoraProtocolProcesser::kMaxRecvPayloadLength)
        check(!wholeLog.frames.empty());
    check(chunkedLog.parsed == chunkedLog.frames.size() && wholeLog.parsed == wholeLog.frames.size());

    VelmoraProtocolProcesser datagrams;
    FrameLog datagramLog(datagrams);
    pos = 0;
    for (std::size_t i = 0; pos < bodySize; ++i) {
        const std::size_t piece = std::min(sizes[i % sizes.size()], bodySize - pos);
        const QByteArray datagram(body + pos, qsizetype(piece));
        const std::size_t before = datagramLog.frames.size();
        datagrams.handleUdpLinkData(KovDatagramSource(0x7f000001, 14550), datagram, nullptr); // 127.0.0.1
        for (std::size_t f = before; f < datagramLog.frames.size(); ++f)
            check(datagram.contains(datagramLog.frames[f]));
        pos += piece;
    }
    check(datagramLog.parsed == datagramLog.frames.size());
    return 0;
}
