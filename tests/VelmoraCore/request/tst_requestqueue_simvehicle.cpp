/*
 * Drives one request per data row from a queue to a simulated vehicle and back over loopback UDP,
 * then compares what the queue delivered with what the simulator received. The link and the
 * simulator are opened once and shared by the rows, so each test clears the simulator's script and
 * received frames before it makes a fresh vehicle and queue. One group of rows scripts the answers
 * by hand; the other takes its requests and expected replies from the protocol's rule table.
 */
#include "FakeQueueVehicle.h"
#include "VelmoraVehicleSim/FramePayload.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include "KovCore/link/KovUdpSocketLink.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QSignalSpy>
#include <QtTest>

using namespace QueueFrames;

// Lets the script column hold a QList<SimReply>: test data is stored by metatype, and Qt builds
// the list's type from its element's.
Q_DECLARE_METATYPE(SimReply)

namespace {
constexpr quint8 kVehicle = 3;
}

// The request queue against the simulated vehicle over a real UDP link: requests leave through the
// link manager, the vehicle answers from its script, and the answers come back through the
// protocol processor.
class TestRequestQueueSimVehicle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scriptedAnswers_data();
    void scriptedAnswers();
    void everyRequestIsAnsweredByTheRules_data();
    void everyRequestIsAnsweredByTheRules();

private:
    // A vehicle whose requests go to the simulated vehicle and whose queue hears its answers.
    std::shared_ptr<FakeQueueVehicle> vehicleOnTheLink();

    // Must outlive the vehicles the tests make, whose transport calls it through `this`.
    std::unique_ptr<LinkManager> m_manager;
    std::unique_ptr<SimVehicle> m_sim;
    QString m_vehicleAddress;
};

void TestRequestQueueSimVehicle::initTestCase()
{
    m_manager = std::make_unique<LinkManager>();
    // The link comes first because the simulator needs its port to send to; port 0 means it did
    // not open.
    const quint16 stationPort = SimVehicleLink::openUdpLink(m_manager.get());
    QVERIFY(stationPort);

    m_sim = std::make_unique<SimVehicle>(kVehicle);
    m_sim->setHeartbeatIntervalMs(0);
    QVERIFY2(m_sim->startUdp(QHostAddress::LocalHost, stationPort), qPrintable(m_sim->errorString()));
    m_vehicleAddress = QStringLiteral("127.0.0.1:%1").arg(m_sim->udpLocalPort());
}

std::shared_ptr<FakeQueueVehicle> TestRequestQueueSimVehicle::vehicleOnTheLink()
{
    // The queue's thread already runs when create returns, and sendRynPFrame reads transport
    // without a lock, so set it before the first sendRequest.
    auto vehicle = FakeQueueVehicle::create(kVehicle);
    vehicle->transport = [this](const std::shared_ptr<_RynPFrame_t> &frame) {
        return m_manager->sendToLink(sendBytes(frame), m_vehicleAddress);
    };
    // The processor outlives the vehicle. Qt drops this connection when the queue is destroyed, so
    // a later row's answers cannot reach an earlier queue.
    connect(m_manager->rynProtoProcesser(), &VelmoraProtocolProcesser::rynPFrameReceived, vehicle->queue(),
            &RynRequestQueueManager::handleRynPFrameReceived);
    return vehicle;
}

void TestRequestQueueSimVehicle::cleanupTestCase()
{
    m_sim.reset();
    m_manager.reset();
}

void TestRequestQueueSimVehicle::scriptedAnswers_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<QList<SimReply>>("script");
    QTest::addColumn<int>("timeoutMs"); // long where an answer must come in time, short where none comes
    QTest::addColumn<int>("framesAtVehicle");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QByteArray>("deliveredPayload");

    QTest::newRow("ack 0 ends the command")
        << 0x84 << 2 << 0 << QList<SimReply>{SimReply::ack(0)} << 2000 << 1 << false << QByteArray(1, '\x00');
    QTest::newRow("refusal is answered with a resend")
        << 0x84 << 2 << 0 << QList<SimReply>{SimReply::ack(6), SimReply::ack(0)} << 2000 << 2 << false
        << QByteArray(1, '\x00');
    QTest::newRow("stray reply matches nothing, the sweep resends")
        << 0x81 << 2 << 0 << QList<SimReply>{SimReply::stray(), SimReply::ack(0)} << 1000 << 2 << false
        << QByteArray(1, '\x00');
    // 79 bytes miss the expected 80, which costs the one allowed resend; the second frame gets 80
    // bytes, and those must be delivered.
    QTest::newRow("wrong length under the length rule is resent")
        << 0x0F << 1 << 80 << QList<SimReply>{SimReply::wrongLength(79), SimReply::data(QByteArray(80, '\x05'))} << 2000
        << 2 << false << QByteArray(80, '\x05');
    // Two silences cover the first send and its one resend, so neither frame gets an answer of the
    // simulator's own.
    QTest::newRow("silence times out after the resends")
        << 0x85 << 2 << 0 << QList<SimReply>{SimReply::silence(), SimReply::silence()} << 200 << 2 << true
        << QByteArray();
}

