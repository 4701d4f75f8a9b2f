#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include "VelmoraProtocol/frame/RynProtoFrameHeader.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint8_t kDefaultReceiverId = 0x50;
constexpr uint8_t kMagic1 = RynProtoFrameHeader::kStartByte1;
constexpr uint8_t kMagic2 = RynProtoFrameHeader::kStartByte2;
constexpr uint32_t kHeaderSize = RynProtoFrameHeader::kSize;

// CRC-16/MODBUS (reflected 0xA001, init 0xFFFF, no final XOR), slicing by 8: table k advances a
// byte through k further zero bytes, so eight input bytes fold into the CRC with eight lookups.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables makeCrcTables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        t[0][i] = crc;
    }
    for (size_t k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t prev = t[k - 1][i];
            t[k][i] = static_cast<uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
        }
    }
    return t;
}

constexpr CrcTables kCrc = makeCrcTables();
static_assert(kCrc[0][1] == 0xC0C1, "CRC-16/MODBUS table");

inline uint16_t crcStep8(uint16_t crc, const uint8_t *p)
{
    // Only the first two bytes meet the register: the other six lookups are combined apart, so
    // the chain from one step to the next is a single XOR, two lookups and two XORs.
    // Bytes are assembled one by one, so the result does not depend on host byte order.
    const uint16_t data = static_cast<uint16_t>(kCrc[5][p[2]] ^ kCrc[4][p[3]] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]]
                                                ^ kCrc[1][p[6]] ^ kCrc[0][p[7]]);
    const uint16_t lo = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
    return static_cast<uint16_t>((kCrc[7][lo & 0xFF] ^ kCrc[6][lo >> 8]) ^ data);
}

inline uint16_t crcStep1(uint16_t crc, uint8_t b)
{
    return static_cast<uint16_t>((crc >> 8) ^ kCrc[0][(crc ^ b) & 0xFF]);
}

inline uint64_t load64le(const uint8_t *p)
{
    // One load: GCC leaves the byte-by-byte form as eight loads, shifts and ORs, once per frame.
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// The last k (< 8) bytes before `end`, without a branch on k: frame lengths vary from frame to
// frame, and a jump on the remainder would be mispredicted about every time. Reads the eight
// bytes before `end`, which the caller guarantees are part of its buffer. Same algebra as
// crcStep8 with k in place of 8: the register's bytes meet the first data bytes, byte j goes
// through table k-1-j, and what is left of the register shifts out.
inline uint16_t crcTail(uint16_t crc, const uint8_t *end, uint32_t k)
{
    const uint64_t word = load64le(end - 8);
    const uint64_t tail = (word >> (63 - 8 * k)) >> 1; // the last k bytes, low byte first
    const uint32_t regBytes = k < 2 ? k : 2;
    const uint64_t regMask = (1u << (8 * regBytes)) - 1;
    const uint64_t x = tail ^ (crc & regMask);
    uint16_t acc = static_cast<uint16_t>(static_cast<uint64_t>(crc) >> (8 * k));
    for (uint32_t j = 0; j < 7; ++j) // a zero byte adds nothing, whichever table it meets
        acc = static_cast<uint16_t>(acc ^ kCrc[(k - 1 - j) & 7][(x >> (8 * j)) & 0xFF]);
    return acc;
}

inline uint16_t crcUpdate(uint16_t crc, const uint8_t *p, uint32_t count)
{
    if (count < 8) {
        while (count--)
            crc = crcStep1(crc, *p++);
        return crc;
    }
    const uint8_t *end = p + count;
    for (; count >= 8; count -= 8, p += 8)
        crc = crcStep8(crc, p);
    return crcTail(crc, end, count);
}

// crcUpdate over a whole frame's header and payload (count >= 8), storing the payload and the
// two bytes behind it (the stored CRC) at copyTo along the way: each word the checksum loads is
// stored from its register, so the copy costs a store per eight bytes rather than a second pass
// (bench_protocol: BM_ParseLarge against BM_ParseLargePlainReference).
inline uint16_t crcFrameCopyingPayload(const uint8_t *frame, uint32_t payloadLength, uint8_t *copyTo)
{
    uint16_t crc = crcStep8(0xFFFF, frame);
    const uint8_t *p = frame + kHeaderSize;
    uint8_t *to = copyTo;
    uint32_t count = payloadLength;
    for (; count >= 8; count -= 8, p += 8, to += 8) {
        std::memcpy(to, p, 8);
        crc = crcStep8(crc, p);
    }
    crc = crcTail(crc, p + count, count); // no branch on count: nothing is left as often as not
    // What the loop left (2 to 9 bytes, the CRC among them), as whole words that may overlap bytes
    // already stored: they come from the same place.
    const uint32_t copied = payloadLength + 2;
    if (copied >= 16) {
        std::memcpy(copyTo + copied - 16, frame + kHeaderSize + copied - 16, 16);
    } else if (copied >= 8) {
        std::memcpy(copyTo, frame + kHeaderSize, 8);
        std::memcpy(copyTo + copied - 8, frame + kHeaderSize + copied - 8, 8);
    } else {
        std::memcpy(copyTo, frame + kHeaderSize, copied);
    }
    return crc;
}

inline uint16_t storedCrc(const uint8_t *frame, uint32_t payloadLength)
{
    const uint8_t *body = frame + kHeaderSize;
    return static_cast<uint16_t>(body[payloadLength] | (body[payloadLength + 1] << 8));
}

inline void writeHeader(uint8_t *h, const _RynPFrame_t &frame)
{
    h[0] = frame.magic1;
    h[1] = frame.magic2;
    h[2] = frame.tx_id;
    h[3] = frame.rx_id;
    h[4] = frame.seq;
    h[5] = frame.msg_id;
    h[6] = static_cast<uint8_t>(frame.len);
    h[7] = static_cast<uint8_t>(frame.len >> 8);
}

// Fills the frame from its header fields and the payload; assigns into the existing vector so a
// reused frame does not allocate.
uint16_t fillFrame(_RynPFrame_t &frame, uint8_t txId, uint8_t rxId, uint8_t seq, uint8_t msgId, const uint8_t *payload,
                   size_t count)
{
    if (count > RYNPROTO_MAX_PAYLOAD)
        return 0;
    frame.magic1 = kMagic1;
    frame.magic2 = kMagic2;
    frame.tx_id = txId;
    frame.rx_id = rxId;
    frame.seq = seq;
    frame.msg_id = msgId;
    frame.len = static_cast<uint16_t>(count);
    frame.data.resize(count + 2);
    if (count)
        std::memcpy(frame.data.data(), payload, count);

    uint8_t header[kHeaderSize];
    writeHeader(header, frame);
    uint16_t crc = crcUpdate(0xFFFF, header, kHeaderSize);
    crc = crcUpdate(crc, frame.data.data(), static_cast<uint32_t>(count));
    frame.data[count] = static_cast<uint8_t>(crc);
    frame.data[count + 1] = static_cast<uint8_t>(crc >> 8);
    return static_cast<uint16_t>(count + RYNPROTO_FRAME_OVERHEAD);
}

} // namespace

