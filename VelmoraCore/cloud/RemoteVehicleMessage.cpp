#include "VelmoraCore/cloud/RemoteVehicleMessage.h"

#include "KovCore/util/KovInputLimits.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>
#include <initializer_list>

namespace {

const std::string kTopicPrefix = "osk/notify/vehicle/";
const std::string kPositionSuffix = "/position";
const std::string kStatusSuffix = "/status";

// Absent: 0.0; a number of any kind: its value; anything else (or a payload that is no object)
// throws the library's type error, which drops the whole message.
double member(const nlohmann::json &object, const char *key)
{
    return object.value(key, 0.0);
}

bool finite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// The JSON is read strictly: no comments, nothing but white space after the value.
template <class Message, class Fill>
void parseInto(RemoteVehicleParse &out, const std::string &payload, Fill fill)
{
    if (static_cast<qint64>(payload.size()) > KovInputLimits::kMaxMqttPayloadBytes) {
        out.result = RemoteVehicleParse::Result::TooLarge;
        out.error = "payload of " + std::to_string(payload.size()) + " bytes, more than "
                    + std::to_string(KovInputLimits::kMaxMqttPayloadBytes);
        return;
    }
    if (!KovInputLimits::jsonDepthWithin(payload.data(), payload.size())) {
        out.result = RemoteVehicleParse::Result::Malformed;
        out.error = "nested deeper than " + std::to_string(KovInputLimits::kMaxJsonDepth) + " levels";
        return;
    }
    auto message = std::make_shared<Message>();
    message->vehicleCode = out.vehicleCode;
    try {
        fill(nlohmann::json::parse(payload, nullptr, true, false), *message);
    } catch (const std::exception &e) {
        out.result = RemoteVehicleParse::Result::Malformed;
        out.error = e.what();
        return;
    }
    if (!message->inRange()) {
        out.result = RemoteVehicleParse::Result::OutOfRange;
        out.error = message->rangeText();
        return;
    }
    out.result = RemoteVehicleParse::Result::Ok;
    out.message = std::move(message);
}

} // namespace

RemoteVehicleBaseMessage::~RemoteVehicleBaseMessage() = default;

bool RemoteVehiclePositionMessage::inRange() const
{
    return finite({latitude, longitude, altitude}) && latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0
           && longitude <= 180.0;
}

std::string RemoteVehiclePositionMessage::rangeText() const
{
    return "latitude " + std::to_string(latitude) + ", longitude " + std::to_string(longitude) + ", altitude "
           + std::to_string(altitude) + " off the globe or not finite";
}

bool RemoteVehicleStatusMessage::inRange() const
{
    return finite({roll, pitch, yaw, speed});
}

std::string RemoteVehicleStatusMessage::rangeText() const
{
    return "roll, pitch, yaw or speed not finite";
}

bool RemoteVehicleParse::parseTopic(const std::string &topic, const std::string &suffix, std::string &vehicleCode)
{
    if (topic.size() <= kTopicPrefix.size() + suffix.size())
        return false;
    if (topic.compare(0, kTopicPrefix.size(), kTopicPrefix) != 0)
        return false;
    if (topic.compare(topic.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string code = topic.substr(kTopicPrefix.size(), topic.size() - kTopicPrefix.size() - suffix.size());
    if (code.empty())
        return false;
    vehicleCode = std::move(code);
    return true;
}

RemoteVehicleParse RemoteVehicleParse::parse(const std::string &topic, const std::string &payload)
{
    RemoteVehicleParse out;
    if (parseTopic(topic, kPositionSuffix, out.vehicleCode)) {
        out.kind = "position";
        parseInto<RemoteVehiclePositionMessage>(out, payload, [](const nlohmann::json &json, RemoteVehiclePositionMessage &m) {
            m.latitude = member(json, "latitude");
            m.longitude = member(json, "longitude");
            m.altitude = member(json, "altitude");
        });
    } else if (parseTopic(topic, kStatusSuffix, out.vehicleCode)) {
        out.kind = "status";
        parseInto<RemoteVehicleStatusMessage>(out, payload, [](const nlohmann::json &json, RemoteVehicleStatusMessage &m) {
            m.roll = member(json, "roll");
            m.pitch = member(json, "pitch");
            m.yaw = member(json, "yaw");
            m.speed = member(json, "speed");
        });
    }
    return out;
}
