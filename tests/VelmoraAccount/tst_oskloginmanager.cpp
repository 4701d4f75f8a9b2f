// The login manager against a local server standing in for the backend: password login,
// registration, automatic login from the archive a previous run left, profile, logout, the order
// of its signals, and what reaches the log.
#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"

#include "VelmoraAccount/OskLoginManager.h"

#include "VelmoraHttp/OskAbstractRequestDefaultDataQuery.h"
#include "VelmoraHttp/VelmoraHttp.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Upper bound in milliseconds for a single wait. The waits end as soon as their condition holds,
// so the size of this value costs time only when a test fails.
constexpr int kWait = 15000;

// Identity headers from the login manager, as the application wires them.
class LoginQuery : public OskAbstractRequestDefaultDataQuery
{
public:
    explicit LoginQuery(const std::weak_ptr<OskLoginManager> &loginMgr) : m_loginMgr(loginMgr) {}
    // Once the manager is gone, lock() yields null and the getters that ask it answer an empty
    // string, so the HTTP client can still build a request without a manager.
    QString uid() override { return m_loginMgr.lock() ? m_loginMgr.lock()->uid() : QString(); }
    QString token() override { return m_loginMgr.lock() ? m_loginMgr.lock()->token() : QString(); }
    QString deviceId() override { return QStringLiteral("dev-1"); }
    int systemType() override { return 1; }
    QString teamCode() override { return m_loginMgr.lock() ? m_loginMgr.lock()->teamCode() : QString(); }

private:
    // Weak, so that the query does not keep the manager alive. answerAfterManagerIsGone relies on
    // this when it resets Station::login and expects the manager to be destroyed there.
    std::weak_ptr<OskLoginManager> m_loginMgr;
};

// One station run: a backend client and a login manager over a data folder.
struct Station
{
    // The members are built in the order of their declaration: login needs http, and query needs
    // login. Moving a declaration below would hand an empty pointer to the next constructor.
    Station(const QUrl &backend, const QString &folder)
        : http(std::make_shared<VelmoraHttp>(backend.toString()))
        , login(std::make_shared<OskLoginManager>(http, folder))
        , query(std::make_shared<LoginQuery>(login))
    {
        // Set before start() and before a test can send anything, so the identity headers come
        // from the manager from the first request on.
        http->setRequestDefaultDataQuery(query);
        http->start();
    }

    std::shared_ptr<VelmoraHttp> http;
    std::shared_ptr<OskLoginManager> login;
    std::shared_ptr<LoginQuery> query;
};

// Every signal of the manager in the order it came, as "name(arg)".
QStringList *recordSignals(OskLoginManager *login)
{
    // The list belongs to the manager: it is deleted on destroyed(), so the returned pointer must
    // not be used after the Station that holds the manager has ended.
    auto *events = new QStringList;
    QObject::connect(login, &QObject::destroyed, [events] { delete events; });
    // Builds a slot for signals that carry a result code: add("password") called with 200 appends
    // "password(200)". The name is kept as a bare pointer, which holds because the callers pass
    // string literals.
    auto add = [events](const char *name) {
        return [events, name](int value) { *events << QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(value); };
    };
    QObject::connect(login, &OskLoginManager::emailRegCaptchaResp, add("captcha"));
    QObject::connect(login, &OskLoginManager::emailRegisterResp, add("register"));
    QObject::connect(login, &OskLoginManager::passwordLoginResp, add("password"));
    QObject::connect(login, &OskLoginManager::userProfileRefreshResp, add("profile"));
    QObject::connect(login, &OskLoginManager::autoLoginResp, add("auto"));
    // The state is recorded as its enum number. In the expected lists below, state(2) goes with
    // Logined and state(4) with Logouted.
    QObject::connect(login, &OskLoginManager::loginStateChanged, [events](VelmoraAccountEnums::LoginState s) {
        *events << QStringLiteral("state(%1)").arg(int(s));
    });
    QObject::connect(login, &OskLoginManager::logouted, [events] { *events << QStringLiteral("logouted"); });
    return events;
}

