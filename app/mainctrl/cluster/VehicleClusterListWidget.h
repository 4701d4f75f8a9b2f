// placeholder until the real widget lands
#pragma once

#include "KovWidgets/basic/KovWidget.h"

class VehicleClusterListWidget : public KovWidget
{
    Q_OBJECT
public:
    explicit VehicleClusterListWidget(QWidget *parent = nullptr);
};
