/*
 * Projects a position through the view and places the item there; item and view must not be null.
 */
#include "VelmoraMaps/item/MapItemUtil.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QGraphicsItem>

void MapItemUtil::moveToPosition(QGraphicsItem *item, const MapGraphicsView *view, double latitude, double longitude)
{
    QPointF pt;
    view->getScenePtFromGPS(latitude, longitude, &pt);
    item->setPos(pt);
}
