/*
 * Paints several routes of numbered waypoints in one graphics item: a line through the points, a
 * marker on each and, when switched on, a distance and course label per leg. Edits keep two lists
 * per route in step: the points, and the legs between neighbours, where leg i runs from point i to
 * point i+1. When the view re-projects, refreshPos shifts or recomputes the stored scene positions
 * that painting and hit testing read. Painting goes through cached pictures when the painter is
 * merely translated by whole pixels, and preparePictures must run before those caches are used.
 */
#include "VelmoraMaps/item/WaypntsLayerItem.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QImageReader>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// Logical pixels. The same square serves for drawing a marker and for hit testing it in
// detectWaypnt.
constexpr int kIconSize = 30;
constexpr int kHalfIcon = kIconSize / 2;
constexpr double kLabelHeight = 20;
constexpr double kLabelPadding = 5;
constexpr int kLabelMargin = 2; // around a label's box, for its outline
// A route line larger than this (8 MB of picture) is drawn at every paint instead.
constexpr double kMaxLinePicturePixels = 2048.0 * 1024.0;
// Apart enough for a change of zoom level to move the reference places apart.
constexpr double kReferencePlacesApartDeg = 0.01;
// A pan moves every scene position by the same amount, to rounding.
constexpr double kPanTolerancePx = 1e-3;
// Scene positions that a pan shifted by whole pixels agree with a projection to about 1e-9.
constexpr double kSamePixelTolerance = 1e-6;
const char *const kIconPath = ":/images/map/waypoint_enabled.svg";
// Labels change as points move; the cache starts over rather than grow without end.
constexpr int kMaxCachedTexts = 4096;

QPen routePen()
{
    return QPen(QColor(QStringLiteral("#3d7eff")), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QPen numberPen()
{
    QPen pen = routePen();
    pen.setColor(QColor(QStringLiteral("#ffffff")));
    return pen;
}

// Keeps the route pen's width of 2, so a label's outline reaches 1 pixel outside its box;
// kLabelMargin has to cover that.
QPen labelPen()
{
    QPen pen = routePen();
    pen.setColor(QColor(QStringLiteral("#ff0000")));
    return pen;
}

// The text centred in the box, as drawText with Qt::AlignCenter places it.
void drawCentred(QPainter *painter, const QRectF &box, const QStaticText &text)
{
    const QSizeF size = text.size();
    painter->drawStaticText(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2), text);
}

} // namespace

// The view is the QObject parent, so it deletes the layer with itself. No signal is connected
// here: scene positions follow the view only when refreshPos is called.
WaypntsLayerItem::WaypntsLayerItem(MapGraphicsView *view, ITEMTYPE type) : QObject(view), m_view(view)
{
    setItemType(type);
}

WaypntsLayerItem::~WaypntsLayerItem() = default;

// One shared instance with static lifetime, so getWayPointInfo can return a reference even when
// there is no leg.
const KovWayPointInfo &WaypntsLayerItem::emptyWayPointInfo()
{
    static const KovWayPointInfo empty;
    return empty;
}

KovWayPointInfo WaypntsLayerItem::legBetween(const WayPt &from, const WayPt &to) const
{
    return {MapGraphicsView::getDistanceBetweenLatlons(from.lat, from.lon, to.lat, to.lon),
            MapGraphicsView::getCourseBetweenLatlons(from.lat, from.lon, to.lat, to.lon)};
}

// Adds to the route in m_editingRoute and creates it if absent. The point's scene position is
// taken as given; the view is not asked to convert it.
void WaypntsLayerItem::appendPoint(WayPt point)
{
    const auto it = m_routes.find(m_editingRoute);
    if (it == m_routes.end()) {
        m_routes.insert(m_editingRoute, QList<WayPt>{point});
        return;
    }
    QList<KovWayPointInfo> &legs = m_legs[m_editingRoute];
    it->append(point);
    // A route emptied by deleteWP is still in the map, so the point just added can be the first
    // one, with no predecessor to form a leg with.
    if (it->size() == 1)
        return;
    legs.append(legBetween(it->at(it->size() - 2), point));
}

