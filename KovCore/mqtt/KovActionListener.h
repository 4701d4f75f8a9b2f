#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <mqtt/iaction_listener.h>

// Completion listener of connects, subscriptions and publications. Runs on the MQTT library's
// threads and only logs; it keeps no state, so one instance serves every request of a client.
class KOVCORE_EXPORT KovActionListener : public mqtt::iaction_listener
{
public:
    void on_failure(const mqtt::token &token) override;
    void on_success(const mqtt::token &token) override;
};
