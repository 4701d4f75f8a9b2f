/*
 * Draws one image file in place of the usual button face. detailState picks the look, entryFor
 * turns it into a path, and pixmapFromFile loads that path at the size the mode allows. A path
 * that yields no pixmap leaves the button blank.
 */
#include "KovWidgets/button/KovImageButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovImageButton::KovImageButton(const QMap<KovButtonDetailState, QString> &icons, KovButtonMode mode, QWidget *parent)
    : KovPaintedButton(QString(), parent)
    , m_icons(icons)
    , m_mode(mode)
{
    // Hover shows the hover image unless a caller asks checked buttons to keep their look.
    setCheckedNoHover(false);
    setProperty("imageBtn", true);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

KovImageButton::KovImageButton(const QString &icon, KovButtonMode mode, QWidget *parent)
    : KovImageButton(QMap<KovButtonDetailState, QString>{{KovButtonDetailNormal, icon}}, mode, parent)
{}

KovImageButton::~KovImageButton() = default;

void KovImageButton::setIcons(const QMap<KovButtonDetailState, QString> &icons)
{
    m_icons = icons;
    update();
}

QMap<KovButtonDetailState, QString> KovImageButton::icons() const
{
    return m_icons;
}

void KovImageButton::setToolTipText(const QString &text)
{
    setToolTip(text);
}

QSize KovImageButton::sizeHint() const
{
    // Each side is at least 16: an icon size of 12 by 20 gives 16 by 20.
    return iconSize().expandedTo(QSize(16, 16));
}

void KovImageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QString path = KovTheme::entryFor(m_icons, detailState());
    // Centred mode caps the icon size at the button: 40 by 40 in a 24 by 30 button becomes 24 by
    // 30.
    const QSize size = m_mode == KovButtonModeCentered ? iconSize().boundedTo(this->size()) : this->size();
    const QPixmap pixmap = KovTheme::pixmapFromFile(path, size, devicePixelRatioF());
    if (pixmap.isNull())
        return;
    // The logical size matches width() and height(); a 48 pixel pixmap at ratio 2 counts as 24.
    const QSizeF drawn = pixmap.deviceIndependentSize();
    dimIfDisabledWithoutLook(painter, m_icons.contains(KovButtonDetailDisabled));
    painter.drawPixmap(QPointF((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0), pixmap);
}
