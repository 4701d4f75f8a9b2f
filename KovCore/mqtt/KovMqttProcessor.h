#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <memory>
#include <mutex>
#include <string>

class KovMqttMessageReceiver;

// Hands the MQTT library's notifications to the one registered receiver. Called on the library's
// threads while the registration may change on another, hence the lock around the weak pointer;
// the receiver itself is never kept alive by this object.
class KOVCORE_EXPORT KovMqttProcessor
{
public:
    KovMqttProcessor() = default;

    void registerReceiver(const std::shared_ptr<KovMqttMessageReceiver> &receiver);

    void processConnected(const std::string &cause);
    void processDisconnected(const std::string &cause);
    void processMessage(const std::string &topic, const std::string &payload);

private:
    std::shared_ptr<KovMqttMessageReceiver> lockReceiver();

    std::mutex m_mutex;
    std::weak_ptr<KovMqttMessageReceiver> m_receiver;
};
