// The HTTP client against a real local server: what goes on the wire, retries, lanes, limits,
// cancellation, refusals and what reaches the log.
#include "tests/support/LogCapture.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TestHttpServer.h"

#include "KovCore/http/KovHttpManager.h"
#include "KovCore/http/KovHttpPart.h"
#include "KovCore/http/KovHttpRequest.h"
#include "KovCore/util/KovInputLimits.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace {

// Upper bound in milliseconds for a wait. Only the test that holds the lane thread on purpose
// gives one of its waits longer.
constexpr int kWait = 15000;

// The backend's plain success answer, sent after delayMs.
TestHttpServer::Response okReply(int delayMs = 0)
{
    TestHttpServer::Response reply = TestHttpServer::Response::json(R"({"code":0})");
    reply.delayMs = delayMs;
    return reply;
}

// What the reply callbacks of one request saw.
qint64 monotonicMs()
{
    // A steady clock does not jump when the system time is set. Its zero point is arbitrary, so
    // only differences between two readings mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Filled from two threads: the error callback runs in the lane's thread, the final reply in the
// thread that made the request. Tests wait for calls to become 1 before reading the rest, because
// the errors of earlier attempts are recorded before the final reply is delivered.
struct Outcome
{
    int calls = 0;
    int status = -1;
    int libCode = -1;
    QByteArray body;
    // Stays a JSON null until a reply has come. After a failure the client delivers an empty
    // object instead, so tests can tell "failed" from "not called".
    nlohmann::json json;
    bool inCallerThread = false;
    QStringList errors;      // errorCbFunc messages
    QList<qint64> errorAtMs; // when each came, on a monotonic clock
    // Becomes false as soon as one error callback runs in the caller's thread. It is also true
    // when there were no errors, so it says something only beside a check of their number.
    bool errorsInLaneThread = true;
    int errorStatus = -1;
    QStringList longTimeUrls;
    int longTimeMs = -1;
};

// Records the callbacks of the request into out.
void recordOutcome(const std::shared_ptr<KovHttpRequest> &request, const std::shared_ptr<Outcome> &out)
{
    // Taken when the callbacks are set, in the test's own thread, and later compared with the
    // thread each callback runs in.
    QThread *caller = QThread::currentThread();
    // Keeps the body only. Calls are counted in the JSON callback, so tests may read body once
    // calls is 1.
    request->setRawDataReplyCbFunc([out](int, const QByteArray &b, int) { out->body = b; });
    request->setJsonReplyCbFunc(
        [out, caller](int status, std::shared_ptr<nlohmann::json> json, int libCode, std::shared_ptr<KovHttpRequest>) {
            ++out->calls;
            out->status = status;
            out->libCode = libCode;
            // Copies the document, so the outcome does not depend on how long the client keeps its
            // own. A null pointer is recorded as JSON null.
            out->json = json ? *json : nlohmann::json();
            out->inCallerThread = QThread::currentThread() == caller;
        });
    request->setErrorCbFunc([out, caller](const QString &message, const QString &, int status, quint64) {
        out->errors << message;
        out->errorAtMs << monotonicMs();
        out->errorStatus = status;
        // The flag can only go from true to false, so one callback in the wrong thread is
        // remembered whatever follows.
        if (QThread::currentThread() == caller)
            out->errorsInLaneThread = false;
    });
}

std::shared_ptr<KovHttpRequest> makeRequest(KovHttpMethod method, const QString &url,
                                            const std::shared_ptr<Outcome> &out, const QByteArray &body = QByteArray())
{
    // Builds the request with its callbacks set but does not send it. Tests can therefore still
    // change headers, retries or timeouts before they append it.
    auto request = std::make_shared<KovHttpRequest>();
    request->setupData(method, url, KovHttpParamsList{}, QMap<QString, QString>{}, body);
    recordOutcome(request, out);
    return request;
}

// Sends count GET requests to url at once; true when each was answered exactly once in time.
bool runBatch(KovHttpManager &manager, const QString &url, int count)
{
    QList<std::shared_ptr<Outcome>> outs;
    for (int i = 0; i < count; ++i) {
        outs << std::make_shared<Outcome>();
        manager.appendRequest(makeRequest(KovHttpMethod::GET, url, outs.last()));
    }
    // The requests are all appended before the first wait, so the lane sees them as one burst. The
    // condition asks for exactly one call each: a second callback for some request makes the batch
    // fail.
    return QTest::qWaitFor(
        [&] { return std::all_of(outs.cbegin(), outs.cend(), [](const auto &out) { return out->calls == 1; }); },
        kWait);
}

} // namespace

// Init provides only the server; each test builds its own manager, because lane count and limits
// are what many of them vary. The manager is a local variable, so its lanes are gone before
// cleanup takes the server away. A test appends requests, runs the event loop until their outcomes
// are in, and compares them with the server's record and the captured log.
class TestKovHttpManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void headersBodyAndQueryOnTheWire();
    void methods_data();
    void methods();
    void multipartUpload();
    void retriedOutcomes_data();
    void retriedOutcomes();
    void retryTimeoutsGrow();
    void longTimeCallback();
    void lanesTakeRequestsInTurn();
    void laneConcurrencyLimit_data();
    void laneConcurrencyLimit();
    void concurrencyReachesWorkerOnlyAtStart();
    void cancelQueuedRequest();
    void cancelRunningRequest();
    void refusedWhileStopped();
    void unsendableRequestIsReportedAndQueueMovesOn_data();
    void unsendableRequestIsReportedAndQueueMovesOn();
    void logsCarryNoSecrets();
    void attemptEndsByItsTransferTimeout_data();
    void attemptEndsByItsTransferTimeout();
    void oversizedReplyIsCutOff_data();
    void oversizedReplyIsCutOff();
    void unannouncedBodyIsCutWhileArriving();
    void capHoldsWhileWorkerThreadIsBusy_data();
    void capHoldsWhileWorkerThreadIsBusy();
    void bigReplyLogsOnlyItsHead_data();
    void bigReplyLogsOnlyItsHead();
    void redirectsFollowedHopByHop_data();
    void redirectsFollowedHopByHop();
    void caBundleDigestCheck();

private:
    // Kept for the whole program: the lanes' threads log at any time.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    std::unique_ptr<TestHttpServer> m_server;
};

void TestKovHttpManager::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->start());
    // The capture lives as long as the program, so without this a test could find or count lines
    // that an earlier one logged.
    m_log.clear();
}

void TestKovHttpManager::cleanup()
{
    m_server.reset();
}

