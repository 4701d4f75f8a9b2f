/*
 * Drives a VelmoraCliIpcServer through its real local socket and checks the bytes it sends back,
 * the log lines it writes and the socket file it leaves. A request is a four-byte length prefix
 * and a JSON payload; one reply comes back in the same form, then the connection closes. The
 * server runs in the test's own thread, so it moves on while a wait lets the event loop run, and a
 * plain blocking call in a test would stall it. Each test and data row starts with a fresh server,
 * whose deadlines and dispatch the test may then change. The endpoint is one fixed path, so a test
 * that starts another server there must first release the one from init(), unless the clash is
 * what it checks.
 */
#include "tests/support/CliTestClient.h"

#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/cli/VelmoraCliIpcServer.h"
#include "VelmoraCore/cli/VelmoraCliProtocol.h"

#include "tests/support/LogCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <vector>

using nlohmann::json;

namespace {

// The bare payload, 41 bytes long; it has no length prefix, so callers wrap it with
// CliIpcPeer::frame before sending.
const QByteArray kPing = R"({"method":"system.ping","apiVersion":"1"})";

// A socket file bound once and left behind by a process that is gone.
bool leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // A path that fills sun_path completely is refused too, because the terminating zero needs the
    // last byte. Without this check qstrncpy would cut the name and the socket would be bound at
    // some other path.
    if (size_t(native.size()) >= sizeof(addr.sun_path)) {
        ::close(fd);
        return false;
    }
    qstrncpy(addr.sun_path, native.constData(), sizeof(addr.sun_path));
    // Binding creates the file, and closing the descriptor does not unlink it. As listen() is
    // never called, a later connect finds the file but nobody behind it. Binding fails if the path
    // already exists, so the caller must have removed the live server's file first.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

// QtTest runs the private slots in the order they are declared, with init() and cleanup() around
// each one and around each row of a _data slot. No test can therefore rely on a server state left
// by the one before.
class TestVelmoraCliIpcServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void answersOneFrame_data();
    void answersOneFrame();
    void replyIsCompactWithSortedKeys();
    void largestFrameIsAwaited();
    void largestNestedFrameStallsNothing();
    void memoryReturnsAfterLargeRequest();
    void readDeadline_data();
    void readDeadline();
    void readDeadlineIsThreeSecondsByDefault();
    void deadlineRestartsOnEveryArrival();
    void manyConnectionsAtOnce();
    void requestDeadlineCountsFromTheFirstByte();
    void clientsPastTheLimitAreRefused();
    void bytesPastTheLimitAreRefused();
    void repeatedRefusalsAreSummedUp_data();
    void repeatedRefusalsAreSummedUp();
    void handlerExceptionBecomesErrorReply_data();
    void handlerExceptionBecomesErrorReply();
    void oversizedReplyClosesWithoutReply();
    void endpointIsOwnerOnlyUnderRuntimeDir();
    void secondStationIsRefused();
    void staleEndpointIsReplaced();
    void startAndStopAreIdempotent();
    void applicationRunsTheServer();

private:
    // Null after a test has released it to free the endpoint; cleanup() copes with that.
    std::unique_ptr<VelmoraCliIpcServer> m_server;
    // A copy of the path, still usable once the server that reported it has been destroyed.
    QString m_endpoint;
};

void TestVelmoraCliIpcServer::init()
{
    // The default service context carries no application controller, so methods that need one are
    // answered with an error, while system.ping works without it.
    m_server = std::make_unique<VelmoraCliIpcServer>(VelmoraCliServiceContext());
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    m_endpoint = m_server->endpoint();
}

void TestVelmoraCliIpcServer::cleanup()
{
    // Destroying the server also removes its socket file, which leaves the path free for the next
    // init().
    m_server.reset();
}

