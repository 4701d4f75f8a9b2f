// placeholder until the real widget lands
#include "app/mainctrl/controlPanel/OskControlButtonBar.h"

OskControlButtonBar::OskControlButtonBar(QWidget *parent) : KovWidget(parent) {}
