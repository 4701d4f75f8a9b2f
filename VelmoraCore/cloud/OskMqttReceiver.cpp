/*
 * Translates the callbacks of the MQTT base class into Qt signals. Connection events are passed on
 * directly, while each arrived message goes through RemoteVehicleParse, whose result decides
 * whether it is emitted, ignored or dropped with a log entry. Log volume is bounded by the tally
 * and by m_refusedTopics.
 */
#include "VelmoraCore/cloud/OskMqttReceiver.h"

#include "KovCore/util/KovLogTally.h"
#include "KovCore/util/KovLogText.h"

#include <spdlog/spdlog.h>

namespace {

constexpr const char *kClassName = "OskMqttReceiver";
const std::string kPositionSuffix = "/position";
const std::string kStatusSuffix = "/status";

} // namespace

OskMqttReceiver::OskMqttReceiver(QObject *parent) : KovMqttMessageReceiver(parent), m_logTally(new KovLogTally(this))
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
    // The suffix alone separates position from status topics; the shared parser does the rest.
    return RemoteVehicleParse::parseTopic(topic, kPositionSuffix, vehicleCode);
}

bool OskMqttReceiver::parseStatusTopic(const std::string &topic, std::string &vehicleCode)
{
    return RemoteVehicleParse::parseTopic(topic, kStatusSuffix, vehicleCode);
}

void OskMqttReceiver::handleMessageArrived(const std::string &topic, const std::string &payload)
{
    // A broker sends as fast as it likes: per topic, its lines are summed rather than written each.
    const QString peer = QString::fromStdString(topic);
    // Checked first so that no text is formatted for each message while debug logging is off.
    if (spdlog::should_log(spdlog::level::debug))
        m_logTally->note(KovLogDebug, "received", peer,
                         fmt::format("<{}> Received message on topic: {}", kClassName, KovLogText::escaped(topic)));

    RemoteVehicleParse parsed = RemoteVehicleParse::parse(topic, payload);
    using Result = RemoteVehicleParse::Result;
    switch (parsed.result) {
    case Result::Ok: emit remoteVehicleMessageReceived(parsed.message); return;
    // Topics of other kinds end here without a signal or a warning.
    case Result::NotVehicleTopic: return;
    case Result::Malformed:
        m_logTally->note(KovLogWarning, "malformed", peer,
                         fmt::format("<{}> Failed to parse {} payload, topic: {}, error: {}", kClassName, parsed.kind,
                                     KovLogText::escaped(topic), KovLogText::escaped(parsed.error)));
        return;
    case Result::TooLarge:
    // insert().second is true only for a topic not seen before. Once 256 topics are stored, the
    // size check fails first: payloads from further topics are still dropped, but neither logged
    // nor remembered, which also bounds the set's memory.
    case Result::OutOfRange:
        // Once per topic: a sender that keeps it up must not fill the log.
        if (m_refusedTopics.size() < kMaxRefusedTopicsLogged && m_refusedTopics.insert(topic).second)
            spdlog::warn("<{}> Dropped {} payload, topic: {}, {} (further ones from this topic are dropped "
                         "without a line)",
                         kClassName, parsed.kind, KovLogText::escaped(topic), KovLogText::escaped(parsed.error));
        return;
    }
}
