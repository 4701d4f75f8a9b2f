// placeholder until the real widget lands
#include "app/mainctrl/cluster/VehicleClusterWidget.h"

VehicleClusterWidget::VehicleClusterWidget(int, QWidget *parent)
    : KovWidget(parent)
{
}

int VehicleClusterWidget::contentHeight() const { return 400; }
