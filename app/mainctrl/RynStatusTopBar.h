#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <memory>

class MultiVehicleManager;
class OskAppController;
class OskLoginManager;
class VehicleController;

// The strip at the top of the main control page. It holds what a status row would show (the
// controller, the vehicles, the vehicle active when the page was built and the login) but lays
// out nothing yet, so the page's layout gives it no height. GUI thread only.
class RynStatusTopBar : public KovWidget
{
    Q_OBJECT
public:
    explicit RynStatusTopBar(QWidget *parent);
    ~RynStatusTopBar() override;

signals:
    void mainCtrlAssistSwitchToggled(bool checked);
    void simpleTeleDataPanelOpenRequired();
    void dataDashboardPanelOpenRequired();

private:
    OskAppController *m_appCtrler = nullptr;
    MultiVehicleManager *m_multiVehicleMgr = nullptr;
    std::shared_ptr<VehicleController> m_activeVehicle;
    std::shared_ptr<OskLoginManager> m_loginMgr;
};
