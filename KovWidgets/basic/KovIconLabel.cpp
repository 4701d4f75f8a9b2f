/*
 * Paints an optional icon at the left edge and one line of text after it, without child widgets.
 * The setters store their value and schedule a repaint; those that can change the preferred size
 * also call updateGeometry, so that the layout asks sizeHint again. paintEvent fetches the icon
 * through KovTheme at each paint and elides the text to the width left over.
 */
#include "KovWidgets/basic/KovIconLabel.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovIconLabel::KovIconLabel(QWidget *parent) : KovIconLabel(QString(), parent) {}

KovIconLabel::KovIconLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_textColor(KovTheme::text())
{}

KovIconLabel::~KovIconLabel() = default;

void KovIconLabel::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

QString KovIconLabel::text() const
{
    return m_text;
}

void KovIconLabel::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

QColor KovIconLabel::textColor() const
{
    return m_textColor;
}

void KovIconLabel::setIconPath(const QString &path)
{
    m_iconPath = path;
    // No updateGeometry here: sizeHint counts the icon's room whether or not a path is set.
    update();
}

QString KovIconLabel::iconPath() const
{
    return m_iconPath;
}

void KovIconLabel::setIconSize(const QSize &size)
{
    m_iconSize = size;
    updateGeometry();
    update();
}

void KovIconLabel::setSpacing(int spacing)
{
    m_spacing = spacing;
    updateGeometry();
    update();
}

QSize KovIconLabel::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    // With the default 16 × 16 icon and spacing of 4, a 50-pixel text asks for a width of 70.
    return QSize(m_iconSize.width() + m_spacing + textWidth, qMax(m_iconSize.height(), fontMetrics().height()));
}

void KovIconLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int x = 0;
    if (!m_iconPath.isEmpty()) {
        const QPixmap icon = KovTheme::pixmapFromFile(m_iconPath, m_iconSize, devicePixelRatioF());
        painter.drawPixmap(QPoint(0, (height() - m_iconSize.height()) / 2), icon);
        x = m_iconSize.width() + m_spacing;
    }
    painter.setPen(m_textColor);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(m_text, Qt::ElideRight, width() - x));
}
