/*
 * Passes the MQTT library's callbacks on to the processor. Each callback that forwards something
 * holds a strong reference while it does so, which keeps the processor from being destroyed
 * halfway through. Causes are escaped for the log line only; the processor gets them unchanged.
 */
#include "KovCore/mqtt/KovPahoClientCallback.h"

#include "KovCore/mqtt/KovMqttProcessor.h"
#include "KovCore/util/KovLogText.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace {
constexpr const char *kCallbackTag = "<mqtt> <callback>";
}

KovPahoClientCallback::KovPahoClientCallback(std::weak_ptr<KovMqttProcessor> processor)
    : m_processor(std::move(processor))
{}

void KovPahoClientCallback::connected(const mqtt::string &cause)
{
    spdlog::info("<{}> connected: {}", kCallbackTag, KovLogText::escaped(cause));
    if (auto processor = m_processor.lock())
        processor->processConnected(cause);
}

void KovPahoClientCallback::connection_lost(const mqtt::string &cause)
{
    spdlog::info("<{}> connection lost: {}", kCallbackTag, KovLogText::escaped(cause));
    if (auto processor = m_processor.lock())
        processor->processDisconnected(cause);
}

void KovPahoClientCallback::message_arrived(mqtt::const_message_ptr msg)
{
    auto processor = m_processor.lock();
    if (!processor)
        return;
    // A null message goes on as an empty topic and payload, and so meets the processor's
    // subscription check like others.
    if (!msg) {
        processor->processMessage(std::string(), std::string());
        return;
    }
    processor->processMessage(msg->get_topic(), msg->get_payload_str());
}

void KovPahoClientCallback::delivery_complete(mqtt::delivery_token_ptr) {}