uint16_t RynProtoHelper::packRynProtoFrame(_RynPFrame_t &frame, uint8_t txId, uint8_t rxId, uint8_t seq, uint8_t msgId,
                                           const std::vector<uint8_t> &payload)
{
    return fillFrame(frame, txId, rxId, seq, msgId, payload.data(), payload.size());
}

uint16_t RynProtoHelper::packRynProtoFrame(_RynPFrame_t &frame, uint8_t txId, uint8_t rxId, uint8_t msgId,
                                           const std::vector<uint8_t> &payload)
{
    return fillFrame(frame, txId, rxId, frame.seq, msgId, payload.data(), payload.size());
}

uint16_t RynProtoHelper::packRynProtoFrame(_RynPFrame_t &frame, uint8_t msgId, const std::vector<uint8_t> &payload)
{
    return packRynProtoFrame(frame, RynProtoRegistry::kStationId, kDefaultReceiverId, msgId, payload);
}

uint16_t RynProtoHelper::packRynProtoFrame(_RynPFrame_t &frame, uint8_t txId, uint8_t rxId, uint8_t msgId,
                                           const uint8_t *payload, uint8_t count)
{
    return fillFrame(frame, txId, rxId, frame.seq, msgId, payload, payload ? count : 0);
}

uint16_t RynProtoHelper::parseRynProtoFrame(const uint8_t *bytes, uint32_t length, _RynPFrame_t &frame)
{
    // The length test comes first so a short buffer of any content waits for more bytes.
    if (bytes == nullptr || length < RYNPROTO_FRAME_OVERHEAD)
        return RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH;
    frame.magic1 = bytes[0];
    frame.magic2 = bytes[1];
    if (bytes[0] != kMagic1 || bytes[1] != kMagic2)
        return RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;
    const RynProtoFrameHeader header(bytes, length);
    frame.tx_id = header.sender();
    frame.rx_id = header.receiver();
    frame.seq = header.sequence();
    frame.msg_id = header.messageId();
    frame.len = header.payloadLength();

    const uint32_t n = frame.len;
    if (length < n + RYNPROTO_FRAME_OVERHEAD) // n <= 65535: no 32-bit wrap
        return RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH;

    // Header and payload lie contiguous in the input, so the check runs over it in one pass; this
    // is the same test as checkRynProtoFrameCrc on the frame. A reused frame keeps its storage and
    // does not allocate.
    uint16_t crc;
    if (frame.data.size() < n + 2u) {
        // Growing the vector would zero what the copy then overwrites: one copy in its place.
        frame.data.assign(bytes + kHeaderSize, bytes + kHeaderSize + n + 2);
        crc = crcUpdate(0xFFFF, bytes, kHeaderSize + n);
    } else {
        frame.data.resize(n + 2);
        crc = crcFrameCopyingPayload(bytes, n, frame.data.data());
    }
    return crc == storedCrc(bytes, n) ? RYNPROTO_PARSE_RESULT_OK : RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR;
}

