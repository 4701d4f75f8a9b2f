// The backend client against a local server standing in for the backend: what each call puts on
// the wire, which request manager carries it, the identity headers and how replies are decoded.
#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestNet.h"

#include "VelmoraHttp/OskAbstractRequestDefaultDataQuery.h"
#include "VelmoraHttp/VelmoraHttp.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"

#include "KovCore/http/KovHttpRequest.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <functional>

namespace {

// Upper limit in milliseconds for one wait. The waits poll and end as soon as their condition
// holds, so a large value costs time only on failure.
constexpr int kWait = 15000;

// Supplies the identity values that the client turns into request headers. The values are public
// so that a test can blank them before the client reads them through the overrides.
class FixedQuery : public OskAbstractRequestDefaultDataQuery
{
public:
    QString uidValue = QStringLiteral("u-7");
    QString tokenValue = QStringLiteral("tk-9f8e");
    QString deviceIdValue = QStringLiteral("dev-1");
    int systemTypeValue = 1;
    QString teamCodeValue = QStringLiteral("T9");

    QString uid() override { return uidValue; }
    QString token() override { return tokenValue; }
    QString deviceId() override { return deviceIdValue; }
    int systemType() override { return systemTypeValue; }
    QString teamCode() override { return teamCodeValue; }
};

// What a reply callback saw.
struct Outcome
{
    int calls = 0;
    // -100 is a value no test expects, so a field the callback never wrote cannot pass for a
    // result. The same goes for the other two codes.
    int code = -100;
    nlohmann::json data;
    bool dataWasNull = false;
    int httpStatus = -100;
    int libCode = -100;
};

// The callback shares ownership of the outcome, so a reply that arrives after a test has returned
// early still writes to live memory.
VelmoraHttp::ReplyCallback record(const std::shared_ptr<Outcome> &out)
{
    return [out](int code, const std::shared_ptr<nlohmann::json> &data, int httpStatus, int libCode) {
        ++out->calls;
        out->code = code;
        // Kept apart from the data because a null pointer and a JSON null would otherwise look
        // alike: both leave a null value in the data field.
        out->dataWasNull = !data;
        out->data = data ? *data : nlohmann::json();
        out->httpStatus = httpStatus;
        out->libCode = libCode;
    };
}

using Call = std::function<void(VelmoraHttp &, VelmoraHttp::ReplyCallback)>;

// One client call together with the exact request it must produce and the manager that must carry
// it.
struct Operation
{
    const char *name;
    Call call;
    QByteArray method;
    QString path;
    // Written without the leading question mark, which the comparison adds when the query is not
    // empty.
    QByteArray query;
    // Compared byte for byte. nlohmann::json keeps object keys sorted and dumps without spaces, so
    // the keys here stand in alphabetical order, not in the order of the request's fields.
    QByteArray body;
    bool secondManager;
};

// The table is built once and handed out by reference. Tests pick rows by position (0, 4, 5 and
// 12), so inserting or moving a row means updating those numbers.
const QList<Operation> &operations()
{
    static const QList<Operation> table = {
        {"activateVehicleMqtt", [](VelmoraHttp &h, auto cb) { h.activateVehicleMqtt("V-01", cb); }, "POST",
         "/vehicle/activate-mqtt", "", R"({"vehicleCode":"V-01"})", true},
        {"addUserVehicle without local id",
         [](VelmoraHttp &h, auto cb) {
             // An absent local id goes out as an explicit null; the key is not left out.
             h.addUserVehicle(AddUserVehicleReq{"V-01", std::nullopt, "一号机", "c1"}, cb);
         },
         "POST", "/user-vehicle/add", "",
         R"({"captcha":"c1","name":"一号机","vehicleCode":"V-01","vehicleLocalId":null})", false},
        {"addUserVehicle with local id 3",
         [](VelmoraHttp &h, auto cb) {
             // A present id goes out as a number, and an empty captcha is still sent as an empty
             // string.
             h.addUserVehicle(AddUserVehicleReq{"V-01", 3, "n", ""}, cb);
         },
         "POST", "/user-vehicle/add", "", R"({"captcha":"","name":"n","vehicleCode":"V-01","vehicleLocalId":3})",
         false},
        {"deleteUserVehicle", [](VelmoraHttp &h, auto cb) { h.deleteUserVehicle(DeleteUserVehicleReq{"V-02"}, cb); },
         "POST", "/user-vehicle/delete", "", R"({"vehicleCode":"V-02"})", false},
        {"fetchAllNoFlyZones", [](VelmoraHttp &h, auto cb) { h.fetchAllNoFlyZones(cb); }, "GET", "/no-fly-zone/sync",
         "", "", false},
        {"generateVehicleCode",
         [](VelmoraHttp &h, auto cb) {
             h.generateVehicleCode(GenerateVehicleCodeReq{2, "S1", "M4", "X", "H1.0", 2024, 7}, cb);
         },
         "POST", "/vehicle/generate-code", "",
         R"({"hardwareVersion":"H1.0","makeMonth":7,"makeYear":2024,"supplierCode":"S1","type":2,"vehicleSymbol":"X","vehicleType":"M4"})",
         true},
        {"getUserVehicleList",
         [](VelmoraHttp &h, auto cb) {
             // For this GET the two numbers travel in the query, as page=1&pageSize=20, and the
             // body stays empty.
             h.getUserVehicleList(UserVehicleListReq{1, 20}, cb);
         },
         "GET", "/user-vehicle/list", "page=1&pageSize=20", "", false},
        {"loginPassword", [](VelmoraHttp &h, auto cb) { h.loginPassword("pilot", "0f1e", 2, cb); }, "POST",
         "/account/login", "", R"({"account":"pilot","password":"0f1e","teamType":2})", false},
        {"refreshToken", [](VelmoraHttp &h, auto cb) { h.refreshToken(cb); }, "POST", "/account/refresh-token", "", "",
         false},
        {"refreshUserProfile", [](VelmoraHttp &h, auto cb) { h.refreshUserProfile("42", cb); }, "GET",
         "/account/user-profile", "uid=42", "", false},
        {"registerEmail", [](VelmoraHttp &h, auto cb) { h.registerEmail("a@b.cn", "c7", "9a8b", "飞手", cb); }, "POST",
         "/account/register-email", "", R"({"captcha":"c7","email":"a@b.cn","password":"9a8b","username":"飞手"})",
         false},
        {"reportSoftDevice", [](VelmoraHttp &h, auto cb) { h.reportSoftDevice("dev-1", "Linux", cb); }, "POST",
         "/soft-device/report", "", R"({"deviceId":"dev-1","system":"Linux","systemType":1})", false},
        {"reportUavEvent", [](VelmoraHttp &h, auto cb) { h.reportUavEvent(5, 1700000000123LL, "", cb); }, "POST",
         "/uav/event/report", "", R"({"details":"","eventId":5,"localCreateTime":1700000000123})", true},
        {"requestEmailCaptcha", [](VelmoraHttp &h, auto cb) { h.requestEmailCaptcha("a@b.cn", "register", cb); },
         "POST", "/captcha/email", "", R"({"email":"a@b.cn","usage":"register"})", false},
        {"updateUserVehicle",
         [](VelmoraHttp &h, auto cb) {
             h.updateUserVehicle(UpdateUserVehicleReq{"V-03", std::nullopt, "n"}, cb);
         },
         "POST", "/user-vehicle/update", "", R"({"name":"n","vehicleCode":"V-03","vehicleLocalId":null})", false},
    };
    return table;
}

const QByteArray kOk = R"({"code":200,"data":{}})";

} // namespace

