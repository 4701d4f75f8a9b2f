#pragma once

#include <QObject>

class MyVehicleViewController;
class OskMainWindowViewController;
class RynMainCtrlViewController;
class RynWayPointsViewController;

// The one place where the GUI's view controllers live: each is made on first use and the same
// instance is handed to every caller, so no start-up order between widgets is needed.
// GUI thread only; created once, never destroyed.
class OskAppViewController : public QObject
{
    Q_OBJECT
public:
    static OskAppViewController *instance();

    RynMainCtrlViewController *mainCtrlViewController();
    OskMainWindowViewController *mainWindowViewController();
    MyVehicleViewController *myVehicleViewController();
    RynWayPointsViewController *wayPointsViewController();

private:
    explicit OskAppViewController(QObject *parent = nullptr);

    RynMainCtrlViewController *m_mainCtrlViewController = nullptr;
    OskMainWindowViewController *m_mainWindowViewController = nullptr;
    MyVehicleViewController *m_myVehicleViewController = nullptr;
    RynWayPointsViewController *m_wayPointsViewController = nullptr;
};

OskAppViewController *oskAppViewCtrler();
