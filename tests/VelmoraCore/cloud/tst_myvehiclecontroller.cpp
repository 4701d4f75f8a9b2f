// The user's registered vehicles against a local HTTP server standing in for the backend (paths,
// bodies, replies and errors), and remote monitoring against a real broker and vehicle manager.
#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/OskMqttController.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"
#include "KovCore/mqtt/KovMqttClient.h"

#include "CloudTestPeers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MosquittoFixture.h"
#include "tests/support/TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace CloudTest;
using Response = TestHttpServer::Response;

namespace {

// The configuration as a restarted program reads it, after the test pointed it at its server.
class FreshServerConfig : public OskServerConfig
{
public:
    FreshServerConfig() = default;
};

// "code|name|localId" per listed vehicle, in list order.
QStringList listed(const MyVehicleController &controller)
{
    QStringList rows;
    // The two strings are filled in one pass and the number then takes the marker that is left:
    // code A, name x and local id 3 give "A|x|3". A missing name shows as nothing between the
    // bars, as in "B||0".
    for (const auto &vehicle : controller.vehicleList())
        rows << QStringLiteral("%1|%2|%3").arg(vehicle->vehicleCode(), vehicle->name()).arg(vehicle->vehicleLocalId());
    return rows;
}

QJsonObject bodyOf(const TestHttpServer::Request &request)
{
    // A body that is no JSON object gives an empty object here. A missing key then reads as
    // undefined, which is not the same as null, so a check with isNull() passes only for a null
    // that was really sent.
    return QJsonDocument::fromJson(request.body).object();
}

// Code A is listed twice, with different names and local ids, so that a test can tell "the first
// item of the code" (update) from "every item of the code" (remove). B stands between them to show
// that order and neighbours survive.
const QByteArray kThreeVehicles(R"({"code":200,"data":{"items":[{"vehicleCode":"A","name":"x","vehicleLocalId":3},)"
                                R"({"vehicleCode":"B","name":"y","vehicleLocalId":4},)"
                                R"({"vehicleCode":"A","name":"z","vehicleLocalId":5}]}})");

} // namespace

// Drives one MyVehicleController per test function or data row against services that last for the
// whole run: HTTP server, MQTT broker and client, login manager and vehicle manager. HTTP answers
// arrive later through the controller's response signals, so tests install a spy or a connection
// first, make the call and then wait. Refusals and changes of the monitoring state are checked
// straight after the call, without waiting. Because the services are shared, init() clears the
// recorded requests and log lines, and cleanup() takes the vehicles out of the manager again.
class TestMyVehicleController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs init() and cleanup() around each data row as well, so the rows of one test do
    // not share a controller.
    void init();
    void cleanup();

    void constructionNeedsVehicleManager();
    void withoutBackendEveryOperationAnswersAtOnce_data();
    void withoutBackendEveryOperationAnswersAtOnce();
    void refreshReplacesList_data();
    void refreshReplacesList();
    void registrationOfTheActiveVehicle();
    void updateAndRemove();
    void emailCaptchaForRegistration();
    void remoteMonitoring();
    void remoteMonitoringRefusals();
    void impossibleFiguresNeverReachTheRemoteVehicle_data();
    void impossibleFiguresNeverReachTheRemoteVehicle();

private:
    // Waits for the backend's answer to an operation.
    bool answered(QSignalSpy &spy) { return spy.size() > 0 || spy.wait(kWaitMs); }
    // Fills the controller's list from kThreeVehicles.
    bool prefill();

    // Declared first, so it is built before the members below and destroyed after them.
    LogCapture m_log{spdlog::level::debug, LogCapture::Restore::Never};
    TestHttpServer m_server;
    QTemporaryDir m_dir;
    // Handed to the tool boxes as a raw pointer, so it stands before m_box and is destroyed after
    // it.
    std::unique_ptr<FreshServerConfig> m_config;
    // Keeps the service box alive between tests; the controllers hold it only weakly.
    std::shared_ptr<OskToolBox> m_box;
    std::shared_ptr<OskLoginManager> m_login;
    std::unique_ptr<MultiVehicleManager> m_vehicles;
    std::unique_ptr<MosquittoFixture> m_broker;
    std::shared_ptr<OskMqttController> m_mqtt;
    std::unique_ptr<MyVehicleController> m_ctrl;
};

