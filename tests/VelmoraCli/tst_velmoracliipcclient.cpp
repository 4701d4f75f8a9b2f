/*
 * Runs the command-line client against a scripted station on a local socket and checks the printed
 * line, the exit code and the exact request bytes. Some tests call the client's functions inside
 * this process; others start the built program with QProcess and read its output. In both cases a
 * CliIpcPeer listens at velmoraCliServerName() and plays back a Script, while one test uses a
 * forked listener under another user id instead. initTestCase has to redirect the runtime folder
 * before a peer or client asks for the endpoint name, and cleanup clears the endpoint between
 * tests.
 */
#include "VelmoraCli/VelmoraCliArgParser.h"
#include "VelmoraCli/VelmoraCliIpcClient.h"
#include "tests/support/CliIpcPeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets a Script travel through QTest's data table, which stores its values as meta types. The
// macro specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(CliIpcPeer::Script)

namespace {

using json = nlohmann::json;

// Compared byte for byte with what the peer received, so the alphabetical key order and the lack
// of spaces are part of the expectation.
const QByteArray kPingRequest = R"({"apiVersion":"1","method":"system.ping","params":{}})";

// Takes raw bytes and adds no length prefix, so a test can send a cut or false frame. With
// closeAfterReply false the client sees no hang-up and has to end the exchange by itself.
CliIpcPeer::Script replyWith(const QByteArray &bytes, bool closeAfterReply = true)
{
    CliIpcPeer::Script script;
    script.reply = bytes;
    script.closeAfterReply = closeAfterReply;
    return script;
}

CliIpcPeer::Script answer(const QByteArray &payload)
{
    return replyWith(CliIpcPeer::frame(payload));
}

// Neither bytes nor a hang-up reach the client, which leaves its own deadline as the one thing
// that can end the wait.
CliIpcPeer::Script silence()
{
    return replyWith(QByteArray(), false);
}

// Gives null when the endpoint could not be opened, which callers check before going on. The
// script is in place before the caller can start a client, and the caller must keep the peer alive
// until it has read the recorded requests.
std::unique_ptr<CliIpcPeer> startPeer(const CliIpcPeer::Script &script)
{
    auto peer = std::make_unique<CliIpcPeer>(velmoraCliServerName());
    if (!peer->isListening())
        return nullptr;
    peer->setScript(script);
    return peer;
}

VelmoraCliOutcome runInProcess(const QList<QByteArray> &words)
{
    // The pointers borrow from the byte arrays in words, which outlive the call below. The first
    // entry fills the program name's place, and there is no closing null pointer, so parsing has
    // to go by the count.
    std::vector<const char *> argv{"velmora-cli"};
    for (const QByteArray &word : words)
        argv.push_back(word.constData());
    return runCliRequest(VelmoraCliArgParser::parse(int(argv.size()), argv.data()));
}

QByteArray printed(const VelmoraCliOutcome &outcome)
{
    return QByteArray::fromStdString(formatCliReplyLine(outcome.reply));
}

// A "*" in an expected line stands for the JSON library's own wording of an error.
void compareLine(const QByteArray &line, const QByteArray &expected)
{
    // Only the first star counts. A check that fails in this helper returns from the helper alone:
    // the failure is recorded, but the calling test goes on to its next line.
    const qsizetype star = expected.indexOf('*');
    if (star < 0) {
        QCOMPARE(line, expected);
        return;
    }
    // The size condition asks for at least 12 characters of library wording in place of the star.
    // It also keeps the expected start and end from matching overlapping parts of a line that is
    // too short.
    QVERIFY2(line.startsWith(expected.left(star)) && line.endsWith(expected.mid(star + 1))
                 && line.size() > expected.size() + 10,
             line.constData());
}

// The three texts are inserted without escaping, so they must hold nothing that JSON would escape,
// such as a quote or a backslash. The last piece is an ordinary literal because a raw one would
// keep the newline as two characters.
QByteArray errorLine(const char *code, const char *domain, const char *message)
{
    return QByteArray(R"({"apiVersion":"1","code":")") + code + R"(","data":{},"domain":")" + domain
           + R"(","message":")" + message + "\",\"ok\":false}\n";
}

const QByteArray kNoListener =
    errorLine("NoServer", "transport",
              "No VELMORA CLI IPC listener (endpoint missing or not accepting connections; is the app running?)");
// The two timeout lines tell at which stage reading stopped, the 4-byte length or the payload
// after it. A peer that hangs up early gives the same line as one that stays silent, as the
// exchange rows show.
const QByteArray kPrefixTimeout = errorLine("Timeout", "transport", "Timed out reading response length prefix");
const QByteArray kPayloadTimeout = errorLine("Timeout", "transport", "Timed out reading response payload");
const QByteArray kInvalidReplyJson = errorLine("InvalidArgs", "transport", "Invalid JSON in IPC response: *");

// A listener at the endpoint that runs as another user, in a forked child that has given up
// root. It answers any request with success, as a hostile or unrelated listener would, and
// reports through a pipe how many request bytes reached it.
class ForeignListener
{
public:
    // Impossible means the child reported that it could not change user or open the socket, which
    // is a reason to skip. An empty m_state means that no report came at all, which the test
    // treats as a failure.
    enum class State { Listening, Impossible };

