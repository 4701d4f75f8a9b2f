/*
 * Collects positions in a queue and, on each timer tick, spreads them over a chain of path
 * segments, opening a new one when the last is full. Segments are held through QPointer because a
 * scene may delete them first; code that dereferences them without a test calls
 * forgetDeletedSegments() beforehand. Width and colour are kept here as well as in the segments,
 * so that later segments match the earlier ones.
 */
#include "VelmoraMaps/item/TrackManager.h"

#include "VelmoraMaps/item/TrackPathItem.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QGraphicsScene>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qreal kTrackZValue = 11;

} // namespace

TrackManager::TrackManager(MapGraphicsView *view, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_refreshTimer(new QTimer(this))
{
    m_refreshTimer->setTimerType(Qt::PreciseTimer);
    m_refreshTimer->setInterval(m_refreshInterval);
    connect(m_refreshTimer, &QTimer::timeout, this, &TrackManager::onRefreshTimer);
    m_refreshTimer->start();
}

TrackManager::~TrackManager()
{
    clear();
}

void TrackManager::appendPoint(double latitude, double longitude)
{
    if (!m_view)
        return;
    // clear() stops the timer, so the first position after it has to start the ticks again.
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
    m_pendingPoints.append({latitude, longitude});
}

void TrackManager::onRefreshTimer()
{
    if (m_pendingPoints.isEmpty() || !m_view)
        return;
    // Needed before the loop, which calls last() and uses the pointer without a null test.
    forgetDeletedSegments();
    // Takes the whole queue at once and leaves it empty for the next tick.
    const QList<std::pair<double, double>> points = std::exchange(m_pendingPoints, {});
    qsizetype placed = 0;
    while (placed < points.size()) {
        if (m_segments.isEmpty() || m_segments.last()->isFull()) {
            createNewSegment();
            if (m_segments.isEmpty())
                return;
        }
        TrackPathItem *last = m_segments.last();
        const int room = TrackPathItem::MAX_POINTS_PER_SEGMENT - last->pointCount();
        // Fills the last segment before opening another: with room for 10 and 30 points queued,
        // this pass takes 10 and the next pass offers the other 20 to a new segment.
        const qsizetype take = std::min<qsizetype>(room, points.size() - placed);
        const int added = last->appendPoints(points.mid(placed, take));
        if (last->isFull())
            last->enableCache();
        if (added <= 0)
            return; // the segment lost its view; nothing more can be drawn
        placed += added;
    }
}

void TrackManager::createNewSegment()
{
    if (!m_view)
        return;
    auto *segment = new TrackPathItem(m_view, nullptr);
    segment->setLineWidth(m_lineWidth);
    segment->setPenColor(m_penColor);
    m_segments.append(segment);
    // Before installToScene() segments collect points outside any scene; they are added when a
    // scene is installed.
    if (m_scene) {
        m_scene->addItem(segment);
        segment->setZValue(kTrackZValue);
    }
}

void TrackManager::installToScene(QGraphicsScene *scene)
{
    if (!scene)
        return;
    forgetDeletedSegments();
    m_scene = scene;
    for (TrackPathItem *segment : std::as_const(m_segments)) {
        // Segments already in this scene are skipped, so installing the same scene again is
        // harmless.
        if (segment->scene() != scene) {
            scene->addItem(segment);
            segment->setZValue(kTrackZValue);
        }
    }
}

void TrackManager::rebuildAllSegments()
{
    for (const QPointer<TrackPathItem> &segment : std::as_const(m_segments)) {
        if (segment)
            segment->rebuildPath();
    }
}

void TrackManager::clear()
{
    m_refreshTimer->stop();
    m_pendingPoints.clear();
    forgetDeletedSegments();
    // The member list is emptied before the deletions, so it holds no segment that is being
    // destroyed. m_scene is kept, and segments created later join the same scene.
    const QList<QPointer<TrackPathItem>> segments = std::exchange(m_segments, {});
    for (const QPointer<TrackPathItem> &segment : segments) {
        if (!segment)
            continue;
        // removeItem() hands ownership back to the caller, which makes the delete below the only
        // one.
        if (segment->scene())
            segment->scene()->removeItem(segment);
        delete segment.data();
    }
}

void TrackManager::setRefreshInterval(int ms)
{
    if (ms <= 0)
        return;
    m_refreshInterval = ms;
    // A running timer restarts with the new interval; a stopped one stays stopped until
    // appendPoint() starts it.
    m_refreshTimer->setInterval(ms);
}

void TrackManager::setLineWidth(double width)
{
    if (width == m_lineWidth)
        return;
    m_lineWidth = width;
    // Entries are tested one by one because segments deleted elsewhere stay in the list as null
    // until the next forgetDeletedSegments().
    for (const QPointer<TrackPathItem> &segment : std::as_const(m_segments)) {
        if (segment)
            segment->setLineWidth(width);
    }
}

void TrackManager::setPenColor(const QColor &color)
{
    if (color == m_penColor)
        return;
    m_penColor = color;
    for (const QPointer<TrackPathItem> &segment : std::as_const(m_segments)) {
        if (segment)
            segment->setPenColor(color);
    }
}

int TrackManager::segmentCount() const
{
    // Counts live segments only, so the result can be smaller than the list's size.
    return static_cast<int>(std::count_if(m_segments.cbegin(), m_segments.cend(),
                                          [](const QPointer<TrackPathItem> &s) { return !s.isNull(); }));
}

int TrackManager::totalPointCount() const
{
    int total = 0;
    for (const QPointer<TrackPathItem> &segment : m_segments) {
        if (segment)
            total += segment->pointCount();
    }
    return total;
}

QList<TrackPathItem *> TrackManager::segments() const
{
    QList<TrackPathItem *> out;
    for (const QPointer<TrackPathItem> &segment : m_segments) {
        if (segment)
            out.append(segment.data());
    }
    return out;
}

void TrackManager::forgetDeletedSegments()
{
    m_segments.removeIf([](const QPointer<TrackPathItem> &s) { return s.isNull(); });
}
