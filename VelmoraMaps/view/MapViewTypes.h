#pragma once

// How large the map view's tile grid is: Standard is 9 x 9 tiles (2304 x 2304 scene pixels);
// Extended, like every value other than 1, is 17 x 9 (4352 x 2304).
enum class MapSceneRangeType : int {
    Standard = 1,
    Extended = 2,
};

// What a left drag does: Browse pans the map; EditWaypoints pans only while Ctrl is held.
enum class MapOpType : int {
    Browse = 0,
    EditWaypoints = 1,
};
