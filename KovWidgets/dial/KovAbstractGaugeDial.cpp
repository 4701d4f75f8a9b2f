/*
 * Keeps a gauge's title, value, range and lost state, and draws the face its subclasses share. The
 * setters store their input and request a repaint with update(); a subclass then calls
 * paintGauge() with its own layout, and that reads the stored state back. The setters admit only
 * finite numbers and a strictly increasing range, which is what lets ratio() divide and the angles
 * be computed without further checks.
 */
#include "KovWidgets/dial/KovAbstractGaugeDial.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>
#include <QtMath>

#include <cmath>

KovAbstractGaugeDial::KovAbstractGaugeDial(QWidget *parent) : QWidget(parent) {}

KovAbstractGaugeDial::~KovAbstractGaugeDial() = default;

void KovAbstractGaugeDial::setTitle(const QString &title)
{
    m_title = title;
    update();
}

QString KovAbstractGaugeDial::title() const
{
    return m_title;
}

void KovAbstractGaugeDial::setValue(double value)
{
    // This comes before the comparison because NaN never equals itself: a stored NaN would defeat
    // the early return and spoil the needle's angle.
    value = std::isfinite(value) ? value : 0.0;
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void KovAbstractGaugeDial::setLost(bool lost)
{
    if (lost == m_lost)
        return;
    m_lost = lost;
    // The old value is discarded, so the gauge stays at 0 after it is live again until the next
    // setValue().
    if (lost)
        m_value = 0.0;
    update();
}

double KovAbstractGaugeDial::value() const
{
    return m_value;
}

void KovAbstractGaugeDial::setRange(double minimum, double maximum)
{
    // The strict comparison keeps the divisor in ratio() above zero. A rejected range leaves the
    // previous one in force.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum))
        return;
    m_minimum = minimum;
    m_maximum = maximum;
    update();
}

double KovAbstractGaugeDial::ratio() const
{
    // With the range -20 to 20, a value of 5 gives 25 / 40 = 0.625, and 30 gives 1.25, which is
    // cut to 1.
    return qBound(0.0, (m_value - m_minimum) / (m_maximum - m_minimum), 1.0);
}

void KovAbstractGaugeDial::paintGauge(QPainter &painter, const QPointF &centre, double radius, double startDegrees,
                                      double spanDegrees, const QRectF &valueArea, const QRectF &titleArea)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF arcRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    const double track = qMax(3.0, radius * 0.1);

    painter.setPen(QPen(KovTheme::raisedBackground(), track, Qt::SolidLine, Qt::FlatCap));
    // QPainter counts arc angles in sixteenths of a degree: a start of 225° is passed as 3600 and
    // a span of -270° as -4320.
    painter.drawArc(arcRect, qRound(startDegrees * 16), qRound(spanDegrees * 16));
    // The filled part runs from zero (or the range's near end) to the value.
    const double zero = qBound(0.0, (0.0 - m_minimum) / (m_maximum - m_minimum), 1.0);
    // Sorting the two ends lets negative values fill backwards from zero. In the range -20 to 20
    // zero stands at 0.5, so -10 (ratio 0.25) fills from 0.25 to 0.5.
    const double from = qMin(zero, ratio());
    const double to = qMax(zero, ratio());
    painter.setPen(QPen(m_lost ? KovTheme::lost() : KovTheme::accent(), track, Qt::SolidLine, Qt::FlatCap));
    painter.drawArc(arcRect, qRound((startDegrees + spanDegrees * from) * 16), qRound(spanDegrees * (to - from) * 16));

    painter.setPen(QPen(KovTheme::secondaryText(), 1));
    for (int i = 0; i <= 10; ++i) {
        // Eleven ticks split the span into tenths; those at 0, 5 and 10 are longer. The sine is
        // subtracted below because widget y grows downwards while the angles run
        // counter-clockwise.
        const double angle = qDegreesToRadians(startDegrees + spanDegrees * i / 10.0);
        const double outer = radius - track;
        const double inner = outer - (i % 5 == 0 ? radius * 0.14 : radius * 0.07);
        painter.drawLine(QPointF(centre.x() + std::cos(angle) * inner, centre.y() - std::sin(angle) * inner),
                         QPointF(centre.x() + std::cos(angle) * outer, centre.y() - std::sin(angle) * outer));
    }

    const double needleAngle = qDegreesToRadians(startDegrees + spanDegrees * ratio());
    const double needle = radius * 0.78;
    painter.setPen(
        QPen(m_lost ? KovTheme::lost() : KovTheme::warning(), qMax(2.0, radius * 0.04), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre,
                     QPointF(centre.x() + std::cos(needleAngle) * needle, centre.y() - std::sin(needleAngle) * needle));
    // Drawn after the needle, the hub covers its inner end. The pen is off for the hub alone and
    // must be set again before the text.
    painter.setPen(Qt::NoPen);
    painter.setBrush(KovTheme::text());
    painter.drawEllipse(centre, radius * 0.06, radius * 0.06);

    QFont valueFont = painter.font();
    valueFont.setPixelSize(qMax(8, qRound(radius * 0.2)));
    valueFont.setBold(true);
    painter.setFont(valueFont);
    painter.setPen(m_lost ? KovTheme::lost() : KovTheme::text());
    painter.drawText(valueArea, Qt::AlignCenter, m_lost ? QStringLiteral("--") : QString::number(m_value, 'f', 1));
    // The painter still holds the bold value font here, so both size and weight have to be set
    // again.
    QFont titleFont = painter.font();
    titleFont.setPixelSize(qMax(8, qMin(14, qRound(radius * 0.16))));
    titleFont.setBold(false);
    painter.setFont(titleFont);
    painter.setPen(KovTheme::secondaryText());
    painter.drawText(titleArea, Qt::AlignCenter, m_title);
}
