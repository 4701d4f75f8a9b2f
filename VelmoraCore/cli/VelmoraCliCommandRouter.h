#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <nlohmann/json.hpp>

class VelmoraCliServiceContext;

// Turns one parsed request of the command-line client into one reply: the envelope checks, then
// the method's handler, run synchronously. Handlers answer as soon as they have handed their work
// to the station; what the vehicle makes of it comes later through the station's own signals.
// GUI thread only.
class VELMORACORE_EXPORT VelmoraCliCommandRouter
{
public:
    // Every outcome is a complete reply envelope; an exception that a handler lets escape is the
    // caller's to answer.
    static nlohmann::json dispatch(const VelmoraCliServiceContext &context, const nlohmann::json &request);
};
