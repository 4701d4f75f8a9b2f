#include "KovCore/mqtt/KovMqttClient.h"

#include "KovCore/mqtt/KovActionListener.h"
#include "KovCore/mqtt/KovMqttMessageReceiver.h"
#include "KovCore/mqtt/KovMqttProcessor.h"
#include "KovCore/mqtt/KovPahoClientCallback.h"
#include "KovCore/util/KovInputLimits.h"
#include "KovCore/util/KovLogText.h"

#include <mqtt/async_client.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace {

constexpr const char *kClientTag = "<mqtt> <client>";

// A disconnect asked for right after a connect waits this long for the connect's outcome, so that
// the caller ends up disconnected rather than connected behind its back.
constexpr std::chrono::milliseconds kPendingConnectWait{5000};
// Bound on the wait for the library's disconnect; a broker that vanished must not hang the caller.
constexpr std::chrono::milliseconds kDisconnectWait{10000};

const std::string kMask = "***";

// What one message may cost at most on the wire: the payload cap, plus room for the fixed header,
// a topic of reasonable length, the packet id and properties. Announced to a broker that speaks
// MQTT 5 as the client's maximum packet size, so that it never sends anything bigger.
constexpr std::int32_t kMaxPacketBytes = static_cast<std::int32_t>(KovInputLimits::kMaxMqttPayloadBytes) + 4096;

// The CONNACK codes with which a broker turns down the protocol version: 1 in MQTT 3.1.1, 0x84 in
// MQTT 5.
bool refusedProtocolVersion(const mqtt::token &token)
{
    return token.get_return_code() == 1 || token.get_return_code() == 0x84
           || static_cast<int>(token.get_reason_code()) == 0x84;
}

// Where the password of "scheme://user:password@host..." sits in the text: after the first ":"
// of the user-info and before its last "@" (a password may hold "@" or "/" unencoded).
bool findUriPassword(const std::string &uri, std::size_t &begin, std::size_t &end)
{
    const std::size_t schemeEnd = uri.find("://");
    const std::size_t userInfo = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const std::size_t at = uri.rfind('@');
    if (at == std::string::npos || at < userInfo)
        return false;
    const std::size_t colon = uri.find(':', userInfo);
    if (colon == std::string::npos || colon > at)
        return false;
    begin = colon + 1;
    end = at;
    return true;
}

// Library error texts may quote what they were given; the password never goes through.
std::string withoutPassword(std::string text, const std::string &uri)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!findUriPassword(uri, begin, end) || end == begin)
        return text;
    const std::string password = uri.substr(begin, end - begin);
    for (std::size_t pos = text.find(password); pos != std::string::npos; pos = text.find(password, pos + kMask.size()))
        text.replace(pos, password.size(), kMask);
    return text;
}

// Logs like every listener and, when the broker turns MQTT 5 down, makes the next connect speak
// the library's default version instead.
class ConnectListener : public KovActionListener
{
public:
    explicit ConnectListener(std::atomic<bool> &useMqtt5) : m_useMqtt5(useMqtt5) {}

    void on_failure(const mqtt::token &token) override
    {
        KovActionListener::on_failure(token);
        if (refusedProtocolVersion(token) && m_useMqtt5.exchange(false))
            spdlog::info("{} the broker refused MQTT 5, the next connect uses MQTT 3.1.1", kClientTag);
    }

private:
    std::atomic<bool> &m_useMqtt5;
};

} // namespace

std::string KovMqttClient::uriForLog(const std::string &serverUri)
{
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!findUriPassword(serverUri, begin, end))
        return serverUri;
    return serverUri.substr(0, begin) + kMask + serverUri.substr(end);
}

KovMqttClient::KovMqttClient(const std::string &serverUri, const std::string &clientId, QObject *parent)
    : QObject(parent)
{
    try {
        // Created for MQTT 5, which the maximum packet size needs; it connects with older versions too.
        m_asyncClient = std::make_unique<mqtt::async_client>(serverUri, clientId, mqtt::create_options(MQTTVERSION_5));
    } catch (const std::exception &e) {
        // A bad URI from the settings must not take the station down; every later call fails.
        spdlog::error("{} Failed to create MQTT client, serverUri: {}, e: {}", kClientTag,
                      KovLogText::escaped(uriForLog(serverUri)),
                      KovLogText::escaped(withoutPassword(e.what(), serverUri)));
    }
    m_processor = std::make_shared<KovMqttProcessor>();
    m_clientCallback = std::make_unique<KovPahoClientCallback>(m_processor);
    m_actionListener = std::make_shared<KovActionListener>();
    m_connectListener = std::make_shared<ConnectListener>(m_useMqtt5);
    if (m_asyncClient) {
        try {
            m_asyncClient->set_callback(*m_clientCallback);
        } catch (const std::exception &e) {
            spdlog::error("{} Failed to install MQTT callback, e: {}", kClientTag, KovLogText::escaped(e.what()));
        }
    }
}

KovMqttClient::~KovMqttClient()
{
    logPublishFailuresEnded("the client was closed");
    disconnect(false);

    // The library client goes first: until it is destroyed it may still call the callback and the
    // action listener (pending requests are failed during its teardown).
    if (m_asyncClient) {
        try {
            m_asyncClient->disable_callbacks();
        } catch (...) {}
        m_asyncClient.reset();
    }
    {
        std::lock_guard<std::mutex> lock(m_connectMutex);
        m_pendingConnect.reset();
    }
    m_connectListener.reset();
    m_actionListener.reset();
    m_clientCallback.reset();
    {
        std::lock_guard<std::mutex> lock(m_receiverMutex);
        m_receiver.reset();
    }
    m_processor.reset();
}

