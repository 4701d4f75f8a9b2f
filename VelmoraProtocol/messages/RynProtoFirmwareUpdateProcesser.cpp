/*
 * Builds the frames of a firmware transfer: reset, image totals and indexed data blocks. Most go
 * through packStationFrame into a frame object; one data packer writes the wire bytes straight
 * into a caller's buffer. No progress is tracked here, so the caller splits the image and numbers
 * the blocks.
 */
#include "VelmoraProtocol/messages/RynProtoFirmwareUpdateProcesser.h"

#include "VelmoraProtocol/frame/RynProtoBytes.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <cstring>

using namespace rynproto;

namespace {

constexpr uint8_t kResetMagic = 0xAA;

} // namespace

uint16_t RynProtoFirmwareUpdateProcesser::packResetCommandPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq)
{
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::FirmwareReset, {kResetMagic});
}

uint16_t RynProtoFirmwareUpdateProcesser::packFirmInfoPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                             uint16_t totalFrameCount, uint32_t totalSize)
{
    std::vector<uint8_t> payload;
    payload.reserve(6);
    put16(payload, totalFrameCount);
    put32(payload, totalSize);
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::FirmwareInfo, payload);
}

uint16_t RynProtoFirmwareUpdateProcesser::packFirmDataPFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq,
                                                             uint16_t index, const uint8_t *data, uint16_t length)
{
    // The index takes two payload bytes, so at most 65523 data bytes fit. The sum is made in
    // size_t because 65535 + 2 would wrap in 16 bits.
    if (static_cast<size_t>(length) + 2 > RYNPROTO_MAX_PAYLOAD || (data == nullptr && length != 0))
        return 0;
    std::vector<uint8_t> payload;
    payload.reserve(static_cast<size_t>(length) + 2);
    put16(payload, index);
    if (length)
        payload.insert(payload.end(), data, data + length);
    return packStationFrame(frame, rxId, seq, RynProtoMsgId::FirmwareData, payload);
}

uint16_t RynProtoFirmwareUpdateProcesser::packFirmDataPFrame(uint8_t *out, uint8_t outSize, uint8_t rxId,
                                                             uint16_t index, const uint8_t *data, uint16_t length)
{
    // Header 8, index 2 and CRC 2 make the 12. As outSize is 8 bits wide, at most 243 data bytes
    // pass the test, so the 16-bit sum below cannot wrap.
    const size_t total = static_cast<size_t>(length) + 12;
    if (out == nullptr || outSize < total || (data == nullptr && length != 0))
        return 0;
    const uint16_t n = static_cast<uint16_t>(length + 2);
    out[0] = 0xEB;
    out[1] = 0x90;
    out[2] = RynProtoRegistry::kStationId;
    out[3] = rxId;
    // This form takes no sequence number, so the field is fixed at 0.
    out[4] = 0;
    out[5] = RynProtoMsgId::FirmwareData;
    out[6] = static_cast<uint8_t>(n);
    out[7] = static_cast<uint8_t>(n >> 8);
    out[8] = static_cast<uint8_t>(index);
    out[9] = static_cast<uint8_t>(index >> 8);
    if (length)
        std::memcpy(out + 10, data, length);
    // Must follow the writes above, since it covers header, index and data. With 4 data bytes it
    // runs over 14 bytes and lands in out[14] and out[15], low byte first.
    const uint16_t crc = RynProtoHelper::crcCalculate(out, static_cast<uint32_t>(10 + length));
    out[10 + length] = static_cast<uint8_t>(crc);
    out[11 + length] = static_cast<uint8_t>(crc >> 8);
    return static_cast<uint16_t>(total);
}
