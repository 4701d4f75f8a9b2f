#pragma once

#include "KovCore/task/KovTurnBatch.h"
#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class MultiVehicleManager;
class VehicleClusterListModel;
class VehicleClusterListView;
class VehicleClusterListViewDelegate;
class VehicleController;

// The cluster cards of every vehicle over the application's one cluster list model.
//
// The model announces new cards but not new values, so the page follows the telemetry of the
// vehicles it shows and repaints the grid itself, once per event-loop turn however many frames
// arrived in it.
//
// GUI thread only.
class VehicleClusterListWidget : public KovWidget
{
    Q_OBJECT
public:
    explicit VehicleClusterListWidget(QWidget *parent = nullptr);
    ~VehicleClusterListWidget() override;

    VehicleClusterListView *view() const { return m_view; }
    std::shared_ptr<VehicleClusterListModel> model() const { return m_model; }

private:
    void followVehicle(const std::shared_ptr<VehicleController> &vehicle);
    void unfollowVehicle(const std::shared_ptr<VehicleController> &vehicle);
    void scheduleRepaint();

    std::shared_ptr<VehicleClusterListModel> m_model;
    VehicleClusterListView *m_view = nullptr;
    VehicleClusterListViewDelegate *m_delegate = nullptr;
    KovTurnBatch m_repaintTurn;
};
