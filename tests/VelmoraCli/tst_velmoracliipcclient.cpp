#include "VelmoraCli/VelmoraCliArgParser.h"
#include "VelmoraCli/VelmoraCliIpcClient.h"
#include "tests/support/CliIpcPeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(CliIpcPeer::Script)

namespace {

using json = nlohmann::json;

const QByteArray kPingRequest = R"({"apiVersion":"1","method":"system.ping","params":{}})";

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

CliIpcPeer::Script silence()
{
    return replyWith(QByteArray(), false);
}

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
    const qsizetype star = expected.indexOf('*');
    if (star < 0) {
        QCOMPARE(line, expected);
        return;
    }
    QVERIFY2(line.startsWith(expected.left(star)) && line.endsWith(expected.mid(star + 1))
                 && line.size() > expected.size() + 10,
             line.constData());
}

QByteArray errorLine(const char *code, const char *domain, const char *message)
{
    return QByteArray(R"({"apiVersion":"1","code":")") + code + R"(","data":{},"domain":")" + domain
        + R"(","message":")" + message + "\",\"ok\":false}\n";
}

const QByteArray kNoListener = errorLine("NoServer", "transport",
    "No VELMORA CLI IPC listener (endpoint missing or not accepting connections; is the app running?)");
const QByteArray kPrefixTimeout = errorLine("Timeout", "transport", "Timed out reading response length prefix");
const QByteArray kPayloadTimeout = errorLine("Timeout", "transport", "Timed out reading response payload");
const QByteArray kInvalidReplyJson = errorLine("InvalidArgs", "transport", "Invalid JSON in IPC response: *");

} // namespace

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

private:
    QTemporaryDir m_runtime;
};

void TestVelmoraCliIpcClient::initTestCase()
{
    // The endpoint lives in a runtime folder of this test alone, so no running station is reached
    // and the child processes find the same socket.
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QVERIFY(velmoraCliServerName().startsWith(m_runtime.path() + '/'));
}

void TestVelmoraCliIpcClient::cleanup()
{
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

    QTest::newRow("good reply sorted, UTF-8 kept")
        << true
        << answer(R"({"ok":true,"message":"OK","code":null,"domain":"business","apiVersion":"1",)"
                  R"("data":{"名称":"无人机","pong":true,"v":1.50,"n":2,"e":1e2}})")
        << ping
        << QByteArray(R"({"apiVersion":"1","code":null,"data":{"e":100.0,"n":2,"pong":true,"v":1.5,"名称":"无人机"},)"
                      R"("domain":"business","message":"OK","ok":true})" "\n")
        << 0;
    QTest::newRow("business refusal")
        << true
        << answer(R"({"ok":false,"code":"CommandRejected","message":"Unknown method","apiVersion":"1","domain":"business","data":{}})")
        << ping << errorLine("CommandRejected", "business", "Unknown method") << 1;
    QTest::newRow("station's transport error")
        << true
        << answer(R"({"ok":false,"code":"Timeout","message":"Incomplete request frame within read deadline","apiVersion":"1","domain":"transport","data":{}})")
        << ping << errorLine("Timeout", "transport", "Incomplete request frame within read deadline") << 2;
    QTest::newRow("reply that is no object") << true << answer(" [1, 2] ") << ping << QByteArray("[1,2]\n") << 1;
    QTest::newRow("no listener") << false << CliIpcPeer::Script() << ping << kNoListener << 2;
    QTest::newRow("peer closes without reply") << true << replyWith(QByteArray()) << ping << kPrefixTimeout << 2;
    QTest::newRow("peer silent until the deadline")
        << true << silence() << QList<QByteArray>{"system", "ping", "--timeout-ms", "300"} << kPrefixTimeout << 2;
    QTest::newRow("oversized prefix, peer stays")
        << true << replyWith(CliIpcPeer::lengthPrefix(4194305), false) << ping
        << errorLine("InvalidArgs", "transport", "Response frame exceeds maximum allowed size") << 2;
    QTest::newRow("zero prefix") << true << replyWith(CliIpcPeer::lengthPrefix(0)) << ping << kInvalidReplyJson << 2;
    QTest::newRow("bad JSON") << true << answer(R"({"ok":tru)") << ping << kInvalidReplyJson << 2;
    QTest::newRow("text after the JSON") << true << answer(R"({"ok":true} x)") << ping << kInvalidReplyJson << 2;
    QTest::newRow("comment in the JSON") << true << answer(R"({"ok":true} /* c */)") << ping << kInvalidReplyJson << 2;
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
    QVERIFY2(clock.elapsed() < 10000, "a closed or refused exchange was waited out");
    compareLine(printed(outcome), line);
    QCOMPARE(outcome.exitCode, exitCode);
    if (peer)
        QCOMPARE(peer->requests(), QList<QByteArray>{CliIpcPeer::frame(kPingRequest)});
}

void TestVelmoraCliIpcClient::exitCodeForReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("transportFailure");
    QTest::addColumn<int>("exitCode");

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
    QCOMPARE(::exitCodeForReply(json::parse(reply.toStdString()), transportFailure), exitCode);
}

