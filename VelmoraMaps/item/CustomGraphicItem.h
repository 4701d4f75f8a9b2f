#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

#include <QGraphicsItem>

// What a map item is. The map view moves only tiles when the map is panned, looks only at tiles
// to turn a scene point into a position, and ignores tiles when deciding whether a pan needs a
// reload.
enum ITEMTYPE : int {
    ITEM_TILE = 0,
    ITEM_WAYPOINT_LAYER = 1,
    ITEM_POLYGON_LAYER = 2,
    ITEM_UAV = 1001,
    ITEM_HOME = 1002,
    ITEM_RADAR_TARGET = 1003,
    ITEM_RADAR_GAUGE = 1004,
};

// Base of every item the map view and its layers put into the scene. GUI thread.
class VELMORAMAPS_EXPORT CustomGraphicItem : public QGraphicsItem
{
public:
    CustomGraphicItem();
    ~CustomGraphicItem() override;

    ITEMTYPE getItemType() const { return m_itemType; }
    void setItemType(ITEMTYPE type) { m_itemType = type; }
    void setScenePos(const QPointF &pos) { setPos(pos); }

private:
    // No type until the subclass or its owner sets one, so an untyped item is never taken for a
    // tile.
    ITEMTYPE m_itemType = static_cast<ITEMTYPE>(-1);
};
