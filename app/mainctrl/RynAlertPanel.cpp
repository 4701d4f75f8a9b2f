// placeholder until the real widget lands
#include "app/mainctrl/RynAlertPanel.h"

RynAlertPanel::RynAlertPanel(QWidget *parent)
    : KovWidget(parent)
{
}

void RynAlertPanel::setVehicleManager(MultiVehicleManager *) {}
bool RynAlertPanel::isContentExpanded() const { return true; }
int RynAlertPanel::expandedHeight() { return 215; }
int RynAlertPanel::collapsedHeight() { return 40; }