    ForeignListener(const QString &socketPath, uid_t uid, gid_t gid)
    {
        // Both pipes run from the child to this process: ready carries a single letter once the
        // listener is up or has given up, result carries the byte count as one int.
        int ready[2];
        int result[2];
        if (::pipe(ready) != 0 || ::pipe(result) != 0)
            return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        // Equality is refused too, because sun_path needs room for a closing zero. The address is
        // zeroed above, so copying the path without its terminator is enough.
        if (size_t(path.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // The address is complete before the fork, so the child does not have to allocate memory
        // for it.
        m_pid = ::fork();
        if (m_pid == 0)
            runChild(address, uid, gid, ready[1], result[1]); // never returns
        ::close(ready[1]);
        ::close(result[1]);
        // With this process's write ends closed, a child that dies early shows as end-of-file on
        // the pipe at once, instead of costing the full 20 seconds below.
        m_ready = ready[0];
        m_result = result[0];
        char state = 0;
        if (m_pid > 0 && waitReadable(m_ready, 20000) && ::read(m_ready, &state, 1) == 1)
            m_state = state == 'L' ? State::Listening : State::Impossible;
    }

    ~ForeignListener()
    {
        // The child may still be blocked in accept when no client came, hence the kill. If it has
        // already exited, its id stays reserved until waitpid collects it, so the signal cannot
        // hit an unrelated process.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_ready, m_result})
            if (fd >= 0)
                ::close(fd);
    }

    std::optional<State> state() const { return m_state; }

    // The request bytes the listener read from its one connection; -1 when it did not say.
    int bytesReceived()
    {
        // The child writes its count once, so this gives a real answer once; a second call would
        // meet end-of-file and return -1. Zero is a true result, a connection that carried
        // nothing, and must stay distinct from -1.
        int count = -1;
        if (!waitReadable(m_result, 20000) || ::read(m_result, &count, sizeof(count)) != sizeof(count))
            return -1;
        return count;
    }

private:
    static bool waitReadable(int fd, int timeoutMs)
    {
        // poll also reports one ready entry when the writer has closed its end, so callers still
        // have to check what read returns. A wait broken by a signal starts over with the full
        // time.
        pollfd entry{fd, POLLIN, 0};
        int rc;
        do
            rc = ::poll(&entry, 1, timeoutMs);
        while (rc < 0 && errno == EINTR);
        return rc == 1;
    }

    // Only plain system calls after the fork.
    [[noreturn]] static void runChild(const sockaddr_un &address, uid_t uid, gid_t gid, int ready, int result)
    {
        // The user id has to go last, since changing the groups needs the root rights that setuid
        // gives up. The child leaves through _exit so that the exit handlers and output buffers
        // inherited from the test process do not run a second time.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            (void)!::write(ready, "S", 1);
            ::_exit(0);
        }
        // Socket, bind and listen come after the change of user, so the socket file and the
        // credentials the kernel holds for the listener are those of the other user. The letter L
        // follows listen, so a client started after it can connect even before accept is reached.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(listener, 1) != 0) {
            (void)!::write(ready, "S", 1);
            ::_exit(0);
        }
        (void)!::write(ready, "L", 1);
        const int connection = ::accept(listener, nullptr, nullptr);
        int received = 0;
        char buffer[4096];
        pollfd entry{connection, POLLIN, 0};
        // The whole ping request is far smaller than this; a client that sends nothing hangs up.
        while (received < 64 && ::poll(&entry, 1, 5000) == 1) {
            // Zero means the client hung up, which is how a client that sends nothing ends the
            // loop with received still at 0.
            const ssize_t n = ::read(connection, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            received += int(n);
        }
        static const char reply[] =
            R"({"apiVersion":"1","code":null,"data":{},"domain":"business","message":"OK","ok":true})";
        // sizeof counts the closing zero of the literal, which is not part of the payload. The
        // loop writes the length with its lowest byte first: these 85 bytes give 0x55, 0, 0, 0.
        const uint32_t length = sizeof(reply) - 1;
        char frame[4 + sizeof(reply)];
        for (int i = 0; i < 4; ++i)
            frame[i] = char((length >> (8 * i)) & 0xff);
        // The client may be gone by the time the reply is sent. Without MSG_NOSIGNAL the broken
        // connection would kill the child before it could report its count on the next line.
        std::memcpy(frame + 4, reply, length);
        (void)!::send(connection, frame, 4 + length, MSG_NOSIGNAL);
        (void)!::write(result, &received, sizeof(received));
        ::_exit(0);
    }

    // The value -1 marks what was never started or opened, and a failed fork gives -1 as well, so
    // the destructor can run after any early return of the constructor.
    pid_t m_pid = -1;
    int m_ready = -1;
    int m_result = -1;
    std::optional<State> m_state;
};

} // namespace

// Each test starts its own peer at the shared endpoint, so the tests do not depend on one
// another's results. The slots ending in _data supply the rows for the slot of the same name, and
// cleanup runs after every row.
class TestVelmoraCliIpcClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void exchange_data();
    void exchange();
    void exitCodeForReply_data();
    void exitCodeForReply();
    void requestAndLargestReplyAreWholeFrames();
    void clientRefusalsAreBusinessFailures();
    void waitsShareOneDeadline();
    void program_data();
    void program();
    void refusesListenerOfAnotherUser();

private:
    // A member, so the folder outlives all tests and is deleted together with the test object.
    QTemporaryDir m_runtime;
};