void TestKovHttpManager::headersBodyAndQueryOnTheWire()
{
    m_server->route("POST", "/api/echo", TestHttpServer::Response::json(R"({"code":0,"data":{"n":1}})"));
    KovHttpManager manager(1);
    manager.start();

    auto out = std::make_shared<Outcome>();
    auto request = makeRequest(KovHttpMethod::POST, m_server->url("/api/echo"), out, R"({"vehicleCode":"V1"})");
    request->setHeaders({{"uid", "7"}, {"Team-Code", "T9"}});
    // The value holds characters that have a meaning in a query. Sent raw, "a b&c=d/é+%" would end
    // at the '&' and start a second parameter named c, and the '%' would look like the start of an
    // escape.
    request->setParamsList({{"q", "a b&c=d/é+%"}, {"n", "1"}});
    manager.appendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);

    QCOMPARE(out->status, 200);
    QCOMPARE(out->libCode, 0);
    QCOMPARE(out->json["data"]["n"].get<int>(), 1);
    QVERIFY(out->inCallerThread);
    QVERIFY(request->id() > 0);

    const TestHttpServer::Request seen = m_server->requests().first();
    QCOMPARE(seen.method, QByteArray("POST"));
    // Compared in lower case because the case of this header's value carries no meaning.
    QCOMPARE(seen.header("Connection").toLower(), QByteArray("keep-alive"));
    // The test sets no content type: the client adds this one for a JSON body by itself.
    QCOMPARE(seen.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(seen.header("uid"), QByteArray("7"));
    QCOMPARE(seen.header("Team-Code"), QByteArray("T9"));
    QCOMPARE(seen.body, QByteArray(R"({"vehicleCode":"V1"})"));
    QCOMPARE(seen.query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a b&c=d/é+%"));
    QCOMPARE(seen.query.queryItemValue("n"), QStringLiteral("1"));
    // The parameters go out in the order of the list, q before n, not sorted by name.
    QVERIFY2(seen.target.indexOf("q=") < seen.target.indexOf("n="), seen.target.constData());

    // Ids count on, and the connections are kept alive. A connection the network layer has not yet
    // handed back to its pool when the next request starts makes it open a fresh one; by the third
    // request the first connection has long been idle, so a third fresh one would mean none is kept.
    auto second = std::make_shared<Outcome>();
    auto next = makeRequest(KovHttpMethod::POST, m_server->url("/api/echo"), second);
    manager.appendRequest(next);
    QTRY_COMPARE_WITH_TIMEOUT(second->calls, 1, kWait);
    // Ids are handed out one after another by the manager when a request is appended, so two
    // appended in a row differ by one.
    QCOMPARE(next->id(), request->id() + 1);
    auto third = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::POST, m_server->url("/api/echo"), third));
    QTRY_COMPARE_WITH_TIMEOUT(third->calls, 1, kWait);
    const QList<TestHttpServer::Request> all = m_server->requests();
    QCOMPARE(all.size(), 3);
    QVERIFY2(all.at(2).connectionId == seen.connectionId || all.at(2).connectionId == all.at(1).connectionId,
             "every request opened a connection of its own");
}

void TestKovHttpManager::methods_data()
{
    // The method travels as a plain number and is cast in the test, which fixes the enum's values
    // 1 to 5 along with the verb each one sends.
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("HEAD") << 1 << QByteArray("HEAD") << QByteArray();
    QTest::newRow("GET") << 2 << QByteArray("GET") << QByteArray();
    QTest::newRow("PUT with body") << 3 << QByteArray("PUT") << QByteArray(R"({"a":1})");
    QTest::newRow("POST with body") << 4 << QByteArray("POST") << QByteArray(R"({"b":2})");
    QTest::newRow("DELETE") << 5 << QByteArray("DELETE") << QByteArray();
}

void TestKovHttpManager::methods()
{
    QFETCH(int, method);
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, body);
    m_server->route(verb, "/r", TestHttpServer::Response::json(R"({"ok":true})"));
    KovHttpManager manager(1);
    manager.start();
    auto out = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(static_cast<KovHttpMethod>(method), m_server->url("/r"), out, body));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);
    // Holds for HEAD as well, whose answer carries no body: an absent body does not turn a 200
    // into a failure.
    QCOMPARE(out->status, 200);
    QCOMPARE(m_server->requests().first().method, verb);
    // The rows without a body compare with an empty array, so a body invented by the client would
    // show.
    QCOMPARE(m_server->requests().first().body, body);
}

void TestKovHttpManager::multipartUpload()
{
    m_server->route("POST", "/upload", okReply());
    KovHttpManager manager(1);
    manager.start();

    // The length is given because the data is binary: two control bytes, the seven letters of
    // "payload" and one more control byte make 10. They have to arrive unchanged.
    auto file = std::make_shared<KovHttpPart>(QStringLiteral("file"), QByteArray("\x01\x02payload\x03", 10),
                                              QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"));
    file->setHeader(QStringLiteral("X-Part"), QStringLiteral("one"));
    // The local path is for the client's own use. The last check of this test makes sure it does
    // not travel with the upload.
    file->setFilePath(QStringLiteral("/local/only/a.bin"));
    auto meta = std::make_shared<KovHttpPart>(QStringLiteral("meta"), QByteArray(R"({"k":1})"),
                                              QStringLiteral("m.json"), QStringLiteral("application/json"));
    auto request = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::UploadFile);
    request->setupData(m_server->url("/upload"), {}, {{"uid", "7"}}, {file, meta});
    int status = -1;
    request->setRawDataReplyCbFunc([&](int s, const QByteArray &, int) { status = s; });
    manager.appendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(status, 200, kWait);

    const TestHttpServer::Request seen = m_server->requests().first();
    QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
    QCOMPARE(seen.header("uid"), QByteArray("7"));
    const QByteArray body = seen.body;
    // Header names inside the parts may come in any case, so those checks use a lowered copy. The
    // names, file names and contents are checked in the original bytes.
    const QByteArray lower = body.toLower();
    QVERIFY2(body.contains(R"(form-data; name="file";filename="a.bin";)"), body.constData());
    QVERIFY(body.contains(R"(form-data; name="meta";filename="m.json";)"));
    QVERIFY(lower.contains("content-type: application/octet-stream"));
    QVERIFY(lower.contains("x-part: one"));
    QVERIFY(body.contains(QByteArray("\x01\x02payload\x03", 10)));
    QVERIFY(body.contains(R"({"k":1})"));
    QVERIFY(!body.contains("/local/only"));
}

