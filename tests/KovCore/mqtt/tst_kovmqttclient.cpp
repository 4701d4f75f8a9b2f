#include "KovCore/mqtt/KovMqttClient.h"
#include "KovCore/mqtt/KovMqttMessageReceiver.h"
#include "KovCore/mqtt/KovMqttProcessor.h"

#include "tests/support/FakeMqttBroker.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MosquittoFixture.h"
#include "tests/support/ProcessMemory.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// Generous: the suite runs in parallel under AddressSanitizer on a small machine.
constexpr int kWaitMs = 20000;

// Records what reaches the handlers and in which thread they ran.
class RecordingReceiver : public KovMqttMessageReceiver
{
    Q_OBJECT
public:
    enum Kind { Connected, Disconnected, Message };
    struct Record
    {
        Kind kind;
        QByteArray first;  // cause or topic
        QByteArray second; // payload
        QThread *thread;
    };

    using KovMqttMessageReceiver::KovMqttMessageReceiver;

    void handleConnected(const std::string &cause) override
    {
        add({Connected, bytes(cause), {}, QThread::currentThread()});
    }
    void handleDisconnected(const std::string &cause) override
    {
        add({Disconnected, bytes(cause), {}, QThread::currentThread()});
    }
    void handleMessageArrived(const std::string &topic, const std::string &payload) override
    {
        add({Message, bytes(topic), bytes(payload), QThread::currentThread()});
    }

    QList<Record> records(Kind kind) const
    {
        QMutexLocker lock(&m_mutex);
        QList<Record> found;
        for (const Record &r : m_records) {
            if (r.kind == kind)
                found << r;
        }
        return found;
    }
    int count(Kind kind) const { return static_cast<int>(records(kind).size()); }
    int total() const
    {
        QMutexLocker lock(&m_mutex);
        return static_cast<int>(m_records.size());
    }

private:
    static QByteArray bytes(const std::string &s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
    void add(const Record &r)
    {
        QMutexLocker lock(&m_mutex);
        m_records << r;
    }

    mutable QMutex m_mutex;
    QList<Record> m_records;
};

// A worker thread with an event loop that receivers can live in.
class ReceiverThread
{
public:
    ReceiverThread() { m_thread.start(); }
    ~ReceiverThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
};

// A new recording receiver, registered with `client`; it lives in `thread` when one is given.
std::shared_ptr<RecordingReceiver> addReceiver(KovMqttClient &client, QThread *thread = nullptr)
{
    auto receiver = std::make_shared<RecordingReceiver>();
    if (thread)
        receiver->moveToThread(thread);
    client.registerMessageReceiver(receiver);
    return receiver;
}

// What the broker writes when the client's connection ends.
QByteArray disconnectedLine(const std::string &clientId)
{
    return QByteArray("Client ") + QByteArray::fromStdString(clientId) + " disconnected.";
}

bool runTool(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
             QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(kWaitMs))
        return false;
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    const QByteArray out = process.readAll();
    if (output)
        *output = out;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), out.constData());
        return false;
    }
    return true;
}

std::string clientIdFor()
{
    QByteArray id = QByteArray("kovtest-") + QTest::currentTestFunction();
    if (QTest::currentDataTag())
        id += QByteArray("-") + QByteArray(QTest::currentDataTag()).replace(' ', '-').replace(',', '-');
    return id.toStdString();
}

// A topic of the running test alone: one broker serves the whole case.
std::string topicFor(const char *leaf)
{
    return "kov/" + clientIdFor() + "/" + leaf;
}

const char *const kPilot = "pilot";
const char *const kPilotPassword = "s3cret-Pw-0815";

} // namespace

class TestKovMqttClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectToBroker_data();
    void connectToBroker();
    void connectRefused_data();
    void connectRefused();
    void connectWhileConnectPendingOpensOneConnection();
    void disconnectRightAfterConnectLeavesNoConnection();

    void messagesArriveInOrderOnReceiverThread();
    void payloadBytesArriveUnchanged_data();
    void payloadBytesArriveUnchanged();
    void publishReachesTheWire_data();
    void publishReachesTheWire();
    void refusedRequests_data();
    void refusedRequests();
    void publishFailuresLogOnceThenACount();
    void oversizedPayloadsNeverReachTheReceiver();
    void oversizedPayloadCostsNoMemory();
    void topicFilterMatching_data();
    void topicFilterMatching();
    void messagesOnTopicsNotSubscribedDropped();
    void brokerWithoutMqtt5IsSpokenTo311();

    void disconnectEndsConnection();
    void brokerGoneIsReported();
    void destroyWhileMessagesFlow();

    void notificationsWithoutReceiverAreDropped();
    void receiverDispatchesOnlyMqttEvents();

    void uriForLog_data();
    void uriForLog();
    void refusedUriLoggedWithoutPassword();

