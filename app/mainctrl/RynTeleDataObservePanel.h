// placeholder until the real widget lands
#pragma once

#include "KovWidgets/basic/KovWidget.h"

class RynTeleDataObservePanel : public KovWidget
{
    Q_OBJECT
public:
    explicit RynTeleDataObservePanel(QWidget *parent);

    void setPanelHeight(int expandedHeight);

signals:
    void listExpandedChanged(bool expanded);
};
