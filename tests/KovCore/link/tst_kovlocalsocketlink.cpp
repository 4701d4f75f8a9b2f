/*
 * Runs a local socket link against servers that the tests set up, and checks opening, traffic both
 * ways, closing, loss of the server, reopening and destruction. The link object lives in the
 * test's thread while a worker reads in another one: received bytes go to the registered handler
 * there and are then emitted as dataReceived in the test's thread. Opening and closing finish
 * later than the calls that ask for them, so a test waits for openLinkResp or linkClosed before it
 * relies on the new state. A peer socket is fetched from the server once the link reports that it
 * is open.
 */
#include "KovCore/link/KovLocalSocketLink.h"
#include "KovCore/link/KovLocalSocketLinkConfig.h"
#include "KovCore/link/KovTcpSocketLinkConfig.h"

#include "tests/KovCore/link/StalledPeerFlood.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An upper limit and not a delay: a wait ends as soon as the expected event happens, so a large
// value costs time only in a failing test.
constexpr int kWaitMs = 15000;

// The process id keeps test programs that run at the same time apart, and the counter keeps calls
// within one program apart: process 4711 gets names ending in -4711-1, then -4711-2.
QString uniqueServerName()
{
    static int counter = 0;
    return QStringLiteral("velmora-linkb-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

std::shared_ptr<KovLinkAbstractConfig> localConfig(const QString &name)
{
    auto config = std::make_shared<KovLocalSocketLinkConfig>();
    config->setServerName(name);
    return config;
}

// What the handler saw, in order, and whether it always ran outside the test's thread.
struct HandlerLog
{
    // Guards bytes, which the link's thread extends while the test's thread reads it through
    // received().
    QMutex mutex;
    QByteArray bytes;
    // One call in the application's thread turns this false for good. It is also true when no call
    // was made, so it means something only once bytes have arrived.
    bool inLinkThread = true;

    ReceivedDataHandleFunc func()
    {
        return [this](const QByteArray &data) {
            QMutexLocker lock(&mutex);
            bytes += data;
            inLinkThread = inLinkThread && QThread::currentThread() != QCoreApplication::instance()->thread();
        };
    }
    QByteArray received()
    {
        QMutexLocker lock(&mutex);
        return bytes;
    }
};

// A connection may already be pending, and waiting for a new one would then run into the timeout,
// so the wait is skipped in that case. Returns null if no connection comes in time. The socket is
// a child of the server and dies with it unless it is deleted earlier.
QLocalSocket *acceptOne(QLocalServer &server)
{
    if (!server.hasPendingConnections() && !server.waitForNewConnection(kWaitMs))
        return nullptr;
    return server.nextPendingConnection();
}

} // namespace

class TestKovLocalSocketLink : public QObject
{
    Q_OBJECT

private slots:
    void configKey_data();
    void configKey();
    void exchangesBytesWithServer();
    void handlerChangesReachRunningWorker();
    void missingServerFails();
    void serverGoingAwayIsReportedAndLinkReopens();
    void destroyRightAfterOpen();
    void peerThatNeverReadsIsCappedAndRefused();
};

void TestKovLocalSocketLink::configKey_data()
{
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QString>("key");
    // The space, the capitals and the slash all reach the key unchanged, so names are neither
    // escaped nor normalised.
    QTest::newRow("name kept as set") << QStringLiteral("Fc Link/1") << QStringLiteral("localsocket:Fc Link/1");
    QTest::newRow("empty name") << QString() << QStringLiteral("localsocket:");
}

void TestKovLocalSocketLink::configKey()
{
    QFETCH(QString, serverName);
    QFETCH(QString, key);
    KovLocalSocketLinkConfig config;
    config.setServerName(serverName);
    QCOMPARE(config.linkType(), KovLinkAbstractConfig::LocalSocket);
    QCOMPARE(config.linkKey(), key);

    KovLocalSocketLinkConfig copy;
    copy.copyFrom(&config);
    QCOMPARE(copy.linkKey(), key);
    KovTcpSocketLinkConfig otherKind(QHostAddress(QHostAddress::LocalHost), 1);
    copy.copyFrom(&otherKind); // another kind of settings leaves the copy as it was
    copy.copyFrom(nullptr);
    QCOMPARE(copy.serverName(), serverName);
}

void TestKovLocalSocketLink::exchangesBytesWithServer()
{
    QLocalServer server;
    const QString name = uniqueServerName();
    QVERIFY(server.listen(name));

    KovLocalSocketLink link;
    HandlerLog handler;
    link.registerRecvdDataHandleFunc(handler.func());
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy closed(&link, &KovAbstractLink::linkClosed);
    // The handler has seen every chunk before it is re-emitted in the front object's thread.
    QByteArray emitted;
    bool handlerFirst = true;
    // With this as context the lambda runs in the test's thread, so emitted needs no lock. The
    // handler may be ahead, holding both frames while only the first has been emitted, which is
    // why a prefix is compared and not the whole.
    connect(&link, &KovAbstractLink::dataReceived, this, [&](const QByteArray &data) {
        emitted += data;
        handlerFirst = handlerFirst && handler.received().startsWith(emitted);
    });

    // Refused and not queued: if these bytes were kept, the peer would later receive more than "to
    // server".
    QVERIFY(!link.sendData("too early"));
    link.open();
    QVERIFY(!link.workerIsReady()); // open without settings does nothing
    link.open(localConfig(name));
    QVERIFY(opened.wait(kWaitMs));
    QCOMPARE(opened.at(0).at(0).toBool(), true);
    QVERIFY(link.isOpen());
    std::unique_ptr<QLocalSocket> peer(acceptOne(server));
    QVERIFY(peer);

    // The flush sends the first frame off before the second is written. A stream keeps no borders
    // between writes, so the joined bytes are compared and not single chunks.
    peer->write("frame one;");
    peer->flush();
    peer->write("frame two;");
    QTRY_COMPARE_WITH_TIMEOUT(emitted, QByteArray("frame one;frame two;"), kWaitMs);
    QCOMPARE(handler.received(), emitted);
    QVERIFY(handlerFirst);
    QVERIFY(handler.inLinkThread);

    QVERIFY(link.sendData("to server"));
    QByteArray atPeer;
    // readAll empties the socket's buffer, so the pieces are collected over the retries. The macro
    // runs the event loop between tries, which lets the peer receive.
    QTRY_VERIFY_WITH_TIMEOUT((atPeer += peer->readAll()) == "to server", kWaitMs);

    link.close();
    QVERIFY(closed.wait(kWaitMs));
    QVERIFY(!link.isOpen());
    QVERIFY(!link.sendData("after close"));
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QLocalSocket::UnconnectedState, kWaitMs);
    // Counted once the peer has disconnected too, so that the end of both sides still gives a
    // single notice.
    QCOMPARE(closed.count(), 1);
}