private:
    // Asks `client` to connect and waits for the connect event at `receiver`.
    bool connectAndWait(KovMqttClient &client, RecordingReceiver &receiver, const std::string &user = {},
                        const std::string &password = {});
    // Subscribes and waits until the broker confirmed it (the action listener logs the topic).
    bool subscribeAndWait(KovMqttClient &client, const std::string &topic, int qos);

    // The password broker, started by the first test that needs it and kept for the others.
    MosquittoFixture *pilotBroker();

    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<KovMqttClient> m_libraryKeeper;
    // Anonymous clients; shared by every test that neither stops it nor needs a password.
    std::unique_ptr<MosquittoFixture> m_broker;
    std::unique_ptr<MosquittoFixture> m_passwordBroker;
};

void TestKovMqttClient::initTestCase()
{
    // Installed once, before any library thread exists, and kept: swapping the default logger
    // while the MQTT library's threads log would race.
    m_log = std::make_unique<LogCapture>(spdlog::level::debug, LogCapture::Restore::Never);

    // The MQTT library tears its global state down with its last client and builds it again with
    // the next one; a thread of its own that is still finishing can re-allocate its trace buffer
    // in between, which the next set-up then drops. One idle client for the whole run keeps the
    // library set up, so the tests create and destroy clients without that churn.
    m_libraryKeeper = std::make_unique<KovMqttClient>("tcp://127.0.0.1:9", "kovtest-keeper");

    m_broker = std::make_unique<MosquittoFixture>();
    QVERIFY2(m_broker->start(), qPrintable(m_broker->errorString()));
}

void TestKovMqttClient::cleanupTestCase()
{
    m_libraryKeeper.reset();
    m_broker.reset();
    m_passwordBroker.reset();
}

MosquittoFixture *TestKovMqttClient::pilotBroker()
{
    if (!m_passwordBroker) {
        auto broker = std::make_unique<MosquittoFixture>();
        if (!broker->startWithPassword(QString::fromLatin1(kPilot), QString::fromLatin1(kPilotPassword))) {
            qWarning("%s", qPrintable(broker->errorString()));
            return nullptr;
        }
        m_passwordBroker = std::move(broker);
    }
    return m_passwordBroker.get();
}

bool TestKovMqttClient::connectAndWait(KovMqttClient &client, RecordingReceiver &receiver, const std::string &user,
                                       const std::string &password)
{
    const int before = receiver.count(RecordingReceiver::Connected);
    if (!client.connectToServer(user, password, 60))
        return false;
    return QTest::qWaitFor([&] { return receiver.count(RecordingReceiver::Connected) == before + 1; }, kWaitMs)
           && client.isConnected();
}

bool TestKovMqttClient::subscribeAndWait(KovMqttClient &client, const std::string &topic, int qos)
{
    const QString confirmed = QStringLiteral("MQTT action success, token(type:1, id:");
    const QString topicText = QStringLiteral("topics:%1").arg(QString::fromStdString(topic));
    const int before = m_log->count(topicText);
    if (!client.subscribe(topic, qos))
        return false;
    return QTest::qWaitFor([&] { return m_log->count(topicText) == before + 1; }, kWaitMs)
           && m_log->count(confirmed) > 0;
}

void TestKovMqttClient::connectToBroker_data()
{
    QTest::addColumn<bool>("passwordBroker");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("anonymous broker, no credentials") << false << QString() << QString();
    QTest::newRow("anonymous broker, empty user with a password")
        << false << QString() << QStringLiteral("unused-Pw-4711");
    QTest::newRow("password broker, right password")
        << true << QString::fromLatin1(kPilot) << QString::fromLatin1(kPilotPassword);
}