// Rows differ in the raw bytes sent, prefix included, so malformed prefixes can be tested as well
// as malformed payloads. Each expected message is a prefix of the real one, which keeps the JSON
// library's own wording out of the comparison.
void TestVelmoraCliIpcServer::answersOneFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("code");    // empty: a success
    QTest::addColumn<QString>("message"); // the start of the message
    QTest::addColumn<bool>("pong");

    QTest::newRow("ping") << CliIpcPeer::frame(kPing) << ""
                          << "OK" << true;
    QTest::newRow("ping without apiVersion") << CliIpcPeer::frame(R"({"method":"system.ping"})") << ""
                                             << "OK" << true;
    QTest::newRow("other keys ignored") << CliIpcPeer::frame(R"({"method":"system.ping","x":[1,2]})") << ""
                                        << "OK" << true;
    // Four zero bytes are a complete frame with a payload of length 0, so the answer has to come
    // at once instead of waiting for more.
    QTest::newRow("empty payload") << CliIpcPeer::lengthPrefix(0) << "InvalidArgs"
                                   << "Empty JSON payload" << false;
    QTest::newRow("not json") << CliIpcPeer::frame("{\"method\":") << "InvalidArgs"
                              << "Invalid JSON: " << false;
    QTest::newRow("invalid utf-8 in a string") << CliIpcPeer::frame("{\"method\":\"\xff\xfe\"}") << "InvalidArgs"
                                               << "Invalid JSON: " << false;
    QTest::newRow("text after the document") << CliIpcPeer::frame(kPing + " {}") << "InvalidArgs"
                                             << "Invalid JSON: " << false;
    QTest::newRow("comment") << CliIpcPeer::frame("/* c */" + kPing) << "InvalidArgs"
                             << "Invalid JSON: " << false;
    QTest::newRow("root array") << CliIpcPeer::frame("[]") << "InvalidArgs"
                                << "JSON root must be an object" << false;
    QTest::newRow("method missing") << CliIpcPeer::frame("{}") << "InvalidArgs"
                                    << "Missing required field: method" << false;
    QTest::newRow("method a number") << CliIpcPeer::frame(R"({"method":5})") << "InvalidArgs"
                                     << "Field must be a string: method" << false;
    QTest::newRow("apiVersion a number") << CliIpcPeer::frame(R"({"method":"system.ping","apiVersion":1})")
                                         << "InvalidArgs"
                                         << "apiVersion must be a string" << false;
    QTest::newRow("apiVersion 2") << CliIpcPeer::frame(R"({"method":"system.ping","apiVersion":"2"})")
                                  << "VersionMismatch"
                                  << "API version mismatch" << false;
    QTest::newRow("unknown method") << CliIpcPeer::frame(R"({"method":"x"})") << "CommandRejected"
                                    << "Unknown method" << false;
    // One byte more than the limit of 4194304. No payload follows, so the refusal must be made
    // from the prefix alone.
    QTest::newRow("prefix above the limit") << CliIpcPeer::lengthPrefix(4194305) << "InvalidArgs"
                                            << "Request frame exceeds maximum allowed size" << false;
    // The largest value four bytes can hold; treated as a signed 32-bit number it would be -1 and
    // slip under the limit. The three stray bytes after it must not disturb the reply.
    QTest::newRow("prefix of 0xffffffff") << CliIpcPeer::lengthPrefix(0xFFFFFFFFu) + "abc"
                                          << "InvalidArgs"
                                          << "Request frame exceeds maximum allowed size" << false;
    // The envelope is one level; the array inside it makes up the rest.
    const auto nested = [](int levels) {
        // nested(64) writes 63 opening brackets, which with the outer object make 64 levels and
        // still pass; nested(65) is the first depth to be refused.
        return R"({"method":"system.ping","x":)" + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "}";
    };
    QTest::newRow("nested 64 levels") << CliIpcPeer::frame(nested(64)) << ""
                                      << "OK" << true;
    QTest::newRow("nested 65 levels") << CliIpcPeer::frame(nested(65)) << "InvalidArgs"
                                      << "Invalid JSON: nesting deeper than 64 levels" << false;
    // Both frames go out in one send. The second would be answered with CommandRejected, so an OK
    // shows that the first was taken, and the size check in answersOneFrame shows that nothing
    // came after it.
    QTest::newRow("two frames, first answered")
        << CliIpcPeer::frame(kPing) + CliIpcPeer::frame(R"({"method":"x"})") << ""
        << "OK" << true;
}

void TestVelmoraCliIpcServer::answersOneFrame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(bool, pong);

    // A reply that came from the deadline instead of the frame would take this long.
    m_server->setReadDeadlineMs(60000);
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    client.send(bytes);
    QVERIFY(client.waitReply());
    const json reply = client.reply();
    QVERIFY2(reply.is_object(), client.payload().constData());
    QCOMPARE(reply.at("apiVersion"), "1");
    // An empty code column stands for success, so ok must be true exactly then, and the code in
    // the reply must be null and not an empty string.
    QCOMPARE(reply.at("ok").get<bool>(), code.isEmpty());
    QCOMPARE(reply.at("domain"), "business");
    if (code.isEmpty())
        QVERIFY(reply.at("code").is_null());
    else
        QCOMPARE(QString::fromStdString(reply.at("code").get<std::string>()), code);
    QVERIFY2(QString::fromStdString(reply.at("message").get<std::string>()).startsWith(message), reply.dump().c_str());
    if (pong)
        QCOMPARE(reply.at("data"), json({{"pong", true}}));
    else
        QCOMPARE(reply.at("data"), json::object());

    // One reply, then the server closes: a second frame is never answered.
    QVERIFY(client.waitClosed());
    // Counting all received bytes, the prefix of 4 plus one payload, catches a second reply that
    // looking at the first frame would miss.
    QCOMPARE(client.received().size(), 4 + client.payload().size());
}

