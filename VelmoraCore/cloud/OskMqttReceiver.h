#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/cloud/RemoteVehicleMessage.h"
#include "KovCore/mqtt/KovMqttMessageReceiver.h"

#include <QString>

#include <set>
#include <string>

class KovLogTally;

// Turns what arrives on the remote vehicles' topics into typed messages. The MQTT library's
// threads only post events; every handler runs in the thread this object lives in (the GUI
// thread), one message at a time, in arrival order.
class VELMORACORE_EXPORT OskMqttReceiver : public KovMqttMessageReceiver
{
    Q_OBJECT
public:
    explicit OskMqttReceiver(QObject *parent = nullptr);

    void handleConnected(const std::string &cause) override;
    void handleDisconnected(const std::string &cause) override;
    void handleMessageArrived(const std::string &topic, const std::string &payload) override;

    // "osk/notify/vehicle/" + code + "/position" (or "/status"), exactly; the code is written to
    // vehicleCode only on a match and may itself hold slashes.
    static bool parsePositionTopic(const std::string &topic, std::string &vehicleCode);
    static bool parseStatusTopic(const std::string &topic, std::string &vehicleCode);

signals:
    void remoteVehicleMessageReceived(RemoteVehicleBaseMessagePtr msg);
    // The connection's ups and downs, for the controller that owns it (same thread).
    void brokerConnected();
    void brokerConnectionLost(const QString &cause);

private:
    static constexpr std::size_t kMaxRefusedTopicsLogged = 256;
    KovLogTally *m_logTally = nullptr;     // child
    std::set<std::string> m_refusedTopics; // topics whose oversized or impossible payload was logged
};