void TestKovMqttClient::connectToBroker()
{
    QFETCH(bool, passwordBroker);
    QFETCH(QString, user);
    QFETCH(QString, password);

    MosquittoFixture *broker = m_broker.get();
    if (passwordBroker) {
        QCOMPARE(user, QString::fromLatin1(kPilot));
        QCOMPARE(password, QString::fromLatin1(kPilotPassword));
        broker = pilotBroker();
        QVERIFY(broker);
    }

    const std::string id = clientIdFor();
    KovMqttClient client(broker->uri().toStdString(), id);
    auto receiver = addReceiver(client);
    QVERIFY(!client.isConnected());

    QVERIFY(connectAndWait(client, *receiver, user.toStdString(), password.toStdString()));
    QCOMPARE(receiver->records(RecordingReceiver::Connected).first().thread, QThread::currentThread());

    // Already connected: accepted, and nothing new is started.
    const int listenerLines = m_log->count(QStringLiteral("token(type:0"));
    QVERIFY(client.connectToServer(user.toStdString(), password.toStdString(), 60));
    QVERIFY(client.isConnected());
    QCOMPARE(m_log->count(QStringLiteral("token(type:0")), listenerLines);
    QCOMPARE(broker->output().count(QByteArray(" as ") + QByteArray::fromStdString(id) + ' '), 1);

    QVERIFY(m_log->count(QStringLiteral("Connecting to MQTT server, username:%1, keepAlive:60").arg(user)) >= 1);
    if (!password.isEmpty()) {
        for (const QString &line : m_log->texts())
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
}

void TestKovMqttClient::connectRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("wrong password") << QString::fromLatin1(kPilot) << QStringLiteral("wrong-Pw-1234");
    QTest::newRow("unknown user") << QStringLiteral("intruder") << QString::fromLatin1(kPilotPassword);
    QTest::newRow("no credentials") << QString() << QString();
}

void TestKovMqttClient::connectRefused()
{
    QFETCH(QString, user);
    QFETCH(QString, password);

    MosquittoFixture *broker = pilotBroker();
    QVERIFY(broker);

    KovMqttClient client(broker->uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);

    const QString failure = QStringLiteral("MQTT action failure, token(type:0");
    const int before = m_log->count(failure);
    // The request itself is accepted; the refusal comes back from the broker later.
    QVERIFY(client.connectToServer(user.toStdString(), password.toStdString(), 60));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(failure), before + 1, kWaitMs);
    QVERIFY(!client.isConnected());
    QCoreApplication::processEvents();
    QCOMPARE(receiver->count(RecordingReceiver::Connected), 0);
    QVERIFY(!client.publish("kov/out", std::string("x"), 1));

    if (!password.isEmpty()) {
        for (const QString &line : m_log->texts())
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
}

void TestKovMqttClient::connectWhileConnectPendingOpensOneConnection()
{
    MosquittoFixture &broker = *m_broker;

    const std::string id = clientIdFor();
    KovMqttClient client(broker.uri().toStdString(), id);
    auto receiver = addReceiver(client);

    const QString failure = QStringLiteral("MQTT action failure, token(type:0");
    const int failuresBefore = m_log->count(failure);
    // The application asks twice in a row on its first login; the second request must neither
    // fail the first nor open a second connection (which the broker would answer by dropping one).
    QVERIFY(client.connectToServer({}, {}, 60));
    QVERIFY(client.connectToServer({}, {}, 60));
    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Connected), 1, kWaitMs);

    // A round trip through the broker settles anything still in flight.
    const std::string echo = topicFor("echo");
    QVERIFY(subscribeAndWait(client, echo, 1));
    QVERIFY(client.publish(echo, std::string("ping"), 1));
    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Message), 1, kWaitMs);

    QVERIFY(client.isConnected());
    QCOMPARE(receiver->count(RecordingReceiver::Connected), 1);
    QCOMPARE(receiver->count(RecordingReceiver::Disconnected), 0);
    QCOMPARE(broker.output().count(QByteArray(" as ") + QByteArray::fromStdString(id) + ' '), 1);
    QCOMPARE(m_log->count(failure), failuresBefore);
}

void TestKovMqttClient::disconnectRightAfterConnectLeavesNoConnection()
{
    MosquittoFixture &broker = *m_broker;

    const std::string id = clientIdFor();
    KovMqttClient client(broker.uri().toStdString(), id);

    // A logout right after a login: the pending connect must not survive the disconnect.
    QVERIFY(client.connectToServer({}, {}, 60));
    client.disconnectFromServer();
    QVERIFY(!client.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(broker.output().contains(disconnectedLine(id)), kWaitMs);
    QVERIFY(!client.isConnected());
}

void TestKovMqttClient::messagesArriveInOrderOnReceiverThread()
{
    MosquittoFixture &broker = *m_broker;

    ReceiverThread worker;
    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client, worker.thread());

    QVERIFY(connectAndWait(client, *receiver));
    const std::string topic = topicFor("in");
    QVERIFY(subscribeAndWait(client, topic, 1));

    constexpr int kCount = 50;
    QByteArray lines;
    for (int i = 0; i < kCount; ++i)
        lines += QByteArray("m") + QByteArray::number(i).rightJustified(3, '0') + '\n';
    QVERIFY(runTool(QStringLiteral("mosquitto_pub"),
                    broker.clientArgs() + QStringList{"-q", "1", "-t", QString::fromStdString(topic), "-l"}, lines));

    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Message), kCount, kWaitMs);
    const auto messages = receiver->records(RecordingReceiver::Message);
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(messages[i].first, QByteArray::fromStdString(topic));
        QCOMPARE(messages[i].second, QByteArray("m") + QByteArray::number(i).rightJustified(3, '0'));
        QCOMPARE(messages[i].thread, worker.thread());
    }
    QCOMPARE(receiver->records(RecordingReceiver::Connected).first().thread, worker.thread());
}

