#pragma once

#include "KovCore/KovCoreGlobal.h"

namespace KovGeoUtils {

// True for a finite latitude in [-90, 90] and a finite longitude in [-180, 180], in degrees.
KOVCORE_EXPORT bool isValidWgs84Deg(double latitude, double longitude);

} // namespace KovGeoUtils
