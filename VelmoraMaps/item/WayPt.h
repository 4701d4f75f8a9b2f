#pragma once

#include <QMetaType>
#include <QtGlobal>

// One waypoint of the map's waypoint layer, passed and stored by value. The scene position must
// agree with the view's conversion of (lat, lon); callers compute it before appending, and the
// layer recomputes it when the view re-projects.
struct WayPt
{
    double lon = 0.0;    // degrees, WGS-84
    double lat = 0.0;    // degrees, WGS-84
    double alt = 50.0;   // carried along; the layer never reads it
    quint8 nextWpNo = 0; // following waypoint, as resortWps numbers them
    double sceneX = 0.0;
    double sceneY = 0.0;
};

// Waypoint edit operations, registered with the meta-type system by the map view.
enum WPT_EDIT_TYPE : int {
    WPT_EDIT_NONE = 0,
    WPT_EDIT_ADD = 1,
    WPT_EDIT_MOVE = 2,
    WPT_EDIT_DELETE = 3,
};

Q_DECLARE_METATYPE(WPT_EDIT_TYPE)