// Served for login as well as registration, so both lead to the same identity. The tests repeat
// these values in their checks; a change here has to be made there too.
const QByteArray kLoginOk =
    R"({"code":200,"data":{"uid":"10086","token":"tk-Secret-A1","mqttClientId":"mq-1","teamCode":"T1"}})";
const QByteArray kProfileOk =
    R"({"code":200,"data":{"username":"飞手","telephone":"138","email":"pilot@example.com","signature":"s",)"
    R"("avatar":"a.png","teamType":2,"teamRole":1,"teamName":"一队"}})";

} // namespace

// The server is shared by all tests, the data folder is not. Every test builds a Station of its
// own, and a second Station over the same folder plays the next start of the application, with the
// archive file as the only thing carried over.
class TestOskLoginManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Qt Test pairs the slots by name: X_data fills a table, then X runs once per row, with init()
    // before each of these runs.
    void passwordGoesOutAsReversedDigest_data();
    void passwordGoesOutAsReversedDigest();
    void loginWritesArchiveAndNextRunLogsInFromIt();
    void autoLoginRejectedKeepsArchivedIdentity_data();
    void autoLoginRejectedKeepsArchivedIdentity();
    void refreshKeepsWhatItsAnswerLeavesOut_data();
    void refreshKeepsWhatItsAnswerLeavesOut();
    void nothingStoredMeansNoAutoLogin();
    void failedLoginChangesNothing_data();
    void failedLoginChangesNothing();
    void registrationLogsIn();
    void stateSignalsOnlyOnChange();
    void profileFields_data();
    void profileFields();
    void captchaAnswer_data();
    void captchaAnswer();
    void missingDataFolder();
    void answerAfterManagerIsGone();
    void logsHoldNoSecrets();

private:
    // Captures from trace level up, so that logsHoldNoSecrets also sees what is logged at the most
    // detailed level.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    TestHttpServer m_server;
    // Replaced in init(), which deletes the previous folder with its contents. A test or data row
    // therefore never finds an archive left by another.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestOskLoginManager::initTestCase()
{
    QVERIFY(m_server.start());
}

// Restores the three common routes, since tests replace them with failures or slow answers. A test
// that needs another path, such as /account/refresh-token, has to set it itself.
void TestOskLoginManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Without this, first() and requestCount() in the tests would also see the requests of earlier
    // tests.
    m_server.clearRequests();
    m_server.route("POST", "/account/login", TestHttpServer::Response::json(kLoginOk));
    m_server.route("POST", "/account/register-email", TestHttpServer::Response::json(kLoginOk));
    m_server.route("GET", "/account/user-profile", TestHttpServer::Response::json(kProfileOk));
    m_log.clear();
}

// The expected digests are fixed text and are not computed here, so a change in how the manager
// derives them shows up as a failure. They have 32 characters whatever the input: 3 characters and
// 1000 characters give the same length.
void TestOskLoginManager::passwordGoesOutAsReversedDigest_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("empty") << QString() << QByteArray("e7248fce8990089e402b00f89dc8d14d");
    QTest::newRow("abc") << QStringLiteral("abc") << QByteArray("27f71e82d7f3696d0bf42dc389051009");
    QTest::newRow("non-ASCII") << QStringLiteral("密码Pa55") << QByteArray("06138c811b22a509cb5ff4023c027f73");
    QTest::newRow("1000 characters") << QString(1000, QLatin1Char('x'))
                                     << QByteArray("36b4c01bc46f1b466f9e11184d335893");
}

void TestOskLoginManager::passwordGoesOutAsReversedDigest()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, sent);
    Station station(m_server.baseUrl(), m_dir->path());
    QSignalSpy resp(station.login.get(), &OskLoginManager::passwordLoginResp);
    station.login->loginPassword(QStringLiteral("pilot"), password, VelmoraAccountEnums::Team);
    QVERIFY(resp.wait(kWait));

    // Compared byte for byte, so the order of the keys and the absence of spaces count as well.
    // VelmoraAccountEnums::Team appears in the body as the number 2.
    const QByteArray expected = R"({"account":"pilot","password":")" + sent + R"(","teamType":2})";
    QCOMPARE(m_server.requests("/account/login").first().body, expected);
}

