#pragma once

#include "app/params/RynGainParamsPanel.h"

// The attitude control gains of a multirotor: P, I and D of roll, pitch and heading and of their
// angular rates, and two feed-forwards.
class RynStabilizeCtrlParamsPanel : public RynGainParamsPanel
{
    Q_OBJECT
public:
    explicit RynStabilizeCtrlParamsPanel(QWidget *parent = nullptr);
};
