#include "KovWidgets/button/KovImageButton.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovImageButton::KovImageButton(const QMap<KovButtonDetailState, QString> &icons,
                               KovButtonMode mode, QWidget *parent)
    : QPushButton(parent)
    , m_icons(icons)
    , m_mode(mode)
{
    setProperty("imageBtn", true);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

KovImageButton::KovImageButton(const QString &icon, KovButtonMode mode, QWidget *parent)
    : KovImageButton(QMap<KovButtonDetailState, QString>{{KovButtonDetailNormal, icon}}, mode,
                     parent)
{
}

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

void KovImageButton::setCheckedNoHover(bool noHover)
{
    m_checkedNoHover = noHover;
    update();
}

KovButtonDetailState KovImageButton::detailState() const
{
    return KovTheme::detailStateOf(this, m_hovered, m_checkedNoHover);
}

QSize KovImageButton::sizeHint() const
{
    return iconSize().expandedTo(QSize(16, 16));
}

void KovImageButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QString path = KovTheme::entryFor(m_icons, detailState());
    const QSize size = m_mode == KovButtonModeCentered ? iconSize().boundedTo(this->size())
                                                       : this->size();
    const QPixmap pixmap = KovTheme::pixmapFromFile(path, size, devicePixelRatioF());
    if (pixmap.isNull())
        return;
    const QSizeF drawn = pixmap.deviceIndependentSize();
    if (!isEnabled() && !m_icons.contains(KovButtonDetailDisabled))
        painter.setOpacity(0.4);
    painter.drawPixmap(QPointF((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0),
                       pixmap);
}

void KovImageButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void KovImageButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QPushButton::leaveEvent(event);
}
