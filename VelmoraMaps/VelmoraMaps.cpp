/*
 * Defaults the special members of the exported marker class out of line, so the library itself
 * holds their code.
 */
#include "VelmoraMaps/VelmoraMaps.h"

VelmoraMaps::VelmoraMaps() = default;
VelmoraMaps::VelmoraMaps(const VelmoraMaps &) = default;
VelmoraMaps::VelmoraMaps(VelmoraMaps &&) noexcept = default;
VelmoraMaps &VelmoraMaps::operator=(const VelmoraMaps &) = default;
VelmoraMaps &VelmoraMaps::operator=(VelmoraMaps &&) noexcept = default;
VelmoraMaps::~VelmoraMaps() = default;
