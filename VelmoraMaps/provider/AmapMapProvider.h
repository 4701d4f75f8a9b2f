/*
 * Declares the Amap implementation of the map provider interface, whose methods cover datum
 * shifts, Mercator conversion, tile numbering and tile addresses. A WGS-84 point goes through
 * fromWgs84 first, and the other methods then work on its result; toWgs84 leads back at the end.
 */
#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/provider/IMapProvider.h"

// Amap tiles: GCJ-02 datum, spherical Web Mercator, the usual tile scheme with rows growing
// southward from the north-west corner of the world.
class VELMORAMAPS_EXPORT AmapMapProvider : public IMapProvider
{
public:
    AmapMapProvider();

    QString displayName() const override;
    QString cacheRootPath() const override;
    MapProviderType providerType() const override;
    int minZoomLevel() const override;
    int maxZoomLevel() const override;

    LatLngPoint fromWgs84(const LatLngPoint &wgs84) const override;
    LatLngPoint toWgs84(const LatLngPoint &point) const override;
    QPointF latLngToMercator(const LatLngPoint &point) const override;
    LatLngPoint mercatorToLatLng(const QPointF &mercator) const override;

    QString tileUrl(int x, int y, int z, TILETYPE type) const override;
    QString tileCachePath(int x, int y, int z, TILETYPE type) const override;

    std::unique_ptr<KovAbstractProjections> createProjection() const override;

    void latLngToTile(double lat, double lon, int z, int &x, int &y) const override;
    void tileToLatLng(int x, int y, int z, double &lat, double &lon) const override;
    // dx grows eastward and dy northward, in pixels at zoom z.
    void pixelOffsetFromTileCenter(const LatLngPoint &point, int x, int y, int z, double &dx,
                                   double &dy) const override;
    // A positive dx moves the point east, a positive dy south.
    LatLngPoint offsetLatLngByPixels(const LatLngPoint &point, double dx, double dy, int z) const override;
    void metersToPixels(double mx, double my, int z, double &px, double &py) const override;
    LatLngPoint tilePixelToLatLng(int x, int y, double px, double py, int z) const override;

private:
    // Set in the constructor and only read afterwards, as the root tileCachePath passes on.
    QString m_cacheRoot;
};
