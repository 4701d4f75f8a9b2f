#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/view/MapViewTypes.h"

#include <QPoint>
#include <QtGlobal>

class MapGraphicsView;
class QMouseEvent;

// What the map view hands its mouse events to. The key mask has bit 0 set while Control is held
// and bit 1 while Shift is held. A processor appends itself to the view's list when it attaches
// (setMapView) and must take itself off (MapGraphicsView::removeDataProcesser) before it goes.
class VELMORAMAPS_EXPORT IMapDataProcesser
{
public:
    virtual ~IMapDataProcesser();

    virtual void processMousePress(MapOpType opType, quint8 keyMask, QMouseEvent *event) = 0;
    // delta: movement since the previous move, (0, 0) unless the left button is held.
    virtual void processMouseMove(MapOpType opType, quint8 keyMask, const QPoint &delta, bool leftHeld,
                                  QMouseEvent *event) = 0;
    virtual void processMouseRelease(MapOpType opType, quint8 keyMask, QMouseEvent *event) = 0;
    virtual void processMouseDoubleClick(MapOpType opType, quint8 keyMask, QMouseEvent *event) = 0;
    virtual void setMapView(MapGraphicsView *view) = 0;
};
