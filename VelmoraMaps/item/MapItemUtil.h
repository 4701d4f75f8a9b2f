#pragma once

// Helpers the map marks share; not part of the library's interface.

#include <QtGlobal>

#include <cmath>

class MapGraphicsView;
class QGraphicsItem;

namespace MapItemUtil {

// A heading reduced by whole turns, keeping its sign (725.5 gives 5.5, -370 gives -10). NaN for
// a value that is not finite: callers ignore it rather than turn the mark to nowhere.
inline double wrapHeading(double degrees)
{
    return std::isfinite(degrees) ? std::fmod(degrees, 360.0) : qQNaN();
}

// Moves the item to the view's scene point for the position.
void moveToPosition(QGraphicsItem *item, const MapGraphicsView *view, double latitude, double longitude);

} // namespace MapItemUtil
