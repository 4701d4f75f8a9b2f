/*
 * Turns one broker topic and its payload into a typed message, or into a reason for refusing it.
 * The topic's suffix picks the kind, then parseInto() checks size, nesting, JSON and ranges in
 * that order and stops at the first failure. The result is filled along the way, so a refused
 * payload still comes back with its vehicle code and kind. The range test and the refusal text
 * share the same helpers, so they cannot disagree.
 */
#include "VelmoraCore/cloud/RemoteVehicleMessage.h"

#include "KovCore/util/KovInputLimits.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <initializer_list>
#include <locale>
#include <sstream>

namespace {

const std::string kTopicPrefix = "osk/notify/vehicle/";
const std::string kRemotePositionSuffix = "/position";
const std::string kRemoteStatusSuffix = "/status";

// Absent: 0.0; a number of any kind: its value; anything else (or a payload that is no object)
// throws the library's type error, which drops the whole message.
double member(const nlohmann::json &object, const char *key)
{
    // The type of the default makes this a double, so a JSON integer 12 comes back as 12.0. A
    // member present as null is not absent: it throws.
    return object.value(key, 0.0);
}

struct Figure
{
    // Only the pointer is kept, so the text must outlive the Figure; the callers here pass
    // literals.
    const char *name;
    double value;
    VehicleFigureLimits::Kind kind;
};

// Readable for any double: 1e+308, not three hundred digits; 100000.5 not rounded to the edge.
std::string numberText(double value)
{
    std::ostringstream out;
    // Keeps the decimal point and leaves out digit grouping, whatever the program's global locale
    // is.
    out.imbue(std::locale::classic());
    out.precision(10);
    out << value;
    return out.str();
}

// The first figure outside its range (NaN included), as "yaw 1e+39 outside -360..360"; empty
// when every figure is within its range.
std::string firstOutOfRange(std::initializer_list<Figure> figures)
{
    for (const Figure &figure : figures) {
        if (!VehicleFigureLimits::within(figure.kind, figure.value)) {
            const VehicleFigureLimits::Range range = VehicleFigureLimits::range(figure.kind);
            return std::string(figure.name) + " " + numberText(figure.value) + " outside " + numberText(range.min)
                   + ".." + numberText(range.max);
        }
    }
    // Empty is the "in range" answer that both inRange() methods test for.
    return {};
}

// The JSON is read strictly: no comments, nothing but white space after the value.
template <class Message, class Fill>
void parseInto(RemoteVehicleParse &out, const std::string &payload, Fill fill)
{
    // A payload of exactly the limit still passes. Testing the size first also bounds the work of
    // the nesting scan below.
    if (static_cast<qint64>(payload.size()) > KovInputLimits::kMaxMqttPayloadBytes) {
        out.result = RemoteVehicleParse::Result::TooLarge;
        out.error = "payload of " + std::to_string(payload.size()) + " bytes, more than "
                    + std::to_string(KovInputLimits::kMaxMqttPayloadBytes);
        return;
    }
    // Scans the raw bytes, before any JSON tree is built from them.
    if (!KovInputLimits::jsonDepthWithin(payload.data(), payload.size())) {
        out.result = RemoteVehicleParse::Result::Malformed;
        out.error = "nested deeper than " + std::to_string(KovInputLimits::kMaxJsonDepth) + " levels";
        return;
    }
    // Held locally until every check has passed, so each refusal below leaves out.message null.
    auto message = std::make_shared<Message>();
    message->vehicleCode = out.vehicleCode;
    try {
        // The true makes syntax errors throw, the false refuses comments. A type error thrown by
        // member() inside fill lands in the same catch, so both end as Malformed.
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

namespace {

std::string positionOutOfRange(const RemoteVehiclePositionMessage &m)
{
    using Kind = VehicleFigureLimits::Kind;
    // The order decides what is reported: with latitude 91 and longitude 181 only the latitude is
    // named. The names here end up in the error text.
    return firstOutOfRange({{"latitude", m.latitude, Kind::Latitude},
                            {"longitude", m.longitude, Kind::Longitude},
                            {"altitude", m.altitude, Kind::Altitude}});
}

std::string statusOutOfRange(const RemoteVehicleStatusMessage &m)
{
    using Kind = VehicleFigureLimits::Kind;
    // Roll and pitch share one range, while yaw is checked as a heading.
    return firstOutOfRange({{"roll", m.roll, Kind::Tilt},
                            {"pitch", m.pitch, Kind::Tilt},
                            {"yaw", m.yaw, Kind::Heading},
                            {"speed", m.speed, Kind::Speed}});
}

} // namespace

bool RemoteVehiclePositionMessage::inRange() const
{
    return positionOutOfRange(*this).empty();
}

std::string RemoteVehiclePositionMessage::rangeText() const
{
    // Lists all the figures, then the first bad one: "latitude 91, longitude 10, altitude 5:
    // latitude 91 outside -90..90". Meant for a message that failed inRange(); otherwise nothing
    // follows the colon.
    return "latitude " + numberText(latitude) + ", longitude " + numberText(longitude) + ", altitude "
           + numberText(altitude) + ": " + positionOutOfRange(*this);
}

bool RemoteVehicleStatusMessage::inRange() const
{
    return statusOutOfRange(*this).empty();
}

std::string RemoteVehicleStatusMessage::rangeText() const
{
    return "roll " + numberText(roll) + ", pitch " + numberText(pitch) + ", yaw " + numberText(yaw) + ", speed "
           + numberText(speed) + ": " + statusOutOfRange(*this);
}

bool RemoteVehicleParse::parseTopic(const std::string &topic, const std::string &suffix, std::string &vehicleCode)
{
    // Requires at least one character of code. It also keeps prefix and suffix from overlapping
    // and the unsigned subtractions below from wrapping around.
    if (topic.size() <= kTopicPrefix.size() + suffix.size())
        return false;
    if (topic.compare(0, kTopicPrefix.size(), kTopicPrefix) != 0)
        return false;
    if (topic.compare(topic.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // For "osk/notify/vehicle/A7/position" the lengths are 30 - 19 - 9 = 2, which leaves "A7".
    std::string code = topic.substr(kTopicPrefix.size(), topic.size() - kTopicPrefix.size() - suffix.size());
    if (code.empty())
        return false;
    // Written last, so a failed match leaves the caller's string alone; parse() hands the same
    // string to a second attempt.
    vehicleCode = std::move(code);
    return true;
}

RemoteVehicleParse RemoteVehicleParse::parse(const std::string &topic, const std::string &payload)
{
    // Starts as NotVehicleTopic, and a topic that matches neither suffix returns it unchanged.
    RemoteVehicleParse out;
    if (parseTopic(topic, kRemotePositionSuffix, out.vehicleCode)) {
        out.kind = "position";
        parseInto<RemoteVehiclePositionMessage>(out, payload,
                                                [](const nlohmann::json &json, RemoteVehiclePositionMessage &m) {
                                                    // If a later member throws, the half-filled message
                                                    // is dropped by parseInto().
                                                    m.latitude = member(json, "latitude");
                                                    m.longitude = member(json, "longitude");
                                                    m.altitude = member(json, "altitude");
                                                });
    } else if (parseTopic(topic, kRemoteStatusSuffix, out.vehicleCode)) {
        out.kind = "status";
        parseInto<RemoteVehicleStatusMessage>(out, payload,
                                              [](const nlohmann::json &json, RemoteVehicleStatusMessage &m) {
                                                  m.roll = member(json, "roll");
                                                  m.pitch = member(json, "pitch");
                                                  m.yaw = member(json, "yaw");
                                                  m.speed = member(json, "speed");
                                              });
    }
    return out;
}
