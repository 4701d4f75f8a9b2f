// The station's broker connection against a real mosquitto with a password file: reports seen by
// an independent subscriber, remote vehicle messages from an independent publisher, the connection
// stages, hostile topic segments, a lost broker and a broker that never answers.
#include "VelmoraCore/cloud/OskMqttController.h"
#include "VelmoraCore/cloud/VehicleMessage.h"
#include "KovCore/mqtt/KovMqttClient.h"
#include "KovCore/util/KovLogText.h"

#include "CloudTestPeers.h"
#include "tests/support/FakeMqttBroker.h"
#include "tests/support/GuiStallMeter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MosquittoFixture.h"
#include "tests/support/TestNet.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace CloudTest;

namespace {

VehicleMessage positionReport(const std::string &clientId)
{
    VehicleMessage message;
    message.clientId = clientId;
    message.clientType = 1;
    message.vehicleId = "VC-7";
    message.uid = "10086";
    message.token = "tk-Report-Secret";
    message.messageType = "position";
    message.timestamp = 1700000000000;
    message.payload = VehiclePositionPayload{30.5, 114.25, 12};
    return message;
}

const QByteArray kPositionJson(R"({"clientId":"mq-1","clientType":1,"messageType":"position",)"
                               R"("payload":{"altitude":12.0,"latitude":30.5,"longitude":114.25},)"
                               R"("timestamp":1700000000000,"token":"tk-Report-Secret","uid":"10086",)"
                               R"("vehicleId":"VC-7"})");

// A TCP peer on a free loopback port that takes connections and never says a word (or, with
// answerConnect, acknowledges the MQTT connect and then falls silent): a broker that hangs.
class SilentBroker : public QObject
{
public:
    explicit SilentBroker(bool answerConnect) : m_answerConnect(answerConnect)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray bytes = socket->readAll();
                    if (m_answerConnect && !m_acked && !bytes.isEmpty() && quint8(bytes.at(0)) == 0x10) {
                        m_acked = true;
                        socket->write(QByteArray::fromHex("20020000"));
                    }
                });
            }
        });
    }

    QString uri() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_server.serverPort()); }
    bool listening() const { return m_server.isListening(); }

private:
    QTcpServer m_server;
    bool m_answerConnect;
    bool m_acked = false;
};

} // namespace

class TestOskMqttController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void nothingBeforeTheFirstLogin();
    void reportsReachAnIndependentSubscriber();
    void remoteMessagesArriveAsTyped();
    void oversizedAndImpossiblePayloadsDropped();
    void connectStages();
    void hostileTopicSegmentsRefused_data();
    void hostileTopicSegmentsRefused();
    void lostBrokerReconnectsAndSubscribesAgain();
    void loginWhileBrokerDownBacksOff();
    void hungBrokerNeverHoldsQuit_data();
    void hungBrokerNeverHoldsQuit();
    void brokerFloodSummedInTheLog();
    void messagesOnTopicsNotSubscribedIgnored();
    void brokerClosingEachConnectionBacksOff_data();
    void brokerClosingEachConnectionBacksOff();
    void outsideTextLoggedEscaped_data();
    void outsideTextLoggedEscaped();

private:
    // Connects under clientId and waits until the controller says so.
    bool login(OskMqttController &controller, const QString &clientId, MosquittoFixture *broker = nullptr);
    // Waits until the broker confirmed a subscription to the topic (the client logs it).
    bool subscribedTo(const QString &topic, int before);
    int confirmations(const QString &topic) const { return m_log->count(QStringLiteral("topics:") + topic); }

    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<KovMqttClient> m_libraryKeeper;
    std::unique_ptr<MosquittoFixture> m_broker;
    QString m_user;
    QString m_password;
};

void TestOskMqttController::initTestCase()
{
    // Kept for the whole run: the MQTT library's threads log at any time.
    m_log = std::make_unique<LogCapture>(spdlog::level::debug, LogCapture::Restore::Never);
    // One idle client keeps the MQTT library's global state set up between the tests' clients.
    m_libraryKeeper = std::make_unique<KovMqttClient>("tcp://127.0.0.1:9", "cloudtest-keeper");
    m_user = randomCredential("station-");
    m_password = randomCredential("pw-");
    m_broker = std::make_unique<MosquittoFixture>();
    QVERIFY2(m_broker->startWithPassword(m_user, m_password), qPrintable(m_broker->errorString()));
}

void TestOskMqttController::cleanupTestCase()
{
    m_broker.reset();
    m_libraryKeeper.reset();
}

