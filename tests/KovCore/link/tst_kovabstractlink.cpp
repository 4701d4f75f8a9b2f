/*
 * Runs the same life cycle tests on a serial and a UDP link, each talking to a real peer, to pin
 * down what start, open, close, stop and destruction do when they overlap. A link does its work in
 * a worker on another thread, and its ready, answer and closed signals reach the test once the
 * test thread processes events. Several tests hold events back on purpose to create a certain
 * order. LinkRig builds the peer, the link and settings that work or fail. Bytes from the link are
 * read back with peerRead, and bytes to the link arrive in the shared recorder.
 */
#include "LinkRecorder.h"
#include "tests/support/SocatPty.h"
#include "tests/support/TestNet.h"
#include "KovCore/link/KovSerialPortLink.h"
#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QSerialPort>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

// An upper bound for a busy machine. The waits end as soon as their condition holds, so a passing
// run does not take this long.
constexpr int kWaitMs = 15000;

// One link of either kind with a real peer on the other end: a socat pseudo-terminal pair for the
// serial link, a loopback UDP socket for the UDP link.
class LinkRig
{
public:
    // Any text other than "serial" gives a UDP rig.
    explicit LinkRig(const QString &kind) : m_serial(kind == QLatin1String("serial")) {}

    // Has to succeed before any other member is used, since link() and the settings functions
    // dereference what it creates. On failure it fills in the error text and leaves the rig
    // without a link.
    bool prepare(QString *error)
    {
        if (m_serial) {
            m_pty = std::make_unique<SocatPty>();
            if (!m_pty->start()) {
                *error = m_pty->errorString();
                return false;
            }
            // The peer holds end B of the pair and the link is given end A, so what one writes the
            // other reads.
            m_serialPeer = std::make_unique<QSerialPort>(m_pty->devicePathB());
            if (!m_serialPeer->open(QIODevice::ReadWrite)) {
                *error = m_serialPeer->errorString();
                return false;
            }
        } else {
            m_udpPeer = std::make_unique<QUdpSocket>();
            // Port 0 lets the system pick a free one; goodConfig asks the socket for the number
            // afterwards.
            if (!m_udpPeer->bind(QHostAddress::LocalHost, 0)) {
                *error = m_udpPeer->errorString();
                return false;
            }
            // Loopback drops datagrams that find the queue full; bursts from several sending
            // threads outrun a reader with the kernel's default queue on a busy machine.
            m_udpPeer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(4 * 1024 * 1024));
            m_recvPort = TestNet::freeUdpPort();
        }
        recreateLink();
        return true;
    }

    void recreateLink()
    {
        // The old link goes before the new one is made, so the two do not compete for the same
        // device or port. References obtained from link() earlier are dangling after this.
        m_link.reset();
        if (m_serial) {
            m_link = std::make_unique<KovSerialPortLink>();
            // Registered before the link is opened, so no early bytes are missed. The recorder is
            // kept when the link is replaced, together with anything an earlier link delivered.
            m_link->registerRecvdDataHandleFunc(LinkRecorder::dataFunc(rec));
        } else {
            // The datagram handler exists on the UDP class alone, so the typed pointer is needed
            // before it is moved into the base pointer.
            auto link = std::make_unique<KovUdpSocketLink>();
            link->registerRecvdDatagramHandleFunc(LinkRecorder::datagramFunc(rec));
            m_link = std::move(link);
        }
    }

    KovAbstractLink &link() { return *m_link; }
    void destroyLink() { m_link.reset(); }

    // Settings that reach the peer.
    std::shared_ptr<KovLinkAbstractConfig> goodConfig() const
    {
        if (m_serial) {
            auto config = std::make_shared<KovSerialPortLinkConfig>();
            config->setPortName(m_pty->devicePathA());
            return config;
        }
        // The first port is where the link sends, the second where it listens, which is the port
        // peerWrite aims at.
        auto config = std::make_shared<KovUdpSocketLinkConfig>(m_udpPeer->localPort(), m_recvPort);
        // The peer is bound to loopback alone, so the link's sends have to go to that address to
        // arrive.
        config->setBroadcastAddress(QStringLiteral("127.0.0.1"));
        return config;
    }

    // Settings whose open fails: a missing device, a port another socket holds exclusively.
    std::shared_ptr<KovLinkAbstractConfig> badConfig()
    {
        if (m_serial) {
            auto config = std::make_shared<KovSerialPortLinkConfig>();
            config->setPortName(m_pty->linkPathA() + QStringLiteral(".missing"));
            return config;
        }
        // Kept in a member, because the port is blocked just as long as this socket lives. Each
        // call replaces the holder and frees the port of the settings returned before.
        m_holder = std::make_unique<QUdpSocket>();
        m_holder->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
        return std::make_shared<KovUdpSocketLinkConfig>(m_udpPeer->localPort(), m_holder->localPort());
    }

    // True means that all bytes left the peer, not that the link has them; tests wait on the
    // recorder for that.
    bool peerWrite(const QByteArray &bytes)
    {
        if (!m_serial)
            return m_udpPeer->writeDatagram(bytes, QHostAddress::LocalHost, m_recvPort) == bytes.size();
        if (m_serialPeer->write(bytes) != bytes.size())
            return false;
        // Writing to a serial port only fills its buffer. The waits push the bytes out without an
        // event loop.
        QDeadlineTimer deadline(kWaitMs);
        while (m_serialPeer->bytesToWrite() > 0 && !deadline.hasExpired())
            m_serialPeer->waitForBytesWritten(200);
        return m_serialPeer->bytesToWrite() == 0;
    }

    // Everything the peer received, waiting until it holds at least size bytes.
    QByteArray peerRead(qsizetype size)
    {
        // At the deadline it returns what there is, so a lost byte shows as a failed comparison
        // and not as a hang. The bytes add up over calls and are not cleared: a second call gets
        // the earlier ones again, and anything sent by mistake before shows up too.
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            if (m_serial) {
                m_peerBytes += m_serialPeer->readAll();
            } else {
                // Takes all waiting datagrams before it blocks, since one wake-up can stand for
                // several.
                while (m_udpPeer->hasPendingDatagrams())
                    m_peerBytes += m_udpPeer->receiveDatagram().data();
            }
            if (m_peerBytes.size() >= size || deadline.hasExpired())
                return m_peerBytes;
            if (m_serial)
                m_serialPeer->waitForReadyRead(200);
            else
                m_udpPeer->waitForReadyRead(200);
        }
    }

    std::shared_ptr<LinkRecorder> rec = LinkRecorder::create();

