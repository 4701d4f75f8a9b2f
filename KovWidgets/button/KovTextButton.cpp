#include "KovWidgets/button/KovTextButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovTextButton::KovTextButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
}

KovTextButton::KovTextButton(const QString &text,
                             const QMap<KovButtonDetailState, KovButtonProperties> &properties,
                             QWidget *parent)
    : KovTextButton(text, parent)
{
    m_properties = properties;
}

KovTextButton::~KovTextButton() = default;

void KovTextButton::setProperties(const QMap<KovButtonDetailState, KovButtonProperties> &properties)
{
    m_properties = properties;
    update();
}

void KovTextButton::paintEvent(QPaintEvent *event)
{
    if (m_properties.isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    const KovButtonDetailState state = KovTheme::detailStateOf(this, m_hovered);
    const KovButtonProperties p = KovTheme::entryFor(m_properties, state);
    QPainter painter(this);
    if (state == KovButtonDetailDisabled && !m_properties.contains(KovButtonDetailDisabled))
        painter.setOpacity(0.45);
    KovTheme::paintButtonFrame(painter, rect(), p.backgroundColor, p.borderColor, p.borderWidth,
                               p.radius);
    painter.setFont(font());
    KovTheme::paintButtonContent(painter, rect(), text(), p.textColor, icon().pixmap(iconSize()),
                                 QPixmap(), 6);
}

void KovTextButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void KovTextButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}
