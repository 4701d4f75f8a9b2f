/*
 * Draws a half-circle gauge above a title strip: a repaint derives the strip, radius and centre
 * from the current widget size and hands them to the inherited paintGauge().
 */
#include "KovWidgets/dial/KovVelocityDial.h"

#include <QPainter>

KovVelocityDial::KovVelocityDial(QWidget *parent) : KovAbstractGaugeDial(parent)
{
    setMinimumSize(80, 50);
}

KovVelocityDial::~KovVelocityDial() = default;

QSize KovVelocityDial::sizeHint() const
{
    return QSize(200, 98);
}

void KovVelocityDial::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Title strip at the bottom; the half circle stands on it.
    const double titleHeight = qMax(14.0, height() * 0.2);
    // At 200 x 98 the strip is 19.6 high and the radius is min(96, 72.4) = 72.4.
    const double radius = qMin(width() / 2.0 - 4, height() - titleHeight - 6);
    if (radius <= 8)
        return;
    const QPointF centre(width() / 2.0, height() - titleHeight - 2);
    paintGauge(painter, centre, radius, 180.0, -180.0,
               QRectF(centre.x() - radius, centre.y() - radius * 0.5, 2 * radius, radius * 0.4),
               QRectF(0, height() - titleHeight, width(), titleHeight));
}
