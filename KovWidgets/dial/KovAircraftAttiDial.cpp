#include "KovWidgets/dial/KovAircraftAttiDial.h"

#include "KovWidgets/common/KovTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

float finiteOrZero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// Pixels per degree of pitch: at level the ladder's band holds the 10° and 20° rungs with their
// numbers whole, with a few degrees to spare; 30° comes into it as the nose rises or falls.
qreal pitchScale(qreal radius)
{
    return radius / 70.0;
}

QFont ladderFontOf(const QFont &base, qreal radius)
{
    QFont font = base;
    font.setPixelSize(qMax(7, qRound(radius / 9)));
    return font;
}

qreal rungHalfWidth(int degrees, qreal radius)
{
    return radius * (degrees % 20 == 0 ? 0.3 : 0.18);
}

// Where the number of a rung goes, in the horizon's coordinates: its baseline start and the box
// of its figures, centred on the rung's height just right of its end.
struct LadderNumber
{
    QString text;
    QPointF baseline;
    QRectF box;
};

LadderNumber ladderNumber(int degrees, qreal radius, const QFont &font)
{
    LadderNumber number;
    number.text = QString::number(qAbs(degrees));
    const QRectF glyphs = QFontMetricsF(font).tightBoundingRect(number.text);
    const qreal y = -degrees * pitchScale(radius);
    number.baseline = QPointF(rungHalfWidth(degrees, radius) + 3 - glyphs.left(), y - glyphs.center().y());
    // A pixel round the figures for their antialiased edges.
    number.box = glyphs.translated(number.baseline).adjusted(-1, -1, 1, 1);
    return number;
}

// The pitch ladder shows within this distance of the centre (in radii): clear of the roll scale
// above and of the yaw read-out plate below.
constexpr qreal kLadderBand = 0.44;
// The read-out plate, in radii from the centre. It ends a third of a radius above the face's
// bottom, where the dashboards lay their own attitude line over the dial.
constexpr qreal kReadoutTop = 0.47;
constexpr qreal kReadoutHeight = 0.19;
constexpr qreal kReadoutHalfWidth = 0.3;

struct DialGeometry
{
    QPointF centre;
    qreal radius = 0;
};

DialGeometry geometryOf(const QWidget *dial)
{
    const qreal side = qMin(dial->width(), dial->height()) - 4.0;
    return {QPointF(dial->width() / 2.0, dial->height() / 2.0), side / 2.0};
}

} // namespace

KovAircraftAttiDial::KovAircraftAttiDial(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(60, 60);
}

KovAircraftAttiDial::~KovAircraftAttiDial() = default;

void KovAircraftAttiDial::setAttiData(float roll, float pitch, float yaw)
{
    roll = finiteOrZero(roll);
    pitch = finiteOrZero(pitch);
    yaw = finiteOrZero(yaw);
    if (roll == m_roll && pitch == m_pitch && yaw == m_yaw)
        return;
    m_roll = roll;
    m_pitch = pitch;
    m_yaw = yaw;
    update();
}

void KovAircraftAttiDial::setLost(bool lost)
{
    if (lost == m_lost)
        return;
    m_lost = lost;
    if (lost)
        m_roll = m_pitch = m_yaw = 0.0f;
    update();
}

QSize KovAircraftAttiDial::sizeHint() const
{
    return QSize(200, 200);
}

QRectF KovAircraftAttiDial::yawReadoutRect() const
{
    const DialGeometry g = geometryOf(this);
    return QRectF(g.centre.x() - g.radius * kReadoutHalfWidth, g.centre.y() + g.radius * kReadoutTop,
                  2 * g.radius * kReadoutHalfWidth, g.radius * kReadoutHeight);
}

QRectF KovAircraftAttiDial::pitchLadderRect() const
{
    const DialGeometry g = geometryOf(this);
    return QRectF(g.centre.x() - g.radius, g.centre.y() - g.radius * kLadderBand, 2 * g.radius,
                  2 * g.radius * kLadderBand);
}

QTransform KovAircraftAttiDial::horizonTransform() const
{
    const DialGeometry g = geometryOf(this);
    QTransform transform;
    transform.translate(g.centre.x(), g.centre.y());
    transform.rotate(-m_roll);
    transform.translate(0, qBound(-g.radius * 2, qreal(m_pitch) * pitchScale(g.radius), g.radius * 2));
    return transform;
}

QList<KovAircraftAttiDial::PitchLabel> KovAircraftAttiDial::pitchLabels() const
{
    QList<PitchLabel> labels;
    const DialGeometry g = geometryOf(this);
    if (g.radius <= 4)
        return labels;
    const QTransform transform = horizonTransform();
    const QRectF band = pitchLadderRect();
    const QFont ladderFont = ladderFontOf(font(), g.radius);
    for (int deg = -30; deg <= 30; deg += 10) {
        if (deg == 0)
            continue;
        const QPolygonF box = transform.map(QPolygonF(ladderNumber(deg, g.radius, ladderFont).box));
        // Whole or not at all: clipped at the band's edge, a number reads as another one.
        bool whole = true;
        for (const QPointF &corner : box)
            whole = whole && band.contains(corner);
        if (whole)
            labels.append({deg, box});
    }
    return labels;
}

