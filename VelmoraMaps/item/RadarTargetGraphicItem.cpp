/*
 * Shows one of two source pixmaps, scaled once into m_scaledIcon whenever the icons, the lock
 * state or the size change, so that painting only copies it. The scaled pixmap also decides the
 * bounding rectangle, which is why those setters announce a geometry change before
 * refreshScaledIcon(). Position is kept as latitude and longitude and applied again when the view
 * signals a refresh; heading is the item's own rotation.
 */
#include "VelmoraMaps/item/RadarTargetGraphicItem.h"

#include "VelmoraMaps/item/MapItemUtil.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QPainter>

#include <cmath>

RadarTargetGraphicItem::RadarTargetGraphicItem(MapGraphicsView *view) : QObject(view), m_view(view)
{
    setItemType(ITEM_RADAR_TARGET);
    if (m_view)
        connect(m_view, &MapGraphicsView::childNeedRefreshPos, this, &RadarTargetGraphicItem::onChildNeedRefreshPos);
}

RadarTargetGraphicItem::~RadarTargetGraphicItem() = default;

const QPixmap &RadarTargetGraphicItem::activeIcon() const
{
    return m_locked && !m_lockedIcon.isNull() ? m_lockedIcon : m_icon;
}

void RadarTargetGraphicItem::refreshScaledIcon()
{
    const QPixmap &icon = activeIcon();
    if (icon.isNull() || m_size.width() <= 0 || m_size.height() <= 0) {
        m_scaledIcon = QPixmap();
        return;
    }
    // Keeps the icon's proportions, so the result can be smaller than m_size: a 40 x 20 icon in a
    // 20 x 20 size becomes 20 x 10.
    m_scaledIcon = icon.scaled(m_size.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void RadarTargetGraphicItem::setIcons(const QString &iconPath, const QString &lockedIconPath)
{
    m_icon = QPixmap(iconPath);
    m_lockedIcon = QPixmap(lockedIconPath);
    prepareGeometryChange();
    refreshScaledIcon();
    update();
}

void RadarTargetGraphicItem::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    prepareGeometryChange();
    refreshScaledIcon();
    update();
}

void RadarTargetGraphicItem::setSize(const QSizeF &size)
{
    setSize(size.width(), size.height());
}

void RadarTargetGraphicItem::setSize(double width, double height)
{
    // Written as a negated comparison so that NaN is rejected too.
    if (!(width > 0) || !(height > 0))
        return;
    if (qFuzzyCompare(width, m_size.width()) && qFuzzyCompare(height, m_size.height()))
        return;
    prepareGeometryChange();
    m_size = QSizeF(width, height);
    refreshScaledIcon();
    update();
}

void RadarTargetGraphicItem::setCoord(double latitude, double longitude)
{
    // Without a view the new position is not stored either, so lat() and lon() keep their old
    // values.
    if (!m_view)
        return;
    m_lat = latitude;
    m_lon = longitude;
    MapItemUtil::moveToPosition(this, m_view, latitude, longitude);
}

void RadarTargetGraphicItem::onChildNeedRefreshPos()
{
    if (m_view)
        MapItemUtil::moveToPosition(this, m_view, m_lat, m_lon);
}

void RadarTargetGraphicItem::setHeading(double degrees)
{
    // The wrapped angle is compared with the current rotation, so an unchanged heading causes no
    // repaint; NaN leaves the old heading in place.
    const double r = MapItemUtil::wrapHeading(degrees);
    if (std::isnan(r) || r == rotation())
        return;
    setRotation(r);
}

QRectF RadarTargetGraphicItem::boundingRect() const
{
    const QSizeF s = m_scaledIcon.isNull() ? m_size : QSizeF(m_scaledIcon.size());
    // Centred on the origin, which is also the default rotation pivot, so the icon turns about its
    // position. Without a pixmap the configured size stands in.
    return QRectF(-s.width() / 2, -s.height() / 2, s.width(), s.height());
}

void RadarTargetGraphicItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_scaledIcon.isNull())
        return;
    painter->drawPixmap(static_cast<int>(-m_scaledIcon.width() / 2.0), static_cast<int>(-m_scaledIcon.height() / 2.0),
                        m_scaledIcon);
}
