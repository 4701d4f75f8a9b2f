/*
 * Keeps the QToolButton icon in step with the enabled, pressed and hover state. The event handlers
 * lead to refreshIcon, which asks buttonState for the state and looks its path up in the table.
 * Drawing stays with QToolButton.
 */
#include "KovWidgets/button/KovToolButton.h"

#include <QEvent>
#include <QIcon>

KovToolButton::KovToolButton(QWidget *parent) : QToolButton(parent)
{
    setCursor(Qt::PointingHandCursor);
}

KovToolButton::~KovToolButton() = default;

void KovToolButton::setIcons(const QMap<KovButtonState, QString> &icons)
{
    m_icons = icons;
    refreshIcon();
}

QMap<KovButtonState, QString> KovToolButton::icons() const
{
    return m_icons;
}

KovButtonState KovToolButton::buttonState() const
{
    // The order is the priority: a button pressed with the mouse is normally hovered too, and must
    // report pressed.
    if (!isEnabled())
        return KovButtonStateDisabled;
    if (isDown())
        return KovButtonStatePressed;
    if (m_hovered)
        return KovButtonStateHover;
    return KovButtonStateNormal;
}

void KovToolButton::refreshIcon()
{
    // Without a table, an icon set through setIcon is left alone.
    if (m_icons.isEmpty())
        return;
    const KovButtonState state = buttonState();
    QString path = m_icons.value(state);
    // Pressed tries the hover image before the normal one.
    if (path.isEmpty() && state == KovButtonStatePressed)
        path = m_icons.value(KovButtonStateHover);
    if (path.isEmpty())
        path = m_icons.value(KovButtonStateNormal);
    setIcon(path.isEmpty() ? QIcon() : QIcon(path));
}

void KovToolButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    refreshIcon();
    QToolButton::enterEvent(event);
}

void KovToolButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    refreshIcon();
    QToolButton::leaveEvent(event);
}

void KovToolButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        refreshIcon();
}

void KovToolButton::mousePressEvent(QMouseEvent *event)
{
    // The base class updates isDown, so it has to run before the icon is chosen.
    QToolButton::mousePressEvent(event);
    refreshIcon();
}

void KovToolButton::mouseReleaseEvent(QMouseEvent *event)
{
    QToolButton::mouseReleaseEvent(event);
    refreshIcon();
}
