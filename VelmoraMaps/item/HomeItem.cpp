/*
 * Keeps an icon centred on a geographic position. setCoord() stores the position and moves the
 * item, and the view's childNeedRefreshPos signal replays the stored position whenever the
 * projection changes.
 */
#include "VelmoraMaps/item/HomeItem.h"

#include "VelmoraMaps/item/MapItemUtil.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QPainter>

HomeItem::HomeItem(MapGraphicsView *view) : QObject(view), m_view(view)
{
    setItemType(ITEM_HOME);
    if (m_view)
        connect(m_view, &MapGraphicsView::childNeedRefreshPos, this, &HomeItem::onChildNeedRefreshPos);
}

HomeItem::~HomeItem() = default;

void HomeItem::setCoord(double latitude, double longitude)
{
    // Without a view the new position is dropped, not stored for later.
    if (!m_view)
        return;
    m_lat = latitude;
    m_lon = longitude;
    MapItemUtil::moveToPosition(this, m_view, latitude, longitude);
}

void HomeItem::setIcon(const QString &path)
{
    // Must precede the icon change, because boundingRect() depends on the icon's size.
    prepareGeometryChange();
    m_icon = QPixmap(path);
    update();
}

QRectF HomeItem::boundingRect() const
{
    // With no icon nothing is painted, but the item keeps a 16 x 16 area around its position.
    if (m_icon.isNull())
        return QRectF(-8, -8, 16, 16);
    const double w = m_icon.width();
    const double h = m_icon.height();
    return QRectF(-w / 2, -h / 2, w, h);
}

void HomeItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_icon.isNull())
        painter->drawPixmap(-(m_icon.width() / 2), -(m_icon.height() / 2), m_icon);
}

void HomeItem::onChildNeedRefreshPos()
{
    if (m_view)
        MapItemUtil::moveToPosition(this, m_view, m_lat, m_lon);
}
