#pragma once

// Little-endian reading and writing for the message codecs. Internal to the library.

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace rynproto {

// A frame from the station to `rxId`; its length, or 0 when the payload is too long.
inline uint16_t packStationFrame(_RynPFrame_t &frame, uint8_t rxId, uint8_t seq, uint8_t msgId,
                                 const std::vector<uint8_t> &payload)
{
    return RynProtoHelper::packRynProtoFrame(frame, RynProtoRegistry::kStationId, rxId, seq, msgId, payload);
}

// Bytes of the payload that are really there: `len`, unless `data` is shorter than that.
inline size_t payloadSize(const _RynPFrame_t &frame)
{
    return std::min<size_t>(frame.len, frame.data.size());
}

inline bool payloadHolds(const _RynPFrame_t &frame, size_t needed)
{
    return payloadSize(frame) >= needed;
}

// Readers on a payload whose size the caller has already checked.
inline uint8_t u8(const uint8_t *p, size_t off)
{
    return p[off];
}
inline int8_t i8(const uint8_t *p, size_t off)
{
    return static_cast<int8_t>(p[off]);
}
inline uint16_t u16(const uint8_t *p, size_t off)
{
    return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline int16_t i16(const uint8_t *p, size_t off)
{
    return static_cast<int16_t>(u16(p, off));
}
inline uint32_t u32(const uint8_t *p, size_t off)
{
    return static_cast<uint32_t>(p[off]) | (static_cast<uint32_t>(p[off + 1]) << 8)
           | (static_cast<uint32_t>(p[off + 2]) << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
inline int32_t i32(const uint8_t *p, size_t off)
{
    return static_cast<int32_t>(u32(p, off));
}

// Appenders.
inline void put8(std::vector<uint8_t> &out, uint64_t v)
{
    out.push_back(static_cast<uint8_t>(v));
}
inline void put16(std::vector<uint8_t> &out, uint64_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t> &out, uint64_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

// A real number scaled and cut toward zero into a wire integer of [minimum, maximum]. False when
// the value is not finite or its integer part falls outside the range: a command must not go out
// carrying a wrapped, different number.
//
// A decimal times its scale lands a few units in the last place beside the whole number it
// stands for (0.29 x 100 is 28.999999999999996, 26.2803281 x 10^7 is 262803280.99999997); such a
// product is that whole number, so a value goes out as it was typed and only finer digits are cut.
inline bool truncatedFits(double scaled, int64_t minimum, int64_t maximum, int64_t *out)
{
    const double whole = std::round(scaled);
    if (std::fabs(scaled - whole) <= std::fabs(whole) * 8 * std::numeric_limits<double>::epsilon())
        scaled = whole;
    // NaN fails both comparisons.
    if (!(scaled > static_cast<double>(minimum) - 1.0 && scaled < static_cast<double>(maximum) + 1.0))
        return false;
    *out = static_cast<int64_t>(scaled);
    return true;
}

} // namespace rynproto