void TestMyVehicleController::initTestCase()
{
    // The server has to run before its URL is asked for below. If a check in this function fails,
    // Qt Test runs none of the test functions.
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    // Stored before the configuration object is built, so that the object finds the test server's
    // address and not another one.
    OskSettings::getInstance()->setValue(OskServerConfig::kKeyBackendBaseUrl, m_server.url("/api"));
    m_config = std::make_unique<FreshServerConfig>();
    // Box and login manager need each other: the box comes first because the login manager is
    // built on its HTTP client, and initWith() then gives the login manager back to the box.
    m_box = std::make_shared<OskToolBox>(m_config.get());
    m_login = std::make_shared<OskLoginManager>(m_box->http(), m_dir.path());
    m_box->initWith(m_login);
    m_vehicles = std::make_unique<MultiVehicleManager>(nullptr);
    m_vehicles->setToolBox(m_box);

    m_broker = std::make_unique<MosquittoFixture>();
    QVERIFY2(m_broker->start(), qPrintable(m_broker->errorString()));
    m_mqtt = std::make_shared<OskMqttController>();
    // The connection is made in the background, hence the wait after it. remoteMonitoring() counts
    // subscriptions directly after activation without waiting, so the client must be connected
    // before the first test runs.
    m_mqtt->connectToServer(m_broker->uri(), QStringLiteral("cloudtest-myvehicles"), QString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(m_mqtt->isConnected(), kWaitMs);
}

void TestMyVehicleController::cleanupTestCase()
{
    // Users go before what they use: the controller before the MQTT client and the vehicle manager
    // it was given, and the client before its broker. The box is released while the login manager
    // still exists, and only then are both pointers dropped.
    m_ctrl.reset();
    m_mqtt.reset();
    m_broker.reset();
    m_vehicles.reset();
    m_box->release();
    m_login.reset();
    m_box.reset();
}

void TestMyVehicleController::init()
{
    // The tests compare exact numbers of requests and log lines, for example no request at all or
    // one warning, so both records have to start empty.
    m_server.clearRequests();
    m_log.clear();
    // The controller gets a raw pointer to the shared manager, which lives until
    // cleanupTestCase().
    m_ctrl = std::make_unique<MyVehicleController>(m_vehicles.get());
    m_ctrl->setToolBox(m_box);
    m_ctrl->setMqttController(m_mqtt);
}

void TestMyVehicleController::cleanup()
{
    // Monitoring ends while the controller still exists, so that its vehicle leaves the shared
    // manager and the next test starts without a subscription of this one.
    m_ctrl->deactivateRemoteMonitor();
    m_ctrl.reset();
    // The loop runs over a copy of the list because each removal changes the original. Vehicles a
    // test added itself, such as RV-1 and RV-2 in the registration test, would otherwise still be
    // there for the next test, and one that expects no active vehicle or an empty manager would
    // fail.
    for (const auto &vehicle : QList(m_vehicles->vehicleList()))
        m_vehicles->removeRemoteVehicle(vehicle->vehicleCode());
}

bool TestMyVehicleController::prefill()
{
    // The list is filled by a real refresh over HTTP, so the server has one recorded request
    // afterwards, which refreshReplacesList() inspects. The route stays in place until a test sets
    // another for the same path.
    m_server.route("GET", "/api/user-vehicle/list", Response::json(kThreeVehicles));
    QSignalSpy refreshed(m_ctrl.get(), &MyVehicleController::refreshVehicleListResp);
    m_ctrl->refreshVehicleList();
    // False on a timeout as well as on a wrong number of items, so callers wrap the call in
    // QVERIFY and do not go on with a half-prepared list.
    return answered(refreshed) && m_ctrl->vehicleList().size() == 3;
}

void TestMyVehicleController::constructionNeedsVehicleManager()
{
    // A null manager is refused in the constructor with an exception, after one error line in the
    // log; no controller without a manager comes into being.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, MyVehicleController(nullptr));
    QCOMPARE(m_log.count("<MyVehicle> multiVehicleMgr is null, cannot create MyVehicleController", spdlog::level::err),
             1);
}

void TestMyVehicleController::withoutBackendEveryOperationAnswersAtOnce_data()
{
    QTest::addColumn<QString>("operation");
    // The end of the expected warning: the row "add" looks for "... cannot add vehicle".
    QTest::addColumn<QString>("words");
    QTest::newRow("refresh") << "refresh"
                             << "refresh vehicle list";
    QTest::newRow("add") << "add"
                         << "add vehicle";
    QTest::newRow("update") << "update"
                            << "update vehicle";
    QTest::newRow("remove") << "remove"
                            << "remove vehicle";
    QTest::newRow("captcha") << "captcha"
                             << "request vehicle email captcha";
    QTest::newRow("subscribe") << "subscribe"
                               << "subscribe vehicle";
}

void TestMyVehicleController::withoutBackendEveryOperationAnswersAtOnce()
{
    QFETCH(QString, operation);
    QFETCH(QString, words);

    // The service box is held weakly: once it is gone, so is the backend client.
    auto box = std::make_shared<OskToolBox>(m_config.get());
    // Replaces the shared box that init() set. The local pointer is the only owner of the new one,
    // so the reset on the next line destroys it.
    m_ctrl->setToolBox(box);
    box.reset();
    QVERIFY(!m_ctrl->toolBox());

    // All six response signals write into this one list. An answer through the wrong signal, or a
    // second one, therefore breaks the comparison at the end just as a missing one does.
    QList<QVariantList> answers;
    const auto record = [&answers](const QVariantList &args) { answers << args; };
    MyVehicleController *c = m_ctrl.get();
    connect(c, &MyVehicleController::refreshVehicleListResp, this, [&](int code) { record({code}); });
    connect(c, &MyVehicleController::addVehicleResp, this, [&](int code) { record({code}); });
    connect(c, &MyVehicleController::updateVehicleResp, this, [&](int code, std::shared_ptr<VehicleDataItem> item) {
        // Only whether an item came along is recorded: without a backend there is none, and the
        // expected entry is false.
        record({code, bool(item)});
    });
    connect(c, &MyVehicleController::removeVehicleResp, this, [&](int code, const QString &vehicleCode) {
        record({code, vehicleCode});
    });
    connect(c, &MyVehicleController::associatedVehicleEmailCaptchaResp, this, [&](int code) { record({code}); });
    connect(c, &MyVehicleController::subscribeVehicleResp, this, [&](int code) { record({code}); });

    // Each operation answers with code -1. Two signals carry a second argument: update adds false
    // for the absent item, and remove adds the code it was asked for, which makes {-1, "A"}.
    QVariantList expected{-1};
    if (operation == "refresh") {
        c->refreshVehicleList();
    } else if (operation == "add") {
        AddUserVehicleReq request;
        request.vehicleCode = "A";
        c->addVehicle(request);
    } else if (operation == "update") {
        c->updateVehicle(QStringLiteral("A"), QStringLiteral("n"), 1);
        expected << false;
    } else if (operation == "remove") {
        c->removeVehicle(QStringLiteral("A"));
        expected << QStringLiteral("A");
    } else if (operation == "captcha") {
        c->requestAssociatedVehicleEmailCaptcha(QStringLiteral("p@example.com"));
    } else {
        c->subscribeVehicle(QStringLiteral("A"));
    }
    // Compared without waiting for events, so the answer has to be emitted inside the call itself.
    QCOMPARE(answers, QList<QVariantList>{expected});
    QCOMPARE(m_log.count(QStringLiteral("<MyVehicle> toolBox or http is null, cannot ") + words, spdlog::level::warn),
             1);
    // The refusal is decided in the controller; nothing may have gone out to the server.
    QCOMPARE(m_server.requestCount(), 0);
}

void TestMyVehicleController::refreshReplacesList_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("list");

    // What prefill() leaves in the list. The rows that expect it prove that a failed refresh does
    // not throw away what the user already sees.
    const QStringList untouched{"A|x|3", "B|y|4", "A|z|5"};
    // The entry with an empty code and the bare number 5 are dropped. The rest stay, with defaults
    // for what cannot be read: B has no name and the fraction 2.5 becomes 0, C's numeric name
    // becomes empty and its text "9" becomes 0. D's -4 is a whole number and is kept as it is.
    QTest::newRow("items filtered and read leniently")
        << QByteArray(R"({"code":200,"data":{"items":[{"vehicleCode":"A","name":"x","vehicleLocalId":3},)"
                      R"({"vehicleCode":"","name":"e"},5,{"vehicleCode":"B","vehicleLocalId":2.5},)"
                      R"({"vehicleCode":"C","name":7,"vehicleLocalId":"9"},{"vehicleCode":"D","vehicleLocalId":-4}]}})")
        << 200 << QStringList{"A|x|3", "B||0", "C||0", "D||-4"};
    // A reply whose data is an object without a list of items counts as an empty list. Only data
    // that is no object at all, or a code other than 200, leaves the old list standing, as the
    // last two rows show.
    QTest::newRow("empty data empties") << QByteArray(R"({"code":200,"data":{}})") << 200 << QStringList();
    QTest::newRow("items not an array empties")
        << QByteArray(R"({"code":200,"data":{"items":{"a":1}}})") << 200 << QStringList();
    QTest::newRow("data not an object keeps") << QByteArray(R"({"code":200,"data":[1]})") << 200 << untouched;
    QTest::newRow("backend error keeps") << QByteArray(R"({"code":500,"data":{"items":[]}})") << 500 << untouched;
}

