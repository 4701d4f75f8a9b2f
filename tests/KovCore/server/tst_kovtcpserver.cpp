/*
 * Runs a KovTcpServer against real loopback sockets and checks its signals, its list of clients
 * and the bytes that arrive at the other end. Most cases start it on a port chosen by the system,
 * attach signal spies, connect clients, provoke something and wait for the outcome with a time
 * limit, because both sides make progress through the event loop. Ids carry much of the proof:
 * they count up from 1 in order of acceptance, so a case knows which client a report is about. In
 * the backlog cases a client that does not take its data has to go, while one that reads stays.
 */
#include "KovCore/server/KovTcpServer.h"

#include "tests/support/LogCapture.h"
#include "tests/support/StalledTcpClient.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

constexpr int kWaitMs = 15000;

// A loopback client that collects everything the server sends it.
struct TestClient
{
    // The lambdas connected in the constructor hold this, so a TestClient must stay at the address
    // where it was built; a moved one would go on counting into the old object.
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray received;
    int disconnects = 0;

    TestClient()
    {
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(), [this] { received += socket->readAll(); });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, socket.get(), [this] { ++disconnects; });
    }

    bool connectTo(quint16 port)
    {
        socket->connectToHost(QHostAddress::LocalHost, port);
        // True means that the TCP handshake is done, which the system can complete before the
        // server has accepted the socket. Callers therefore go on to wait for a signal, and even a
        // client that is about to be refused gets true here.
        return socket->waitForConnected(kWaitMs);
    }
};

// Starts the server on a free loopback port and tells whether it really listens. Use it on a
// server that is stopped: listening again first reports the stopped state, and that report could
// end the wait with false.
bool startListening(KovTcpServer &server, int maxClients)
{
    QSignalSpy spy(&server, &KovTcpServer::listenStateChanged);
    server.listen(QHostAddress::LocalHost, 0, maxClients);
    if (!spy.wait(kWaitMs) || !spy.last().at(0).toBool())
        return false;
    return server.isListening() && server.serverPort() != 0;
}

quint64 idAt(const QSignalSpy &spy, int row)
{
    return spy.at(row).at(0).toULongLong();
}

} // namespace

class TestKovTcpServer : public QObject
{
    Q_OBJECT

private slots:
    void exchangesDataWithClients();
    void listenFailsOnBusyPort();
    void clientLimit_data();
    void clientLimit();
    void idsAreNeverReused();
    void clientLeavingIsReportedOnce();
    void backlogLimit_data();
    void backlogLimit();
    void stalledReaderIsSwept();
    void allBacklogsTogetherAreCapped();
    void connectCloseLoopLogsAFewLines();
    void destroyWithClientsConnected();
};

void TestKovTcpServer::exchangesDataWithClients()
{
    KovTcpServer server;
    QVERIFY(!server.isListening());
    QCOMPARE(server.serverPort(), quint16(0));
    QVERIFY(startListening(server, 5));

    // Receivers must already find the client in the mirror.
    bool mirrorUpdatedBeforeSignal = false;
    // Connected before the spy because Qt calls slots in the order of connection: once the spy has
    // counted the signal, this lambda has already stored its verdict.
    connect(&server, &KovTcpServer::clientConnected, this, [&](quint64 id, const QString &address, quint16 port) {
        const auto info = server.clientInfo(id);
        mirrorUpdatedBeforeSignal = info && info->address == address && info->port == port && server.clientCount() == 1;
    });
    QSignalSpy connected(&server, &KovTcpServer::clientConnected);
    QSignalSpy received(&server, &KovTcpServer::clientDataReceived);

    TestClient client;
    QVERIFY(client.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWaitMs);
    QCOMPARE(idAt(connected, 0), quint64(1));
    QCOMPARE(connected.at(0).at(1).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(connected.at(0).at(2).value<quint16>(), client.socket->localPort());
    QVERIFY(mirrorUpdatedBeforeSignal);
    QCOMPARE(server.clientInfos().size(), size_t(1));

    client.socket->write("hello server");
    QByteArray fromClient;
    // The text may be reported in pieces, so each poll moves what the spy has gathered into
    // fromClient and removes it, which keeps a piece from being added twice. "hello " and "server"
    // in two signals pass just like one.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 for (; !received.isEmpty(); received.removeFirst()) {
                                     if (received.first().at(0).toULongLong() == 1)
                                         fromClient += received.first().at(1).toByteArray();
                                 }
                                 return fromClient == "hello server";
                             }()),
                             kWaitMs);

    server.broadcastData(QByteArray());
    server.broadcastData("to all;");
    server.sendToClient(1, "to one;");
    // No client has id 42, so both calls must leave client 1 alone: the exact comparison below
    // would show a stray "to nobody;", and the checks after it a wrong kick. The empty broadcast
    // must add nothing either.
    server.sendToClient(42, "to nobody;");
    server.kickClient(42);
    QTRY_COMPARE_WITH_TIMEOUT(client.received, QByteArray("to all;to one;"), kWaitMs);
    QCOMPARE(server.clientCount(), 1);
    QCOMPARE(client.disconnects, 0);
}