void TestOskLoginManager::loginWritesArchiveAndNextRunLogsInFromIt()
{
    {
        // The inner scope ends the first run before the next one starts, so what the second
        // manager knows can come only from the folder.
        Station first(m_server.baseUrl(), m_dir->path());
        QStringList *events = recordSignals(first.login.get());
        QVERIFY(!first.login->hasLoginHistory());
        first.login->loginPassword(QStringLiteral("pilot"), QStringLiteral("pw"), VelmoraAccountEnums::Personal);
        // The event loop runs while the size is polled. Only when three signals are in is the list
        // compared as a whole, which also checks their order.
        QTRY_COMPARE_WITH_TIMEOUT(events->size(), 3, kWait);
        // The state changes before the answer is announced, so a listener on passwordLoginResp
        // already finds the manager logged in. The profile request follows without a call from the
        // test.
        QCOMPARE(*events, (QStringList{"state(2)", "password(200)", "profile(200)"}));
        QCOMPARE(first.login->loginState(), VelmoraAccountEnums::Logined);
        QCOMPARE(first.login->uid(), QStringLiteral("10086"));
        QCOMPARE(first.login->token(), QStringLiteral("tk-Secret-A1"));
        QCOMPARE(first.login->mqttClientId(), QStringLiteral("mq-1"));
        QCOMPARE(first.login->teamCode(), QStringLiteral("T1"));
        QVERIFY(first.login->hasLoginHistory());

        // The profile is asked for the new user, with the new identity in the headers.
        const TestHttpServer::Request profile = m_server.requests("/account/user-profile").first();
        QCOMPARE(profile.query.queryItemValue("uid"), QStringLiteral("10086"));
        QCOMPARE(profile.header("X-Token"), QByteArray("tk-Secret-A1"));
        QCOMPARE(profile.header("Team-Code"), QByteArray("T1"));
    }
    // Checked after the first manager is destroyed: the archive has to outlive the run that wrote
    // it.
    QVERIFY(QFile::exists(m_dir->filePath("VelmoraAccount.data")));

    // Token and client id differ from the first login and are expected to be taken over. The team
    // code differs as well, but the checks below expect the archived T1 to stay and OTHER to be
    // ignored.
    m_server.route(
        "POST", "/account/refresh-token",
        TestHttpServer::Response::json(
            R"({"code":200,"data":{"uid":"10086","token":"tk-B2","mqttClientId":"mq-2","teamCode":"OTHER"}})"));
    Station next(m_server.baseUrl(), m_dir->path());
    QStringList *events = recordSignals(next.login.get());
    // A new manager knows that a login is stored but does not expose it yet: the state is Idle and
    // the uid empty until loginAutoIfNeed() is called.
    QCOMPARE(next.login->loginState(), VelmoraAccountEnums::Idle);
    QVERIFY(next.login->hasLoginHistory());
    QCOMPARE(next.login->uid(), QString());
    QVERIFY(next.login->loginAutoIfNeed());
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 3, kWait);
    QCOMPARE(*events, (QStringList{"state(2)", "auto(200)", "profile(200)"}));

    const TestHttpServer::Request refresh = m_server.requests("/account/refresh-token").first();
    // The refresh request has no body; the backend learns who asks from the headers alone. These
    // come from the manager through LoginQuery, so the archived identity must be in place before
    // the request is sent.
    QCOMPARE(refresh.body, QByteArray());
    QCOMPARE(refresh.header("uid"), QByteArray("10086"));
    QCOMPARE(refresh.header("X-Token"), QByteArray("tk-Secret-A1"));
    QCOMPARE(refresh.header("Team-Code"), QByteArray("T1"));
    QCOMPARE(next.login->token(), QStringLiteral("tk-B2"));
    QCOMPARE(next.login->mqttClientId(), QStringLiteral("mq-2"));
    QCOMPARE(next.login->teamCode(), QStringLiteral("T1"));
    QCOMPARE(next.login->userName(), QStringLiteral("飞手"));

    // The refreshed token is what a third run starts from.
    Station third(m_server.baseUrl(), m_dir->path());
    // The token is read right after the call, without waiting for an answer: loginAutoIfNeed()
    // puts the archived identity in place before it returns.
    QVERIFY(third.login->loginAutoIfNeed());
    QCOMPARE(third.login->token(), QStringLiteral("tk-B2"));
}

