/*
 * Collects raw pointers to one vehicle's telemetry items, so that connecting and disconnecting
 * code can walk the same set. An item the controller does not have is skipped, so the list holds
 * no nulls.
 */
#include "app/mainctrl/cluster/VehicleClusterTeleItems.h"

#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

QList<RynTeleBaseDataItem *> vehicleClusterTeleItems(const VehicleController *vehicle, bool withFlightStatus)
{
    QList<RynTeleBaseDataItem *> items;
    const auto tele = vehicle ? vehicle->teleCtrler() : nullptr;
    // The list does not keep the items alive, so callers use it at once and do not store it.
    if (!tele)
        return items;
    if (const auto ahrs = tele->ahrsDataItem())
        items << ahrs.get();
    if (const auto pos = tele->posDataItem())
        items << pos.get();
    if (withFlightStatus) {
        if (const auto status = tele->flightStatusDataItem())
            items << status.get();
    }
    return items;
}