bool KovMqttClient::connectToServer(const std::string &userName, const std::string &password, int keepAliveSeconds)
{
    spdlog::info("{} Connecting to MQTT server, username:{}, keepAlive:{}", kClientTag, KovLogText::escaped(userName),
                 keepAliveSeconds);
    if (!m_asyncClient) {
        spdlog::error("{} Failed to connect to MQTT server, e: no client for the server uri", kClientTag);
        return false;
    }

    std::lock_guard<std::mutex> lock(m_connectMutex);
    try {
        if (m_asyncClient->is_connected())
            return true;
        if (m_pendingConnect && !m_pendingConnect->is_complete()) {
            spdlog::info("{} connect already in progress", kClientTag);
            return true;
        }

        mqtt::connect_options options;
        options.set_keep_alive_interval(keepAliveSeconds);
        if (m_useMqtt5) {
            // Clean start with a session that ends with the connection: MQTT 5's clean session.
            options.set_mqtt_version(MQTTVERSION_5);
            options.set_clean_session(false);
            options.set_clean_start(true);
            options.set_properties(
                mqtt::properties{mqtt::property(mqtt::property::MAXIMUM_PACKET_SIZE, kMaxPacketBytes)});
        } else {
            options.set_clean_session(true);
        }
        if (!userName.empty()) {
            options.set_user_name(userName);
            options.set_password(password);
        }
        m_pendingConnect = m_asyncClient->connect(options, nullptr, *m_connectListener);
        return true;
    } catch (const std::exception &e) {
        spdlog::error("{} Failed to connect to MQTT server, e: {}", kClientTag, KovLogText::escaped(e.what()));
        return false;
    }
}

void KovMqttClient::disconnectFromServer()
{
    disconnect(true);
}

void KovMqttClient::disconnect(bool waitForPendingConnect)
{
    if (!m_asyncClient)
        return;

    std::lock_guard<std::mutex> lock(m_connectMutex);
    try {
        if (waitForPendingConnect && m_pendingConnect && !m_pendingConnect->is_complete()
            && !m_asyncClient->is_connected()) {
            try {
                m_pendingConnect->wait_for(kPendingConnectWait);
            } catch (...) {
                // The connect failed: nothing left to disconnect.
            }
        }
        if (!m_asyncClient->is_connected())
            return;
        auto token = m_asyncClient->disconnect();
        if (!token->wait_for(kDisconnectWait))
            spdlog::warn("{} disconnect did not complete within {} ms", kClientTag, kDisconnectWait.count());
    } catch (const std::exception &e) {
        spdlog::warn("{} disconnect failed, e: {}", kClientTag, KovLogText::escaped(e.what()));
    } catch (...) {}
}

bool KovMqttClient::isConnected() const
{
    return m_asyncClient && m_asyncClient->is_connected();
}

bool KovMqttClient::publish(const std::string &topic, const std::string &payload, int qos)
{
    try {
        if (!m_asyncClient)
            throw std::runtime_error("no client for the server uri");
        auto message = mqtt::make_message(topic, payload);
        message->set_qos(qos);
        message->set_retained(false);
        m_asyncClient->publish(message, nullptr, *m_actionListener);
    } catch (const std::exception &e) {
        // Reports keep coming every few seconds while the broker is away: one line when the
        // failures start, the count when they end.
        if (m_failedPublishes.fetch_add(1) == 0)
            spdlog::error("{} Failed to publish message to MQTT server, e: {}", kClientTag,
                          KovLogText::escaped(e.what()));
        return false;
    }
    logPublishFailuresEnded("a publish was accepted again");
    return true;
}

void KovMqttClient::logPublishFailuresEnded(const char *how)
{
    const quint64 failed = m_failedPublishes.exchange(0);
    if (failed > 0)
        spdlog::info("{} {} failed publishes in a row ended: {}", kClientTag, failed, how);
}

bool KovMqttClient::publish(const std::string &topic, const std::vector<unsigned char> &payload, int qos)
{
    return publish(topic, std::string(payload.begin(), payload.end()), qos);
}

bool KovMqttClient::subscribe(const std::string &topicFilter, int qos)
{
    if (!m_asyncClient)
        return false;
    try {
        // Known before the broker can answer with the first message.
        m_processor->addSubscription(topicFilter);
        m_asyncClient->subscribe(topicFilter, qos, nullptr, *m_actionListener);
        return true;
    } catch (...) {
        m_processor->removeSubscription(topicFilter);
        return false;
    }
}

bool KovMqttClient::unsubscribe(const std::string &topicFilter)
{
    if (!m_asyncClient)
        return false;
    // What may still be on its way on this filter is not wanted any more either.
    m_processor->removeSubscription(topicFilter);
    try {
        m_asyncClient->unsubscribe(topicFilter);
        return true;
    } catch (...) {
        return false;
    }
}

void KovMqttClient::registerMessageReceiver(std::shared_ptr<KovMqttMessageReceiver> receiver)
{
    std::lock_guard<std::mutex> lock(m_receiverMutex);
    m_receiver = receiver;
    m_processor->registerReceiver(receiver);
}

void KovMqttClient::unregisterMessageReceiver()
{
    std::lock_guard<std::mutex> lock(m_receiverMutex);
    m_receiver.reset();
}
