#pragma once

#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include <QListView>
#include <QPointer>

// The cluster cards as a wrapping grid of fixed cells. Shows only the cluster list model and reacts
// to nothing: choosing a vehicle happens elsewhere.
//
// GUI thread only.
class VehicleClusterListView : public QListView
{
    Q_OBJECT
public:
    static constexpr int kCellSize = 160;

    explicit VehicleClusterListView(QWidget *parent = nullptr);
    ~VehicleClusterListView() override;

    // Anything but the cluster list model is refused with a warning and the shown model stays.
    void setModel(QAbstractItemModel *model) override;
    VehicleClusterListModel *clusterModel() const { return m_model; }

private:
    // Not owned: the list widget holds the model for as long as the view lives.
    QPointer<VehicleClusterListModel> m_model;
};
