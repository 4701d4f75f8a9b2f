#include "KovWidgets/button/KovMenuButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovMenuButton::KovMenuButton(const QString &text,
                             const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties,
                             QWidget *parent)
    : KovPaintedButton(text, parent)
    , m_properties(properties)
{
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
    const KovButtonDetailState state = detailState();
    const KovMenuButtonProperties p = KovTheme::entryFor(m_properties, state);
    QPainter painter(this);
    dimIfDisabledWithoutLook(painter, m_properties.contains(KovButtonDetailDisabled));
    KovTheme::paintButtonFrame(painter, rect(), p.backgroundColor, p.borderColor, p.borderWidth,
                               p.radius);
    painter.setFont(font());
    KovTheme::paintButtonContent(painter, rect(), text(), p.textColor, QPixmap(),
                                 KovTheme::pixmapFromFile(p.iconPath, p.iconSize, devicePixelRatioF()),
                                 p.spacing);
}
