#include "VelmoraMaps/item/TrackPathItem.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// The reference positions lie this far from the first point, towards the equator: far enough that
// any change of scale or datum moves them apart by many pixels.
constexpr double kReferenceSpanDeg = 0.01;
// Well below a visible difference, well above rounding in the conversion.
constexpr double kShiftTolerancePx = 1e-3;

bool sameShift(const QPointF &a, const QPointF &b)
{
    return std::abs(a.x() - b.x()) < kShiftTolerancePx && std::abs(a.y() - b.y()) < kShiftTolerancePx;
}

} // namespace

TrackPathItem::TrackPathItem(MapGraphicsView *view, QGraphicsItem *parent) : QGraphicsPathItem(parent), m_view(view)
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
    return appendPoints({{latitude, longitude}}) == 1;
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
    if (wasEmpty) {
        referencePoints(points.first().first, points.first().second, m_reference);
        setPos(m_reference[0]);
    } else {
        // New points join the old ones under one mapping.
        followView();
    }
    prepareGeometryChange();
    QPainterPath path = this->path();
    // A path of one point is a lone move, which the item stores as an empty path; the first
    // point is always the origin.
    if (!wasEmpty && path.elementCount() == 0)
        path.moveTo(0, 0);
    path.reserve(pointCount() + n);
    QPointF pt;
    const QPointF origin = pos();
    for (int i = 0; i < n; ++i) {
        const auto &p = points.at(i);
        m_points.append(p);
        m_view->getScenePtFromGPS(p.first, p.second, &pt);
        pt -= origin;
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
    followView();
}

void TrackPathItem::referencePoints(double lat, double lon, QPointF out[3]) const
{
    const double towardsEquator = lat > 0 ? -kReferenceSpanDeg : kReferenceSpanDeg;
    m_view->getScenePtFromGPS(lat, lon, &out[0]);
    m_view->getScenePtFromGPS(lat + towardsEquator, lon, &out[1]);
    m_view->getScenePtFromGPS(lat + towardsEquator, lon + kReferenceSpanDeg, &out[2]);
}

void TrackPathItem::followView()
{
    if (!m_view || m_points.isEmpty())
        return;
    QPointF now[3];
    referencePoints(m_points.first().first, m_points.first().second, now);
    const QPointF shift = now[0] - m_reference[0];
    if (sameShift(now[1] - m_reference[1], shift) && sameShift(now[2] - m_reference[2], shift)) {
        if (!shift.isNull())
            setPos(pos() + shift);
        std::copy(now, now + 3, m_reference);
        return;
    }
    rebuildFrom(now);
}

void TrackPathItem::rebuildFrom(const QPointF reference[3])
{
    prepareGeometryChange();
    std::copy(reference, reference + 3, m_reference);
    const QPointF origin = reference[0];
    setPos(origin);
    QPainterPath path;
    path.reserve(pointCount());
    QPointF pt;
    bool first = true;
    for (const auto &p : std::as_const(m_points)) {
        m_view->getScenePtFromGPS(p.first, p.second, &pt);
        pt -= origin;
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
