/*
 * Turns zone circles into boxes in degrees, tells closed 64-gon circles from ordinary rings and
 * counts the vertices a zone adds to an upload, each function working from its arguments alone.
 */
#include "VelmoraMaps/nfz/NfzGeo.h"

#include "VelmoraMaps/nfz/NfzRecord.h"

#include <algorithm>
#include <cmath>

namespace {

// Relative equality at 1e-12; unlike qFuzzyCompare it needs no special case, and 0 equals only 0.
bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

} // namespace

namespace nfzgeo {

void bboxFromCircle(double lat, double lng, double radiusMeters, double &minLat, double &maxLat, double &minLng,
                    double &maxLng)
{
    const double dLat = radiusMeters / kMetersPerDegree;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees c is 0.5, so a
    // radius of 1113.2 m gives a dLat of 0.01 and a dLng of 0.02.
    const double c = std::max(std::abs(std::cos(lat * M_PI / 180.0)), 1e-9);
    const double dLng = radiusMeters / (c * kMetersPerDegree);
    minLat = lat - dLat;
    maxLat = lat + dLat;
    minLng = lng - dLng;
    maxLng = lng + dLng;
}

void bboxToFourVertices(double minLat, double minLng, double maxLat, double maxLng, double *lat, double *lng)
{
    lat[0] = minLat;
    lng[0] = minLng;
    lat[1] = minLat;
    lng[1] = maxLng;
    lat[2] = maxLat;
    lng[2] = maxLng;
    lat[3] = maxLat;
    lng[3] = minLng;
}

bool isPolylineCirclePolygon(const NfzRecord &r)
{
    if (r.shape != 1 || r.ring.size() != 65)
        return false;
    const QPointF &first = r.ring.first();
    const QPointF &last = r.ring.last();
    return fuzzyEqual(first.x(), last.x()) && fuzzyEqual(first.y(), last.y());
}

bool nfzRecordBboxValid(const NfzRecord &r)
{
    // Strict on both axes, so the all-zero default box fails, as does one without width or height.
    return r.maxLat > r.minLat && r.maxLng > r.minLng;
}

int uploadVertexCountForRecord(const NfzRecord &r)
{
    if (r.shape == 0 || isPolylineCirclePolygon(r))
        return 4;
    return static_cast<int>(r.ring.size());
}

} // namespace nfzgeo
