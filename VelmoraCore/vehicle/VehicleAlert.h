#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QMetaType>
#include <QString>

enum class VehicleAlertLevel : qint32 {
    Info = 0,
    Warning = 1,
    Critical = 2,
};

enum class VehicleAlertState : qint32 {
    Active = 0,  // the alert started or its content changed
    Cleared = 1, // the alert ended
};

// One alert of one vehicle, passed by value between threads and libraries. The id is
// "vehicle.telemetry." + source field + "." + condition; a vehicle has at most one active alert
// per id.
struct VELMORACORE_EXPORT VehicleAlert
{
    VehicleAlert();
    VehicleAlert(const VehicleAlert &other);
    VehicleAlert(VehicleAlert &&other) noexcept;
    VehicleAlert &operator=(const VehicleAlert &other);
    VehicleAlert &operator=(VehicleAlert &&other) noexcept;
    ~VehicleAlert();

    QString id;
    QString sourceField;
    VehicleAlertLevel level = VehicleAlertLevel::Info;
    VehicleAlertState state = VehicleAlertState::Active;
    QString currentValue;
    QString expectedValue;
    QString thresholdValue; // only the dilution-of-precision alerts have a limit
    qint64 timestampMs = 0; // wall clock, ms since the Unix epoch
    int vehicleId = 0;
    QString vehicleCode;
};

Q_DECLARE_METATYPE(VehicleAlert)
