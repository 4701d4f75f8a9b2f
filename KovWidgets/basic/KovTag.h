#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QColor>
#include <QLabel>

// A small rounded caption: background, border and text colours, border width and corner radius.
class KOVWIDGETS_EXPORT KovTag : public QLabel
{
    Q_OBJECT
public:
    KovTag(const QString &text, const QColor &background, const QColor &border, const QColor &textColor,
           int borderWidth, int radius, QWidget *parent = nullptr);
    ~KovTag() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background;
    QColor m_border;
    QColor m_textColor;
    int m_borderWidth = 0;
    int m_radius = 0;
};
