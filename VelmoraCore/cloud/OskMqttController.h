#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/cloud/RemoteVehicleMessage.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

class KovMqttClient;
class OskMqttReceiver;
class QTimer;
struct VehicleMessage;

// The station's one connection to the cloud broker: opened at login and closed at logout, it
// publishes the reports of the local vehicles and subscribes to the position and status topics of
// a vehicle another station controls; what arrives there comes out as remoteVehicleMessageReceived.
//
// While the user stays logged in, a lost or failed connection is retried with a back-off of 1 s
// doubling up to 30 s, and the topics subscribed to are subscribed again once it is back. The
// back-off starts over only once a connection has stayed up for kStableConnectionMs: a broker that
// accepts and drops every connection is retried ever more slowly, not every second. A logout
// (disconnectFromServer) or a new client (another broker or client id) forgets them.
//
// Every operation is called in the GUI thread, where the signals come from too. The MQTT library's
// threads never enter this object; they post to the receiver, which lives in the GUI thread.
class VELMORACORE_EXPORT OskMqttController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kKeepAliveSeconds = 60;
    static constexpr int kQos = 1;
    static constexpr qint64 kPublishLogIntervalMs = 30000;
    static constexpr int kReconnectMinMs = 1000;
    static constexpr int kReconnectMaxMs = 30000;
    // One keep-alive period: a connection that outlived it is taken as working.
    static constexpr int kStableConnectionMs = kKeepAliveSeconds * 1000;

    explicit OskMqttController(QObject *parent = nullptr);
    ~OskMqttController() override;

    void connectToServer(const QString &serverUri, const QString &clientId, const QString &username,
                         const QString &password);
    void disconnectFromServer();

    void publishVehicleMessage(const VehicleMessage &message);

    void subscribeVehiclePosition(const QString &vehicleCode);
    void subscribeVehicleStatus(const QString &vehicleCode);
    void unsubscribeVehiclePosition(const QString &vehicleCode);
    void unsubscribeVehicleStatus(const QString &vehicleCode);

    bool isConnected() const;

    // The reconnection back-off (first delay, cap, time up after which it starts over); tests
    // shorten it.
    void setReconnectBackoff(int minMs, int maxMs, int stableMs = kStableConnectionMs);

    // False for text that would change what a topic matches or where it ends: "+", "#", "/" or NUL.
    static bool isValidTopicSegment(std::string_view segment);
    static bool isValidTopicSegment(const QString &segment);

signals:
    void remoteVehicleMessageReceived(RemoteVehicleBaseMessagePtr msg);
    // The broker connection came up or went down (a logout included).
    void connectionStateChanged(bool connected);

private:
    enum class TopicOp { SubscribePosition, SubscribeStatus, UnsubscribePosition, UnsubscribeStatus };

    // Under the exclusive lock.
    void buildClient();
    std::shared_ptr<KovMqttClient> client() const;
    void changeTopic(TopicOp op, const QString &vehicleCode);

    void handleBrokerConnected();
    void handleBrokerConnectionLost(const QString &cause);
    void handleReconnectTimeout();
    void scheduleReconnect();
    void setConnected(bool connected);

    mutable std::shared_mutex m_lock;
    QString m_serverUri;
    QString m_clientId;
    QString m_username;
    QString m_password;
    std::shared_ptr<KovMqttClient> m_client;
    std::shared_ptr<OskMqttReceiver> m_receiver;

    // GUI thread only.
    bool m_wantConnection = false; // from a connect until the next disconnectFromServer
    bool m_connected = false;      // as last announced
    std::set<std::string> m_subscriptions;
    QTimer *m_reconnectTimer = nullptr; // child
    int m_reconnectMinMs = kReconnectMinMs;
    int m_reconnectMaxMs = kReconnectMaxMs;
    int m_reconnectDelayMs = kReconnectMinMs;
    int m_stableConnectionMs = kStableConnectionMs;
    QElapsedTimer m_upSince; // valid while connected
};
