#include "VelmoraCore/vehicle/VehicleAlert.h"

// Out of line so every library and the program share one definition of the record's life cycle.
VehicleAlert::VehicleAlert() = default;
VehicleAlert::VehicleAlert(const VehicleAlert &other) = default;
VehicleAlert::VehicleAlert(VehicleAlert &&other) noexcept = default;
VehicleAlert &VehicleAlert::operator=(const VehicleAlert &other) = default;
VehicleAlert &VehicleAlert::operator=(VehicleAlert &&other) noexcept = default;
VehicleAlert::~VehicleAlert() = default;
