// The event reporter: what it sends, that it never waits, and the one debug line of a failure;
// and a local vehicle's command reported through it to the backend.
#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestNet.h"

#include "VelmoraCore/app/OskEventReportController.h"

#include "VelmoraHttp/VelmoraHttp.h"

#include <QDateTime>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {
// Upper limit in milliseconds for the waits below; a wait ends as soon as its condition holds, so
// a passing run does not spend it.
constexpr int kWait = 15000;
}

class TestOskEventReportController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportOutcome_data();
    void reportOutcome();
    void vehicleCommandIsSentWithoutWaitingForItsReport();

private:
    // Captured from trace level up, so that the debug line of a failed report is counted; with a
    // higher level the zero count of the accepted row would pass for nothing.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    TestHttpServer m_server;
};

void TestOskEventReportController::initTestCase()
{
    QVERIFY(m_server.start());
}

void TestOskEventReportController::reportOutcome_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<TestHttpServer::Response>("reply");
    QTest::addColumn<int>("loggedCode"); // 200: nothing logged
    QTest::newRow("accepted") << true << TestHttpServer::Response::json(R"({"code":200})") << 200;
    QTest::newRow("refused by the backend") << true << TestHttpServer::Response::json(R"({"code":4003})") << 4003;
    QTest::newRow("http 500") << true << TestHttpServer::Response::withStatus(500) << -1;
    // Nothing listens at the address used for this row, so the reply stays a default one and the
    // code logged is 0, unlike the -1 of an HTTP error status.
    QTest::newRow("no answer") << false << TestHttpServer::Response() << 0;
}

void TestOskEventReportController::reportOutcome()
{
    QFETCH(bool, reachable);
    QFETCH(TestHttpServer::Response, reply);
    QFETCH(int, loggedCode);

    // The answer is held back for 100 ms, so the zero log count right after the call cannot be
    // spoiled by a reply that was simply quick.
    reply.delayMs = 100;
    m_server.clearRequests();
    m_server.route("POST", "/uav/event/report", reply);
    const QString base =
        reachable ? m_server.baseUrl().toString() : QStringLiteral("http://127.0.0.1:%1").arg(TestNet::freeTcpPort());
    auto http = std::make_shared<VelmoraHttp>(base);
    http->start();
    OskEventReportController reporter(http);
    m_log.clear();

    // Fixed arguments make the body predictable: event 4 and time 1700000000456 must come out byte
    // for byte in the comparison below, with the keys in alphabetical order, as nlohmann::json
    // keeps them.
    reporter.reportUavEvent(4, 1700000000456LL, "");
    // Fire and forget: the call is back before any answer.
    QCOMPARE(m_log.count("<EventReport>"), 0);

    if (reachable) {
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/uav/event/report") > 0, true, kWait);
        QCOMPARE(m_server.requests("/uav/event/report").first().body,
                 QByteArray(R"({"details":"","eventId":4,"localCreateTime":1700000000456})"));
    }
    // The reply's handling is done once a later call on the same manager is answered after it.
    QTRY_VERIFY_WITH_TIMEOUT(!reachable || m_server.requests("/uav/event/report").last().answeredNs != 0, kWait);
    bool probed = false;
    http->activateVehicleMqtt("V",
                              [&probed](int, const std::shared_ptr<nlohmann::json> &, int, int) { probed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(probed, kWait);
    // For the accepted row the expected count is 0, which holds from the start; it means something
    // because the probe has already been answered after the report. The other rows expect exactly
    // one line.
    QTRY_COMPARE_WITH_TIMEOUT(m_log.count("<EventReport>"), loggedCode == 200 ? 0 : 1, kWait);
    if (loggedCode != 200)
        QCOMPARE(m_log.count(QStringLiteral("<EventReport> report event(4) failed, code:%1").arg(loggedCode),
                             spdlog::level::debug),
                 1);
}

void TestOskEventReportController::vehicleCommandIsSentWithoutWaitingForItsReport()
{
    TestHttpServer::Response slow = TestHttpServer::Response::json(R"({"code":200})");
    // Five seconds, far longer than a simulated landing takes to be acknowledged. A command that
    // waited for its report would show up below, because answeredNs would then no longer be 0.
    slow.delayMs = 5000;
    m_server.clearRequests();
    m_server.route("POST", "/uav/event/report", slow);
    auto http = std::make_shared<VelmoraHttp>(m_server.baseUrl().toString());
    http->start();
    const auto reporter = std::make_shared<OskEventReportController>(http);

    TestStation station;
    QVERIFY(station.openUdp());
    SimVehicle sim(3);
    const std::shared_ptr<VehicleController> vehicle = station.join(sim);
    QVERIFY(vehicle);
    vehicle->setEventReporter(reporter);

    QSignalSpy landed(vehicle.get(), &VehicleController::landResp);
    // Lower end of the time window: the report's localCreateTime must lie between this reading and
    // one taken at the check, both in milliseconds since the epoch.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    vehicle->land();
    QVERIFY(landed.wait(kWait));
    QCOMPARE(landed.first().first().toInt(), 0);

    // The vehicle has acknowledged while the backend still holds the report.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/uav/event/report"), 1, kWait);
    const TestHttpServer::Request report = m_server.requests("/uav/event/report").first();
    QCOMPARE(report.answeredNs, 0);
    const auto body = nlohmann::json::parse(report.body.toStdString());
    QCOMPARE(body.at("eventId").get<int>(), 4);
    QVERIFY(body.at("localCreateTime").get<qint64>() >= before);
    QVERIFY(body.at("localCreateTime").get<qint64>() <= QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(body.at("details").get<std::string>(), std::string());
}

QTEST_GUILESS_MAIN(TestOskEventReportController)
#include "tst_oskeventreportcontroller.moc"
