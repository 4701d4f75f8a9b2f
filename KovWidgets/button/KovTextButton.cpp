/*
 * Chooses between two ways of drawing at each paint: an empty table leaves everything to
 * QPushButton, a filled one goes through paintFrame and then paintButtonContent. Calling
 * setProperties with an empty table therefore switches back to the style.
 */
#include "KovWidgets/button/KovTextButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovTextButton::KovTextButton(const QString &text, QWidget *parent) : KovPaintedButton(text, parent) {}

KovTextButton::KovTextButton(const QString &text, const QMap<KovButtonDetailState, KovButtonProperties> &properties,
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
    QPainter painter(this);
    const KovButtonProperties p = paintFrame(painter, m_properties);
    painter.setFont(font());
    // A button without an icon gives a null pixmap here, which takes no width and no spacing.
    KovTheme::paintButtonContent(painter, rect(), text(), p.textColor, icon().pixmap(iconSize()), QPixmap(), 6);
}