void TestVelmoraCliIpcServer::replyIsCompactWithSortedKeys()
{
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    // A code point outside ASCII travels as raw UTF-8 in the reply.
    m_server->setDispatch([](const VelmoraCliServiceContext &, const json &) {
        return makeSuccessResponse({{"z", 1.5}, {"a", "起飞"}, {"m", {{"b", 2}, {"a", 1}}}}, CliErrorDomain::Business);
    });
    client.send(CliIpcPeer::frame(kPing));
    QVERIFY(client.waitReply());
    QCOMPARE(client.payload(),
             QByteArray(R"({"apiVersion":"1","code":null,"data":{"a":"起飞","m":{"a":1,"b":2},"z":1.5},)"
                        R"("domain":"business","message":"OK","ok":true})"));
}

void TestVelmoraCliIpcServer::largestFrameIsAwaited()
{
    // {"method":"system.ping","params":{"pad":"xxx...x"}} of exactly the largest size.
    const QByteArray head = R"({"method":"system.ping","params":{"pad":")";
    const QByteArray tail = R"("}})";
    const int padding = int(VelmoraCliProtocol::kMaxFrameBytes) - head.size() - tail.size();
    const QByteArray payload = head + QByteArray(padding, 'x') + tail;
    // Pins the limit to 4 MiB in plain figures: if the constant changes, this fails before the
    // rows with literal sizes become misleading.
    QCOMPARE(payload.size(), 4194304);

    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    client.send(CliIpcPeer::frame(payload));
    QVERIFY(client.waitReply(30000));
    QCOMPARE(client.reply().at("ok"), true);
    QCOMPARE(client.reply().at("data"), json({{"pong", true}}));
}

void TestVelmoraCliIpcServer::largestNestedFrameStallsNothing()
{
    const QByteArray head = R"({"method":"system.ping","params":)";
    // The brackets are never closed, so the payload is not valid JSON either. The expected message
    // names the depth, which shows that nesting is judged before the parser could complain about
    // the missing ends.
    const QByteArray frame =
        CliIpcPeer::frame(head + QByteArray(int(VelmoraCliProtocol::kMaxFrameBytes) - head.size(), '['));

    // The server runs in this thread: a timer that fires late shows how long it held the loop.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // restart() returns the time since the previous tick and starts anew, so the maximum is the
    // longest stretch in which the loop could not run a timer due every 5 ms.
    connect(&ticker, &QTimer::timeout, this, [&] { longestGapMs = qMax(longestGapMs, sinceTick.restart()); });
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    // Started before the send, so time spent sending in this thread counts towards the first gap
    // as well.
    sinceTick.start();
    ticker.start();
    client.send(frame);
    QVERIFY(client.waitReply(30000));
    ticker.stop();
    QCOMPARE(client.reply().at("message"), "Invalid JSON: nesting deeper than 64 levels");
    // Parsing these four million levels took 0.5 s and more in an optimised build; the check
    // before it takes milliseconds. The bounds leave room for a loaded machine, and for the
    // address sanitizer, which makes every copy of the four megabytes several times slower.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 kStallBoundMs = 1500;
#else
    constexpr qint64 kStallBoundMs = 300;
#endif
    qInfo("longest gap between ticks %lld ms (bound %lld ms%s)", longestGapMs, kStallBoundMs,
          kStallBoundMs > 300 ? ", the address sanitizer's" : "");
    QVERIFY2(longestGapMs < kStallBoundMs, QByteArray::number(longestGapMs).constData());
}

