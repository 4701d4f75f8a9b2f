/*
 * Turns a parameter value into its wire integer and tells whether it may be sent. The type's own
 * range is first narrowed by the limit's optional bounds, then the value is scaled, rounded and
 * compared with the result.
 */
#include "VelmoraProtocol/messages/RynProtoWireLimit.h"

#include <cmath>

RynProtoWireRange rynProtoWireTypeRange(RynProtoWireType type)
{
    switch (type) {
    case RYNPROTO_WIRE_TYPE_INT8: return {-128, 127};
    case RYNPROTO_WIRE_TYPE_UINT8: return {0, 255};
    case RYNPROTO_WIRE_TYPE_INT16: return {-32768, 32767};
    case RYNPROTO_WIRE_TYPE_UINT16: return {0, 65535};
    case RYNPROTO_WIRE_TYPE_INT32: return {-2147483648LL, 2147483647LL};
    }
    return {0, 0};
}

bool rynProtoScaledValueFits(double value, const RynProtoScaledLimit &limit, int64_t *wireOut,
                             RynProtoWireRange *rangeOut)
{
    RynProtoWireRange range = rynProtoWireTypeRange(limit.type);
    if (limit.minimum && *limit.minimum > range.minimum)
        range.minimum = *limit.minimum;
    if (limit.maximum && *limit.maximum < range.maximum)
        range.maximum = *limit.maximum;
    if (rangeOut)
        *rangeOut = range;
    // Contradictory bounds leave nothing to fit: a minimum of 200 on INT8 gives 200..127.
    if (range.maximum < range.minimum)
        return false;
    if (!std::isfinite(limit.scale) || !(limit.scale > 0.0) || !std::isfinite(value))
        return false;

    const double product = limit.scale * value;
    constexpr double two63 = 9223372036854775808.0;
    // Converting a double outside int64_t is undefined, so this check precedes the cast. The upper
    // test is >= because 2^63 itself does not fit, while -2^63 does.
    if (!std::isfinite(product) || product < -two63 || product >= two63)
        return false;
    // std::round rounds halves away from zero; below 2^63 a double that large is already whole,
    // so the rounded value still converts without overflow.
    const int64_t wire = static_cast<int64_t>(std::round(product));
    if (wireOut)
        *wireOut = wire;
    return wire >= range.minimum && wire <= range.maximum;
}