// The code column is what autoLoginResp must carry, which is not always the code in the reply. A
// 401 is passed on as it is, while a reply that says 200 but has no usable token is reported as
// 404.
void TestOskLoginManager::autoLoginRejectedKeepsArchivedIdentity_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::newRow("refused by the backend") << QByteArray(R"({"code":401,"data":null})") << 401;
    // An answer of 200 without a token logs nobody in and keeps the stored login.
    QTest::newRow("200 with empty data") << QByteArray(R"({"code":200,"data":{}})") << 404;
    QTest::newRow("200 with an empty token") << QByteArray(R"({"code":200,"data":{"uid":"10086","token":""}})") << 404;
    QTest::newRow("200 with a token that is no text")
        << QByteArray(R"({"code":200,"data":{"uid":"1","token":7}})") << 404;
}

void TestOskLoginManager::autoLoginRejectedKeepsArchivedIdentity()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    {
        Station first(m_server.baseUrl(), m_dir->path());
        // Waits for the profile, the last step of a login, so that the archive is written and
        // exactly one profile request has been counted before the second run.
        QSignalSpy profile(first.login.get(), &OskLoginManager::userProfileRefreshResp);
        first.login->loginPassword(QStringLiteral("pilot"), QStringLiteral("pw"), VelmoraAccountEnums::Personal);
        QVERIFY(profile.wait(kWait));
    }
    m_server.route("POST", "/account/refresh-token", TestHttpServer::Response::json(reply));
    {
        Station next(m_server.baseUrl(), m_dir->path());
        QStringList *events = recordSignals(next.login.get());
        QVERIFY(next.login->loginAutoIfNeed());
        // A single event: the state was Idle and stays so, hence no state signal, and no profile
        // signal follows a rejected login.
        QTRY_COMPARE_WITH_TIMEOUT(events->size(), 1, kWait);
        QCOMPARE(*events, QStringList{QStringLiteral("auto(%1)").arg(code)});
        QCOMPARE(next.login->loginState(), VelmoraAccountEnums::Idle);
        // The identity loaded for the attempt stays readable although the state is Idle, so a uid
        // that is set does not mean that somebody is logged in.
        QCOMPARE(next.login->uid(), QStringLiteral("10086"));
        QCOMPARE(next.login->token(), QStringLiteral("tk-Secret-A1"));
        // This one request is from the first run; the rejected automatic login must not add a
        // second.
        QCOMPARE(m_server.requestCount("/account/user-profile"), 1);
    }
    // The stored login is what the next run starts from.
    Station third(m_server.baseUrl(), m_dir->path());
    QVERIFY(third.login->loginAutoIfNeed());
    QCOMPARE(third.login->uid(), QStringLiteral("10086"));
    QCOMPARE(third.login->token(), QStringLiteral("tk-Secret-A1"));
}

// The uid and mqttClientId columns hold what the station must have after the refresh. A null uid
// counts like a missing one: both keep 10086 from the password login, while the last row replaces
// it by 10087.
void TestOskLoginManager::refreshKeepsWhatItsAnswerLeavesOut_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("mqttClientId");
    QTest::newRow("only a token") << QByteArray(R"({"token":"tok-NEW"})") << "10086"
                                  << "mq-1";
    QTest::newRow("user id null") << QByteArray(R"({"token":"tok-NEW","uid":null})") << "10086"
                                  << "mq-1";
    QTest::newRow("everything new") << QByteArray(R"({"token":"tok-NEW","uid":"10087","mqttClientId":"mq-9"})")
                                    << "10087"
                                    << "mq-9";
}