uint16_t RynProtoHelper::checkRynProtoFrame(const uint8_t *bytes, uint32_t length, uint8_t *copyTo)
{
    if (bytes == nullptr || length < RYNPROTO_FRAME_OVERHEAD)
        return RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH;
    const RynProtoFrameHeader header(bytes, length);
    if (!header.startMatches())
        return RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH;
    const uint32_t n = header.payloadLength();
    if (length < n + RYNPROTO_FRAME_OVERHEAD)
        return RYNPROTO_PARSE_RESULT_LEN_NOT_ENOUGH;
    // One wide copy ahead of the checksum rather than narrow moves along with it: where copyTo
    // lies in lines another core has read (a router's blocks), every store waits for its line,
    // and a few wide ones leave the store buffer room while the checksum runs.
    if (copyTo)
        std::memcpy(copyTo, bytes, n + RYNPROTO_FRAME_OVERHEAD);
    const uint16_t crc = crcUpdate(0xFFFF, bytes, kHeaderSize + n);
    return crc == storedCrc(bytes, n) ? RYNPROTO_PARSE_RESULT_OK : RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR;
}

void RynProtoHelper::readCheckedRynProtoFrame(const uint8_t *bytes, _RynPFrame_t &frame)
{
    const RynProtoFrameHeader header(bytes, kHeaderSize);
    frame.magic1 = bytes[0];
    frame.magic2 = bytes[1];
    frame.tx_id = header.sender();
    frame.rx_id = header.receiver();
    frame.seq = header.sequence();
    frame.msg_id = header.messageId();
    frame.len = header.payloadLength();
    frame.data.assign(bytes + kHeaderSize, bytes + kHeaderSize + frame.len + 2);
}

uint16_t RynProtoHelper::rynPFrameToSendBytes(std::vector<uint8_t> &bytes, const _RynPFrame_t &frame)
{
    bytes.resize(kHeaderSize + frame.data.size());
    writeHeader(bytes.data(), frame);
    if (!frame.data.empty())
        std::memcpy(bytes.data() + kHeaderSize, frame.data.data(), frame.data.size());
    return static_cast<uint16_t>(frame.len + RYNPROTO_FRAME_OVERHEAD);
}

uint16_t RynProtoHelper::crcCalculate(const _RynPFrame_t &frame)
{
    if (frame.data.size() < frame.len)
        return 0;
    uint8_t header[kHeaderSize];
    writeHeader(header, frame);
    const uint16_t crc = crcUpdate(0xFFFF, header, kHeaderSize);
    return crcUpdate(crc, frame.data.data(), frame.len);
}

uint16_t RynProtoHelper::crcCalculate(const uint8_t *bytes, uint32_t count, bool continueCrc, uint16_t seed)
{
    const uint16_t start = continueCrc ? seed : 0xFFFF;
    if (bytes == nullptr)
        return start;
    return crcUpdate(start, bytes, count);
}

bool RynProtoHelper::checkRynProtoFrameCrc(const _RynPFrame_t &frame)
{
    const size_t n = frame.len;
    if (frame.data.size() < n + 2)
        return false;
    const uint16_t stored = static_cast<uint16_t>(frame.data[n] | (frame.data[n + 1] << 8));
    return stored == crcCalculate(frame);
}

uint8_t RynProtoHelper::parseRynProtoFrameResult(const _RynPFrame_t &frame)
{
    if (frame.len == 0 || frame.data.empty())
        return 0;
    return frame.data[0];
}

void RynProtoHelper::crcAccumulate(uint8_t byte, uint16_t *crc)
{
    *crc = crcStep1(*crc, byte);
}
