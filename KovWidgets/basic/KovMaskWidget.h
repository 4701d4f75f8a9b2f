#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QWidget>

// A shade laid over the bottom of a page (clear at the top, dark at the bottom) so that widgets
// above it stay readable over the map; mouse events pass through.
class KOVWIDGETS_EXPORT KovMaskWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KovMaskWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~KovMaskWidget() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
