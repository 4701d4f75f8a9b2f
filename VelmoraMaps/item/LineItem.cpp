/*
 * Draws the straight line between two pin tips as a diagonal of the box they span. The end points
 * are read from the pins at each call, not stored, so only the item's position can go stale:
 * updatePos() has to follow a pin's move.
 */
#include "VelmoraMaps/item/LineItem.h"

#include "VelmoraMaps/item/BitmapItem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

LineItem::LineItem(BitmapItem *startItem, BitmapItem *endItem, ITEMTYPE type)
    : m_startItem(startItem)
    , m_endItem(endItem)
{
    setItemType(type);
}

QRectF LineItem::boundingRect() const
{
    if (!m_startItem || !m_endItem)
        return QRectF();
    const QPointF start = m_startItem->tipScenePos();
    const QPointF end = m_endItem->tipScenePos();
    return QRectF(0, 0, std::fabs(start.x() - end.x()), std::fabs(start.y() - end.y()));
}

void LineItem::updatePos()
{
    if (!m_startItem || !m_endItem)
        return;
    prepareGeometryChange();
    const QPointF start = m_startItem->tipScenePos();
    const QPointF end = m_endItem->tipScenePos();
    setPos(std::min(start.x(), end.x()), std::min(start.y(), end.y()));
}

void LineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_startItem || !m_endItem)
        return;
    painter->setPen(QPen(QColor(250, 150, 30, 255), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF start = m_startItem->tipScenePos();
    const QPointF end = m_endItem->tipScenePos();
    const QRectF box = boundingRect();
    // Scene y grows downwards. Tips (10, 10) and (40, 30) fall, so the line runs from (0, 0) to
    // (30, 20); tips (10, 30) and (40, 10) rise, giving (0, 20) to (30, 0).
    const bool falling = (start.y() < end.y() && start.x() < end.x()) || (start.y() > end.y() && end.x() < start.x());
    if (falling)
        painter->drawLine(QPointF(0, 0), QPointF(box.width(), box.height()));
    else
        painter->drawLine(QPointF(0, box.height()), QPointF(box.width(), 0));
}
