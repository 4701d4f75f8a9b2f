#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class MultiVehicleManager;
class VehicleClusterListDataItem;
class VehicleClusterListModel;
class VehicleController;

// Keeps one cluster card per vehicle id, bound to the vehicle of that id that joined last, and
// hands out the list model of the cards. The list starts with cards for the ids 1 to 14 and only
// grows: a vehicle that leaves keeps its card.
//
// GUI thread only.
class VELMORACORE_EXPORT VehicleClusterController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPlaceholderCount = 14;

    explicit VehicleClusterController(MultiVehicleManager *vehicleManager, QObject *parent = nullptr);
    ~VehicleClusterController() override;

    // Made on the first call (or the first join), then always the same.
    std::shared_ptr<VehicleClusterListModel> getClusterListModel();

public slots:
    void handleVehicleJoined(std::shared_ptr<VehicleController> vehicle);

private:
    void createModelIfNeed();
    void bindVehicle(const std::shared_ptr<VehicleController> &vehicle);

    QPointer<MultiVehicleManager> m_vehicleManager;
    std::shared_ptr<VehicleClusterListModel> m_model;
    std::map<int, std::shared_ptr<VehicleClusterListDataItem>> m_items;
};
