#pragma once

#include "KovWidgets/basic/KovWidget.h"

class QTabWidget;
class VehicleClusterListWidget;

// The centre of the control panel: a tab widget whose one page is the vehicle cluster list.
class OskCenterDataContainer : public KovWidget
{
    Q_OBJECT
public:
    explicit OskCenterDataContainer(QWidget *parent = nullptr);
    ~OskCenterDataContainer() override;

    QTabWidget *tabWidget() const { return m_tabWidget; }
    VehicleClusterListWidget *clusterList() const { return m_clusterList; }

private:
    QTabWidget *m_tabWidget = nullptr;
    VehicleClusterListWidget *m_clusterList = nullptr;
};