// Keeps a route of n points at n-1 legs. With points A B C D and legs AB BC CD, deleting index 1
// turns leg 0 into AC and removes leg 1, which leaves AC CD for A C D. An unknown route or an
// index out of range changes nothing.
void WaypntsLayerItem::deleteWP(int route, int index)
{
    const auto it = m_routes.find(route);
    if (it == m_routes.end() || index < 0 || index >= it->size())
        return;
    QList<WayPt> &points = *it;
    const auto legsIt = m_legs.find(route);
    if (legsIt != m_legs.end()) {
        QList<KovWayPointInfo> &legs = *legsIt;
        if (index == 0) {
            if (!legs.isEmpty())
                legs.removeFirst();
        } else if (index < points.size() - 1) {
            // The two legs through the point become one, from its predecessor to its successor.
            if (index - 1 < legs.size())
                legs[index - 1] = legBetween(points.at(index - 1), points.at(index + 1));
            if (index < legs.size())
                legs.removeAt(index);
        } else if (!legs.isEmpty()) {
            legs.removeLast();
        }
    }
    // Comes last because the merged leg above is computed from both neighbours at their old
    // indexes.
    points.removeAt(index);
    update();
}

void WaypntsLayerItem::deleteWPs(int route)
{
    m_routes.remove(route);
    m_legs.remove(route);
    update();
}

// A marker at (100, 100) is hit from 85 to 115 on both axes, edges included. Where markers of one
// route overlap, the lowest index wins. On a miss, or with a null scenePoint, found is false and
// route is -1, but index keeps the caller's value.
void WaypntsLayerItem::detectWaypnt(QPoint *scenePoint, bool &found, int &route, int &index) const
{
    found = false;
    if (scenePoint) {
        const QPointF pt(*scenePoint);
        for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
            const QList<WayPt> &points = it.value();
            for (int i = 0; i < points.size(); ++i) {
                const WayPt &p = points.at(i);
                if (QRectF(p.sceneX - kHalfIcon, p.sceneY - kHalfIcon, kIconSize, kIconSize).contains(pt)) {
                    route = it.key();
                    index = i;
                    found = true;
                    return;
                }
            }
        }
    }
    route = -1;
}

// Gives direct access to the stored point, or null if there is none. Writing a position through
// the pointer updates neither the legs nor the scene position; setWPLatLon does both. Don't keep
// the pointer across edits, which may move or remove the point.
WayPt *WaypntsLayerItem::getWayPnt(int route, int index)
{
    const auto it = m_routes.find(route);
    if (it == m_routes.end() || index < 0 || index >= it->size())
        return nullptr;
    return &(*it)[index];
}

// The leg that starts at the given point. The last point of a route starts none, so its index
// gives the shared empty value, as an unknown route does.
const KovWayPointInfo &WaypntsLayerItem::getWayPointInfo(int route, int index) const
{
    const auto it = m_legs.constFind(route);
    if (it == m_legs.cend() || index < 0 || index >= it->size())
        return emptyWayPointInfo();
    return it->at(index);
}

bool WaypntsLayerItem::setWPLatLon(int route, int index, double lat, double lon)
{
    return movePoint(route, index, lat, lon, nullptr);
}

bool WaypntsLayerItem::setWPLatLonAndScenePos(int route, int index, double lat, double lon, double sceneX,
                                              double sceneY)
{
    const QPointF scenePos(sceneX, sceneY);
    return movePoint(route, index, lat, lon, &scenePos);
}