private:
    bool m_serial = false;
    std::unique_ptr<SocatPty> m_pty;
    std::unique_ptr<QSerialPort> m_serialPeer;
    std::unique_ptr<QUdpSocket> m_udpPeer;
    std::unique_ptr<QUdpSocket> m_holder;
    quint16 m_recvPort = 0;
    QByteArray m_peerBytes;
    // Declared last and therefore destroyed first, while the recorder, the peer and the terminal
    // pair still exist.
    std::unique_ptr<KovAbstractLink> m_link;
};

// The spy must exist, and be empty, before the open it watches. An answer that is already there is
// accepted without waiting, as wait() would sit out its time for another one. Exactly one answer
// is required, so a double answer fails here.
bool waitForAnswer(QSignalSpy &openSpy, bool expected)
{
    return (openSpy.size() > 0 || openSpy.wait(kWaitMs)) && openSpy.size() == 1
           && openSpy.at(0).at(0).toBool() == expected;
}

// The base class does not offer this query, hence the casts. Anything that is not a serial link is
// taken to be UDP.
bool workerReady(KovAbstractLink &link)
{
    if (auto *serial = qobject_cast<KovSerialPortLink *>(&link))
        return serial->workerIsReady();
    return qobject_cast<KovUdpSocketLink *>(&link)->workerIsReady();
}

} // namespace

// A macro and not a function, because QVERIFY2 leaves just the function it is expanded in, and
// here that must be the test. The rig is declared outside the inner braces so that it lives until
// the test ends. The test's data needs a "kind" column.
#define PREPARE_RIG(rig)                                                                                               \
    QFETCH(QString, kind);                                                                                             \
    LinkRig rig(kind);                                                                                                 \
    {                                                                                                                  \
        QString rigError;                                                                                              \
        QVERIFY2(rig.prepare(&rigError), qPrintable(rigError));                                                        \
    }

