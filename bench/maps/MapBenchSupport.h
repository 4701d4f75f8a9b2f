#pragma once

// A grid of tiles written straight into the tile cache, for the map benchmarks that pan over
// cached tiles.

#include "VelmoraMaps/provider/IMapProvider.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace MapBenchSupport {

// cols x 9 satellite tiles of one image around the position, in the cache under the home folder.
inline void writeTileGrid(MapProviderType type, int cols, int level, double lat, double lon, const QByteArray &bytes)
{
    const auto provider = createMapProvider(type);
    const LatLngPoint p = provider->fromWgs84({lat, lon});
    int cx = 0;
    int cy = 0;
    provider->latLngToTile(p.lat, p.lng, level, cx, cy);
    for (int dx = -cols / 2; dx <= cols / 2; ++dx) {
        for (int dy = -4; dy <= 4; ++dy) {
            const QString path = provider->tileCachePath(cx + dx, cy + dy, level, TILE_SATEMAP);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
    }
}

} // namespace MapBenchSupport
