#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/provider/LatLngPoint.h"
#include "VelmoraMaps/provider/MapTypes.h"

#include <QPointF>
#include <QString>

#include <memory>

class KovAbstractProjections;

// One tile service: its datum, its Mercator projection, its tile numbering, its URLs and its
// cache layout. Mercator points are QPointF (x metres east, y metres north). Providers hold no
// state besides their cache root and may be used from any thread; they are made by
// createMapProvider and shared by the view, its image loader and its download controller.
class VELMORAMAPS_EXPORT IMapProvider
{
public:
    virtual ~IMapProvider();

    virtual QString displayName() const = 0;
    virtual QString cacheRootPath() const = 0;
    virtual MapProviderType providerType() const = 0;
    virtual int minZoomLevel() const = 0;
    virtual int maxZoomLevel() const = 0;

    virtual LatLngPoint fromWgs84(const LatLngPoint &wgs84) const = 0;
    virtual LatLngPoint toWgs84(const LatLngPoint &point) const = 0;
    virtual QPointF latLngToMercator(const LatLngPoint &point) const = 0;
    virtual LatLngPoint mercatorToLatLng(const QPointF &mercator) const = 0;

    // Empty for a tile type other than 0, 1 and 2. Cache paths are built from numbers only.
    virtual QString tileUrl(int x, int y, int z, TILETYPE type) const = 0;
    virtual QString tileCachePath(int x, int y, int z, TILETYPE type) const = 0;

    virtual std::unique_ptr<KovAbstractProjections> createProjection() const = 0;

    // The tile that contains the point (provider datum).
    virtual void latLngToTile(double lat, double lon, int z, int &x, int &y) const = 0;
    // The tile's top-left (north-west) corner.
    virtual void tileToLatLng(int x, int y, int z, double &lat, double &lon) const = 0;
    // Pixels from the centre of tile (x, y) to the point: dx to the east, dy to the north.
    virtual void pixelOffsetFromTileCenter(const LatLngPoint &point, int x, int y, int z, double &dx,
                                           double &dy) const = 0;
    // The point moved dx pixels east and dy pixels south (screen direction).
    virtual LatLngPoint offsetLatLngByPixels(const LatLngPoint &point, double dx, double dy, int z) const = 0;
    virtual void metersToPixels(double mx, double my, int z, double &px, double &py) const = 0;
    // Pixel (px east, py downward) of tile (x, y), counted from its top-left corner.
    virtual LatLngPoint tilePixelToLatLng(int x, int y, double px, double py, int z) const = 0;
};

// A new provider of the given type; types without a provider of their own get Baidu.
VELMORAMAPS_EXPORT std::shared_ptr<IMapProvider> createMapProvider(MapProviderType type);