class TestKovAbstractLink : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    // QtTest finds data by the slot's name, so each test needs a forwarder of its own to share the
    // two kinds.
    void sendNeedsAnOpenDevice_data() { kinds_data(); }
    void sendNeedsAnOpenDevice();
    void stopKeepsAnswerAndOpenStartsAgain_data() { kinds_data(); }
    void stopKeepsAnswerAndOpenStartsAgain();
    void pendingOpenUsesLastSettings_data();
    void pendingOpenUsesLastSettings();
    void stopBeforeReadyNoticeThenOpen_data() { kinds_data(); }
    void stopBeforeReadyNoticeThenOpen();
    void closeWhileStartingIsLost_data() { kinds_data(); }
    void closeWhileStartingIsLost();
    void setLinkConfigIgnoredWhileOpen_data() { kinds_data(); }
    void setLinkConfigIgnoredWhileOpen();
    void sendsFromManyThreads_data() { kinds_data(); }
    void sendsFromManyThreads();
    void destroyWhileStarting_data() { kinds_data(); }
    void destroyWhileStarting();
    void settingsReadWhileReplaced();
};

void TestKovAbstractLink::kinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("serial") << QStringLiteral("serial");
    QTest::newRow("udp") << QStringLiteral("udp");
}

void TestKovAbstractLink::sendNeedsAnOpenDevice()
{
    PREPARE_RIG(rig);
    KovAbstractLink &link = rig.link();
    // Without a worker the send is refused with false; nothing is queued for later. The peer's
    // bytes at the end confirm it, as they hold "open" alone.
    QVERIFY(!link.sendData("before start"));

    QSignalSpy readySpy(&link, &KovAbstractLink::ready);
    QVERIFY(link.start());
    QVERIFY(readySpy.wait(kWaitMs));
    QCOMPARE(readySpy.at(0).at(0).toBool(), true);
    // The worker being ready and the device being open are separate states: start brings the
    // first, and sends are still refused until the second.
    QVERIFY(workerReady(link));
    QVERIFY(!link.isOpen());
    QVERIFY(!link.sendData("worker but no device"));

    // start, then open: the answer comes through the running worker.
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    link.open(rig.goodConfig());
    QVERIFY(waitForAnswer(openSpy, true));
    // Opening on a running worker does not start it again, so there is no second ready notice.
    QCOMPARE(readySpy.size(), 1);
    QVERIFY(link.sendData("open"));
    QCOMPARE(rig.peerRead(4), QByteArray("open"));
}

