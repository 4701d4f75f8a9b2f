// placeholder until the real widget lands
#include "app/mainctrl/cluster/VehicleClusterListWidget.h"

VehicleClusterListWidget::VehicleClusterListWidget(QWidget *parent) : KovWidget(parent) {}
