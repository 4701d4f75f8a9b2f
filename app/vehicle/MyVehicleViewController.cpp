#include "app/vehicle/MyVehicleViewController.h"

MyVehicleViewController::MyVehicleViewController(QObject *parent)
    : QObject(parent)
{
}
