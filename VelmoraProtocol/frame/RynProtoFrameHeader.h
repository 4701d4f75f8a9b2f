#pragma once

#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <cstddef>
#include <cstdint>

// The header of a frame at the front of received bytes, read where it lies: nothing is copied,
// so the bytes must outlive the view. The fields are only there once complete() holds; they are
// read without a check because a cutter asks for them once it knows the header is whole, and asks
// for every frame of a flood. Whether the frame is good is for RynProtoHelper to tell.
class RynProtoFrameHeader
{
public:
    static constexpr uint8_t kStartByte1 = 0xEB;
    static constexpr uint8_t kStartByte2 = 0x90;
    // Start bytes, sender, receiver, sequence, message id and the 16-bit payload length.
    static constexpr std::size_t kSize = 8;
    static_assert(RYNPROTO_FRAME_OVERHEAD == kSize + 2, "a frame is its header, its payload and a 16-bit CRC");

    constexpr RynProtoFrameHeader(const uint8_t *bytes, std::size_t size) : m_bytes(bytes), m_size(bytes ? size : 0) {}

    constexpr bool complete() const { return m_size >= kSize; }
    // Both start bytes are there and right; false while fewer than two bytes are there.
    constexpr bool startMatches() const
    {
        return m_size >= 2 && m_bytes[0] == kStartByte1 && m_bytes[1] == kStartByte2;
    }

    constexpr uint8_t sender() const { return m_bytes[2]; }
    constexpr uint8_t receiver() const { return m_bytes[3]; }
    constexpr uint8_t sequence() const { return m_bytes[4]; }
    constexpr uint8_t messageId() const { return m_bytes[5]; }
    // Little-endian on the wire.
    constexpr uint16_t payloadLength() const { return static_cast<uint16_t>(m_bytes[6] | (m_bytes[7] << 8)); }
    // Header, payload and CRC; up to 65545, so wider than the length field.
    constexpr uint32_t frameLength() const { return uint32_t(payloadLength()) + RYNPROTO_FRAME_OVERHEAD; }
    // All of the frame the header announces is there (good or not).
    constexpr bool frameComplete() const { return complete() && m_size >= frameLength(); }

private:
    const uint8_t *m_bytes;
    std::size_t m_size;
};