void TestKovLocalSocketLink::handlerChangesReachRunningWorker()
{
    QLocalServer server;
    const QString name = uniqueServerName();
    QVERIFY(server.listen(name));
    KovLocalSocketLink link;
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy emitted(&link, &KovAbstractLink::dataReceived);
    link.open(localConfig(name));
    QVERIFY(opened.wait(kWaitMs));
    std::unique_ptr<QLocalSocket> peer(acceptOne(server));
    QVERIFY(peer);

    HandlerLog handler;
    // The worker is already running and connected, so the handler has to reach it without a
    // reopen.
    link.registerRecvdDataHandleFunc(handler.func());
    peer->write("while registered");
    QTRY_COMPARE_WITH_TIMEOUT(handler.received(), QByteArray("while registered"), kWaitMs);

    link.unregisterRecvdDataHandleFunc();
    peer->write("after unregister");
    // The second emission shows that the chunk has passed through the link, so the unchanged log
    // below means the handler was really skipped and is not merely late. The first chunk was
    // received before the second was written, so the two cannot merge.
    QTRY_COMPARE_WITH_TIMEOUT(emitted.count(), 2, kWaitMs);
    QCOMPARE(emitted.at(1).at(0).toByteArray(), QByteArray("after unregister"));
    QCOMPARE(handler.received(), QByteArray("while registered"));
}

