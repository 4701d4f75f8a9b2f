/*
 * Keeps the hover flag that detailState combines with the button's enabled, down and checked
 * state. Enter and leave change the flag and schedule a repaint before the base class handles the
 * event.
 */
#include "KovWidgets/button/KovPaintedButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovPaintedButton::KovPaintedButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

KovPaintedButton::~KovPaintedButton() = default;

KovButtonDetailState KovPaintedButton::detailState() const
{
    return KovTheme::detailStateOf(this, m_hovered, m_checkedNoHover);
}

void KovPaintedButton::setCheckedNoHover(bool noHover)
{
    m_checkedNoHover = noHover;
    update();
}

void KovPaintedButton::dimIfDisabledWithoutLook(QPainter &painter, bool tableHasDisabledLook) const
{
    // The opacity stays on the painter, so this must run before the drawing it should dim.
    if (!isEnabled() && !tableHasDisabledLook)
        painter.setOpacity(0.45);
}

void KovPaintedButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void KovPaintedButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}
