// placeholder until the real widget lands
#pragma once

#include "KovWidgets/basic/KovWidget.h"

class RynDataDashboard : public KovWidget
{
    Q_OBJECT
public:
    explicit RynDataDashboard(QWidget *parent);
};
