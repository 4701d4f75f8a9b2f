/*
 * Exercises a TCP link end to end over loopback sockets: settings, connecting, exchanging bytes,
 * closing, reopening, and the ways a connection can fail. The link works on a thread of its own,
 * so the tests start an operation and then run the event loop until a signal spy or a retried
 * check sees the result. Received bytes come back through a handler called off the test's thread,
 * which is why they are gathered under a mutex. A listener that leaves connection attempts
 * unanswered holds the link in the middle of connecting for the cancel, timeout and destruction
 * tests.
 */
#include "KovCore/link/KovTcpSocketLink.h"
#include "KovCore/link/KovTcpSocketLinkConfig.h"

#include "tests/KovCore/link/StalledPeerFlood.h"
#include "tests/support/TestNet.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// Upper bound for a wait, not a delay: waits end as soon as their condition holds, so only a
// failing test takes this long.
constexpr int kWaitMs = 15000;

// Bytes the link's handler received, and the threads it was called in.
struct HandlerLog
{
    // Guards both fields below, because the handler writes them from another thread while the test
    // polls.
    QMutex mutex;
    QByteArray bytes;
    QSet<QThread *> threads;

    // The returned function keeps a pointer to this log rather than a copy, so what it gathers is
    // visible through received().
    ReceivedDataHandleFunc func()
    {
        return [this](const QByteArray &data) {
            QMutexLocker lock(&mutex);
            bytes += data;
            threads.insert(QThread::currentThread());
        };
    }
    // Returns a copy made under the lock, so the caller can compare it while more bytes arrive.
    QByteArray received()
    {
        QMutexLocker lock(&mutex);
        return bytes;
    }
};

// Each call makes a new object, so comparing the returned pointers tells one open request's
// settings from another's, even for equal ports.
std::shared_ptr<KovLinkAbstractConfig> tcpConfig(quint16 port)
{
    return std::make_shared<KovTcpSocketLinkConfig>(QHostAddress(QHostAddress::LocalHost), port);
}

// A listening socket whose accept queue is full: further connection attempts get no answer at all,
// so a client stays in the middle of connecting.
class SilentListener
{
public:
    SilentListener()
    {
        // Any failure in this constructor leaves m_port at 0, which the tests check before using
        // the listener.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // sin_port is still 0 here, so bind takes a free port and getsockname writes the chosen
        // one back into addr. The backlog of 0 keeps the accept queue as short as the system
        // allows.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        // Nothing calls accept on m_fd, so connections that enter the queue stay there and keep it
        // full.
        for (auto &filler : m_fillers) {
            filler = std::make_unique<QTcpSocket>();
            filler->connectToHost(QHostAddress::LocalHost, m_port);
        }
        QTest::qWait(100); // let the fillers take the queue before anyone else knocks
    }
    ~SilentListener()
    {
        // Runs even when the port is 0, since the socket may have been created before a later step
        // failed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    // Held for the listener's whole life: destroying these sockets would end the connections that
    // fill the queue.
    std::unique_ptr<QTcpSocket> m_fillers[3];
};

} // namespace

class TestKovTcpSocketLink : public QObject
{
    Q_OBJECT

private slots:
    void configKeyAndCopies();
    void exchangesBytesWithServer();
    void openWithoutSettingsDoesNothing();
    void refusedConnectionFails();
    void openWhileOpenAnswersAtOnce();
    void serverGoingAwayIsReportedAndLinkReopens();
    void closeWhileConnectingCancels();
    void unansweredConnectTimesOut();
    void destroyWhileConnectingReturnsPromptly();
    void peerThatNeverReadsIsCappedAndRefused();
};

void TestKovTcpSocketLink::configKeyAndCopies()
{
    auto source = std::make_unique<KovTcpSocketLinkConfig>(QHostAddress(QStringLiteral("127.0.0.1")), 2019);
    QCOMPARE(source->linkType(), KovLinkAbstractConfig::TcpSocket);
    QCOMPARE(source->linkKey(), QStringLiteral("tcp:127.0.0.1:2019"));

    // A copy held by a shared pointer outlives its source and is released once.
    auto copy = std::make_shared<KovTcpSocketLinkConfig>(source.get());
    source.reset();
    QCOMPARE(copy->linkKey(), QStringLiteral("tcp:127.0.0.1:2019"));

    // Starts with a different address and port, so the checks below pass only if copyFrom replaces
    // both.
    KovTcpSocketLinkConfig other(QHostAddress(QStringLiteral("192.168.1.7")), 5760);
    other.copyFrom(copy.get());
    QCOMPARE(other.address(), QHostAddress(QStringLiteral("127.0.0.1")));
    QCOMPARE(other.port(), quint16(2019));
}