// All slots share one server and one started client, except those that build a client of their own
// to control its address, header source or start.
class TestVelmoraHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each data row as well as before each plain test, so request counts
    // start from zero every time.
    void init();
    void cleanupTestCase();

    void operationsOnTheWire_data();
    void operationsOnTheWire();
    void replies_data();
    void replies();
    void unreachableBackend();
    void defaultHeaders_data();
    void defaultHeaders();
    void callBeforeStartEndsUnsent();
    void secondManagerFlowsWhileFirstIsSaturated();

private:
    // What reaches the backend from one call made and answered now.
    TestHttpServer::Request callAndWait(VelmoraHttp &http, const Call &call, const std::shared_ptr<Outcome> &out);

    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    TestHttpServer m_server;
    // The client does not keep its source alive, as the "source destroyed" row shows. This member
    // has to last for as long as identity headers are expected.
    std::shared_ptr<FixedQuery> m_query;
    std::unique_ptr<VelmoraHttp> m_http;
};

void TestVelmoraHttp::initTestCase()
{
    QVERIFY(m_server.start());
    m_query = std::make_shared<FixedQuery>();
    // A base URL with a path of its own: calls append theirs directly.
    m_http = std::make_unique<VelmoraHttp>(m_server.url("/app"));
    m_http->setRequestDefaultDataQuery(m_query);
    m_http->start();
}