void TestOskLoginManager::refreshKeepsWhatItsAnswerLeavesOut()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, uid);
    QFETCH(QString, mqttClientId);
    m_server.route("POST", "/account/refresh-token",
                   TestHttpServer::Response::json(R"({"code":200,"data":)" + data + "}"));
    Station station(m_server.baseUrl(), m_dir->path());
    QStringList *events = recordSignals(station.login.get());
    station.login->loginPassword(QStringLiteral("pilot"), QStringLiteral("pw"), VelmoraAccountEnums::Personal);
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 3, kWait);
    // Called on a manager that is already logged in. The state does not change, so only two
    // signals join the first three, 3 + 2 = 5, and mid(3) below cuts off those of the password
    // login.
    QVERIFY(station.login->loginAutoIfNeed());
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 5, kWait);
    QCOMPARE(events->mid(3), (QStringList{"auto(200)", "profile(200)"}));

    QCOMPARE(station.login->token(), QStringLiteral("tok-NEW"));
    QCOMPARE(station.login->uid(), uid);
    QCOMPARE(station.login->mqttClientId(), mqttClientId);
    QCOMPARE(station.login->teamCode(), QStringLiteral("T1"));
    // The profile that follows is asked for the user the station holds, and the next run logs in as that user.
    const TestHttpServer::Request profile = m_server.requests("/account/user-profile").last();
    QCOMPARE(profile.query.queryItemValue("uid"), uid);
    QCOMPARE(profile.header("uid"), uid.toUtf8());
    Station next(m_server.baseUrl(), m_dir->path());
    QVERIFY(next.login->loginAutoIfNeed());
    QCOMPARE(next.login->uid(), uid);
    QCOMPARE(next.login->token(), QStringLiteral("tok-NEW"));
}

void TestOskLoginManager::nothingStoredMeansNoAutoLogin()
{
    Station station(m_server.baseUrl(), m_dir->path());
    QStringList *events = recordSignals(station.login.get());
    // With an empty folder the call returns false, and neither a request nor a signal goes with
    // it; a caller that gets false has no autoLoginResp to wait for.
    QVERIFY(!station.login->loginAutoIfNeed());
    QVERIFY(!station.login->hasLoginHistory());
    QCOMPARE(m_server.requestCount(), 0);
    QVERIFY(events->isEmpty());
}

// Codes from the backend, 40001 and 40302, reach the signal unchanged. An HTTP error becomes -1,
// and an answer of status 200 that is not JSON or lacks a token becomes 404.
void TestOskLoginManager::failedLoginChangesNothing_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<TestHttpServer::Response>("reply");
    QTest::addColumn<int>("code");
    QTest::newRow("login refused by the backend")
        << false << TestHttpServer::Response::json(R"({"code":40001})") << 40001;
    QTest::newRow("login http 500") << false << TestHttpServer::Response::withStatus(500) << -1;
    QTest::newRow("registration captcha wrong") << true << TestHttpServer::Response::json(R"({"code":40302})") << 40302;
    QTest::newRow("registration body not json") << true << TestHttpServer::Response::withStatus(200, "oops") << 404;
    QTest::newRow("login 200 without a token")
        << false << TestHttpServer::Response::json(R"({"code":200,"data":{"uid":"1"}})") << 404;
}

