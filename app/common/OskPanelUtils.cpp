/*
 * Stateless helpers that stop a command lacking a vehicle or targets and word a result code for
 * display.
 */
#include "app/common/OskPanelUtils.h"

#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

bool checkVehicleValidWithToast(const std::shared_ptr<VehicleController> &vehicle)
{
    if (vehicle) {
        return true;
    }
    spdlog::info("vehicle is not valid");
    KovToast::showText(QCoreApplication::translate("OskPanelUtils", "未连接有效飞控"));
    return false;
}

bool checkCommandVehicles(const QList<std::shared_ptr<VehicleController>> &targets,
                          const std::shared_ptr<VehicleController> &vehicle)
{
    return checkVehicleValidWithToast(vehicle) && !targets.isEmpty();
}

QString oskRetMessage(int code, const QString &prefix)
{
    QString message = VehicleUtil::oskRetToString(code);
    // A code without a text of its own gets no number either, so the caller sees the bare prefix,
    // or an empty string when there is no prefix.
    if (!message.isEmpty()) {
        message += QStringLiteral("(%1)").arg(code);
    }
    return prefix.isEmpty() ? message : prefix + message;
}
