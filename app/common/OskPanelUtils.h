#pragma once

#include <QList>
#include <QString>

#include <memory>

class VehicleController;

// Checks and texts shared by every window that commands a vehicle: parameter panels, the main
// control screen, route and firmware pages.

// True when the handle is set; otherwise logs it, tells the operator that no flight controller is
// connected and returns false.
bool checkVehicleValidWithToast(const std::shared_ptr<VehicleController> &vehicle);

// The vehicle check first (with its toast), then whether there is any vehicle to command at all;
// an empty target list fails quietly, because the operator has nothing selected to be told about.
bool checkCommandVehicles(const QList<std::shared_ptr<VehicleController>> &targets,
                          const std::shared_ptr<VehicleController> &vehicle);

// The prefix, the result code's text and the code itself, e.g. "读取基本参数: 指令执行超时(5000)".
QString oskRetMessage(int code, const QString &prefix = QString());
