#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mqtt {
class async_client;
class token;
} // namespace mqtt

class KovActionListener;
class KovMqttMessageReceiver;
class KovMqttProcessor;
class KovPahoClientCallback;

// One MQTT connection to one broker under a client id fixed at construction. Every operation may
// be called from any thread and returns at once (except disconnectFromServer, which waits for the
// library); the outcome of a connect shows as a connect event at the registered receiver, a lost
// connection as a disconnect event. Exceptions of the MQTT library never leave this class: they
// become false results. The library's own threads run the callback and the action listener.
class KOVCORE_EXPORT KovMqttClient : public QObject
{
    Q_OBJECT
public:
    KovMqttClient(const std::string &serverUri, const std::string &clientId, QObject *parent = nullptr);
    ~KovMqttClient() override; // disconnects first, then tears the library client down

    // True once the library accepted the request (or the client is connected or connecting already).
    bool connectToServer(const std::string &userName, const std::string &password, int keepAliveSeconds);
    void disconnectFromServer();
    bool isConnected() const;

    bool publish(const std::string &topic, const std::string &payload, int qos);
    bool publish(const std::string &topic, const std::vector<unsigned char> &payload, int qos);
    bool subscribe(const std::string &topicFilter, int qos);
    bool unsubscribe(const std::string &topicFilter);

    void registerMessageReceiver(std::shared_ptr<KovMqttMessageReceiver> receiver);
    void unregisterMessageReceiver();

    // The broker URI as it may be logged: a password in its user-info part becomes "***". Works on
    // text that is no valid URI too, since that is when it gets logged.
    static std::string uriForLog(const std::string &serverUri);

private:
    void disconnect(bool waitForPendingConnect);
    void logPublishFailuresEnded(const char *how);

    std::mutex m_receiverMutex;
    std::unique_ptr<mqtt::async_client> m_asyncClient; // null when the server URI was refused
    std::shared_ptr<KovMqttProcessor> m_processor;
    std::shared_ptr<KovMqttMessageReceiver> m_receiver;
    std::unique_ptr<KovPahoClientCallback> m_clientCallback;
    std::shared_ptr<KovActionListener> m_actionListener;
    std::shared_ptr<KovActionListener> m_connectListener; // also falls back from MQTT 5

    // Serialises connect and disconnect requests and remembers a connect still in flight, so a
    // second request neither disturbs it nor opens a second connection.
    std::mutex m_connectMutex;
    std::shared_ptr<mqtt::token> m_pendingConnect;

    std::atomic<quint64> m_failedPublishes{0}; // since the last publish the library accepted
    // MQTT 5 until the broker turns it down: only then can the client announce how big a packet it
    // takes. An MQTT 3.1.1 broker may send packets of any size, and the library reads each whole.
    std::atomic<bool> m_useMqtt5{true};
};