void TestKovMqttClient::payloadBytesArriveUnchanged_data()
{
    QTest::addColumn<QStringList>("pubArgs");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray binary("a\0b\0\xff\x01", 6);
    QTest::newRow("empty payload") << QStringList{"-n"} << QByteArray() << QByteArray("");
    QTest::newRow("zero bytes inside") << QStringList{"-s"} << binary << binary;
    QTest::newRow("chinese text") << QStringList{"-m", QStringLiteral("高度 12.5")} << QByteArray()
                                  << QStringLiteral("高度 12.5").toUtf8();
}

void TestKovMqttClient::payloadBytesArriveUnchanged()
{
    QFETCH(QStringList, pubArgs);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    MosquittoFixture &broker = *m_broker;

    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);
    QVERIFY(connectAndWait(client, *receiver));
    const std::string topic = topicFor("bytes");
    QVERIFY(subscribeAndWait(client, topic, 1));

    QVERIFY(runTool(QStringLiteral("mosquitto_pub"),
                    broker.clientArgs() + QStringList{"-q", "1", "-t", QString::fromStdString(topic)} + pubArgs,
                    input));
    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Message), 1, kWaitMs);
    const auto message = receiver->records(RecordingReceiver::Message).first();
    QCOMPARE(message.first, QByteArray::fromStdString(topic));
    QCOMPARE(message.second, expected);
}

void TestKovMqttClient::publishReachesTheWire_data()
{
    QTest::addColumn<int>("qos");
    QTest::addColumn<bool>("asBytes");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("qos 0 text") << 0 << false << QByteArray("{\"latitude\":30.5}");
    QTest::newRow("qos 1 text") << 1 << false << QStringLiteral("状态 ok").toUtf8();
    QTest::newRow("qos 1 bytes with zeros") << 1 << true << QByteArray("\x00\x01\x00\xfe", 4);
    QTest::newRow("qos 1 empty") << 1 << false << QByteArray();
}

void TestKovMqttClient::publishReachesTheWire()
{
    QFETCH(int, qos);
    QFETCH(bool, asBytes);
    QFETCH(QByteArray, payload);

    MosquittoFixture &broker = *m_broker;

    const std::string topic = topicFor("out");
    // An independent subscriber shows what went over the wire: topic, QoS, retained flag, bytes.
    QProcess sub;
    sub.setProcessChannelMode(QProcess::MergedChannels);
    // Line-buffered, so its debug lines show when the subscription stands.
    sub.start(QStringLiteral("stdbuf"), QStringList{"-oL", "mosquitto_sub"} + broker.clientArgs()
                                            + QStringList{"-d", "-q", "2", "-t", QString::fromStdString(topic), "-C",
                                                          "1", "-F", "MSG %t|%q|%r|%x"});
    QByteArray seen;
    auto read = [&](const QByteArray &needle) {
        seen += sub.readAll();
        return seen.contains(needle);
    };
    QTRY_VERIFY_WITH_TIMEOUT(read("SUBACK"), kWaitMs);

    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);
    QVERIFY(connectAndWait(client, *receiver));

    const QString publishCompletion = QStringLiteral("token(type:2");
    const int completionLinesBefore = m_log->count(publishCompletion);
    const bool published = asBytes
                               ? client.publish(topic, std::vector<unsigned char>(payload.begin(), payload.end()), qos)
                               : client.publish(topic, payload.toStdString(), qos);
    QVERIFY(published);

    QVERIFY(sub.waitForFinished(kWaitMs));
    read("");
    const QByteArray expected =
        "MSG " + QByteArray::fromStdString(topic) + "|" + QByteArray::number(qos) + "|0|" + payload.toHex();
    QVERIFY2(seen.contains(expected + '\n'), seen.constData());

    // Completed publications are not logged. The broker answers in order, so once a later
    // subscription is confirmed the publication's acknowledgement has been handled too.
    QVERIFY(subscribeAndWait(client, topicFor("after"), 0));
    QCOMPARE(m_log->count(publishCompletion), completionLinesBefore);
}