void TestVelmoraCliIpcServer::memoryReturnsAfterLargeRequest()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's allocator keeps freed memory whatever the station does");
#endif
    const auto residentBytes = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return qint64(-1);
        // The second field of statm is the resident set in pages; multiplying by the page size
        // gives bytes. A failed read yields -1 or 0, both of which the later check for positive
        // values rejects.
        return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    };
    // As many values as fit, each nested as deep as allowed: a few million small allocations.
    const QByteArray head = R"({"method":"system.ping","params":{"pad":[)";
    // The outer object, params and pad are three levels, and 60 more make 63, which stays within
    // the limit of 64.
    const QByteArray group = QByteArray(60, '[') + QByteArray(60, ']');
    QByteArray payload = head + group;
    // Room is kept for a comma, one more group of 120 bytes and the three closing characters. That
    // fits 34663 groups, or about two million arrays, without going past the frame limit.
    while (payload.size() + 1 + group.size() + 3 <= int(VelmoraCliProtocol::kMaxFrameBytes))
        payload += ',' + group;
    payload += "]}}";

    // One small request first, so that memory taken once on first use is already part of the
    // starting figure and is not blamed on the large request.
    QVERIFY(CliTestClient::call(m_endpoint, json{{"method", "system.ping"}}).is_object());
    const qint64 before = residentBytes();
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    client.send(CliIpcPeer::frame(payload));
    QVERIFY(client.waitReply(60000));
    QCOMPARE(client.reply().at("data"), json({{"pong", true}}));
    QVERIFY(client.waitClosed());
    // One pass of the event loop lets cleanup still queued after the close run before memory is
    // measured.
    QTest::qWait(0);
    const qint64 after = residentBytes();
    QVERIFY(before > 0 && after > 0);
    // The parsed request alone takes well over 100 MB.
    QVERIFY2(after - before < 48 * 1024 * 1024,
             qPrintable(QStringLiteral("resident before %1 MB, after %2 MB").arg(before >> 20).arg(after >> 20)));
}

void TestVelmoraCliIpcServer::readDeadline_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing") << QByteArray();
    // The explicit length is needed because the bytes contain zeros; without it the array would
    // end after the first byte. Three bytes leave even the prefix incomplete.
    QTest::newRow("three bytes") << QByteArray("\x10\x00\x00", 3);
    QTest::newRow("ten announced, five sent") << CliIpcPeer::lengthPrefix(10) + "{\"met";
    QTest::newRow("largest announced, nothing sent") << CliIpcPeer::lengthPrefix(4194304);
}

// Wherever the request stops, before the prefix, inside it, inside the payload or right after the
// prefix, the same reply must come. Its domain is transport, unlike the business errors given for
// a complete frame.
void TestVelmoraCliIpcServer::readDeadline()
{
    QFETCH(QByteArray, bytes);
    LogCapture log;
    m_server->setReadDeadlineMs(200);
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    if (!bytes.isEmpty())
        client.send(bytes);
    QVERIFY(client.waitReply());
    QCOMPARE(client.payload(), QByteArray(R"({"apiVersion":"1","code":"Timeout","data":{},"domain":"transport",)"
                                          R"("message":"Incomplete request frame within read deadline","ok":false})"));
    QVERIFY(client.waitClosed());
    QCOMPARE(log.count("<cli-ipc> read deadline exceeded before a full request frame", spdlog::level::warn), 1);
}

void TestVelmoraCliIpcServer::readDeadlineIsThreeSecondsByDefault()
{
    QElapsedTimer elapsed;
    // The clock starts before the connection is made, so the measured time cannot be shorter than
    // the wait itself. The bound of 2900 ms leaves a little room for a timer that fires early.
    elapsed.start();
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    QVERIFY(client.waitReply(15000));
    QVERIFY2(elapsed.elapsed() >= 2900, QByteArray::number(elapsed.elapsed()).constData());
    QCOMPARE(client.reply().at("code"), "Timeout");
    QCOMPARE(client.reply().at("domain"), "transport");
}

void TestVelmoraCliIpcServer::deadlineRestartsOnEveryArrival()
{
    m_server->setReadDeadlineMs(1500);
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    const QByteArray bytes = CliIpcPeer::frame(kPing);
    QElapsedTimer elapsed;
    elapsed.start();
    // Four pieces, 600 ms apart: longer than one deadline in all, never that long between two.
    const int piece = (bytes.size() + 3) / 4;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            QTest::qWait(600);
        client.send(bytes.mid(i * piece, piece));
    }
    QVERIFY(client.waitReply());
    // Guards the test itself: had everything arrived within 1500 ms, a deadline that never
    // restarts would pass too.
    QVERIFY(elapsed.elapsed() > 1500);
    QCOMPARE(client.reply().at("ok"), true);
}

