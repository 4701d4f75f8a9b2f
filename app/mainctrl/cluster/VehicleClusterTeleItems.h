#pragma once

#include <QList>

class RynTeleBaseDataItem;
class VehicleController;

// The telemetry items a cluster view shows of one vehicle: attitude and position, and with
// withFlightStatus its flight status too. Empty for a vehicle without telemetry.
QList<RynTeleBaseDataItem *> vehicleClusterTeleItems(const VehicleController *vehicle, bool withFlightStatus);
