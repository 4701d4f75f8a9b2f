/*
 * Runs the telemetry forwarding service against real loopback sockets and checks what its clients
 * receive, when it listens and how it copes with slow or vanished clients. Bytes go into a
 * protocol processor, which cuts them into frames; the service passes telemetry frames through a
 * translator and on to its TCP clients. The server answers from a thread of its own, so tests wait
 * for a signal, a client count or received bytes before they go on. Port, client limit and the
 * enabled flag travel through the shared settings object, which has to be written before the
 * service is told to start or apply.
 */
#include "tests/support/LogCapture.h"
#include "tests/support/ProcessMemory.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"
#include "tests/support/StalledTcpClient.h"
#include "tests/support/TestNet.h"

#include "VelmoraCore/link/LinkManager.h"
#include "VelmoraCore/protocol/VelmoraProtocolProcesser.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RawEb90FrameTranslator.h"
#include "VelmoraCore/telemetry/TelemetryTcpForwardService.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An upper limit, not a delay: each wait ends as soon as its condition holds, so only a failing
// test takes this long.
constexpr int kWaitMs = 15000;
const char kStartingLine[] = "TelemetryTcpForwardService starting on port";

// In the finished frame the sender is byte 2 and the message id byte 5, which is where the
// two-vehicle test reads them back.
QByteArray toStation(quint8 msgId, quint8 sender = 7, const QByteArray &payload = QByteArray(6, '\x11'))
{
    return SimVehicle::packFrame(sender, SimVehicle::kStationId, 1, msgId, payload);
}

// A telemetry client on loopback that keeps everything it is sent.
struct TestClient
{
    // The lambdas below capture this, so a client must not be moved or copied around once it is
    // built.
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray received;
    bool disconnected = false;

    TestClient()
    {
        // Runs only while this thread's event loop turns. received therefore grows during the QTRY
        // waits and not during a blocking socket call.
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(), [this] { received += socket->readAll(); });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, socket.get(), [this] { disconnected = true; });
    }

    bool connectTo(quint16 port)
    {
        socket->connectToHost(QHostAddress::LocalHost, port);
        // True means that the system completed the connection. The service may not have counted
        // the client yet, or may still turn it away, which is why most tests go through admit().
        return socket->waitForConnected(kWaitMs);
    }
};

// Counts its calls, so a test sees whether the service asked it at all.
class CountingTranslator : public RawEb90FrameTranslator
{
public:
    std::optional<QByteArray> translate(const QByteArray &frame, KovAbstractLink *link) override
    {
        // Counted before the base class decides, so a frame that it rejects counts as well.
        ++calls;
        return RawEb90FrameTranslator::translate(frame, link);
    }
    int calls = 0;
};

// A processor feeding a service through a translator that the rig holds (tests may let go of it).
struct Forwarder
{
    explicit Forwarder(
        std::shared_ptr<TelemetryFrameTranslator> translatorToUse = std::make_shared<RawEb90FrameTranslator>())
        : translator(std::move(translatorToUse))
    {
        // The rig's member keeps the translator alive. The release test depends on this, as it
        // resets that member to see what the service does without one.
        service.setFrameTranslator(translator);
        service.attachProtocolProcesser(&processer);
    }

    // Declared before the service, so it is destroyed after it and the service does not outlive
    // the processor it is attached to.
    VelmoraProtocolProcesser processer;
    TelemetryTcpForwardService service;
    std::shared_ptr<TelemetryFrameTranslator> translator;
};

// Connects the client and waits until the service counts that many.
bool admit(TestClient &client, const TelemetryTcpForwardService &service, quint16 port, int count = 1)
{
    // count is the total the service should reach, not the number added: the second client of a
    // test passes 2. Frames sent before this returns may miss the client.
    return client.connectTo(port) && QTest::qWaitFor([&] { return service.clientCount() == count; }, kWaitMs);
}

// Writes to the one settings object that all tests share. A running service takes no notice until
// startFromSettings() or applyFromSettings() is called.
void configure(bool enabled, quint16 port, int maxClients = 5)
{
    OskSettings *settings = OskSettings::getInstance();
    settings->setTelemetryTcpForwardEnabled(enabled);
    settings->setTelemetryTcpForwardPort(port);
    settings->setTelemetryTcpForwardMaxClients(maxClients);
}

