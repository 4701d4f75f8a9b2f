/*
 * Builds a tab widget that fills the container and puts the vehicle cluster list on its single
 * page; addTab() reparents the list, which from then on belongs to the tab widget's pages.
 */
#include "app/mainctrl/controlPanel/OskCenterDataContainer.h"

#include "app/mainctrl/cluster/VehicleClusterListWidget.h"

#include "KovWidgets/utils/DrawUiUtils.h"

#include <QTabWidget>
#include <QVBoxLayout>

OskCenterDataContainer::OskCenterDataContainer(QWidget *parent) : KovWidget(parent)
{
    setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    m_tabWidget = new QTabWidget(this);
    m_clusterList = new VehicleClusterListWidget(this);
    m_tabWidget->addTab(m_clusterList, tr("集群"));
    layout->addWidget(m_tabWidget);
}

OskCenterDataContainer::~OskCenterDataContainer() = default;
