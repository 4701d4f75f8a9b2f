#include "KovWidgets/basic/KovLabel.h"

KovLabel::KovLabel(QWidget *parent) : QLabel(parent) {}

KovLabel::KovLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

KovLabel::~KovLabel() = default;

void KovLabel::setTextColor(const QColor &color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    // The label's own sheet outranks the application's, so the colour holds on every page.
    setStyleSheet(color.isValid() ? QStringLiteral("KovLabel { color: %1; }").arg(color.name(QColor::HexArgb))
                                  : QString());
}

QColor KovLabel::textColor() const
{
    return m_textColor;
}

void KovLabel::showText(const QString &text, const QColor &color)
{
    // QLabel leaves an unchanged text alone already; the colour is the costly half.
    setText(text);
    setTextColor(color);
}
