#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The request checks of the command router that need nothing but the request: the envelope, the
// typed field readers with their error texts, the target selector and the argument checks of the
// parameter and control methods. Every failure comes back as a complete business-domain reply or
// as the reader's text.

namespace VelmoraCliFields {

struct Envelope
{
    std::string method;
    const nlohmann::json *params = nullptr; // absent when the request has none
};

// The envelope checks in their order; the error reply of the first failure, else empty.
VELMORACORE_EXPORT std::optional<nlohmann::json> checkEnvelope(const nlohmann::json &request, Envelope *envelope);

enum class ParamsGroup : int {
    Basic = 0,
    Stab = 1,
    Pos = 2,
    Res = 3,
    FixedStab = 4,
    FixedPos = 5,
};

VELMORACORE_EXPORT bool parseParamsGroup(const std::string &text, ParamsGroup *group);
// The group texts parseParamsGroup accepts, comma separated, for the refusal of any other.
VELMORACORE_EXPORT const std::string &paramsGroupNames();

VELMORACORE_EXPORT std::optional<nlohmann::json> validateReturnHomeArgs(double lat, double lon, double alt);

// 1, 2, 3, ... for the whole process; one number per accepted control command.
VELMORACORE_EXPORT quint64 nextRequestId();

} // namespace VelmoraCliFields

// True when the result was stored; otherwise error holds the text for an InvalidArgs reply.
VELMORACORE_EXPORT bool readStringField(const nlohmann::json &object, const std::string &name, std::string *result,
                                        std::string *error);
VELMORACORE_EXPORT bool readInt64Field(const nlohmann::json &object, const std::string &name, qint64 *result,
                                       std::string *error);
VELMORACORE_EXPORT bool readNumberField(const nlohmann::json &object, const std::string &name, double *result,
                                        std::string *error);

// "vehicleCode" and "vehicleId" of params (may be null); the error reply of a malformed target.
VELMORACORE_EXPORT std::optional<nlohmann::json>
parseVehicleTarget(const nlohmann::json *params, std::optional<QString> *vehicleCode, std::optional<int> *vehicleId);
