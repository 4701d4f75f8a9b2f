#include "KovWidgets/basic/KovWidget.h"

#include <QPainter>
#include <QStyleOption>

KovWidget::KovWidget(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

KovWidget::~KovWidget() = default;

void KovWidget::paintEvent(QPaintEvent *event)
{
    // A QWidget subclass draws no style-sheet background unless it asks the style to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}