void TestOskLoginManager::failedLoginChangesNothing()
{
    QFETCH(bool, registration);
    QFETCH(TestHttpServer::Response, reply);
    QFETCH(int, code);
    // Routed after init(), so this reply takes the place of the successful one for the path under
    // test.
    m_server.route("POST", registration ? "/account/register-email" : "/account/login", reply);
    Station station(m_server.baseUrl(), m_dir->path());
    QStringList *events = recordSignals(station.login.get());
    if (registration)
        station.login->registerEmail("a@b.cn", "c1", "pw", "n");
    else
        station.login->loginPassword("pilot", "pw", VelmoraAccountEnums::Personal);
    // One event is the whole outcome: no state signal comes before it. The checks below add that
    // no identity is set, no archive is written and no profile is requested.
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 1, kWait);
    QCOMPARE(*events, QStringList{QStringLiteral("%1(%2)").arg(registration ? "register" : "password").arg(code)});
    QCOMPARE(station.login->loginState(), VelmoraAccountEnums::Idle);
    QCOMPARE(station.login->uid(), QString());
    QVERIFY(!QFile::exists(m_dir->filePath("VelmoraAccount.data")));
    QCOMPARE(m_server.requestCount("/account/user-profile"), 0);
}

void TestOskLoginManager::registrationLogsIn()
{
    Station station(m_server.baseUrl(), m_dir->path());
    QStringList *events = recordSignals(station.login.get());
    // The arguments are email, captcha, password and user name, all of them text, so swapped ones
    // would still compile. The body check below pins each to its key, and shows that the password
    // travels as a digest here too.
    station.login->registerEmail("new@example.com", "c-778", "pw", "飞手");
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 3, kWait);
    QCOMPARE(*events, (QStringList{"state(2)", "register(200)", "profile(200)"}));
    QCOMPARE(m_server.requests("/account/register-email").first().body,
             QByteArray(R"({"captcha":"c-778","email":"new@example.com","password":"dee5fbdd6e8756a490c18215411c4ef8",)"
                        R"("username":"飞手"})"));
    QCOMPARE(station.login->teamCode(), QStringLiteral("T1"));
    QVERIFY(station.login->hasLoginHistory());
}

void TestOskLoginManager::stateSignalsOnlyOnChange()
{
    Station station(m_server.baseUrl(), m_dir->path());
    QStringList *events = recordSignals(station.login.get());

    // Logging out of a fresh start: the state still changes, though there is no file to remove.
    station.login->logout();
    // Compared without a wait: logout() emits both signals before it returns, the state change
    // first.
    QCOMPARE(*events, (QStringList{"state(4)", "logouted"}));

    events->clear();
    station.login->loginPassword("pilot", "pw", VelmoraAccountEnums::Personal);
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 3, kWait);
    // Logging in again while logged in repeats the answer and the profile but not the state: 3 + 2
    // = 5 events, with state(2) only at the front.
    station.login->loginPassword("pilot", "pw", VelmoraAccountEnums::Personal);
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 5, kWait);
    QCOMPARE(*events, (QStringList{"state(2)", "password(200)", "profile(200)", "password(200)", "profile(200)"}));

    // Emptied in place, because the connected slots keep writing to this same list.
    events->clear();
    station.login->logout();
    station.login->logout();
    // The second logout changes no state and so sends no state signal, yet logouted is still
    // announced for each call.
    QCOMPARE(*events, (QStringList{"state(4)", "logouted", "logouted"}));
    QCOMPARE(station.login->loginState(), VelmoraAccountEnums::Logouted);
    QCOMPARE(station.login->uid(), QString());
    QCOMPARE(station.login->userName(), QString());
    // The profile had set the team type to 2, so Personal here shows that logout resets the
    // profile fields and does not only clear the identity.
    QCOMPARE(station.login->teamType(), VelmoraAccountEnums::Personal);
    QCOMPARE(station.login->teamMemberRole(), VelmoraAccountEnums::Member);
    QVERIFY(!QFile::exists(m_dir->filePath("VelmoraAccount.data")));
    QVERIFY(!station.login->hasLoginHistory());
}

// Values of the wrong kind fall back to defaults instead of failing the request: the number 7 as a
// user name gives an empty name, 2.5 as a team type gives 1, and a missing role gives 100. The
// same holds when data is an array.
void TestOskLoginManager::profileFields_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<int>("teamType");
    QTest::addColumn<int>("teamRole");
    QTest::newRow("full profile") << QByteArray(R"({"username":"飞手","teamType":2,"teamRole":2})") << "飞手" << 2 << 2;
    QTest::newRow("team type 2.5, no role") << QByteArray(R"({"username":7,"teamType":2.5})") << "" << 1 << 100;
    QTest::newRow("data not an object") << QByteArray(R"([1])") << "" << 1 << 100;
}

