/*
 * Declares a QSlider subclass, constructible with or without an orientation; without one,
 * QSlider's vertical default applies.
 */
#pragma once

#include "KovWidgets/KovWidgetsGlobal.h"

#include <QSlider>

class KOVWIDGETS_EXPORT KovSlider : public QSlider
{
    Q_OBJECT
public:
    explicit KovSlider(QWidget *parent = nullptr);
    explicit KovSlider(Qt::Orientation orientation, QWidget *parent = nullptr);
    ~KovSlider() override;
};
