/*
 * Draws a compass rose turned against the heading, so the current course comes to the top while
 * the aircraft mark stays still. The setters store heading, colours and lost state and request a
 * repaint; paintEvent() picks the colours, then paints disc, rose, mark and read-out in that
 * order. Being lost only changes what is painted: the stored heading and colours remain, and can
 * be updated meanwhile.
 */
#include "KovWidgets/dial/KovUavHeadingDial.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>
#include <QPainterPath>

KovUavHeadingDial::KovUavHeadingDial(QWidget *parent)
    : QWidget(parent)
    , m_markColor(KovTheme::accent())
    , m_scaleColor(KovTheme::text())
{
    setMinimumSize(60, 60);
}

KovUavHeadingDial::~KovUavHeadingDial() = default;

void KovUavHeadingDial::setHeading(int heading)
{
    // In C++ the remainder keeps the sign of the heading, hence the second step: -90 gives -90 +
    // 360 = 270, and 360 gives 0. Reducing first also keeps the addition from overflowing.
    const int normalised = ((heading % 360) + 360) % 360;
    if (normalised == m_heading)
        return;
    m_heading = normalised;
    update();
}

int KovUavHeadingDial::heading() const
{
    return m_heading;
}

void KovUavHeadingDial::setHeadingColor(const QColor &markColor, const QColor &scaleColor)
{
    m_markColor = markColor;
    m_scaleColor = scaleColor;
    update();
}

void KovUavHeadingDial::setLost(bool lost)
{
    if (lost == m_lost)
        return;
    m_lost = lost;
    update();
}

QString KovUavHeadingDial::headingText() const
{
    return m_lost ? QStringLiteral("--") : QStringLiteral("%1°").arg(m_heading);
}

QSize KovUavHeadingDial::sizeHint() const
{
    return QSize(160, 160);
}

void KovUavHeadingDial::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal radius = qMin(width(), height()) / 2.0 - 2.0;
    if (radius <= 8)
        return;
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QColor markColor = m_lost ? KovTheme::lost() : m_markColor;
    const QColor scaleColor = m_lost ? KovTheme::lost() : m_scaleColor;

    painter.setPen(QPen(KovTheme::frame(), 2));
    painter.setBrush(KovTheme::panelBackground());
    painter.drawEllipse(centre, radius, radius);

    // The rose turns so that the vehicle's heading stands under the fixed mark at the top.
    painter.save();
    // With the origin at the centre, rotations turn about it and negative y points to the rim.
    painter.translate(centre);
    // Positive angles turn clockwise in QPainter, so a heading of 90 turns the rose a quarter
    // counter-clockwise and brings E to the top.
    painter.rotate(m_lost ? 0 : -m_heading);
    QFont letterFont = painter.font();
    letterFont.setPixelSize(qMax(7, qRound(radius / 7)));
    letterFont.setBold(true);
    painter.setFont(letterFont);
    static const char *const kLetters[] = {"N", "E", "S", "W"};
    for (int deg = 0; deg < 360; deg += 10) {
        // Saving and restoring for each tick keeps the rotations from adding up, since every angle
        // is measured from north.
        painter.save();
        painter.rotate(deg);
        const bool major = deg % 30 == 0;
        painter.setPen(QPen(scaleColor, major ? 2 : 1));
        painter.drawLine(QPointF(0, -radius + 2), QPointF(0, -radius + (major ? 10 : 6)));
        // The four quarters index the letters: 270 / 90 = 3 gives W. They are also multiples of
        // 30, so each letter starts just inside a long tick.
        if (deg % 90 == 0) {
            painter.setPen(deg == 0 && !m_lost ? KovTheme::warning() : scaleColor);
            painter.drawText(QRectF(-radius / 4, -radius + 11, radius / 2, radius / 5), Qt::AlignCenter,
                             QString::fromLatin1(kLetters[deg / 90]));
        }
        painter.restore();
    }
    // This also brings back the font from before the letters, on which the read-out's font is
    // based.
    painter.restore();

    // Fixed aircraft mark.
    painter.save();
    painter.translate(centre);
    QPainterPath plane;
    // The tail corners reach 0.7 × 0.42, about 0.29 of the radius below the centre, so the
    // read-out, which begins at 0.35, stays clear of the mark.
    const qreal s = radius * 0.42;
    plane.moveTo(0, -s);
    plane.lineTo(s * 0.55, s * 0.7);
    plane.lineTo(0, s * 0.4);
    plane.lineTo(-s * 0.55, s * 0.7);
    plane.closeSubpath();
    painter.fillPath(plane, markColor);
    painter.restore();

    QFont valueFont = painter.font();
    valueFont.setPixelSize(qMax(8, qRound(radius / 5.5)));
    valueFont.setBold(true);
    painter.setFont(valueFont);
    painter.setPen(scaleColor);
    painter.drawText(QRectF(centre.x() - radius, centre.y() + radius * 0.35, 2 * radius, radius * 0.35),
                     Qt::AlignCenter, headingText());
}