void TestMyVehicleController::refreshReplacesList()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    QFETCH(QStringList, list);

    // The list must hold something first, or "emptied" and "kept" would look the same at the end.
    QVERIFY(prefill());
    // This is the request prefill() caused; it is read before the second refresh adds another for
    // the same path.
    const TestHttpServer::Request request = m_server.requests("/api/user-vehicle/list").first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.query.queryItemValue("page"), QStringLiteral("1"));
    QCOMPARE(request.query.queryItemValue("pageSize"), QStringLiteral("100"));

    // Takes the place of the reply prefill() set for this path, so the second refresh gets the
    // row's reply.
    m_server.route("GET", "/api/user-vehicle/list", Response::json(reply));
    QSignalSpy refreshed(m_ctrl.get(), &MyVehicleController::refreshVehicleListResp);
    m_ctrl->refreshVehicleList();
    QVERIFY(answered(refreshed));
    // The backend's code is passed on unchanged, even where the reply's data could not be used.
    QCOMPARE(refreshed.first().first().toInt(), code);
    QCOMPARE(listed(*m_ctrl), list);
}

void TestMyVehicleController::registrationOfTheActiveVehicle()
{
    QSignalSpy responses(m_ctrl.get(), &MyVehicleController::addVehicleResp);
    AddUserVehicleReq request;
    request.vehicleCode = "RV-1";
    request.vehicleLocalId = 3;
    request.name = "一号机";
    request.captcha = "c-123";

    // Nothing active, then another vehicle active: refused without asking the backend.
    m_ctrl->addVehicle(request);
    // A vehicle added to the manager becomes the active one, so the second attempt fails for a
    // different reason: RV-2 is active while the request names RV-1.
    m_vehicles->addRemoteVehicle(QStringLiteral("RV-2"));
    m_ctrl->addVehicle(request);
    // Both refusals came during the calls and carry the same code, -2005; only the log lines below
    // tell the two reasons apart.
    QCOMPARE(responses.size(), 2);
    QCOMPARE(responses.at(0).first().toInt(), -2005);
    QCOMPARE(responses.at(1).first().toInt(), -2005);
    QCOMPARE(m_log.count("<MyVehicle> active vehicle is null, cannot add vehicle", spdlog::level::warn), 1);
    QCOMPARE(m_log.count("<MyVehicle> current active vehicle's vehicleCode is not the same as the vehicleCode to add, "
                         "cannot add vehicle",
                         spdlog::level::warn),
             1);
    QCOMPARE(m_server.requestCount(), 0);

    // The active vehicle's own code: registered, announced before the answer.
    m_vehicles->addRemoteVehicle(QStringLiteral("RV-1"));
    // One reply per request, in this order: the two registrations that succeed, then the refused
    // one. An extra request in between would shift the replies and fail the checks that follow.
    m_server.route("POST", "/api/user-vehicle/add",
                   QList<Response>{Response::json(R"({"code":200})"), Response::json(R"({"code":200})"),
                                   Response::json(R"({"code":4001,"msg":"bad captcha"})")});
    // Both signals write into one list, which makes their order visible; two separate spies could
    // only show that each was emitted.
    QStringList order;
    connect(m_ctrl.get(), &MyVehicleController::vehicleAdded, this,
            [&order](std::shared_ptr<VehicleDataItem> v) { order << "added " + v->vehicleCode(); });
    connect(m_ctrl.get(), &MyVehicleController::addVehicleResp, this,
            [&order](int code) { order << "resp " + QString::number(code); });
    m_ctrl->addVehicle(request);
    // A success adds two entries and a refusal one, so the list grows to 2, 4 and then 5 in the
    // three registrations.
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, kWaitMs);
    QCOMPARE(order, (QStringList{"added RV-1", "resp 200"}));
    const TestHttpServer::Request sent = m_server.requests("/api/user-vehicle/add").first();
    QCOMPARE(sent.method, QByteArray("POST"));
    // The comparison is byte for byte. QJsonObject keeps its keys sorted, so captcha comes first
    // although the request was filled in another order.
    QCOMPARE(sent.body, QByteArray(R"({"captcha":"c-123","name":"一号机","vehicleCode":"RV-1","vehicleLocalId":3})"));
    QCOMPARE(listed(*m_ctrl), QStringList{"RV-1|一号机|3"});

    // The same code again is a second item; no local id is null on the wire and 0 in the list.
    request.vehicleLocalId.reset();
    m_ctrl->addVehicle(request);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, kWaitMs);
    // isNull() is true only if the key was sent with the value null; had it been left out, the
    // value would be undefined and the check would fail.
    QCOMPARE(bodyOf(m_server.requests("/api/user-vehicle/add").at(1)).value("vehicleLocalId").isNull(), true);
    QCOMPARE(listed(*m_ctrl), (QStringList{"RV-1|一号机|3", "RV-1|一号机|0"}));

    // A refusal by the backend passes its code on and adds nothing.
    m_ctrl->addVehicle(request);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 5, kWaitMs);
    QCOMPARE(order.last(), QStringLiteral("resp 4001"));
    // QCOMPARE wants the same type on both sides, hence the explicit std::size_t.
    QCOMPARE(m_ctrl->vehicleList().size(), std::size_t(2));
}

