#pragma once

#include <QMetaType>

// The tile services the map can show.
enum class MapProviderType : int {
    Baidu = 0,
    Amap = 1,
    OpenStreetMap = 2, // not served yet; the factory falls back on Baidu
};

// The tile layers. Any other value yields an empty URL and cache path.
enum TILETYPE : int {
    TILE_SATEMAP = 0, // satellite images
    TILE_MAP = 1,     // ordinary street map
    TILE_ROADMAP = 2, // transparent road and label overlay drawn over satellite tiles
};

Q_DECLARE_METATYPE(TILETYPE)
Q_DECLARE_METATYPE(MapProviderType)
