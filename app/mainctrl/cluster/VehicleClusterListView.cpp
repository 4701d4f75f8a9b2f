/*
 * Configures a list view as a wrapping icon grid, filled left to right and laid out again on
 * resize, and narrows setModel to one model type. The typed pointer and the base class's model are
 * set together, so clusterModel() matches what is shown.
 */
#include "app/mainctrl/cluster/VehicleClusterListView.h"

#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include <spdlog/spdlog.h>

VehicleClusterListView::VehicleClusterListView(QWidget *parent) : QListView(parent)
{
    setFlow(QListView::LeftToRight);
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::SinglePass);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWrapping(true);
    // The delegate's size hint is also 160 by 160; change both together.
    setGridSize(QSize(kCellSize, kCellSize));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

VehicleClusterListView::~VehicleClusterListView() = default;

void VehicleClusterListView::setModel(QAbstractItemModel *model)
{
    // The cast also yields null for a null argument, so passing null does not clear the view.
    auto *clusterModel = qobject_cast<VehicleClusterListModel *>(model);
    if (!clusterModel) {
        spdlog::warn("VehicleClusterListView::setModel, model is not VehicleClusterListModel");
        return;
    }
    m_model = clusterModel;
    QListView::setModel(clusterModel);
}