void TestMyVehicleController::updateAndRemove()
{
    QVERIFY(prefill());
    // Held to check later that the update changes this very object and hands it out in the answer,
    // and does not put a new item in its place.
    const std::shared_ptr<VehicleDataItem> firstA = m_ctrl->vehicleList().front();
    QSignalSpy itemChanged(firstA.get(), &VehicleDataItem::dataChanged);
    QSignalSpy updated(m_ctrl.get(), &MyVehicleController::updateVehicleResp);
    // One reply per update below, in order: A renamed, the unlisted Q, B refused with 500, and B
    // accepted.
    m_server.route("POST", "/api/user-vehicle/update",
                   QList<Response>{Response::json(R"({"code":200})"), Response::json(R"({"code":200})"),
                                   Response::json(R"({"code":500})"), Response::json(R"({"code":200})")});

    // The first item of the code is renamed; without a local id its own stays.
    m_ctrl->updateVehicle(QStringLiteral("A"), QStringLiteral("新名"), std::nullopt);
    QVERIFY(answered(updated));
    QCOMPARE(updated.at(0).at(0).toInt(), 200);
    QCOMPARE(updated.at(0).at(1).value<std::shared_ptr<VehicleDataItem>>(), firstA);
    QCOMPARE(listed(*m_ctrl), (QStringList{"A|新名|3", "B|y|4", "A|z|5"}));
    // One update gives one change signal, so a view bound to the item is refreshed once.
    QCOMPARE(itemChanged.size(), 1);
    // The missing local id goes out as null, while the item in the list keeps its 3.
    QCOMPARE(m_server.requests("/api/user-vehicle/update").first().body,
             QByteArray(R"({"name":"新名","vehicleCode":"A","vehicleLocalId":null})"));

    // Not listed: 200 without an item. A backend error: its code, nothing changed.
    m_ctrl->updateVehicle(QStringLiteral("Q"), QStringLiteral("n"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 2, kWaitMs);
    QCOMPARE(updated.at(1).at(0).toInt(), 200);
    QVERIFY(!updated.at(1).at(1).value<std::shared_ptr<VehicleDataItem>>());
    m_ctrl->updateVehicle(QStringLiteral("B"), QStringLiteral("n"), 8);
    QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 3, kWaitMs);
    QCOMPARE(updated.at(2).at(0).toInt(), 500);
    QVERIFY(!updated.at(2).at(1).value<std::shared_ptr<VehicleDataItem>>());
    // The refused update before asked for name n and id 8. This one sends the old name y with id
    // 9, so the list must read "B|y|9"; an n or an 8 would mean that the refusal had changed the
    // item.
    m_ctrl->updateVehicle(QStringLiteral("B"), QStringLiteral("y"), 9);
    QTRY_COMPARE_WITH_TIMEOUT(updated.size(), 4, kWaitMs);
    QCOMPARE(listed(*m_ctrl), (QStringList{"A|新名|3", "B|y|9", "A|z|5"}));

    // Removal takes every item of the code; a refusal keeps them all.
    QSignalSpy removed(m_ctrl.get(), &MyVehicleController::removeVehicleResp);
    m_server.route("POST", "/api/user-vehicle/delete",
                   QList<Response>{Response::json(R"({"code":200})"), Response::json(R"({"code":4004})")});
    // Two items bear the code A by now, "A|新名|3" and "A|z|5". One request removes both and leaves
    // only B.
    m_ctrl->removeVehicle(QStringLiteral("A"));
    QVERIFY(answered(removed));
    QCOMPARE(removed.at(0), (QVariantList{200, QStringLiteral("A")}));
    QCOMPARE(listed(*m_ctrl), QStringList{"B|y|9"});
    QCOMPARE(m_server.requests("/api/user-vehicle/delete").first().body, QByteArray(R"({"vehicleCode":"A"})"));
    m_ctrl->removeVehicle(QStringLiteral("B"));
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 2, kWaitMs);
    // The answer names the vehicle also when the backend refuses, so a receiver can tell which
    // removal failed.
    QCOMPARE(removed.at(1), (QVariantList{4004, QStringLiteral("B")}));
    QCOMPARE(listed(*m_ctrl), QStringList{"B|y|9"});
}