// Shared by both setters. With scenePos null the scene position comes from the view, or stays as
// it was if there is no view. Returns true only if something was changed, so false means either no
// such point or the same values again.
bool WaypntsLayerItem::movePoint(int route, int index, double lat, double lon, const QPointF *scenePos)
{
    const auto it = m_routes.find(route);
    if (it == m_routes.end() || index < 0 || index >= it->size())
        return false;
    QList<WayPt> &points = *it;
    WayPt &p = points[index];
    const bool samePosition = p.lat == lat && p.lon == lon;
    // Coordinates are compared exactly, so even the smallest move counts. A new scene position for
    // unchanged coordinates is still stored.
    if (samePosition && (!scenePos || (p.sceneX == scenePos->x() && p.sceneY == scenePos->y())))
        return false;
    p.lat = lat;
    p.lon = lon;
    QPointF pt;
    if (scenePos)
        pt = *scenePos;
    else if (m_view)
        m_view->getScenePtFromGPS(lat, lon, &pt);
    else
        pt = QPointF(p.sceneX, p.sceneY);
    p.sceneX = pt.x();
    p.sceneY = pt.y();

    // Moving point i affects just leg i-1, which ends there, and leg i, which starts there. The
    // first point lacks the former and the last point the latter.
    const auto legsIt = m_legs.find(route);
    if (legsIt != m_legs.end()) {
        QList<KovWayPointInfo> &legs = *legsIt;
        const qsizetype last = points.size() - 1;
        if (index > 0 && index - 1 < legs.size())
            legs[index - 1] = legBetween(points.at(index - 1), p);
        if (index < last && index < legs.size())
            legs[index] = legBetween(p, points.at(index + 1));
    }
    update();
    return true;
}

// Numbers are one-based and the last point leads back to the first: three points get 2, 3, 1.
// Edits don't call this themselves. The painted numbers come from list positions, not from
// nextWpNo.
void WaypntsLayerItem::resortWps(int route)
{
    const auto it = m_routes.find(route);
    if (it == m_routes.end())
        return;
    QList<WayPt> &points = *it;
    for (int k = 0; k < points.size(); ++k)
        points[k].nextWpNo = static_cast<quint8>(k + 2);
    if (!points.isEmpty())
        points.last().nextWpNo = 1;
}

// Needs a view; refreshPos checks for it before calling.
void WaypntsLayerItem::projectReference(QPointF out[3]) const
{
    for (int i = 0; i < 3; ++i)
        m_view->getScenePtFromGPS(m_reference.lat[i], m_reference.lon[i], &out[i]);
}

// Tells a pan from other changes of mapping by projecting three fixed places again. If all three
// moved by, say, (12, -5), that shift is added to each waypoint, which saves a projection per
// point. If a zoom takes two places from 10 to 20 pixels apart, their shifts differ and the
// waypoints are projected afresh.
void WaypntsLayerItem::refreshPos()
{
    if (!m_view)
        return;
    if (!m_reference.set) {
        // Any three places do, as long as they are apart: around the view's centre.
        const LatLngPoint centre = m_view->getCenterGPS();
        // Stepping towards the equator keeps the latitude in range when the centre is near a pole:
        // 85 gives 84.99, -85 gives -84.99.
        const double towardsEquator = centre.lat > 0 ? -kReferencePlacesApartDeg : kReferencePlacesApartDeg;
        const double lats[3] = {centre.lat, centre.lat + towardsEquator, centre.lat + towardsEquator};
        const double lons[3] = {centre.lng, centre.lng, centre.lng + kReferencePlacesApartDeg};
        std::copy(lats, lats + 3, m_reference.lat);
        std::copy(lons, lons + 3, m_reference.lon);
    }
    QPointF now[3];
    projectReference(now);
    // Has no meaning on the first call, when no earlier scene positions exist; the test of
    // m_reference.set below then forces a full projection.
    const QPointF shift = now[0] - m_reference.scene[0];
    const auto sameShift = [&shift](const QPointF &other) {
        return std::abs(other.x() - shift.x()) < kPanTolerancePx && std::abs(other.y() - shift.y()) < kPanTolerancePx;
    };
    const bool panned =
        m_reference.set && sameShift(now[1] - m_reference.scene[1]) && sameShift(now[2] - m_reference.scene[2]);
    // Stored after a pan too, so the next shift is measured from the positions the waypoints have
    // now.
    std::copy(now, now + 3, m_reference.scene);
    m_reference.set = true;
    QPointF pt;
    for (QList<WayPt> &points : m_routes) {
        for (WayPt &p : points) {
            if (panned) {
                p.sceneX += shift.x();
                p.sceneY += shift.y();
                continue;
            }
            m_view->getScenePtFromGPS(p.lat, p.lon, &pt);
            p.sceneX = pt.x();
            p.sceneY = pt.y();
        }
    }
    update();
}

