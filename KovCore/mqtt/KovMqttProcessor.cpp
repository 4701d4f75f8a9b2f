#include "KovCore/mqtt/KovMqttProcessor.h"

#include "KovCore/mqtt/KovMqttMessageReceiver.h"

#include <spdlog/spdlog.h>

namespace {
constexpr const char *kProcessorTag = "MqttProcessor";
}

void KovMqttProcessor::registerReceiver(const std::shared_ptr<KovMqttMessageReceiver> &receiver)
{
    if (!receiver) {
        spdlog::error("<{}> register failed, receiver is null", kProcessorTag);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = receiver;
}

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

void KovMqttProcessor::processMessage(const std::string &topic, const std::string &payload)
{
    if (auto receiver = lockReceiver())
        receiver->processMessage(topic, payload);
}
