/*
 * Turns a waypoint number into a canvas index and passes on the canvas's answer.
 */
#include "app/map/RynWayPointsRelationDataQueryImpl.h"

#include "app/map/MapCanvasWidget.h"

RynWayPointsRelationDataQueryImpl::RynWayPointsRelationDataQueryImpl(QObject *canvas) : m_canvas(canvas) {}

RynWayPointsRelationDataQueryImpl::~RynWayPointsRelationDataQueryImpl() = default;

KovWayPointInfo RynWayPointsRelationDataQueryImpl::queryWayPointInfo(uchar wayPointNumber)
{
    if (wayPointNumber == 0)
        return {};
    auto *canvas = qobject_cast<MapCanvasWidget *>(m_canvas.data());
    if (!canvas)
        return {};
    // Number 1 becomes index 0; number 0 would become -1, hence the early return.
    return canvas->wayPointInfo(wayPointNumber - 1);
}