void TestOskLoginManager::profileFields()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, userName);
    QFETCH(int, teamType);
    QFETCH(int, teamRole);
    m_server.route("GET", "/account/user-profile",
                   TestHttpServer::Response::json(R"({"code":200,"data":)" + data + "}"));
    Station station(m_server.baseUrl(), m_dir->path());
    QSignalSpy profile(station.login.get(), &OskLoginManager::userProfileRefreshResp);
    // Called without a login. The profile fields are filled, but the state must stay Idle, as the
    // last check shows: a profile answer logs nobody in.
    station.login->refreshUserProfile();
    QVERIFY(profile.wait(kWait));
    QCOMPARE(profile.first().first().toInt(), 200);
    QCOMPARE(station.login->userName(), userName);
    QCOMPARE(int(station.login->teamType()), teamType);
    QCOMPARE(int(station.login->teamMemberRole()), teamRole);
    QCOMPARE(station.login->loginState(), VelmoraAccountEnums::Idle);
}

// An answer that is valid JSON but no object, such as [], is reported as 0. The warned column is
// true only for the refusal with 500; code 0 must pass without this warning.
void TestOskLoginManager::captchaAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("warned");
    QTest::newRow("sent") << QByteArray(R"({"code":200})") << 200 << false;
    QTest::newRow("no usable answer") << QByteArray("[]") << 0 << false;
    QTest::newRow("refused") << QByteArray(R"({"code":500})") << 500 << true;
}

void TestOskLoginManager::captchaAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(bool, warned);
    m_server.route("POST", "/captcha/email", TestHttpServer::Response::json(body));
    Station station(m_server.baseUrl(), m_dir->path());
    QSignalSpy resp(station.login.get(), &OskLoginManager::emailRegCaptchaResp);
    station.login->requestEmailRegCaptcha("a@b.cn");
    QVERIFY(resp.wait(kWait));
    QCOMPARE(resp.first().first().toInt(), code);
    QCOMPARE(m_server.requests("/captcha/email").first().body, QByteArray(R"({"email":"a@b.cn","usage":"register"})"));
    // The text searched for contains the code of the row, so the warning has to name the code that
    // the signal carried.
    QCOMPARE(m_log.count(QStringLiteral("<Login> get email reg captcha failed: %1").arg(code), spdlog::level::warn),
             warned ? 1 : 0);
}

void TestOskLoginManager::missingDataFolder()
{
    const QString missing = m_dir->filePath("not-there");
    // The error is looked up right after this line, so it has to be logged while the manager is
    // being constructed.
    Station station(m_server.baseUrl(), missing);
    QCOMPARE(m_log.count("<Account> appDataPath not exist: " + missing, spdlog::level::err), 1);
    QSignalSpy resp(station.login.get(), &OskLoginManager::passwordLoginResp);
    // A missing folder costs only the stored login: this login succeeds, but the manager must not
    // create the folder, and there is no history afterwards.
    station.login->loginPassword("pilot", "pw", VelmoraAccountEnums::Personal);
    QVERIFY(resp.wait(kWait));
    QCOMPARE(resp.first().first().toInt(), 200);
    QCOMPARE(station.login->loginState(), VelmoraAccountEnums::Logined);
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(!station.login->hasLoginHistory());
}

