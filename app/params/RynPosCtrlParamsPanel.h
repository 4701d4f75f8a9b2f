#pragma once

#include "app/params/RynGainParamsPanel.h"

// The position control gains of a multirotor: P, I and D of the horizontal and altitude position
// channels and of the speed channels, and two feed-forwards.
class RynPosCtrlParamsPanel : public RynGainParamsPanel
{
    Q_OBJECT
public:
    explicit RynPosCtrlParamsPanel(QWidget *parent = nullptr);
};
