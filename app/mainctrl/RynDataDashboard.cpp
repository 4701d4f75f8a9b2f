// placeholder until the real widget lands
#include "app/mainctrl/RynDataDashboard.h"

RynDataDashboard::RynDataDashboard(QWidget *parent)
    : KovWidget(parent)
{
}