void TestKovHttpManager::retriedOutcomes_data()
{
    using R = TestHttpServer::Response;
    QTest::addColumn<QList<TestHttpServer::Response>>("answers");
    QTest::addColumn<int>("maxRetry");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("finalStatus");
    QTest::addColumn<int>("finalLibCode");

    // A list with one answer repeats it for each request. Two retries make three attempts, and the
    // last failure is the one reported.
    QTest::newRow("500 three times, two retries")
        << QList<R>{R::withStatus(500)} << 2 << 3 << 500 << int(QNetworkReply::InternalServerError);
    // Three attempts are allowed, but the second succeeds and ends the request, so only two are
    // sent.
    QTest::newRow("502 then 200") << QList<R>{R::withStatus(502), R::json(R"({"code":0})")} << 2 << 2 << 200 << 0;
    QTest::newRow("no retries") << QList<R>{R::withStatus(502)} << 0 << 1 << 502
                                << int(QNetworkReply::UnknownServerError);
    // Qt reports no error for a 204, hence lib code 0, yet the client retries it. The status
    // therefore has to be looked at besides the lib code.
    QTest::newRow("204 counts as failure") << QList<R>{R::withStatus(204)} << 1 << 2 << 204 << 0;
    R dropped = R::json(R"({"code":0,"long":"xxxxxxxxxxxxxxxxxxxxxxxx"})");
    // Five bytes of the body arrive after a head that says 200. The final outcome carries that
    // status together with the connection error, so status 200 alone does not mean success.
    dropped.dropAfterBodyBytes = 5;
    QTest::newRow("connection dropped mid-body")
        << QList<R>{dropped} << 1 << 2 << 200 << int(QNetworkReply::RemoteHostClosedError);
}

void TestKovHttpManager::retriedOutcomes()
{
    QFETCH(QList<TestHttpServer::Response>, answers);
    QFETCH(int, maxRetry);
    QFETCH(int, sent);
    QFETCH(int, finalStatus);
    QFETCH(int, finalLibCode);

    m_server->route("GET", "/flaky", answers);
    KovHttpManager manager(1);
    manager.start();
    auto out = std::make_shared<Outcome>();
    auto request = makeRequest(KovHttpMethod::GET, m_server->url("/flaky"), out);
    request->setMaxRetryCount(static_cast<qint16>(maxRetry));
    manager.appendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);

    if (QByteArray(QTest::currentDataTag()) == "connection dropped mid-body") {
        // Qt's HTTP layer may resend a GET on its own, once per attempt, when the connection
        // closes before the reply is complete; our own retries are what the error callbacks count.
        QVERIFY(m_server->requestCount("/flaky") >= sent && m_server->requestCount("/flaky") <= 2 * sent);
    } else {
        QCOMPARE(m_server->requestCount("/flaky"), sent);
    }
    QCOMPARE(out->status, finalStatus);
    QCOMPARE(out->libCode, finalLibCode);
    // Each retry is announced by one error callback for the attempt before it, and the final
    // outcome goes to the reply callback only. Three requests give two errors, and a request
    // without retries gives none.
    QCOMPARE(out->errors.size(), sent - 1);
    for (int i = 0; i < out->errors.size(); ++i)
        QCOMPARE(out->errors.at(i), QStringLiteral("http request failed, current retry times = %1").arg(i + 1));
    QVERIFY(out->errorsInLaneThread);
    // A failed request hands over an empty JSON object, not a null, so callers can look up keys in
    // it.
    if (finalStatus != 200)
        QVERIFY(out->json.is_object() && out->json.empty());
}

void TestKovHttpManager::retryTimeoutsGrow()
{
    // Every attempt waits 900 ms for the answer; the first two give up after 200 and 500 ms,
    // the last allowed attempt gets the full default time-out and receives it.
    m_server->route("GET", "/slow", okReply(900));
    KovHttpManager manager(1);
    manager.start();
    auto out = std::make_shared<Outcome>();
    auto request = makeRequest(KovHttpMethod::GET, m_server->url("/slow"), out);
    request->setMaxRetryCount(2);
    request->setTransferTimeoutMs(200);
    // Each further attempt waits 300 ms longer than the one before: 200 ms, then 200 + 300 = 500
    // ms. Both are shorter than the server's 900 ms.
    request->setRetryStrategy(KovHttpRetryStrategy::SteppedTimeout, 300);
    const qint64 appendedAtMs = monotonicMs();
    manager.appendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);

    QCOMPARE(out->status, 200);
    QCOMPARE(out->errors.size(), 2);
    // No answer had begun when the attempts were given up, so there was no HTTP status to report.
    QCOMPARE(out->errorStatus, 0);
    QCOMPARE(m_server->requests("/slow").size(), 3);
    // Measured where the time-outs run: a loaded machine only makes the waits longer, while the
    // server's arrival times also carry each connection's own delay. Qt timers may fire up to 5 %
    // early.
    const qint64 first = out->errorAtMs.at(0) - appendedAtMs;
    const qint64 second = out->errorAtMs.at(1) - out->errorAtMs.at(0);
    // 190 and 475 are 200 and 500 less 5 percent, the earliest these timers may fire. There is no
    // upper bound, since a busy machine can delay them freely.
    QVERIFY2(first >= 190, qPrintable(QString::number(first)));
    QVERIFY2(second >= 475, qPrintable(QString::number(second)));
}

void TestKovHttpManager::longTimeCallback()
{
    TestHttpServer::Response slowMissing = TestHttpServer::Response::withStatus(404);
    slowMissing.delayMs = 300;
    m_server->route("GET", "/slow-ok", okReply(300));
    m_server->route("GET", "/slow-missing", slowMissing);
    KovHttpManager manager(1);
    manager.start();

    auto ok = std::make_shared<Outcome>();
    auto missing = std::make_shared<Outcome>();
    for (const auto &[path, outcome] :
         {std::make_pair(QStringLiteral("/slow-ok"), ok), std::make_pair(QStringLiteral("/slow-missing"), missing)}) {
        auto out = outcome; // a structured binding cannot be captured before C++20
        auto request = makeRequest(KovHttpMethod::GET, m_server->url(path), out);
        // Both answers take 300 ms, three times the expected time, so both requests qualify as
        // slow and only their outcome differs.
        request->setExpectTime(100);
        request->setLongTimeCbFunc([out](const QString &url, int ms) {
            out->longTimeUrls << url;
            out->longTimeMs = ms;
        });
        manager.appendRequest(request);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ok->calls + missing->calls, 2, kWait);
    QCOMPARE(ok->longTimeUrls, QStringList{m_server->url("/slow-ok")});
    // The reported time has to be close to the server's 300 ms; a callback fired as soon as the
    // expected 100 ms had passed would report less than 250.
    QVERIFY2(ok->longTimeMs >= 250, qPrintable(QString::number(ok->longTimeMs)));
    // The 404 took just as long, yet no call was made: the slow-request callback is for requests
    // that succeeded.
    QVERIFY(missing->longTimeUrls.isEmpty());
}

