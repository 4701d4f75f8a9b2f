#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>

#include <utility>

class MapGraphicsView;
class QGraphicsScene;
class QTimer;
class TrackPathItem;

// The line the active vehicle leaves on the map. Positions are queued as they arrive and moved
// into a chain of TrackPathItem segments on each tick of the refresh timer, in one pass per tick.
// Only the last segment grows; a full one switches to a device-coordinate cache.
//
// The manager is the only owner of its segments: clear() and the destructor take them out of the
// scene and delete them. It should be deleted before the scene; should the scene go first and
// take the segments with it, the manager notices and forgets them instead of deleting them again.
// GUI thread only.
class VELMORAMAPS_EXPORT TrackManager : public QObject
{
    Q_OBJECT
public:
    explicit TrackManager(MapGraphicsView *view, QObject *parent = nullptr);
    ~TrackManager() override;

    // Queued; drawn on the next refresh. Ignored without a view.
    void appendPoint(double latitude, double longitude);
    void clear();
    void installToScene(QGraphicsScene *scene);
    // After the view zoomed or panned.
    void rebuildAllSegments();

    // Values of 0 or less are ignored.
    void setRefreshInterval(int ms);
    int refreshInterval() const { return m_refreshInterval; }
    void setLineWidth(double width);
    void setPenColor(const QColor &color);

    int segmentCount() const;
    // Points already in segments; queued positions are not counted.
    int totalPointCount() const;

    // The segments in order, for tests and diagnostics.
    QList<TrackPathItem *> segments() const;

private slots:
    void onRefreshTimer();

private:
    void createNewSegment();
    void forgetDeletedSegments();

    QPointer<MapGraphicsView> m_view;
    QList<QPointer<TrackPathItem>> m_segments;
    double m_lineWidth = 2.0;
    QColor m_penColor = Qt::green;
    QPointer<QGraphicsScene> m_scene;
    QTimer *m_refreshTimer = nullptr;
    QList<std::pair<double, double>> m_pendingPoints; // latitude, longitude
    int m_refreshInterval = 500;
};