void TestVelmoraCliIpcClient::initTestCase()
{
    // The endpoint lives in a runtime folder of this test alone, so no running station is reached
    // and the child processes find the same socket.
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    // A failure here keeps the test functions from running at all, which matters because they
    // would otherwise talk to whatever listens at the user's real endpoint.
    QVERIFY(velmoraCliServerName().startsWith(m_runtime.path() + '/'));
}

void TestVelmoraCliIpcClient::cleanup()
{
    // A socket file left behind could disturb the next listener or blur the rows that expect none.
    // The result is ignored because the file may already be gone.
    QFile::remove(velmoraCliServerName());
}

void TestVelmoraCliIpcClient::exchange_data()
{
    QTest::addColumn<bool>("listen");
    QTest::addColumn<CliIpcPeer::Script>("script");
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("exitCode");

    // Waits that must end when the peer hangs up or answers badly get a long limit: a run that
    // waited it out would show in the elapsed-time check.
    const QList<QByteArray> ping{"system", "ping", "--timeout-ms", "30000"};

    // The reply is parsed and printed anew, not passed through: 1.50 becomes 1.5 and 1e2 becomes
    // 100.0. Keys are sorted by their bytes, which puts the Chinese name after all the ASCII ones.
    QTest::newRow("good reply sorted, UTF-8 kept")
        << true
        << answer(R"({"ok":true,"message":"OK","code":null,"domain":"business","apiVersion":"1",)"
                  R"("data":{"名称":"无人机","pong":true,"v":1.50,"n":2,"e":1e2}})")
        << ping
        << QByteArray(R"({"apiVersion":"1","code":null,"data":{"e":100.0,"n":2,"pong":true,"v":1.5,"名称":"无人机"},)"
                      R"("domain":"business","message":"OK","ok":true})"
                      "\n")
        << 0;
    QTest::newRow("business refusal")
        << true
        << answer(
               R"({"ok":false,"code":"CommandRejected","message":"Unknown method","apiVersion":"1","domain":"business","data":{}})")
        << ping << errorLine("CommandRejected", "business", "Unknown method") << 1;
    // A complete reply arrived here, yet the exit code is 2, because the domain inside the reply
    // decides and not the mere fact that there was one.
    QTest::newRow("station's transport error")
        << true
        << answer(
               R"({"ok":false,"code":"Timeout","message":"Incomplete request frame within read deadline","apiVersion":"1","domain":"transport","data":{}})")
        << ping << errorLine("Timeout", "transport", "Incomplete request frame within read deadline") << 2;
    QTest::newRow("reply that is no object") << true << answer(" [1, 2] ") << ping << QByteArray("[1,2]\n") << 1;
    QTest::newRow("no listener") << false << CliIpcPeer::Script() << ping << kNoListener << 2;
    QTest::newRow("peer closes without reply") << true << replyWith(QByteArray()) << ping << kPrefixTimeout << 2;
    // The one row here that has to wait out its limit, so it gets 300 ms instead of the long one.
    QTest::newRow("peer silent until the deadline")
        << true << silence() << QList<QByteArray>{"system", "ping", "--timeout-ms", "300"} << kPrefixTimeout << 2;
    // 4194305 is one byte above the 4 MiB limit. The peer stays connected and sends nothing more,
    // so the client has to give up on the prefix alone or the row would last 30 seconds.
    QTest::newRow("oversized prefix, peer stays")
        << true << replyWith(CliIpcPeer::lengthPrefix(4194305), false) << ping
        << errorLine("InvalidArgs", "transport", "Response frame exceeds maximum allowed size") << 2;
    // A length of zero is accepted as a frame. Its empty payload then fails as JSON, so the error
    // is neither about size nor about time.
    QTest::newRow("zero prefix") << true << replyWith(CliIpcPeer::lengthPrefix(0)) << ping << kInvalidReplyJson << 2;
    QTest::newRow("bad JSON") << true << answer(R"({"ok":tru)") << ping << kInvalidReplyJson << 2;
    QTest::newRow("text after the JSON") << true << answer(R"({"ok":true} x)") << ping << kInvalidReplyJson << 2;
    QTest::newRow("comment in the JSON") << true << answer(R"({"ok":true} /* c */)") << ping << kInvalidReplyJson << 2;
    // The prefix promises 100 bytes and 6 follow before the peer hangs up, so the error names the
    // payload. The next row stops after two of the four prefix bytes and gets the prefix error.
    QTest::newRow("reply cut after the prefix")
        << true << replyWith(CliIpcPeer::lengthPrefix(100) + R"({"ok":)") << ping << kPayloadTimeout << 2;
    QTest::newRow("reply cut inside the prefix")
        << true << replyWith(QByteArray::fromHex("0a00")) << ping << kPrefixTimeout << 2;
}

