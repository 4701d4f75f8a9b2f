/*
 * Filters and forwards MQTT notifications to the registered receiver. A message must first match a
 * stored topic filter; connects and disconnects skip that check. The receiver is then locked for
 * the length of the call. Receiver and filters have a mutex each, and the two are never held
 * together.
 */
#include "KovCore/mqtt/KovMqttProcessor.h"

#include "KovCore/mqtt/KovMqttMessageReceiver.h"
#include "KovCore/util/KovLogText.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <string_view>

namespace {
constexpr const char *kProcessorTag = "MqttProcessor";
}

void KovMqttProcessor::registerReceiver(const std::shared_ptr<KovMqttMessageReceiver> &receiver)
{
    // A null receiver is refused and the one registered before stays in place.
    if (!receiver) {
        spdlog::error("<{}> register failed, receiver is null", kProcessorTag);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = receiver;
}

// The returned pointer keeps the receiver alive while the caller uses it, after the mutex is
// released. Null means that none was registered or that it is gone already.
std::shared_ptr<KovMqttMessageReceiver> KovMqttProcessor::lockReceiver()
{
    std::shared_ptr<KovMqttMessageReceiver> receiver;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        receiver = m_receiver.lock();
    }
    if (!receiver)
        spdlog::error("<{}> receiver is null", kProcessorTag);
    return receiver;
}

void KovMqttProcessor::processConnected(const std::string &cause)
{
    if (auto receiver = lockReceiver())
        receiver->processConnected(cause);
}

void KovMqttProcessor::processDisconnected(const std::string &cause)
{
    if (auto receiver = lockReceiver())
        receiver->processDisconnected(cause);
}

void KovMqttProcessor::addSubscription(const std::string &topicFilter)
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_subscriptions.insert(topicFilter);
}

void KovMqttProcessor::removeSubscription(const std::string &topicFilter)
{
    // Erasing an unknown filter does nothing. Overlapping filters are independent: with "a/#"
    // removed, a remaining "a/b" still lets topic "a/b" through.
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    m_subscriptions.erase(topicFilter);
}

bool KovMqttProcessor::isSubscribed(const std::string &topic) const
{
    std::lock_guard<std::mutex> lock(m_subscriptionMutex);
    // A filter without wildcards is found by this lookup; the loop below is needed for the others.
    if (m_subscriptions.count(topic) > 0)
        return true;
    for (const auto &entry : m_subscriptions) {
        if (topicMatches(entry, topic))
            return true;
    }
    return false;
}

// Compares filter and topic level by level, with f and t at the start of the current levels.
// "a/+/c" matches "a/b/c", as "+" takes exactly one level, but not "a/b/d/c".
bool KovMqttProcessor::topicMatches(const std::string &topicFilter, const std::string &topic)
{
    // Wildcards never match a topic of the broker's own ("$SYS/...") at the first level.
    if (!topic.empty() && topic.front() == '$' && !topicFilter.empty()
        && (topicFilter.front() == '+' || topicFilter.front() == '#'))
        return false;
    std::size_t f = 0;
    std::size_t t = 0;
    while (true) {
        // find() gives npos on the last level; min() turns that into the end of the string.
        const std::size_t fEnd = std::min(topicFilter.find('/', f), topicFilter.size());
        const std::string_view level(topicFilter.data() + f, fEnd - f);
        // "#" covers all remaining levels but counts only as the last one: "a/#/c" matches nothing
        // through it.
        if (level == "#")
            return fEnd == topicFilter.size();
        if (t > topic.size())
            return false;
        const std::size_t tEnd = std::min(topic.find('/', t), topic.size());
        if (level != "+" && level != std::string_view(topic.data() + t, tEnd - t))
            return false;
        const bool filterDone = fEnd == topicFilter.size();
        const bool topicDone = tEnd == topic.size();
        // One side has run out. For "a/+" and "a" the rest of the filter is "/+", so the match
        // fails.
        if (filterDone || topicDone) {
            if (filterDone && topicDone)
                return true;
            // "a/#" matches "a" too.
            return topicDone && topicFilter.compare(fEnd, std::string::npos, "/#") == 0;
        }
        f = fEnd + 1;
        t = tEnd + 1;
    }
}

void KovMqttProcessor::processMessage(const std::string &topic, const std::string &payload)
{
    if (!isSubscribed(topic)) {
        // A broker that sends what was never asked for may do so at any rate: one line for all.
        if (!m_unsubscribedLogged.exchange(true))
            spdlog::warn("<{}> Dropped a message on topic {}, which the client did not subscribe to (further "
                         "ones are dropped without a line)",
                         kProcessorTag, KovLogText::escaped(topic));
        return;
    }
    if (auto receiver = lockReceiver())
        receiver->processMessage(topic, payload);
}
