// placeholder until the real widget lands
#include "app/mainctrl/RynTeleDataObservePanel.h"

RynTeleDataObservePanel::RynTeleDataObservePanel(QWidget *parent)
    : KovWidget(parent)
{
}

void RynTeleDataObservePanel::setPanelHeight(int) {}
