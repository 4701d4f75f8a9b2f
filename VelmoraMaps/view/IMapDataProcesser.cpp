/*
 * Holds the out-of-line definition of the event interface's virtual destructor.
 */
#include "VelmoraMaps/view/IMapDataProcesser.h"

IMapDataProcesser::~IMapDataProcesser() = default;