void TestKovHttpManager::lanesTakeRequestsInTurn()
{
    m_server->route("GET", "/rr", okReply());
    KovHttpManager manager(3);
    QCOMPARE(manager.laneCount(), 3);
    QVERIFY(m_log.contains("worker count = 3"));
    manager.start();

    QList<std::shared_ptr<KovHttpRequest>> requests;
    QList<std::shared_ptr<Outcome>> outs;
    for (int i = 0; i < 7; ++i) {
        outs << std::make_shared<Outcome>();
        requests << makeRequest(KovHttpMethod::GET, m_server->url("/rr"), outs.last());
        manager.appendRequest(requests.last());
    }
    // The lane is chosen inside appendRequest, so it can be read at once without waiting for
    // answers.
    QList<int> lanes;
    for (const auto &r : requests)
        lanes << r->httpIdx();
    // The lane is the running count modulo 3: the fourth request goes back to lane 0, and the
    // seventh lands there again.
    QCOMPARE(lanes, (QList<int>{0, 1, 2, 0, 1, 2, 0}));
    for (int i = 1; i < requests.size(); ++i)
        QCOMPARE(requests.at(i)->id(), requests.at(i - 1)->id() + 1);
    for (const auto &out : outs) {
        QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);
        QVERIFY(out->inCallerThread);
    }
    // Asking for no lanes gives one, so a manager can serve requests whatever count it was built
    // with.
    QCOMPARE(KovHttpManager(0).laneCount(), 1);
}

void TestKovHttpManager::laneConcurrencyLimit_data()
{
    QTest::addColumn<int>("limit");
    // A lane starts a further request while no more than its limit are running.
    QTest::newRow("limit 1 runs 2") << 1;
    QTest::newRow("limit 2 runs 3") << 2;
    QTest::newRow("limit 4 runs 5") << 4;
}

void TestKovHttpManager::laneConcurrencyLimit()
{
    QFETCH(int, limit);
    // Long enough for every admitted request to reach the server before the first is answered,
    // even on a loaded machine.
    m_server->route("GET", "/slow", okReply(800));
    KovHttpManager manager(1);
    manager.setConcurrentPerIns(static_cast<qint16>(limit));
    manager.start();

    // Two more than the lane runs at once, so some have to queue. With limit 1, four requests are
    // sent and at most two are under way together.
    const int total = limit + 3;
    QVERIFY(runBatch(manager, m_server->url("/slow"), total));
    QCOMPARE(m_server->requestCount(), total);
    // An exact comparison checks both sides: the lane does not run more than it may, and it does
    // use the room it has.
    QCOMPARE(m_server->maxInFlight(), limit + 1);
}

void TestKovHttpManager::concurrencyReachesWorkerOnlyAtStart()
{
    m_server->route("GET", "/slow", okReply(800));
    KovHttpManager manager(1);
    manager.setConcurrentPerIns(1);
    manager.start();
    // Set while the lanes are running, so it has to wait. The first batch still shows two at once,
    // the mark of limit 1.
    manager.setConcurrentPerIns(3);

    m_server->resetMaxInFlight();
    QVERIFY(runBatch(manager, m_server->url("/slow"), 3));
    QCOMPARE(m_server->maxInFlight(), 2);

    manager.stop();
    manager.start();
    // After the restart the new limit 3 applies and allows four at once. Five requests are sent so
    // that one has to wait, and the server's maximum is reset so that the first batch does not
    // count.
    m_server->resetMaxInFlight();
    QVERIFY(runBatch(manager, m_server->url("/slow"), 5));
    QCOMPARE(m_server->maxInFlight(), 4);
}

void TestKovHttpManager::cancelQueuedRequest()
{
    m_server->route("GET", "/busy", okReply(300));
    m_server->route("GET", "/canceled", okReply());
    m_server->route("GET", "/after", okReply());
    KovHttpManager manager(1);
    // With limit 1 the lane runs two requests at once. The two busy ones fill it for 300 ms, so
    // the request to be canceled is still in the queue when the cancel arrives.
    manager.setConcurrentPerIns(1);
    manager.start();

    auto busy1 = std::make_shared<Outcome>();
    auto busy2 = std::make_shared<Outcome>();
    auto canceled = std::make_shared<Outcome>();
    auto after = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/busy"), busy1));
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/busy"), busy2));
    auto victim = makeRequest(KovHttpMethod::GET, m_server->url("/canceled"), canceled);
    manager.appendRequest(victim);
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/after"), after));
    manager.cancelRequest(victim, true);
    QVERIFY(victim->canceled());

    // Queued in order, so once the last one is answered the canceled one had its turn.
    QTRY_COMPARE_WITH_TIMEOUT(after->calls, 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(busy1->calls + busy2->calls, 2, kWait);
    // A request canceled while still queued gets no reply callback. One canceled while running
    // does get a call, with a cancel code, so code that waits for a callback has to know the
    // difference.
    QCOMPARE(canceled->calls, 0);
    QCOMPARE(m_server->requestCount("/canceled"), 0);
}

void TestKovHttpManager::cancelRunningRequest()
{
    m_server->route("GET", "/stuck", okReply(5000));
    m_server->route("GET", "/after", okReply());
    KovHttpManager manager(1);
    manager.start();

    auto out = std::make_shared<Outcome>();
    auto request = makeRequest(KovHttpMethod::GET, m_server->url("/stuck"), out);
    // Allowed on purpose: the checks below show that a cancel uses none of the three retries.
    request->setMaxRetryCount(3);
    manager.appendRequest(request);
    // Once the server has seen the request it is certainly running and no longer queued, which is
    // the case wanted here.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestCount("/stuck"), 1, kWait);
    manager.cancelRequest(request, true);
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);
    QCOMPARE(out->status, 0);
    // The callback comes long before the server's 5 seconds are over, with status 0 because no
    // answer had begun.
    QCOMPARE(out->libCode, int(QNetworkReply::OperationCanceledError));
    QVERIFY(out->errors.isEmpty());

    // Shows that the lane is free again, and gives a late retry or second callback of the canceled
    // request time to appear before the last two checks.
    auto after = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/after"), after));
    QTRY_COMPARE_WITH_TIMEOUT(after->calls, 1, kWait);
    QCOMPARE(m_server->requestCount("/stuck"), 1);
    QCOMPARE(out->calls, 1);
}

