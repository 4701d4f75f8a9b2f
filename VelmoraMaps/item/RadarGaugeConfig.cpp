#include "VelmoraMaps/item/RadarGaugeConfig.h"

#include <cmath>

bool RadarGaugeConfig::isValid() const
{
    if (!std::isfinite(ringSpacingKm) || ringSpacingKm <= 0)
        return false;
    if (!std::isfinite(bearingStepDeg) || bearingStepDeg < kMinBearingStepDeg)
        return false;
    if (maxRangeKm && (!std::isfinite(*maxRangeKm) || *maxRangeKm <= 0))
        return false;
    if (maxRingCount && (*maxRingCount <= 0 || *maxRingCount > kMaxRingLimit))
        return false;
    return true;
}

int RadarGaugeConfig::ringCount() const
{
    if (!isValid())
        return 0;
    const int limit = maxRingCount.value_or(kDefaultRingLimit);
    if (!maxRangeKm)
        return limit;
    // Compared as a double first: a huge range over a tiny spacing does not fit an int.
    const double n = std::floor(*maxRangeKm / ringSpacingKm);
    if (n > limit)
        return limit;
    if (n < 0)
        return 0;
    return static_cast<int>(n);
}
