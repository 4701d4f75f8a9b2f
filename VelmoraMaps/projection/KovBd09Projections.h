#pragma once

#include "VelmoraMaps/VelmoraMapsGlobal.h"
#include "VelmoraMaps/projection/KovAbstractProjections.h"

// The projection both tile providers hand out.
class VELMORAMAPS_EXPORT KovBd09Projections : public KovAbstractProjections
{
public:
    int type() const override;
};
