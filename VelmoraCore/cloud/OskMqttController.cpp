/*
 * Keeps one MQTT client for the cloud broker, publishes vehicle reports through it and passes
 * incoming vehicle messages on. connectToServer() builds or reuses the client under m_lock and
 * starts the retry timer; from then on the receiver's signals drive handleBrokerConnected() and
 * handleBrokerConnectionLost(). m_wantConnection decides whether a lost connection is retried, and
 * m_subscriptions holds the topics to ask for again after a connect. Publishing and topic changes
 * work on a copy of the client pointer and do nothing useful until connectToServer() has created
 * the client.
 */
#include "VelmoraCore/cloud/OskMqttController.h"

#include "VelmoraCore/cloud/OskMqttReceiver.h"
#include "VelmoraCore/cloud/VehicleMessage.h"
#include "KovCore/mqtt/KovMqttClient.h"
#include "KovCore/util/KovLogText.h"

#include <QDateTime>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

namespace {

constexpr const char *kTag = "<mqttCtrler> <mqtt>";
// The leading slash counts: MQTT reads it as an empty first level, so this prefix and the same
// text without the slash name different topics.
const std::string kReportTopicPrefix = "/osk/monitor/vehicle/report";
const std::string kNotifyTopicPrefix = "osk/notify/vehicle/";

// Only the GUI thread publishes; 0 so that the first report after start-up is logged.
qint64 s_lastPublishLogMs = 0;

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

} // namespace

OskMqttController::OskMqttController(QObject *parent) : QObject(parent), m_reconnectTimer(new QTimer(this))
{
    // Queued connections copy their arguments into an event, which needs the message type known to
    // Qt's meta-type system.
    qRegisterMetaType<RemoteVehicleBaseMessagePtr>();
    // Each timeout decides anew whether another attempt is due, so the timer must not repeat by
    // itself.
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &OskMqttController::handleReconnectTimeout);
}

OskMqttController::~OskMqttController()
{
    m_reconnectTimer->stop();
    std::unique_lock lock(m_lock);
    // Cut the receiver off before the client goes, so that nothing the closing connection reports
    // reaches a half-destroyed controller.
    if (m_receiver)
        m_receiver->disconnect(this);
    m_receiver.reset();
    // The client's end closes its connection, within the client's own bound.
    m_client.reset();
}

bool OskMqttController::isValidTopicSegment(std::string_view segment)
{
    // A NUL ends the topic where the MQTT library reads it as C text: the rest would be cut off.
    static constexpr std::string_view kRefused("+#/\0", 4);
    return segment.find_first_of(kRefused) == std::string_view::npos;
}

bool OskMqttController::isValidTopicSegment(const QString &segment)
{
    // The temporary string lives until the end of this full expression, so the view stays valid
    // during the call.
    return isValidTopicSegment(std::string_view(utf8(segment)));
}

void OskMqttController::connectToServer(const QString &serverUri, const QString &clientId, const QString &username,
                                        const QString &password)
{
    if (serverUri.isEmpty()) {
        spdlog::error("{} connectToServer failed, serverUri is empty", kTag);
        return;
    }
    // The client id and the user name come from the backend, the URI from the settings: each is
    // escaped, so none of them can split or recolour the line.
    spdlog::info("{} connectToServer, serverUri: {}, clientId: {}, username: {}", kTag,
                 KovLogText::escaped(KovMqttClient::uriForLog(utf8(serverUri))), KovLogText::escaped(clientId),
                 KovLogText::escaped(username));

    bool rebuilt = false;
    {
        std::unique_lock lock(m_lock);
        // Broker address and client id are fixed when a client is constructed, so a change in
        // either needs a new client; new credentials alone do not.
        if (serverUri != m_serverUri || clientId != m_clientId) {
            m_serverUri = serverUri;
            m_clientId = clientId;
            m_username = username;
            m_password = password;
            if (m_client && m_client->isConnected())
                m_client->disconnectFromServer();
            buildClient();
            rebuilt = true;
            m_client->connectToServer(utf8(m_username), utf8(m_password), kKeepAliveSeconds);
        }
        // The block above has already stored the credentials, so this runs only when they changed
        // for the same broker and client id. The existing client is dropped from the broker and
        // logs in again.
        if (username != m_username || password != m_password) {
            m_username = username;
            m_password = password;
            if (m_client && m_client->isConnected())
                m_client->disconnectFromServer();
            if (!m_client) {
                buildClient();
                rebuilt = true;
            }
            m_client->connectToServer(utf8(m_username), utf8(m_password), kKeepAliveSeconds);
        }
        if (!m_client) {
            buildClient();
            rebuilt = true;
        }
        // A connect still in flight is joined by the client, never doubled.
        if (!m_client->isConnected())
            m_client->connectToServer(utf8(m_username), utf8(m_password), kKeepAliveSeconds);
    }

    // From here on the lock is released: setConnected() emits a signal, and a slot that calls
    // isConnected() would take the same non-recursive lock again.
    m_wantConnection = true;
    // A reused client keeps its topics even when its credentials changed; they are subscribed
    // again once it connects.
    if (rebuilt)
        m_subscriptions.clear();
    if (!isConnected())
        setConnected(false);
    // A fresh attempt starts the back-off afresh; the timer is the watchdog of this connect.
    m_reconnectDelayMs = m_reconnectMinMs;
    // scheduleReconnect() leaves a running timer alone, so without this stop a longer delay from
    // an earlier attempt would stay in force.
    m_reconnectTimer->stop();
    if (!isConnected())
        scheduleReconnect();
}