void TestVelmoraCliIpcServer::manyConnectionsAtOnce()
{
    m_server->setReadDeadlineMs(500);
    std::vector<std::unique_ptr<CliTestClient>> clients;
    // Exactly as many clients as the server accepts, so none of them may be refused.
    for (int i = 0; i < VelmoraCliProtocol::kMaxClients; ++i)
        clients.push_back(std::make_unique<CliTestClient>(m_endpoint));
    for (auto &client : clients)
        QVERIFY(client->waitConnected());
    // Every other client says nothing, and one sends its frame a byte at a time among the others.
    for (size_t i = 0; i < clients.size(); i += 2)
        clients[i]->send(CliIpcPeer::frame(kPing));
    // This method needs the application controller, so its particular error shows that the bytes
    // were put together into the right frame and reached the routing. Mixed-up or lost bytes would
    // give a JSON error or a timeout.
    const QByteArray slow = CliIpcPeer::frame(R"({"method":"vehicle.list"})");
    for (char byte : slow)
        clients[1]->send(QByteArray(1, byte));
    // Of 32 clients the 16 even ones get a pong, client 1 gets its error and the remaining 15
    // silent ones run into the deadline of 500 ms. Each must get its own outcome, whatever its
    // neighbours do.
    for (size_t i = 0; i < clients.size(); ++i) {
        QVERIFY2(clients[i]->waitReply(), QByteArray::number(qulonglong(i)).constData());
        const json reply = clients[i]->reply();
        if (i % 2 == 0)
            QCOMPARE(reply.at("ok"), true);
        else if (i == 1)
            QCOMPARE(reply.at("message"), "Application controller is not available");
        else
            QCOMPARE(reply.at("code"), "Timeout");
        QVERIFY(clients[i]->waitClosed());
    }
}

void TestVelmoraCliIpcServer::requestDeadlineCountsFromTheFirstByte()
{
    // A byte every 300 ms would keep a deadline that restarts on every arrival from ever ending.
    m_server->setReadDeadlineMs(1000);
    m_server->setRequestDeadlineMs(2000);
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    const QByteArray request =
        CliIpcPeer::frame(R"({"method":"system.ping","params":{"pad":")" + QByteArray(64, 'x') + "\"}}");
    // Both the number of bytes already sent and the index of the next one. The first eight are the
    // prefix and four bytes of payload.
    int sent = 8;
    QElapsedTimer sinceFirstByte;
    sinceFirstByte.start();
    client.send(request.left(sent));
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, this, [&] {
        // The last byte is held back, so the frame can never be completed and the reply can never
        // be a pong. At this pace about six of the 112 bytes would follow before the deadline.
        if (sent < request.size() - 1)
            client.send(request.mid(sent++, 1));
    });
    trickle.start(300);
    QVERIFY(client.waitReply(6000));
    const qint64 elapsed = sinceFirstByte.elapsed();
    trickle.stop();
    QCOMPARE(client.reply().at("code"), "Timeout");
    QCOMPARE(client.reply().at("message"), "Incomplete request frame within read deadline");
    // The lower bound rules out the read deadline of 1000 ms having fired, the upper one a request
    // deadline pushed back by later bytes.
    QVERIFY2(elapsed >= 1900 && elapsed < 3000, QByteArray::number(elapsed).constData());
    QVERIFY(client.waitClosed());
}

void TestVelmoraCliIpcServer::clientsPastTheLimitAreRefused()
{
    LogCapture log;
    // The idle clients must keep their places for the whole test; with the default deadline they
    // would time out and make room for the extra ones.
    m_server->setReadDeadlineMs(60000);
    std::vector<std::unique_ptr<CliTestClient>> clients;
    for (int i = 0; i < VelmoraCliProtocol::kMaxClients; ++i) {
        clients.push_back(std::make_unique<CliTestClient>(m_endpoint));
        QVERIFY(clients.back()->waitConnected());
    }
    // Each one past the limit is answered at once and closed; one log line tells of them all.
    const QByteArray refused = R"({"apiVersion":"1","code":"CommandRejected","data":{},"domain":"transport",)"
                               R"("message":"Too many CLI clients connected; try again later","ok":false})";
    for (int i = 0; i < 3; ++i) {
        // It sends nothing: the refusal comes without a request, so the test waits for the reply
        // straight away.
        CliTestClient extra(m_endpoint);
        QVERIFY(extra.waitReply(5000));
        QCOMPARE(extra.payload(), refused);
        QVERIFY(extra.waitClosed());
    }
    QCOMPARE(log.count("<cli-ipc> client limit reached (32 clients), connection refused", spdlog::level::warn), 1);

    // The clients within the limit are still served, and the room one leaves is taken again.
    clients.front()->send(CliIpcPeer::frame(kPing));
    QVERIFY(clients.front()->waitReply());
    QCOMPARE(clients.front()->reply().at("ok"), true);
    QVERIFY(clients.front()->waitClosed());
    QTRY_COMPARE(CliTestClient::call(m_endpoint, {{"method", "system.ping"}}).value("ok", false), true);

    // Three refusals gave one line at once and two held back. Stopping writes the held ones as a
    // single line with their number, which is why the count expected below is 2 and not 3.
    m_server->stop();
    QCOMPARE(log.count("<cli-ipc> client limit reached (32 clients), connection refused (2 lines like this from local "
                       "clients in ",
                       spdlog::level::warn),
             1);
}

