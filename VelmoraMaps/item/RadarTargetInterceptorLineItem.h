#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"

#include <QPen>
#include <QPointF>
#include <QPointer>

class MapGraphicsView;

// A dashed line from a radar target to its interceptor. It does not follow the view by itself:
// its owner calls refreshPos() after the view zoomed or panned. The item stays at the scene
// origin and draws scene points as its own. GUI thread only.
class VELMORAMAPS_EXPORT RadarTargetInterceptorLineItem : public CustomGraphicItem
{
public:
    explicit RadarTargetInterceptorLineItem(MapGraphicsView *view);
    ~RadarTargetInterceptorLineItem() override;

    void setTargetCoord(double latitude, double longitude);
    void setInterceptorCoord(double latitude, double longitude);
    void setLinePen(const QPen &pen);
    QPen linePen() const { return m_linePen; }
    void refreshPos();

    QPointF targetScenePoint() const { return m_targetScenePt; }
    QPointF interceptorScenePoint() const { return m_interceptorScenePt; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    void updateScenePoints();

    QPointer<MapGraphicsView> m_view;
    double m_targetLat = 0.0;
    double m_targetLon = 0.0;
    double m_interceptorLat = 0.0;
    double m_interceptorLon = 0.0;
    QPointF m_targetScenePt;
    QPointF m_interceptorScenePt;
    QPen m_linePen;
};
