#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"
#include "VelmoraMaps/provider/MapTypes.h"

#include <QPixmap>

// One 256-pixel tile in the scene: a base image and, over satellite images, a transparent road
// overlay. Created by the map view the first time its grid index gets an image, owned by the
// scene, reused for every later load. GUI thread.
class VELMORAMAPS_EXPORT TileItem : public CustomGraphicItem
{
public:
    TileItem();

    void setPixmap(const QPixmap &pixmap);
    void setRoadPixmap(const QPixmap &pixmap);
    void setTileType(TILETYPE type) { m_tileType = type; }

    void setMapColRow(int level, int col, int row);
    void setSceneColRow(int sceneCol, int sceneRow);
    void setMapLatLngBox(double lon1, double lat1, double lon2, double lat2);

    QPixmap pixmap() const { return m_pixmap; }
    QPixmap roadPixmap() const { return m_roadPixmap; }
    TILETYPE tileType() const { return m_tileType; }
    int level() const { return m_level; }
    int mapCol() const { return m_mapCol; }
    int mapRow() const { return m_mapRow; }
    int sceneCol() const { return m_sceneCol; }
    int sceneRow() const { return m_sceneRow; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    // The overlay is drawn only while the last image handed over by the view's read was one.
    TILETYPE m_tileType = TILE_SATEMAP;
    int m_level = 0;
    int m_mapRow = 0;
    int m_mapCol = 0;
    int m_sceneRow = 0;
    int m_sceneCol = 0;
    double m_lon1 = 0.0;
    double m_lat1 = 0.0;
    double m_lon2 = 0.0;
    double m_lat2 = 0.0;
    QPixmap m_pixmap;
    QPixmap m_roadPixmap;
};
