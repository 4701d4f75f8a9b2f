#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"

#include <QList>
#include <QObject>
#include <QPointer>

class MapGraphicsView;

// The layer on which the operator draws a polygon, one vertex per click, with a dashed preview
// towards the mouse until the polygon is closed; the closed polygon is filled. It only draws: the
// caller feeds it vertices with both their position and their scene point, and calls refreshPos()
// after the view zoomed or panned. The layer sits at the scene origin and covers the whole scene.
// GUI thread only.
class VELMORAMAPS_EXPORT PolygonLayerItem : public QObject, public CustomGraphicItem
{
    Q_OBJECT
public:
    struct Vertex
    {
        double lat = 0.0;
        double lon = 0.0;
        double x = 0.0; // scene
        double y = 0.0;
    };

    PolygonLayerItem(MapGraphicsView *view, ITEMTYPE type);
    ~PolygonLayerItem() override;

    // Ignored once the polygon is closed.
    void addVertex(double latitude, double longitude, double sceneX, double sceneY);
    void setPreviewPoint(double sceneX, double sceneY);
    // Closes only with more than 2 vertices; the preview goes in every case.
    void closePolygon();
    void clearVertices();
    void refreshPos();

    int vertexCount() const { return static_cast<int>(m_vertices.size()); }
    const QList<Vertex> &vertices() const { return m_vertices; }
    bool isClosed() const { return m_closed; }
    bool isPreviewVisible() const { return m_previewVisible; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    static constexpr double kVertexRadius = 6.0;

    QPointer<MapGraphicsView> m_view;
    QList<Vertex> m_vertices;
    double m_previewX = 0.0;
    double m_previewY = 0.0;
    bool m_previewVisible = false;
    bool m_closed = false;
};
