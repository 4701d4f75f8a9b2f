/*
 * Fills the widget with a vertical gradient of the theme's window background colour, its alpha
 * rising from 0 at the top through 150 at 60 % of the height to 220 at the bottom.
 */
#include "KovWidgets/basic/KovMaskWidget.h"

#include "KovWidgets/common/KovTheme.h"

#include <QLinearGradient>
#include <QPainter>

KovMaskWidget::KovMaskWidget(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt fills no background first, so what lies behind shows through.
    setAttribute(Qt::WA_NoSystemBackground);
}

KovMaskWidget::~KovMaskWidget() = default;

void KovMaskWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor dark = KovTheme::windowBackground();
    QLinearGradient gradient(0, 0, 0, height());
    dark.setAlpha(0);
    gradient.setColorAt(0.0, dark);
    dark.setAlpha(150);
    gradient.setColorAt(0.6, dark);
    dark.setAlpha(220);
    gradient.setColorAt(1.0, dark);
    painter.fillRect(rect(), gradient);
}
