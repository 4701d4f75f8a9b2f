/*
 * Turns a call to open the panel into a signal, without state.
 */
#include "app/vehicle/MyVehicleViewController.h"

MyVehicleViewController::MyVehicleViewController(QObject *parent) : QObject(parent) {}

void MyVehicleViewController::openMyVehiclePanel()
{
    emit openMyVehiclePanelRequested();
}