void TestVelmoraHttp::init()
{
    m_server.clearRequests();
}

void TestVelmoraHttp::cleanupTestCase()
{
    // Destroys the client while the server and the header source still exist.
    m_http.reset();
}

// Makes one call, runs the event loop until its callback has fired, and returns the request the
// server saw. If the callback does not come, or the server's count did not rise by exactly one, it
// returns a default request, so the caller's comparisons fail instead of judging some other
// request. Pass a fresh outcome and have nothing else in flight, since both counts would be off.
TestHttpServer::Request TestVelmoraHttp::callAndWait(VelmoraHttp &http, const Call &call,
                                                     const std::shared_ptr<Outcome> &out)
{
    const int before = m_server.requestCount();
    call(http, record(out));
    if (!QTest::qWaitFor([&] { return out->calls == 1; }, kWait) || m_server.requestCount() != before + 1)
        return TestHttpServer::Request();
    return m_server.requests().last();
}

void TestVelmoraHttp::operationsOnTheWire_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < operations().size(); ++i)
        QTest::newRow(operations().at(i).name) << i;
}

void TestVelmoraHttp::operationsOnTheWire()
{
    QFETCH(int, index);
    const Operation &op = operations().at(index);
    // Every path is routed, not just the one under test, because the two calls below use other
    // rows.
    for (const Operation &each : operations())
        m_server.route(each.method, "/app" + each.path, TestHttpServer::Response::json(kOk));

    // One call on each manager first: a manager's requests share its keep-alive connection.
    const TestHttpServer::Request onFirst = callAndWait(*m_http, operations().at(4).call, std::make_shared<Outcome>());
    const TestHttpServer::Request onSecond = callAndWait(*m_http, operations().at(0).call, std::make_shared<Outcome>());
    // Different ids show that the two rows really went over separate managers; through a single
    // one they would be expected to share a connection.
    QVERIFY(onFirst.connectionId != 0 && onSecond.connectionId != 0);
    QVERIFY(onFirst.connectionId != onSecond.connectionId);

    auto out = std::make_shared<Outcome>();
    const TestHttpServer::Request seen = callAndWait(*m_http, op.call, out);
    QCOMPARE(out->calls, 1);
    QCOMPARE(out->code, 200);
    QCOMPARE(seen.method, op.method);
    QCOMPARE(seen.path, "/app" + op.path);
    // The raw target catches a stray question mark too: the list call must read
    // /app/user-vehicle/list?page=1&pageSize=20, and a call without a query must end at its path.
    QCOMPARE(seen.target, ("/app" + op.path).toUtf8() + (op.query.isEmpty() ? QByteArray() : "?" + op.query));
    QCOMPARE(seen.body, op.body);
    // A connection the network layer has not yet handed back to its pool when the call starts
    // makes it open a fresh one, whose id says nothing; a call over the wrong manager shows by
    // taking that manager's kept-alive connection.
    QVERIFY(seen.connectionId != (op.secondManager ? onFirst.connectionId : onSecond.connectionId));

    // The expected values are the defaults of FixedQuery; the integer system type arrives as
    // decimal text.
    QCOMPARE(seen.header("uid"), QByteArray("u-7"));
    QCOMPARE(seen.header("deviceId"), QByteArray("dev-1"));
    QCOMPARE(seen.header("systemType"), QByteArray("1"));
    QCOMPARE(seen.header("X-Token"), QByteArray("tk-9f8e"));
    QCOMPARE(seen.header("Team-Code"), QByteArray("T9"));
}