void TestKovTcpSocketLink::exchangesBytesWithServer()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    KovTcpSocketLink link;
    HandlerLog handler;
    link.registerRecvdDataHandleFunc(handler.func());
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy closed(&link, &KovAbstractLink::linkClosed);
    QSignalSpy emitted(&link, &KovAbstractLink::dataReceived);

    QVERIFY(!link.sendData("too early")); // no worker yet
    const auto config = tcpConfig(server.serverPort());
    link.open(config);
    QVERIFY(opened.wait(kWaitMs));
    QCOMPARE(opened.at(0).at(0).toBool(), true);
    QVERIFY(link.isOpen());
    QCOMPARE(link.linkConfig(), config);
    // The connection may already have come in while the spy ran the event loop; waiting for a new
    // one then would wait for a second connection that never comes.
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(kWaitMs));
    // The server is the socket's parent, but peer is declared later and so destroyed first, which
    // takes it off the server's list of children.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    QVERIFY(peer);

    peer->write("from device");
    QTRY_COMPARE_WITH_TIMEOUT(handler.received(), QByteArray("from device"), kWaitMs);
    // The handler notes its thread under the same lock as the bytes, so once the bytes are seen
    // the set is not empty and this check means something.
    QVERIFY(!handler.threads.contains(QThread::currentThread()));
    QCOMPARE(emitted.count(), 0); // a TCP link hands bytes to its handler only

    QVERIFY(link.sendData("to device"));
    QByteArray atPeer;
    // TCP may deliver the text in pieces, so each retry appends what has arrived since the last
    // one.
    QTRY_VERIFY_WITH_TIMEOUT((atPeer += peer->readAll()) == "to device", kWaitMs);

    link.close();
    QVERIFY(closed.wait(kWaitMs));
    QVERIFY(!link.isOpen());
    QVERIFY(!link.sendData("after close")); // never reported as sent
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(closed.count(), 1);
}

void TestKovTcpSocketLink::openWithoutSettingsDoesNothing()
{
    KovTcpSocketLink link;
    QSignalSpy ready(&link, &KovAbstractLink::ready);
    link.open();
    QVERIFY(!link.workerIsReady());
    QVERIFY(!ready.wait(300));

    // start() runs the thread without connecting: sending is refused, not silently dropped.
    QVERIFY(link.start());
    QTRY_VERIFY_WITH_TIMEOUT(link.workerIsReady(), kWaitMs);
    QVERIFY(!link.sendData("nobody there"));
}

void TestKovTcpSocketLink::refusedConnectionFails()
{
    KovTcpSocketLink link;
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy closed(&link, &KovAbstractLink::linkClosed);
    link.open(tcpConfig(TestNet::freeTcpPort()));
    QVERIFY(opened.wait(kWaitMs));
    QCOMPARE(opened.at(0).at(0).toBool(), false);
    QCOMPARE(link.lastOpenError(), QStringLiteral("tcp: Connection refused"));
    QVERIFY(!link.isOpen());
    link.close();
    QVERIFY(!closed.wait(300)); // a link that never opened has nothing to report closed
}

void TestKovTcpSocketLink::openWhileOpenAnswersAtOnce()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    KovTcpSocketLink link;
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    const auto first = tcpConfig(server.serverPort());
    link.open(first);
    QVERIFY(opened.wait(kWaitMs));
    QVERIFY(link.isOpen());

    // Nobody listens on this port, so a true answer can only mean the link was already open and
    // made no new attempt.
    link.open(tcpConfig(TestNet::freeTcpPort()));
    QVERIFY(opened.wait(kWaitMs));
    QCOMPARE(opened.at(1).at(0).toBool(), true);
    QCOMPARE(link.linkConfig(), first); // settings of an open link stay
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(kWaitMs));
    QVERIFY(server.nextPendingConnection());
    QVERIFY(!server.hasPendingConnections());
}

