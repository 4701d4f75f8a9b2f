/*
 * Converts between latitude/longitude, spherical Mercator metres, tile numbers and pixels, and
 * builds tile URLs and cache paths. Apart from fromWgs84 and toWgs84 no method shifts the datum,
 * so callers pass points already in the provider's own datum. Tile rows count southward from the
 * north edge while Mercator y grows northward, so vertical signs need care in each conversion. The
 * cache root is the only state kept.
 */
#include "VelmoraMaps/provider/AmapMapProvider.h"

#include "VelmoraMaps/projection/KovBd09Projections.h"
#include "VelmoraMaps/provider/MapDatum.h"
#include "VelmoraMaps/provider/MapTileHosts.h"
#include "VelmoraMaps/provider/MapTilePaths.h"

#include <QDir>

#include <cmath>

namespace {

constexpr double kAmapPi = 3.141592653589793;
constexpr double kEarthRadius = 6378137.0;
// Equals 2 * pi * kEarthRadius; the two must change together, or resolutionAt would no longer
// match the metres of latLngToMercator.
constexpr double kEquator = 40075016.68557849;

// Tiles across the world at zoom z.
double tilesAt(int z)
{
    return std::ldexp(1.0, z);
}

// Metres per pixel at zoom z.
double resolutionAt(int z)
{
    return kEquator / (tilesAt(z) * 256.0);
}

// Inverse Mercator for a row that may have a fraction: t runs from pi at row 0 to -pi at row n,
// and atan(sinh(t)) is the latitude. Row 0 gives about 85.05 degrees, row n / 2 the equator.
double latFromTileRow(double fractionalRow, double n)
{
    const double t = (1.0 - 2.0 * fractionalRow / n) * kAmapPi;
    return std::atan((std::exp(t) - std::exp(-t)) / 2.0) * 180.0 / kAmapPi;
}

} // namespace

AmapMapProvider::AmapMapProvider() : m_cacheRoot(QDir::homePath() + QStringLiteral("/MapTiles/Amap")) {}

QString AmapMapProvider::displayName() const
{
    return QStringLiteral("高德地图");
}

QString AmapMapProvider::cacheRootPath() const
{
    return m_cacheRoot;
}

MapProviderType AmapMapProvider::providerType() const
{
    return MapProviderType::Amap;
}

int AmapMapProvider::minZoomLevel() const
{
    return 5;
}

int AmapMapProvider::maxZoomLevel() const
{
    return 18;
}

LatLngPoint AmapMapProvider::fromWgs84(const LatLngPoint &wgs84) const
{
    return MapDatum::wgs84ToGcj02(wgs84, MapDatum::ChinaBox::EitherOutside);
}

LatLngPoint AmapMapProvider::toWgs84(const LatLngPoint &point) const
{
    return MapDatum::gcj02ToWgs84(point, MapDatum::ChinaBox::EitherOutside);
}

QPointF AmapMapProvider::latLngToMercator(const LatLngPoint &point) const
{
    return {point.lng * kEarthRadius * kAmapPi / 180.0,
            std::log(std::tan(point.lat * kAmapPi / 360.0 + kAmapPi / 4.0)) * kEarthRadius};
}

LatLngPoint AmapMapProvider::mercatorToLatLng(const QPointF &mercator) const
{
    return {(2.0 * std::atan(std::exp(mercator.y() / kEarthRadius)) - kAmapPi / 2.0) * 180.0 / kAmapPi,
            mercator.x() / kEarthRadius * 180.0 / kAmapPi};
}

