#include "VelmoraMaps/item/UavItem.h"

#include "VelmoraMaps/item/MapItemUtil.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

constexpr double kUavLabelHeight = 20;
constexpr double kUavLabelPadding = 5;
// The label is measured with the view's font but drawn with the painter's; a little slack keeps
// a slightly wider font inside the bounding rectangle.
constexpr double kLabelSlack = 8;

} // namespace

UavItem::UavItem(MapGraphicsView *view) : QObject(view), m_view(view)
{
    setItemType(ITEM_UAV);
    if (m_view)
        connect(m_view, &MapGraphicsView::childNeedRefreshPos, this, &UavItem::onChildNeedRefreshPos);
}

UavItem::~UavItem() = default;

void UavItem::setCoord(double latitude, double longitude)
{
    if (!m_view)
        return;
    m_lat = latitude;
    m_lon = longitude;
    MapItemUtil::moveToPosition(this, m_view, latitude, longitude);
    if (m_labelVisible) {
        updateLegToTarget();
        update();
    }
}

void UavItem::setTargetWayPointPos(double latitude, double longitude)
{
    if (qFuzzyCompare(latitude + 1, m_targetLat + 1) && qFuzzyCompare(longitude + 1, m_targetLon + 1))
        return;
    m_targetLat = latitude;
    m_targetLon = longitude;
    updateLegToTarget();
    update();
}

void UavItem::updateLegToTarget()
{
    if (m_labelVisible)
        prepareGeometryChange();
    m_distance = MapGraphicsView::getDistanceBetweenLatlons(m_lat, m_lon, m_targetLat, m_targetLon);
    m_course = MapGraphicsView::getCourseBetweenLatlons(m_lat, m_lon, m_targetLat, m_targetLon);
}

void UavItem::setHeading(double degrees)
{
    const double r = MapItemUtil::wrapHeading(degrees);
    if (std::isnan(r) || r == rotation())
        return;
    // The label stays level while the icon turns, so where it lies in item coordinates depends on
    // the rotation.
    if (m_labelVisible)
        prepareGeometryChange();
    setRotation(r);
}

void UavItem::setIcon(const QString &path)
{
    m_icon = QPixmap(path);
    if (m_iconSize.width() <= 0 || m_iconSize.height() <= 0) {
        prepareGeometryChange();
        m_iconSize = m_icon.size();
    }
    updateScaledPixmap();
    update();
}

void UavItem::setIconSize(const QSizeF &size)
{
    if (size == m_iconSize) // QSizeF compares fuzzily
        return;
    prepareGeometryChange();
    m_iconSize = size;
    updateScaledPixmap();
    update();
}

void UavItem::setTone(const QColor &tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    updateScaledPixmap();
    update();
}

void UavItem::updateScaledPixmap()
{
    if (!m_icon.isNull() && m_iconSize.width() > 0 && m_iconSize.height() > 0)
        m_scaledIcon = m_icon.scaledToWidth(static_cast<int>(m_iconSize.width()), Qt::SmoothTransformation);
    m_shownIcon = m_scaledIcon.isNull() ? m_icon : m_scaledIcon;
    if (m_shownIcon.isNull() || !m_tone.isValid())
        return;
    // Made once per change rather than on every paint: a fleet's marks repaint on each pan step.
    QPixmap toned(m_shownIcon.size());
    toned.setDevicePixelRatio(m_shownIcon.devicePixelRatio());
    toned.fill(Qt::transparent);
    QPainter painter(&toned);
    painter.drawPixmap(0, 0, m_shownIcon);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(toned.rect(), m_tone);
    painter.end();
    m_shownIcon = toned;
}

void UavItem::setDescLabelVisible(bool visible)
{
    if (visible == m_labelVisible)
        return;
    prepareGeometryChange();
    m_labelVisible = visible;
    update();
}

QString UavItem::descLabelText(double distance, double course)
{
    return QStringLiteral("0-1: %1m %2°").arg(distance, 0, 'f', 2).arg(course, 0, 'f', 2);
}

QRectF UavItem::iconRect() const
{
    const double w = m_iconSize.width();
    const double h = m_iconSize.height();
    return QRectF(-w / 2, -h / 2, w, h);
}

QRectF UavItem::labelRect() const
{
    const QFont font = m_view ? m_view->font() : QFont();
    const double advance = QFontMetricsF(font).horizontalAdvance(descLabelText(m_distance, m_course));
    return QRectF(static_cast<int>(m_iconSize.width() / 2), static_cast<int>(m_iconSize.height() / 2),
                  advance + kUavLabelPadding, kUavLabelHeight);
}

// The label lies outside the icon; it is part of the bounding rectangle while shown, so the view
// repaints the area it leaves behind when the vehicle moves. It is drawn level on the map, so its
// rectangle is turned back by the item's rotation.
QRectF UavItem::boundingRect() const
{
    if (!m_labelVisible)
        return iconRect();
    const QRectF label = labelRect().adjusted(-1, -1, kLabelSlack, 1);
    return iconRect().united(QTransform().rotate(-rotation()).mapRect(label));
}

void UavItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // Smooth sampling only: the icon's edges are transparent pixels already. Antialiasing a turned
    // pixmap makes the raster engine coverage-rasterize its outline, some 0.5 ms a mark on a full
    // HD map, which a fleet pays on every pan step.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = m_iconSize.width();
    const double h = m_iconSize.height();
    const QRect target(static_cast<int>(-w / 2), static_cast<int>(-h / 2), static_cast<int>(w), static_cast<int>(h));
    if (!m_shownIcon.isNull())
        painter->drawPixmap(target, m_shownIcon);
    if (!m_labelVisible)
        return;
    painter->save();
    // Level text whatever the heading: turned with the icon it would stand on end or upside down.
    // Its box starts at the lower-right corner of the unturned icon, which the turned icon never
    // crosses.
    painter->rotate(-rotation());
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen = painter->pen();
    pen.setColor(QColor(QStringLiteral("#ff0000")));
    painter->setPen(pen);
    const QString text = descLabelText(m_distance, m_course);
    const double advance = painter->fontMetrics().horizontalAdvance(text);
    const QRectF box(static_cast<int>(w / 2), static_cast<int>(h / 2), advance + kUavLabelPadding, kUavLabelHeight);
    painter->drawRoundedRect(box, 3, 3, Qt::AbsoluteSize);
    painter->drawText(box, Qt::AlignCenter, text);
    painter->restore();
}

void UavItem::onChildNeedRefreshPos()
{
    if (m_view)
        MapItemUtil::moveToPosition(this, m_view, m_lat, m_lon);
}
