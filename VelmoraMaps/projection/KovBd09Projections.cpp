/*
 * Supplies the concrete projection class, whose type() is the constant 0.
 */
#include "VelmoraMaps/projection/KovBd09Projections.h"

int KovBd09Projections::type() const
{
    return 0;
}
