#include "VelmoraCore/cloud/OskMqttReceiver.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <exception>

namespace {

constexpr const char *kClassName = "OskMqttReceiver";
const std::string kTopicPrefix = "osk/notify/vehicle/";
const std::string kPositionSuffix = "/position";
const std::string kStatusSuffix = "/status";

bool parseTopic(const std::string &topic, const std::string &suffix, std::string &vehicleCode)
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

// Strict: no comments, nothing but white space after the value. Throws on anything else.
nlohmann::json parsePayload(const std::string &payload)
{
    return nlohmann::json::parse(payload, nullptr, true, false);
}

// Absent: 0.0; a number of any kind: its value; anything else (or a payload that is no object)
// throws the library's type error, which drops the whole message.
double member(const nlohmann::json &object, const char *key)
{
    return object.value(key, 0.0);
}

// The message of one payload, or null after the warning: nothing partly filled ever goes out.
template <class Message, class Fill>
RemoteVehicleBaseMessagePtr parseMessage(const std::string &topic, const std::string &payload,
                                         const std::string &vehicleCode, const char *kind, Fill fill)
{
    try {
        const nlohmann::json json = parsePayload(payload);
        auto message = std::make_shared<Message>();
        message->vehicleCode = vehicleCode;
        fill(json, *message);
        return message;
    } catch (const std::exception &e) {
        spdlog::warn("<{}> Failed to parse {} payload, topic: {}, error: {}", kClassName, kind, topic, e.what());
        return nullptr;
    }
}

} // namespace

OskMqttReceiver::OskMqttReceiver(QObject *parent) : KovMqttMessageReceiver(parent)
{
    qRegisterMetaType<RemoteVehicleBaseMessagePtr>();
}

void OskMqttReceiver::handleConnected(const std::string &cause)
{
    Q_UNUSED(cause)
    emit brokerConnected();
}

void OskMqttReceiver::handleDisconnected(const std::string &cause)
{
    emit brokerConnectionLost(QString::fromStdString(cause));
}

bool OskMqttReceiver::parsePositionTopic(const std::string &topic, std::string &vehicleCode)
{
    return parseTopic(topic, kPositionSuffix, vehicleCode);
}

bool OskMqttReceiver::parseStatusTopic(const std::string &topic, std::string &vehicleCode)
{
    return parseTopic(topic, kStatusSuffix, vehicleCode);
}

void OskMqttReceiver::handleMessageArrived(const std::string &topic, const std::string &payload)
{
    spdlog::debug("<{}> Received message on topic: {}", kClassName, topic);

    std::string vehicleCode;
    RemoteVehicleBaseMessagePtr message;
    if (parsePositionTopic(topic, vehicleCode)) {
        message = parseMessage<RemoteVehiclePositionMessage>(
            topic, payload, vehicleCode, "position", [](const nlohmann::json &json, RemoteVehiclePositionMessage &m) {
                m.latitude = member(json, "latitude");
                m.longitude = member(json, "longitude");
                m.altitude = member(json, "altitude");
            });
    } else if (parseStatusTopic(topic, vehicleCode)) {
        message = parseMessage<RemoteVehicleStatusMessage>(
            topic, payload, vehicleCode, "status", [](const nlohmann::json &json, RemoteVehicleStatusMessage &m) {
                m.roll = member(json, "roll");
                m.pitch = member(json, "pitch");
                m.yaw = member(json, "yaw");
                m.speed = member(json, "speed");
            });
    }
    if (message)
        emit remoteVehicleMessageReceived(message);
}
