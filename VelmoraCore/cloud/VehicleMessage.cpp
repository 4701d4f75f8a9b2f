/*
 * Writes a vehicle report as one JSON object, with the variant's position or attitude nested under
 * "payload".
 */
#include "VelmoraCore/cloud/VehicleMessage.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

json payloadToJson(const VehicleMessagePayload &payload)
{
    if (const auto *position = std::get_if<VehiclePositionPayload>(&payload)) {
        return json{
            {"latitude", position->latitude}, {"longitude", position->longitude}, {"altitude", position->altitude}};
    }
    if (const auto *status = std::get_if<VehicleStatusPayload>(&payload))
        return json{{"roll", status->roll}, {"pitch", status->pitch}, {"yaw", status->yaw}};
    // Reached for std::monostate; a default json is null, so the "payload" key is still written.
    return json();
}

} // namespace

std::string VehicleMessage::toJson(bool withToken) const
{
    json object{
        {"clientId", clientId},       {"clientType", clientType}, {"vehicleId", vehicleId},           {"uid", uid},
        {"messageType", messageType}, {"timestamp", timestamp},   {"payload", payloadToJson(payload)}};
    // Added last but written between "timestamp" and "uid", since the library's default object
    // sorts its keys.
    if (withToken)
        object["token"] = token;
    // A broken UTF-8 sequence in a login field must not cost the report: it is replaced.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}
