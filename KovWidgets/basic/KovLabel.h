#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QColor>
#include <QLabel>

class KOVWIDGETS_EXPORT KovLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KovLabel(QWidget *parent = nullptr);
    explicit KovLabel(const QString &text, QWidget *parent = nullptr);
    ~KovLabel() override;

    // Wins over the style sheets' colour for this label. The colour it already has costs nothing:
    // a new sheet would polish the label again and lay out every layout above it.
    void setTextColor(const QColor &color);
    QColor textColor() const;

    // Text and colour of a read-out shown on every frame: each is set only when it changed, so a
    // value that did not move neither lays out nor repaints anything.
    void showText(const QString &text, const QColor &color);

private:
    QColor m_textColor;
};