void WaypntsLayerItem::setDisplayWayPointRelationDataEnabled(bool on)
{
    if (on == m_relationDataShown)
        return;
    m_relationDataShown = on;
    update();
}

QRectF WaypntsLayerItem::boundingRect() const
{
    if (!m_view)
        return QRectF();
    // Covers the view's whole scene with half a pixel to spare on each side, whatever the points
    // are. Moving or adding waypoints therefore needs no prepareGeometryChange, just a repaint.
    return QRectF(-0.5, -0.5, m_view->maxSceneWidth() + 1, m_view->maxSceneHeight() + 1);
}

const QPixmap &WaypntsLayerItem::icon()
{
    if (!m_iconLoaded) {
        // Set before reading, so an icon that fails to load is not tried again at each paint. The
        // pixmap then stays null and paintMarker draws the number alone.
        m_iconLoaded = true;
        QImageReader reader(QString::fromLatin1(kIconPath));
        // A vector icon is rendered at its drawn size rather than scaled from a default raster.
        if (reader.format() == "svg")
            reader.setScaledSize(QSize(kIconSize, kIconSize));
        QImage image = reader.read();
        if (!image.isNull() && image.size() != QSize(kIconSize, kIconSize))
            image = image.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_icon = QPixmap::fromImage(image);
    }
    return m_icon;
}

// Texts are cached by their string alone, so a change of font has to empty the cache. Use the
// returned reference before the next call, which may clear or rearrange the cache.
const QStaticText &WaypntsLayerItem::staticText(const QString &text, const QFont &font)
{
    if (font != m_textFont) {
        m_texts.clear();
        m_textFont = font;
    }
    auto it = m_texts.find(text);
    if (it == m_texts.end()) {
        if (m_texts.size() >= kMaxCachedTexts)
            m_texts.clear();
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        // Laid out for this font now, so that callers can rely on size() to centre the text and to
        // size its box.
        laidOut.prepare(QTransform(), font);
        it = m_texts.insert(text, laidOut);
    }
    return *it;
}

// Index 0 with 1234.567 m and 45 degrees gives "1-2: 1234.57m 45.00°".
QString WaypntsLayerItem::labelText(const LabelKey &key)
{
    return QStringLiteral("%1-%2: %3m %4°")
        .arg(key.index + 1)
        .arg(key.index + 2)
        .arg(key.distance, 0, 'f', 2)
        .arg(key.course, 0, 'f', 2);
}

void WaypntsLayerItem::paintMarker(QPainter *painter, const QRect &box, int index)
{
    const QPixmap &waypointIcon = icon();
    if (!waypointIcon.isNull())
        painter->drawPixmap(box, waypointIcon);
    painter->save();
    painter->setPen(numberPen());
    drawCentred(painter, box, staticText(QString::number(index + 1), painter->font()));
    painter->restore();
}

void WaypntsLayerItem::paintLabel(QPainter *painter, const QPointF &corner, const LabelKey &key)
{
    const QStaticText &text = staticText(labelText(key), painter->font());
    painter->save();
    painter->setPen(labelPen());
    const QRectF labelBox(corner, QSizeF(text.size().width() + kLabelPadding, kLabelHeight));
    painter->drawRoundedRect(labelBox, 3, 3, Qt::AbsoluteSize);
    drawCentred(painter, labelBox, text);
    painter->restore();
}

