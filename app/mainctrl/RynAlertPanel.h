// placeholder until the real widget lands
#pragma once

#include "KovWidgets/basic/KovWidget.h"

class MultiVehicleManager;

class RynAlertPanel : public KovWidget
{
    Q_OBJECT
public:
    explicit RynAlertPanel(QWidget *parent);

    void setVehicleManager(MultiVehicleManager *manager);
    bool isContentExpanded() const;
    static int expandedHeight();
    static int collapsedHeight();

signals:
    void contentExpandedChanged(bool expanded);
};
