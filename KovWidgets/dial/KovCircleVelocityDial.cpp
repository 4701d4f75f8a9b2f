/*
 * Draws a round panel and has the base class paint the gauge on it, supplying only the geometry;
 * value, range and lost state stay in the base.
 */
#include "KovWidgets/dial/KovCircleVelocityDial.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovCircleVelocityDial::KovCircleVelocityDial(QWidget *parent) : KovAbstractGaugeDial(parent)
{
    setMinimumSize(80, 80);
}

KovCircleVelocityDial::~KovCircleVelocityDial() = default;

QSize KovCircleVelocityDial::sizeHint() const
{
    return QSize(200, 200);
}

void KovCircleVelocityDial::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = qMin(width(), height()) / 2.0 - 4;
    // This also catches the negative radius of a widget under 8 pixels across.
    if (radius <= 8)
        return;
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The disc must come first, because paintGauge() draws over it.
    painter.setPen(QPen(KovTheme::frame(), 1));
    painter.setBrush(KovTheme::panelBackground());
    painter.drawEllipse(centre, radius, radius);
    // 270° scale open at the bottom, where the title sits.
    paintGauge(painter, centre, radius * 0.92, 225.0, -270.0,
               QRectF(centre.x() - radius, centre.y() + radius * 0.15, 2 * radius, radius * 0.3),
               QRectF(centre.x() - radius, centre.y() + radius * 0.5, 2 * radius, radius * 0.3));
}
