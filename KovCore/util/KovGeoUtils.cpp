/*
 * Checks one coordinate pair, refusing NaN and infinities before it compares the ranges, whose end
 * values pass.
 */
#include "KovCore/util/KovGeoUtils.h"

#include <cmath>

namespace KovGeoUtils {

bool isValidWgs84Deg(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return false;
    return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

} // namespace KovGeoUtils
