/*
 * Hands out one shared set of view controllers, so that widgets built at different times talk
 * through the same objects. The first call of instance() makes the hub, and each getter makes its
 * controller on the first request and returns the stored pointer afterwards. The null checks take
 * no lock, which is why the calls belong on the GUI thread.
 */
#include "app/OskAppViewController.h"

#include "app/OskMainWindowViewController.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/missions/RynWayPointsViewController.h"
#include "app/vehicle/MyVehicleViewController.h"

OskAppViewController::OskAppViewController(QObject *parent) : QObject(parent) {}

OskAppViewController *OskAppViewController::instance()
{
    // Never destroyed: widgets torn down at exit may still disconnect from its children.
    static OskAppViewController *hub = new OskAppViewController();
    return hub;
}

RynMainCtrlViewController *OskAppViewController::mainCtrlViewController()
{
    // The hub becomes the QObject parent and owns the controller, so a caller may keep the pointer
    // but must not delete it.
    if (!m_mainCtrlViewController) {
        m_mainCtrlViewController = new RynMainCtrlViewController(this);
    }
    return m_mainCtrlViewController;
}

OskMainWindowViewController *OskAppViewController::mainWindowViewController()
{
    if (!m_mainWindowViewController) {
        m_mainWindowViewController = new OskMainWindowViewController(this);
    }
    return m_mainWindowViewController;
}

MyVehicleViewController *OskAppViewController::myVehicleViewController()
{
    if (!m_myVehicleViewController) {
        m_myVehicleViewController = new MyVehicleViewController(this);
    }
    return m_myVehicleViewController;
}

RynWayPointsViewController *OskAppViewController::wayPointsViewController()
{
    if (!m_wayPointsViewController) {
        m_wayPointsViewController = new RynWayPointsViewController(this);
    }
    return m_wayPointsViewController;
}

OskAppViewController *oskAppViewCtrler()
{
    return OskAppViewController::instance();
}
