/*
 * Paints the frame first and the content second, both from the one record paintFrame returns for
 * the current look. The icon is read from the record's path and goes into the trailing slot, with
 * the leading slot left null so that it takes no room.
 */
#include "KovWidgets/button/KovMenuButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovMenuButton::KovMenuButton(const QString &text, const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties,
                             QWidget *parent)
    : KovPaintedButton(text, parent)
    , m_properties(properties)
{
    setFocusPolicy(Qt::NoFocus);
}

KovMenuButton::~KovMenuButton() = default;

void KovMenuButton::setProperties(const QMap<KovButtonDetailState, KovMenuButtonProperties> &properties)
{
    m_properties = properties;
    update();
}

void KovMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const KovMenuButtonProperties p = paintFrame(painter, m_properties);
    painter.setFont(font());
    KovTheme::paintButtonContent(painter, rect(), text(), p.textColor, QPixmap(),
                                 KovTheme::pixmapFromFile(p.iconPath, p.iconSize, devicePixelRatioF()), p.spacing);
}