void TestOskMqttController::init()
{
    m_log->clear();
}

void TestOskMqttController::cleanup()
{
    // Whatever a test did, the broker password and the report token never reach a log line.
    for (const QString &line : m_log->texts()) {
        QVERIFY2(!line.contains(m_password), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("tk-Report-Secret")), qPrintable(line));
    }
}

bool TestOskMqttController::login(OskMqttController &controller, const QString &clientId, MosquittoFixture *broker)
{
    broker = broker ? broker : m_broker.get();
    QSignalSpy state(&controller, &OskMqttController::connectionStateChanged);
    // The controller announces changes only: switching a connected controller to another client
    // may find the new connection up before it looks, and then it announces nothing.
    const bool announcedBefore = controller.isConnected();
    controller.connectToServer(broker->uri(), clientId, m_user, m_password);
    // Up as the controller itself announces it, not only as the library sees it.
    const auto announcedUp = [&] { return state.isEmpty() ? announcedBefore : state.last().first().toBool(); };
    const bool up = QTest::qWaitFor([&] { return announcedUp() && controller.isConnected(); }, kWaitMs);
    if (!up) {
        for (const QString &line : m_log->texts())
            qWarning("%s", qPrintable(line));
        qWarning("broker: %s", broker->output().right(3000).constData());
    }
    return up;
}

bool TestOskMqttController::subscribedTo(const QString &topic, int before)
{
    return QTest::qWaitFor([&] { return confirmations(topic) > before; }, kWaitMs);
}

void TestOskMqttController::nothingBeforeTheFirstLogin()
{
    OskMqttController controller;
    QVERIFY(!controller.isConnected());
    controller.publishVehicleMessage(positionReport("mq-1"));
    controller.unsubscribeVehiclePosition(QStringLiteral("V1"));
    controller.subscribeVehicleStatus(QStringLiteral("V1"));
    controller.disconnectFromServer();
    controller.connectToServer(QString(), QStringLiteral("id"), m_user, m_password);

    QCOMPARE(m_log->count("<mqttCtrler> <mqtt> unsubscribeVehiclePosition failed, client is null, vehicleCode: V1",
                          spdlog::level::warn),
             1);
    QCOMPARE(m_log->count("<mqttCtrler> <mqtt> subscribeVehicleStatus failed, client is null, vehicleCode: V1",
                          spdlog::level::warn),
             1);
    QCOMPARE(m_log->count("<mqttCtrler> <mqtt> connectToServer failed, serverUri is empty", spdlog::level::err), 1);
    // The publish left no trace at all, and no client exists to connect.
    QCOMPARE(m_log->lines().size(), std::size_t(3));
    QVERIFY(!controller.isConnected());
}

void TestOskMqttController::reportsReachAnIndependentSubscriber()
{
    Subscriber subscriber;
    QVERIFY(subscriber.start(*m_broker, QStringLiteral("/osk/monitor/vehicle/report/#")));
    OskMqttController controller;
    QSignalSpy state(&controller, &OskMqttController::connectionStateChanged);
    QVERIFY(login(controller, QStringLiteral("cloudtest-report")));
    QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, kWaitMs);
    QCOMPARE(state.first().first().toBool(), true);
    QCOMPARE(m_log->count(QStringLiteral("<mqttCtrler> <mqtt> connectToServer, serverUri: %1, clientId: "
                                         "cloudtest-report, username: %2")
                              .arg(m_broker->uri(), m_user),
                          spdlog::level::info),
             1);

    controller.publishVehicleMessage(positionReport("mq-1"));
    VehicleMessage status = positionReport("");
    status.messageType = "status";
    status.payload = VehicleStatusPayload{double(1.23f), 0.0, -90.5};
    controller.publishVehicleMessage(status);

    QVERIFY(subscriber.waitForMessages(2));
    const QList<QByteArray> seen = subscriber.messages();
    QCOMPARE(seen.size(), 2);
    // QoS 1, not retained, on the report prefix and the client id.
    QCOMPARE(seen.at(0), "1|0|/osk/monitor/vehicle/report/mq-1|" + kPositionJson);
    // An empty client id leaves the topic ending in a slash.
    QCOMPARE(seen.at(1),
             QByteArray(R"(1|0|/osk/monitor/vehicle/report/|{"clientId":"","clientType":1,"messageType":"status",)"
                        R"("payload":{"pitch":0.0,"roll":1.2300000190734863,"yaw":-90.5},"timestamp":1700000000000,)"
                        R"("token":"tk-Report-Secret","uid":"10086","vehicleId":"VC-7"})"));

    // The first report after start-up is logged, without its token; the next one not so soon.
    const QStringList logged = m_log->matching(QStringLiteral("<mqttCtrler> <mqtt> publish message, topic:"));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().startsWith(QStringLiteral("<mqttCtrler> <mqtt> publish message, "
                                                      "topic:/osk/monitor/vehicle/report/mq-1, message:{")),
             qPrintable(logged.first()));
    QVERIFY2(!logged.first().contains(QLatin1String("token")), qPrintable(logged.first()));
}