void TestMyVehicleController::emailCaptchaForRegistration()
{
    // The first reply carries a backend code; the second is a bare HTTP error without one.
    m_server.route("POST", "/api/captcha/email",
                   QList<Response>{Response::json(R"({"code":200})"), Response::withStatus(503)});
    QSignalSpy answers(m_ctrl.get(), &MyVehicleController::associatedVehicleEmailCaptchaResp);
    m_ctrl->requestAssociatedVehicleEmailCaptcha(QStringLiteral("pilot@example.com"));
    QVERIFY(answered(answers));
    QCOMPARE(answers.first().first().toInt(), 200);
    QCOMPARE(m_server.requests("/api/captcha/email").first().body,
             QByteArray(R"({"email":"pilot@example.com","usage":"associate-vehicle"})"));

    // An HTTP failure is the client's own code.
    m_ctrl->requestAssociatedVehicleEmailCaptcha(QStringLiteral("pilot@example.com"));
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, kWaitMs);
    // The same -1 that an operation without any backend client answers with.
    QCOMPARE(answers.at(1).first().toInt(), -1);
}

void TestMyVehicleController::remoteMonitoring()
{
    QSignalSpy state(m_ctrl.get(), &MyVehicleController::remoteMonitorStateChanged);
    // Adds the log lines for the position topic and the status topic, so one activation counts 2
    // and a second one for the same vehicle brings it to 4. These lines are written during the
    // call, which is why the counts below need no waiting.
    const auto subscribed = [this](const char *code) {
        return m_log.count(QStringLiteral("<mqttCtrler> <mqtt> subscribed vehicle position, topic: "
                                          "osk/notify/vehicle/%1/position")
                               .arg(code))
               + m_log.count(QStringLiteral("<mqttCtrler> <mqtt> subscribed vehicle status, topic: "
                                            "osk/notify/vehicle/%1/status")
                                 .arg(code));
    };

    m_ctrl->activateRemoteMonitor(QStringLiteral("RV-A"));
    QCOMPARE(state.size(), 1);
    QCOMPARE(state.at(0), (QVariantList{QStringLiteral("RV-A"), true}));
    QVERIFY(m_ctrl->isRemoteMonitorActive());
    QCOMPARE(subscribed("RV-A"), 2);
    // Activation also adds a vehicle of type Remote to the manager and makes it the active one;
    // its code is the one being monitored.
    const auto remoteA = m_vehicles->activeVehicle();
    QVERIFY(remoteA);
    QCOMPARE(remoteA->vehicleControllerType(), VehicleController::Remote);
    QCOMPARE(remoteA->vehicleCode(), QStringLiteral("RV-A"));

    // Another vehicle: the first one ends first, and leaves the vehicle manager.
    m_ctrl->activateRemoteMonitor(QStringLiteral("RV-B"));
    // One signal from the first activation and two from the switch: RV-A off, then RV-B on. A
    // receiver never sees two vehicles monitored at once.
    QCOMPARE(state.size(), 3);
    QCOMPARE(state.at(1), (QVariantList{QStringLiteral("RV-A"), false}));
    QCOMPARE(state.at(2), (QVariantList{QStringLiteral("RV-B"), true}));
    QCOMPARE(m_log.count("<mqttCtrler> <mqtt> unsubscribed vehicle position, topic: osk/notify/vehicle/RV-A/position"),
             1);
    QCOMPARE(m_vehicles->vehicleList().size(), 1);
    QCOMPARE(m_vehicles->activeVehicle()->vehicleCode(), QStringLiteral("RV-B"));
    QCOMPARE(m_ctrl->remoteMonitorVehicleCode(), QStringLiteral("RV-B"));

    // The same one again: subscribed and announced again, still one vehicle.
    m_ctrl->activateRemoteMonitor(QStringLiteral("RV-B"));
    // Only one more signal: repeating the code does not end the monitoring first, so there is no
    // "off" in between.
    QCOMPARE(state.size(), 4);
    QCOMPARE(subscribed("RV-B"), 4);
    QCOMPARE(m_vehicles->vehicleList().size(), 1);

    m_ctrl->deactivateRemoteMonitor();
    QCOMPARE(state.size(), 5);
    QCOMPARE(state.at(4), (QVariantList{QStringLiteral("RV-B"), false}));
    QVERIFY(m_vehicles->vehicleList().isEmpty());
    QVERIFY(!m_ctrl->isRemoteMonitorActive());
    // With nothing monitored the call does nothing and sends no signal, so it may be repeated
    // freely; cleanup() relies on that after each test.
    m_ctrl->deactivateRemoteMonitor();
    QCOMPARE(state.size(), 5);
}

