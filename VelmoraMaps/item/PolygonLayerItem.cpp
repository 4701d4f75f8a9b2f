/*
 * Keeps each vertex as a geographic position together with its scene point, and paints only from
 * the scene points. While the polygon is open, new vertices and the preview point change what is
 * drawn; closing it refuses both until clearVertices() opens it again. Scene points go stale when
 * the view's mapping changes, so refreshPos() computes them anew from the stored latitudes and
 * longitudes.
 */
#include "VelmoraMaps/item/PolygonLayerItem.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QPainter>
#include <QPolygonF>

PolygonLayerItem::PolygonLayerItem(MapGraphicsView *view, ITEMTYPE type) : QObject(view), m_view(view)
{
    setItemType(type);
}

PolygonLayerItem::~PolygonLayerItem() = default;

void PolygonLayerItem::addVertex(double latitude, double longitude, double sceneX, double sceneY)
{
    if (m_closed)
        return;
    m_vertices.append({latitude, longitude, sceneX, sceneY});
    update();
}

void PolygonLayerItem::setPreviewPoint(double sceneX, double sceneY)
{
    if (m_closed)
        return;
    m_previewX = sceneX;
    m_previewY = sceneY;
    m_previewVisible = true;
    update();
}

void PolygonLayerItem::closePolygon()
{
    // Two points enclose no area: with fewer than three the polygon stays open and still takes
    // vertices.
    if (m_vertices.size() > 2)
        m_closed = true;
    m_previewVisible = false;
    update();
}

void PolygonLayerItem::clearVertices()
{
    m_vertices.clear();
    m_closed = false;
    m_previewVisible = false;
    update();
}

void PolygonLayerItem::refreshPos()
{
    if (!m_view)
        return;
    QPointF pt;
    for (Vertex &v : m_vertices) {
        m_view->getScenePtFromGPS(v.lat, v.lon, &pt);
        v.x = pt.x();
        v.y = pt.y();
    }
    update();
}

QRectF PolygonLayerItem::boundingRect() const
{
    if (!m_view)
        return QRectF();
    // Spans the scene instead of the vertices, so adding or moving a vertex needs only update()
    // and no prepareGeometryChange(). A scene 1000 wide gives x from -0.5 to 1000.5.
    return QRectF(-0.5, -0.5, m_view->maxSceneWidth() + 1, m_view->maxSceneHeight() + 1);
}

void PolygonLayerItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_vertices.isEmpty())
        return;
    const QColor color(QStringLiteral("#39D353"));
    const QColor white(QStringLiteral("#ffffff"));
    painter->setRenderHint(QPainter::Antialiasing);

    QPolygonF points;
    points.reserve(m_vertices.size());
    for (const Vertex &v : std::as_const(m_vertices))
        points.append(QPointF(v.x, v.y));

    painter->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    if (points.size() > 1)
        painter->drawPolyline(points);
    // closePolygon() guarantees at least three points here; the polyline above leaves the last
    // edge open, so it is drawn separately.
    if (m_closed) {
        painter->drawLine(points.last(), points.first());
        QColor fill = color;
        fill.setAlpha(45);
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawPolygon(points);
        painter->restore();
    } else if (m_previewVisible) {
        const QPointF preview(m_previewX, m_previewY);
        painter->setPen(QPen(color, 2, Qt::DashLine, Qt::RoundCap, Qt::BevelJoin));
        painter->drawLine(points.last(), preview);
        // With two vertices this line would enclose nothing useful yet; from three on, both dashed
        // lines show the shape that closing at the mouse would give.
        if (points.size() > 2)
            painter->drawLine(points.first(), preview);
    }

    // Drawn last so that the dots and their numbers, counted from 1, lie on top of lines and fill.
    for (int i = 0; i < points.size(); ++i) {
        const QPointF &p = points.at(i);
        painter->setPen(QPen(white, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(color);
        painter->drawEllipse(p, kVertexRadius, kVertexRadius);
        painter->save();
        painter->setPen(QPen(white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        const QRectF box(p.x() - kVertexRadius, p.y() - kVertexRadius, 2 * kVertexRadius, 2 * kVertexRadius);
        painter->drawText(box, Qt::AlignCenter, QString::number(i + 1));
        painter->restore();
    }
}