// Runs one apply and waits for the server's answer; true when it listens on the port.
bool applyAndWait(TelemetryTcpForwardService &service, quint16 port)
{
    // wait() sees only signals that arrive while it runs, so this fits an apply that gets its
    // answer later through the event loop. An apply that changes nothing brings no signal and
    // returns false after the full wait.
    QSignalSpy state(&service, &TelemetryTcpForwardService::listenStateChanged);
    service.applyFromSettings();
    if (!state.wait(kWaitMs))
        return false;
    // The first signal argument is the listening state, the second the error text. The port is
    // compared too, since a server still listening on an earlier port would otherwise pass.
    return state.last().at(0).toBool() && service.isListening() && service.serverPort() == port;
}

} // namespace

class TestTelemetryTcpForwardService : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void forwardsTelemetryFramesToEveryClient();
    void nothingTranslatedWithoutClient();
    void translatorReleasedAndReplaced();
    void processorAttachedOnce();
    void startsOnceAndOnlyWhenEnabled();
    void portChangeWaitsForRestart();
    void busyPortReportedAndRetried();
    void clientLimit();
    void twoVehiclesOnOneLinkInArrivalOrder();
    void idleClientsShareOneMemoryBound();
    void clientGoneAtOnceIsLoggedWithItsAddress();

private:
    quint16 m_port = 0;
};

void TestTelemetryTcpForwardService::init()
{
    // Each test gets a free port of its own and settings back at enabled with five clients, so
    // nothing that an earlier test configured carries over.
    m_port = TestNet::freeTcpPort();
    QVERIFY(m_port >= 1024);
    configure(true, m_port);
}

