#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

#include <QColor>
#include <QGraphicsPathItem>
#include <QList>
#include <QObject>
#include <QPointer>

#include <utility>

class MapGraphicsView;

// One segment of a vehicle's track: a polyline through at most MAX_POINTS_PER_SEGMENT positions
// in arrival order. The positions are kept as latitude and longitude so the path can be rebuilt
// after the view re-projects.
//
// The path is kept in item coordinates around the scene point of its first position. A pan or a
// re-centring moves every point by the same amount, so a rebuild that finds the view merely
// shifted moves the item instead of recomputing the path, and a full segment's device cache
// survives the pan; a zoom or a provider switch recomputes the path.
//
// The segment has no QObject parent: its track manager alone owns it, so neither the view nor the
// scene can delete it behind the manager's back. GUI thread.
class VELMORAMAPS_EXPORT TrackPathItem : public QObject, public QGraphicsPathItem
{
    Q_OBJECT
public:
    static const int MAX_POINTS_PER_SEGMENT = 1000;

    explicit TrackPathItem(MapGraphicsView *view, QGraphicsItem *parent = nullptr);
    ~TrackPathItem() override;

    // False when the segment is full or has no view.
    bool appendPoint(double latitude, double longitude);
    // Adds as many of the points as fit, from the front; returns how many.
    int appendPoints(const QList<std::pair<double, double>> &points);
    // Recomputes the scene path from the stored positions, which never change.
    void rebuildPath();
    void enableCache();
    bool isFull() const { return m_points.size() >= MAX_POINTS_PER_SEGMENT; }
    int pointCount() const { return static_cast<int>(m_points.size()); }

    void setLineWidth(double width);
    void setPenColor(const QColor &color);

    QRectF boundingRect() const override;

public slots:
    void onChildNeedRefreshPos();

private:
    void applyPen();
    void commitPath(const QPainterPath &path);
    // Scene points, under the view's present mapping, of a position and two others near it.
    void referencePoints(double lat, double lon, QPointF out[3]) const;
    // Brings the path up to the view's present mapping: a shift or a full rebuild.
    void followView();
    void rebuildFrom(const QPointF reference[3]);

    QPointer<MapGraphicsView> m_view;
    QList<std::pair<double, double>> m_points; // latitude, longitude
    double m_lineWidth = 2.0;
    QColor m_penColor = Qt::green;
    QPointF m_reference[3]; // referencePoints() when the path was last brought up to date
    mutable QRectF m_boundingRect;
    mutable bool m_boundingRectValid = false;
};
