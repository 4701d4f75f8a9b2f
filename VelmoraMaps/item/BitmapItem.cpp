/*
 * Draws a map pin and converts between its geographic position, the scene point of its tip and the
 * item's top-left corner. It listens to no view signal, so its owner has to call
 * updateScenePosByGps() after the view re-projects.
 */
#include "VelmoraMaps/item/BitmapItem.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QPainter>

namespace {

constexpr int kBitmapIconSize = 30;

QPixmap pinIcon()
{
    // Stretched to the exact square that boundingRect() reports.
    return QPixmap(QStringLiteral(":/mapres/mapmodule/res/posmark1.png"))
        .scaled(kBitmapIconSize, kBitmapIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

BitmapItem::BitmapItem() : m_pixmap(pinIcon())
{
    setZValue(0);
}

BitmapItem::BitmapItem(MapGraphicsView *view, ITEMTYPE type) : m_pixmap(pinIcon()), m_view(view)
{
    setItemType(type);
    setZValue(2);
}

QRectF BitmapItem::boundingRect() const
{
    return QRectF(0, 0, kBitmapIconSize, kBitmapIconSize);
}

void BitmapItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_pixmap.isNull())
        painter->drawPixmap(QRectF(QPointF(0, 0), m_pixmap.size()), m_pixmap, QRectF(m_pixmap.rect()));
}

void BitmapItem::setPosLatLng(double lat, double lon)
{
    m_lat = lat;
    m_lon = lon;
    updateScenePosByGps();
}

void BitmapItem::updateScenePosByGps()
{
    if (!m_view)
        return;
    m_view->getScenePtFromGPS(m_lat, m_lon, &m_scenePos);
    // A tip at (100, 200) puts the item at (85, 170); setScenePos() does the reverse sum.
    setPos(m_scenePos.x() - kBitmapIconSize / 2.0, m_scenePos.y() - kBitmapIconSize);
    m_view->viewport()->update();
}

void BitmapItem::setScenePos(const QPointF &p)
{
    // Latitude and longitude stay unchanged until updateGpsByScenePos() is called.
    setPos(p);
    m_scenePos = QPointF(p.x() + kBitmapIconSize / 2.0, p.y() + kBitmapIconSize);
}

void BitmapItem::updateGpsByScenePos(const QPointF &p)
{
    m_scenePos = p;
    if (m_view)
        m_view->getGPSFromScenePt(p, m_lat, m_lon);
}