void TestKovTcpServer::listenFailsOnBusyPort()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));

    KovTcpServer server;
    QSignalSpy spy(&server, &KovTcpServer::listenStateChanged);
    server.listen(QHostAddress::LocalHost, holder.serverPort(), 5);
    QVERIFY(spy.wait(kWaitMs));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    // A failed listen carries a reason in the second argument, unlike a stop that was asked for,
    // where idsAreNeverReused expects an empty text.
    QVERIFY(!spy.at(0).at(1).toString().isEmpty());
    QVERIFY(!server.isListening());
    QCOMPARE(server.serverPort(), quint16(0));
}

void TestKovTcpServer::clientLimit_data()
{
    QTest::addColumn<int>("maxClients");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("accepted");

    QTest::newRow("sixth over five is turned away") << 5 << 6 << 5;
    QTest::newRow("zero means no limit") << 0 << 7 << 7;
    QTest::newRow("negative means no limit") << -1 << 7 << 7;
}

void TestKovTcpServer::clientLimit()
{
    QFETCH(int, maxClients);
    QFETCH(int, attempts);
    QFETCH(int, accepted);

    KovTcpServer server;
    QVERIFY(startListening(server, maxClients));
    QSignalSpy connected(&server, &KovTcpServer::clientConnected);
    QSignalSpy disconnected(&server, &KovTcpServer::clientDisconnected);

    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < attempts; ++i) {
        // Held by pointer so that growth of the vector does not move a TestClient whose lambdas
        // point at it.
        clients.push_back(std::make_unique<TestClient>());
        TestClient &client = *clients.back();
        QVERIFY(client.connectTo(server.serverPort()));
        // Waiting after each connection makes the id follow the loop index. A client past the
        // limit still connects at TCP level and is then closed by the server, so its own
        // disconnect count is the sign of refusal.
        if (i < accepted)
            QTRY_COMPARE_WITH_TIMEOUT(connected.count(), i + 1, kWaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(client.disconnects, 1, kWaitMs);
    }
    QCOMPARE(server.clientCount(), accepted);
    for (int i = 0; i < accepted; ++i) {
        QCOMPARE(idAt(connected, i), quint64(i + 1));
        QCOMPARE(clients[i]->disconnects, 0);
    }
    QCOMPARE(disconnected.count(), 0); // a turned-away client is never reported

    if (accepted < attempts) {
        // A freed place is taken by the next newcomer, whose id follows the last one given.
        clients.front()->socket->disconnectFromHost();
        // The server must have noticed the departure before the newcomer arrives, or it would
        // still be full and turn that one away.
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, kWaitMs);
        QCOMPARE(idAt(disconnected, 0), quint64(1));
        TestClient late;
        QVERIFY(late.connectTo(server.serverPort()));
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), accepted + 1, kWaitMs);
        // With a limit of 5 the late client gets id 6: the refused sixth attempt used up no id.
        QCOMPARE(idAt(connected, accepted), quint64(accepted + 1));
        QCOMPARE(server.clientCount(), accepted);
    }
}

