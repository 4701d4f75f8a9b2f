/*
 * Draws distance rings, bearing spokes and their labels around a geographic centre. setCenter(),
 * setConfig() and the view's refresh signal all lead to rebuildLayout(), which computes points on
 * the sphere, projects them through the view and stores them relative to the item's position.
 * paint() and boundingRect() then work from that stored layout alone, so a change of centre,
 * configuration or projection shows only after a rebuild. The position has to be set before the
 * rebuild, since project() subtracts it.
 */
#include "VelmoraMaps/item/MapRadarGaugeItem.h"

#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEarthRadiusM = 6371000.0;
constexpr double kDegToRad = M_PI / 180.0;
constexpr double kRingPointStepDeg = 4.0;
// Just under a full turn, so a loop that adds up steps does not produce 360 as a second 0, even
// when rounding leaves the sum a hair short of 360.
constexpr double kFullTurnLimit = 359.999999;
constexpr double kRingLabelBearingDeg = 337.5;
constexpr double kRingLabelPush = 10.0;
constexpr double kBearingLabelPush = 12.0;
constexpr double kBoundsMargin = 40.0;
constexpr double kSmallGauge = 40.0;
constexpr double kTinyGauge = 24.0;
constexpr double kFontShrink = 0.85;
constexpr double kMinFontPx = 6.0;
constexpr double kMaxFontPx = 24.0;
constexpr double kHaloWidth = 2.5;

// The point at a bearing and distance from a start, on a sphere; the longitude is not wrapped.
void destination(double lat, double lon, double bearingDeg, double distanceM, double &lat2, double &lon2)
{
    // Distance as an angle at the sphere's centre. From latitude 0, longitude 0, about 111195 m at
    // bearing 0 gives one degree and so ends at latitude 1, longitude 0.
    const double delta = distanceM / kEarthRadiusM;
    const double phi1 = lat * kDegToRad;
    const double theta = bearingDeg * kDegToRad;
    const double phi2 =
        std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta));
    const double dLambda = std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                      std::cos(delta) - std::sin(phi1) * std::sin(phi2));
    lat2 = phi2 / kDegToRad;
    lon2 = lon + dLambda / kDegToRad;
}

// Moves a point away from the origin along its own direction: (3, 4) has length 5, so pushing by
// 10 scales it by 3 to (9, 12). A point at the origin has no direction and is moved to the right,
// which also avoids a division by zero.
QPointF pushedOutward(const QPointF &p, double by)
{
    const double length = std::hypot(p.x(), p.y());
    if (length < 1e-6)
        return QPointF(p.x() + by, p.y());
    return p * ((length + by) / length);
}

bool isCompassLetter(const QString &text)
{
    if (text.size() != 1)
        return false;
    const QChar c = text.at(0).toUpper();
    return c == u'N' || c == u'E' || c == u'S' || c == u'W';
}

} // namespace

MapRadarGaugeItem::MapRadarGaugeItem(MapGraphicsView *view, QGraphicsItem *parent) : QObject(view), m_view(view)
{
    if (parent)
        setParentItem(parent);
    setItemType(ITEM_RADAR_GAUGE);
    setZValue(13);
    if (m_view)
        connect(m_view, &MapGraphicsView::childNeedRefreshPos, this, &MapRadarGaugeItem::onNeedRefreshLayout);
}

MapRadarGaugeItem::~MapRadarGaugeItem() = default;

void MapRadarGaugeItem::setCenter(double lat, double lon)
{
    m_lat = lat;
    m_lon = lon;
    // Set even without a view; until then rebuildLayout() leaves the layout empty, as there is no
    // position to draw around.
    m_hasCenter = true;
    if (!m_view)
        return;
    QPointF pt;
    m_view->getScenePtFromGPS(lat, lon, &pt);
    setPos(pt);
    rebuildLayout();
}

void MapRadarGaugeItem::setConfig(const RadarGaugeConfig &config)
{
    m_config = config;
    rebuildLayout();
}

