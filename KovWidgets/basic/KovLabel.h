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

    // Wins over the style sheets' colour for this label.
    void setTextColor(const QColor &color);
    QColor textColor() const;

private:
    QColor m_textColor;
};