void TestRequestQueueSimVehicle::scriptedAnswers()
{
    QFETCH(int, msgId);
    QFETCH(int, mode);
    QFETCH(int, expectedLength);
    QFETCH(QList<SimReply>, script);
    QFETCH(int, timeoutMs);
    QFETCH(int, framesAtVehicle);
    QFETCH(bool, timedOut);
    QFETCH(QByteArray, deliveredPayload);

    m_sim->clearScript();
    m_sim->clearReceived();
    for (const SimReply &reply : script)
        m_sim->pushReply(quint8(msgId), reply);

    const auto vehicle = vehicleOnTheLink();
    QSignalSpy delivered(vehicle->queue(), &RynRequestQueueManager::rynPFrameReceived);

    const QByteArray payload = mode == 1 ? QByteArray() : QByteArray(1, '\x00');
    QVERIFY(vehicle->sendRequest(request(kVehicle, 42, quint8(msgId), RynCmdAckCheckMode(mode), quint8(expectedLength),
                                         0, quint32(timeoutMs), 1, payload)));

    // Either outcome ends the wait, which also runs the event loop that hands the time-out event
    // to the vehicle.
    QTRY_VERIFY_WITH_TIMEOUT(delivered.size() + vehicle->timedOutCount() > 0, 10000);
    QCOMPARE(vehicle->timedOutCount(), timedOut ? 1 : 0);
    QCOMPARE(m_sim->receivedCount(quint8(msgId)), framesAtVehicle);
    // A resend repeats the sequence number, so both frames of a two-frame row must carry 42.
    for (const auto &frame : m_sim->receivedFrames(quint8(msgId)))
        QCOMPARE(frame->seq, quint8(42));
    if (!timedOut) {
        // A refused, stray or wrong-length answer must not be passed on: with ack 6 then ack 0,
        // two frames reach the vehicle but one answer is delivered.
        QCOMPARE(delivered.size(), 1);
        const auto frame = delivered.first().first().value<std::shared_ptr<_RynPFrame_t>>();
        QCOMPARE(payloadOf(*frame), deliveredPayload);
        QCOMPARE(frame->tx_id, kVehicle);
    }
}

void TestRequestQueueSimVehicle::everyRequestIsAnsweredByTheRules_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<bool>("read");
    for (const RynProtoRegistry::ReplyRule &rule : RynProtoRegistry::kReplyRules) {
        const bool read = rule.form == RynProtoRegistry::RequestForm::Read;
        QTest::addRow("0x%02x %s", rule.requestId, read ? "read" : "write") << int(rule.requestId) << read;
    }
}

// The protocol's reply rules, the requests built from them and the simulated vehicle's own answers
// agree: each request is answered once, acceptably, with no resend.
void TestRequestQueueSimVehicle::everyRequestIsAnsweredByTheRules()
{
    QFETCH(int, msgId);
    QFETCH(bool, read);

    m_sim->clearScript();
    m_sim->clearReceived();
    const auto vehicle = vehicleOnTheLink();
    QSignalSpy delivered(vehicle->queue(), &RynRequestQueueManager::rynPFrameReceived);

    const QByteArray payload = read ? QByteArray() : QByteArray(2, '\x01');
    // The form is not passed in: an empty payload is all that sets a read frame apart from a write
    // with the same id.
    const auto req = RynCmdRequestMessage::createForReply(frame(0x81, kVehicle, 77, quint8(msgId), payload), 5000, 1);
    QVERIFY(req);
    QVERIFY(vehicle->sendRequest(req));

    QVERIFY(delivered.wait(10000));
    // One resend is allowed, so a rejected first answer would show here as a second frame.
    QCOMPARE(m_sim->receivedCount(quint8(msgId)), 1);
    QCOMPARE(vehicle->queue()->pendingCount(), 0);
    const auto reply = delivered.first().first().value<std::shared_ptr<_RynPFrame_t>>();
    // Looked up by id and form together, so a read and a write of one id can have different
    // replies.
    const auto *rule = RynProtoRegistry::replyRuleFor(quint8(msgId), read);
    QCOMPARE(int(reply->msg_id), int(rule->replyId));
    QCOMPARE(int(reply->len), int(rule->replyLength));
}

QTEST_GUILESS_MAIN(TestRequestQueueSimVehicle)
#include "tst_requestqueue_simvehicle.moc"
