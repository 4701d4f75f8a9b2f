/*
 * Runs a LinkManager against simulated vehicles over loopback UDP and a pseudo-terminal pair, and
 * checks which link carries outgoing bytes and how incoming bytes become frames. Data goes from
 * the simulated vehicle through a link to the manager's processor, whose signals fill a
 * ProcesserRecorder, or through the frame router to a registered receiver. A link is opened before
 * its vehicle starts, because the vehicle needs the station's UDP port or the other end of the
 * terminal pair. Recorders and spies are attached before the traffic they watch, since a signal
 * emitted earlier would be lost. Arrival is asynchronous, so results are awaited with time-outs
 * that run the event loop.
 */
#include "tests/support/LogCapture.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"
#include "tests/support/SocatPty.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "KovCore/link/KovSerialPortLink.h"
#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

namespace {

// What a link manager's processor announced, received queued in the test's thread like the
// station's receivers get it.
class ProcesserRecorder : public QObject
{
public:
    // The link pointer is borrowed from the manager and serves only for comparison; it says
    // nothing once the manager is gone.
    struct Heartbeat
    {
        int vehicleId;
        KovAbstractLink *link;
        QString address;
    };

    // Passing this as the context makes the lambdas run in the recorder's thread, so the lists
    // need no lock. They grow only while the test runs its event loop, in practice inside the
    // waits.
    explicit ProcesserRecorder(VelmoraProtocolProcesser *processer)
    {
        connect(processer, &VelmoraProtocolProcesser::rynHeartbeatFrameReceived, this,
                [this](int id, KovAbstractLink *link, const QString &address) {
                    heartbeats.append({id, link, address});
                });
        // Both lists are appended in the same call, so links.at(i) is the link that frames.at(i)
        // came in on.
        connect(processer, &VelmoraProtocolProcesser::rynPFrameReceived, this,
                [this](std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link) {
                    frames.append(frame);
                    links.append(link);
                });
        // The raw bytes come with a signal of their own, so origins can be one entry behind frames
        // for a moment. Code that pairs the two by index has to wait until their sizes agree.
        connect(processer, &VelmoraProtocolProcesser::originPFrameDataReceived, this,
                [this](std::shared_ptr<QByteArray> bytes, KovAbstractLink *) { origins.append(*bytes); });
    }

    // Sender and message id are both compared because vehicles may share one recorder: a 0x21 from
    // vehicle 2 does not count for vehicle 1. Meant for polling, it gives false until the last
    // missing id has come in.
    bool sawAllTelemetryOf(int vehicleId) const
    {
        for (quint8 id : SimVehicle::telemetryMsgIds()) {
            const bool seen = std::any_of(frames.begin(), frames.end(), [&](const auto &frame) {
                return frame->msg_id == id && frame->tx_id == vehicleId;
            });
            if (!seen)
                return false;
        }
        return true;
    }
    int heartbeatsOf(int vehicleId) const
    {
        return int(std::count_if(heartbeats.begin(), heartbeats.end(),
                                 [&](const Heartbeat &h) { return h.vehicleId == vehicleId; }));
    }

    QList<Heartbeat> heartbeats;
    QList<std::shared_ptr<_RynPFrame_t>> frames;
    QList<KovAbstractLink *> links;
    QList<QByteArray> origins;
};

// Builds a new object on each call, so two calls for the same device give equal settings but
// separate configs.
std::shared_ptr<KovSerialPortLinkConfig> serialConfig(const QString &device)
{
    auto config = std::make_shared<KovSerialPortLinkConfig>();
    config->setPortName(device);
    config->setBaudrate(115200);
    return config;
}

// Gives true only if the manager answers within ten seconds and the answer's first argument is
// true. The spy has to exist before the request, and wait() counts only signals that arrive after
// it begins, so this relies on the answer coming through the event loop.
bool openSerial(LinkManager &manager, const QString &device)
{
    QSignalSpy opened(&manager, &LinkManager::serialportLinkOpenResp);
    manager.setSerialPortLinkConfig(serialConfig(device));
    manager.openSerialPortLink(serialConfig(device));
    return opened.wait(10000) && opened.first().first().toBool();
}

// Starts the simulated vehicles on the station's UDP port with these periods (0: off).
bool startOnUdp(quint16 stationPort, std::initializer_list<SimVehicle *> sims, int heartbeatMs, int telemetryMs)
{
    // The periods are set before the start so that the first timers already use them. The first
    // failure ends the loop, and vehicles started before it keep running.
    for (SimVehicle *sim : sims) {
        sim->setHeartbeatIntervalMs(heartbeatMs);
        sim->setTelemetryIntervalMs(telemetryMs);
        if (!sim->startUdp(QHostAddress::LocalHost, stationPort)) {
            qWarning() << "simulated vehicle" << sim->vehicleId() << sim->errorString();
            return false;
        }
    }
    return true;
}

// Built from the station's side: 0x81 is the sender and the vehicle the receiver, the reverse of
// what the vehicles send. The payload is empty, so the sequence number is what tells one command
// from another at the receiving end.
QByteArray command(quint8 vehicleId, quint8 seq)
{
    return SimVehicle::packFrame(0x81, vehicleId, seq, 0x84, {});
}

} // namespace

