// The identity-header source: the user's values follow the login manager and vanish with it,
// the installation's values never do.
#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"

#include "VelmoraCore/app/OskRequestDefaultDataQuery.h"
#include "VelmoraCore/settings/OskSettings.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraHttp/VelmoraHttp.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWait = 15000;
}

class TestOskRequestDefaultDataQuery : public QObject
{
    Q_OBJECT

private slots:
    void followsTheLoginAndOutlivesIt();

private:
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
};

// Takes one query through three states: before the login, logged in, and after the manager is
// gone. The user's three values change with the state; the device id and system type must stay.
void TestOskRequestDefaultDataQuery::followsTheLoginAndOutlivesIt()
{
    TestHttpServer server;
    QVERIFY(server.start());
    server.route("POST", "/account/login",
                 TestHttpServer::Response::json(R"({"code":200,"data":{"uid":"u-5","token":"tk-5","teamCode":"T5"}})"));
    server.route("GET", "/account/user-profile", TestHttpServer::Response::json(R"({"code":200})"));
    QTemporaryDir dir;
    auto http = std::make_shared<VelmoraHttp>(server.baseUrl().toString());
    http->start();
    auto login = std::make_shared<OskLoginManager>(http, dir.path());
    OskRequestDefaultDataQuery query(login);

    // Nobody is logged in yet: the uid is an empty string, the same answer that is expected again
    // once the manager is gone.
    QCOMPARE(query.uid(), QString());
    // Connected before the login call, so the response cannot be emitted before the spy listens.
    QSignalSpy loggedIn(login.get(), &OskLoginManager::passwordLoginResp);
    login->loginPassword("pilot", "pw", VelmoraAccountEnums::Personal);
    QVERIFY(loggedIn.wait(kWait));
    QCOMPARE(query.uid(), QStringLiteral("u-5"));
    QCOMPARE(query.token(), QStringLiteral("tk-5"));
    QCOMPARE(query.teamCode(), QStringLiteral("T5"));

    // Checked as not empty first; otherwise two empty strings would compare equal and the device
    // id checks would show nothing.
    const QString deviceId = OskSettings::getDeviceUniqueId();
    QVERIFY(!deviceId.isEmpty());
    QCOMPARE(query.deviceId(), deviceId);
    // Expected as 1 with a login and again without one, so it must not depend on the login
    // manager.
    QCOMPARE(query.systemType(), 1);

    // The query never kept the login manager alive.
    login.reset();
    QCOMPARE(query.uid(), QString());
    QCOMPARE(query.token(), QString());
    QCOMPARE(query.teamCode(), QString());
    QCOMPARE(query.deviceId(), deviceId);
    QCOMPARE(query.systemType(), 1);
}

QTEST_GUILESS_MAIN(TestOskRequestDefaultDataQuery)
#include "tst_oskrequestdefaultdataquery.moc"
