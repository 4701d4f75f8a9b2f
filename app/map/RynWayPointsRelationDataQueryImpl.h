#pragma once

#include "VelmoraCore/route/RynAbstractWayPointsRelationDataQuery.h"

#include <QObject>
#include <QPointer>

// Answers the waypoint table's leg questions from the map canvas, which computes the legs as it
// draws the route. Watches the canvas through a guarded pointer: once the canvas is gone every
// answer is the empty leg. GUI thread only.
class RynWayPointsRelationDataQueryImpl : public RynAbstractWayPointsRelationDataQuery
{
public:
    // canvas: the MapCanvasWidget that answers.
    explicit RynWayPointsRelationDataQueryImpl(QObject *canvas);
    ~RynWayPointsRelationDataQueryImpl() override;

    // The leg from the waypoint numbered wayPointNumber (from 1) to the next one.
    KovWayPointInfo queryWayPointInfo(uchar wayPointNumber) override;

private:
    QPointer<QObject> m_canvas;
};