void TestVelmoraCliIpcClient::exchange()
{
    QFETCH(bool, listen);
    QFETCH(CliIpcPeer::Script, script);
    QFETCH(QList<QByteArray>, args);
    QFETCH(QByteArray, line);
    QFETCH(int, exitCode);

    const std::unique_ptr<CliIpcPeer> peer = listen ? startPeer(script) : nullptr;
    QVERIFY(!listen || peer);
    QElapsedTimer clock;
    clock.start();
    const VelmoraCliOutcome outcome = runInProcess(args);
    // Ten seconds lies well above a prompt end and well below the 30 seconds that most rows allow.
    QVERIFY2(clock.elapsed() < 10000, "a closed or refused exchange was waited out");
    compareLine(printed(outcome), line);
    QCOMPARE(outcome.exitCode, exitCode);
    // Even the rows with a bad reply expect exactly one complete request, so a client that tried
    // again after an error would fail here.
    if (peer)
        QCOMPARE(peer->requests(), QList<QByteArray>{CliIpcPeer::frame(kPingRequest)});
}

void TestVelmoraCliIpcClient::exitCodeForReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("transportFailure");
    QTest::addColumn<int>("exitCode");

    // Only the boolean true means success, and then neither the domain nor the flag matters.
    // Otherwise the flag or the domain "transport" gives 2 and all else gives 1, including a
    // domain of the wrong type and replies that are no objects.
    QTest::newRow("ok true") << QByteArray(R"({"ok":true,"domain":"transport"})") << false << 0;
    QTest::newRow("ok true wins over the flag") << QByteArray(R"({"ok":true})") << true << 0;
    QTest::newRow("ok as string") << QByteArray(R"({"ok":"true","domain":"business"})") << false << 1;
    QTest::newRow("ok as number") << QByteArray(R"({"ok":1})") << false << 1;
    QTest::newRow("ok as number, transport domain") << QByteArray(R"({"ok":1,"domain":"transport"})") << false << 2;
    QTest::newRow("transport flag") << QByteArray(R"({"ok":false,"domain":"business"})") << true << 2;
    QTest::newRow("unknown domain") << QByteArray(R"({"ok":false,"domain":"unknown"})") << false << 1;
    QTest::newRow("domain not a string") << QByteArray(R"({"ok":false,"domain":0})") << false << 1;
    QTest::newRow("number") << QByteArray("42") << false << 1;
    QTest::newRow("array") << QByteArray(R"([{"ok":true}])") << false << 1;
}