// Each test builds its own manager and vehicles, so no link state passes from one to the next.
class TestLinkManager : public QObject
{
    Q_OBJECT

private slots:
    void sendsOnSerialFirstThenUdpElseFails();
    void simVehicleOverUdp();
    void simVehicleOverPseudoTerminal();
    void datagramsStayApartSerialStaysAStream();
    void routedFramesNeverStayBehind();
    void destroyedWhileDataFlows();
};

// Sequence numbers trace the path: 10 goes out with UDP alone open, 11 and 12 with both links
// open, and 13 after the serial link has closed.
void TestLinkManager::sendsOnSerialFirstThenUdpElseFails()
{
    LogCapture log;
    LinkManager manager;

    // With nothing open, sendToLink fails and logs one error. The two calls for a particular link
    // fail without logging, which the second count, still 1, shows.
    QVERIFY(!manager.sendToLink(command(1, 1), QStringLiteral("127.0.0.1:1")));
    QCOMPARE(log.count("<Link> no valid link to send data", spdlog::level::err), 1);
    QVERIFY(!manager.sendToSerialLink(command(1, 1)));
    QVERIFY(!manager.sendToUdpLink(command(1, 1)));
    QCOMPARE(log.count("<Link> no valid link to send data", spdlog::level::err), 1);

    const quint16 stationPort = SimVehicleLink::openUdpLink(&manager);
    QVERIFY(stationPort);
    SimVehicle udpVehicle(1);
    udpVehicle.setHeartbeatIntervalMs(0);
    QVERIFY2(udpVehicle.startUdp(QHostAddress::LocalHost, stationPort), qPrintable(udpVehicle.errorString()));
    // The port is known only once the vehicle has started, so the address is put together here in
    // the host:port form that sendToLink takes.
    const QString udpAddress = QStringLiteral("127.0.0.1:%1").arg(udpVehicle.udpLocalPort());

    QSignalSpy udpGot(&udpVehicle, &SimVehicle::frameReceived);
    QVERIFY(manager.sendToLink(command(1, 10), udpAddress));
    QVERIFY(udpGot.wait(5000));
    QCOMPARE(udpVehicle.receivedFrames().last()->seq, quint8(10));

    // The pair acts as a cable: the station opens end A and the vehicle end B.
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    QVERIFY(openSerial(manager, pty.devicePathA()));
    QVERIFY(manager.serialportLinkIsOpen() && manager.udpSocketLinkIsOpen());
    // It has the same id as the UDP vehicle, so the id in a command cannot decide where it goes;
    // only the choice of link can.
    SimVehicle serialVehicle(1);
    serialVehicle.setHeartbeatIntervalMs(0);
    QVERIFY2(serialVehicle.startSerial(pty.devicePathB()), qPrintable(serialVehicle.errorString()));

    // With both open, the serial link takes the bytes and the address is not used.
    QSignalSpy serialGot(&serialVehicle, &SimVehicle::frameReceived);
    QVERIFY(manager.sendToLink(command(1, 11), udpAddress));
    QVERIFY(serialGot.wait(5000));
    QCOMPARE(serialVehicle.receivedFrames().last()->seq, quint8(11));
    QVERIFY(manager.sendToSerialLink(command(1, 12)));
    // Two in total: 11 came through sendToLink and 12 through the direct serial call.
    QTRY_COMPARE_WITH_TIMEOUT(serialVehicle.receivedCount(0x84), 2, 5000);

    QSignalSpy serialClosed(&manager, &LinkManager::serialportLinkDisconnected);
    // The disconnect is awaited before the next send, because a serial link that still counted as
    // open would be preferred for 13 as well.
    manager.closeSerialPortLink();
    QVERIFY(serialClosed.wait(5000));
    QVERIFY(!manager.serialportLinkIsOpen());
    QVERIFY(manager.sendToLink(command(1, 13), udpAddress));
    QTRY_COMPARE_WITH_TIMEOUT(udpVehicle.receivedCount(0x84), 2, 5000);
    // Datagrams between two loopback sockets keep their order: had 11 gone out on UDP, it
    // would have arrived before 13.
    QCOMPARE(udpVehicle.receivedFrames().at(1)->seq, quint8(13));
}

