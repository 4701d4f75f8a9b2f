#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QObject>

#include <memory>

class RynAhrsDataItem;
class RynPosDataItem;
class VehicleController;

// One card of the cluster list: a vehicle id and, once a vehicle of that id has joined, that
// vehicle's connection state, attitude, position and climb speed. Each value is 0 (or false)
// while nothing is bound.
//
// The vehicle is held weakly: a vehicle that has left the station must end (its request task,
// queue thread and frame receivers with it) even though its card stays. The card keeps its last
// attitude and position items, so it goes on showing the last values, as not connected.
//
// GUI thread only.
class VELMORACORE_EXPORT VehicleClusterListDataItem : public QObject
{
    Q_OBJECT
public:
    explicit VehicleClusterListDataItem(int vehicleId, QObject *parent = nullptr);
    ~VehicleClusterListDataItem() override;

    // An empty vehicle, or the one bound, changes nothing.
    void setVehicleController(const std::shared_ptr<VehicleController> &vehicle);
    std::shared_ptr<VehicleController> vehicleController() const { return m_vehicle.lock(); }

    int vehicleId() const;
    bool isConnected() const;
    float heading() const;
    float yaw() const;
    float roll() const;
    float pitch() const;
    double lon() const;
    double lat() const;
    double alt() const;
    double upSpeed() const;
    // The items the figures come from (empty while nothing was bound), for their elements' texts
    // and whether a figure is one a vehicle can have.
    std::shared_ptr<RynAhrsDataItem> ahrsDataItem() const { return m_ahrsDataItem; }
    std::shared_ptr<RynPosDataItem> posDataItem() const { return m_posDataItem; }

signals:
    void connectionStatusChanged();
    void dataChanged();

private:
    void handleVehicleAliveChanged(bool alive);
    void handleItemDataChanged(int dataRole);

    int m_vehicleId;
    std::weak_ptr<VehicleController> m_vehicle;
    std::shared_ptr<RynAhrsDataItem> m_ahrsDataItem;
    std::shared_ptr<RynPosDataItem> m_posDataItem;
};