void TestVelmoraHttp::replies_data()
{
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("httpStatus"); // -1: whatever the network layer saw of the status line
    QTest::addColumn<bool>("networkError");
    QTest::addColumn<int>("attempts"); // negative: at least that many

    using R = TestHttpServer::Response;
    // The reply's keys come back sorted, so uid before n on the wire reads n before uid here.
    QTest::newRow("200 with data") << R::json(R"({"code":200,"data":{"uid":"7","n":[1,2]}})") << 200
                                   << QByteArray(R"({"n":[1,2],"uid":"7"})") << 200 << false << 1;
    // An explicit null is passed on as a JSON null, while a missing data field becomes an empty
    // object, as in the next row.
    QTest::newRow("business code, data null")
        << R::json(R"({"code":500,"data":null})") << 500 << QByteArray("null") << 200 << false << 1;
    // The JSON library stores non-negative integers as unsigned, a type of its own that the code
    // check must accept.
    QTest::newRow("unsigned business code")
        << R::json(R"({"code":40101})") << 40101 << QByteArray("{}") << 200 << false << 1;
    // A code of the wrong type is not converted but reported as 404, and the data is still
    // delivered.
    QTest::newRow("code as text") << R::json(R"({"code":"200","data":{"a":1}})") << 404 << QByteArray(R"({"a":1})")
                                  << 200 << false << 1;
    QTest::newRow("code as float") << R::json(R"({"code":200.0})") << 404 << QByteArray("{}") << 200 << false << 1;
    QTest::newRow("neither code nor data")
        << R::json(R"({"msg":"ok"})") << 404 << QByteArray("{}") << 200 << false << 1;
    // Valid JSON that is not an object gives 0, whereas a body that does not parse gives 404, as
    // in the next row.
    QTest::newRow("json array") << R::json("[1,2]") << 0 << QByteArray("{}") << 200 << false << 1;
    QTest::newRow("body not json") << R::withStatus(200, "<html>busy</html>") << 404 << QByteArray("{}") << 200 << false
                                   << 1;
    // With an HTTP error status the body is ignored, although this one would decode to 200: the
    // code is -1, the data is empty, and the request is made three times in all.
    QTest::newRow("http 500 after retries")
        << R::json(R"({"code":200,"data":{"a":1}})", 500) << -1 << QByteArray("{}") << 500 << true << 3;
    QTest::newRow("http 502") << R::withStatus(502, "bad gateway") << -1 << QByteArray("{}") << 502 << true << 3;

    // Outside input past the limits fails like a malformed answer, never takes the station down.
    QTest::newRow("50000 levels deep") << R::json(R"({"code":200,"data":)" + QByteArray(50000, '[')
                                                  + QByteArray(50000, ']') + "}")
                                       << 404 << QByteArray("{}") << 200 << false << 1;
    // The enclosing object and the 64 arrays make 65 levels, which is already refused.
    QTest::newRow("one level past the limit")
        << R::json(R"({"code":200,"data":)" + QByteArray(64, '[') + QByteArray(64, ']') + "}") << 404
        << QByteArray("{}") << 200 << false << 1;
    // The body is well-formed JSON of a little over 17 MiB, so only its size can make it fail. The
    // status is still 200 because the head had arrived, and one attempt shows that this failure is
    // not repeated.
    QTest::newRow("body past the cap, not retried")
        << R::json(R"({"code":200,"data":")" + QByteArray(17 * 1024 * 1024, 'x') + R"("})") << 0 << QByteArray("{}")
        << 200 << true << 1;

    // The body itself would decode to 200, so the failure comes from the broken connection alone.
    R dropped = R::json(R"({"code":200,"data":{"a":1}})");
    dropped.dropAfterBodyBytes = 5;
    // The network layer may itself resend a request whose connection broke before it read the head.
    QTest::newRow("connection dropped in the body") << dropped << 0 << QByteArray("{}") << -1 << true << -3;
}

