/*
 * Supplies the defaulted constructor and assignments of a class without data members.
 */
#include "VelmoraProtocol/VelmoraProtocol.h"

VelmoraProtocol::VelmoraProtocol() = default;

VelmoraProtocol &VelmoraProtocol::operator=(const VelmoraProtocol &) = default;

VelmoraProtocol &VelmoraProtocol::operator=(VelmoraProtocol &&) noexcept = default;