void TestLinkManager::simVehicleOverUdp()
{
    LinkManager manager;
    // Connected before the link opens, so the very first frame is recorded too and frames and
    // origins start at the same index.
    ProcesserRecorder recorder(manager.rynProtoProcesser());
    const quint16 stationPort = SimVehicleLink::openUdpLink(&manager);
    QVERIFY(stationPort);

    SimVehicle first(1);
    SimVehicle second(2);
    QVERIFY(startOnUdp(stationPort, {&first, &second}, 100, 100));

    QTRY_VERIFY_WITH_TIMEOUT(recorder.heartbeatsOf(1) >= 2 && recorder.heartbeatsOf(2) >= 2
                                 && recorder.sawAllTelemetryOf(1) && recorder.sawAllTelemetryOf(2),
                             10000);
    for (const auto &heartbeat : recorder.heartbeats) {
        const SimVehicle &sim = heartbeat.vehicleId == 1 ? first : second;
        QCOMPARE(heartbeat.address, QStringLiteral("127.0.0.1:%1").arg(sim.udpLocalPort()));
        QCOMPARE(heartbeat.link, static_cast<KovAbstractLink *>(manager.udpSocketLink()));
    }
    for (KovAbstractLink *link : recorder.links)
        QCOMPARE(link, static_cast<KovAbstractLink *>(manager.udpSocketLink()));

    // The raw copy is the frame as the vehicle sent it. The two signals of a frame arrive one
    // after the other, so the vehicles stop first and the last frame's second signal is waited for.
    first.stop();
    second.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.origins.size(), recorder.frames.size(), 5000);
    for (int i = 0; i < recorder.frames.size(); ++i) {
        const auto &frame = recorder.frames.at(i);
        const SimVehicle &sim = frame->tx_id == 1 ? first : second;
        // A heartbeat (0x00) has no payload. For the other ids the payload is asked for again,
        // which works only while telemetryPayload gives the same bytes for an id every time.
        const QByteArray payload = frame->msg_id == 0x00 ? QByteArray() : sim.telemetryPayload(frame->msg_id);
        // The expected bytes are rebuilt from the decoded fields, so a wrong sequence number,
        // sender or id in the decoded frame shows as well as a damaged raw copy.
        QCOMPARE(recorder.origins.at(i), SimVehicle::packFrame(frame->tx_id, 0x81, frame->seq, frame->msg_id, payload));
    }
}