void TestKovHttpManager::refusedWhileStopped()
{
    m_server->route("GET", "/r", okReply());
    KovHttpManager manager(2);

    auto before = std::make_shared<Outcome>();
    // The manager has not been started yet. The address carries a token so that the log line about
    // the refusal can be checked for leaking it.
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/r?token=abc123"), before));
    // Never from inside appendRequest: the callback comes later, like any other answer.
    QCOMPARE(before->calls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(before->calls, 1, kWait);
    QCOMPARE(before->status, 0);
    QCOMPARE(before->libCode, KovHttpLibCode::NotSent);
    QVERIFY(before->inCallerThread);
    QVERIFY(before->json.is_object() && before->json.empty());
    QVERIFY(m_log.contains("request refused"));
    QVERIFY(!m_log.contains("abc123"));

    manager.start();
    auto running = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/r"), running));
    QTRY_COMPARE_WITH_TIMEOUT(running->calls, 1, kWait);
    QCOMPARE(running->status, 200);

    manager.stop();
    // A stopped manager refuses just like one that was never started, so requests made after the
    // stop still get an answer.
    auto after = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/r"), after));
    QTRY_COMPARE_WITH_TIMEOUT(after->calls, 1, kWait);
    QCOMPARE(after->libCode, KovHttpLibCode::NotSent);

    // A refused download hears of it through its own callback.
    auto download = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::DownloadFile);
    download->setupDataForDownload(KovHttpMethod::GET, m_server->url("/r"), {}, {}, QDir::tempPath() + "/never.bin");
    // Starts at 0, the code for success, so only a real refusal can bring the expected value.
    int fileLib = 0;
    download->setDownloadFileReplyCbFunc([&](int, int lib) { fileLib = lib; });
    manager.appendRequest(download);
    QTRY_COMPARE_WITH_TIMEOUT(fileLib, KovHttpLibCode::NotSent, kWait);
    // Four requests were appended and only the one made while the manager ran reached the server.
    QCOMPARE(m_server->requestCount(), 1);
}

void TestKovHttpManager::unsendableRequestIsReportedAndQueueMovesOn_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("partName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("libCode");
    QTest::addColumn<QString>("logged");

    const int post = int(KovHttpMethod::POST);
    // The enum's known values end at 5, so 9 stands for a number cast to the type without a check.
    QTest::newRow("unknown method") << 9 << false << QString() << QString() << KovHttpLibCode::NotSent
                                    << "has unknown method 9";
    const QString badPart = QStringLiteral("has a part name or file name with a quote or line break, not sent");
    // The quote inside the name would end it early in the part's header, and the rest would be
    // read as a file name of its own, "x.sh".
    QTest::newRow("quote in part name") << post << true << R"(file"; filename="x.sh)"
                                        << "a.bin" << KovHttpLibCode::BadPart << badPart;
    QTest::newRow("quote in file name") << post << true << "file"
                                        << R"(a.bin"; name="other)" << KovHttpLibCode::BadPart << badPart;
    // The line break would end the header line, and the text after it would become another header
    // of the part.
    QTest::newRow("line break in file name") << post << true << "file"
                                             << "a.bin\r\nX-Injected: 1" << KovHttpLibCode::BadPart << badPart;
    QTest::newRow("line feed in part name") << post << true << "fi\nle"
                                            << "a.bin" << KovHttpLibCode::BadPart << badPart;
}

void TestKovHttpManager::unsendableRequestIsReportedAndQueueMovesOn()
{
    QFETCH(int, method);
    QFETCH(bool, upload);
    QFETCH(QString, partName);
    QFETCH(QString, fileName);
    QFETCH(int, libCode);
    QFETCH(QString, logged);

    m_server->route("GET", "/first", okReply(300));
    m_server->route("GET", "/ok", okReply());
    m_server->route("POST", "/ok", okReply());
    KovHttpManager manager(1);
    manager.setConcurrentPerIns(0); // one at a time: only a finished request starts the next
    manager.start();

    auto first = std::make_shared<Outcome>();
    auto bad = std::make_shared<Outcome>();
    auto good = std::make_shared<Outcome>();
    std::shared_ptr<KovHttpRequest> refused;
    if (upload) {
        // A valid part goes first, so the check has to look past it, and one bad part refuses the
        // whole upload.
        auto meta = std::make_shared<KovHttpPart>(QStringLiteral("meta"), QByteArray("{}"), QStringLiteral("m.json"),
                                                  QStringLiteral("application/json"));
        auto part = std::make_shared<KovHttpPart>(partName, QByteArray("payload"), fileName,
                                                  QStringLiteral("application/octet-stream"));
        refused = std::make_shared<KovHttpRequest>(KovHttpOperPurpose::UploadFile);
        refused->setupData(m_server->url("/ok"), {}, {}, {meta, part});
        recordOutcome(refused, bad);
    } else {
        refused = makeRequest(static_cast<KovHttpMethod>(method), m_server->url("/ok"), bad);
    }
    // Takes 300 ms, so the refused request and the good one are both waiting in the queue when it
    // ends.
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/first"), first));
    manager.appendRequest(refused);
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/ok"), good));

    QTRY_COMPARE_WITH_TIMEOUT(bad->calls, 1, kWait);
    QCOMPARE(bad->status, 0);
    QCOMPARE(bad->libCode, libCode);
    // With one request at a time, a refused request that kept its place in the lane would block
    // this one for good.
    QTRY_COMPARE_WITH_TIMEOUT(good->calls, 1, kWait);
    QCOMPARE(good->status, 200);
    // Nothing of the refused request reached the server.
    QCOMPARE(m_server->requestCount("/ok"), 1);
    QCOMPARE(m_server->requests("/ok").first().method, QByteArray("GET"));
    QCOMPARE(m_log.count(logged), 1);
}

