// placeholder until the real widget lands
#pragma once

#include "KovWidgets/basic/KovWidget.h"

class OskControlButtonBar : public KovWidget
{
    Q_OBJECT
public:
    explicit OskControlButtonBar(QWidget *parent = nullptr);
};
