/*
 * Does the coordinate and tile arithmetic for Baidu maps, where Mercator metres come from fitted
 * polynomials instead of a closed formula. latLngToMercator and mercatorToLatLng each pick a table
 * row by band and run it through convert; the tile and pixel methods build on these two and on
 * scaleAt. Tiles count from the Mercator origin, columns eastward and rows northward, so their
 * numbers can be negative. Only fromWgs84 and toWgs84 shift the datum.
 */
#include "VelmoraMaps/provider/BaiduMapProvider.h"

#include "VelmoraMaps/projection/KovBd09Projections.h"
#include "VelmoraMaps/provider/MapDatum.h"
#include "VelmoraMaps/provider/MapTileHosts.h"
#include "VelmoraMaps/provider/MapTilePaths.h"

#include <QDir>

#include <cmath>

namespace {

// Baidu's Mercator is a set of polynomial fits, one row per latitude band. A row holds
// c0..c9: x' = (c0 + c1 |u|) sign(u); y' = (c2 + c3 t + ... + c8 t^6) sign(v) with t = |v| / c9.
using Row = double[10];

// Lower edges of the bands in degrees; entry i belongs to row i of kLatLngToMercator, so order and
// length must match. The search takes the first edge not above the latitude, which relies on the
// falling order.
constexpr double kLatBands[6] = {75, 60, 45, 30, 15, 0};
constexpr Row kLatLngToMercator[6] = {
    {-0.0015702102444, 111320.7020616939, 1704480524535203.0, -1.033898737604234e+16, 2.611266785660388e+16,
     -3.51496691766537e+16, 2.659570071840392e+16, -1.072501245418824e+16, 1800819912950474.0, 82.5},
    {0.0008277824516172526, 111320.7020463578, 647795574.6671607, -4082003173.641316, 10774905663.51142,
     -15171875531.51559, 12053065338.62167, -5124939663.577472, 913311935.9512032, 67.5},
    {0.00337398766765, 111320.7020202162, 4481351.045890365, -23393751.19931662, 79682215.47186455, -115964993.2797253,
     97236711.15602145, -43661946.33752821, 8477230.501135234, 52.5},
    {0.00220636496208, 111320.7020209128, 51751.86112841131, 3796837.749470245, 992013.7397791013, -1221952.21711287,
     1340652.697009075, -620943.6990984312, 144416.9293806241, 37.5},
    {-0.0003441963504368392, 111320.7020576856, 278.2353980772752, 2485758.690035394, 6070.750963243378,
     54821.18345352118, 9540.606633304236, -2710.55326746645, 1405.483844121726, 22.5},
    {-0.0003218135878613132, 111320.7020701615, 0.00369383431289, 823725.6402795718, 0.46104986909093,
     2351.343141331292, 1.58060784298199, 8.77738589078284, 0.37238884252424, 7.45},
};

// The same pairing for the way back, with edges in Mercator metres: y = 4825923 is below the first
// three and stops at 3481989.83, row 3.
constexpr double kMercatorBands[6] = {12890594.86, 8362377.87, 5591021, 3481989.83, 1678043.12, 0};
constexpr Row kMercatorToLatLng[6] = {
    {1.410526172116255e-08, 8.98305509648872e-06, -1.9939833816331, 200.9824383106796, -187.2403703815547,
     91.6087516669843, -23.38765649603339, 2.57121317296198, -0.03801003308653, 17337981.2},
    {-7.435856389565537e-09, 8.983055097726239e-06, -0.78625201886289, 96.32687599759846, -1.85204757529826,
     -59.36935905485877, 47.40033549296737, -16.50741931063887, 2.28786674699375, 10260144.86},
    {-3.030883460898826e-08, 8.98305509983578e-06, 0.30071316287616, 59.74293618442277, 7.357984074871,
     -25.38371002664745, 13.45380521110908, -3.29883767235584, 0.32710905363475, 6856817.37},
    {-1.981981304930552e-08, 8.983055099779535e-06, 0.03278182852591, 40.31678527705744, 0.65659298677277,
     -4.44255534477492, 0.85341911805263, 0.12923347998204, -0.04625736007561, 4482777.06},
    {3.09191371068437e-09, 8.983055096812155e-06, 6.995724062e-05, 23.10934304144901, -0.00023663490511,
     -0.6321817810242, -0.00663494467273, 0.03430082397953, -0.00466043876332, 2555164.4},
    {2.890871144776878e-09, 8.983055095805407e-06, -3.068298e-08, 7.47137025468032, -3.53937994e-06, -0.02145144861037,
     -1.234426596e-05, 0.00010322952773, -3.23890364e-06, 826088.5},
};

// Zero counts as positive, so u = 0 comes out of convert as c[0], a tiny offset, not as exactly 0.
double signOf(double w)
{
    return w < 0 ? -1.0 : 1.0;
}

// (u, v) through one row: longitude or Mercator x in u, latitude or Mercator y in v.
QPointF convert(double u, double v, const Row &c)
{
    // Both parts work on absolute values and put the sign back last. Longitude 116.404 and
    // latitude 39.915 with row 3 give t = 39.915 / 37.5 = 1.0644, x of about 12958175 and y of
    // about 4825923.
    const double x = (c[0] + c[1] * std::fabs(u)) * signOf(u);
    const double t = std::fabs(v) / c[9];
    const double y = (c[2] + t * (c[3] + t * (c[4] + t * (c[5] + t * (c[6] + t * (c[7] + t * c[8])))))) * signOf(v);
    return {x, y};
}

// Metres per pixel at zoom z.
double scaleAt(int z)
{
    // Exactly 1 at zoom 18 and halved by each further level: 64 at 12, 0.5 at 19.
    return std::ldexp(1.0, 18 - z);
}

} // namespace

