#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"

// The library's exported marker class; it carries nothing.
class VELMORAMAPS_EXPORT VelmoraMaps
{
public:
    VelmoraMaps();
    VelmoraMaps(const VelmoraMaps &other);
    VelmoraMaps(VelmoraMaps &&other) noexcept;
    VelmoraMaps &operator=(const VelmoraMaps &other);
    VelmoraMaps &operator=(VelmoraMaps &&other) noexcept;
    ~VelmoraMaps();
};
