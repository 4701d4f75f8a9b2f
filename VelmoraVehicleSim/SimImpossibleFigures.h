#pragma once

// Figures no vehicle can have: the largest the link's fields carry, which a faulty or hostile
// vehicle was seen sending. The station shows each as unknown.

#include "VelmoraVehicleSim/SimVehicle.h"

enum class ImpossibleFigure { Latitude, Longitude, Altitude, SupplyVoltage, Roll, Yaw };

constexpr ImpossibleFigure kImpossibleFigures[] = {ImpossibleFigure::Latitude, ImpossibleFigure::Longitude,
                                                   ImpossibleFigure::Altitude, ImpossibleFigure::SupplyVoltage,
                                                   ImpossibleFigure::Roll,     ImpossibleFigure::Yaw};

// Every frame built from the state then carries the figure (the comprehensive record as well).
inline void setImpossibleFigure(SimTelemetryState &state, ImpossibleFigure figure)
{
    switch (figure) {
    case ImpossibleFigure::Latitude: state.latitude = 214.7483647; break;
    case ImpossibleFigure::Longitude: state.longitude = -214.7483648; break;
    case ImpossibleFigure::Altitude: state.altitude = 21474836.47; break;
    case ImpossibleFigure::SupplyVoltage: state.supplyVoltage = 6553.5f; break;
    case ImpossibleFigure::Roll: state.roll = -327.68f; break;
    case ImpossibleFigure::Yaw: state.yaw = -3276.8f; break;
    }
}
