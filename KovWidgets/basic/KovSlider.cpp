/*
 * A QSlider with a pointing-hand cursor, set in both constructors because neither delegates to the
 * other.
 */
#include "KovWidgets/basic/KovSlider.h"

KovSlider::KovSlider(QWidget *parent) : QSlider(parent)
{
    setCursor(Qt::PointingHandCursor);
}

KovSlider::KovSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent)
{
    setCursor(Qt::PointingHandCursor);
}

KovSlider::~KovSlider() = default;
