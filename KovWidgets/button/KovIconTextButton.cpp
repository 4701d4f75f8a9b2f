/*
 * Each paint picks the record for the button's current look, lets paintFrame draw the background
 * and border, then lays the icon and text over them. paintFrame goes first because it also sets
 * the opacity the content inherits. The setters only store and schedule a repaint.
 */
#include "KovWidgets/button/KovIconTextButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovIconTextButton::KovIconTextButton(const QString &text,
                                     const QMap<KovButtonDetailState, KovIconTextButtonProperties> &properties,
                                     QWidget *parent)
    : KovPaintedButton(text, parent)
    , m_properties(properties)
{
    setFocusPolicy(Qt::NoFocus);
}

KovIconTextButton::~KovIconTextButton() = default;

void KovIconTextButton::setProperties(const QMap<KovButtonDetailState, KovIconTextButtonProperties> &properties)
{
    m_properties = properties;
    update();
}

void KovIconTextButton::setIcon(const QIcon &icon)
{
    m_icon = icon;
    update();
}

void KovIconTextButton::setIcon(const QString &iconPath)
{
    // An empty path clears the replacement, so painting goes back to the icon of each look.
    setIcon(iconPath.isEmpty() ? QIcon() : QIcon(iconPath));
}

void KovIconTextButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const KovIconTextButtonProperties p = paintFrame(painter, m_properties);
    QFont textFont = font();
    // QFont rejects pixel sizes of zero or less; such a record keeps the button's own font size.
    if (p.fontPixelSize > 0)
        textFont.setPixelSize(p.fontPixelSize);
    painter.setFont(textFont);
    const QPixmap icon = m_icon.isNull() ? KovTheme::pixmapFromFile(p.iconPath, p.iconSize, devicePixelRatioF())
                                         : m_icon.pixmap(p.iconSize, devicePixelRatioF());
    KovTheme::paintButtonContent(painter, rect(), text(), p.textColor, icon, QPixmap(), p.spacing);
}
