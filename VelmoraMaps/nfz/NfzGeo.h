#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

struct NfzRecord;

// Plain geometry of no-fly zones, shared by the overlay and the vehicle upload. Degrees in,
// degrees out; no state.
namespace nfzgeo {

// Metres per degree of latitude, and of longitude at the equator.
inline constexpr double kMetersPerDegree = 111320.0;

// The square box around a circle; near the poles the longitude span grows without bound rather
// than dividing by zero.
VELMORAMAPS_EXPORT void bboxFromCircle(double lat, double lng, double radiusMeters, double &minLat, double &maxLat,
                                       double &minLng, double &maxLng);
// Corners in the order (minLat, minLng), (minLat, maxLng), (maxLat, maxLng), (maxLat, minLng).
VELMORAMAPS_EXPORT void bboxToFourVertices(double minLat, double minLng, double maxLat, double maxLng, double *lat,
                                           double *lng);
// A circle the backend sends as a closed 64-gon: shape 1, 65 points, last equal to first.
VELMORAMAPS_EXPORT bool isPolylineCirclePolygon(const NfzRecord &r);
VELMORAMAPS_EXPORT bool nfzRecordBboxValid(const NfzRecord &r);
// What a zone counts when uploaded: 4 for circles (sent as their box), else the ring's points.
VELMORAMAPS_EXPORT int uploadVertexCountForRecord(const NfzRecord &r);

} // namespace nfzgeo