void TestKovAbstractLink::stopKeepsAnswerAndOpenStartsAgain()
{
    PREPARE_RIG(rig);
    KovAbstractLink &link = rig.link();
    QSignalSpy readySpy(&link, &KovAbstractLink::ready);
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    QList<int> readyCountAtAnswer;
    // Notes how many ready notices had come by the time of each answer. A 1 for the first answer
    // proves that ready was reported before it.
    connect(&link, &KovAbstractLink::openLinkResp, this, [&]() { readyCountAtAnswer << int(readySpy.size()); });
    QSignalSpy closedSpy(&link, &KovAbstractLink::linkClosed);

    // No start() before this: open brings up the worker itself.
    link.open(rig.goodConfig());
    QVERIFY(waitForAnswer(openSpy, true));
    QCOMPARE(readyCountAtAnswer, QList<int>{1});

    link.stop();
    // stop() returns with the worker gone, so no wait is needed. isOpen() still says true after
    // it, which means it cannot tell whether a send will be taken.
    QVERIFY(!workerReady(link));
    QVERIFY(link.isOpen()); // ending the loop reports nothing
    QCOMPARE(closedSpy.size(), 0);
    QVERIFY(!link.sendData("stopped"));

    // waitForAnswer wants a single answer, so the first one has to be removed.
    openSpy.clear();
    link.open(rig.goodConfig());
    QVERIFY(waitForAnswer(openSpy, true));
    // The second open started a new worker, with a ready notice of its own.
    QCOMPARE(readySpy.size(), 2);
    QCOMPARE(readyCountAtAnswer.last(), 2);
    QVERIFY(rig.peerWrite("inbound"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec->bytes(), QByteArray("inbound"), kWaitMs);
    QVERIFY(link.sendData("outbound"));
    // Neither "stopped" nor any other leftover reached the peer, or it would stand before this
    // text.
    QCOMPARE(rig.peerRead(8), QByteArray("outbound"));
}

void TestKovAbstractLink::pendingOpenUsesLastSettings_data()
{
    QTest::addColumn<QString>("kind");
    // Two kinds times two moments give four rows. The moments differ inside the link: in one the
    // worker does not run yet, in the other it does but this thread has not been told.
    QTest::addColumn<bool>("secondOnceWorkerIsUp");
    for (const char *kind : {"serial", "udp"}) {
        QTest::addRow("%s, second open while the thread starts", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s, second open after the worker is up, before its notice", kind)
            << QString::fromLatin1(kind) << true;
    }
}

void TestKovAbstractLink::pendingOpenUsesLastSettings()
{
    QFETCH(bool, secondOnceWorkerIsUp);
    PREPARE_RIG(rig);
    KovAbstractLink &link = rig.link();
    QSignalSpy readySpy(&link, &KovAbstractLink::ready);
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    // These settings would fail if they were used, so a single answer of true shows that the later
    // ones replaced them.
    link.open(rig.badConfig());
    if (secondOnceWorkerIsUp) {
        // No events are processed here, so the worker's ready notice stays queued to this thread.
        QDeadlineTimer deadline(kWaitMs);
        // Polls instead of waiting on the spy, which would process events and deliver the notice
        // this case needs to keep back.
        while (!workerReady(link) && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY(workerReady(link));
        // Confirms the setup: the worker runs and its notice has not been delivered.
        QCOMPARE(readySpy.size(), 0);
    }
    link.open(rig.goodConfig());
    QVERIFY(waitForAnswer(openSpy, true));
    QCOMPARE(readySpy.size(), 1);

    // A round trip through the worker's queue shows no second answer was on its way.
    QVERIFY(link.sendData("x"));
    QCOMPARE(rig.peerRead(1), QByteArray("x"));
    // peerRead waits on the peer's socket or port without processing this thread's events, so an
    // extra answer could still be queued. It is delivered here, before the count.
    QCoreApplication::processEvents();
    QCOMPARE(openSpy.size(), 1);
}

void TestKovAbstractLink::stopBeforeReadyNoticeThenOpen()
{
    // The first run's ready notice is still queued when the second run starts; the open of the
    // second run must neither be taken by that stale notice nor be answered twice.
    PREPARE_RIG(rig);
    KovAbstractLink &link = rig.link();
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    link.open(rig.goodConfig());
    QDeadlineTimer deadline(kWaitMs);
    while (!workerReady(link) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QVERIFY(workerReady(link));
    // Stops the worker while its notice waits in this thread's queue. The first open ends without
    // an answer.
    link.stop();
    QVERIFY(!workerReady(link));

    link.open(rig.goodConfig());
    QVERIFY(waitForAnswer(openSpy, true));
    QVERIFY(link.sendData("x"));
    QCOMPARE(rig.peerRead(1), QByteArray("x"));
    QCoreApplication::processEvents();
    // One answer for two opens: the stopped one stays silent and the second is answered once.
    QCOMPARE(openSpy.size(), 1);
}

void TestKovAbstractLink::closeWhileStartingIsLost()
{
    PREPARE_RIG(rig);
    KovAbstractLink &link = rig.link();
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy closedSpy(&link, &KovAbstractLink::linkClosed);
    link.open(rig.goodConfig());
    // Follows the open with no events processed between, so the open is still pending. The close
    // is dropped, not remembered: the link opens and no closed signal comes. A caller has to wait
    // for the answer before closing.
    link.close();
    QVERIFY(waitForAnswer(openSpy, true));
    QVERIFY(link.isOpen());
    QVERIFY(link.sendData("still open"));
    QCOMPARE(rig.peerRead(10), QByteArray("still open"));
    QCoreApplication::processEvents();
    QCOMPARE(closedSpy.size(), 0);
}

void TestKovAbstractLink::setLinkConfigIgnoredWhileOpen()
{
    PREPARE_RIG(rig);
    KovAbstractLink &link = rig.link();
    const auto good = rig.goodConfig();
    link.setLinkConfig(good);
    // Compares pointers, so the link holds the same settings object and not a copy.
    QCOMPARE(link.linkConfig(), good);
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    // Without an argument, open uses the settings stored before.
    link.open();
    QVERIFY(waitForAnswer(openSpy, true));

    link.setLinkConfig(rig.badConfig());
    // The call is ignored without an error while the link is open; reading the settings back is
    // how a caller can tell.
    QCOMPARE(link.linkConfig(), good);

    QSignalSpy closedSpy(&link, &KovAbstractLink::linkClosed);
    link.close();
    // Closing finishes on the worker, so the closed signal has to arrive before new settings are
    // accepted.
    QVERIFY(closedSpy.wait(kWaitMs));
    const auto bad = rig.badConfig();
    link.setLinkConfig(bad);
    QCOMPARE(link.linkConfig(), bad);
}

void TestKovAbstractLink::sendsFromManyThreads()
{
    PREPARE_RIG(rig);
    KovAbstractLink &link = rig.link();
    QSignalSpy openSpy(&link, &KovAbstractLink::openLinkResp);
    link.open(rig.goodConfig());
    QVERIFY(waitForAnswer(openSpy, true));

    constexpr int threads = 4;
    constexpr int sendsPerThread = 100;
    // All sends carry the same 16 bytes, so it does not matter which thread comes first, while a
    // send split by another one breaks the repeating pattern. In all 4 x 100 x 16 = 6400 bytes are
    // expected.
    const QByteArray chunk = patternBytes(16);
    // Failures are counted and checked later on the test thread, since a check inside a sender
    // would leave just its lambda.
    std::atomic_int failures{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&]() {
            for (int i = 0; i < sendsPerThread; ++i) {
                if (!link.sendData(chunk))
                    ++failures;
            }
        });
    }
    // The peer is read meanwhile, so a pseudo-terminal never fills up.
    const QByteArray received = rig.peerRead(qsizetype(threads) * sendsPerThread * chunk.size());
    // Joined before the first check: a failed check returns from the test, and destroying a thread
    // that is not joined ends the program.
    for (auto &sender : senders)
        sender.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(received.size(), qsizetype(threads) * sendsPerThread * chunk.size());
    QCOMPARE(received, chunk.repeated(threads * sendsPerThread));
}

void TestKovAbstractLink::destroyWhileStarting()
{
    PREPARE_RIG(rig);
    rig.link().open(rig.goodConfig());
    // The link dies with its open pending and its thread possibly still starting.
    rig.destroyLink();

    // Nothing is left holding the device: a new link opens it and works.
    rig.recreateLink();
    QSignalSpy openSpy(&rig.link(), &KovAbstractLink::openLinkResp);
    rig.link().open(rig.goodConfig());
    QVERIFY(waitForAnswer(openSpy, true));
    QVERIFY(rig.peerWrite("fresh"));
    // The recorder served the destroyed link as well, so an exact match also shows that the old
    // one delivered nothing.
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec->bytes(), QByteArray("fresh"), kWaitMs);
}

void TestKovAbstractLink::settingsReadWhileReplaced()
{
    // Senders on other threads ask for the settings (a vehicle's reply address) while the owner
    // hands over new ones, as a UDP link does on every open. Each replaced settings object dies
    // with its last reference, so an unguarded read touches freed memory.
    KovUdpSocketLink link;
    std::atomic_bool done{false};
    std::atomic_int reads{0};
    std::atomic_int badReads{0};
    std::thread reader([&]() {
        while (!done.load()) {
            // Holds a reference of its own for the length of the check, so the object stays alive
            // even if the owner replaces it meanwhile. Null is accepted, since the reader may run
            // before the first settings are handed over.
            const auto config = link.linkConfig();
            if (config && config->linkType() != KovLinkAbstractConfig::UdpSocket)
                ++badReads;
            ++reads;
        }
    });
    // Ends after 200000 replacements or two seconds, whichever comes first, so slow machines do
    // not stretch the run.
    QDeadlineTimer deadline(2000);
    // The link is never opened here, so each call is accepted and drops the previous object. The
    // port changes with i, for example 9050 for i = 250.
    for (int i = 0; i < 200000 && !deadline.hasExpired(); ++i)
        link.setLinkConfig(std::make_shared<KovUdpSocketLinkConfig>(quint16(9000 + i % 100), quint16(9100)));
    // Must be set before the join, as the reader loops until it sees it.
    done = true;
    reader.join();
    // Guards against an empty pass in which the reader did not read at all.
    QVERIFY(reads.load() > 0);
    QCOMPARE(badReads.load(), 0);
}

// The signals that cross threads need an event loop but no display, which QCoreApplication
// provides.
QTEST_GUILESS_MAIN(TestKovAbstractLink)
#include "tst_kovabstractlink.moc"