void TestTelemetryTcpForwardService::forwardsTelemetryFramesToEveryClient()
{
    Forwarder forwarder;
    VelmoraProtocolProcesser &processer = forwarder.processer;
    TelemetryTcpForwardService &service = forwarder.service;
    QVERIFY(!service.isListening());
    QVERIFY(applyAndWait(service, m_port));

    TestClient first;
    TestClient second;
    QVERIFY(admit(first, service, m_port));
    QVERIFY(admit(second, service, m_port, 2));

    const QByteArray ahrs = toStation(0x21, 7, QByteArray(46, '\x21'));
    const QByteArray status = toStation(0x25, 7, QByteArray(40, '\x25'));
    const QByteArray reserved = toStation(0x2F, 7, QByteArray(120, '\x2f'));
    QByteArray stream;
    // Three of the six frames must not come out: the ids 0x00 and 0x84 lie outside the telemetry
    // range 0x20 to 0x2F, and one has a telemetry id but another receiver.
    stream += toStation(0x00, 7, QByteArray(4, '\0')); // heartbeat
    stream += ahrs;
    stream += toStation(0x84, 7, QByteArray(1, '\0'));                        // acknowledgement
    stream += SimVehicle::packFrame(7, 0x22, 1, 0x21, QByteArray(4, '\x01')); // telemetry for another receiver
    stream += status;
    stream += reserved;
    // Handed over in two pieces, the second splitting a frame, as a serial link would.
    const qsizetype cut = stream.size() - 30;
    // The last 30 bytes lie inside the final frame, whose payload alone is 120 bytes. The
    // processor has to keep the start of that frame until the second call completes it.
    processer.handleSerialLinkData(stream.left(cut), nullptr);
    processer.handleSerialLinkData(stream.mid(cut), nullptr);

    // Compared byte for byte, so the frames must arrive unchanged, in order and with nothing
    // between them.
    const QByteArray expected = ahrs + status + reserved;
    QTRY_COMPARE_WITH_TIMEOUT(first.received, expected, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(second.received, expected, kWaitMs);
}

void TestTelemetryTcpForwardService::nothingTranslatedWithoutClient()
{
    const auto translator = std::make_shared<CountingTranslator>();
    Forwarder forwarder(translator);
    VelmoraProtocolProcesser &processer = forwarder.processer;
    QVERIFY(applyAndWait(forwarder.service, m_port));

    processer.handleSerialLinkData(toStation(0x21) + toStation(0x22), nullptr);
    // Checked at once, with no event loop run in between: processor and service live in this
    // thread, and a frame would reach the translator within the call above.
    QCOMPARE(translator->calls, 0);

    TestClient client;
    QVERIFY(admit(client, forwarder.service, m_port));
    const QByteArray frame = toStation(0x23);
    processer.handleSerialLinkData(frame, nullptr);
    // Still 1 after the event loop ran in admit(), so the two earlier frames were not translated
    // late either.
    QCOMPARE(translator->calls, 1);
    // What was dropped before the client came never reaches it.
    QTRY_COMPARE_WITH_TIMEOUT(client.received, frame, kWaitMs);
}

void TestTelemetryTcpForwardService::translatorReleasedAndReplaced()
{
    Forwarder forwarder;
    VelmoraProtocolProcesser &processer = forwarder.processer;
    QVERIFY(applyAndWait(forwarder.service, m_port));
    TestClient client;
    QVERIFY(admit(client, forwarder.service, m_port));

    const QByteArray before = toStation(0x21, 1);
    processer.handleSerialLinkData(before, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(client.received, before, kWaitMs);

    // Drops the rig's reference. The next frame is expected to be lost, which holds only if the
    // service does not keep the translator alive itself.
    forwarder.translator.reset();
    processer.handleSerialLinkData(toStation(0x22, 2), nullptr);

    forwarder.translator = std::make_shared<RawEb90FrameTranslator>();
    // Filling the rig's member again is not enough: the service has to be handed the new object
    // before it forwards anything.
    forwarder.service.setFrameTranslator(forwarder.translator);
    const QByteArray after = toStation(0x23, 3);
    processer.handleSerialLinkData(after, nullptr);
    // Frames reach the client in order, so the one sent without a translator would sit in between.
    QTRY_COMPARE_WITH_TIMEOUT(client.received, before + after, kWaitMs);
}

void TestTelemetryTcpForwardService::processorAttachedOnce()
{
    Forwarder forwarder;
    VelmoraProtocolProcesser &first = forwarder.processer;
    VelmoraProtocolProcesser second;
    TelemetryTcpForwardService &service = forwarder.service;
    // The rig has already attached this processor. A second connection would send its frames
    // twice, and the client would see a + a first.
    service.attachProtocolProcesser(&first);
    // Null is ignored and does not detach what is there: frames from the first processor still
    // arrive below.
    service.attachProtocolProcesser(nullptr);
    // Attaching another processor adds to the first and does not replace it.
    service.attachProtocolProcesser(&second);
    QVERIFY(applyAndWait(service, m_port));
    TestClient client;
    QVERIFY(admit(client, service, m_port));

    const QByteArray a = toStation(0x21, 1);
    const QByteArray b = toStation(0x24, 2);
    const QByteArray c = toStation(0x26, 3);
    first.handleSerialLinkData(a, nullptr);
    second.handleSerialLinkData(b, nullptr);
    first.handleSerialLinkData(c, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(client.received, a + b + c, kWaitMs);
}

void TestTelemetryTcpForwardService::startsOnceAndOnlyWhenEnabled()
{
    LogCapture log;
    TelemetryTcpForwardService service;
    QSignalSpy state(&service, &TelemetryTcpForwardService::listenStateChanged);

    configure(false, m_port);
    // While disabled, neither way of starting may even log the starting line.
    service.startFromSettings();
    service.applyFromSettings();
    QCOMPARE(log.count(kStartingLine), 0);

    configure(true, m_port, 3);
    // Back to back: the second comes before the server's thread has answered the first.
    service.startFromSettings();
    service.startFromSettings();
    QVERIFY(state.wait(kWaitMs));
    QVERIFY(service.isListening());
    // Now the server is up, and both calls with unchanged settings must leave it alone: one
    // starting line and one state signal in all.
    service.startFromSettings();
    service.applyFromSettings();
    QCOMPARE(log.count(kStartingLine), 1);
    // Three clients instead of the usual five, so the line shows that the limit was read from the
    // settings.
    QCOMPARE(log.count(QStringLiteral("%1 %2 maxClients=3").arg(kStartingLine).arg(m_port), spdlog::level::info), 1);
    QCOMPARE(state.count(), 1); // no restart behind the caller's back

    configure(false, m_port);
    service.applyFromSettings();
    // The stop is answered by the server's thread, so it is awaited before the port is tried.
    QTRY_VERIFY_WITH_TIMEOUT(!service.isListening(), kWaitMs);
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, m_port);
    // A refused connection ends this wait early; the full time is not spent.
    QVERIFY(!refused.waitForConnected(kWaitMs));
}

void TestTelemetryTcpForwardService::portChangeWaitsForRestart()
{
    TelemetryTcpForwardService service;
    QVERIFY(applyAndWait(service, m_port));

    const quint16 newPort = TestNet::freeTcpPort();
    QSignalSpy state(&service, &TelemetryTcpForwardService::listenStateChanged);
    configure(true, newPort);
    // A new port alone does not move a running server: it stays on the old port and sends no state
    // signal.
    service.applyFromSettings();
    TestClient oldPortClient;
    // A restart asked for by the apply would have reached the server's thread before this client.
    QVERIFY(admit(oldPortClient, service, m_port));
    QCOMPARE(state.count(), 0);
    QCOMPARE(service.serverPort(), m_port);

    // Switching off and on again is what brings the new port into use. The wait for the old
    // client's disconnect makes sure that the first server has let go before the second apply.
    configure(false, newPort);
    service.applyFromSettings();
    QTRY_VERIFY_WITH_TIMEOUT(oldPortClient.disconnected, kWaitMs);
    configure(true, newPort);
    QVERIFY(applyAndWait(service, newPort));
    TestClient newPortClient;
    QVERIFY(newPortClient.connectTo(newPort));
}

void TestTelemetryTcpForwardService::busyPortReportedAndRetried()
{
    auto blocker = std::make_unique<QTcpServer>();
    // Holds the very port the service will ask for, so its attempt to listen has to fail.
    QVERIFY(blocker->listen(QHostAddress::AnyIPv4, m_port));

    TelemetryTcpForwardService service;
    QSignalSpy state(&service, &TelemetryTcpForwardService::listenStateChanged);
    service.applyFromSettings();
    QVERIFY(state.wait(kWaitMs));
    // A failure comes through the same signal as a success, with false and a text that is not
    // empty.
    QCOMPARE(state.last().at(0).toBool(), false);
    QVERIFY(!state.last().at(1).toString().isEmpty());
    QVERIFY(!service.isListening());

    // Once the port is free, the next apply tries again.
    blocker.reset();
    // No switching off is needed here: a service that failed to listen tries again on a plain
    // apply.
    QVERIFY(applyAndWait(service, m_port));
}

void TestTelemetryTcpForwardService::clientLimit()
{
    // Replaces the limit of five set by init(). It has to come before the apply, which reads it.
    configure(true, m_port, 1);
    Forwarder forwarder;
    TelemetryTcpForwardService &service = forwarder.service;
    QVERIFY(applyAndWait(service, m_port));

    TestClient admitted;
    QVERIFY(admit(admitted, service, m_port));
    TestClient turnedAway;
    QVERIFY(turnedAway.connectTo(m_port)); // the system accepts before the server can refuse
    // Being turned away shows as a disconnect after a successful connect, and the client already
    // admitted keeps its place.
    QTRY_VERIFY_WITH_TIMEOUT(turnedAway.disconnected, kWaitMs);
    QCOMPARE(service.clientCount(), 1);

    const QByteArray frame = toStation(0x22);
    forwarder.processer.handleSerialLinkData(frame, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(admitted.received, frame, kWaitMs);
    // Checked after the admitted client has its frame, so the frame had really gone out by then.
    QVERIFY(turnedAway.received.isEmpty());
}

void TestTelemetryTcpForwardService::twoVehiclesOnOneLinkInArrivalOrder()
{
    // Declared before the rig, so the processor that belongs to it is still there when the service
    // goes.
    LinkManager manager;
    const quint16 stationPort = SimVehicleLink::openUdpLink(&manager);
    QVERIFY(stationPort);

    Forwarder forwarder; // its own processor stays silent
    TelemetryTcpForwardService &service = forwarder.service;
    service.attachProtocolProcesser(manager.rynProtoProcesser());
    QVERIFY(applyAndWait(service, m_port));
    TestClient client;
    QVERIFY(admit(client, service, m_port));

    // What the processor cut, in its order, seen like the service sees it: queued to this thread.
    QList<QByteArray> cut;
    // Ties the recording to this thread, so cut needs no lock. It is declared after cut and so
    // destroyed first, which ends the connection before the list goes away.
    QObject context;
    connect(manager.rynProtoProcesser(), &VelmoraProtocolProcesser::originPFrameDataReceived, &context,
            [&cut](std::shared_ptr<QByteArray> bytes, KovAbstractLink *) { cut.append(*bytes); });

    SimVehicle one(1);
    SimVehicle two(2);
    for (SimVehicle *sim : {&one, &two}) {
        sim->setHeartbeatIntervalMs(30);
        sim->setTelemetryIntervalMs(20);
        QVERIFY2(sim->startUdp(QHostAddress::LocalHost, stationPort), qPrintable(sim->errorString()));
    }
    // Counts one vehicle's telemetry by sender (byte 2) and by message id from 0x20 to 0x2F (byte
    // 5). Heartbeats and other messages are left out.
    const auto telemetryFrom = [&cut](quint8 vehicleId) {
        return std::count_if(cut.cbegin(), cut.cend(), [vehicleId](const QByteArray &frame) {
            return quint8(frame.at(2)) == vehicleId && quint8(frame.at(5)) >= 0x20 && quint8(frame.at(5)) <= 0x2F;
        });
    };
    // Both vehicles must have sent plenty before they stop, so the comparison covers frames of the
    // two mixed on one link.
    QTRY_VERIFY_WITH_TIMEOUT(telemetryFrom(1) >= 20 && telemetryFrom(2) >= 20, kWaitMs);
    one.stop();
    two.stop();

    // Worked out anew on each retry: frames queued before the vehicles stopped can still be added
    // to cut while the client catches up.
    const auto expected = [&cut] {
        QByteArray bytes;
        for (const QByteArray &frame : cut) {
            if (quint8(frame.at(5)) >= 0x20 && quint8(frame.at(5)) <= 0x2F)
                bytes += frame;
        }
        return bytes;
    };
    QTRY_COMPARE_WITH_TIMEOUT(client.received, expected(), kWaitMs);
    // At least one heartbeat was cut as well, so the service did have something to leave out.
    QVERIFY(std::any_of(cut.cbegin(), cut.cend(), [](const QByteArray &frame) { return frame.at(5) == 0; }));
}

void TestTelemetryTcpForwardService::idleClientsShareOneMemoryBound()
{
    // One below the limit of 100 set here, so none of them is turned away and all add to the
    // backlog.
    constexpr int kClients = 99;
    constexpr qint64 kMiB = 1024 * 1024;
    // Past the 10 MiB each client may hold on its own, so every idle client is dropped in the end.
    constexpr qint64 kSentPerClient = 16 * kMiB;
    configure(true, m_port, 100);
    Forwarder forwarder;
    TelemetryTcpForwardService &service = forwarder.service;
    QVERIFY(applyAndWait(service, m_port));
    LogCapture capture;
    std::vector<std::unique_ptr<StalledTcpClient>> idle;
    for (int i = 0; i < kClients; ++i) {
        idle.push_back(std::make_unique<StalledTcpClient>());
        QVERIFY(idle.back()->connectTo(m_port));
    }
    QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), kClients, kWaitMs);

    // 64 frames of 1024 payload bytes make a little over 64 KiB, so the 16 MiB per client are
    // reached in at most 256 rounds.
    QByteArray batch;
    for (int i = 0; i < 64; ++i)
        batch += toStation(0x2F, 7, QByteArray(1024, char(i)));
    // Taken once the clients are connected and the batch is built, so only what the sending adds
    // is measured. Resetting the peak drops earlier highs that would hide it.
    const qint64 before = ProcessMemory::residentBytes();
    QVERIFY(before > 0);
    QVERIFY(ProcessMemory::resetPeak());
    // sent counts the bytes meant for each client, not the sum over all of them. The loop ends
    // early once every client is dropped.
    for (qint64 sent = 0; sent < kSentPerClient && service.clientCount() > 0; sent += batch.size()) {
        forwarder.processer.handleSerialLinkData(batch, nullptr);
        // Lets answers from the server's thread come in. Without it the client count would not
        // fall during the loop.
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(service.clientCount(), 0, kWaitMs);

    const qint64 peak = ProcessMemory::peakResidentBytes() - before;
    const qint64 kept = ProcessMemory::residentBytes() - before;
    qInfo("peak %lld MiB over the start, %lld MiB still held", peak / kMiB, kept / kMiB);
    // Every dropped backlog is freed while the others still grow.
    const qint64 slack = ProcessMemory::kAllocatorSlackBytes + ProcessMemory::kAllocatorQuarantineBytes;
    // If each client could fill its own 10 MiB, 99 of them would hold 990 MiB. Staying under 96
    // MiB plus the allocator's slack needs a bound on all backlogs together.
    QVERIFY2(peak < 96 * kMiB + slack, qPrintable(QString::number(peak / kMiB)));
    QVERIFY2(kept < 32 * kMiB + slack, qPrintable(QString::number(kept / kMiB)));
    // One line for the first client dropped from each peer, the rest summed up.
    QCOMPARE(capture.count("KovTcpServer kicking slow client"), 1);
}

void TestTelemetryTcpForwardService::clientGoneAtOnceIsLoggedWithItsAddress()
{
    constexpr int kClients = 90;
    configure(true, m_port, 100); // the most the settings allow: every client is taken
    LogCapture log;
    {
        // The inner scope destroys the service while the log capture outside it goes on, so lines
        // written at shutdown are checked too.
        Forwarder forwarder;
        TelemetryTcpForwardService &service = forwarder.service;
        QVERIFY(applyAndWait(service, m_port));

        // Clients that reset the connection the moment it is made: gone before the server takes them.
        for (int i = 0; i < kClients; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_port);
            // Kept and checked only after the close, because a failing QVERIFY returns at once and
            // would leave the descriptor open.
            const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
            // Lingering switched on with a time of zero makes close() send a reset instead of an
            // orderly end.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
            QVERIFY(connected);
        }
        // Taken after all of them: once it gets frames, the server has seen every one.
        TestClient last;
        // Not admit(): some reset clients may still be counted for a moment, so there is no fixed
        // number to wait for.
        QVERIFY(last.connectTo(m_port));
        const QByteArray frame = toStation(0x22);
        // The comma expression sends the frame again on each retry, because frames sent before the
        // server has taken this client are lost to it.
        QTRY_VERIFY2_WITH_TIMEOUT((forwarder.processer.handleSerialLinkData(frame, nullptr), !last.received.isEmpty()),
                                  qPrintable(log.texts().join(QLatin1Char('\n'))), kWaitMs);
    }
    // The service is gone, and with it the summaries of the lines held back.
    const QStringList lines = log.matching(QStringLiteral("KovTcpServer client"));
    // Without this the loop below would also pass on an empty list.
    QVERIFY(log.count("KovTcpServer client connected") > 0);
    for (const QString &line : lines) {
        // Fields count from zero, so this is the fifth word of the line. A port of 0 is what a
        // socket reports once it no longer knows its peer, so the address must have been taken
        // while it was still known.
        const QString peer = line.section(QLatin1Char(' '), 4, 4);
        QVERIFY2(peer.startsWith(QStringLiteral("127.0.0.1:")) && !peer.endsWith(QStringLiteral(":0")),
                 qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestTelemetryTcpForwardService)
#include "tst_telemetrytcpforwardservice.moc"
