#pragma once

#include "VelmoraProtocol/VelmoraProtocolGlobal.h"

#include <cstdint>
#include <optional>

// Integer types in which parameter values travel.
enum RynProtoWireType : int32_t {
    RYNPROTO_WIRE_TYPE_INT8 = 0,
    RYNPROTO_WIRE_TYPE_UINT8 = 1,
    RYNPROTO_WIRE_TYPE_INT16 = 2,
    RYNPROTO_WIRE_TYPE_UINT16 = 3,
    RYNPROTO_WIRE_TYPE_INT32 = 4,
};

struct RynProtoWireRange
{
    int64_t minimum = 0;
    int64_t maximum = 0;
};

// How one parameter becomes a wire integer: wire = value x scale, rounded half away from zero,
// valid inside the wire type's range narrowed by the optional bounds (in wire units).
struct RynProtoScaledLimit
{
    RynProtoWireType type = RYNPROTO_WIRE_TYPE_INT16;
    double scale = 1.0;
    std::optional<int64_t> minimum;
    std::optional<int64_t> maximum;

    RynProtoScaledLimit() = default;
    RynProtoScaledLimit(RynProtoWireType wireType, double wireScale) : type(wireType), scale(wireScale) {}
    RynProtoScaledLimit(RynProtoWireType wireType, double wireScale, int64_t min, int64_t max)
        : type(wireType)
        , scale(wireScale)
        , minimum(min)
        , maximum(max)
    {}
};

// Range of a wire type; 0..0 for a value outside the enumeration.
VELMORAPROTOCOL_EXPORT RynProtoWireRange rynProtoWireTypeRange(RynProtoWireType type);

// Whether `value` scaled by the limit fits it. The effective range is stored in `rangeOut`
// (when given) in every case; the rounded wire value in `wireOut` (when given) once the value
// could be scaled, also when it lies outside the range. Calling it with 0 and no wire pointer
// gives a limit's effective range.
VELMORAPROTOCOL_EXPORT bool rynProtoScaledValueFits(double value, const RynProtoScaledLimit &limit,
                                                    int64_t *wireOut = nullptr, RynProtoWireRange *rangeOut = nullptr);