void TestKovLocalSocketLink::missingServerFails()
{
    KovLocalSocketLink link;
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy closed(&link, &KovAbstractLink::linkClosed);
    link.open(localConfig(uniqueServerName()));
    QVERIFY(opened.wait(kWaitMs));
    QCOMPARE(opened.at(0).at(0).toBool(), false);
    QVERIFY(!link.isOpen());
    QVERIFY(!link.sendData("nobody there"));
    link.close();
    // Closing a link that never opened gives no notice. Silence is the expected result, so this
    // wait runs its full 300 ms, hence the short time.
    QVERIFY(!closed.wait(300));
}

void TestKovLocalSocketLink::serverGoingAwayIsReportedAndLinkReopens()
{
    const QString name = uniqueServerName();
    auto server = std::make_unique<QLocalServer>();
    QVERIFY(server->listen(name));

    KovLocalSocketLink link;
    HandlerLog handler;
    link.registerRecvdDataHandleFunc(handler.func());
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    QSignalSpy closed(&link, &KovAbstractLink::linkClosed);
    link.open(localConfig(name));
    QVERIFY(opened.wait(kWaitMs));
    // A plain pointer, because the server owns the connection and deleting the server below
    // deletes it too.
    QLocalSocket *peer = acceptOne(*server);
    QVERIFY(peer);

    peer->write("last words");
    // Moves the bytes out of the socket's own buffer before the server and the socket are deleted.
    peer->flush();
    server.reset(); // the server and its connection go away
    QVERIFY(closed.wait(kWaitMs));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!link.isOpen());
    // Bytes sent before the loss are still delivered: by the time linkClosed arrives, the handler
    // has them all.
    QCOMPARE(handler.received(), QByteArray("last words"));
    QVERIFY(!link.sendData("into the void"));

    server = std::make_unique<QLocalServer>();
    QVERIFY(server->listen(name));
    link.open(localConfig(name));
    // The spy still holds the answer to the first open, so the second one is at index 1.
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 2, kWaitMs);
    QCOMPARE(opened.at(1).at(0).toBool(), true);
    peer = acceptOne(*server);
    QVERIFY(peer);
    QVERIFY(link.sendData("back again"));
    QByteArray atPeer;
    QTRY_VERIFY_WITH_TIMEOUT((atPeer += peer->readAll()) == "back again", kWaitMs);
}

void TestKovLocalSocketLink::destroyRightAfterOpen()
{
    QLocalServer server;
    const QString name = uniqueServerName();
    QVERIFY(server.listen(name));

    // Destroyed while the thread starts, while the open is queued, and once it is open.
    for (int stage = 0; stage < 3; ++stage) {
        auto link = std::make_unique<KovLocalSocketLink>();
        QSignalSpy ready(link.get(), &KovAbstractLink::ready);
        QSignalSpy opened(link.get(), &KovAbstractLink::openLinkResp);
        link->open(localConfig(name));
        if (stage >= 1)
            QVERIFY(ready.wait(kWaitMs));
        // The answer may have come while the loop above waited for ready, and wait() notices only
        // later signals, so the count is looked at first.
        if (stage >= 2)
            QVERIFY(opened.count() == 1 || opened.wait(kWaitMs));
        QElapsedTimer clock;
        clock.start();
        link.reset();
        // Destruction has to end within 3 seconds at every stage, whether the thread is still
        // starting, about to connect or already connected.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QStringLiteral("took %1 ms").arg(clock.elapsed())));
    }
}

void TestKovLocalSocketLink::peerThatNeverReadsIsCappedAndRefused()
{
    QTemporaryDir dir;
    // A full path serves as the server name here. The directory object is declared first, so it is
    // removed last, after the link and the peer are gone.
    const QString path = dir.filePath(QStringLiteral("peer"));
    NeverReadingPeer peer;
    QVERIFY(peer.listenLocal(path));
    KovLocalSocketLink link;
    QSignalSpy opened(&link, &KovAbstractLink::openLinkResp);
    link.open(localConfig(path));
    QVERIFY(opened.wait(kWaitMs));
    QVERIFY(opened.first().first().toBool());
    QVERIFY(peer.accept(kWaitMs));
    // The flood needs both ends in place, so the link's positive answer and the peer's accept are
    // checked before it starts.
    StalledPeerFlood::check(link, peer, "local socket");
}

QTEST_GUILESS_MAIN(TestKovLocalSocketLink)
#include "tst_kovlocalsocketlink.moc"
