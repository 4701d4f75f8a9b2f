#pragma once

#include <QMetaType>

// A tile on its way through the download and back to the map view.
struct TileInfo
{
    int sceneidx = 0; // grid index of the tile item in the map view
    int x = 0;        // tile column
    int y = 0;        // tile row
    int z = 0;        // zoom level

    bool operator==(const TileInfo &o) const { return sceneidx == o.sceneidx && x == o.x && y == o.y && z == o.z; }
    bool operator!=(const TileInfo &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(TileInfo)
