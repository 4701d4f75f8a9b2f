#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

#include <QMultiHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPolygonF>
#include <QRubberBand>
#include <QTimer>

#include <memory>
#include <vector>

class MapGraphicsView;
class NfzZoneManager;
class QGraphicsPolygonItem;
class QGraphicsScene;
struct NfzRecord;

// Draws the no-fly zones of the store that lie in the view as filled polygons, redrawn 200 ms
// after the last zoom or pan, and lets the operator pick zones with a rubber band. Not an item
// itself: it puts its polygons into the view's scene and owns them there.
//
// GUI thread only. Every new list of the store is drawn at once (zonesChanged); refreshNow redraws
// on demand.
class VELMORAMAPS_EXPORT NfzMapOverlay : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 200;
    static constexpr qreal kZValue = 5.0; // above the tiles (0) and the centre mark (1)

    NfzMapOverlay(MapGraphicsView *view, const std::shared_ptr<NfzZoneManager> &zoneManager, QObject *parent = nullptr);
    ~NfzMapOverlay() override;

    void scheduleRefresh();
    void refreshNow();
    void startBoxSelect();
    void stopBoxSelect();

    bool isBoxSelecting() const { return m_boxSelecting; }
    // The polygons drawn now, by zone id; two zones of one id both stay.
    const QMultiHash<qint64, QGraphicsPolygonItem *> &zoneItems() const { return m_zoneItems; }

signals:
    void nfzZonesSelected(const std::vector<qint64> &ids, int count, int totalVertices);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onDebouncedRefresh();

private:
    void applyViewportRecords();
    void clearItems();
    QPolygonF ringScenePolygon(const NfzRecord &record) const;
    QPolygonF circleScenePolygon(const NfzRecord &record) const;
    void finishSelection(const QPoint &releasePos);

    QPointer<MapGraphicsView> m_view;
    std::shared_ptr<NfzZoneManager> m_zoneManager;
    QTimer m_debounceTimer;
    QMultiHash<qint64, QGraphicsPolygonItem *> m_zoneItems;
    // The scene the items went into: they are deleted only while it still exists.
    QPointer<QGraphicsScene> m_itemsScene;
    bool m_boxSelecting = false;
    QPoint m_boxOrigin;
    QPointer<QRubberBand> m_rubberBand; // owned by the viewport
};