void TestVelmoraCliIpcClient::exitCodeForReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, transportFailure);
    QFETCH(int, exitCode);
    // The leading colons pick the free function under test; without them the name would mean this
    // slot.
    QCOMPARE(::exitCodeForReply(json::parse(reply.toStdString()), transportFailure), exitCode);
}

void TestVelmoraCliIpcClient::requestAndLargestReplyAreWholeFrames()
{
    // A payload of exactly the frame limit is still a reply. Moving 4 MiB under a sanitizer on a
    // loaded machine can outlast the default limit, which is not what this checks.
    const QByteArray head = R"({"apiVersion":"1","code":null,"data":")";
    const QByteArray tail = R"(","domain":"business","message":"OK","ok":true})";
    // The filler makes the payload exactly 4194304 bytes; the 4-byte prefix is not counted in the
    // limit. Head and tail already have sorted keys and no spaces, so the printed line has to
    // equal the payload plus a newline.
    const QByteArray largest = head + QByteArray(int(kVelmoraCliMaxFrameBytes) - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(largest.size(), qsizetype(4194304));
    const auto peer = startPeer(answer(largest));
    QVERIFY(peer);

    const VelmoraCliOutcome outcome = runInProcess({"control", "send", "--action", "returnHome", "--lat", "30.5",
                                                    "--lon", "120.25", "--alt", "50", "--timeout-ms", "60000"});
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(printed(outcome), largest + '\n');
    // The options arrive as text and leave as floating-point numbers, which is why --alt 50 is
    // expected as 50.0.
    const QByteArray request =
        R"({"apiVersion":"1","method":"control.command","params":{"action":"returnHome","alt":50.0,"lat":30.5,"lon":120.25}})";
    QCOMPARE(peer->requests(), QList<QByteArray>{CliIpcPeer::frame(request)});
}

void TestVelmoraCliIpcClient::clientRefusalsAreBusinessFailures()
{
    // The peer would answer with success, so a refusal below can only come from the client itself.
    const auto peer = startPeer(answer(R"({"ok":true})"));
    QVERIFY(peer);

    const VelmoraCliIpcResult noTime = sendCliRequest(json{{"method", "system.ping"}}, 0);
    QVERIFY(!noTime.replyReceived);
    QCOMPARE(QByteArray::fromStdString(formatCliReplyLine(noTime.reply)),
             errorLine("InvalidArgs", "business", "timeout-ms must be positive"));
    // The zero limit is refused before connecting. The two refusals that follow happen after the
    // connection is open, so the count rises with each.
    QCOMPARE(peer->connectionCount(), 0);

    // A vehicle code typed in another code page: the open connection is closed without a frame.
    const VelmoraCliOutcome notUtf8 = runInProcess({"telemetry", "snapshot", "--vehicle-code", "\xc4\xe3\xba\xc3\xff"});
    // In these bytes 0xc4 announces a two-byte character, but 0xe3 cannot be its second byte, so
    // the text is not UTF-8 and the JSON library refuses to write it. That is the caller's fault
    // and gives 1, although a connection existed.
    QCOMPARE(notUtf8.exitCode, 1);
    compareLine(printed(notUtf8), errorLine("InvalidArgs", "business", "Failed to serialize request JSON: *"));
    // Retried because the peer may notice the connection only after the client has already
    // returned.
    QTRY_COMPARE(peer->connectionCount(), 1);

    // The vehicle code alone is as long as the whole limit, so the JSON around it is what takes
    // the request past it.
    const VelmoraCliOutcome tooLarge =
        runInProcess({"telemetry", "snapshot", "--vehicle-code", QByteArray(int(kVelmoraCliMaxFrameBytes), 'V')});
    QCOMPARE(tooLarge.exitCode, 1);
    QCOMPARE(printed(tooLarge), errorLine("InvalidArgs", "business", "Request JSON exceeds maximum frame size"));
    QTRY_COMPARE(peer->connectionCount(), 2);
    QVERIFY(peer->requests().isEmpty());

    const VelmoraCliOutcome badLine = runInProcess({"frobnicate"});
    QCOMPARE(badLine.exitCode, 1);
    QCOMPARE(printed(badLine), errorLine("InvalidArgs", "business", "Unknown command"));
    // Still two: an unknown command is turned down without opening a connection.
    QCOMPARE(peer->connectionCount(), 2);
}