QString AmapMapProvider::tileUrl(int x, int y, int z, TILETYPE type) const
{
    const MapTileHosts hosts = MapTileHosts::current();
    switch (type) {
    case TILE_SATEMAP:
        return MapTilePaths::url(hosts.amapSatellite, QStringLiteral("/appmaptile?style=6&x=%1&y=%2&z=%3"), x, y, z);
    case TILE_MAP:
        return MapTilePaths::url(
            hosts.amapMap, QStringLiteral("/appmaptile?lang=zh_cn&size=1&scale=1&style=7&x=%1&y=%2&z=%3"), x, y, z);
    case TILE_ROADMAP:
        // The road overlay comes from the satellite host too, told apart by style=8 instead of
        // style=6.
        return MapTilePaths::url(hosts.amapSatellite, QStringLiteral("/appmaptile?style=8&x=%1&y=%2&z=%3"), x, y, z);
    }
    return QString();
}

// cachePath takes z before x and y, whereas url takes z last; all three are ints, so a mix-up
// would still compile.
QString AmapMapProvider::tileCachePath(int x, int y, int z, TILETYPE type) const
{
    switch (type) {
    case TILE_SATEMAP:
        return MapTilePaths::cachePath(m_cacheRoot, QStringLiteral("amap_satemap"), z, x, y, QStringLiteral("png"));
    case TILE_MAP:
        return MapTilePaths::cachePath(m_cacheRoot, QStringLiteral("amap_map"), z, x, y, QStringLiteral("png"));
    case TILE_ROADMAP:
        return MapTilePaths::cachePath(m_cacheRoot, QStringLiteral("amap_roadmap"), z, x, y, QStringLiteral("png"));
    }
    return QString();
}

std::unique_ptr<KovAbstractProjections> AmapMapProvider::createProjection() const
{
    return std::make_unique<KovBd09Projections>();
}

void AmapMapProvider::latLngToTile(double lat, double lon, int z, int &x, int &y) const
{
    const double n = tilesAt(z);
    // At z = 5, n is 32: longitude 116.4 gives 26.3 (column 26) and latitude 39.9 gives 12.1 (row
    // 12). Nothing is clamped before floorToInt, and longitude 180 yields n, one past the last
    // column.
    x = MapDatum::floorToInt((lon + 180.0) / 360.0 * n);
    const double phi = lat * kAmapPi / 180.0;
    y = MapDatum::floorToInt((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kAmapPi) * 0.5 * n);
}

void AmapMapProvider::tileToLatLng(int x, int y, int z, double &lat, double &lon) const
{
    const double n = tilesAt(z);
    lon = x / n * 360.0 - 180.0;
    lat = latFromTileRow(y, n);
}

void AmapMapProvider::pixelOffsetFromTileCenter(const LatLngPoint &point, int x, int y, int z, double &dx,
                                                double &dy) const
{
    // The centre goes through latitude and longitude so that both points meet in Mercator metres;
    // dy comes out positive north of the centre, the opposite of offsetLatLngByPixels.
    const LatLngPoint centre = tilePixelToLatLng(x, y, 128.0, 128.0, z);
    const QPointF m = latLngToMercator(point);
    const QPointF mc = latLngToMercator(centre);
    const double r = resolutionAt(z);
    dx = (m.x() - mc.x()) / r;
    dy = (m.y() - mc.y()) / r;
}

LatLngPoint AmapMapProvider::offsetLatLngByPixels(const LatLngPoint &point, double dx, double dy, int z) const
{
    const QPointF m = latLngToMercator(point);
    const double r = resolutionAt(z);
    return mercatorToLatLng({m.x() + r * dx, m.y() - r * dy});
}

void AmapMapProvider::metersToPixels(double mx, double my, int z, double &px, double &py) const
{
    const double r = resolutionAt(z);
    px = mx / r;
    py = my / r;
}

LatLngPoint AmapMapProvider::tilePixelToLatLng(int x, int y, double px, double py, int z) const
{
    const double n = tilesAt(z);
    const double lon = (x * 256.0 + px) / (n * 256.0) * 360.0 - 180.0;
    // Dividing by 256 turns the pixel row into a fractional tile row: y = 12 with py = 128 becomes
    // 12.5.
    return {latFromTileRow((y * 256.0 + py) / 256.0, n), lon};
}
