#include "FakeQueueVehicle.h"
#include "tests/support/SimVehicle.h"
#include "tests/support/TestNet.h"

#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include <QSignalSpy>
#include <QtTest>

using namespace QueueFrames;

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
    void scriptedAnswers_data();
    void scriptedAnswers();
};

void TestRequestQueueSimVehicle::scriptedAnswers_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expectedLength");
    QTest::addColumn<QList<SimReply>>("script");
    QTest::addColumn<int>("framesAtVehicle");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QByteArray>("deliveredPayload");

    QTest::newRow("ack 0 ends the command")
        << 0x84 << 2 << 0 << QList<SimReply>{SimReply::ack(0)} << 1 << false << QByteArray(1, '\x00');
    QTest::newRow("refusal is answered with a resend")
        << 0x84 << 2 << 0 << QList<SimReply>{SimReply::ack(6), SimReply::ack(0)} << 2 << false
        << QByteArray(1, '\x00');
    QTest::newRow("stray reply matches nothing, the sweep resends")
        << 0x81 << 2 << 0 << QList<SimReply>{SimReply::stray(), SimReply::ack(0)} << 2 << false
        << QByteArray(1, '\x00');
    QTest::newRow("wrong length under the length rule is resent")
        << 0x0F << 1 << 80 << QList<SimReply>{SimReply::wrongLength(79), SimReply::data(QByteArray(80, '\x05'))} << 2
        << false << QByteArray(80, '\x05');
    QTest::newRow("silence times out after the resends")
        << 0x85 << 2 << 0 << QList<SimReply>{SimReply::silence(), SimReply::silence()} << 2 << true << QByteArray();
}

void TestRequestQueueSimVehicle::scriptedAnswers()
{
    QFETCH(int, msgId);
    QFETCH(int, mode);
    QFETCH(int, expectedLength);
    QFETCH(QList<SimReply>, script);
    QFETCH(int, framesAtVehicle);
    QFETCH(bool, timedOut);
    QFETCH(QByteArray, deliveredPayload);

    LinkManager manager;
    QSignalSpy opened(&manager, &LinkManager::udpLinkOpenResp);
    const quint16 stationPort = TestNet::freeUdpPort();
    manager.openUdpSocketLink(std::make_shared<KovUdpSocketLinkConfig>(stationPort, stationPort));
    QVERIFY(opened.wait(10000));
    QCOMPARE(opened.first().first().toBool(), true);

    SimVehicle sim(kVehicle);
    sim.setHeartbeatIntervalMs(0);
    QVERIFY2(sim.startUdp(QHostAddress::LocalHost, stationPort), qPrintable(sim.errorString()));
    for (const SimReply &reply : script)
        sim.pushReply(quint8(msgId), reply);
    const QString vehicleAddress = QStringLiteral("127.0.0.1:%1").arg(sim.udpLocalPort());

    auto vehicle = FakeQueueVehicle::create(kVehicle);
    vehicle->transport = [&manager, vehicleAddress](const std::shared_ptr<_RynPFrame_t> &frame) {
        return manager.sendToLink(sendBytes(frame), vehicleAddress);
    };
    connect(manager.rynProtoProcesser(), &VelmoraProtocolProcesser::rynPFrameReceived, vehicle->queue(),
            &RynRequestQueueManager::handleRynPFrameReceived);
    QSignalSpy delivered(vehicle->queue(), &RynRequestQueueManager::rynPFrameReceived);

    const QByteArray payload = mode == 1 ? QByteArray() : QByteArray(1, '\x00');
    QVERIFY(vehicle->sendRequest(request(kVehicle, 42, quint8(msgId), RynCmdAckCheckMode(mode),
                                         quint8(expectedLength), 0, 400, 1, payload)));

    QTRY_VERIFY_WITH_TIMEOUT(delivered.size() + vehicle->timedOutCount() > 0, 10000);
    QCOMPARE(vehicle->timedOutCount(), timedOut ? 1 : 0);
    QCOMPARE(sim.receivedCount(quint8(msgId)), framesAtVehicle);
    for (const auto &frame : sim.receivedFrames(quint8(msgId)))
        QCOMPARE(frame->seq, quint8(42));
    if (!timedOut) {
        QCOMPARE(delivered.size(), 1);
        const auto frame = delivered.first().first().value<std::shared_ptr<_RynPFrame_t>>();
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame->data.data()), frame->len), deliveredPayload);
        QCOMPARE(frame->tx_id, kVehicle);
    }
}

QTEST_GUILESS_MAIN(TestRequestQueueSimVehicle)
#include "tst_requestqueue_simvehicle.moc"
