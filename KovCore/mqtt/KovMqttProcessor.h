#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class KovMqttMessageReceiver;

// Hands the MQTT library's notifications to the one registered receiver. Called on the library's
// threads while the registration may change on another, hence the lock around the weak pointer;
// the receiver itself is never kept alive by this object.
//
// Only messages on a topic that one of the client's subscriptions matches go on: a broker may send
// anything on any topic, and what nobody asked for is dropped here, before it costs an event.
class KOVCORE_EXPORT KovMqttProcessor
{
public:
    KovMqttProcessor() = default;

    void registerReceiver(const std::shared_ptr<KovMqttMessageReceiver> &receiver);

    // The topic filters asked for ("+" and "#" as MQTT reads them). As at the broker, a filter
    // subscribed twice is one subscription, and one unsubscription ends it.
    void addSubscription(const std::string &topicFilter);
    void removeSubscription(const std::string &topicFilter);
    bool isSubscribed(const std::string &topic) const;
    static bool topicMatches(const std::string &topicFilter, const std::string &topic);

    void processConnected(const std::string &cause);
    void processDisconnected(const std::string &cause);
    void processMessage(const std::string &topic, const std::string &payload);

private:
    std::shared_ptr<KovMqttMessageReceiver> lockReceiver();

    std::mutex m_mutex;
    std::weak_ptr<KovMqttMessageReceiver> m_receiver;

    mutable std::mutex m_subscriptionMutex;
    std::set<std::string> m_subscriptions;
    std::atomic<bool> m_unsubscribedLogged{false};
};
