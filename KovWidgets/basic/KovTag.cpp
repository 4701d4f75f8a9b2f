/*
 * Paints a rounded frame through KovTheme and the text on top, in place of QLabel's own painting.
 * Text, font and alignment are still read from QLabel, so setText and setAlignment keep working;
 * colours and border are fixed at construction.
 */
#include "KovWidgets/basic/KovTag.h"

#include "KovWidgets/common/KovTheme.h"

#include <QPainter>

KovTag::KovTag(const QString &text, const QColor &background, const QColor &border, const QColor &textColor,
               int borderWidth, int radius, QWidget *parent)
    : QLabel(text, parent)
    , m_background(background)
    , m_border(border)
    , m_textColor(textColor)
    , m_borderWidth(borderWidth)
    , m_radius(radius)
{
    setProperty("tag", true);
    setAlignment(Qt::AlignCenter);
}

KovTag::~KovTag() = default;

void KovTag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    KovTheme::paintButtonFrame(painter, rect(), m_background, m_border, m_borderWidth, m_radius);
    painter.setPen(m_textColor);
    painter.setFont(font());
    painter.drawText(rect(), alignment(), text());
}
