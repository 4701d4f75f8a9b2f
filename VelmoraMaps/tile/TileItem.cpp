/*
 * Stores a tile's pictures and its place in the map and in the scene, and paints the base picture
 * with the road overlay on top. Only the two picture setters ask for a repaint; painting does not
 * use the positions.
 */
#include "VelmoraMaps/tile/TileItem.h"

#include <QPainter>

TileItem::TileItem()
{
    setItemType(ITEM_TILE);
}

void TileItem::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    update();
}

void TileItem::setRoadPixmap(const QPixmap &pixmap)
{
    m_roadPixmap = pixmap;
    update();
}

void TileItem::setMapColRow(int level, int col, int row)
{
    m_level = level;
    m_mapCol = col;
    m_mapRow = row;
}

void TileItem::setSceneColRow(int sceneCol, int sceneRow)
{
    m_sceneCol = sceneCol;
    m_sceneRow = sceneRow;
}

void TileItem::setMapLatLngBox(double lon1, double lat1, double lon2, double lat2)
{
    m_lon1 = lon1;
    m_lat1 = lat1;
    m_lon2 = lon2;
    m_lat2 = lat2;
}

QRectF TileItem::boundingRect() const
{
    // The 256-pixel tile with half a pixel of margin on each side, from -0.5 to 256.5.
    return QRectF(-0.5, -0.5, 257, 257);
}

void TileItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_pixmap.isNull())
        painter->drawPixmap(QRectF(QPointF(0, 0), m_pixmap.size()), m_pixmap, QRectF(m_pixmap.rect()));
    // Drawn second so that it lies over the base picture.
    if (!m_roadPixmap.isNull() && m_tileType == TILE_ROADMAP)
        painter->drawPixmap(QRectF(QPointF(0, 0), m_roadPixmap.size()), m_roadPixmap, QRectF(m_roadPixmap.rect()));
}
