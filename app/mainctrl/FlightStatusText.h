#pragma once

#include <QString>

// Texts of the flight status values a vehicle reports; "--" for a value the station does not know.
// Only the low byte of a code counts, as on the wire.
namespace FlightStatusText {
QString flightModeText(unsigned char flightMode);
QString flightStateText(unsigned char flightState);
QString armedText(unsigned char armedState);
} // namespace FlightStatusText