void TestVelmoraHttp::replies()
{
    QFETCH(TestHttpServer::Response, response);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(int, httpStatus);
    QFETCH(bool, networkError);
    QFETCH(int, attempts);

    const QString path = QStringLiteral("/app/user-vehicle/list");
    m_server.route("GET", path, response);
    auto out = std::make_shared<Outcome>();
    m_http->getUserVehicleList(UserVehicleListReq{1, 10}, record(out));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);

    QCOMPARE(out->code, code);
    // Failed calls must also deliver a data object, never a null pointer.
    QVERIFY(!out->dataWasNull);
    QCOMPARE(QByteArray::fromStdString(out->data.dump()), data);
    if (httpStatus >= 0)
        QCOMPARE(out->httpStatus, httpStatus);
    // Only zero or non-zero is compared, so a row does not depend on which network error was
    // reported.
    QCOMPARE(out->libCode != 0, networkError);
    // A positive count must match exactly, and a negative one is a minimum: -3 passes with three
    // or more requests.
    if (attempts > 0)
        QCOMPARE(m_server.requestCount(path), attempts);
    else
        QVERIFY(m_server.requestCount(path) >= -attempts);
}

void TestVelmoraHttp::unreachableBackend()
{
    // The port was picked as a free one, so a refused connection is expected. With no HTTP answer
    // at all the code is 0, unlike the -1 given for an HTTP error status.
    VelmoraHttp http(QStringLiteral("http://127.0.0.1:%1").arg(TestNet::freeTcpPort()));
    http.start();
    auto out = std::make_shared<Outcome>();
    http.reportSoftDevice("dev-1", "Linux", record(out));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);
    QCOMPARE(out->code, 0);
    QCOMPARE(out->httpStatus, 0);
    QVERIFY(out->libCode != 0);
    QCOMPARE(out->data, nlohmann::json::object());
}

void TestVelmoraHttp::defaultHeaders_data()
{
    QTest::addColumn<int>("source"); // 0 none, 1 empty values, 2 destroyed after being set
    QTest::addColumn<bool>("sent");
    QTest::newRow("no source") << 0 << false;
    QTest::newRow("source of empty and null values") << 1 << true;
    QTest::newRow("source destroyed") << 2 << false;
}

void TestVelmoraHttp::defaultHeaders()
{
    QFETCH(int, source);
    QFETCH(bool, sent);
    m_server.route("POST", "/account/refresh-token", TestHttpServer::Response::json(kOk));
    VelmoraHttp http(m_server.baseUrl().toString());
    auto query = std::make_shared<FixedQuery>();
    query->uidValue = QString();
    query->tokenValue = QString();
    // Empty but not null, unlike the other three strings, so both kinds have to be sent as empty
    // headers.
    query->deviceIdValue = QLatin1String("");
    query->teamCodeValue = QString();
    query->systemTypeValue = 3;
    if (source > 0)
        http.setRequestDefaultDataQuery(query);
    // Drops the test's own reference after the client was given the source. Were the client to
    // hold a strong one, the headers would still be sent and this row would fail.
    if (source == 2)
        query.reset();
    http.start();

    auto out = std::make_shared<Outcome>();
    const TestHttpServer::Request seen = callAndWait(
        http, [](VelmoraHttp &h, auto cb) { h.refreshToken(cb); }, out);
    QCOMPARE(out->calls, 1);
    for (const char *name : {"uid", "deviceId", "X-Token", "Team-Code"}) {
        // Presence is checked separately because header() gives an empty value both for a missing
        // header and for an empty one.
        QVERIFY2(seen.hasHeader(name) == sent, name);
        QCOMPARE(seen.header(name), QByteArray());
    }
    QCOMPARE(seen.hasHeader("systemType"), sent);
    QCOMPARE(seen.header("systemType"), sent ? QByteArray("3") : QByteArray());
}