BaiduMapProvider::BaiduMapProvider() : m_cacheRoot(QDir::homePath() + QStringLiteral("/MapTiles/BaiduMap")) {}

QString BaiduMapProvider::displayName() const
{
    return QStringLiteral("百度地图");
}

QString BaiduMapProvider::cacheRootPath() const
{
    return m_cacheRoot;
}

MapProviderType BaiduMapProvider::providerType() const
{
    return MapProviderType::Baidu;
}

int BaiduMapProvider::minZoomLevel() const
{
    return 5;
}

int BaiduMapProvider::maxZoomLevel() const
{
    return 19;
}

LatLngPoint BaiduMapProvider::fromWgs84(const LatLngPoint &wgs84) const
{
    // GCJ-02 is the step in between, so toWgs84 has to undo the two shifts in reverse order, with
    // the same ChinaBox value.
    return MapDatum::gcj02ToBd09(MapDatum::wgs84ToGcj02(wgs84, MapDatum::ChinaBox::BothOutside));
}

LatLngPoint BaiduMapProvider::toWgs84(const LatLngPoint &point) const
{
    return MapDatum::gcj02ToWgs84(MapDatum::bd09ToGcj02(point), MapDatum::ChinaBox::BothOutside);
}

QPointF BaiduMapProvider::latLngToMercator(const LatLngPoint &point) const
{
    // Southern latitudes find no band in the first search; the second one, run from the equator
    // band outward, always stops at the equator band. That is Baidu's own numbering, kept as is.
    int row = -1;
    // Latitude 39.915 is below 75, 60 and 45 and stops at 30, row 3. The equator matches the last
    // entry, so just negative latitudes and NaN leave the loop without a row.
    for (int i = 0; i < 6; ++i) {
        if (point.lat >= kLatBands[i]) {
            row = i;
            break;
        }
    }
    if (row < 0) {
        for (int i = 5; i >= 0; --i) {
            if (point.lat <= -kLatBands[i]) {
                row = i;
                break;
            }
        }
    }
    if (row < 0)
        row = 5; // NaN compares false everywhere
    return convert(point.lng, point.lat, kLatLngToMercator[row]);
}

LatLngPoint BaiduMapProvider::mercatorToLatLng(const QPointF &mercator) const
{
    int row = 5;
    // Compares |y|, so one pass serves both hemispheres; a NaN matches nothing and keeps row 5.
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(mercator.y()) >= kMercatorBands[i]) {
            row = i;
            break;
        }
    }
    const QPointF r = convert(mercator.x(), mercator.y(), kMercatorToLatLng[row]);
    // convert leaves longitude in x and latitude in y, while LatLngPoint takes latitude first.
    return {r.y(), r.x()};
}

