/*
 * Declares the Baidu implementation of the provider interface, with the same calls as Amap's. Its
 * points, Mercator metres and tile numbers are its own, though: a tile number from one provider
 * names a different place in the other, and a point passes between them through toWgs84 of the one
 * and fromWgs84 of the other.
 */
#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/provider/IMapProvider.h"

// Baidu tiles: BD-09 datum, Baidu's own banded Mercator, tile rows growing northward from the
// Mercator origin.
class VELMORAMAPS_EXPORT BaiduMapProvider : public IMapProvider
{
public:
    BaiduMapProvider();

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
    // dx grows eastward and dy northward from the tile's centre.
    void pixelOffsetFromTileCenter(const LatLngPoint &point, int x, int y, int z, double &dx,
                                   double &dy) const override;
    // A positive dy moves the point south.
    LatLngPoint offsetLatLngByPixels(const LatLngPoint &point, double dx, double dy, int z) const override;
    void metersToPixels(double mx, double my, int z, double &px, double &py) const override;
    LatLngPoint tilePixelToLatLng(int x, int y, double px, double py, int z) const override;

private:
    // Fixed at construction, and a different folder from Amap's, so equal tile numbers do not
    // collide.
    QString m_cacheRoot;
};