void TestVelmoraCliIpcClient::requestAndLargestReplyAreWholeFrames()
{
    // A payload of exactly the frame limit is still a reply. Moving 4 MiB under a sanitizer on a
    // loaded machine can outlast the default limit, which is not what this checks.
    const QByteArray head = R"({"apiVersion":"1","code":null,"data":")";
    const QByteArray tail = R"(","domain":"business","message":"OK","ok":true})";
    const QByteArray largest = head + QByteArray(int(kVelmoraCliMaxFrameBytes) - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(largest.size(), qsizetype(4194304));
    const auto peer = startPeer(answer(largest));
    QVERIFY(peer);

    const VelmoraCliOutcome outcome =
        runInProcess({"control", "send", "--action", "returnHome", "--lat", "30.5", "--lon", "120.25", "--alt", "50",
                      "--timeout-ms", "60000"});
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(printed(outcome), largest + '\n');
    const QByteArray request =
        R"({"apiVersion":"1","method":"control.command","params":{"action":"returnHome","alt":50.0,"lat":30.5,"lon":120.25}})";
    QCOMPARE(peer->requests(), QList<QByteArray>{CliIpcPeer::frame(request)});
}

void TestVelmoraCliIpcClient::clientRefusalsAreBusinessFailures()
{
    const auto peer = startPeer(answer(R"({"ok":true})"));
    QVERIFY(peer);

    const VelmoraCliIpcResult noTime = sendCliRequest(json{{"method", "system.ping"}}, 0);
    QVERIFY(!noTime.replyReceived);
    QCOMPARE(QByteArray::fromStdString(formatCliReplyLine(noTime.reply)),
             errorLine("InvalidArgs", "business", "timeout-ms must be positive"));
    QCOMPARE(peer->connectionCount(), 0);

    // A vehicle code typed in another code page: the open connection is closed without a frame.
    const VelmoraCliOutcome notUtf8 = runInProcess({"telemetry", "snapshot", "--vehicle-code", "\xc4\xe3\xba\xc3\xff"});
    QCOMPARE(notUtf8.exitCode, 1);
    compareLine(printed(notUtf8), errorLine("InvalidArgs", "business", "Failed to serialize request JSON: *"));
    QTRY_COMPARE(peer->connectionCount(), 1);

    const VelmoraCliOutcome tooLarge =
        runInProcess({"telemetry", "snapshot", "--vehicle-code", QByteArray(int(kVelmoraCliMaxFrameBytes), 'V')});
    QCOMPARE(tooLarge.exitCode, 1);
    QCOMPARE(printed(tooLarge), errorLine("InvalidArgs", "business", "Request JSON exceeds maximum frame size"));
    QTRY_COMPARE(peer->connectionCount(), 2);
    QVERIFY(peer->requests().isEmpty());

    const VelmoraCliOutcome badLine = runInProcess({"frobnicate"});
    QCOMPARE(badLine.exitCode, 1);
    QCOMPARE(printed(badLine), errorLine("InvalidArgs", "business", "Unknown command"));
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
    QTest::addColumn<QByteArray>("request");   // the request frame's payload; empty: no connection

    const QByteArray pong = R"({"apiVersion":"1","code":null,"data":{"pong":true},"domain":"business","message":"OK","ok":true})";
    QTest::newRow("ping") << true << answer(pong) << QStringList{"system", "ping"} << QByteArray() << pong + '\n' << 0
                          << kPingRequest;
    QTest::newRow("no station") << false << CliIpcPeer::Script() << QStringList{"system", "ping"} << QByteArray()
                                << kNoListener << 2 << QByteArray();
    QTest::newRow("unknown command, no connection")
        << true << answer(pong) << QStringList{"frobnicate"} << QByteArray()
        << QByteArray(R"({"apiVersion":"1","code":"InvalidArgs","data":{},"domain":"business","message":"Unknown command","ok":false})" "\n")
        << 1 << QByteArray();
    QTest::newRow("station refuses")
        << true
        << answer(R"({"apiVersion":"1","code":"VersionMismatch","data":{},"domain":"business","message":"API version mismatch","ok":false})")
        << QStringList{"vehicle", "list"} << QByteArray()
        << errorLine("VersionMismatch", "business", "API version mismatch") << 1
        << QByteArray(R"({"apiVersion":"1","method":"vehicle.list","params":{}})");
    QTest::newRow("silent station, one second in all")
        << true << silence() << QStringList{"system", "ping", "--timeout-ms", "1000"} << QByteArray() << kPrefixTimeout
        << 2 << kPingRequest;
    QTest::newRow("decimal comma locale")
        << true << answer(R"({"ok":true,"data":{"lat":30.5}})")
        << QStringList{"control", "send", "--action", "returnHome", "--lat", "30.5", "--lon", "-0.125", "--alt", "1e1"}
        << QByteArray("de_DE.UTF-8") << QByteArray(R"({"data":{"lat":30.5},"ok":true})" "\n") << 0
        << QByteArray(R"({"apiVersion":"1","method":"control.command","params":{"action":"returnHome","alt":10.0,"lat":30.5,"lon":-0.125}})");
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
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.readAllStandardError(), QByteArray());
    QCOMPARE(cli.readAllStandardOutput(), line);
    QCOMPARE(cli.exitCode(), exitCode);
    if (peer) {
        const QList<QByteArray> expected =
            request.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{CliIpcPeer::frame(request)};
        QCOMPARE(peer->requests(), expected);
        QCOMPARE(peer->connectionCount(), request.isEmpty() ? 0 : 1);
    }
}

QTEST_GUILESS_MAIN(TestVelmoraCliIpcClient)
#include "tst_velmoracliipcclient.moc"
