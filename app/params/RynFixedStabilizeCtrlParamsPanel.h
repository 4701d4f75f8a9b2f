#pragma once

#include "app/params/RynGainParamsPanel.h"

// The attitude control gains of a fixed-wing aircraft, laid out as the multirotor's.
class RynFixedStabilizeCtrlParamsPanel : public RynGainParamsPanel
{
    Q_OBJECT
public:
    explicit RynFixedStabilizeCtrlParamsPanel(QWidget *parent = nullptr);
};
