#pragma once

#include "app/params/RynGainParamsPanel.h"

// The position control gains of a fixed-wing aircraft, laid out as the multirotor's.
class RynFixedPosCtrlParamsPanel : public RynGainParamsPanel
{
    Q_OBJECT
public:
    explicit RynFixedPosCtrlParamsPanel(QWidget *parent = nullptr);
};
