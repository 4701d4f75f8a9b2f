#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"

#include <QPixmap>
#include <QPointF>

class MapGraphicsView;

// A 30 x 30 pin whose bottom centre stands on a WGS-84 position of the map. GUI thread.
class VELMORAMAPS_EXPORT BitmapItem : public CustomGraphicItem
{
public:
    BitmapItem();
    BitmapItem(MapGraphicsView *view, ITEMTYPE type);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    void setPixmap(const QPixmap &pixmap) { m_pixmap = pixmap; }
    QPixmap pixmap() const { return m_pixmap; }

    void setPosLatLng(double lat, double lon);
    void updateScenePosByGps();
    // p is the item's top-left corner; the pin's tip lies 15 right and 30 below it.
    void setScenePos(const QPointF &p);
    // Takes the position of the scene point p without moving the item.
    void updateGpsByScenePos(const QPointF &p);

    double lat() const { return m_lat; }
    double lon() const { return m_lon; }
    // Scene point of the pin's tip.
    QPointF tipScenePos() const { return m_scenePos; }

private:
    double m_lat = 0.0;
    double m_lon = 0.0;
    QPointF m_scenePos;
    QPixmap m_pixmap;
    MapGraphicsView *m_view = nullptr; // not owned
};