void TestKovMqttClient::refusedRequests_data()
{
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("qos");

    QTest::newRow("publish before connect") << false << QStringLiteral("publish") << 1;
    QTest::newRow("publish bytes before connect") << false << QStringLiteral("publishBytes") << 0;
    QTest::newRow("subscribe before connect") << false << QStringLiteral("subscribe") << 1;
    QTest::newRow("unsubscribe before connect") << false << QStringLiteral("unsubscribe") << 0;
    QTest::newRow("publish qos 3") << true << QStringLiteral("publish") << 3;
    QTest::newRow("publish qos -1") << true << QStringLiteral("publish") << -1;
    QTest::newRow("publish bytes qos 3") << true << QStringLiteral("publishBytes") << 3;
    QTest::newRow("subscribe qos 3") << true << QStringLiteral("subscribe") << 3;
}

void TestKovMqttClient::refusedRequests()
{
    QFETCH(bool, connectFirst);
    QFETCH(QString, operation);
    QFETCH(int, qos);

    MosquittoFixture &broker = *m_broker;

    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);
    if (connectFirst)
        QVERIFY(connectAndWait(client, *receiver));

    const QString publishFailure = QStringLiteral("<mqtt> <client> Failed to publish message to MQTT server, e: ");
    const int failuresBefore = m_log->count(publishFailure);
    bool result = true;
    if (operation == QLatin1String("publish"))
        result = client.publish("kov/out", std::string("x"), qos);
    else if (operation == QLatin1String("publishBytes"))
        result = client.publish("kov/out", std::vector<unsigned char>{0x01, 0x00}, qos);
    else if (operation == QLatin1String("subscribe"))
        result = client.subscribe("kov/in", qos);
    else if (operation == QLatin1String("unsubscribe"))
        result = client.unsubscribe("kov/in");
    QVERIFY(!result);

    if (operation.startsWith(QLatin1String("publish")))
        QCOMPARE(m_log->count(publishFailure), failuresBefore + 1);
    QCOMPARE(client.isConnected(), connectFirst);
}

// Reports go out every few seconds while the broker may be away for hours: the failure is one
// line when it starts and one count when it ends.
void TestKovMqttClient::publishFailuresLogOnceThenACount()
{
    MosquittoFixture &broker = *m_broker;
    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);
    const QString failure = QStringLiteral("<mqtt> <client> Failed to publish message to MQTT server, e: ");
    const QString ended =
        QStringLiteral("<mqtt> <client> 40 failed publishes in a row ended: a publish was accepted again");
    const QString anyEnd = QStringLiteral("failed publishes in a row ended");
    const int failuresBefore = m_log->count(failure);
    const int endsBefore = m_log->count(anyEnd);
    for (int i = 0; i < 40; ++i)
        QVERIFY(!client.publish("kov/out", std::string("x"), 1));
    QCOMPARE(m_log->count(failure), failuresBefore + 1);
    QCOMPARE(m_log->count(anyEnd), endsBefore);

    QVERIFY(connectAndWait(client, *receiver));
    QVERIFY(client.publish("kov/out", std::string("x"), 1));
    QCOMPARE(m_log->count(ended, spdlog::level::info), 1);
    QVERIFY(client.publish("kov/out", std::string("x"), 1));
    QCOMPARE(m_log->count(anyEnd), endsBefore + 1);
}

// A payload over the cap is dropped in the library's thread: the receiver's thread never copies or
// handles it, and one line tells of it, however many follow.
void TestKovMqttClient::oversizedPayloadsNeverReachTheReceiver()
{
    MosquittoFixture &broker = *m_broker;
    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);
    QVERIFY(connectAndWait(client, *receiver));
    const std::string topic = topicFor("big");
    QVERIFY(subscribeAndWait(client, topic, 1));

    const QStringList pub = broker.clientArgs() + QStringList{"-q", "1", "-t", QString::fromStdString(topic), "-s"};
    const QByteArray atCap(64 * 1024, 'a');
    const QByteArray overCap = atCap + 'b';
    QVERIFY(runTool(QStringLiteral("mosquitto_pub"), pub, overCap));
    QVERIFY(runTool(QStringLiteral("mosquitto_pub"), pub, QByteArray(8 * 1024 * 1024, 'c')));
    QVERIFY(runTool(QStringLiteral("mosquitto_pub"), pub, atCap));
    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Message), 1, kWaitMs);
    QCOMPARE(receiver->records(RecordingReceiver::Message).first().second, atCap);
    QCOMPARE(m_log->count(QStringLiteral("<mqtt> <receiver> Dropped a payload of 65537 bytes on topic %1, more "
                                         "than 65536")
                              .arg(QString::fromStdString(topic)),
                          spdlog::level::warn),
             1);
    QCOMPARE(m_log->count(QStringLiteral("<mqtt> <receiver> Dropped a payload")), 1);
}