void TestVelmoraCliIpcClient::waitsShareOneDeadline()
{
    // The prefix arrives late; the payload wait gets only what is left of the one second, not a
    // second of its own.
    CliIpcPeer::Script late = replyWith(CliIpcPeer::lengthPrefix(10), false);
    // With its own second the payload wait would end near 1900 ms; one shared deadline ends near
    // 1000 ms, and a loaded machine has room on both sides.
    late.delayMs = 900;
    const auto peer = startPeer(late);
    QVERIFY(peer);

    QElapsedTimer clock;
    clock.start();
    const VelmoraCliOutcome outcome = runInProcess({"system", "ping", "--timeout-ms", "1000"});
    const qint64 elapsed = clock.elapsed();
    // The payload message proves that the prefix arrived in time, and the lower bound of 950 ms
    // below that the client did not give up as soon as it had the prefix at 900 ms.
    QCOMPARE(printed(outcome), kPayloadTimeout);
    QVERIFY2(elapsed >= 950 && elapsed < 1700, QByteArray::number(elapsed).constData());
}

void TestVelmoraCliIpcClient::program_data()
{
    QTest::addColumn<bool>("listen");
    QTest::addColumn<CliIpcPeer::Script>("script");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("request"); // the request frame's payload; empty: no connection

    const QByteArray pong =
        R"({"apiVersion":"1","code":null,"data":{"pong":true},"domain":"business","message":"OK","ok":true})";
    QTest::newRow("ping") << true << answer(pong) << QStringList{"system", "ping"} << QByteArray() << pong + '\n'
                          << 0 << kPingRequest;
    QTest::newRow("no station") << false << CliIpcPeer::Script() << QStringList{"system", "ping"} << QByteArray()
                                << kNoListener << 2 << QByteArray();
    QTest::newRow("unknown command, no connection")
        << true << answer(pong) << QStringList{"frobnicate"} << QByteArray()
        << QByteArray(
               R"({"apiVersion":"1","code":"InvalidArgs","data":{},"domain":"business","message":"Unknown command","ok":false})"
               "\n")
        << 1 << QByteArray();
    // Usage on standard output, exit 0, and no connection, whatever else stands on the line.
    const QByteArray usage = QByteArray::fromStdString(VelmoraCliArgParser::usageText());
    QTest::newRow("--help") << true << answer(pong) << QStringList{"--help"} << QByteArray() << usage << 0
                            << QByteArray();
    QTest::newRow("-h after a command") << true << answer(pong) << QStringList{"vehicle", "list", "-h"} << QByteArray()
                                        << usage << 0 << QByteArray();
    QTest::newRow("help") << true << answer(pong) << QStringList{"help"} << QByteArray() << usage << 0 << QByteArray();
    QTest::newRow("station refuses")
        << true
        << answer(
               R"({"apiVersion":"1","code":"VersionMismatch","data":{},"domain":"business","message":"API version mismatch","ok":false})")
        << QStringList{"vehicle", "list"} << QByteArray()
        << errorLine("VersionMismatch", "business", "API version mismatch") << 1
        << QByteArray(R"({"apiVersion":"1","method":"vehicle.list","params":{}})");
    QTest::newRow("silent station, one second in all")
        << true << silence() << QStringList{"system", "ping", "--timeout-ms", "1000"} << QByteArray() << kPrefixTimeout
        << 2 << kPingRequest;
    // With a decimal comma in force, number functions that follow the locale would stop reading
    // 30.5 at the point or print it as 30,5. The row checks both directions: the options in the
    // request and the number in the printed reply.
    QTest::newRow("decimal comma locale")
        << true << answer(R"({"ok":true,"data":{"lat":30.5}})")
        << QStringList{"control", "send", "--action", "returnHome", "--lat", "30.5", "--lon", "-0.125", "--alt", "1e1"}
        << QByteArray("de_DE.UTF-8")
        << QByteArray(R"({"data":{"lat":30.5},"ok":true})"
                      "\n")
        << 0
        << QByteArray(
               R"({"apiVersion":"1","method":"control.command","params":{"action":"returnHome","alt":10.0,"lat":30.5,"lon":-0.125}})");
}