void OskMqttController::buildClient()
{
    // Signals of the previous receiver must no longer arrive here, or a late loss report from the
    // old client would be taken for one of the new client.
    if (m_receiver)
        m_receiver->disconnect(this);
    m_client = std::make_shared<KovMqttClient>(utf8(m_serverUri), utf8(m_clientId));
    m_receiver = std::make_shared<OskMqttReceiver>();
    m_client->registerMessageReceiver(m_receiver);
    connect(m_receiver.get(), &OskMqttReceiver::remoteVehicleMessageReceived, this,
            &OskMqttController::remoteVehicleMessageReceived, Qt::QueuedConnection);
    connect(m_receiver.get(), &OskMqttReceiver::brokerConnected, this, &OskMqttController::handleBrokerConnected);
    connect(m_receiver.get(), &OskMqttReceiver::brokerConnectionLost, this,
            &OskMqttController::handleBrokerConnectionLost);
}

std::shared_ptr<KovMqttClient> OskMqttController::client() const
{
    // The returned copy keeps the client alive after the lock is released, even if buildClient()
    // replaces the member meanwhile.
    std::shared_lock lock(m_lock);
    return m_client;
}

void OskMqttController::disconnectFromServer()
{
    // Cleared before the disconnect, so that a loss reported because of it does not schedule a
    // retry. The client object itself is kept and can be reused by the next connectToServer().
    m_wantConnection = false;
    m_reconnectTimer->stop();
    m_upSince.invalidate();
    m_subscriptions.clear();
    if (const auto current = client())
        current->disconnectFromServer();
    setConnected(false);
}

bool OskMqttController::isConnected() const
{
    const auto current = client();
    return current && current->isConnected();
}

void OskMqttController::setReconnectBackoff(int minMs, int maxMs, int stableMs)
{
    // A delay of 0 would stay 0 when doubled, hence the minimum of 1 ms. The cap is never below
    // the first delay: (500, 100) gives 500 for both. A timer already running keeps its interval.
    m_reconnectMinMs = std::max(1, minMs);
    m_reconnectMaxMs = std::max(m_reconnectMinMs, maxMs);
    m_reconnectDelayMs = m_reconnectMinMs;
    m_stableConnectionMs = std::max(0, stableMs);
}

void OskMqttController::publishVehicleMessage(const VehicleMessage &message)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::string topic = kReportTopicPrefix + "/" + message.clientId;
    const auto current = client();
    if (!current)
        return;

    // One time stamp serves all vehicles and also the refusal warning: with reports at 0, 10, 20
    // and 30 s, only those at 0 and 30 s are logged.
    const bool logThisOne = now - s_lastPublishLogMs >= kPublishLogIntervalMs;
    if (logThisOne)
        s_lastPublishLogMs = now;
    if (!isValidTopicSegment(message.clientId)) {
        // The client id comes from the backend; it must not widen or move the report topic.
        if (logThisOne)
            spdlog::warn("{} publish refused, clientId is not a valid topic segment: {}", kTag,
                         KovLogText::escaped(message.clientId));
        return;
    }

    current->publish(topic, message.toJson(), kQos);
    if (logThisOne)
        spdlog::debug("{} publish message, topic:{}, message:{}", kTag, KovLogText::escaped(topic),
                      message.toJson(false));
}

void OskMqttController::subscribeVehiclePosition(const QString &vehicleCode)
{
    changeTopic(TopicOp::SubscribePosition, vehicleCode);
}

void OskMqttController::subscribeVehicleStatus(const QString &vehicleCode)
{
    changeTopic(TopicOp::SubscribeStatus, vehicleCode);
}

void OskMqttController::unsubscribeVehiclePosition(const QString &vehicleCode)
{
    changeTopic(TopicOp::UnsubscribePosition, vehicleCode);
}

void OskMqttController::unsubscribeVehicleStatus(const QString &vehicleCode)
{
    changeTopic(TopicOp::UnsubscribeStatus, vehicleCode);
}