void TestOskMqttController::remoteMessagesArriveAsTyped()
{
    OskMqttController controller;
    QSignalSpy received(&controller, &OskMqttController::remoteVehicleMessageReceived);
    QVERIFY(login(controller, QStringLiteral("cloudtest-remote")));

    const QString position = QStringLiteral("osk/notify/vehicle/ABC123/position");
    const QString status = QStringLiteral("osk/notify/vehicle/ABC123/status");
    const int positionBefore = confirmations(position);
    const int statusBefore = confirmations(status);
    controller.subscribeVehiclePosition(QStringLiteral("ABC123"));
    controller.subscribeVehicleStatus(QStringLiteral("ABC123"));
    QVERIFY(subscribedTo(position, positionBefore));
    QVERIFY(subscribedTo(status, statusBefore));
    QCOMPARE(m_log->count("<mqttCtrler> <mqtt> subscribed vehicle position, topic: osk/notify/vehicle/ABC123/position",
                          spdlog::level::info),
             1);

    QVERIFY(publish(*m_broker, position, R"({"latitude":30.5,"longitude":114.25})"));
    QVERIFY(publish(*m_broker, status, R"({"roll":1.5,"pitch":-2,"yaw":90,"speed":5})"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, kWaitMs);
    const auto first = received.at(0).first().value<RemoteVehicleBaseMessagePtr>();
    QCOMPARE(first->type(), RemoteVehicleMessageType::Position);
    QCOMPARE(first->vehicleCode, std::string("ABC123"));
    QCOMPARE(static_cast<const RemoteVehiclePositionMessage &>(*first).longitude, 114.25);
    QCOMPARE(static_cast<const RemoteVehiclePositionMessage &>(*first).altitude, 0.0);
    const auto second = received.at(1).first().value<RemoteVehicleBaseMessagePtr>();
    QCOMPARE(second->type(), RemoteVehicleMessageType::Status);
    QCOMPARE(static_cast<const RemoteVehicleStatusMessage &>(*second).speed, 5.0);

    // Unsubscribed from the position: only the status still comes.
    controller.unsubscribeVehiclePosition(QStringLiteral("ABC123"));
    QCOMPARE(m_log->count("<mqttCtrler> <mqtt> unsubscribed vehicle position, topic: "
                          "osk/notify/vehicle/ABC123/position",
                          spdlog::level::info),
             1);
    // The broker handles one client's requests in order: once a later subscription is confirmed,
    // the unsubscription has taken effect.
    const QString sync = QStringLiteral("osk/notify/vehicle/SYNC/status");
    const int syncBefore = confirmations(sync);
    controller.subscribeVehicleStatus(QStringLiteral("SYNC"));
    QVERIFY(subscribedTo(sync, syncBefore));
    QVERIFY(publish(*m_broker, position, R"({"latitude":1})"));
    QVERIFY(publish(*m_broker, status, R"({"roll":2})"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, kWaitMs);
    QCOMPARE(received.at(2).first().value<RemoteVehicleBaseMessagePtr>()->type(), RemoteVehicleMessageType::Status);
}

// What a broker hands over is capped before it is parsed and checked after: an oversized payload
// never holds up the GUI thread (one far over the cap is not even sent: the broker knows the most
// the station takes), a position off the globe never reaches a vehicle, and each is logged once
// for its topic.
void TestOskMqttController::oversizedAndImpossiblePayloadsDropped()
{
    OskMqttController controller;
    QSignalSpy received(&controller, &OskMqttController::remoteVehicleMessageReceived);
    QVERIFY(login(controller, QStringLiteral("cloudtest-hostile")));
    const QString position = QStringLiteral("osk/notify/vehicle/HOST1/position");
    const int before = confirmations(position);
    controller.subscribeVehiclePosition(QStringLiteral("HOST1"));
    QVERIFY(subscribedTo(position, before));

    // Valid JSON, only too big: 16 MiB of padding after a good position.
    const QByteArray huge =
        R"({"latitude":30.5,"longitude":114.25,"pad":")" + QByteArray(16 * 1024 * 1024, 'x') + R"("})";
    QVERIFY(publish(*m_broker, position, huge));
    const QByteArray start(R"({"latitude":30.5,"longitude":114.25,"pad":")");
    const QByteArray overCap = start + QByteArray(64 * 1024 + 1 - start.size() - 2, 'x') + R"("})";
    QVERIFY(publish(*m_broker, position, overCap));
    QVERIFY(publish(*m_broker, position, R"({"latitude":999,"longitude":114.25})"));
    QVERIFY(publish(*m_broker, position, R"({"latitude":30.5,"longitude":1e308})"));
    QVERIFY(publish(*m_broker, position, R"({"latitude":-91,"longitude":0})"));
    QVERIFY(publish(*m_broker, position, R"({"latitude":-90,"longitude":180,"altitude":12})"));

    // The publisher above blocked this thread; from here on the loop runs, and whatever the library
    // handed over is handled in it, in order, the good position last. The measure is the longest
    // the GUI thread goes without serving a 10 ms timer until then. Parsing the big payload here took
    // seconds; dropped in the library's thread it costs nothing. 1 s leaves room for a machine
    // loaded by parallel sanitizer builds.
    constexpr qint64 kStallBoundMs = 1000;
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    sinceTick.start();
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, kWaitMs);
    ticker.stop();
    longestStall = std::max(longestStall, sinceTick.elapsed());
    QVERIFY2(longestStall < kStallBoundMs, qPrintable(QString::number(longestStall)));

    const auto message = received.first().first().value<RemoteVehicleBaseMessagePtr>();
    QCOMPARE(static_cast<const RemoteVehiclePositionMessage &>(*message).latitude, -90.0);
    QCOMPARE(static_cast<const RemoteVehiclePositionMessage &>(*message).longitude, 180.0);
    // The client told the broker the most it takes in a packet: the broker held the big one back.
    QCOMPARE(m_log->count(QStringLiteral("<mqtt> <receiver> Dropped a payload of %1 bytes").arg(huge.size())), 0);
    QCOMPARE(
        m_log->count(QStringLiteral("<mqtt> <receiver> Dropped a payload of 65537 bytes on topic %1").arg(position),
                     spdlog::level::warn),
        1);
    const QStringList offTheGlobe = m_log->matching(
        QStringLiteral("<OskMqttReceiver> Dropped position payload, topic: %1, latitude 999").arg(position));
    QCOMPARE(offTheGlobe.size(), 1);
    // The later impossible ones from the same topic are dropped without a line.
    QCOMPARE(m_log->count(QStringLiteral("<OskMqttReceiver> Dropped position payload")), 1);
}