void TestKovMqttClient::disconnectEndsConnection()
{
    MosquittoFixture &broker = *m_broker;

    const std::string id = clientIdFor();
    KovMqttClient client(broker.uri().toStdString(), id);
    auto receiver = addReceiver(client);

    // Nothing to end yet: returns at once.
    client.disconnectFromServer();
    QVERIFY(!client.isConnected());

    QVERIFY(connectAndWait(client, *receiver));
    client.disconnectFromServer();
    QVERIFY(!client.isConnected());
    // An orderly MQTT disconnect, not a dropped socket.
    QTRY_VERIFY_WITH_TIMEOUT(broker.output().contains(disconnectedLine(id)), kWaitMs);
    QVERIFY(!client.publish("kov/out", std::string("late"), 1));

    // The same client connects again on request.
    QVERIFY(connectAndWait(client, *receiver));
}

void TestKovMqttClient::brokerGoneIsReported()
{
    // Killed and started again: a broker of its own.
    MosquittoFixture &broker = *m_broker;

    ReceiverThread worker;
    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client, worker.thread());
    QVERIFY(connectAndWait(client, *receiver));

    const QString lostLine = QStringLiteral("<<mqtt> <callback>> connection lost: ");
    const int lostBefore = m_log->count(lostLine);
    broker.kill();

    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Disconnected), 1, kWaitMs);
    QCOMPARE(receiver->records(RecordingReceiver::Disconnected).first().thread, worker.thread());
    QCOMPARE(m_log->count(lostLine), lostBefore + 1);
    QVERIFY(!client.isConnected());
    QVERIFY(!client.publish("kov/out", std::string("lost"), 1));

    // No automatic reconnection: the next connect request brings the connection back.
    QVERIFY2(broker.start(), qPrintable(broker.errorString()));
    QVERIFY(connectAndWait(client, *receiver));
    QCOMPARE(receiver->count(RecordingReceiver::Connected), 2);
}

// The client announces the most it takes in one packet; a broker that speaks MQTT 5 holds anything
// bigger back, so an oversized message is never read, let alone copied. Before that, a 100 MiB
// payload was read whole and copied twice by the library on its way to the size check.
void TestKovMqttClient::oversizedPayloadCostsNoMemory()
{
    MosquittoFixture &broker = *m_broker;
    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);
    QVERIFY(connectAndWait(client, *receiver));
    const std::string topic = topicFor("huge");
    QVERIFY(subscribeAndWait(client, topic, 1));

    constexpr qint64 kHugeBytes = 100 * 1024 * 1024;
    QTemporaryFile file;
    QVERIFY(file.open());
    QVERIFY(file.resize(kHugeBytes));
    file.close();
    if (!ProcessMemory::resetPeak())
        QSKIP("the kernel does not let the peak resident size start again");
    const qint64 before = ProcessMemory::residentBytes();
    const QStringList pub = broker.clientArgs() + QStringList{"-q", "1", "-t", QString::fromStdString(topic)};
    QVERIFY(runTool(QStringLiteral("mosquitto_pub"), pub + QStringList{"-f", file.fileName()}));
    // The broker delivers in order: once the small one is in, the huge one was sent or held back.
    QVERIFY(runTool(QStringLiteral("mosquitto_pub"), pub + QStringList{"-m", "after"}));
    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Message), 1, kWaitMs);
    QCOMPARE(receiver->records(RecordingReceiver::Message).first().second, QByteArray("after"));

    const qint64 grown = ProcessMemory::peakResidentBytes() - before;
    qInfo("peak resident growth for a %lld byte payload: %lld bytes", kHugeBytes, grown);
    QVERIFY2(grown < 16 * 1024 * 1024 + ProcessMemory::kAllocatorSlackBytes, qPrintable(QString::number(grown)));
}

void TestKovMqttClient::topicFilterMatching_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("matches");
    QTest::newRow("exact") << "a/b"
                           << "a/b" << true;
    QTest::newRow("longer topic") << "a/b"
                                  << "a/b/c" << false;
    QTest::newRow("shorter topic") << "a/b"
                                   << "a" << false;
    QTest::newRow("one level") << "a/+/c"
                               << "a/b/c" << true;
    QTest::newRow("one level, empty") << "a/+"
                                      << "a/" << true;
    QTest::newRow("one level, not two") << "a/+"
                                        << "a/b/c" << false;
    QTest::newRow("rest") << "a/#"
                          << "a/b/c" << true;
    QTest::newRow("rest, parent too") << "a/#"
                                      << "a" << true;
    QTest::newRow("rest, other branch") << "a/#"
                                        << "ab/c" << false;
    QTest::newRow("everything") << "#"
                                << "x/y" << true;
    QTest::newRow("broker's own topics") << "#"
                                         << "$SYS/broker" << false;
    QTest::newRow("leading slash") << "+/a"
                                   << "/a" << true;
}