QPixmap KovAircraftAttiDial::fixedFace(const QColor &lines)
{
    // The roll scale, the aircraft symbol, the frame and the read-out's plate, drawn once per size
    // and state: stroking them anew took a third of every repaint, and the dial repaints with
    // every new attitude.
    const qreal ratio = devicePixelRatioF();
    if (!m_fixedFace.isNull() && m_fixedFaceLost == m_lost && m_fixedFace.size() == size() * ratio
        && m_fixedFace.devicePixelRatio() == ratio)
        return m_fixedFace;
    QPixmap face(size() * ratio);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    const DialGeometry g = geometryOf(this);
    const qreal radius = g.radius;
    const QPointF centre = g.centre;

    painter.save();
    painter.translate(centre);
    painter.setPen(QPen(KovTheme::text(), 1.5));
    for (int deg : {-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60}) {
        painter.save();
        painter.rotate(deg);
        painter.drawLine(QPointF(0, -radius), QPointF(0, -radius + (deg % 30 == 0 ? 10 : 6)));
        painter.restore();
    }
    painter.restore();

    // The aircraft symbol stays level: it is the vehicle, the horizon moves.
    painter.save();
    painter.translate(centre);
    painter.setPen(QPen(m_lost ? lines : QColor(0xFF, 0xC1, 0x07), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(-radius * 0.5, 0), QPointF(-radius * 0.15, 0));
    painter.drawLine(QPointF(-radius * 0.15, 0), QPointF(0, radius * 0.1));
    painter.drawLine(QPointF(0, radius * 0.1), QPointF(radius * 0.15, 0));
    painter.drawLine(QPointF(radius * 0.15, 0), QPointF(radius * 0.5, 0));
    painter.restore();

    painter.setPen(QPen(KovTheme::frame(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);

    // The plate is opaque: the horizon line passes behind it at steep attitudes.
    painter.setPen(QPen(KovTheme::frame(), 1));
    painter.setBrush(KovTheme::windowBackground());
    painter.drawRoundedRect(yawReadoutRect(), 3, 3);
    painter.end();

    m_fixedFace = face;
    m_fixedFaceLost = m_lost;
    return m_fixedFace;
}

void KovAircraftAttiDial::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const DialGeometry g = geometryOf(this);
    if (g.radius <= 4)
        return;
    const qreal radius = g.radius;
    const QPointF centre = g.centre;

    QPainterPath face;
    face.addEllipse(centre, radius, radius);
    painter.save();
    painter.setClipPath(face);
    painter.translate(centre);
    painter.rotate(-m_roll);
    const QColor lines = m_lost ? KovTheme::lost().lighter(130) : KovTheme::text();
    const qreal shift = qBound(-radius * 2, qreal(m_pitch) * pitchScale(radius), radius * 2);
    painter.translate(0, shift);
    const qreal big = radius * 4;
    painter.fillRect(QRectF(-big, -big, 2 * big, big), m_lost ? KovTheme::lost() : KovTheme::sky());
    painter.fillRect(QRectF(-big, 0, 2 * big, big), m_lost ? KovTheme::lost().darker(150) : KovTheme::ground());
    painter.setPen(QPen(lines, 2));
    painter.drawLine(QPointF(-big, 0), QPointF(big, 0));

    // Pitch ladder every 10°, kept to a band around the centre. The clip is given in dial
    // coordinates, so it is mapped back through the horizon's turn and shift.
    QPainterPath band;
    band.addRect(QRectF(centre.x() - radius, centre.y() - radius * kLadderBand, 2 * radius, 2 * radius * kLadderBand));
    painter.setClipPath(painter.transform().inverted().map(band), Qt::IntersectClip);
    const QFont ladderFont = ladderFontOf(painter.font(), radius);
    painter.setFont(ladderFont);
    painter.setPen(QPen(lines, 1));
    for (int deg = -30; deg <= 30; deg += 10) {
        if (deg == 0)
            continue;
        const qreal y = -deg * pitchScale(radius);
        const qreal half = rungHalfWidth(deg, radius);
        painter.drawLine(QPointF(-half, y), QPointF(half, y));
    }
    for (const PitchLabel &label : pitchLabels()) {
        const LadderNumber number = ladderNumber(label.degrees, radius, ladderFont);
        painter.drawText(number.baseline, number.text);
    }
    painter.restore();

    // The roll pointer turns with the horizon; the rest of the face is the same on every frame.
    painter.save();
    painter.translate(centre);
    painter.rotate(-m_roll);
    QPainterPath pointer;
    pointer.moveTo(0, -radius + 12);
    pointer.lineTo(-6, -radius + 22);
    pointer.lineTo(6, -radius + 22);
    pointer.closeSubpath();
    painter.fillPath(pointer, m_lost ? lines : KovTheme::accent());
    painter.restore();
    painter.drawPixmap(0, 0, fixedFace(lines));

    const QRectF plate = yawReadoutRect();
    QFont yawFont = painter.font();
    yawFont.setPixelSize(qMax(8, qRound(radius * 0.15)));
    painter.setFont(yawFont);
    painter.setPen(lines);
    double yaw = std::fmod(double(m_yaw), 360.0);
    if (yaw < 0)
        yaw += 360.0;
    painter.drawText(plate, Qt::AlignCenter,
                     m_lost ? QStringLiteral("--°") : QStringLiteral("%1°").arg(yaw, 0, 'f', 0));
}
