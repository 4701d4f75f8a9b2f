/*
 * Turns two geographic ends into scene points and draws the line between them. Both coordinate
 * setters go through refreshPos(), which recomputes both ends, so the painted line and the
 * bounding rectangle use the same mapping.
 */
#include "VelmoraMaps/item/RadarTargetInterceptorLineItem.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QPainter>

RadarTargetInterceptorLineItem::RadarTargetInterceptorLineItem(MapGraphicsView *view)
    : m_view(view)
    , m_linePen(QColor(255, 209, 102), 2, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin)
{
    setItemType(ITEM_POLYGON_LAYER);
}

RadarTargetInterceptorLineItem::~RadarTargetInterceptorLineItem() = default;

void RadarTargetInterceptorLineItem::setTargetCoord(double latitude, double longitude)
{
    m_targetLat = latitude;
    m_targetLon = longitude;
    refreshPos();
}

void RadarTargetInterceptorLineItem::setInterceptorCoord(double latitude, double longitude)
{
    m_interceptorLat = latitude;
    m_interceptorLon = longitude;
    refreshPos();
}

void RadarTargetInterceptorLineItem::setLinePen(const QPen &pen)
{
    m_linePen = pen;
    update();
}

void RadarTargetInterceptorLineItem::refreshPos()
{
    if (!m_view)
        return;
    // Must come before the scene points change, because boundingRect() is derived from them and
    // the scene needs the old area to clear it.
    prepareGeometryChange();
    updateScenePoints();
    update();
}

void RadarTargetInterceptorLineItem::updateScenePoints()
{
    // Uses m_view unchecked; refreshPos() has tested it before calling.
    m_view->getScenePtFromGPS(m_targetLat, m_targetLon, &m_targetScenePt);
    m_view->getScenePtFromGPS(m_interceptorLat, m_interceptorLon, &m_interceptorScenePt);
}

QRectF RadarTargetInterceptorLineItem::boundingRect() const
{
    // The ends can lie in any order, so the rectangle is normalized before the margin for the pen
    // is added: (100, 50) and (40, 90) give x 34 to 106 and y 44 to 96.
    return QRectF(m_targetScenePt, m_interceptorScenePt).normalized().adjusted(-6, -6, 6, 6);
}

void RadarTargetInterceptorLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(m_linePen);
    painter->drawLine(m_targetScenePt, m_interceptorScenePt);
}
