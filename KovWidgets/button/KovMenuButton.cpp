#include "KovWidgets/button/KovMenuButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovMenuButton::KovMenuButton(const QString &text,
                             const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties,
                             QWidget *parent)
    : QPushButton(text, parent)
    , m_properties(properties)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

KovMenuButton::~KovMenuButton() = default;

void KovMenuButton::setProperties(
    const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties)
{
    m_properties = properties;
    update();
}

void KovMenuButton::paintEvent(QPaintEvent *)
{
    const KovButtonDetailState state = KovTheme::detailStateOf(this, m_hovered);
    const KovMenuButtonProperties p = KovTheme::entryFor(m_properties, state);
    QPainter painter(this);
    if (state == KovButtonDetailDisabled && !m_properties.contains(KovButtonDetailDisabled))
        painter.setOpacity(0.45);
    KovTheme::paintButtonFrame(painter, rect(), p.backgroundColor, p.borderColor, p.borderWidth,
                               p.radius);
    painter.setFont(font());
    KovTheme::paintButtonContent(painter, rect(), text(), p.textColor, QPixmap(),
                                 KovTheme::pixmapFromFile(p.iconPath, p.iconSize, devicePixelRatioF()),
                                 p.spacing);
}

void KovMenuButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void KovMenuButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}