// The same way in as over UDP, but as a byte stream. The garbage begins with a zero byte, so its
// length is given explicitly; taken as a C string it would be empty.
void TestLinkManager::simVehicleOverPseudoTerminal()
{
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    LinkManager manager;
    ProcesserRecorder recorder(manager.rynProtoProcesser());
    QVERIFY(openSerial(manager, pty.devicePathA()));

    SimVehicle sim(9);
    sim.setHeartbeatIntervalMs(100);
    sim.setTelemetryIntervalMs(50);
    QVERIFY2(sim.startSerial(pty.devicePathB()), qPrintable(sim.errorString()));
    // Garbage on the line between frames costs nothing but the bytes themselves.
    sim.sendRaw(QByteArray("\x00\xEB\x13\x37", 4));

    QTRY_VERIFY_WITH_TIMEOUT(recorder.heartbeatsOf(9) >= 2 && recorder.sawAllTelemetryOf(9), 10000);
    for (const auto &heartbeat : recorder.heartbeats) {
        // A serial line has no sender address, so the heartbeat carries an empty one and the link
        // alone tells where it came from.
        QCOMPARE(heartbeat.address, QString());
        QCOMPARE(heartbeat.link, static_cast<KovAbstractLink *>(manager.serialportLink()));
    }
    for (int i = 0; i < recorder.frames.size(); ++i) {
        const auto &frame = recorder.frames.at(i);
        const QByteArray payload = frame->msg_id == 0x00 ? QByteArray() : sim.telemetryPayload(frame->msg_id);
        QCOMPARE(recorder.origins.at(i), SimVehicle::packFrame(9, 0x81, frame->seq, frame->msg_id, payload));
    }
}

void TestLinkManager::datagramsStayApartSerialStaysAStream()
{
    LinkManager manager;
    ProcesserRecorder recorder(manager.rynProtoProcesser());
    const quint16 stationPort = SimVehicleLink::openUdpLink(&manager);
    QVERIFY(stationPort);
    SimVehicle first(1);
    SimVehicle second(2);
    // With both periods at 0 the vehicles send nothing on their own, which allows an exact list of
    // expected frames further down.
    QVERIFY(startOnUdp(stationPort, {&first, &second}, 0, 0));

    // A lone header announcing the largest payload holds back nobody's next frame.
    QByteArray hugeHeader = SimVehicle::packFrame(1, 0x81, 1, 0x11, {}).left(10);
    // Bytes 6 and 7 of the ten-byte header hold the payload length, low byte first: a length of
    // 0x0400 would give 0x00 and then 0x04.
    hugeHeader[6] = char(VelmoraProtocolProcesser::kMaxRecvPayloadLength & 0xFF);
    hugeHeader[7] = char(VelmoraProtocolProcesser::kMaxRecvPayloadLength >> 8);
    first.sendRaw(hugeHeader);
    second.sendHeartbeat();
    first.sendHeartbeat();
    // Vehicle 1 sent the unfinished header itself, so its own heartbeat shows that the remainder
    // of a datagram is not carried over to the next one, even from the same sender.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.heartbeatsOf(1) == 1 && recorder.heartbeatsOf(2) == 1, 10000);

    // The tail of one vehicle's datagram and the head of the other's never make a frame.
    const QByteArray neverSent = SimVehicle::packFrame(9, 0x81, 7, 0x22, QByteArray(60, 'n'));
    // One datagram with a whole 0x84 frame and the first 30 bytes of another: the whole frame has
    // to come through although the rest leads nowhere.
    first.sendRaw(SimVehicle::packFrame(1, 0x81, 2, 0x84, QByteArray(1, '\0')) + neverSent.left(30));
    second.sendRaw(neverSent.mid(30));
    second.sendHeartbeat();
    // The processor announces a heartbeat and its frame apart, so the frames themselves are
    // waited for: a frame made across the two datagrams would show up among them.
    const auto seen = [&recorder] {
        // A name is the sender in decimal and the message id as two hex digits, such as 1:84 or
        // 2:00.
        QStringList names;
        for (const auto &frame : recorder.frames)
            names << QStringLiteral("%1:%2").arg(frame->tx_id).arg(frame->msg_id, 2, 16, QLatin1Char('0'));
        return names;
    };
    // The first two entries are the heartbeats sent after the lone header, followed by the whole
    // frame and vehicle 2's second heartbeat. A frame joined across the datagrams would appear as
    // 9:22.
    QTRY_COMPARE_WITH_TIMEOUT(seen(), (QStringList{"2:00", "1:00", "1:84", "2:00"}), 10000);
    QCOMPARE(recorder.heartbeatsOf(2), 2);

    // Over a serial line a frame written in two pieces is still one frame.
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    QVERIFY(openSerial(manager, pty.devicePathA()));
    SimVehicle serial(3);
    serial.setHeartbeatIntervalMs(0);
    QVERIFY2(serial.startSerial(pty.devicePathB()), qPrintable(serial.errorString()));
    // Atomic because the direct connection below runs the lambda in the thread that emits the
    // signal, while the test reads the counter in its own.
    std::atomic_int serialBytes{0};
    connect(
        manager.rynProtoProcesser(), &VelmoraProtocolProcesser::dataReceived, this,
        [&](std::shared_ptr<QByteArray> bytes, KovAbstractLink *link) {
            // The processor reports the bytes of both links through this signal, so UDP bytes have
            // to be left out of the count.
            if (link == manager.serialportLink())
                serialBytes += int(bytes->size());
        },
        Qt::DirectConnection);
    const QByteArray status = SimVehicle::packFrame(3, 0x81, 5, 0x25, QByteArray(28, 's'));
    const int before = int(recorder.origins.size());
    // The 13 bytes are the ten-byte header and 3 of the 28 payload bytes, so the length is already
    // known while the frame is still incomplete.
    serial.sendRaw(status.left(13));
    QTRY_COMPARE_WITH_TIMEOUT(serialBytes.load(), 13, 10000); // the first piece was cut on its own
    // Sent only after the first 13 bytes were counted. Without that wait both pieces could be read
    // at once, and the test would pass without anything being joined.
    serial.sendRaw(status.mid(13));
    QTRY_COMPARE_WITH_TIMEOUT(int(recorder.origins.size()), before + 1, 10000);
    QCOMPARE(recorder.origins.last(), status);
}