QString BaiduMapProvider::tileUrl(int x, int y, int z, TILETYPE type) const
{
    const MapTileHosts hosts = MapTileHosts::current();
    switch (type) {
    case TILE_SATEMAP:
        return MapTilePaths::url(hosts.baiduSatellite,
                                 QStringLiteral("/it/u=x=%1;y=%2;z=%3;v=009;type=sate&fm=46&udt=20170712"), x, y, z);
    case TILE_MAP:
        return MapTilePaths::url(
            hosts.baiduMap, QStringLiteral("/onlinelabel/?qt=tile&x=%1&y=%2&z=%3&styles=pl&udt=20170712&scaler=1&p=1"),
            x, y, z);
    case TILE_ROADMAP:
        return MapTilePaths::url(hosts.baiduRoadOverlay,
                                 QStringLiteral("/tile/?qt=tile&x=%1&y=%2&z=%3&styles=sl&udt=20170712"), x, y, z);
    }
    return QString();
}

QString BaiduMapProvider::tileCachePath(int x, int y, int z, TILETYPE type) const
{
    switch (type) {
    case TILE_SATEMAP:
        return MapTilePaths::cachePath(m_cacheRoot, QStringLiteral("satemap"), z, x, y, QStringLiteral("jpg"));
    case TILE_MAP: return MapTilePaths::cachePath(m_cacheRoot, QStringLiteral("map"), z, x, y, QStringLiteral("jpg"));
    case TILE_ROADMAP:
        return MapTilePaths::cachePath(m_cacheRoot, QStringLiteral("roadmap"), z, x, y, QStringLiteral("png"));
    }
    return QString();
}

std::unique_ptr<KovAbstractProjections> BaiduMapProvider::createProjection() const
{
    return std::make_unique<KovBd09Projections>();
}

void BaiduMapProvider::latLngToTile(double lat, double lon, int z, int &x, int &y) const
{
    const QPointF m = latLngToMercator({lat, lon});
    const double s = scaleAt(z);
    // With x = 12958175 and y = 4825923 at zoom 12, s is 64 and the quotients are 790.9 and 294.6:
    // tile (790, 294). Rounding down matters west and south of the origin, where -0.3 belongs to
    // tile -1, not 0.
    x = MapDatum::floorToInt(m.x() / s / 256.0);
    y = MapDatum::floorToInt(m.y() / s / 256.0);
}

void BaiduMapProvider::tileToLatLng(int x, int y, int z, double &lat, double &lon) const
{
    const double s = scaleAt(z);
    // Row y spans y * 256 to (y + 1) * 256 pixels northward, so y + 1 is the top edge and the
    // result is the tile's north-west corner.
    const LatLngPoint p = mercatorToLatLng({x * 256.0 * s, (y + 1.0) * 256.0 * s});
    lat = p.lat;
    lon = p.lng;
}

void BaiduMapProvider::pixelOffsetFromTileCenter(const LatLngPoint &point, int x, int y, int z, double &dx,
                                                 double &dy) const
{
    const QPointF m = latLngToMercator(point);
    const double s = scaleAt(z);
    dx = (m.x() - (x * 256.0 * s + 128.0 * s)) / s;
    // The bracket is the tile's centre, half a tile below its top edge. For row 294 at zoom 12
    // that is 4825088, so y = 4825923 gives a dy of about 13, positive to the north.
    dy = (m.y() - ((y + 1.0) * 256.0 * s - 128.0 * s)) / s;
}

LatLngPoint BaiduMapProvider::offsetLatLngByPixels(const LatLngPoint &point, double dx, double dy, int z) const
{
    const QPointF m = latLngToMercator(point);
    const double s = scaleAt(z);
    return mercatorToLatLng({m.x() + s * dx, m.y() - s * dy});
}

void BaiduMapProvider::metersToPixels(double mx, double my, int z, double &px, double &py) const
{
    const double s = scaleAt(z);
    px = mx / s;
    py = my / s;
}

LatLngPoint BaiduMapProvider::tilePixelToLatLng(int x, int y, double px, double py, int z) const
{
    const double s = scaleAt(z);
    // py counts down from the top edge, hence the minus: 0 is the northern edge and 256 the
    // southern one.
    return mercatorToLatLng({(x * 256.0 + px) * s, ((y + 1.0) * 256.0 - py) * s});
}
