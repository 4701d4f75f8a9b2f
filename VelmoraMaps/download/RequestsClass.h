#pragma once

#include "VelmoraMaps/provider/MapTypes.h"
#include "VelmoraMaps/tile/TileInfo.h"

#include <QString>

// One tile download, copied into the queues and into the completion callback.
struct RequestsClass
{
    QString url;      // tile URL from the provider
    QString filePath; // the tile's cache file, where the download ends up
    TileInfo tile;    // the tile as requested
    TILETYPE type = TILE_SATEMAP;
};