void MapRadarGaugeItem::onNeedRefreshLayout()
{
    if (!m_view || !m_hasCenter)
        return;
    QPointF pt;
    m_view->getScenePtFromGPS(m_lat, m_lon, &pt);
    setPos(pt);
    // Moving the item is not enough: a new projection also changes the scene distance of each ring
    // and spoke.
    rebuildLayout();
}

QString MapRadarGaugeItem::bearingLabelText(int degrees)
{
    // The remainder keeps the sign in C++, hence the added turn: -90 becomes 270 and reads W, 450
    // becomes 90 and reads E.
    const int a = ((degrees % 360) + 360) % 360;
    switch (a) {
    case 0: return QStringLiteral("N");
    case 90: return QStringLiteral("E");
    case 180: return QStringLiteral("S");
    case 270: return QStringLiteral("W");
    default: return QString::number(a);
    }
}

// Thins out labels as the gauge shrinks. At a radius of 30 the numeric bearings go while compass
// letters and ring distances stay; at 20 only the outermost ring's distance is left. A radius of
// exactly 40 still shows everything.
bool MapRadarGaugeItem::isLabelShown(const RadarGaugeLabel &label, const RadarGaugeLayout &layout)
{
    if (layout.maxRadius < kSmallGauge && label.kind == RadarGaugeLabel::Bearing && !isCompassLetter(label.text))
        return false;
    if (layout.maxRadius < kTinyGauge && !(label.kind == RadarGaugeLabel::Ring && label.ringIndex == layout.ringCount))
        return false;
    return true;
}

int MapRadarGaugeItem::labelPixelSize(double fontPixelSize, double maxRadius)
{
    // Not a number would survive the clamp; the default size stands in for it.
    double s = std::isnan(fontPixelSize) ? RadarGaugeConfig().fontPixelSize : fontPixelSize;
    // Below the tiny limit both factors apply: 20 px becomes 17 at a radius of 30 and 14.45,
    // rounded to 14, at a radius of 20. The clamp comes last, so shrinking never goes below 6 px.
    if (maxRadius < kSmallGauge)
        s *= kFontShrink;
    if (maxRadius < kTinyGauge)
        s *= kFontShrink;
    return static_cast<int>(std::lround(std::clamp(s, kMinFontPx, kMaxFontPx)));
}

// Gives item coordinates, with the gauge's centre at the origin. The caller must have checked
// m_view.
QPointF MapRadarGaugeItem::project(double lat, double lon) const
{
    QPointF pt;
    m_view->getScenePtFromGPS(lat, lon, &pt);
    return pt - pos();
}

