// placeholder until the real widget lands
#pragma once

#include "KovWidgets/basic/KovWidget.h"

class RynMainCtrlToolBar : public KovWidget
{
    Q_OBJECT
public:
    explicit RynMainCtrlToolBar(QWidget *parent);
};