void OskMqttController::changeTopic(TopicOp op, const QString &vehicleCode)
{
    struct Texts
    {
        const char *name;
        const char *kind;
        bool subscribe;
    };
    // Indexed by the value of TopicOp, so the rows must stay in the order of its enumerators.
    static const Texts kTexts[] = {
        {"subscribeVehiclePosition", "position", true},
        {"subscribeVehicleStatus", "status", true},
        {"unsubscribeVehiclePosition", "position", false},
        {"unsubscribeVehicleStatus", "status", false},
    };
    const Texts &texts = kTexts[static_cast<int>(op)];
    const std::string code = utf8(vehicleCode);

    const auto current = client();
    if (!current) {
        spdlog::warn("{} {} failed, client is null, vehicleCode: {}", kTag, texts.name, KovLogText::escaped(code));
        return;
    }
    if (!isValidTopicSegment(code)) {
        spdlog::warn("{} {} refused, vehicleCode is not a valid topic segment: {}", kTag, texts.name,
                     KovLogText::escaped(code));
        return;
    }

    // Code "V1" with kind "position" gives "osk/notify/vehicle/V1/position".
    const std::string topic = kNotifyTopicPrefix + code + "/" + texts.kind;
    if (texts.subscribe) {
        current->subscribe(topic, kQos);
        // Recorded whether or not the broker is connected, so a topic requested while offline is
        // subscribed by handleBrokerConnected().
        m_subscriptions.insert(topic);
    } else {
        current->unsubscribe(topic);
        m_subscriptions.erase(topic);
    }
    spdlog::info("{} {} vehicle {}, topic: {}", kTag, texts.subscribe ? "subscribed" : "unsubscribed", texts.kind,
                 KovLogText::escaped(topic));
}

void OskMqttController::handleBrokerConnected()
{
    const auto current = client();
    // A connect that completed just before a logout or a rebuild is of no interest any more.
    if (!m_wantConnection || !current || !current->isConnected())
        return;
    // The timer was the watchdog of this attempt; left running, it would only fire to find the
    // connection up.
    m_reconnectTimer->stop();
    // The delay stays where it is until this connection has proved itself (see the lost handler).
    m_upSince.start();
    spdlog::info("{} connected to broker", kTag);
    // The session is clean: what this station listened to must be asked for again.
    for (const std::string &topic : m_subscriptions) {
        current->subscribe(topic, kQos);
        spdlog::info("{} subscribed again, topic: {}", kTag, KovLogText::escaped(topic));
    }
    setConnected(true);
}

void OskMqttController::handleBrokerConnectionLost(const QString &cause)
{
    setConnected(false);
    // Must be read before the invalidation below. With the default of 60 s, a connection lost
    // after 10 s keeps the delay reached so far, while one lost after 60 s or more starts again at
    // the minimum.
    const bool wasStable = m_upSince.isValid() && m_upSince.elapsed() >= m_stableConnectionMs;
    m_upSince.invalidate();
    if (!m_wantConnection)
        return;
    if (wasStable)
        m_reconnectDelayMs = m_reconnectMinMs;
    spdlog::warn("{} connection to broker lost, cause: {}, reconnecting in {} ms", kTag, KovLogText::escaped(cause),
                 m_reconnectDelayMs);
    scheduleReconnect();
}

void OskMqttController::scheduleReconnect()
{
    // A pending retry is not pushed back, so repeated loss reports cannot postpone it for ever.
    if (!m_reconnectTimer->isActive())
        m_reconnectTimer->start(m_reconnectDelayMs);
}

void OskMqttController::handleReconnectTimeout()
{
    if (!m_wantConnection)
        return;
    QString username;
    QString password;
    std::shared_ptr<KovMqttClient> current;
    {
        // Client and credentials are copied together under the lock, so they belong to each other;
        // the connect itself runs without it.
        std::shared_lock lock(m_lock);
        current = m_client;
        username = m_username;
        password = m_password;
    }
    if (!current || current->isConnected())
        return;
    // Doubled before the next wait is armed: with the defaults the waits run 1000, 2000, 4000,
    // 8000, 16000 and then 30000 ms, as 32000 exceeds the cap.
    m_reconnectDelayMs = std::min(m_reconnectDelayMs * 2, m_reconnectMaxMs);
    spdlog::info("{} broker not connected, reconnecting, next check in {} ms", kTag, m_reconnectDelayMs);
    current->connectToServer(utf8(username), utf8(password), kKeepAliveSeconds);
    // Armed again without waiting for the outcome, so an attempt that fails without any report is
    // still followed by another.
    scheduleReconnect();
}

void OskMqttController::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    // Stored before the signal, so a slot that leads back here with the same state ends at the
    // check above instead of emitting again.
    m_connected = connected;
    emit connectionStateChanged(connected);
}