void TestKovMqttClient::topicFilterMatching()
{
    QFETCH(QString, filter);
    QFETCH(QString, topic);
    QFETCH(bool, matches);
    QCOMPARE(KovMqttProcessor::topicMatches(filter.toStdString(), topic.toStdString()), matches);
}

// A broker may send on any topic; what the client never subscribed to, or unsubscribed from, never
// reaches the receiver, and costs one line for all.
void TestKovMqttClient::messagesOnTopicsNotSubscribedDropped()
{
    FakeMqttBroker broker;
    QVERIFY(broker.listening());
    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);
    QVERIFY(connectAndWait(client, *receiver));
    for (const char *filter : {"a/+/c", "x/#", "k"})
        QVERIFY(subscribeAndWait(client, filter, 1));
    QVERIFY(client.unsubscribe("k"));

    const QString dropped = QStringLiteral("<MqttProcessor> Dropped a message on topic ");
    const int droppedBefore = m_log->count(dropped);
    for (const char *topic : {"a/b/c", "a/b/d", "osk/notify/vehicle/EVIL/position", "x", "x/y/z", "k", "a/m/c"})
        broker.publish(topic, QByteArray("on ") + topic);
    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Message), 4, kWaitMs);
    QStringList topics;
    for (const auto &record : receiver->records(RecordingReceiver::Message))
        topics << QString::fromUtf8(record.first);
    QCOMPARE(topics, (QStringList{"a/b/c", "x", "x/y/z", "a/m/c"}));
    QCOMPARE(m_log->count(dropped), droppedBefore + 1);
    QCOMPARE(m_log->count(dropped + "a/b/d, which the client did not subscribe to", spdlog::level::warn), 1);
}

// A broker that knows only MQTT 3.1.1 refuses the MQTT 5 connect; the next connect speaks 3.1.1.
void TestKovMqttClient::brokerWithoutMqtt5IsSpokenTo311()
{
    FakeMqttBroker broker;
    QVERIFY(broker.listening());
    broker.setRefuseMqtt5(true);
    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    auto receiver = addReceiver(client);
    QVERIFY(client.connectToServer({}, {}, 60));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count("the broker refused MQTT 5, the next connect uses MQTT 3.1.1"), 1, kWaitMs);
    QVERIFY(!client.isConnected());
    QVERIFY(connectAndWait(client, *receiver));
    QCOMPARE(broker.mqtt5Connects(), 1);
    QCOMPARE(broker.mqtt311Connects(), 1);
    QVERIFY(subscribeAndWait(client, "t", 1));
    broker.publish("t", "spoken to in 3.1.1");
    QTRY_COMPARE_WITH_TIMEOUT(receiver->count(RecordingReceiver::Message), 1, kWaitMs);
    QCOMPARE(receiver->records(RecordingReceiver::Message).first().second, QByteArray("spoken to in 3.1.1"));
}

void TestKovMqttClient::destroyWhileMessagesFlow()
{
    MosquittoFixture &broker = *m_broker;

    ReceiverThread worker;
    const std::string id = clientIdFor();
    auto client = std::make_unique<KovMqttClient>(broker.uri().toStdString(), id);
    auto receiver = addReceiver(*client, worker.thread());
    QVERIFY(connectAndWait(*client, *receiver));
    const std::string topic = topicFor("flood");
    QVERIFY(subscribeAndWait(*client, topic, 0));

    QByteArray lines;
    for (int i = 0; i < 5000; ++i)
        lines += "flood-" + QByteArray::number(i) + '\n';
    QProcess pub;
    pub.setProcessChannelMode(QProcess::MergedChannels);
    pub.start(QStringLiteral("mosquitto_pub"),
              broker.clientArgs() + QStringList{"-q", "1", "-t", QString::fromStdString(topic), "-l"});
    QVERIFY(pub.waitForStarted(kWaitMs));
    pub.write(lines);
    pub.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(receiver->count(RecordingReceiver::Message) >= 20, kWaitMs);

    // Messages are still arriving and queued for the receiver; destruction must be orderly anyway.
    client.reset();
    QTRY_VERIFY_WITH_TIMEOUT(broker.output().contains(disconnectedLine(id)), kWaitMs);
    QVERIFY(pub.waitForFinished(kWaitMs));

    // Whatever was posted before the end is still delivered, in order, and nothing after it.
    const int delivered = receiver->count(RecordingReceiver::Message);
    const auto messages = receiver->records(RecordingReceiver::Message);
    for (int i = 0; i < delivered; ++i)
        QCOMPARE(messages[i].second, "flood-" + QByteArray::number(i));
    receiver.reset();
}

