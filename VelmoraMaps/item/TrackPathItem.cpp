#include "VelmoraMaps/item/TrackPathItem.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QPen>

#include <algorithm>

TrackPathItem::TrackPathItem(MapGraphicsView *view, QGraphicsItem *parent)
    : QGraphicsPathItem(parent)
    , m_view(view)
{
    if (m_view)
        applyPen();
}

TrackPathItem::~TrackPathItem() = default;

void TrackPathItem::applyPen()
{
    setPen(QPen(QBrush(m_penColor, Qt::SolidPattern), m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void TrackPathItem::commitPath(const QPainterPath &path)
{
    setPath(path);
    // After setPath: it asks for the old rectangle first, which must not stay cached.
    m_boundingRectValid = false;
}

bool TrackPathItem::appendPoint(double latitude, double longitude)
{
    if (isFull() || !m_view)
        return false;
    m_points.append({latitude, longitude});
    QPointF pt;
    m_view->getScenePtFromGPS(latitude, longitude, &pt);
    prepareGeometryChange();
    QPainterPath path = this->path();
    if (m_points.size() == 1)
        path.moveTo(pt);
    else
        path.lineTo(pt);
    commitPath(path);
    return true;
}

int TrackPathItem::appendPoints(const QList<std::pair<double, double>> &points)
{
    if (points.isEmpty() || !m_view)
        return 0;
    const int room = MAX_POINTS_PER_SEGMENT - pointCount();
    if (room <= 0)
        return 0;
    const int n = std::min(static_cast<int>(points.size()), room);
    const bool wasEmpty = m_points.isEmpty();
    prepareGeometryChange();
    QPainterPath path = this->path();
    path.reserve(pointCount() + n);
    QPointF pt;
    for (int i = 0; i < n; ++i) {
        const auto &p = points.at(i);
        m_points.append(p);
        m_view->getScenePtFromGPS(p.first, p.second, &pt);
        // A new segment starts with a move, so consecutive segments are never joined by a line.
        if (i == 0 && wasEmpty)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    commitPath(path);
    return n;
}

void TrackPathItem::rebuildPath()
{
    if (!m_view || m_points.isEmpty())
        return;
    prepareGeometryChange();
    QPainterPath path;
    path.reserve(pointCount());
    QPointF pt;
    bool first = true;
    for (const auto &p : std::as_const(m_points)) {
        m_view->getScenePtFromGPS(p.first, p.second, &pt);
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    commitPath(path);
}

void TrackPathItem::onChildNeedRefreshPos()
{
    rebuildPath();
}

void TrackPathItem::enableCache()
{
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void TrackPathItem::setLineWidth(double width)
{
    if (width == m_lineWidth)
        return;
    m_lineWidth = width;
    applyPen();
    m_boundingRectValid = false;
}

void TrackPathItem::setPenColor(const QColor &color)
{
    if (color == m_penColor)
        return;
    m_penColor = color;
    applyPen();
}

QRectF TrackPathItem::boundingRect() const
{
    if (!m_boundingRectValid) {
        m_boundingRect = QGraphicsPathItem::boundingRect();
        m_boundingRectValid = true;
    }
    return m_boundingRect;
}