void MapRadarGaugeItem::rebuildLayout()
{
    // Announced before m_layout changes, since boundingRect() depends on it. The layout is then
    // cleared, so the early return below leaves a gauge that paints nothing.
    prepareGeometryChange();
    m_layout = RadarGaugeLayout();
    const int count = m_config.ringCount();
    if (!m_view || !m_hasCenter || count <= 0) {
        update();
        return;
    }

    RadarGaugeLayout layout;
    layout.ringCount = count;
    double maxRadius = 0.0;
    double lat2 = 0.0;
    double lon2 = 0.0;
    const double spacingM = m_config.ringSpacingKm * 1000.0;
    // A step of 4 degrees gives 90 points, at 0 to 356; the first is appended again to close the
    // ring, making 91.
    const int ringPoints = static_cast<int>(std::ceil(kFullTurnLimit / kRingPointStepDeg));
    layout.rings.reserve(count);
    layout.labels.reserve(count + static_cast<int>(360.0 / m_config.bearingStepDeg) + 1);

    for (int i = 1; i <= count; ++i) {
        const double r = i * spacingM;
        QPolygonF ring;
        ring.reserve(ringPoints + 1);
        for (int k = 0; k < ringPoints; ++k) {
            destination(m_lat, m_lon, k * kRingPointStepDeg, r, lat2, lon2);
            const QPointF p = project(lat2, lon2);
            ring.append(p);
            // Measured on the projected points, because a ring need not come out as an exact
            // circle in the scene. Label anchors and spoke ends are counted too, and the result
            // sets both the bounds and the label thinning.
            maxRadius = std::max(maxRadius, std::hypot(p.x(), p.y()));
        }
        ring.append(ring.first());
        layout.rings.append(ring);

        destination(m_lat, m_lon, kRingLabelBearingDeg, r, lat2, lon2);
        const QPointF anchor = project(lat2, lon2);
        maxRadius = std::max(maxRadius, std::hypot(anchor.x(), anchor.y()));
        RadarGaugeLabel label;
        label.text = QStringLiteral("%1 km").arg(i * m_config.ringSpacingKm);
        label.pos = pushedOutward(anchor, kRingLabelPush);
        label.kind = RadarGaugeLabel::Ring;
        label.ringIndex = i;
        layout.labels.append(label);
    }

    const double outerM = count * spacingM;
    // A step of 30 gives 12 spokes, from 0 to 330, each ending on the outermost ring.
    for (double b = 0.0; b < kFullTurnLimit; b += m_config.bearingStepDeg) {
        destination(m_lat, m_lon, b, outerM, lat2, lon2);
        const QPointF end = project(lat2, lon2);
        layout.spokes.append(QLineF(QPointF(0, 0), end));
        maxRadius = std::max(maxRadius, std::hypot(end.x(), end.y()));
        RadarGaugeLabel label;
        label.text = bearingLabelText(static_cast<int>(std::lround(b)) % 360);
        label.pos = pushedOutward(end, kBearingLabelPush);
        layout.labels.append(label);
    }

    layout.maxRadius = maxRadius;
    layout.valid = true;
    // Stored only when complete, with valid set, so the other methods see either an empty layout
    // or a finished one.
    m_layout = std::move(layout);
    update();
}

QRectF MapRadarGaugeItem::boundingRect() const
{
    if (m_layout.valid && m_layout.maxRadius > 0) {
        // The margin leaves room for labels, which are pushed outside the outermost ring: a radius
        // of 100 gives a square of 280 centred on the origin.
        const double r = m_layout.maxRadius + kBoundsMargin;
        return QRectF(-r, -r, 2 * r, 2 * r);
    }
    return QRectF(-2, -2, 4, 4);
}

void MapRadarGaugeItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_layout.valid)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    QPen linePen(m_config.lineColor, m_config.lineWidth);
    // A non-cosmetic pen scales with the painter's transformation, so line width follows the
    // view's zoom.
    linePen.setCosmetic(false);
    painter->setPen(linePen);
    painter->setBrush(Qt::NoBrush);
    for (const QPolygonF &ring : m_layout.rings) {
        if (ring.size() >= 2)
            painter->drawPolyline(ring);
    }
    painter->drawLines(m_layout.spokes);

    if (m_config.showLabels && !m_layout.labels.isEmpty()) {
        QFont font = painter->font();
        font.setPixelSize(labelPixelSize(m_config.fontPixelSize, m_layout.maxRadius));
        painter->setFont(font);
        // Measured for the device being painted on, so the boxes match the text drawn there.
        const QFontMetricsF metrics(font, painter->device());
        const QPen halo(Qt::black, kHaloWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        const QPen text(m_config.textColor);
        for (const RadarGaugeLabel &label : m_layout.labels) {
            if (!isLabelShown(label, m_layout))
                continue;
            QRectF box = metrics.boundingRect(label.text);
            // label.pos is the middle of the text, not its baseline start.
            box.moveCenter(label.pos);
            painter->setPen(halo);
            painter->drawText(box, Qt::AlignCenter, label.text);
            painter->setPen(text);
            painter->drawText(box, Qt::AlignCenter, label.text);
        }
    }
    painter->restore();
}