void TestVelmoraCliIpcServer::bytesPastTheLimitAreRefused()
{
    // Six of the largest requests, each one byte short: together they would hold 24 MiB.
    const QByteArray head = R"({"method":"system.ping","params":{"pad":")";
    const QByteArray tail = R"("}})";
    // With its prefix a frame is 4194308 bytes. Without the last byte it cannot be handled yet, so
    // all that has arrived stays in the server's buffers.
    const QByteArray request = CliIpcPeer::frame(
        head + QByteArray(int(VelmoraCliProtocol::kMaxFrameBytes) - head.size() - tail.size(), 'x') + tail);
    m_server->setReadDeadlineMs(60000);
    LogCapture log;
    qint64 mostHeld = 0;
    QTimer sampler;
    // The timer shares the server's thread and so reads the figure between events, not in the
    // middle of handling one.
    connect(&sampler, &QTimer::timeout, this, [&] { mostHeld = qMax(mostHeld, m_server->bufferedBytes()); });
    sampler.start(1);
    std::vector<std::unique_ptr<CliTestClient>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<CliTestClient>(m_endpoint));
        QVERIFY(clients.back()->waitConnected());
        clients.back()->send(request.chopped(1));
    }
    // Looks at what has already arrived and runs no events itself; the retrying check below does
    // that between calls.
    const auto answered = [&] {
        return std::count_if(clients.begin(), clients.end(), [](const auto &c) { return c->hasFrame(); });
    };
    // Those past the limit are answered; the others wait for their last byte.
    QTRY_VERIFY_WITH_TIMEOUT(answered() == 2 && m_server->bufferedBytes() > 3 * qint64(request.size()), 30000);
    sampler.stop();
    QVERIFY2(mostHeld <= VelmoraCliProtocol::kMaxBufferedBytes, QByteArray::number(mostHeld).constData());
    // Two clients were refused, yet one line is expected, because repeats are held back and
    // counted.
    QCOMPARE(log.count("<cli-ipc> buffer limit reached", spdlog::level::warn), 1);
    for (auto &client : clients) {
        if (client->hasFrame()) {
            QCOMPARE(client->reply().at("code"), "CommandRejected");
            QCOMPARE(client->reply().at("domain"), "transport");
            QCOMPARE(client->reply().at("message"), "CLI request buffer limit reached; try again later");
            QVERIFY(client->waitClosed());
            continue;
        }
        // The missing byte completes the frame, which proves that the held bytes were kept whole
        // while others were being refused.
        client->send(request.right(1));
        QVERIFY(client->waitReply(30000));
        QCOMPARE(client->reply().at("data"), json({{"pong", true}}));
    }
    // Served, refused and closed connections must all give their bytes back; a remainder would
    // shrink the room for later requests for as long as the server runs.
    QTRY_COMPARE(m_server->bufferedBytes(), 0);
}

void TestVelmoraCliIpcServer::repeatedRefusalsAreSummedUp_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");
    // The log level travels as an int and is cast back to the spdlog type where it is compared.
    QTest::addColumn<int>("level");
    QTest::newRow("oversized length prefix")
        << CliIpcPeer::lengthPrefix(0xFFFFFFFFu) << "<cli-ipc> frame too large: 4294967295 bytes"
        << int(spdlog::level::warn);
    QTest::newRow("bytes that are no JSON")
        << CliIpcPeer::frame("{\"method\":") << "<cli-ipc> JSON parse error: " << int(spdlog::level::debug);
}

void TestVelmoraCliIpcServer::repeatedRefusalsAreSummedUp()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);
    QFETCH(int, level);
    constexpr int kRequests = 200;
    LogCapture log;
    for (int i = 0; i < kRequests; ++i) {
        CliTestClient client(m_endpoint);
        QVERIFY(client.waitConnected());
        client.send(bytes);
        QVERIFY(client.waitReply());
        QCOMPARE(client.reply().at("code"), "InvalidArgs");
    }
    // All 200 requests were answered one by one, but just the first wrote its line; the other 199
    // are held back until the stop below.
    QCOMPARE(log.count(line), 1);
    // The stop writes what was held back: one line with the count of the others.
    m_server->stop();
    const QStringList lines = log.matching(line);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.last().contains(QStringLiteral("(%1 lines like this from local clients in ").arg(kRequests - 1)),
             qPrintable(lines.last()));
    // The summary line must keep the level of the line it stands for, so both are counted at that
    // level.
    QCOMPARE(log.count(line, spdlog::level::level_enum(level)), 2);
}