void TestLinkManager::routedFramesNeverStayBehind()
{
    // Telemetry may wait a little in the link thread for company; it must still arrive when
    // nothing follows it, and a reply behind it must not overtake it.
    LinkManager manager;
    QObject receiver;
    QStringList got;
    QVERIFY(manager.frameRouter()->registerReceiver(
        6, &receiver, [&got](const std::shared_ptr<_RynPFrame_t> &frame, KovAbstractLink *) {
            // Hex without padding, so a heartbeat appears here as 0 and not as 00.
            got << QString::number(frame->msg_id, 16);
        }));
    const quint16 stationPort = SimVehicleLink::openUdpLink(&manager);
    QVERIFY(stationPort);
    SimVehicle sim(6);
    QVERIFY(startOnUdp(stationPort, {&sim}, 0, 0));

    // One round and then silence: the closing 2f has no later frame to push it out.
    sim.sendTelemetryRound();
    QTRY_COMPARE_WITH_TIMEOUT(got, (QStringList{"21", "22", "23", "24", "25", "26", "2f"}), 10000);

    got.clear();
    // Telemetry stands at both ends: 21 must not be overtaken by the heartbeat or the 84 behind
    // it, and 22 must come out with nothing after it.
    sim.sendTelemetry(0x21);
    sim.sendHeartbeat();
    sim.sendFrame(0x84, 9, QByteArray(1, '\0'));
    sim.sendTelemetry(0x22);
    QTRY_COMPARE_WITH_TIMEOUT(got, (QStringList{"21", "0", "84", "22"}), 10000);
}

void TestLinkManager::destroyedWhileDataFlows()
{
    // The link threads call into the processor; the manager must end them before the processor
    // goes, whatever state the links are in.
    for (int round = 0; round < 3; ++round) {
        // Held by pointer so that the manager can be destroyed at a chosen moment, while the
        // vehicle and the recorder still exist.
        auto manager = std::make_unique<LinkManager>();
        ProcesserRecorder recorder(manager->rynProtoProcesser());
        const quint16 stationPort = SimVehicleLink::openUdpLink(manager.get());
        QVERIFY(stationPort);
        SimVehicle sim(4);
        sim.setHeartbeatIntervalMs(0);
        sim.setTelemetryIntervalMs(1);
        QVERIFY2(sim.startUdp(QHostAddress::LocalHost, stationPort), qPrintable(sim.errorString()));
        // More than 20 frames show that the link thread is busy delivering before the teardown
        // begins.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.frames.size() > 20, 10000);
        // Keep datagrams arriving while the manager goes.
        for (int i = 0; i < 20; ++i)
            sim.sendTelemetryRound();
        // No check follows: the round passes when destruction returns without a crash or a hang.
        // The vehicle's 1 ms telemetry is still running at this point.
        manager.reset();
    }
}

QTEST_GUILESS_MAIN(TestLinkManager)
#include "tst_linkmanager.moc"
