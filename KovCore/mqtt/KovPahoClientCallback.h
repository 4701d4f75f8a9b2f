#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <mqtt/callback.h>

#include <memory>

class KovMqttProcessor;

// Installed on the library client; runs on the MQTT library's threads and touches no Qt object.
// The processor is held weakly: while the owning client is being torn down, notifications are
// dropped without a word.
class KOVCORE_EXPORT KovPahoClientCallback : public mqtt::callback
{
public:
    explicit KovPahoClientCallback(std::weak_ptr<KovMqttProcessor> processor);

    void connected(const mqtt::string &cause) override;
    void connection_lost(const mqtt::string &cause) override;
    void message_arrived(mqtt::const_message_ptr msg) override;
    void delivery_complete(mqtt::delivery_token_ptr token) override;

private:
    std::weak_ptr<KovMqttProcessor> m_processor;
};
