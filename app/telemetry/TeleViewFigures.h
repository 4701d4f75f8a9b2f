#pragma once

#include <QObject>

#include <functional>
#include <memory>

class RynTeleBaseDataItem;
class RynTelemetryController;
class VehicleController;

// How a view follows the figures of the active vehicle: it binds the active vehicle (letting go
// of it when none is active), listens to its liveness and its telemetry, and tells the view when
// to show what. With no vehicle, or one whose data is lost, the view is told to rest ("--", grey
// dials); once the vehicle is live it is handed the vehicle's current items, then each item as it
// changes. The view only draws.
//
// A member of the view, so it goes before the view's widgets do. GUI thread only.
class TeleViewFigures : public QObject
{
    Q_OBJECT
public:
    using ShowStale = std::function<void()>;
    using ShowItem = std::function<void(const std::shared_ptr<RynTeleBaseDataItem> &item)>;

    TeleViewFigures(ShowStale showStale, ShowItem showItem);
    ~TeleViewFigures() override;

    // Rests the view, then binds the active vehicle and every later one; nothing more without an
    // application controller.
    void follow();

    std::shared_ptr<VehicleController> vehicle() const { return m_vehicle; }
    // Whether the view shows live figures: it holds a vehicle whose data is not lost.
    bool isLive() const;

    // Binds the vehicle (an empty one too) and shows what it has; nothing for the vehicle held.
    void setVehicle(std::shared_ptr<VehicleController> vehicle);
    // Hands one item to the view unless the vehicle held is lost; an item without a vehicle held
    // is shown, so a view can be fed by hand.
    void showItem(const std::shared_ptr<RynTeleBaseDataItem> &item);
    // Rests the view, then hands it every current item of a live vehicle.
    void refreshAll();

signals:
    // After the view shows the new vehicle's figures.
    void vehicleChanged(const std::shared_ptr<VehicleController> &vehicle);
    // After the view shows the vehicle's figures, or rests, for its new liveness.
    void vehicleAliveChanged(bool alive);

private slots:
    void handleVehicleAliveChanged(bool alive);
    void handleTeleDataChanged(std::shared_ptr<RynTeleBaseDataItem> item, int dataRole);

private:
    ShowStale m_showStale;
    ShowItem m_showItem;
    std::shared_ptr<VehicleController> m_vehicle;
};