void TestOskLoginManager::answerAfterManagerIsGone()
{
    TestHttpServer::Response slow = TestHttpServer::Response::json(kLoginOk);
    // The 200 ms leave time to destroy the manager between the arrival of the request at the
    // server and its answer.
    slow.delayMs = 200;
    m_server.route("POST", "/account/login", slow);
    m_server.route("GET", "/no-fly-zone/sync", TestHttpServer::Response::json(R"({"code":200})"));
    Station station(m_server.baseUrl(), m_dir->path());
    station.login->loginPassword("pilot", "pw", VelmoraAccountEnums::Personal);
    // The request must have reached the server before the manager is reset; otherwise the test
    // might not have an answer under way at all.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/account/login"), 1, kWait);
    // Drops the only owner and so destroys the manager, while the HTTP client lives on and will
    // still receive the login's answer.
    station.login.reset();

    // Sent once the login was answered, so its reply comes back after the login's.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.requests("/account/login").first().answeredNs != 0, kWait);
    bool probed = false;
    // Goes through the same client as the login. By now LoginQuery finds no manager and supplies
    // an empty uid, token and team code. The callback writes to a local variable, so the test has
    // to wait for it before leaving.
    station.http->fetchAllNoFlyZones(
        [&probed](int, const std::shared_ptr<nlohmann::json> &, int, int) { probed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(probed, kWait);
    // A late answer that was still processed as a login would have left an archive here.
    QVERIFY(!QFile::exists(m_dir->filePath("VelmoraAccount.data")));
}

void TestOskLoginManager::logsHoldNoSecrets()
{
    m_server.route("POST", "/captcha/email", TestHttpServer::Response::json(R"({"code":200})"));
    m_server.route("POST", "/account/refresh-token", TestHttpServer::Response::json(kLoginOk));
    {
        Station station(m_server.baseUrl(), m_dir->path());
        QStringList *events = recordSignals(station.login.get());
        station.login->loginPassword("pilot.one@example.com", "Hunter2-pw", VelmoraAccountEnums::Personal);
        station.login->requestEmailRegCaptcha("pilot.two@example.com");
        station.login->registerEmail("pilot.two@example.com", "CAP-5521", "Reg-Pass-77", "飞手");
        // Three requests are under way at once. Login and registration give an answer and a
        // profile each, the captcha one answer, and the state changes only for whichever login
        // comes first: 2 + 2 + 1 + 1 = 6. The order is not fixed, so only the number is checked.
        QTRY_COMPARE_WITH_TIMEOUT(events->size(), 6, kWait);
        // A refusal that still carries a token takes the failure path through the log too. It adds
        // one event, the seventh.
        m_server.route("POST", "/account/login",
                       TestHttpServer::Response::json(R"({"code":40001,"data":{"token":"x"}})"));
        station.login->loginPassword("pilot.one@example.com", "Wrong-pw-9", VelmoraAccountEnums::Personal);
        QTRY_COMPARE_WITH_TIMEOUT(events->size(), 7, kWait);
    }
    // The automatic login of a second run handles the archived identity, so its log lines are
    // covered by the search as well.
    Station next(m_server.baseUrl(), m_dir->path());
    QSignalSpy autoResp(next.login.get(), &OskLoginManager::autoLoginResp);
    QVERIFY(next.login->loginAutoIfNeed());
    QVERIFY(autoResp.wait(kWait));

    // The passwords, token, captcha and addresses repeat the values used above. A value changed
    // there but not here would no longer be searched for. The list also holds 32-character strings
    // of the form a password has in a request.
    const QStringList secrets = {"Hunter2-pw",
                                 "Reg-Pass-77",
                                 "Wrong-pw-9",
                                 "29ba50365b3ee0cbb1cbdab36f2214b9",
                                 "d36b0f8e91d8f3b596a69b839de0d3b8",
                                 "7946a6fcb5178d22c773512daafe9288",
                                 "tk-Secret-A1",
                                 "CAP-5521",
                                 "pilot.one@example.com",
                                 "pilot.two@example.com"};
    // Without captured lines the loop below would check nothing and pass. init() cleared the log,
    // so the lines counted here come from this test.
    QVERIFY(m_log.lines().size() > 10);
    for (const QString &text : m_log.texts()) {
        for (const QString &secret : secrets)
            QVERIFY2(!text.contains(secret), qPrintable(text));
    }
}

// Runs with a QCoreApplication, which provides the event loop that the waits and signals need, but
// no GUI. The moc file is included below because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestOskLoginManager)
#include "tst_oskloginmanager.moc"