void TestVelmoraCliIpcServer::handlerExceptionBecomesErrorReply_data()
{
    QTest::addColumn<int>("thrown");
    QTest::addColumn<QString>("message");
    QTest::newRow("standard exception") << 0 << "Internal error: boom";
    QTest::newRow("JSON library exception") << 1 << "Invalid JSON: ";
    QTest::newRow("anything else") << 2 << "Internal error: unknown exception";
}

// The handler runs inside the server's event handling, so an exception that got out would end the
// process instead of failing one request. The three cases cover what can be thrown: the JSON
// library's type, a standard exception and something that is neither.
void TestVelmoraCliIpcServer::handlerExceptionBecomesErrorReply()
{
    QFETCH(int, thrown);
    QFETCH(QString, message);
    // The return type is spelled out because the one return statement gives an int, which would
    // otherwise become the type of the lambda.
    m_server->setDispatch([thrown](const VelmoraCliServiceContext &, const json &request) -> json {
        if (thrown == 0)
            throw std::runtime_error("boom");
        // JSON exceptions also derive from std::exception, so this row shows that they are told
        // apart: reported as a plain standard exception, the message would begin with "Internal
        // error: ".
        if (thrown == 1)
            return request.at("method").get<int>(); // a type error of the JSON library
        throw 42;
    });
    const json reply = CliTestClient::call(m_endpoint, {{"method", "system.ping"}});
    QCOMPARE(reply.at("ok"), false);
    QCOMPARE(reply.at("code"), "InvalidArgs");
    QCOMPARE(reply.at("domain"), "business");
    QVERIFY2(QString::fromStdString(reply.at("message").get<std::string>()).startsWith(message), reply.dump().c_str());

    // The station goes on serving.
    m_server->setDispatch(nullptr);
    QCOMPARE(CliTestClient::call(m_endpoint, {{"method", "system.ping"}}).at("ok"), true);
}

void TestVelmoraCliIpcServer::oversizedReplyClosesWithoutReply()
{
    LogCapture log;
    m_server->setDispatch([](const VelmoraCliServiceContext &, const json &) {
        // The string alone is as long as a whole frame may be, so its quotes and the envelope
        // around it push the reply past the limit.
        return makeSuccessResponse(std::string(VelmoraCliProtocol::kMaxFrameBytes, 'y'), CliErrorDomain::Business);
    });
    CliTestClient client(m_endpoint);
    QVERIFY(client.waitConnected());
    client.send(CliIpcPeer::frame(kPing));
    QVERIFY(client.waitClosed());
    // Not even a length prefix may go out, or the client would wait for a payload that never
    // follows.
    QVERIFY(client.received().isEmpty());
    QCOMPARE(log.count("<cli-ipc> response JSON exceeds max frame size", spdlog::level::err), 1);
}

void TestVelmoraCliIpcServer::endpointIsOwnerOnlyUnderRuntimeDir()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The expected path is built from this variable, so the test fails clearly when the
    // environment does not set it.
    QVERIFY(!runtimeDir.isEmpty());
    QCOMPARE(m_endpoint, runtimeDir + QStringLiteral("/TamrVelmora_CliIpc_v1"));
    const QFileInfo info(m_endpoint);
    QVERIFY(info.exists());
    QCOMPARE(info.ownerId(), uint(::getuid()));
    // The mask holds the group and other bits; the owner's own permissions are left out and may be
    // anything.
    const auto others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY2(!(info.permissions() & others), QByteArray::number(int(info.permissions()), 16).constData());
}

void TestVelmoraCliIpcServer::secondStationIsRefused()
{
    LogCapture log;
    VelmoraCliIpcServer second{VelmoraCliServiceContext()};
    QString error;
    // A failed start returns false and fills the error text, leaving the object alive but not
    // listening, so that calling stop() on it is still allowed.
    QVERIFY(!second.start(&error));
    QCOMPARE(error,
             QStringLiteral("Another process is already listening on this CLI IPC endpoint; refusing to remove it."));
    QVERIFY(!second.isListening());
    QCOMPARE(log.count("active listener detected on", spdlog::level::err), 1);
    // The first station keeps its endpoint and answers.
    QVERIFY(QFileInfo::exists(m_endpoint));
    QCOMPARE(CliTestClient::call(m_endpoint, {{"method", "system.ping"}}).at("ok"), true);
    // The refused one goes without taking the endpoint along.
    second.stop();
    QCOMPARE(CliTestClient::call(m_endpoint, {{"method", "system.ping"}}).at("ok"), true);
}