void TestVelmoraCliIpcClient::program()
{
    QFETCH(bool, listen);
    QFETCH(CliIpcPeer::Script, script);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, line);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, request);

    if (!locale.isEmpty()) {
        // Copied into a string because the next setlocale call may overwrite the returned text.
        // The locale is only tried out here and put back at once; the program gets it through its
        // environment.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        const bool installed = std::setlocale(LC_ALL, locale.constData()) != nullptr;
        std::setlocale(LC_ALL, previous.c_str());
        if (!installed)
            QSKIP("locale is not installed (scripts/deps.sh generates it)");
    }
    const std::unique_ptr<CliIpcPeer> peer = listen ? startPeer(script) : nullptr;
    QVERIFY(!listen || peer);

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!locale.isEmpty())
        env.insert("LC_ALL", QString::fromLatin1(locale));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(VELMORA_CLI_PATH), args);
    // This wait blocks without running an event loop, so the peer has to answer without help from
    // this thread.
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.readAllStandardError(), QByteArray());
    QCOMPARE(cli.readAllStandardOutput(), line);
    QCOMPARE(cli.exitCode(), exitCode);
    if (peer) {
        // With an empty request column the peer must have seen nothing. The connection count is
        // checked as well, since a connection opened and closed without a frame would leave the
        // request list just as empty.
        const QList<QByteArray> expected =
            request.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{CliIpcPeer::frame(request)};
        QCOMPARE(peer->requests(), expected);
        QCOMPARE(peer->connectionCount(), request.isEmpty() ? 0 : 1);
    }
}

void TestVelmoraCliIpcClient::refusesListenerOfAnotherUser()
{
    // Only root can start a child and hand it to another user id.
    if (::geteuid() != 0)
        QSKIP("needs root to start a listener as another user (nobody)");
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        QSKIP("no user nobody to run the foreign listener as");

    // A folder every user may write to, as the system's temporary folder is, in which the endpoint
    // lies when no private runtime folder is set. The test's own temporary folder is private.
    QTemporaryDir shared(QStringLiteral("/tmp/velmora-shared-XXXXXX"));
    QVERIFY(shared.isValid());
    // QTemporaryDir creates its folder for the owner alone. Without write and search rights for
    // others, the child could not create its socket file here and would report Impossible.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // The name has to be the one the program looks for in its runtime folder; with another name it
    // would print that there is no listener, and the comparison of the message would fail.
    const QString socketPath = shared.path() + QStringLiteral("/TamrVelmora_CliIpc_v1");
    ForeignListener listener(socketPath, nobody->pw_uid, nobody->pw_gid);
    QVERIFY(listener.state().has_value());
    if (*listener.state() == ForeignListener::State::Impossible)
        QSKIP("cannot drop to user nobody for the foreign listener here");

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Changed for the started program only; this process keeps the private folder set in
    // initTestCase.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared.path());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(VELMORA_CLI_PATH), {"control", "send", "--action", "takeoff", "--alt", "10"});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.readAllStandardError(), QByteArray());
    const QByteArray message = "The VELMORA CLI IPC listener belongs to another user (uid "
                               + QByteArray::number(nobody->pw_uid) + "); nothing was sent";
    QCOMPARE(cli.readAllStandardOutput(), errorLine("NoServer", "transport", message.constData()));
    QCOMPARE(cli.exitCode(), 2);
    // Asked after the program has ended, so the listener has seen the hang-up and can report. Zero
    // shows that the connection carried no part of the takeoff command; a listener that never
    // reported would give -1.
    QCOMPARE(listener.bytesReceived(), 0);
}

// Supplies a main without a graphical application, so no display is needed. The moc output is
// included below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestVelmoraCliIpcClient)
#include "tst_velmoracliipcclient.moc"