void TestOskMqttController::connectStages()
{
    const QString connecting = QStringLiteral("<mqtt> <client> Connecting to MQTT server");
    OskMqttController controller;
    // A wrong password first: nothing connects; the right one then gets through on the same client.
    controller.connectToServer(m_broker->uri(), QStringLiteral("cloudtest-stages-1"), m_user,
                               QStringLiteral("wrong-password"));
    QVERIFY(QTest::qWaitFor([&] { return m_broker->output().contains("not authorised"); }, kWaitMs));
    QVERIFY(!controller.isConnected());
    QVERIFY(login(controller, QStringLiteral("cloudtest-stages-1")));

    const QString topic = QStringLiteral("osk/notify/vehicle/OLD/position");
    const int before = confirmations(topic);
    controller.subscribeVehiclePosition(QStringLiteral("OLD"));
    QVERIFY(subscribedTo(topic, before));

    // An empty URI is refused and changes nothing; the same four values again start nothing.
    const int connects = m_log->count(connecting);
    controller.connectToServer(QString(), QStringLiteral("other"), m_user, m_password);
    QCOMPARE(m_log->count("<mqttCtrler> <mqtt> connectToServer failed, serverUri is empty", spdlog::level::err), 1);
    QVERIFY(controller.isConnected());
    controller.connectToServer(m_broker->uri(), QStringLiteral("cloudtest-stages-1"), m_user, m_password);
    QCOMPARE(m_log->count(connecting), connects);
    QVERIFY(controller.isConnected());

    // Another user's client id: a new connection without the earlier subscriptions.
    const QByteArray oldGone("Client cloudtest-stages-1 disconnected");
    const int goneBefore = m_broker->output().count(oldGone);
    QSignalSpy received(&controller, &OskMqttController::remoteVehicleMessageReceived);
    QVERIFY(login(controller, QStringLiteral("cloudtest-stages-2")));
    QVERIFY(QTest::qWaitFor([&] { return m_broker->output().count(oldGone) > goneBefore; }, kWaitMs));
    const QString marker = QStringLiteral("osk/notify/vehicle/NEW/status");
    const int markerBefore = confirmations(marker);
    controller.subscribeVehicleStatus(QStringLiteral("NEW"));
    QVERIFY(subscribedTo(marker, markerBefore));
    QVERIFY(publish(*m_broker, topic, "{}"));
    QVERIFY(publish(*m_broker, marker, "{}"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, kWaitMs);
    QCOMPARE(received.first().first().value<RemoteVehicleBaseMessagePtr>()->vehicleCode, std::string("NEW"));
}

void TestOskMqttController::hostileTopicSegmentsRefused_data()
{
    QTest::addColumn<QString>("segment");
    QTest::newRow("single-level wildcard") << QStringLiteral("+");
    QTest::newRow("multi-level wildcard") << QStringLiteral("#");
    QTest::newRow("level separator") << QStringLiteral("V1/position/x");
    QTest::newRow("wildcard inside") << QStringLiteral("V+1");
    // The MQTT library reads topics as C text: the topic would end at the NUL.
    QTest::newRow("NUL inside") << QString::fromUtf8("V1\0x", 4);
}

void TestOskMqttController::hostileTopicSegmentsRefused()
{
    QFETCH(QString, segment);

    Subscriber reports;
    QVERIFY(reports.start(*m_broker, QStringLiteral("/osk/monitor/vehicle/report/#")));
    OskMqttController controller;
    QSignalSpy received(&controller, &OskMqttController::remoteVehicleMessageReceived);
    QVERIFY(login(controller, QStringLiteral("cloudtest-hostile")));

    controller.subscribeVehiclePosition(segment);
    controller.subscribeVehicleStatus(segment);
    controller.unsubscribeVehicleStatus(segment);
    QCOMPARE(m_log->count(QStringLiteral("refused, vehicleCode is not a valid topic segment: ")
                              + QString::fromStdString(KovLogText::escaped(segment)),
                          spdlog::level::warn),
             3);
    QCOMPARE(m_log->count(QStringLiteral("subscribed vehicle")), 0);
    controller.publishVehicleMessage(positionReport(segment.toStdString()));

    // Marks: a legal subscription and a legal report. What a wildcard would have let in, and the
    // hostile report, would have come before them.
    const QString marker = QStringLiteral("osk/notify/vehicle/MARK/status");
    const int before = confirmations(marker);
    controller.subscribeVehicleStatus(QStringLiteral("MARK"));
    QVERIFY(subscribedTo(marker, before));
    QVERIFY(publish(*m_broker, QStringLiteral("osk/notify/vehicle/V1/position"), "{}"));
    QVERIFY(publish(*m_broker, QStringLiteral("osk/notify/vehicle/V1/position/x/status"), "{}"));
    QVERIFY(publish(*m_broker, marker, "{}"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, kWaitMs);
    QCOMPARE(received.first().first().value<RemoteVehicleBaseMessagePtr>()->vehicleCode, std::string("MARK"));

    controller.publishVehicleMessage(positionReport("mq-1"));
    QVERIFY(reports.waitForMessages(1));
    QCOMPARE(reports.messages(), QList<QByteArray>{"1|0|/osk/monitor/vehicle/report/mq-1|" + kPositionJson});
}

void TestOskMqttController::lostBrokerReconnectsAndSubscribesAgain()
{
    // Killed and started again: a broker of its own.
    MosquittoFixture broker;
    QVERIFY2(broker.startWithPassword(m_user, m_password), qPrintable(broker.errorString()));
    OskMqttController controller;
    // A broker slow to come back under load must not push the next attempt past the wait below.
    controller.setReconnectBackoff(250, 2000);
    QSignalSpy state(&controller, &OskMqttController::connectionStateChanged);
    QSignalSpy received(&controller, &OskMqttController::remoteVehicleMessageReceived);
    QVERIFY(login(controller, QStringLiteral("cloudtest-lost"), &broker));
    const QString topic = QStringLiteral("osk/notify/vehicle/V9/position");
    int before = confirmations(topic);
    controller.subscribeVehiclePosition(QStringLiteral("V9"));
    QVERIFY(subscribedTo(topic, before));

    // The connect's own event may come after the subscription and ask for it once more: harmless.
    const QString again = QStringLiteral("<mqttCtrler> <mqtt> subscribed again, topic: osk/notify/vehicle/V9/position");
    const int againBefore = m_log->count(again);
    before = confirmations(topic);
    broker.kill();
    QTRY_COMPARE_WITH_TIMEOUT(state.size(), 2, kWaitMs);
    QCOMPARE(state.at(1).first().toBool(), false);
    QCOMPARE(m_log->count("<mqttCtrler> <mqtt> connection to broker lost", spdlog::level::warn), 1);
    QVERIFY(!controller.isConnected());

    // Back without another login, listening again to what it listened to.
    QVERIFY2(broker.startWithPassword(m_user, m_password), qPrintable(broker.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(state.size(), 3, kWaitMs);
    QCOMPARE(state.at(2).first().toBool(), true);
    QVERIFY(subscribedTo(topic, before));
    QCOMPARE(m_log->count(again), againBefore + 1);

    QVERIFY(publish(broker, topic, R"({"latitude":2.5})"));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, kWaitMs);
    QCOMPARE(static_cast<const RemoteVehiclePositionMessage &>(
                 *received.first().first().value<RemoteVehicleBaseMessagePtr>())
                 .latitude,
             2.5);

    Subscriber reports;
    QVERIFY(reports.start(broker, QStringLiteral("/osk/monitor/vehicle/report/#")));
    controller.publishVehicleMessage(positionReport("mq-1"));
    QVERIFY(reports.waitForMessages(1));
    QCOMPARE(reports.messages().first(), "1|0|/osk/monitor/vehicle/report/mq-1|" + kPositionJson);

    controller.disconnectFromServer();
    QCOMPARE(state.size(), 4);
    QCOMPARE(state.at(3).first().toBool(), false);
    QVERIFY(!controller.isConnected());
}

void TestOskMqttController::loginWhileBrokerDownBacksOff()
{
    MosquittoFixture broker;
    QVERIFY2(broker.startWithPassword(m_user, m_password), qPrintable(broker.errorString()));
    broker.stop();

    OskMqttController controller;
    controller.setReconnectBackoff(100, 400);
    QSignalSpy state(&controller, &OskMqttController::connectionStateChanged);
    controller.connectToServer(broker.uri(), QStringLiteral("cloudtest-backoff"), m_user, m_password);
    const QString attempt = QStringLiteral("<mqttCtrler> <mqtt> broker not connected, reconnecting, next check in ");
    QTRY_VERIFY_WITH_TIMEOUT(m_log->count(attempt + "400 ms") >= 2, kWaitMs);
    // Doubling from the first delay, then held at the cap.
    QStringList delays;
    for (const QString &line : m_log->matching(attempt))
        delays << line.mid(attempt.size());
    QCOMPARE(delays.mid(0, 3), (QStringList{"200 ms", "400 ms", "400 ms"}));
    QVERIFY(state.isEmpty());

    QVERIFY2(broker.startWithPassword(m_user, m_password), qPrintable(broker.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(state.size(), 1, kWaitMs);
    QCOMPARE(state.first().first().toBool(), true);
    QVERIFY(controller.isConnected());
}

void TestOskMqttController::hungBrokerNeverHoldsQuit_data()
{
    QTest::addColumn<bool>("answerConnect");
    QTest::addColumn<bool>("logoutFirst");
    QTest::addColumn<qint64>("boundMs");
    // A logout waits for a connect in flight (up to the client's 5 s), lest it complete behind the
    // user's back; quitting does not wait for it.
    QTest::newRow("connect never answered, quit") << false << false << qint64(3000);
    QTest::newRow("connect never answered, logout then quit") << false << true << qint64(9000);
    QTest::newRow("connected then silent with reports in flight, quit") << true << false << qint64(3000);
    QTest::newRow("connected then silent with reports in flight, logout then quit") << true << true << qint64(3000);
}

void TestOskMqttController::hungBrokerNeverHoldsQuit()
{
    QFETCH(bool, answerConnect);
    QFETCH(bool, logoutFirst);
    QFETCH(qint64, boundMs);

    SilentBroker broker(answerConnect);
    QVERIFY(broker.listening());
    auto controller = std::make_unique<OskMqttController>();
    controller->connectToServer(broker.uri(), QStringLiteral("cloudtest-hung"), QString(), QString());
    if (answerConnect) {
        QTRY_VERIFY_WITH_TIMEOUT(controller->isConnected(), kWaitMs);
        // QoS 1 reports that the silent broker never acknowledges.
        for (int i = 0; i < 5; ++i)
            controller->publishVehicleMessage(positionReport("mq-1"));
    }

    QElapsedTimer timer;
    timer.start();
    if (logoutFirst)
        controller->disconnectFromServer();
    controller.reset();
    QVERIFY2(timer.elapsed() < boundMs, qPrintable(QString::number(timer.elapsed())));
}

// Thousands of payloads, half of them malformed, on a subscribed topic: the log gets a line for the
// first of each kind and the sum for the rest, not a line each, and the GUI thread keeps serving.
void TestOskMqttController::brokerFloodSummedInTheLog()
{
    auto controller = std::make_unique<OskMqttController>();
    QSignalSpy received(controller.get(), &OskMqttController::remoteVehicleMessageReceived);
    QVERIFY(login(*controller, QStringLiteral("cloudtest-flood")));
    const QString topic = QStringLiteral("osk/notify/vehicle/FLOOD/position");
    const int before = confirmations(topic);
    controller->subscribeVehiclePosition(QStringLiteral("FLOOD"));
    QVERIFY(subscribedTo(topic, before));

    constexpr int kEach = 2000;
    QByteArray lines;
    for (int i = 0; i < kEach; ++i)
        lines += "{\"latitude\":" + QByteArray::number(i % 80) + ",\"longitude\":\n{\"latitude\":1,\"longitude\":2}\n";
    // Published from a process of its own while this thread's loop runs, as a broker's flood comes;
    // at QoS 0, which the broker does not queue for us (its queue would drop part of a flood at QoS 1).
    QProcess pub;
    pub.setProcessChannelMode(QProcess::MergedChannels);
    pub.start(QStringLiteral("mosquitto_pub"), m_broker->clientArgs() + QStringList{"-q", "0", "-t", topic, "-l"});
    QVERIFY(pub.waitForStarted(kWaitMs));
    GuiStallMeter meter;
    pub.write(lines);
    pub.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), kEach, kWaitMs);
    const qint64 stallMs = meter.longestMs();
    QTRY_VERIFY_WITH_TIMEOUT(pub.state() == QProcess::NotRunning, kWaitMs);

    qint64 bytes = 0;
    int lineCount = 0;
    for (const QString &line : m_log->matching(topic)) {
        bytes += line.toUtf8().size();
        ++lineCount;
    }
    qInfo("%d malformed and %d valid payloads: %d log lines, %lld bytes; longest GUI stall %lld ms", kEach, kEach,
          lineCount, bytes, stallMs);
    // The first of each kind at once; a subscription line and its confirmation besides.
    QCOMPARE(
        m_log->count(QStringLiteral("<OskMqttReceiver> Received message on topic: ") + topic, spdlog::level::debug), 1);
    QCOMPARE(m_log->count(QStringLiteral("<OskMqttReceiver> Failed to parse position payload, topic: ") + topic,
                          spdlog::level::warn),
             1);
    QVERIFY2(lineCount <= 4, qPrintable(m_log->matching(topic).join('\n')));
    QVERIFY2(stallMs < GuiStallMeter::kFreeThreadMs, qPrintable(QString::number(stallMs)));

    // What was held back is summed when the receiver goes.
    controller.reset();
    QCOMPARE(m_log->count(QStringLiteral("(%1 lines like this from %2 in ").arg(2 * kEach - 1).arg(topic),
                          spdlog::level::debug),
             1);
    QCOMPARE(
        m_log->count(QStringLiteral("(%1 lines like this from %2 in ").arg(kEach - 1).arg(topic), spdlog::level::warn),
        1);
}

// A broker that sends on topics the station never subscribed to: only the subscribed topic reaches
// the station, another vehicle's and another kind of the same vehicle's messages do not.
void TestOskMqttController::messagesOnTopicsNotSubscribedIgnored()
{
    FakeMqttBroker broker;
    QVERIFY(broker.listening());
    OskMqttController controller;
    QSignalSpy received(&controller, &OskMqttController::remoteVehicleMessageReceived);
    controller.connectToServer(broker.uri(), QStringLiteral("cloudtest-unasked"), QString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(controller.isConnected(), kWaitMs);
    const QString position = QStringLiteral("osk/notify/vehicle/V1/position");
    const int before = confirmations(position);
    controller.subscribeVehiclePosition(QStringLiteral("V1"));
    QVERIFY(subscribedTo(position, before));

    const QByteArray good(R"({"latitude":30.5,"longitude":114.25})");
    broker.publish("osk/notify/vehicle/EVIL/position", good);
    broker.publish("osk/notify/vehicle/V1/status", R"({"roll":1})");
    broker.publish(position.toUtf8(), good);
    // Messages keep their order on the way: had the first two got through, they would be here first.
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), kWaitMs);
    QCOMPARE(received.first().first().value<RemoteVehicleBaseMessagePtr>()->vehicleCode, std::string("V1"));
    QCOMPARE(received.first().first().value<RemoteVehicleBaseMessagePtr>()->type(), RemoteVehicleMessageType::Position);
    QCOMPARE(m_log->count(QStringLiteral("EVIL/position, which the client did not subscribe to"), spdlog::level::warn),
             1);
}

void TestOskMqttController::brokerClosingEachConnectionBacksOff_data()
{
    QTest::addColumn<int>("closeAfterMs");
    QTest::addColumn<int>("stableMs");
    QTest::addColumn<bool>("backsOff");
    QTest::addColumn<int>("fewest");
    QTest::addColumn<int>("most");
    // 400 ms doubling up to 6400 ms: connects at about 0, 0.4, 1.2, 2.8 and 6 s, each later by what
    // the library takes to connect (3 seen in 6 s). Before, every CONNACK started it over at 400 ms
    // (5 seen in 6 s).
    QTest::newRow("closed right after its CONNACK") << 0 << 10000 << true << 2 << 4;
    // Up longer than the stable time: each loss starts over at 400 ms.
    QTest::newRow("closed after it proved stable") << 600 << 300 << false << 2 << 8;
}

void TestOskMqttController::brokerClosingEachConnectionBacksOff()
{
    QFETCH(int, closeAfterMs);
    QFETCH(int, stableMs);
    QFETCH(bool, backsOff);
    QFETCH(int, fewest);
    QFETCH(int, most);

    FakeMqttBroker broker;
    QVERIFY(broker.listening());
    broker.setCloseAfterConnackMs(closeAfterMs);
    OskMqttController controller;
    controller.setReconnectBackoff(400, 6400, stableMs);
    QElapsedTimer window;
    window.start();
    controller.connectToServer(broker.uri(), QStringLiteral("cloudtest-closing"), QString(), QString());
    // A window of fixed length is the measure here.
    QTest::qWait(6000);
    const int connects = broker.connacks();

    const QString lost = QStringLiteral("<mqttCtrler> <mqtt> connection to broker lost, cause: , reconnecting in ");
    QStringList delays;
    for (const QString &line : m_log->matching(lost))
        delays << line.mid(lost.size());
    qInfo("%d connections accepted in %lld ms; delays after each loss: %s", connects, window.elapsed(),
          qPrintable(delays.join(QStringLiteral(", "))));
    QVERIFY2(delays.size() >= 2, qPrintable(delays.join(QStringLiteral(", "))));
    if (backsOff)
        QVERIFY2(delays.last() != QLatin1String("400 ms"), qPrintable(delays.join(QStringLiteral(", "))));
    else
        QCOMPARE(delays, QStringList(delays.size(), QStringLiteral("400 ms")));
    QVERIFY2(connects >= fewest && connects <= most, qPrintable(QString::number(connects)));
}

void TestOskMqttController::outsideTextLoggedEscaped_data()
{
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("client id with a line break")
        << QStringLiteral("adv\nFAKE [error] injected line") << QStringLiteral("pilot")
        << QStringLiteral("clientId: adv\\nFAKE [error] injected line, username: pilot");
    QTest::newRow("user name with an escape sequence")
        << QStringLiteral("cloudtest-esc") << QStringLiteral("pilot\x1b[31m\rFAKE")
        << QStringLiteral("clientId: cloudtest-esc, username: pilot\\x1b[31m\\rFAKE");
}

// The client id and the user name come from the backend: each log line that carries them stays one
// line, with the control characters written as escapes.
void TestOskMqttController::outsideTextLoggedEscaped()
{
    QFETCH(QString, clientId);
    QFETCH(QString, username);
    QFETCH(QString, escaped);

    FakeMqttBroker broker;
    QVERIFY(broker.listening());
    OskMqttController controller;
    controller.connectToServer(broker.uri(), clientId, username, QStringLiteral("pw"));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isConnected(), kWaitMs);
    controller.disconnectFromServer();

    QCOMPARE(
        m_log->count(QStringLiteral("<mqttCtrler> <mqtt> connectToServer, serverUri: %1, ").arg(broker.uri()) + escaped,
                     spdlog::level::info),
        1);
    for (const QString &line : m_log->texts()) {
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r'))
                     && !line.contains(QLatin1Char('\x1b')),
                 qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestOskMqttController)
#include "tst_oskmqttcontroller.moc"
