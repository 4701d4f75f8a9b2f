#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QWidget>

// Base of the panels: unlike a plain QWidget it paints the background its style sheet gives it.
class KOVWIDGETS_EXPORT KovWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KovWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~KovWidget() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