// Cached pictures hold pixels rendered for one device pixel ratio and one font, so a change of
// either discards markers, labels and lines together.
void WaypntsLayerItem::preparePictures(const QPainter *painter)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (m_pictures.pixelRatio != ratio || m_pictures.font != painter->font()) {
        m_pictures = Pictures();
        m_pictures.pixelRatio = ratio;
        m_pictures.font = painter->font();
    }
}

namespace {

// A transparent picture of size logical pixels, for a painter set up as the one it is drawn with.
QPixmap emptyPicture(const QSizeF &size, qreal ratio)
{
    // 30 logical pixels at a ratio of 2 make a picture 60 device pixels wide.
    QPixmap picture((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

// A new painter starts with default settings, which would make a picture differ from direct
// drawing. The brush matters because it fills the label's rounded box. The pen is left out, since
// the drawing code sets its own.
void copySetup(const QPainter *from, QPainter &to)
{
    to.setRenderHints(from->renderHints());
    to.setFont(from->font());
    to.setBrush(from->brush());
}

} // namespace

// A marker depends on its index alone, so routes share the pictures. A null entry is one not drawn
// yet. The reference holds until the list next grows.
const QPixmap &WaypntsLayerItem::marker(int index, const QPainter *painter)
{
    while (m_pictures.markers.size() <= index)
        m_pictures.markers.append(QPixmap());
    QPixmap &picture = m_pictures.markers[index];
    if (picture.isNull()) {
        picture = emptyPicture(QSizeF(kIconSize, kIconSize), m_pictures.pixelRatio);
        QPainter onPicture(&picture);
        copySetup(painter, onPicture);
        paintMarker(&onPicture, QRect(0, 0, kIconSize, kIconSize), index);
    }
    return picture;
}

const QPixmap &WaypntsLayerItem::label(const LabelKey &key, const QPainter *painter)
{
    auto it = m_pictures.labels.find(key);
    if (it == m_pictures.labels.end()) {
        if (m_pictures.labels.size() >= kMaxCachedTexts)
            m_pictures.labels.clear();
        // Room for the half of the pen's width that lies outside the box.
        const double width = staticText(labelText(key), m_pictures.font).size().width() + kLabelPadding;
        // A text 97.3 wide gives a box of 102.3, and so a picture of 103 + 4 = 107 by 24 logical
        // pixels.
        QPixmap picture = emptyPicture(QSizeF(std::ceil(width) + 2 * kLabelMargin, kLabelHeight + 2 * kLabelMargin),
                                       m_pictures.pixelRatio);
        QPainter onPicture(&picture);
        copySetup(painter, onPicture);
        paintLabel(&onPicture, QPointF(kLabelMargin, kLabelMargin), key);
        // Ended before the copy into the cache, because a pixmap that is still being painted on is
        // copied in full instead of shared.
        onPicture.end();
        it = m_pictures.labels.insert(key, picture);
    }
    return *it;
}

// Reuses the route's picture while its shape and its position within a pixel are unchanged. A
// first point at (100.25, 40.5) splits into (100, 40) and (0.25, 0.5); after a pan of (12, -5) the
// fraction is the same, so the picture is drawn from (112, 35) instead. Returns false, with
// nothing drawn, when the line is too large. The line must not be empty.
bool WaypntsLayerItem::paintLinePicture(QPainter *painter, int route, const QPolygonF &line)
{
    const QPointF first = line.first();
    const QPointF whole(std::floor(first.x()), std::floor(first.y()));
    const QPointF fraction = first - whole;
    LinePicture &kept = m_pictures.lines[route];
    const auto near = [](const QPointF &a, const QPointF &b) {
        return std::abs(a.x() - b.x()) < kSamePixelTolerance && std::abs(a.y() - b.y()) < kSamePixelTolerance;
    };
    // The sizes are compared first because the loop below indexes both lists with i.
    bool same = !kept.picture.isNull() && kept.fromFirst.size() == line.size() && near(kept.firstFraction, fraction);
    for (qsizetype i = 0; same && i < line.size(); ++i)
        same = near(kept.fromFirst.at(i), line.at(i) - first);
    if (!same) {
        // The pen's half width and its antialiasing around the points.
        const QRectF bounds = line.boundingRect().adjusted(-3, -3, 3, 3);
        if (bounds.width() * bounds.height() > kMaxLinePicturePixels) {
            // The lookup above created the entry or found an outdated one; either way it goes. The
            // reference kept is invalid from here on.
            m_pictures.lines.remove(route);
            return false;
        }
        const QPoint topLeft(static_cast<int>(std::floor(bounds.left())), static_cast<int>(std::floor(bounds.top())));
        kept.fromFirst = line;
        kept.fromFirst.translate(-first);
        kept.firstFraction = fraction;
        // Relative to the first point's whole pixel, so it survives a pan. If that point at
        // (100.25, 40.5) is also the line's top left, the bounds start at (97.25, 37.5), topLeft
        // is (97, 37) and the offset is (-3, -3).
        kept.offset = topLeft - whole.toPoint();
        kept.picture =
            emptyPicture(QSizeF(std::ceil(bounds.right()) - topLeft.x(), std::ceil(bounds.bottom()) - topLeft.y()),
                         m_pictures.pixelRatio);
        QPainter onPicture(&kept.picture);
        copySetup(painter, onPicture);
        onPicture.setPen(routePen());
        // Puts the picture's top left at topLeft, so the line can be drawn with its scene
        // coordinates.
        onPicture.translate(-QPointF(topLeft));
        onPicture.drawPolyline(line);
    }
    painter->drawPixmap(whole + QPointF(kept.offset), kept.picture);
    return true;
}

void WaypntsLayerItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // For lines drawn directly below. Markers and labels restore the painter, so this pen still
    // holds for the next route.
    painter->setPen(routePen());
    // Pictures drawn at whole pixels come out as drawing there would; under a scale or rotation
    // (the view magnified beyond its deepest level) the marks are drawn themselves.
    const QTransform &transform = painter->transform();
    const bool pictures = transform.type() <= QTransform::TxTranslate && transform.dx() == std::floor(transform.dx())
                          && transform.dy() == std::floor(transform.dy());
    if (pictures)
        preparePictures(painter);

    QPolygonF line;
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
        const QList<WayPt> &points = it.value();
        line.clear();
        for (const WayPt &p : points)
            line.append(QPointF(p.sceneX, p.sceneY));
        // The line goes first so that the route's markers cover it. A single point has no line,
        // and a line refused as too large is drawn directly.
        if (line.size() > 1 && !(pictures && paintLinePicture(painter, it.key(), line)))
            painter->drawPolyline(line);

        // Empty for a route without legs. The size check in the loop then skips the labels, as it
        // does for the last point.
        const QList<KovWayPointInfo> legs = m_legs.value(it.key());
        for (int i = 0; i < points.size(); ++i) {
            const double x = points.at(i).sceneX;
            const double y = points.at(i).sceneY;
            // Cut to whole pixels, as drawing from pictures requires: x = 100.7 gives a left edge
            // of 85.
            const QRect box(static_cast<int>(x - kHalfIcon), static_cast<int>(y - kHalfIcon), kIconSize, kIconSize);
            if (pictures)
                painter->drawPixmap(box.topLeft(), marker(i, painter));
            else
                paintMarker(painter, box, i);

            if (m_relationDataShown && i < legs.size()) {
                const LabelKey key{i, legs.at(i).distance, legs.at(i).course};
                // The label's box starts at the marker's lower right corner: x = 100.7 gives 115.
                // Its picture is drawn kLabelMargin further up and left, at 113, so that the box
                // inside it lands on 115.
                const QPointF corner(static_cast<int>(x + kHalfIcon), static_cast<int>(y + kHalfIcon));
                if (pictures)
                    painter->drawPixmap(corner - QPointF(kLabelMargin, kLabelMargin), label(key, painter));
                else
                    paintLabel(painter, corner, key);
            }
        }
    }
}
