// placeholder until the real widget lands
#pragma once

#include "KovWidgets/basic/KovWidget.h"

class VehicleClusterWidget : public KovWidget
{
    Q_OBJECT
public:
    VehicleClusterWidget(int maxClusterCount, QWidget *parent);

    int contentHeight() const;

signals:
    void collapseRequested();
    void clusterVehicleLocateOnMapRequested(double latitude, double longitude);
};