void TestKovTcpServer::idsAreNeverReused()
{
    KovTcpServer server;
    QVERIFY(startListening(server, 5));
    QSignalSpy connected(&server, &KovTcpServer::clientConnected);
    QSignalSpy disconnected(&server, &KovTcpServer::clientDisconnected);
    QSignalSpy state(&server, &KovTcpServer::listenStateChanged);

    TestClient first;
    QVERIFY(first.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWaitMs);

    // Listening again passes through the stopped state and ends every client.
    server.listen(QHostAddress::LocalHost, 0, 5);
    QTRY_COMPARE_WITH_TIMEOUT(state.count(), 2, kWaitMs);
    QCOMPARE(state.at(0).at(0).toBool(), false);
    QVERIFY(state.at(0).at(1).toString().isEmpty());
    QCOMPARE(state.at(1).at(0).toBool(), true);
    // Checked without a further wait: by the time the new listening state is reported, the old
    // client's end must have been reported as well.
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(idAt(disconnected, 0), quint64(1));
    QCOMPARE(server.clientCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(first.disconnects, 1, kWaitMs);

    TestClient second;
    QVERIFY(second.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, kWaitMs);
    QCOMPARE(idAt(connected, 1), quint64(2));

    server.stopListen();
    QTRY_COMPARE_WITH_TIMEOUT(state.count(), 3, kWaitMs);
    QCOMPARE(state.at(2).at(0).toBool(), false);
    QCOMPARE(disconnected.count(), 2);
    QCOMPARE(server.clientCount(), 0);
    QVERIFY(!server.isListening());
    QCOMPARE(server.serverPort(), quint16(0));

    server.stopListen(); // not listening: nothing more to report
    QVERIFY(startListening(server, 5));
    // The rows are false, true, false, true. A report from the repeated stop would have made it
    // five.
    QCOMPARE(state.count(), 4);
    TestClient third;
    QVERIFY(third.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 3, kWaitMs);
    QCOMPARE(idAt(connected, 2), quint64(3));
}

void TestKovTcpServer::clientLeavingIsReportedOnce()
{
    KovTcpServer server;
    QVERIFY(startListening(server, 0));
    QSignalSpy connected(&server, &KovTcpServer::clientConnected);
    QSignalSpy disconnected(&server, &KovTcpServer::clientDisconnected);
    // Starts true and is combined with and, so a single report that still finds its client in the
    // list spoils the result for good.
    bool mirrorUpdatedBeforeSignal = true;
    connect(&server, &KovTcpServer::clientDisconnected, this, [&](quint64 id) {
        mirrorUpdatedBeforeSignal = mirrorUpdatedBeforeSignal && !server.clientInfo(id).has_value();
    });

    TestClient leaving;
    TestClient kicked;
    TestClient staying;
    QVERIFY(leaving.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWaitMs);
    QVERIFY(kicked.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, kWaitMs);
    QVERIFY(staying.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 3, kWaitMs);

    // Read now because a QTcpSocket gives 0 as its local port once it is disconnected.
    const quint16 leavingPort = leaving.socket->localPort();
    leaving.socket->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, kWaitMs);
    QCOMPARE(idAt(disconnected, 0), quint64(1));
    QCOMPARE(disconnected.at(0).at(1).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(disconnected.at(0).at(2).value<quint16>(), leavingPort);

    const quint16 kickedPort = kicked.socket->localPort();
    server.kickClient(2);
    QTRY_COMPARE_WITH_TIMEOUT(kicked.disconnects, 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 2, kWaitMs);
    QCOMPARE(idAt(disconnected, 1), quint64(2));
    QCOMPARE(disconnected.at(1).at(1).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(disconnected.at(1).at(2).value<quint16>(), kickedPort);

    // A broadcast round trip to the remaining client shows no late second report is on its way.
    server.broadcastData("still here");
    QTRY_COMPARE_WITH_TIMEOUT(staying.received, QByteArray("still here"), kWaitMs);
    QCOMPARE(disconnected.count(), 2);
    QCOMPARE(server.clientCount(), 1);
    QCOMPARE(server.clientInfos().front().id, quint64(3));
    QVERIFY(mirrorUpdatedBeforeSignal);
}

void TestKovTcpServer::backlogLimit_data()
{
    QTest::addColumn<QList<qint64>>("limitsSet");
    QTest::addColumn<qint64>("limit");

    QTest::newRow("default is 10 MiB") << QList<qint64>{} << qint64(10 * 1024 * 1024);
    QTest::newRow("smaller limit") << QList<qint64>{65536} << qint64(65536);
    QTest::newRow("zero keeps the limit") << QList<qint64>{65536, 0} << qint64(65536);
    QTest::newRow("negative keeps the limit") << QList<qint64>{65536, -1} << qint64(65536);
}

void TestKovTcpServer::backlogLimit()
{
    QFETCH(QList<qint64>, limitsSet);
    QFETCH(qint64, limit);

    KovTcpServer server;
    // Later calls act on the result of earlier ones: after 65536, a 0 or -1 must leave 65536 in
    // force.
    for (qint64 value : limitsSet)
        server.setMaxPendingBytesPerClient(value);
    QVERIFY(startListening(server, 0));
    QSignalSpy connected(&server, &KovTcpServer::clientConnected);
    QSignalSpy disconnected(&server, &KovTcpServer::clientDisconnected);

    TestClient atLimit;
    TestClient overLimit;
    QVERIFY(atLimit.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWaitMs);
    QVERIFY(overLimit.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, kWaitMs);

    // One write into an empty send buffer makes the backlog exactly that write.
    server.sendToClient(1, QByteArray(limit, 'a'));
    // The limit itself is still allowed: with 65536, a backlog of 65536 bytes stays and one of
    // 65537 ends the client.
    server.sendToClient(2, QByteArray(limit + 1, 'b'));
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, kWaitMs);
    QCOMPARE(idAt(disconnected, 0), quint64(2));
    QTRY_COMPARE_WITH_TIMEOUT(atLimit.received.size(), limit, kWaitMs);
    QCOMPARE(atLimit.disconnects, 0);
    QCOMPARE(server.clientCount(), 1);
}

void TestKovTcpServer::stalledReaderIsSwept()
{
    constexpr qint64 kLimit = 2 * 1024 * 1024;
    const QByteArray chunk(1024 * 1024, 'x');

    KovTcpServer server;
    server.setMaxPendingBytesPerClient(kLimit);
    QVERIFY(startListening(server, 0));
    QSignalSpy connected(&server, &KovTcpServer::clientConnected);
    QSignalSpy disconnected(&server, &KovTcpServer::clientDisconnected);

    TestClient reader;
    TestClient stalled;
    QVERIFY(reader.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWaitMs);
    stalled.socket->setReadBufferSize(4096); // stops taking bytes off the wire once full
    // Without this the constructor's lambda would empty the buffer on each readyRead and the
    // client would not stall. The disconnect counter stays connected.
    QObject::disconnect(stalled.socket.get(), &QTcpSocket::readyRead, nullptr, nullptr);
    QVERIFY(stalled.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 2, kWaitMs);

    // Kernel buffers soak up a few MiB first; then the stalled client's backlog grows past the limit.
    qint64 sent = 0;
    // Stops at the first report, or after 128 MiB if the server drops nobody, so the case cannot
    // run on for ever.
    for (int round = 0; round < 128 && disconnected.isEmpty(); ++round) {
        server.broadcastData(chunk);
        sent += chunk.size();
        // Letting the reader catch up before the next chunk keeps its backlog at no more than 1
        // MiB, half the limit, so that it is not swept along with the stalled one. A report ends
        // the wait early, which is why the reader's total is awaited once more after the loop.
        QVERIFY(QTest::qWaitFor([&] { return reader.received.size() >= sent || !disconnected.isEmpty(); }, kWaitMs));
    }
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(idAt(disconnected, 0), quint64(2));
    QTRY_COMPARE_WITH_TIMEOUT(reader.received.size(), sent, kWaitMs);
    QCOMPARE(reader.disconnects, 0);
    QCOMPARE(server.clientCount(), 1);
}

void TestKovTcpServer::allBacklogsTogetherAreCapped()
{
    constexpr qint64 kTotal = 2 * 1024 * 1024;
    const QByteArray chunk(256 * 1024, 'x');

    KovTcpServer server;
    server.setMaxPendingBytesPerClient(64 * 1024 * 1024); // far above what this test sends
    server.setMaxPendingBytesTotal(kTotal);
    QVERIFY(startListening(server, 0));
    QSignalSpy connected(&server, &KovTcpServer::clientConnected);
    QSignalSpy disconnected(&server, &KovTcpServer::clientDisconnected);

    TestClient reader;
    // This handshake completes before the stalled clients start theirs, which gives the reader id
    // 1; the check of ids at the end relies on it.
    QVERIFY(reader.connectTo(server.serverPort()));
    StalledTcpClient stalled[3];
    for (StalledTcpClient &client : stalled)
        QVERIFY(client.connectTo(server.serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 4, kWaitMs);

    // Each stalled client alone stays far within its own limit; together they pass the total.
    qint64 sent = 0;
    // Three backlogs reach 2 MiB together at about 683 KiB each. The loop goes on until all three
    // are gone, since dropping one can bring the sum below the cap again.
    for (int round = 0; round < 40 && disconnected.count() < 3; ++round) {
        server.broadcastData(chunk);
        sent += chunk.size();
        QVERIFY(QTest::qWaitFor([&] { return reader.received.size() >= sent; }, kWaitMs));
    }
    QCOMPARE(disconnected.count(), 3);
    for (int row = 0; row < 3; ++row)
        QVERIFY(idAt(disconnected, row) != quint64(1));
    QTRY_COMPARE_WITH_TIMEOUT(reader.received.size(), sent, kWaitMs);
    QCOMPARE(reader.disconnects, 0);
    QCOMPARE(server.clientCount(), 1);
}

void TestKovTcpServer::connectCloseLoopLogsAFewLines()
{
    constexpr int kLoops = 200;
    LogCapture capture;
    auto server = std::make_unique<KovTcpServer>();
    // Room for two: holder keeps one place for the whole case, and the loop uses the other for one
    // client at a time.
    QVERIFY(startListening(*server, 2));
    QSignalSpy connected(server.get(), &KovTcpServer::clientConnected);
    QSignalSpy disconnected(server.get(), &KovTcpServer::clientDisconnected);

    TestClient holder;
    QVERIFY(holder.connectTo(server->serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWaitMs);
    // Waits on the signal itself: a loop of polls would take most of a minute.
    const auto reach = [](QSignalSpy &spy, int count) {
        while (spy.count() < count) {
            if (!spy.wait(kWaitMs))
                return false;
        }
        return true;
    };
    for (int i = 0; i < kLoops; ++i) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server->serverPort());
        QVERIFY(client.waitForConnected(kWaitMs));
        // The holder was report 1, so pass 0 waits for 2 and pass 199 for 201.
        QVERIFY(reach(connected, 2 + i));
        client.abort();
        // The place must be free before the next pass, or that client would be refused and the
        // connect count would fall behind.
        QVERIFY(reach(disconnected, 1 + i));
    }
    // With the server full, every further client is refused.
    TestClient second;
    QVERIFY(second.connectTo(server->serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), kLoops + 2, kWaitMs);
    for (int i = 0; i < kLoops; ++i) {
        QTcpSocket refused;
        QSignalSpy gone(&refused, &QTcpSocket::disconnected);
        refused.connectToHost(QHostAddress::LocalHost, server->serverPort());
        QVERIFY(refused.waitForConnected(kWaitMs));
        QVERIFY(reach(gone, 1));
    }

    // The first of each kind is written at once, the rest wait for their summary.
    QCOMPARE(capture.count("KovTcpServer client connected"), 1);
    QCOMPARE(capture.count("KovTcpServer client disconnected"), 1);
    QCOMPARE(capture.count("KovTcpServer rejecting client"), 1);

    server.reset(); // the two held clients go too; what was counted is written
    // Extracts the number from the summary line of one kind of message. Exactly two lines must
    // match, the one written at once and the summary; value(1) gives an empty string when the
    // second is missing, so the pattern fails and the result is -1. A summary that starts its
    // bracket with "201 lines like this" gives 201.
    const auto summarised = [&](const char *piece) {
        const QStringList lines = capture.matching(QString::fromLatin1(piece));
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral(R"(\((\d+) lines like this from 127\.0\.0\.1 in \d+ s\)$)"))
                .match(lines.value(1));
        return lines.size() == 2 && match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    // 202 connects, from the holder, the 200 passes and the second client, less the one written at
    // once leave 201.
    QCOMPARE(summarised("KovTcpServer client connected"), kLoops + 1);
    // The 200 clients of the loop and the two closed by reset() make 202 departures, again with
    // one already written.
    QCOMPARE(summarised("KovTcpServer client disconnected"), kLoops + 1);
    // Of 200 refusals one was written at once, so 199 remain.
    QCOMPARE(summarised("KovTcpServer rejecting client"), kLoops - 1);
    QVERIFY2(capture.count("KovTcpServer") <= 8, qPrintable(capture.texts().join(QLatin1Char('\n'))));
}

void TestKovTcpServer::destroyWithClientsConnected()
{
    delete new KovTcpServer; // never listened

    auto server = std::make_unique<KovTcpServer>();
    QVERIFY(startListening(*server, 0));
    QSignalSpy connected(server.get(), &KovTcpServer::clientConnected);
    TestClient client;
    QVERIFY(client.connectTo(server->serverPort()));
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWaitMs);
    // The server goes away right behind the broadcast. The case asks for the disconnect to reach
    // the client, not for the text to arrive.
    server->broadcastData("bye");
    server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(client.disconnects, 1, kWaitMs);
}

QTEST_GUILESS_MAIN(TestKovTcpServer)
#include "tst_kovtcpserver.moc"