void TestKovHttpManager::logsCarryNoSecrets()
{
    m_server->route("POST", "/account/login",
                    TestHttpServer::Response::json(
                        R"({"code":200,"data":{"uid":"u-42","token":"tok-reply-456","email":"pilot@example.com"}})"));
    // Ends in a comma with no closing brace, so it cannot be parsed. The password in it has to be
    // hidden without relying on a parsed document.
    m_server->route("POST", "/broken", TestHttpServer::Response::json(R"({"password":"pw-in-broken-json",)"));
    KovHttpManager manager(1);
    manager.start();

    auto login = std::make_shared<Outcome>();
    auto request =
        makeRequest(KovHttpMethod::POST, m_server->url("/account/login"), login,
                    R"({"account":"pilot@example.com","password":"d41d8cd98f","captcha":"482913","teamType":1})");
    request->setHeaders(
        {{"X-Token", "tok-header-123"}, {"X-Api-Key", "key-header-321"}, {"uid", "u-42"}, {"requestId", "req-1"}});
    // The address is sent percent-encoded in the query. That is why the list of forbidden texts
    // below holds it both plain and as "pilot%40example.com".
    request->setParamsList({{"email", "pilot@example.com"}, {"token", "tok-query-789"}});
    manager.appendRequest(request);
    auto broken = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::POST, m_server->url("/broken"), broken));
    QTRY_COMPARE_WITH_TIMEOUT(login->calls + broken->calls, 2, kWait);

    // The secrets did go out and come back; only the log is spared them.
    QCOMPARE(m_server->requests("/account/login").first().header("X-Token"), QByteArray("tok-header-123"));
    QCOMPARE(login->json["data"]["token"].get<std::string>(), std::string("tok-reply-456"));

    const QStringList lines = m_log.texts();
    const QString all = lines.join('\n');
    // Covers each way a secret can enter the log: request body, request headers, query, reply, and
    // a reply that is not valid JSON.
    for (const char *secret : {"d41d8cd98f", "482913", "tok-header-123", "key-header-321", "tok-reply-456",
                               "tok-query-789", "pilot@example.com", "pilot%40example.com", "pw-in-broken-json"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
    // ...while the log still tells what happened.
    QVERIFY(m_log.contains("header key : X-Token, header value : ***"));
    QVERIFY(m_log.contains("header key : requestId, header value : req-1"));
    // An e-mail address keeps its first letter and its domain.
    QVERIFY(m_log.contains("p***@example.com"));
    QVERIFY(m_log.contains("\"uid\":\"u-42\""));
    QVERIFY(m_log.contains("\"teamType\":1"));
    QVERIFY(m_log.contains("parse http resp json error"));
}

void TestKovHttpManager::attemptEndsByItsTransferTimeout_data()
{
    QTest::addColumn<TestHttpServer::Response>("response");
    // A silent server is what the time-out always caught; a reply that trickles in one byte every
    // 250 ms is never idle that long and would take 50 s in all.
    QTest::newRow("silent server") << okReply(30000);
    // Leading blanks are valid JSON, so the body would parse if it were allowed to finish. The row
    // fails by time and not by content.
    TestHttpServer::Response trickling = TestHttpServer::Response::json(QByteArray(200, ' ') + R"({"code":0})");
    trickling.chunkBytes = 1;
    trickling.chunkIntervalMs = 250;
    QTest::newRow("reply trickling in") << trickling;
}

void TestKovHttpManager::attemptEndsByItsTransferTimeout()
{
    QFETCH(TestHttpServer::Response, response);
    m_server->route("GET", "/slow", response);
    m_server->route("GET", "/after", okReply());
    KovHttpManager manager(1);
    // One request at a time, so the request behind can start only when the timed-out one has given
    // up its place.
    manager.setConcurrentPerIns(0);
    manager.start();

    auto out = std::make_shared<Outcome>();
    auto request = makeRequest(KovHttpMethod::GET, m_server->url("/slow"), out);
    request->setTransferTimeoutMs(1000);
    QElapsedTimer clock;
    clock.start();
    manager.appendRequest(request);
    // Queued behind it on a lane that runs one request at a time.
    auto after = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/after"), after));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);
    const qint64 elapsed = clock.elapsed();

    // 1 s of time-out, and room for a loaded machine.
    QVERIFY2(elapsed >= 950 && elapsed < 8000, qPrintable(QString::number(elapsed)));
    // A timeout arrives with the same code as a cancel by the caller, so the code alone does not
    // tell the two apart.
    QCOMPARE(out->libCode, int(QNetworkReply::OperationCanceledError));
    QVERIFY(out->json.is_object() && out->json.empty());
    QCOMPARE(m_server->requestCount("/slow"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(after->calls, 1, kWait);
    QCOMPARE(after->status, 200);
}

void TestKovHttpManager::oversizedReplyIsCutOff_data()
{
    QTest::addColumn<TestHttpServer::Response>("response");
    // The cap is 16 MiB, so this body of 20 MiB is clearly past it.
    const QByteArray huge(KovInputLimits::kMaxReplyBodyBytes + 4 * 1024 * 1024, 'x');
    QTest::newRow("length announced") << TestHttpServer::Response::withStatus(200, huge);

    // Chunked: no length is known before the bytes are there.
    QByteArray chunked;
    for (qsizetype at = 0; at < huge.size(); at += 1024 * 1024) {
        const QByteArray piece = huge.mid(at, 1024 * 1024);
        // A chunk is its size in hex, a line break, the data and another line break. One MiB gives
        // the size line "100000", and the 20 MiB make twenty such chunks.
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    // A chunk of size 0 ends the body.
    chunked += "0\r\n\r\n";
    TestHttpServer::Response unannounced = TestHttpServer::Response::withStatus(200, chunked);
    // With chunked transfer HTTP ignores Content-Length, so the 1 here says nothing about the
    // size. The client has to count what arrives.
    unannounced.header("Transfer-Encoding", "chunked").header("Content-Length", "1");
    QTest::newRow("length not announced") << unannounced;
}

void TestKovHttpManager::oversizedReplyIsCutOff()
{
    QFETCH(TestHttpServer::Response, response);
    m_server->route("GET", "/huge", response);
    KovHttpManager manager(1);
    manager.start();

    auto out = std::make_shared<Outcome>();
    auto request = makeRequest(KovHttpMethod::GET, m_server->url("/huge"), out);
    request->setMaxRetryCount(2);
    manager.appendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);

    // The status is that of the answer's head, which came through. Only the lib code tells that
    // the body was refused, and none of it is delivered.
    QCOMPARE(out->status, 200);
    QCOMPARE(out->libCode, KovHttpLibCode::BodyTooLarge);
    QVERIFY(out->body.isEmpty());
    QVERIFY(out->json.is_object() && out->json.empty());
    // The same answer would come again: not retried.
    QVERIFY(out->errors.isEmpty());
    QCOMPARE(m_server->requestCount("/huge"), 1);
    // 16777216 is 16 MiB. The same warning is expected whether the length was announced or had to
    // be counted.
    QCOMPARE(m_log.count("past the cap of 16777216 bytes, cut off", spdlog::level::warn), 1);
}

void TestKovHttpManager::unannouncedBodyIsCutWhileArriving()
{
    // 256 MiB without a length, as fast as the station takes it: whatever the station holds of it
    // before it looks at the size shows in its peak.
    constexpr qint64 kSent = 256 * 1024 * 1024;
    m_server->route("GET", "/flood", TestHttpServer::Response::chunkedStream(kSent));
    KovHttpManager manager(1);
    manager.start();
    // The peak is reset first and the base read after it, so the growth measured below belongs to
    // this request.
    QVERIFY(ProcessMemory::resetPeak());
    const qint64 before = ProcessMemory::residentBytes();

    auto out = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/flood"), out));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);

    QCOMPARE(out->status, 200);
    QCOMPARE(out->libCode, KovHttpLibCode::BodyTooLarge);
    QVERIFY(out->body.isEmpty());
    QCOMPARE(m_log.count("past the cap of 16777216 bytes, cut off", spdlog::level::warn), 1);
    // The body up to the cap, the room its buffer takes while it grows (the cap again), and what
    // the transport keeps beside it.
    const qint64 grown = ProcessMemory::peakResidentBytes() - before;
    qInfo("peak grew %lld KiB, the server sent %lld KiB", grown >> 10, m_server->streamedBytes() >> 10);
    // Twice the cap is 32 MiB, plus the fixed allowances. Holding the 256 MiB body before checking
    // its size would go far beyond that.
    QVERIFY2(grown < 2 * KovInputLimits::kMaxReplyBodyBytes + ProcessMemory::kNetworkTransitBytes
                         + ProcessMemory::kAllocatorSlackBytes,
             qPrintable(QString::number(grown >> 20) + " MiB"));
    // Read as it came: the server was stopped short of its body, not drained.
    QVERIFY2(m_server->streamedBytes() < 2 * KovInputLimits::kMaxReplyBodyBytes,
             qPrintable(QString::number(m_server->streamedBytes() >> 20) + " MiB"));
}

namespace {

// Holds the calling thread until the server has stopped handing out bytes of its stream for a
// while (the client no longer takes any) or has handed out limitBytes, at most maxMs.
void holdWhileStreamGrows(const TestHttpServer &server, qint64 limitBytes, int maxMs)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer still;
    still.start();
    qint64 seen = server.streamedBytes();
    // Three ways out: the time is up, the limit is reached, or the count has stood still for 500
    // ms. While nothing has been sent yet, the stillness does not count, since the stream may
    // simply not have started.
    while (total.elapsed() < maxMs && seen < limitBytes && (seen == 0 || still.elapsed() < 500)) {
        // Sleeps instead of running an event loop. The thread that calls this has to be really
        // blocked, with no events of its own handled meanwhile.
        QThread::msleep(10);
        const qint64 now = server.streamedBytes();
        if (now != seen) {
            seen = now;
            still.restart();
        }
    }
}

// The size the cap's log line reports, -1 when there is none.
qint64 reportedPastCap(const LogCapture &log)
{
    const QStringList lines = log.matching("past the cap of");
    if (lines.isEmpty())
        return -1;
    // Static, so the pattern is compiled once. The size is taken from the first matching line of
    // the log.
    static const QRegularExpression size(QStringLiteral("reply body of (\\d+) bytes"));
    const QRegularExpressionMatch match = size.match(lines.first());
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

void TestKovHttpManager::capHoldsWhileWorkerThreadIsBusy_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("redirected");
    QTest::newRow("GET") << int(KovHttpMethod::GET) << false;
    QTest::newRow("POST") << int(KovHttpMethod::POST) << false;
    QTest::newRow("GET redirected") << int(KovHttpMethod::GET) << true;
}

void TestKovHttpManager::capHoldsWhileWorkerThreadIsBusy()
{
    // The body streams while the lane thread is held by another request's callback: what Qt's
    // network thread reads meanwhile is what the station holds, however late the worker looks.
    QFETCH(int, method);
    QFETCH(bool, redirected);
    const QByteArray verb = method == int(KovHttpMethod::POST) ? "POST" : "GET";
    // 1 GiB against a cap of 16 MiB: if nothing limited what is read while the lane is held, the
    // growth could not be missed.
    constexpr qint64 kSent = 1024LL * 1024 * 1024;
    constexpr qint64 kCap = KovInputLimits::kMaxReplyBodyBytes;
    TestHttpServer::Response flood = TestHttpServer::Response::chunkedStream(kSent);
    // The flood starts after 600 ms and the busy answer comes after 200 ms, so the lane thread is
    // already held when the first bytes arrive.
    flood.delayMs = 600;
    if (redirected) {
        TestHttpServer::Response hop = TestHttpServer::Response::withStatus(302);
        hop.header("Location", m_server->url("/flood").toUtf8());
        // Qt follows the hop in the lane thread: it must come before the thread is held.
        m_server->route(verb, "/hop", hop);
        m_server->route("GET", "/flood", flood);
    } else {
        m_server->route(verb, "/flood", flood);
    }
    TestHttpServer::Response refused = TestHttpServer::Response::withStatus(500);
    refused.delayMs = 200;
    // The 500 triggers the error callback that holds the thread. The good answer then lets the
    // holding request finish normally.
    m_server->route("GET", "/busy", QList<TestHttpServer::Response>{refused, okReply()});

    KovHttpManager manager(1);
    manager.start();
    QVERIFY(ProcessMemory::resetPeak());
    const qint64 before = ProcessMemory::residentBytes();

    auto out = std::make_shared<Outcome>();
    const QString target = m_server->url(redirected ? "/hop" : "/flood");
    manager.appendRequest(
        makeRequest(KovHttpMethod(method), target, out, method == int(KovHttpMethod::POST) ? "{}" : ""));

    // The retry's error callback runs in the lane thread, before the flood's head arrives.
    auto busy = std::make_shared<Outcome>();
    auto holder = makeRequest(KovHttpMethod::GET, m_server->url("/busy"), busy);
    // One retry is needed, because the error callback is made only when another attempt follows.
    holder->setMaxRetryCount(1);
    qint64 streamedWhileHeld = -1;
    TestHttpServer *server = m_server.get();
    holder->setErrorCbFunc([server, &streamedWhileHeld](const QString &, const QString &, int, quint64) {
        // Holds the lane for at most 10 seconds, or until 128 MiB, eight times the cap, have gone
        // out. That bounds the memory used when the read-ahead fails to bind.
        holdWhileStreamGrows(*server, 8 * kCap, 10000);
        streamedWhileHeld = server->streamedBytes();
    });
    manager.appendRequest(holder);

    // Twice the usual wait, because the lane may be held for up to 10 seconds before it can look
    // at this reply.
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(busy->calls, 1, kWait);
    // -1 would mean that the callback did not run and 0 that the stream had not started. In both
    // cases the memory figures below would prove nothing.
    QVERIFY2(streamedWhileHeld > 0, "the flood did not stream while the lane thread was held");
    QCOMPARE(out->status, 200);
    QCOMPARE(out->libCode, KovHttpLibCode::BodyTooLarge);

    const qint64 reported = reportedPastCap(m_log);
    const qint64 grown = ProcessMemory::peakResidentBytes() - before;
    qInfo("held lane took in %lld KiB, cut at %lld bytes, peak grew %lld MiB", streamedWhileHeld >> 10, reported,
          grown >> 20);
    // While held the station takes in no more than a read-ahead and the sockets' buffers.
    QVERIFY2(streamedWhileHeld < kCap, qPrintable(QString::number(streamedWhileHeld >> 20) + " MiB"));
    // The size seen at the cut has to lie above 16777216 and at most 4 MiB higher, at 20971520. So
    // little could have piled up before the worker looked.
    QVERIFY2(reported > kCap && reported <= kCap + 4 * 1024 * 1024, qPrintable(QString::number(reported)));
    // The body up to the cap, its buffer's growth and the copies Qt makes on the way: well
    // below the hundreds of MiB a read-ahead that does not bind lets in.
    QVERIFY2(grown < 4 * kCap + ProcessMemory::kAllocatorSlackBytes, qPrintable(QString::number(grown >> 20) + " MiB"));
    // What was read is given back once the answer is cut off.
    QTRY_VERIFY2_WITH_TIMEOUT(ProcessMemory::residentBytes() - before < 2 * kCap + ProcessMemory::kAllocatorSlackBytes,
                              qPrintable(QString::number((ProcessMemory::residentBytes() - before) >> 20) + " MiB"),
                              kWait);
}

void TestKovHttpManager::bigReplyLogsOnlyItsHead_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    // The token stands before the 8 MiB filler, in the part of the body that the log quotes, so it
    // has to be masked and is not just cut away.
    const QByteArray big =
        R"({"code":0,"data":{"token":"tok-big-77","blob":")" + QByteArray(8 * 1024 * 1024, 'a') + R"("}})";
    QTest::newRow("8 MiB of json") << big << true;
    // Without its last brace the body is no longer valid JSON, so the masking is also tried on
    // text that cannot be parsed.
    QTest::newRow("8 MiB, not json") << big.chopped(1) << false;
}

void TestKovHttpManager::bigReplyLogsOnlyItsHead()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    m_server->route("POST", "/big", TestHttpServer::Response::json(body));
    KovHttpManager manager(1);
    manager.start();
    auto out = std::make_shared<Outcome>();
    // A request body of just over 64 KiB, itself twice what the whole log may hold below, so
    // quoting it in full would fail the test.
    const QByteArray sent = R"({"password":"pw-out-5","blob":")" + QByteArray(64 * 1024, 'c') + R"("})";
    manager.appendRequest(makeRequest(KovHttpMethod::POST, m_server->url("/big"), out, sent));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);

    // Under the cap the body is delivered whole...
    QCOMPARE(out->body.size(), body.size());
    // The raw body arrives whole in both rows. Only the valid one gives a document with "data" in
    // it.
    QCOMPARE(out->json.contains("data"), valid);
    // ...while the log quotes a few KiB of each body and its length.
    qint64 logged = 0;
    for (const LogCapture::Line &line : m_log.lines())
        logged += qint64(line.text.size());
    // Adds up the captured lines of every level, trace included, for the request and the reply
    // together.
    QVERIFY2(logged < 32 * 1024, qPrintable(QString::number(logged)));
    // A body that does not parse is quoted a second time, so its length appears twice.
    QCOMPARE(m_log.count(QStringLiteral("[%1 bytes in all]").arg(body.size())), valid ? 1 : 2);
    QCOMPARE(m_log.count(QStringLiteral("[%1 bytes in all]").arg(sent.size())), 1);
    const QString all = m_log.texts().join('\n');
    QVERIFY(!all.contains("tok-big-77"));
    QVERIFY(!all.contains("pw-out-5"));
}

