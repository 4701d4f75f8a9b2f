// placeholder until the real widget lands
#include "app/mainctrl/RynMainCtrlToolBar.h"

RynMainCtrlToolBar::RynMainCtrlToolBar(QWidget *parent)
    : KovWidget(parent)
{
}