void TestMyVehicleController::remoteMonitoringRefusals()
{
    QSignalSpy state(m_ctrl.get(), &MyVehicleController::remoteMonitorStateChanged);
    m_ctrl->activateRemoteMonitor(QString());
    QCOMPARE(m_log.count("<MyVehicle> activateRemoteMonitor failed, vehicleCode is empty", spdlog::level::warn), 1);

    // A code that would widen or move the subscription is no vehicle to add either.
    for (const QString &code : {QStringLiteral("#"), QStringLiteral("+"), QStringLiteral("RV/x")})
        m_ctrl->activateRemoteMonitor(code);
    QCOMPARE(m_log.count("<MyVehicle> activateRemoteMonitor failed, vehicleCode is not a valid topic segment",
                         spdlog::level::warn),
             3);
    QVERIFY(state.isEmpty());
    QVERIFY(m_vehicles->vehicleList().isEmpty());

    // Without the MQTT controller: the running monitoring ends, the new one does not start.
    m_ctrl->activateRemoteMonitor(QStringLiteral("RV-C"));
    // Taken away while RV-C is still monitored, so the next activation has to end the old
    // monitoring before it finds that it cannot start the new one.
    m_ctrl->setMqttController(nullptr);
    m_ctrl->activateRemoteMonitor(QStringLiteral("RV-D"));
    QCOMPARE(m_log.count("<MyVehicle> activateRemoteMonitor failed, mqttController is null, vehicleCode: RV-D",
                         spdlog::level::warn),
             1);
    // RV-C on and RV-C off; RV-D never gets a signal, since its monitoring did not begin.
    QCOMPARE(state.size(), 2);
    QCOMPARE(state.at(1), (QVariantList{QStringLiteral("RV-C"), false}));
    QVERIFY(!m_ctrl->isRemoteMonitorActive());
    QVERIFY(m_vehicles->vehicleList().isEmpty());
}