void TestKovTcpSocketLink::serverGoingAwayIsReportedAndLinkReopens()
{
    auto server = std::make_unique<QTcpServer>();
    QVERIFY(server->listen(QHostAddress::LocalHost, 0));
    const quint16 port = server->serverPort();

    KovTcpSocketLink link;
    HandlerLog handler;
    link.registerRecvdDataHandleFunc(handler.func());
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy closed(&link, &KovAbstractLink::linkClosed);
    link.open(tcpConfig(port));
    QVERIFY(opened.wait(kWaitMs));
    QVERIFY(server->hasPendingConnections() || server->waitForNewConnection(kWaitMs));
    // Owned by the server, so server.reset() below deletes it too; the pointer must not be used
    // again until it is reassigned.
    QTcpSocket *peer = server->nextPendingConnection();

    // Last words, then the whole server goes.
    peer->write("last words");
    // Hands the bytes to the system now, because destroying the socket discards whatever is still
    // in its write buffer.
    peer->flush();
    server.reset();
    QVERIFY(closed.wait(kWaitMs));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!link.isOpen());
    // Checked without retrying: the last bytes must have reached the handler by the time the
    // closure is reported.
    QCOMPARE(handler.received(), QByteArray("last words"));
    QVERIFY(!link.sendData("into the void"));

    // Nobody listens yet: the reopen fails cleanly.
    link.open(tcpConfig(port));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, kWaitMs);
    QCOMPARE(opened.at(1).at(0).toBool(), false);

    server = std::make_unique<QTcpServer>();
    QVERIFY(server->listen(QHostAddress::LocalHost, port));
    link.open(tcpConfig(port));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 3, kWaitMs);
    QCOMPARE(opened.at(2).at(0).toBool(), true);
    QVERIFY(link.isOpen());
    QVERIFY(server->hasPendingConnections() || server->waitForNewConnection(kWaitMs));
    peer = server->nextPendingConnection();
    QVERIFY(link.sendData("back again"));
    QByteArray atPeer;
    QTRY_VERIFY_WITH_TIMEOUT((atPeer += peer->readAll()) == "back again", kWaitMs);
    // Still the one closure from the server's exit; the failed reopen added none.
    QCOMPARE(closed.count(), 1);
}

void TestKovTcpSocketLink::closeWhileConnectingCancels()
{
    SilentListener listener;
    QVERIFY(listener.port() != 0);
    KovTcpSocketLink link;
    QSignalSpy ready(&link, &KovAbstractLink::ready);
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy closed(&link, &KovAbstractLink::linkClosed);
    link.open(tcpConfig(listener.port()));
    QVERIFY(ready.wait(kWaitMs));

    // The link thread keeps serving requests while the attempt hangs.
    link.close();
    QVERIFY(opened.wait(kWaitMs));
    // A cancelled attempt is answered as a failed open, and not as a closed link, since it never
    // opened.
    QCOMPARE(opened.at(0).at(0).toBool(), false);
    QVERIFY(!link.isOpen());
    QCOMPARE(closed.count(), 0);
}

void TestKovTcpSocketLink::unansweredConnectTimesOut()
{
    SilentListener listener;
    QVERIFY(listener.port() != 0);
    KovTcpSocketLink link;
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QElapsedTimer clock;
    clock.start();
    link.open(tcpConfig(listener.port()));
    // Waits longer than the link's own limit, so the link has to give up before the spy does.
    QVERIFY(opened.wait(KovTcpSocketLinkWorker::kConnectTimeoutMs + kWaitMs));
    QCOMPARE(opened.at(0).at(0).toBool(), false);
    // The lower bound tells a timeout from a quick refusal, which would also answer false. The 100
    // ms allow for a timer firing slightly early.
    QVERIFY(clock.elapsed() >= KovTcpSocketLinkWorker::kConnectTimeoutMs - 100);
}

void TestKovTcpSocketLink::destroyWhileConnectingReturnsPromptly()
{
    SilentListener listener;
    QVERIFY(listener.port() != 0);

    // Right after open (thread still starting) and while the connect hangs.
    for (bool waitForWorker : {false, true}) {
        auto link = std::make_unique<KovTcpSocketLink>();
        QSignalSpy ready(link.get(), &KovAbstractLink::ready);
        link->open(tcpConfig(listener.port()));
        if (waitForWorker)
            QVERIFY(ready.wait(kWaitMs));
        QElapsedTimer clock;
        clock.start();
        // The clock covers the destructor alone. In the first pass no events are processed between
        // open and this point.
        link.reset();
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    }
}

void TestKovTcpSocketLink::peerThatNeverReadsIsCappedAndRefused()
{
    NeverReadingPeer peer;
    const quint16 port = peer.listenTcp();
    QVERIFY(port != 0);
    KovTcpSocketLink link;
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    link.open(tcpConfig(port));
    QVERIFY(opened.wait(kWaitMs));
    QVERIFY(opened.first().first().toBool());
    QVERIFY(peer.accept(kWaitMs));
    StalledPeerFlood::check(link, peer, "tcp");
}

QTEST_GUILESS_MAIN(TestKovTcpSocketLink)
#include "tst_kovtcpsocketlink.moc"
