#pragma once

#include "app/mainctrl/RynFlightCommand.h"

#include "KovWidgets/basic/KovWidget.h"

#include <QList>

#include <memory>

class KovToolButton;
class MultiVehicleManager;
class OskAppController;
class VehicleController;

// The row of flight command buttons on the main control page: take off, pause, continue, land and
// return home, sent to the vehicles the manager names for control commands. The answers of the
// active vehicle are shown as toasts; in cluster mode the other vehicles answer silently.
class RynMainCtrlToolBar : public KovWidget
{
    Q_OBJECT
public:
    explicit RynMainCtrlToolBar(QWidget *parent = nullptr);
    ~RynMainCtrlToolBar() override;

    // In button order: take off, pause, continue, land, return home.
    const QList<KovToolButton *> &buttons() const { return m_buttons; }

private:
    void onCommandClicked(RynFlightCommand::Command command);
    void handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle);
    void showResult(RynFlightCommand::Command command, int result);

    OskAppController *m_appCtrl = nullptr;
    MultiVehicleManager *m_vehicles = nullptr;
    std::shared_ptr<VehicleController> m_vehicle;
    QList<KovToolButton *> m_buttons;
};