void TestKovHttpManager::redirectsFollowedHopByHop_data()
{
    QTest::addColumn<QByteArray>("hopTo");   // where "/hop" sends the request; "/hop2" sends it on to "/target"
    QTest::addColumn<int>("libCode");        // of the outcome
    QTest::addColumn<int>("hopAsked");       // how often the server saw "/hop"
    QTest::addColumn<bool>("targetReached"); // "/target" asked exactly once
    QTest::newRow("relative location") << QByteArray("/target") << 0 << 1 << true;
    QTest::newRow("through a second hop") << QByteArray("/hop2") << 0 << 1 << true;
    // Qt's own limit of hops: the first request and fifty more.
    QTest::newRow("a loop ends at the hop limit")
        << QByteArray("/hop") << int(QNetworkReply::TooManyRedirectsError) << 51 << false;
    // The hop is asked once and the request ends there: the new scheme is reported as an error and
    // not followed.
    QTest::newRow("a scheme that is not http")
        << QByteArray("ftp://127.0.0.1/target") << int(QNetworkReply::ProtocolUnknownError) << 1 << false;
}

void TestKovHttpManager::redirectsFollowedHopByHop()
{
    QFETCH(QByteArray, hopTo);
    QFETCH(int, libCode);
    QFETCH(int, hopAsked);
    QFETCH(bool, targetReached);
    TestHttpServer::Response hop = TestHttpServer::Response::withStatus(302, "moved");
    hop.header("Location", hopTo);
    m_server->route("GET", "/hop", hop);
    TestHttpServer::Response hop2 = TestHttpServer::Response::withStatus(301);
    // This location is a full address while the rows above use a path. Both forms have to work,
    // also one after the other in the same request.
    hop2.header("Location", m_server->url("/target").toUtf8());
    m_server->route("GET", "/hop2", hop2);
    m_server->route("GET", "/target", TestHttpServer::Response::json(R"({"code":0,"data":{"at":"target"}})"));
    KovHttpManager manager(1);
    manager.start();

    auto out = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/hop"), out));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);
    QCOMPARE(out->libCode, libCode);
    QCOMPARE(m_server->requestCount("/hop"), hopAsked);
    // For the loop and the foreign scheme the target has a route too, so a request that got there
    // by mistake would be counted.
    QCOMPARE(m_server->requestCount("/target"), targetReached ? 1 : 0);
    if (targetReached) {
        QCOMPARE(out->status, 200);
        QCOMPARE(QString::fromStdString(out->json["data"]["at"].get<std::string>()), QStringLiteral("target"));
    }
}