void TestVelmoraHttp::callBeforeStartEndsUnsent()
{
    m_server.route("POST", "/captcha/email", TestHttpServer::Response::json(kOk));
    VelmoraHttp http(m_server.baseUrl().toString());
    auto out = std::make_shared<Outcome>();
    http.requestEmailCaptcha("a@b.cn", "register", record(out));
    QTRY_COMPARE_WITH_TIMEOUT(out->calls, 1, kWait);
    QCOMPARE(out->code, 0);
    QCOMPARE(out->httpStatus, 0);
    // The code and status equal those of an unreachable backend; this library code is what marks a
    // call refused before start.
    QCOMPARE(out->libCode, KovHttpLibCode::NotSent);

    // Starting later does not send what was refused.
    http.start();
    auto after = std::make_shared<Outcome>();
    http.requestEmailCaptcha("a@b.cn", "register", record(after));
    QTRY_COMPARE_WITH_TIMEOUT(after->calls, 1, kWait);
    QCOMPARE(after->code, 200);
    // Two calls were made but one request arrived, so the refused one was not kept and sent after
    // the start.
    QCOMPARE(m_server.requestCount("/captcha/email"), 1);
}

void TestVelmoraHttp::secondManagerFlowsWhileFirstIsSaturated()
{
    TestHttpServer::Response slow = TestHttpServer::Response::json(kOk);
    // The delay must outlast all the checks made while the first manager is busy; once a slow
    // answer arrives, the queued calls begin to move.
    slow.delayMs = 6000;
    for (const Operation &op : operations())
        m_server.route(op.method, "/app" + op.path, TestHttpServer::Response::json(kOk));
    // Set after the loop, which has just given this same path a fast answer.
    m_server.route("GET", "/app/no-fly-zone/sync", slow);

    QList<std::shared_ptr<Outcome>> slowOuts;
    for (int i = 0; i < 8; ++i) {
        slowOuts << std::make_shared<Outcome>();
        m_http->fetchAllNoFlyZones(record(slowOuts.last()));
    }
    // The first manager's lane runs what it admits; the rest waits in its queue.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.inFlight() >= VelmoraHttp::kConcurrentPerLane, kWait);
    const int admitted = m_server.requestCount("/app/no-fly-zone/sync");
    // At least one of the eight calls must still be queued, or the first manager would not be
    // saturated and the rest would prove nothing.
    QVERIFY(admitted < 8);

    auto queuedOnFirst = std::make_shared<Outcome>();
    // Belongs to the first manager, so it has to wait behind the slow calls, though its own answer
    // would be immediate.
    m_http->refreshToken(record(queuedOnFirst));
    QList<std::shared_ptr<Outcome>> outs;
    for (int index : {0, 5, 12}) { // activation, code generation, event report
        // Guards the hard-coded positions: a shifted table fails here, not in a confusing timeout
        // below.
        QVERIFY(operations().at(index).secondManager);
        outs << std::make_shared<Outcome>();
        operations().at(index).call(*m_http, record(outs.last()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(outs.cbegin(), outs.cend(), [](const auto &o) { return o->calls == 1; }),
                             kWait);
    for (const auto &o : outs)
        QCOMPARE(o->code, 200);
    // The second manager's answers are in while this call is still unanswered, and the next check
    // shows it has not even reached the server.
    QCOMPARE(queuedOnFirst->calls, 0);
    QCOMPARE(m_server.requestCount("/app/account/refresh-token"), 0);
    for (const auto &o : slowOuts)
        QCOMPARE(o->calls, 0);

    // Then everything on the first manager is answered once.
    QTRY_COMPARE_WITH_TIMEOUT(queuedOnFirst->calls, 1, 3 * kWait);
    // The slow calls finish in rounds of 6 seconds. With four at a time, for example, eight calls
    // take two rounds, or 12 seconds, so the limit is three times the usual one.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(slowOuts.cbegin(), slowOuts.cend(), [](const auto &o) { return o->calls == 1; }), 3 * kWait);
}

// Provides the QCoreApplication whose event loop the waits above run.
QTEST_GUILESS_MAIN(TestVelmoraHttp)
#include "tst_velmorahttp.moc"
