/*
 * Keeps polygons for the zones around the visible map in the view's scene and turns a mouse drag
 * into a list of zone ids. View movements go through a single-shot timer while a new zone list
 * skips it; both end in applyViewportRecords, which queries the zone manager with the viewport's
 * box and rebuilds the items from scratch. Box selection puts an event filter on the viewport; its
 * press, move and release steps share m_boxOrigin and the rubber band, and finishSelection reports
 * the result.
 */
#include "VelmoraMaps/nfz/NfzMapOverlay.h"

#include "VelmoraMaps/nfz/NfzGeo.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QBrush>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// One segment spans 10 degrees of the circle.
constexpr int kCircleSegments = 36;
constexpr qreal kZoneOpacity = 0.85;

} // namespace

NfzMapOverlay::NfzMapOverlay(MapGraphicsView *view, const std::shared_ptr<NfzZoneManager> &zoneManager, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_zoneManager(zoneManager)
{
    // Lets a queued connection carry the id vector of nfzZonesSelected.
    qRegisterMetaType<std::vector<qint64>>();
    m_debounceTimer.setSingleShot(true);
    m_debounceTimer.setInterval(kDebounceMs);
    connect(&m_debounceTimer, &QTimer::timeout, this, &NfzMapOverlay::onDebouncedRefresh);
    if (view)
        connect(view, &MapGraphicsView::childNeedRefreshPos, this, &NfzMapOverlay::scheduleRefresh);
    // A new list (the start-up cache load, a sync, an import) is drawn at once, not at the next
    // pan or zoom.
    if (zoneManager)
        connect(zoneManager.get(), &NfzZoneManager::zonesChanged, this, &NfzMapOverlay::refreshNow);
}

NfzMapOverlay::~NfzMapOverlay()
{
    // The band is a child of the viewport and can outlive this object, so an unfinished selection
    // must hide it and give the cursor back here.
    if (m_boxSelecting && m_view && m_view->viewport()) {
        m_view->viewport()->removeEventFilter(this);
        if (m_rubberBand)
            m_rubberBand->hide();
        m_view->setCursor(Qt::ArrowCursor);
    }
    clearItems();
}

void NfzMapOverlay::scheduleRefresh()
{
    // Starting a running timer restarts it, so a steady pan keeps putting the redraw off until the
    // view has rested for the whole interval.
    m_debounceTimer.start();
}

void NfzMapOverlay::refreshNow()
{
    // Drops a redraw still pending from a pan, which would only repeat this one.
    m_debounceTimer.stop();
    onDebouncedRefresh();
}

void NfzMapOverlay::onDebouncedRefresh()
{
    applyViewportRecords();
}

void NfzMapOverlay::applyViewportRecords()
{
    if (!m_view || !m_view->scene() || !m_zoneManager)
        return;

    // The limits start inside out so that the corners set them. Taking all four corners avoids
    // assuming which one is north or west.
    double minLat = 90.0;
    double maxLat = -90.0;
    double minLng = 180.0;
    double maxLng = -180.0;
    const QRect viewport = m_view->viewport()->rect();
    for (const QPoint &corner :
         {viewport.topLeft(), viewport.topRight(), viewport.bottomLeft(), viewport.bottomRight()}) {
        double lat = 0.0;
        double lng = 0.0;
        m_view->getGPSFromScreenPt(corner, lat, lng);
        minLat = std::min(minLat, lat);
        maxLat = std::max(maxLat, lat);
        minLng = std::min(minLng, lng);
        maxLng = std::max(maxLng, lng);
    }

    // The test compares boxes, not outlines, so a zone can be returned although its shape stays
    // just outside the view.
    const std::vector<NfzRecord> records = m_zoneManager->queryIntersectingBbox(minLat, maxLat, minLng, maxLng);
    clearItems();

    QGraphicsScene *scene = m_view->scene();
    m_itemsScene = scene;
    for (const NfzRecord &record : records) {
        const QPolygonF polygon = record.shape == 0 ? circleScenePolygon(record) : ringScenePolygon(record);
        // A zone known only by its box keys has an empty ring and gets no polygon here, yet
        // finishSelection can still pick it, since that goes by the box.
        if (polygon.size() <= 2)
            continue;
        auto *item = new QGraphicsPolygonItem(polygon);
        item->setZValue(kZValue);
        // Width 0 makes a cosmetic pen, which stays one pixel wide at any zoom. The item opacity
        // multiplies the alpha of both colours: a fill alpha of 50 comes out near 42.
        item->setPen(QPen(record.strokeColor, 0));
        item->setBrush(QBrush(record.fillColor, Qt::SolidPattern));
        item->setOpacity(kZoneOpacity);
        scene->addItem(item);
        m_zoneItems.insert(record.id, item);
    }
}

QPolygonF NfzMapOverlay::ringScenePolygon(const NfzRecord &record) const
{
    QPolygonF polygon;
    polygon.reserve(record.ring.size() + 1);
    for (const QPointF &point : record.ring) {
        QPointF scenePt;
        m_view->getScenePtFromGPS(point.x(), point.y(), &scenePt);
        polygon.append(scenePt);
    }
    // A ring that arrives closed is left as it is; an open one gains its first point again, which
    // is what the extra reserved place is for.
    if (!polygon.isEmpty() && polygon.first() != polygon.last())
        polygon.append(polygon.first());
    return polygon;
}

QPolygonF NfzMapOverlay::circleScenePolygon(const NfzRecord &record) const
{
    // A radius of 1 m or less is drawn as 1 m, so a zone without a radius still yields a polygon.
    // The cosine floor keeps the longitude step finite at the poles.
    const double r = record.radius > 1.0 ? record.radius : 1.0;
    const double c = std::max(std::abs(std::cos(record.lat * M_PI / 180.0)), 1e-9);
    QPolygonF polygon;
    polygon.reserve(kCircleSegments + 1);
    // Runs one step past the last segment to close the outline: 37 points, with i = 0 due north, i
    // = 9 due east and i = 36 back at north.
    for (int i = 0; i <= kCircleSegments; ++i) {
        const double theta = i * 2.0 * M_PI / kCircleSegments;
        QPointF scenePt;
        m_view->getScenePtFromGPS(record.lat + std::cos(theta) * r / nfzgeo::kMetersPerDegree,
                                  record.lng + std::sin(theta) * r / (c * nfzgeo::kMetersPerDegree), &scenePt);
        polygon.append(scenePt);
    }
    return polygon;
}

void NfzMapOverlay::clearItems()
{
    if (!m_view || !m_view->scene())
        return;
    // Items of a scene that has gone went with it.
    if (m_itemsScene) {
        // Deleting a graphics item also takes it out of its scene, so no removeItem call is
        // needed.
        for (QGraphicsPolygonItem *item : std::as_const(m_zoneItems))
            delete item;
    }
    m_zoneItems.clear();
}

void NfzMapOverlay::startBoxSelect()
{
    if (!m_view || !m_view->viewport() || m_boxSelecting)
        return;
    m_boxSelecting = true;
    // Installed once per selection mode, as the flag turns a second start away. The filter then
    // sees the viewport's mouse events before the view does.
    m_view->viewport()->installEventFilter(this);
    m_view->setCursor(Qt::CrossCursor);
}

void NfzMapOverlay::stopBoxSelect()
{
    if (!m_view || !m_view->viewport() || !m_boxSelecting)
        return;
    m_boxSelecting = false;
    m_view->viewport()->removeEventFilter(this);
    if (m_rubberBand)
        m_rubberBand->hide();
    m_view->setCursor(Qt::ArrowCursor);
}

bool NfzMapOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_boxSelecting || !m_view || !m_view->viewport() || watched != m_view->viewport())
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Other buttons fall through to the base class and still reach the view; the left button
        // is consumed, so the view does not act on the drag as well.
        if (mouse->button() != Qt::LeftButton)
            break;
        m_boxOrigin = mouse->position().toPoint();
        if (!m_rubberBand)
            m_rubberBand = new QRubberBand(QRubberBand::Rectangle, m_view->viewport());
        m_rubberBand->setGeometry(QRect(m_boxOrigin, QSize()));
        m_rubberBand->show();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The visible band marks a drag in progress: the press shows it and finishSelection hides
        // it. A move without such a press is passed on.
        if (!(mouse->buttons() & Qt::LeftButton) || !m_rubberBand || !m_rubberBand->isVisible())
            break;
        m_rubberBand->setGeometry(QRect(m_boxOrigin, mouse->position().toPoint()).normalized());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_rubberBand || !m_rubberBand->isVisible())
            break;
        // The mode stays on afterwards, so the operator can draw another box until stopBoxSelect
        // is called.
        finishSelection(mouse->position().toPoint());
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void NfzMapOverlay::finishSelection(const QPoint &releasePos)
{
    // A drag may run up or to the left; normalizing makes topLeft and bottomRight true corners
    // again. A plain click leaves a single pixel, which picks the zones whose box holds that
    // place.
    const QRect rect = QRect(m_boxOrigin, releasePos).normalized();
    m_rubberBand->hide();
    double lat1 = 0.0;
    double lng1 = 0.0;
    double lat2 = 0.0;
    double lng2 = 0.0;
    QWidget *viewport = m_view->viewport();
    m_view->getGPSFromScreenPt(viewport->mapTo(m_view, rect.topLeft()), lat1, lng1);
    m_view->getGPSFromScreenPt(viewport->mapTo(m_view, rect.bottomRight()), lat2, lng2);
    if (!m_zoneManager)
        return;
    // Latitude usually falls as screen y grows, so the two corners are sorted per axis before the
    // query. Touching the box is enough; a zone need not lie wholly inside it.
    const std::vector<NfzRecord> records = m_zoneManager->queryIntersectingBbox(
        std::min(lat1, lat2), std::max(lat1, lat2), std::min(lng1, lng2), std::max(lng1, lng2));
    std::vector<qint64> ids;
    ids.reserve(records.size());
    int totalVertices = 0;
    for (const NfzRecord &record : records) {
        ids.push_back(record.id);
        // A circle and a ring of five points add up to 4 + 5 = 9.
        totalVertices += nfzgeo::uploadVertexCountForRecord(record);
    }
    // Also sent with an empty list, which tells the receiver that the box held no zone.
    emit nfzZonesSelected(ids, static_cast<int>(ids.size()), totalVertices);
}