void TestMyVehicleController::impossibleFiguresNeverReachTheRemoteVehicle_data()
{
    // Each row has a code of its own and with it a topic of its own. The MQTT client is shared by
    // all rows, and the warning is expected once per topic.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("altitude 1e308") << "RV-F1"
                                    << "position"
                                    << QByteArray(R"({"latitude":30.5,"longitude":114.25,"altitude":1e308})");
    // Finite as doubles, infinite as the float the attitude is kept in.
    QTest::newRow("attitude past float") << "RV-F2"
                                         << "status" << QByteArray(R"({"roll":1e308,"pitch":-1e300,"yaw":1e39})");
    // 1e39 lies just above the largest float, about 3.4e38, and is the only figure in the message:
    // one bad value is enough.
    QTest::newRow("yaw 1e39 alone") << "RV-F3"
                                    << "status" << QByteArray(R"({"yaw":1e39})");
    // 400 fits a float without trouble, so a check for infinity alone would let it through; the
    // range of the angle has to be checked.
    QTest::newRow("roll past a full turn") << "RV-F4"
                                           << "status" << QByteArray(R"({"roll":400})");
    // The roll of 3 is fine by itself. It must not arrive either, because the message is dropped
    // as a whole for its speed.
    QTest::newRow("speed past any aircraft") << "RV-F5"
                                             << "status" << QByteArray(R"({"roll":3,"speed":5000})");
}