void TestVelmoraCliIpcServer::staleEndpointIsReplaced()
{
    // The live server has to go first, both to free the path for the bare bind and so that nobody
    // is listening when the new server looks at the file.
    m_server.reset();
    QVERIFY(!QFileInfo::exists(m_endpoint));
    QVERIFY(leaveStaleSocket(m_endpoint));
    QVERIFY(QFileInfo::exists(m_endpoint));

    LogCapture log;
    VelmoraCliIpcServer server{VelmoraCliServiceContext()};
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // The wording shows that the file was found and removed, not that the start happened to meet
    // an empty path.
    QCOMPARE(log.count("listening on '" + m_endpoint.toStdString() + "' after removing stale endpoint"), 1);
    QCOMPARE(CliTestClient::call(m_endpoint, {{"method", "system.ping"}}).at("ok"), true);
}

void TestVelmoraCliIpcServer::startAndStopAreIdempotent()
{
    LogCapture log;
    // Starting a running server counts as success and leaves the listener alone, and the error
    // argument may be omitted.
    QVERIFY(m_server->start());
    QCOMPARE(log.count("<cli-ipc> start skipped (server already created)", spdlog::level::debug), 1);
    QCOMPARE(CliTestClient::call(m_endpoint, {{"method", "system.ping"}}).at("ok"), true);

    // A connection open at the stop is closed with it.
    CliTestClient open(m_endpoint);
    QVERIFY(open.waitConnected());
    m_server->stop();
    m_server->stop();
    // Two stops, one line: the second finds nothing to do and stays silent at this level.
    QCOMPARE(log.count("<cli-ipc> server stopped", spdlog::level::info), 1);
    QVERIFY(open.waitClosed());
    QVERIFY(!QFileInfo::exists(m_endpoint));

    // Started again after a stop, it listens anew.
    QVERIFY(m_server->start());
    QCOMPARE(CliTestClient::call(m_endpoint, {{"method", "system.ping"}}).at("ok"), true);
}

// init() has already put a server on the endpoint, which plays the other station in the first
// half. Once it is released, the application can start its own.
void TestVelmoraCliIpcServer::applicationRunsTheServer()
{
    OskApplication *app = oskApp();
    QVERIFY(app);
    LogCapture log;
    // Another station holds the endpoint: the application runs on without one.
    app->startCliIpcServer();
    QCOMPARE(log.count("<app> CLI IPC server failed to start: Another process is already listening on this CLI IPC "
                       "endpoint; refusing to remove it.",
                       spdlog::level::err),
             1);
    app->stopCliIpcServer();
    // A failed start must leave nothing half running behind, so this stop finds no server to end.
    QCOMPARE(log.count("<app> CLI IPC server stop skipped (already stopped)", spdlog::level::debug), 1);

    m_server.reset();
    app->startCliIpcServer();
    // The second call must leave the running server in place; the two log counts below tell the
    // start from the skip.
    app->startCliIpcServer();
    QCOMPARE(log.count("<app> CLI IPC server started on 'TamrVelmora_CliIpc_v1'", spdlog::level::info), 1);
    QCOMPARE(log.count("<app> CLI IPC server start skipped (already running)", spdlog::level::debug), 1);
    QCOMPARE(CliTestClient::call(m_endpoint, {{"method", "system.ping"}}).at("ok"), true);
    // The router asks the application for its controller, which this one has not been given.
    QCOMPARE(CliTestClient::call(m_endpoint, {{"method", "connection.status"}}).at("message"),
             "Application controller is not available");

    // The application object outlives this test, so a server left running here would keep the
    // endpoint from any start that follows.
    app->stopCliIpcServer();
    QCOMPARE(log.count("<app> CLI IPC server stopped", spdlog::level::info), 1);
    QVERIFY(!QFileInfo::exists(m_endpoint));
}

// The station's own application object, so the tests can start the server the way it does.
int main(int argc, char **argv)
{
    // Must exist before the tests run, since timers and sockets need an application's event loop,
    // and oskApp() has to find this object. That is why main is written out instead of using a
    // QtTest main macro, which would create a plain Qt application.
    OskApplication app(argc, argv);
    // A fixed 96 dpi keeps results from depending on the screen, as the QtTest main macro does for
    // graphical tests.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestVelmoraCliIpcServer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_velmoracliipcserver.moc"