void TestKovHttpManager::caBundleDigestCheck()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("ca.pem");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Not a real certificate. The checks here compare the digest of the file's bytes, which does
    // not depend on what the file contains.
    const QByteArray content("-----BEGIN CERTIFICATE-----\nnot really\n-----END CERTIFICATE-----\n");
    file.write(content);
    // Closed before the manager reads the file by its path, so the whole content is on disk.
    file.close();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

    KovHttpManager manager(1);
    manager.setCaCertificatesPath(dir.filePath("missing.pem"), {digest});
    QVERIFY(m_log.contains("ca file data is empty, path = " + dir.filePath("missing.pem")));
    // A file that is missing or empty changes nothing: the manager still has no bundle path.
    QVERIFY(manager.caCertificatesPath().isEmpty());

    // The digest does not match. The path and the digest computed from the file are kept all the
    // same, so the only sign of the mismatch checked here is the log line.
    manager.setCaCertificatesPath(path, {QStringLiteral("00ff")});
    QCOMPARE(manager.caCertificatesPath(), path);
    QCOMPARE(manager.caBundleDigest(), digest);
    QVERIFY(m_log.contains("ca bundle is modifed. Don't load it, and it's will make http request fail."));

    // The mismatch above has logged the very text that must be absent next, so the log is emptied
    // first.
    m_log.clear();
    manager.setCaCertificatesPath(path, {digest});
    QVERIFY(!m_log.contains("ca bundle is modifed"));

    // The lanes still serve plain HTTP with the bundle installed.
    m_server->route("GET", "/r", okReply());
    manager.start();
    auto out = std::make_shared<Outcome>();
    manager.appendRequest(makeRequest(KovHttpMethod::GET, m_server->url("/r"), out));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);
    QCOMPARE(out->status, 200);
}

QTEST_GUILESS_MAIN(TestKovHttpManager)
#include "tst_kovhttpmanager.moc"