// From the broker to the monitored vehicle's figures: a message with a figure out of its range is
// dropped whole and logged once for its topic; the good one after it arrives.
void TestMyVehicleController::impossibleFiguresNeverReachTheRemoteVehicle()
{
    QFETCH(QString, code);
    QFETCH(QString, kind);
    QFETCH(QByteArray, payload);

    const QString topic = QStringLiteral("osk/notify/vehicle/%1/%2").arg(code, kind);
    // As the application controller wires them.
    connect(m_mqtt.get(), &OskMqttController::remoteVehicleMessageReceived, m_ctrl.get(),
            &MyVehicleController::handleRemoteVehicleMessage, Qt::QueuedConnection);
    // The line counted here is the one to wait for after activation. A message published before
    // the broker has the subscription would not be delivered, and the test would wait in vain.
    const int confirmedBefore = m_log.count(QStringLiteral("topics:") + topic);
    m_ctrl->activateRemoteMonitor(code);
    QTRY_VERIFY_WITH_TIMEOUT(m_log.count(QStringLiteral("topics:") + topic) > confirmedBefore, kWaitMs);
    // Activation made the remote vehicle the active one; its telemetry items are what the messages
    // are to reach.
    const auto vehicle = m_vehicles->activeVehicle();
    QVERIFY(vehicle && vehicle->teleCtrler());
    const auto ahrs = vehicle->teleCtrler()->ahrsDataItem();
    const auto position = vehicle->teleCtrler()->posDataItem();

    // Every figure the vehicle takes, as it takes it.
    QList<QList<double>> taken;
    // Context object of the two connections below. It is declared after the list and so destroyed
    // before it, which cuts the connections before the list they write to is gone; the vehicle's
    // items live on until cleanup().
    QObject watcher;
    // All three angles are recorded at each change, so a bad message that got through even in part
    // would show as an entry of its own.
    connect(ahrs.get(), &RynTeleBaseDataItem::dataChanged, &watcher, [&] {
        taken << QList<double>{ahrs->roll(), ahrs->pitch(), ahrs->yaw()};
    });
    connect(position.get(), &RynTeleBaseDataItem::dataChanged, &watcher, [&] {
        taken << QList<double>{position->lat(), position->lon(), position->alt()};
    });

    // The bad message is sent twice: with one alone, a warning per message and a warning per topic
    // would give the same count.
    QVERIFY(publish(*m_broker, topic, payload));
    QVERIFY(publish(*m_broker, topic, payload));
    const bool isStatus = kind == QLatin1String("status");
    // publish() returns only once the broker has taken the message, so this one is handed over
    // after both bad ones.
    QVERIFY(publish(*m_broker, topic,
                    isStatus ? QByteArray(R"({"roll":12.5,"pitch":-3,"yaw":270,"speed":8})")
                             : QByteArray(R"({"latitude":30.5,"longitude":114.25,"altitude":120})")));
    QTRY_VERIFY_WITH_TIMEOUT(!taken.isEmpty(), kWaitMs);
    // The broker keeps one client's messages in order: the good one last means none came before it.
    QCOMPARE(taken.size(), 1);
    // The good figures are well inside the ranges and arrive unchanged, with a negative pitch and
    // a yaw of 270 among them.
    QCOMPARE(taken.first(), isStatus ? (QList<double>{12.5, -3, 270}) : (QList<double>{30.5, 114.25, 120}));
    // Two messages were dropped but one warning is expected, so a sender that keeps repeating bad
    // figures does not fill the log.
    QCOMPARE(m_log.count(QStringLiteral("<OskMqttReceiver> Dropped %1 payload, topic: %2").arg(kind, topic),
                         spdlog::level::warn),
             1);
}

// Runs on a QCoreApplication: the network traffic and the queued signals need an event loop, but
// no display.
QTEST_GUILESS_MAIN(TestMyVehicleController)
#include "tst_myvehiclecontroller.moc"