void TestKovMqttClient::notificationsWithoutReceiverAreDropped()
{
    MosquittoFixture &broker = *m_broker;

    const QString nullLine = QStringLiteral("<MqttProcessor> receiver is null");
    const int before = m_log->count(nullLine);

    KovMqttClient client(broker.uri().toStdString(), clientIdFor());
    QVERIFY(client.connectToServer({}, {}, 60));
    // The connect notification has nobody to go to.
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(nullLine), before + 1, kWaitMs);
    QVERIFY(client.isConnected());

    const QString registerFailed = QStringLiteral("<MqttProcessor> register failed, receiver is null");
    const int registerBefore = m_log->count(registerFailed);
    client.registerMessageReceiver(nullptr);
    QCOMPARE(m_log->count(registerFailed), registerBefore + 1);

    // A receiver whose last owner let go gets nothing more: the client holds it no longer.
    auto receiver = std::make_shared<RecordingReceiver>();
    std::weak_ptr<RecordingReceiver> watch = receiver;
    client.registerMessageReceiver(receiver);
    const std::string topic = topicFor("orphan");
    QVERIFY(subscribeAndWait(client, topic, 1));
    client.unregisterMessageReceiver();
    receiver.reset();
    QVERIFY(watch.expired());

    QVERIFY(runTool(QStringLiteral("mosquitto_pub"),
                    broker.clientArgs()
                        + QStringList{"-q", "1", "-t", QString::fromStdString(topic), "-m", "nobody home"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_log->count(nullLine), before + 2, kWaitMs);
    QVERIFY(client.isConnected());
}

void TestKovMqttClient::receiverDispatchesOnlyMqttEvents()
{
    const QList<int> types{KovMqttConnectEvent::eventType(), KovMqttDisconnectEvent::eventType(),
                           KovMqttMessageEvent::eventType()};
    for (int type : types)
        QVERIFY(type >= QEvent::User && type <= QEvent::MaxUser);
    QCOMPARE(QSet<int>(types.begin(), types.end()).size(), 3);

    RecordingReceiver receiver;
    QEvent foreign(static_cast<QEvent::Type>(QEvent::registerEventType()));
    QCoreApplication::sendEvent(&receiver, &foreign);
    QCOMPARE(receiver.total(), 0);

    KovMqttMessageEvent message("kov/t", std::string("p\0q", 3));
    QCoreApplication::sendEvent(&receiver, &message);
    KovMqttDisconnectEvent disconnect("gone");
    QCoreApplication::sendEvent(&receiver, &disconnect);
    QCOMPARE(receiver.count(RecordingReceiver::Message), 1);
    QCOMPARE(receiver.records(RecordingReceiver::Message).first().second, QByteArray("p\0q", 3));
    QCOMPARE(receiver.records(RecordingReceiver::Disconnected).first().first, QByteArray("gone"));
}

void TestKovMqttClient::uriForLog_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("logged");

    QTest::newRow("user and password") << "tcp://station:pw-1@127.0.0.1:1883"
                                       << "tcp://station:***@127.0.0.1:1883";
    QTest::newRow("password holding @ and /") << "ssl://u:p@ss/w@rd@broker:8883"
                                              << "ssl://u:***@broker:8883";
    QTest::newRow("empty password") << "tcp://u:@h:1883"
                                    << "tcp://u:***@h:1883";
    QTest::newRow("no scheme") << "u:pw-2@h:1883"
                               << "u:***@h:1883";
    QTest::newRow("user without password") << "tcp://u@h:1883"
                                           << "tcp://u@h:1883";
    QTest::newRow("no user info") << "tcp://127.0.0.1:1883"
                                  << "tcp://127.0.0.1:1883";
    QTest::newRow("empty") << ""
                           << "";
}

void TestKovMqttClient::uriForLog()
{
    QFETCH(QString, uri);
    QFETCH(QString, logged);
    QCOMPARE(QString::fromStdString(KovMqttClient::uriForLog(uri.toStdString())), logged);
}

void TestKovMqttClient::refusedUriLoggedWithoutPassword()
{
    const QString failure = QStringLiteral("<mqtt> <client> Failed to create MQTT client, serverUri: ");
    const int before = m_log->count(failure);
    {
        // A scheme the library does not speak: the client cannot be made, and says so.
        KovMqttClient client("bogus://station:uri-Secret-77@127.0.0.1:1883", clientIdFor());
        QVERIFY(!client.connectToServer("station", "pw", 60));
        QVERIFY(!client.publish("kov/out", std::string("x"), 1));
    }
    QCOMPARE(m_log->count(failure), before + 1);
    QCOMPARE(m_log->count(failure + QStringLiteral("bogus://station:***@127.0.0.1:1883, e: ")), 1);
    for (const QString &line : m_log->texts())
        QVERIFY2(!line.contains(QLatin1String("uri-Secret-77")), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestKovMqttClient)
#include "tst_kovmqttclient.moc"
