#include "VelmoraCore/cloud/RemoteVehicleMessage.h"

RemoteVehicleBaseMessage::~RemoteVehicleBaseMessage() = default;
