#pragma once

#include <QObject>

class MyVehicleViewController;
class OskMainWindowViewController;
class RynMainCtrlViewController;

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
    // SEAM(missions): wayPointsViewController() hands out the shared RynWayPointsViewController.

private:
    explicit OskAppViewController(QObject *parent = nullptr);

    RynMainCtrlViewController *m_mainCtrlViewController = nullptr;
    OskMainWindowViewController *m_mainWindowViewController = nullptr;
    MyVehicleViewController *m_myVehicleViewController = nullptr;
};

OskAppViewController *oskAppViewCtrler();
