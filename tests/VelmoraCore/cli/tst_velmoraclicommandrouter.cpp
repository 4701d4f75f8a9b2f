/*
 * Sends JSON requests to the CLI command router and checks the replies and, where a command should
 * leave the station, the frames that simulated vehicles receive. Requests go through call(), which
 * uses m_context as it is at that moment: empty, over a TestStation's vehicle manager, or over an
 * OskAppController, so a test sets it first. Tables of malformed or refused requests pair a
 * request with the one-line text that outcome() makes of the reply. Tests that need vehicles start
 * with bringUpStation(). The active link manager sits in a factory shared by the whole process, so
 * tests that connect through the router take their link out again at the end.
 */
#include "tests/support/CliTestClient.h"

#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/cli/VelmoraCliCommandRouter.h"
#include "VelmoraCore/cli/VelmoraCliIpcServer.h"
#include "VelmoraCore/cli/VelmoraCliServiceContext.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoCtrlCmdProcesser.h"

#include "VelmoraVehicleSim/SimParamStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StateFileReplacement.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using nlohmann::json;

// Makes json usable as a column of the test tables, through addColumn and QFETCH. It has to stand
// at global scope and ahead of the first use of json in a table.
Q_DECLARE_METATYPE(json)

namespace {

// The ids differ and leave 8 free between them, which vehicleQueries() uses as an id that no
// vehicle has.
constexpr quint8 kVehicleA = 7;
constexpr quint8 kVehicleB = 9;

// Builds a request of API version 1. A null params leaves the field out altogether, which the
// router accepts for some methods, while an explicit null is refused; rows that need "params":
// null or another version are therefore written out by hand.
json request(const char *method, const json &params = json())
{
    json r = {{"method", method}, {"apiVersion", "1"}};
    if (!params.is_null())
        r["params"] = params;
    return r;
}

// The code and message of an error reply, or "ok" for a success; every reply of the router is of
// the business domain and of API version 1.
QString outcome(const json &reply)
{
    // The defaults make a missing domain or version count as malformed. The whole reply goes into
    // the text, so a failed comparison shows what came back.
    if (!reply.is_object() || reply.value("domain", "") != "business" || reply.value("apiVersion", "") != "1")
        return QStringLiteral("malformed: ") + QString::fromStdString(reply.dump());
    if (reply.at("ok") == true)
        return QStringLiteral("ok");
    // Joined with one space, as in "InvalidArgs apiVersion must be a string"; the tables compare
    // code and message together, so a changed wording fails a row just as a changed code does.
    return QString::fromStdString(reply.at("code").get<std::string>() + " " + reply.at("message").get<std::string>());
}

// The simulator hands out received frames as shared pointers while payloadOf() takes the frame
// itself. The pointer must not be null, so callers wait for a nonzero received count before they
// take first().
QByteArray payloadBytes(const std::shared_ptr<_RynPFrame_t> &frame)
{
    return payloadOf(*frame);
}

} // namespace

// Qt Test calls the private slots as tests, feeds those with a matching _data slot one row at a
// time, and runs cleanup() after each row. A row therefore starts without a station, vehicles or
// context and has to build what it needs.
class TestVelmoraCliCommandRouter : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests. The settings store gets its directories under the home of the
    // running process, and a later test fills, saves and breaks the store file there, so the home
    // directory decides which files are touched.
    void initTestCase()
    {
        OskSettings::getInstance()->init(QDir::homePath() + QStringLiteral("/cache"),
                                         QDir::homePath() + QStringLiteral("/user"));
    }
    void envelope_data();
    void envelope();
    void withoutStation_data();
    void withoutStation();
    void target_data();
    void target();
    void noVehicle_data();
    void noVehicle();
    void vehicleQueries();
    void telemetrySnapshotAndAlerts();
    void snapshotGivesImpossibleFiguresAsNull();
    void paramsReadThenWrite();
    void controlCommandsReachTheVehicle();
    void controlArguments_data();
    void controlArguments();
    void controlRefusedByStationState();
    void remoteVehicleIsNotCommanded();
    void connectRefusals_data();
    void connectRefusals();
    void connectGoesAheadWhileSettingsCannotBeSaved_data();
    void connectGoesAheadWhileSettingsCannotBeSaved();
    void connectStatusDisconnect();

private:
    // Straight into the router, without the IPC server; controlCommandsReachTheVehicle() covers
    // that path once. The context is read at the time of the call, so changing m_context between
    // two calls changes what the second one acts on.
    json call(const json &req) const { return VelmoraCliCommandRouter::dispatch(m_context, req); }
    // A station with two simulated vehicles on its UDP link, B listed first, A active.
    bool bringUpStation();

    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<SimVehicle> m_simA;
    std::unique_ptr<SimVehicle> m_simB;
    std::shared_ptr<VehicleController> m_vehicleA;
    std::shared_ptr<VehicleController> m_vehicleB;
    // Default-constructed it stands for a program without a station, which is what
    // withoutStation() tests.
    VelmoraCliServiceContext m_context;

private slots:
    // Also runs after a failed row. The test lets go of its vehicle controllers before the station
    // ends, and the simulated vehicles go last. The context was made from a raw pointer to a
    // manager, so it is emptied too and cannot carry over into the next row.
    void cleanup()
    {
        m_vehicleA.reset();
        m_vehicleB.reset();
        m_station.reset();
        m_simA.reset();
        m_simB.reset();
        m_context = VelmoraCliServiceContext();
    }
};

// Returns false instead of asserting, because a failed QVERIFY in a helper would leave just the
// helper and let the test go on; callers wrap the call in QVERIFY. On failure the members stay
// partly filled, and cleanup() empties them.
bool TestVelmoraCliCommandRouter::bringUpStation()
{
    m_station = std::make_unique<TestStation>();
    m_context = VelmoraCliServiceContext::overVehicleManager(m_station->vehicles.get());
    if (!m_station->openUdp())
        return false;
    // Control commands ask the factory for the active link, not the station. Without this line
    // they would be refused with "OSK link is not connected", as controlRefusedByStationState()
    // shows.
    LinkManagerFactory::getInstance().setActiveLinkManager(m_station->linkManager);
    m_simA = std::make_unique<SimVehicle>(kVehicleA);
    m_simB = std::make_unique<SimVehicle>(kVehicleB);
    if (!m_station->startSim(*m_simA) || !m_station->startSim(*m_simB))
        return false;
    // Each vehicle that joins becomes the active one.
    m_vehicleB = m_station->discover(*m_simB);
    // The order matters: A is discovered second, so it is active and stands behind B in the list.
    // Tests use this to tell the default target, A, from the first entry, B.
    m_vehicleA = m_station->discover(*m_simA);
    // Covers both a vehicle that was not discovered in time, which gives a null pointer, and a
    // change in which vehicle becomes active.
    return m_vehicleA && m_vehicleB && m_station->vehicles->activeVehicle() == m_vehicleA;
}

// Rows for what is checked before a method runs: version, params and method name. Rows written
// without request() leave out apiVersion on purpose, since a missing version is accepted.
void TestVelmoraCliCommandRouter::envelope_data()
{
    QTest::addColumn<json>("req");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ping") << request("system.ping") << "ok";
    QTest::newRow("ping without apiVersion") << json{{"method", "system.ping"}} << "ok";
    // The version is compared as text: "01" equals 1 as a number but is still a mismatch.
    QTest::newRow("apiVersion 01") << json{{"method", "system.ping"}, {"apiVersion", "01"}}
                                   << "VersionMismatch API version mismatch";
    // A null version differs from a missing one: missing passes, null fails as a wrong type and
    // not as a mismatch.
    QTest::newRow("apiVersion null") << json{{"method", "system.ping"}, {"apiVersion", nullptr}}
                                     << "InvalidArgs apiVersion must be a string";
    QTest::newRow("method in other case") << request("System.Ping") << "CommandRejected Unknown method";
    QTest::newRow("empty method") << request("") << "CommandRejected Unknown method";
    QTest::newRow("method null") << json{{"method", nullptr}} << "InvalidArgs Field must be a string: method";
    QTest::newRow("root a string") << json("system.ping") << "InvalidArgs JSON root must be an object";
    QTest::newRow("params an array") << json{{"method", "vehicle.list"}, {"params", json::array()}}
                                     << "InvalidArgs params must be a JSON object";
    // The same holds for params: leaving the field out is fine for vehicle.list, giving it as null
    // is not.
    QTest::newRow("params null") << json{{"method", "vehicle.list"}, {"params", nullptr}}
                                 << "InvalidArgs params must be a JSON object";
    // The version is checked before the params, the params before the method name.
    QTest::newRow("version before params")
        << json{{"method", "x"}, {"apiVersion", "2"}, {"params", 1}} << "VersionMismatch API version mismatch";
    QTest::newRow("params before method")
        << json{{"method", "x"}, {"params", 1}} << "InvalidArgs params must be a JSON object";
}

void TestVelmoraCliCommandRouter::envelope()
{
    QFETCH(json, req);
    QFETCH(QString, expected);
    const json reply = call(req);
    QCOMPARE(outcome(reply), expected);
    // A refusal still carries data, as an empty object, so a client can read the field without
    // first looking at ok.
    if (expected == "ok")
        QCOMPARE(reply.at("data"), json({{"pong", true}}));
    else
        QCOMPARE(reply.at("data"), json::object());
}

void TestVelmoraCliCommandRouter::withoutStation_data()
{
    QTest::addColumn<json>("req");
    QTest::newRow("connection.status") << request("connection.status");
    // This request names no ports, yet the missing station is what gets reported: that check comes
    // before the one for sendPort, which connectRefusals_data() covers.
    QTest::newRow("connection.connect") << request("connection.connect", {{"type", "udp"}});
    QTest::newRow("connection.disconnect") << request("connection.disconnect");
    QTest::newRow("vehicle.list") << request("vehicle.list");
    QTest::newRow("vehicle.resolveTarget") << request("vehicle.resolveTarget");
    QTest::newRow("telemetry.snapshot") << request("telemetry.snapshot", {{"vehicleId", 7}});
    QTest::newRow("params.read") << request("params.read", {{"group", "basic"}});
    QTest::newRow("control.command") << request("control.command", {{"action", "land"}});
}

// No context is set here, so the router works with the empty one. Every row expects the same
// refusal, which shows that the station is looked for before the arguments or the target.
void TestVelmoraCliCommandRouter::withoutStation()
{
    QFETCH(json, req);
    QCOMPARE(outcome(call(req)), QStringLiteral("CommandRejected Application controller is not available"));
    // Ping needs nothing of the station.
    QCOMPARE(outcome(call(request("system.ping"))), QStringLiteral("ok"));
}

// Wrong ways to name a vehicle. The expected texts also fix the order of the checks: type first,
// then range, then the search for the vehicle.
void TestVelmoraCliCommandRouter::target_data()
{
    QTest::addColumn<json>("params");
    QTest::addColumn<QString>("expected");

    // A whole value does not help: 3.0 is parsed as a floating-point number and refused for its
    // type.
    QTest::newRow("id 3.0") << json::parse(R"({"vehicleId":3.0})")
                            << "InvalidArgs Field must be an integer, not a floating-point number: vehicleId";
    QTest::newRow("id a string") << json{{"vehicleId", "7"}} << "InvalidArgs Field must be an integer: vehicleId";
    QTest::newRow("id true") << json{{"vehicleId", true}} << "InvalidArgs Field must be an integer: vehicleId";
    // One above the largest int, 2147483647. The number fits int64, so the type check lets it
    // through and the range check refuses it.
    QTest::newRow("id 2147483648") << json::parse(R"({"vehicleId":2147483648})")
                                   << "InvalidArgs vehicleId is out of int range";
    QTest::newRow("id -2147483649") << json::parse(R"({"vehicleId":-2147483649})")
                                    << "InvalidArgs vehicleId is out of int range";
    // The smallest int is a legal id. It passes the checks and fails later, in the search, because
    // the station of this test has no vehicles.
    QTest::newRow("id -2147483648 accepted")
        << json::parse(R"({"vehicleId":-2147483648})") << "NoActiveVehicle No matching vehicle or no active vehicle";
    // This is 2^64 - 1, which the parser keeps as an unsigned 64-bit integer. It counts as an
    // integer but does not fit int64, hence a message of its own.
    QTest::newRow("id above int64") << json::parse(R"({"vehicleId":18446744073709551615})")
                                    << "InvalidArgs Field vehicleId integer out of int64 range";
    // One more, 2^64, fits no integer type of the parser, which falls back to a double. The
    // refusal therefore speaks of a floating-point number although the text has no decimal point.
    QTest::newRow("id above uint64") << json::parse(R"({"vehicleId":18446744073709551616})")
                                     << "InvalidArgs Field must be an integer, not a floating-point number: vehicleId";
    QTest::newRow("code null") << json{{"vehicleCode", nullptr}} << "InvalidArgs vehicleCode cannot be null";
    QTest::newRow("code a number") << json{{"vehicleCode", 5}} << "InvalidArgs vehicleCode must be a string";
    // Both fields are wrong; the message about the code shows which one is looked at first.
    QTest::newRow("code examined first") << json{{"vehicleCode", 5}, {"vehicleId", "x"}}
                                         << "InvalidArgs vehicleCode must be a string";
}

void TestVelmoraCliCommandRouter::target()
{
    QFETCH(json, params);
    QFETCH(QString, expected);
    TestStation station;
    m_context = VelmoraCliServiceContext::overVehicleManager(station.vehicles.get());
    // These four methods take their target in the same way, so each row must give the same text
    // for all of them. A method with its own reading of vehicleId would fail here.
    for (const char *method : {"vehicle.resolveTarget", "telemetry.snapshot", "alerts.active", "vehicle.linkStats"})
        QCOMPARE(outcome(call(request(method, params))), expected);
}

void TestVelmoraCliCommandRouter::noVehicle_data()
{
    QTest::addColumn<json>("req");
    QTest::newRow("vehicle.resolveTarget") << request("vehicle.resolveTarget");
    QTest::newRow("telemetry.snapshot") << request("telemetry.snapshot");
    // An empty params object has to behave like no params at all: the active vehicle is meant, and
    // there is none.
    QTest::newRow("alerts.active") << request("alerts.active", json::object());
    QTest::newRow("vehicle.linkStats") << request("vehicle.linkStats");
    QTest::newRow("params.read") << request("params.read", {{"group", "basic"}});
    // The group was not read before either, but the missing vehicle is reported first;
    // paramsReadThenWrite() covers the refusal for an unread group.
    QTest::newRow("params.write") << request("params.write", {{"group", "res"}});
    QTest::newRow("control.command") << request("control.command", {{"action", "land"}});
}

void TestVelmoraCliCommandRouter::noVehicle()
{
    QFETCH(json, req);
    TestStation station;
    m_context = VelmoraCliServiceContext::overVehicleManager(station.vehicles.get());
    QCOMPARE(outcome(call(req)), QStringLiteral("NoActiveVehicle No matching vehicle or no active vehicle"));
    // Listing is no failure on an empty station: the reply is a success with count 0 and an empty
    // array, not a null or a missing field.
    const json list = call(request("vehicle.list"));
    QCOMPARE(list.at("data"), json({{"count", 0}, {"vehicles", json::array()}}));
}

void TestVelmoraCliCommandRouter::vehicleQueries()
{
    QVERIFY(bringUpStation());

    // A param that the method does not know is passed over and does not cause a refusal.
    const json list = call(request("vehicle.list", {{"ignored", 1}}));
    QCOMPARE(outcome(list), QStringLiteral("ok"));
    // The whole reply is compared, so a new field or another order fails. B stands first because
    // it joined first. Both are not alive: joining by heartbeat is not enough, and nothing here
    // has reported a telemetry state yet.
    const json expectedList = {{"count", 2},
                               {"vehicles",
                                {{{"vehicleId", kVehicleB},
                                  {"vehicleCode", ""},
                                  {"controllerType", "Local"},
                                  {"alive", false},
                                  {"address", m_vehicleB->address().toStdString()}},
                                 {{"vehicleId", kVehicleA},
                                  {"vehicleCode", ""},
                                  {"controllerType", "Local"},
                                  {"alive", false},
                                  {"address", m_vehicleA->address().toStdString()}}}}};
    QCOMPARE(list.at("data"), expectedList);
    QVERIFY(!m_vehicleA->address().isEmpty());

    // One way to name a target and what should come of it: the id found, as text, or the outcome
    // of the refusal. Keeping both in one string lets a single comparison serve all cases.
    struct Case
    {
        json params;
        QString expected;
    };
    // No params gives the active vehicle, 7. An empty code counts as not given, so the id beside
    // it decides and 9 is found.
    const QList<Case> cases = {
        {json(), "7"},
        {{{"vehicleId", kVehicleB}}, "9"},
        {{{"vehicleCode", ""}, {"vehicleId", kVehicleB}}, "9"},
        // A code decides alone, even when the id names a vehicle.
        {{{"vehicleCode", "NOPE"}, {"vehicleId", kVehicleB}},
         "NoActiveVehicle No matching vehicle or no active vehicle"},
        {{{"vehicleId", 8}}, "NoActiveVehicle No matching vehicle or no active vehicle"},
    };
    for (const Case &c : cases) {
        const json reply = call(request("vehicle.resolveTarget", c.params));
        const QString got =
            reply.at("ok") == true ? QString::number(reply.at("data").at("vehicleId").get<int>()) : outcome(reply);
        QCOMPARE(got, c.expected);
        // A found target is described by two fields, vehicleId and vehicleCode; more would change
        // what scripts receive.
        if (reply.at("ok") == true)
            QCOMPARE(reply.at("data").size(), size_t(2));
    }

    // Nothing has been counted yet. The two rates must then be 0.0, although a plain division of 0
    // by 0 would give no number.
    const json stats = call(request("vehicle.linkStats", {{"vehicleId", kVehicleB}}));
    QCOMPARE(stats.at("data"), json({{"vehicleId", kVehicleB},
                                     {"vehicleCode", ""},
                                     {"linkStats",
                                      {{"telemetryWindowCount", 0},
                                       {"telemetryActiveWindowCount", 0},
                                       {"telemetrySilentWindowCount", 0},
                                       {"telemetrySilentRate", 0.0},
                                       {"ackExpectedCount", 0},
                                       {"ackRecvCount", 0},
                                       {"ackLostCount", 0},
                                       {"ackLossRate", 0.0}}}}));

    const json alerts = call(request("alerts.active"));
    QCOMPARE(alerts.at("data"),
             json({{"vehicleId", kVehicleA}, {"vehicleCode", ""}, {"alerts", json::array()}, {"count", 0}}));
}

// Gives B a known flight status, sends it as telemetry, and reads it back through the snapshot and
// the alerts. B is not the active vehicle, so the requests name it, and the same snapshot request
// without an id must show A untouched.
void TestVelmoraCliCommandRouter::telemetrySnapshotAndAlerts()
{
    QVERIFY(bringUpStation());
    // Two fields are set to raise an alert, rc_state 0 and battery_state 1. The others must raise
    // none, as exactly two alerts are expected below; a changed value here can change that count.
    RynProtoFlightStatusData_t status;
    status.flight_mode = 3;
    status.flight_state = 1;
    status.rc_state = 0; // lost
    status.position_state = 3;
    status.heading_state = 1;
    status.link_state = 1;
    status.armed_state = 1;
    status.battery_state = 1; // low
    status.work_state = 2;
    status.imu_state = 0x27;
    status.heading_sensor_state = 0x85;
    status.gnss_hdop = 8;
    status.gnss_vdop = 12;
    status.total_flight_time = 3600;
    status.current_flight_time = 120;
    status.surplus_flight_time = 900;
    status.takeoff_check = 0x7E;
    m_simB->setTelemetryRecord(status);
    // Not the comprehensive status, whose states would overwrite these.
    for (quint8 msgId : {RynProtoMsgId::TeleAhrs, RynProtoMsgId::TelePos, RynProtoMsgId::TeleFlightStatus})
        m_simB->sendTelemetry(msgId);
    const auto tele = m_vehicleB->teleCtrler();
    QVERIFY(tele);
    // The three records arrive one after the other, so position and flight status are waited for
    // separately. Attitude was sent ahead of both. The latitude comes from the simulator's own
    // record, as the test sets just the flight status.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(tele->posDataItem()->lat() - 30.5001) < 1e-6, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(tele->flightStatusDataItem()->totalFlightTime()), 3600, 10000);

    const json reply = call(request("telemetry.snapshot", {{"vehicleId", kVehicleB}}));
    QCOMPARE(outcome(reply), QStringLiteral("ok"));
    const json &data = reply.at("data");
    QCOMPARE(data.at("vehicleId"), kVehicleB);
    // The sizes pin the number of fields in each part, so a field added to or dropped from the
    // snapshot fails here even if no value is checked for it.
    QCOMPARE(data.at("ahrs").size(), size_t(6));
    QCOMPARE(data.at("position").size(), size_t(9));
    QCOMPARE(data.at("flightStatus").size(), size_t(21));
    QCOMPARE(data.at("ahrs").at("roll").get<double>(), 1.5);
    QCOMPARE(data.at("ahrs").at("pitch").get<double>(), -2.25);
    QCOMPARE(data.at("ahrs").at("yaw").get<double>(), 90.0);
    QVERIFY(qAbs(data.at("position").at("lat").get<double>() - 30.5001) < 1e-6);
    QVERIFY(qAbs(data.at("position").at("lon").get<double>() - 114.2502) < 1e-6);
    // Compared with the station's own item, since this test does not set a home position; what
    // matters is that the snapshot passes the value on unchanged.
    QCOMPARE(data.at("position").at("homeLat").get<double>(), tele->posDataItem()->homeLat());
    QCOMPARE(data.at("position").at("posSatNum"), 18);
    QCOMPARE(data.at("flightStatus").at("flightMode"), 3);
    QCOMPARE(data.at("flightStatus").at("rcState"), 0);
    QCOMPARE(data.at("flightStatus").at("batteryState"), 1);
    QCOMPARE(data.at("flightStatus").at("surplusFlightTime"), 900);
    QCOMPARE(data.at("flightStatus").at("takeoffCheck"), 0x7E);
    QCOMPARE(data.at("flightStatus").at("fcuVol").get<double>(), double(tele->flightStatusDataItem()->fcuVol()));

    // The vehicle that sent nothing reads as its items were made.
    const json quiet = call(request("telemetry.snapshot"));
    QCOMPARE(quiet.at("data").at("vehicleId"), kVehicleA);
    QCOMPARE(quiet.at("data").at("flightStatus").at("totalFlightTime"), 0);

    const json alerts = call(request("alerts.active", {{"vehicleId", kVehicleB}}));
    QCOMPARE(outcome(alerts), QStringLiteral("ok"));
    // One alert for the weak battery and one for the lost remote control. They do not come sorted
    // by level: the Warning stands before the Critical.
    QCOMPARE(alerts.at("data").at("count"), 2);
    const json &first = alerts.at("data").at("alerts").at(0);
    QCOMPARE(first.at("id"), "vehicle.telemetry.battery_state.low");
    QCOMPARE(first.at("level"), "Warning");
    QCOMPARE(first.at("sourceField"), "battery_state");
    // The value is given as text, "1", not as a number.
    QCOMPARE(first.at("currentValue"), "1");
    QVERIFY(first.at("timestampMs").get<qint64>() > 0);
    QCOMPARE(first.size(), size_t(7));
    QCOMPARE(alerts.at("data").at("alerts").at(1).at("id"), "vehicle.telemetry.rc_state.lost");
    QCOMPARE(alerts.at("data").at("alerts").at(1).at("level"), "Critical");
}

// Feeds the station figures that no vehicle can have and checks that the snapshot gives null for
// them, while plausible values in the same records keep their numbers.
void TestVelmoraCliCommandRouter::snapshotGivesImpossibleFiguresAsNull()
{
    QVERIFY(bringUpStation());
    // Roll -327.68 and yaw -3276.8 are no possible angles in degrees. Pitch 4.5 is one, so it
    // shows that fields are judged one by one and not the record as a whole.
    RynProtoAhrsData_t ahrs;
    ahrs.roll = -327.68f;
    ahrs.pitch = 4.5f;
    ahrs.yaw = -3276.8f;
    m_simB->setTelemetryRecord(ahrs);
    RynProtoPosData_t pos;
    // 214.7 lies outside both the 90 degrees of a latitude and the 180 of a longitude; the home
    // latitude of 22.5 and the north speed stay plausible.
    pos.lat = 214.7;
    pos.lon = -214.7;
    pos.alt = 21474836.0;
    pos.home_lat = 22.5;
    pos.north_spd = 3.25f;
    m_simB->setTelemetryRecord(pos);
    RynProtoFlightStatusData_t status;
    status.fc_voltage = 6553.5f;
    m_simB->setTelemetryRecord(status);
    for (quint8 msgId : {RynProtoMsgId::TeleAhrs, RynProtoMsgId::TelePos, RynProtoMsgId::TeleFlightStatus})
        m_simB->sendTelemetry(msgId);
    const auto tele = m_vehicleB->teleCtrler();
    // Flight status is sent last, so once its voltage is in, the other two records should be as
    // well. The next two checks prove that the items do hold the impossible values, so the nulls
    // can only come from building the snapshot.
    QTRY_VERIFY_WITH_TIMEOUT(tele->flightStatusDataItem()->fcuVol() > 6000.0f, 10000);
    QVERIFY(tele->posDataItem()->lat() > 200.0);
    QVERIFY(tele->ahrsDataItem()->yaw() < -3000.0f);

    const json reply = call(request("telemetry.snapshot", {{"vehicleId", kVehicleB}}));
    QCOMPARE(outcome(reply), QStringLiteral("ok"));
    const json &data = reply.at("data");
    for (const char *key : {"roll", "yaw"})
        QVERIFY2(data.at("ahrs").at(key).is_null(), key);
    for (const char *key : {"lat", "lon", "alt"})
        QVERIFY2(data.at("position").at(key).is_null(), key);
    QVERIFY(data.at("flightStatus").at("fcuVol").is_null());
    // The figures that can be so keep their numbers.
    QCOMPARE(data.at("ahrs").at("pitch").get<double>(), 4.5);
    QCOMPARE(data.at("position").at("homeLat").get<double>(), 22.5);
    QCOMPARE(data.at("position").at("northSpd").get<double>(), 3.25);
    // Still nine fields: an impossible figure turns into null and its key stays in place.
    QCOMPARE(data.at("position").size(), size_t(9));
}

// Follows one parameter group from refusals through a read to a write. The count of frames at the
// vehicle runs through the whole test, so the refused requests at the start must not send anything
// either.
void TestVelmoraCliCommandRouter::paramsReadThenWrite()
{
    QVERIFY(bringUpStation());
    auto *store = new SimParamStore(m_simA.get());
    const quint8 pos = RynProtoMsgId::PosCtrlParams;

    QCOMPARE(outcome(call(request("params.read"))), QStringLiteral("InvalidArgs Missing params object"));
    QCOMPARE(outcome(call(request("params.read", {{"group", 1}}))),
             QStringLiteral("InvalidArgs Field must be a string: group"));
    // The target is valid here, so the missing group is the sole thing to complain about.
    QCOMPARE(outcome(call(request("params.read", {{"vehicleId", kVehicleA}}))),
             QStringLiteral("InvalidArgs Missing required field: group"));
    // Group names are case-sensitive: "Basic" is not "basic". The name is also checked before the
    // question whether the group was read.
    QCOMPARE(outcome(call(request("params.write", {{"group", "Basic"}}))),
             QStringLiteral("CommandRejected Unsupported params.group "
                            "(accepted: basic, stab, pos, res, fixedStab, fixedPos)"));
    // Never read from this vehicle: its item holds defaults, which must not reach the vehicle.
    QCOMPARE(outcome(call(request("params.write", {{"group", "pos"}}))),
             QStringLiteral("CommandRejected Parameter group has not been read from this vehicle"));

    QSignalSpy read(m_vehicleA->paramsCtrler().get(), &RynParamsController::posCtrlParamsReadResp);
    const json readReply = call(request("params.read", {{"group", "pos"}}));
    // The reply says that the read was sent, not that it succeeded. The result comes later through
    // the signal, whose first argument is 0 on success.
    QCOMPARE(readReply.at("data"), json({{"accepted", true}, {"operation", "read"}, {"group", "pos"}}));
    QVERIFY(read.wait(10000));
    QCOMPARE(read.first().first().toInt(), 0);
    // One frame: the read. The write refused above left no trace at the vehicle.
    QCOMPARE(m_simA->receivedCount(pos), 1);

    // The vehicle's values change behind the station's back; a write sends what the station read.
    const QByteArray heldByStation = store->readPayload(pos);
    QByteArray changed = heldByStation;
    // Flipping bits with 0x55 changes the first byte whatever it was, so the vehicle's values now
    // surely differ from the ones the station holds.
    changed[0] = char(changed[0] ^ 0x55);
    store->setReadPayload(pos, changed);

    QSignalSpy written(m_vehicleA->paramsCtrler().get(), &RynParamsController::posCtrlParamsWriteResp);
    const json writeReply = call(request("params.write", {{"group", "pos"}, {"vehicleCode", ""}}));
    QCOMPARE(writeReply.at("data"), json({{"accepted", true}, {"operation", "write"}, {"group", "pos"}}));
    QVERIFY(written.wait(10000));
    QCOMPARE(written.first().first().toInt(), 0);
    // The old bytes arrive, not the changed ones: a write does not fetch the group again first. A
    // script that wants the present values has to read before it writes.
    QCOMPARE(store->lastWrite(pos), heldByStation);
    // Read and write travel under the same message id, so the second frame is the write.
    QCOMPARE(m_simA->receivedCount(pos), 2);
    // Only the target vehicle was asked.
    QCOMPARE(m_simB->receivedCount(pos), 0);
}

// Sends each supported action and checks the frame that arrives, the vehicle it arrives at, and
// the request ids, which count up by one across actions and vehicles.
void TestVelmoraCliCommandRouter::controlCommandsReachTheVehicle()
{
    QVERIFY(bringUpStation());
    // Joined vehicles are not alive yet, and control commands to such a vehicle are refused.
    // Reporting telemetry state 2 by hand makes them alive.
    m_vehicleA->handleTeleDataReportStateChanged(2);
    m_vehicleB->handleTeleDataReportStateChanged(2);
    QVERIFY(m_vehicleA->alive());

    // Through the real endpoint once, the rest straight into the router.
    VelmoraCliIpcServer server(m_context);
    QVERIFY(server.start());
    const json takeoff =
        CliTestClient::call(server.endpoint(), request("control.command", {{"action", "takeoff"}, {"alt", 120}}));
    QCOMPARE(outcome(takeoff), QStringLiteral("ok"));
    // The first id is taken from the reply and the later ones are checked relative to it, so the
    // test does not depend on where the counter stands when it starts.
    const quint64 firstId = takeoff.at("data").at("requestId").get<quint64>();
    QCOMPARE(takeoff.at("data"), json({{"accepted", true}, {"action", "takeoff"}, {"requestId", firstId}}));
    QTRY_COMPARE_WITH_TIMEOUT(m_simA->receivedCount(RynProtoMsgId::TakeOff), 1, 10000);
    // 120 m little-endian, then the default speed of 3 m/s.
    QCOMPARE(payloadBytes(m_simA->receivedFrames(RynProtoMsgId::TakeOff).first()), QByteArray("\x78\x00\x03", 3));

    // A refusal in between takes no id.
    QCOMPARE(outcome(call(request("control.command", {{"action", "takeoff"}, {"alt", 70000}}))),
             QStringLiteral("InvalidArgs alt must be a uint16 range integer"));

    // B is named by id while A is active. The altitude is the lowest allowed: -3276.8 times 10 is
    // -32768, the smallest int16.
    const json home = call(request(
        "control.command",
        {{"action", "returnHome"}, {"lat", 30.5}, {"lon", 114.25}, {"alt", -3276.8}, {"vehicleId", kVehicleB}}));
    // firstId + 1, although a refused takeoff lies in between and this command goes to another
    // vehicle.
    QCOMPARE(home.at("data").at("requestId").get<quint64>(), firstId + 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_simB->receivedCount(RynProtoMsgId::ReturnHome), 1, 10000);
    RynProtoReturnParams_t expected;
    expected.lat = 30.5;
    expected.lon = 114.25;
    expected.height = -3276.8;
    _RynPFrame_t packed;
    // The expected payload is built by the protocol's own packer, so this test checks that the
    // right values go in, not how they are encoded. Header fields are left out of the comparison.
    RynProtoCtrlCmdProcesser::packReturnPFrame(packed, kVehicleB, 1, expected);
    QCOMPARE(payloadBytes(m_simB->receivedFrames(RynProtoMsgId::ReturnHome).first()), payloadOf(packed));

    const json land = call(request("control.command", {{"action", "land"}}));
    QCOMPARE(land.at("data"), json({{"accepted", true}, {"action", "land"}, {"requestId", firstId + 2}}));
    QTRY_COMPARE_WITH_TIMEOUT(m_simA->receivedCount(RynProtoMsgId::Land), 1, 10000);
    QCOMPARE(m_simA->receivedFrames(RynProtoMsgId::Land).first()->len, quint16(0));

    QCOMPARE(call(request("control.command", {{"action", "suspend"}})).at("data").at("requestId"), firstId + 3);
    QCOMPARE(call(request("control.command", {{"action", "resume"}})).at("data").at("requestId"), firstId + 4);
    // Resume was sent after suspend, so the test waits for resume and can then check the suspend
    // count without another wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_simA->receivedCount(RynProtoMsgId::Resume), 1, 10000);
    QCOMPARE(m_simA->receivedCount(RynProtoMsgId::Suspend), 1);
    // Nothing went to the vehicle that was not the target.
    QCOMPARE(m_simB->receivedCount(RynProtoMsgId::Land), 0);
    QCOMPARE(m_simA->receivedCount(RynProtoMsgId::ReturnHome), 0);
}

void TestVelmoraCliCommandRouter::controlArguments_data()
{
    QTest::addColumn<json>("params");
    QTest::addColumn<QString>("expected");

    // A QString, because the column holds QString; an error text starts with its code, so "ok"
    // cannot be confused with one.
    const QString ok = QStringLiteral("ok");
    QTest::newRow("no params") << json() << "InvalidArgs Missing params object";
    QTest::newRow("no action") << json{{"alt", 1}} << "InvalidArgs Missing required field: action";
    QTest::newRow("action a number") << json{{"action", 1}} << "InvalidArgs Field must be a string: action";
    const QString unsupported = QStringLiteral(
        "CommandRejected Unsupported params.action (accepted: takeoff, returnHome, suspend, resume, land)");
    QTest::newRow("unknown action") << json{{"action", "fly"}} << unsupported;
    // The motor check asks the operator to confirm the vehicle stands on the ground: no script
    // can, so it is no action of the CLI.
    QTest::newRow("motor check start") << json{{"action", "idleMotorStart"}, {"percent", 10}} << unsupported;
    QTest::newRow("motor check stop") << json{{"action", "idleMotorStop"}} << unsupported;
    QTest::newRow("takeoff alt 0") << json{{"action", "takeoff"}, {"alt", 0}} << ok;
    // Both upper limits at once: altitude is a uint16 and speed a single byte. The row above takes
    // the lower limit of the altitude, and the rows below go one step outside.
    QTest::newRow("takeoff alt 65535, vel 255") << json{{"action", "takeoff"}, {"alt", 65535}, {"vel", 255}} << ok;
    QTest::newRow("takeoff alt 65536") << json{{"action", "takeoff"}, {"alt", 65536}}
                                       << "InvalidArgs alt must be a uint16 range integer";
    QTest::newRow("takeoff alt -1") << json{{"action", "takeoff"}, {"alt", -1}}
                                    << "InvalidArgs alt must be a uint16 range integer";
    QTest::newRow("takeoff alt 50.5") << json{{"action", "takeoff"}, {"alt", 50.5}}
                                      << "InvalidArgs Field must be an integer, not a floating-point number: alt";
    QTest::newRow("takeoff without alt") << json{{"action", "takeoff"}} << "InvalidArgs Missing required field: alt";
    QTest::newRow("takeoff vel 256") << json{{"action", "takeoff"}, {"alt", 10}, {"vel", 256}}
                                     << "InvalidArgs vel must be in 0..255";
    QTest::newRow("takeoff vel -1") << json{{"action", "takeoff"}, {"alt", 10}, {"vel", -1}}
                                    << "InvalidArgs vel must be in 0..255";
    QTest::newRow("takeoff vel a string")
        << json{{"action", "takeoff"}, {"alt", 10}, {"vel", "3"}} << "InvalidArgs Field must be an integer: vel";
    // Each value sits on its limit: 3276.7 times 10 is 32767, the largest int16, and latitude and
    // longitude may reach 90 and -180 themselves.
    QTest::newRow("home at the bounds") << json{{"action", "returnHome"}, {"lat", 90}, {"lon", -180}, {"alt", 3276.7}}
                                        << ok;
    QTest::newRow("home lat 90.5") << json{{"action", "returnHome"}, {"lat", 90.5}, {"lon", 0}, {"alt", 0}}
                                   << "InvalidArgs lat must be in [-90, 90] degrees";
    QTest::newRow("home lon -180.1") << json{{"action", "returnHome"}, {"lat", 0}, {"lon", -180.1}, {"alt", 0}}
                                     << "InvalidArgs lon must be in [-180, 180] degrees";
    // Times 10 this is 32768, one more than an int16 holds, while -3276.8 on the negative side is
    // still accepted.
    QTest::newRow("home alt 3276.8") << json{{"action", "returnHome"}, {"lat", 0}, {"lon", 0}, {"alt", 3276.8}}
                                     << "InvalidArgs alt must fit int16 scaled by 10 in RYN return-home payload "
                                        "(approximately -3276.8 to 3276.7 meters)";
    // The latitude of 91 is wrong as well, but the missing longitude is reported: required fields
    // are looked for before ranges are checked.
    QTest::newRow("home lon missing, lat out of range")
        << json{{"action", "returnHome"}, {"lat", 91}, {"alt", 0}} << "InvalidArgs Missing required field: lon";
    QTest::newRow("home lat a string") << json{{"action", "returnHome"}, {"lat", "1"}, {"lon", 0}, {"alt", 0}}
                                       << "InvalidArgs Field must be a number: lat";
    // Scaling by 10 would overflow a double to infinity. The refusal must be the same as for an
    // altitude slightly too high.
    QTest::newRow("home huge alt") << json::parse(R"({"action":"returnHome","lat":0,"lon":0,"alt":1e308})")
                                   << "InvalidArgs alt must fit int16 scaled by 10 in RYN return-home payload "
                                      "(approximately -3276.8 to 3276.7 meters)";
}

// Checks the reply and also that a refused request sends nothing, by sending a landing after it
// and counting the command frames. No row may use the action land itself, since exactly one
// landing is expected at the vehicle.
void TestVelmoraCliCommandRouter::controlArguments()
{
    QFETCH(json, params);
    QFETCH(QString, expected);
    QVERIFY(bringUpStation());
    m_vehicleA->handleTeleDataReportStateChanged(2);
    const json reply = call(request("control.command", params));
    QCOMPARE(outcome(reply), expected);
    // Frames leave in order: once a landing that follows has arrived, a frame of this request would
    // have arrived before it.
    QCOMPARE(outcome(call(request("control.command", {{"action", "land"}}))), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(m_simA->receivedCount(RynProtoMsgId::Land), 1, 10000);
    int commands = 0;
    for (quint8 msgId : {RynProtoMsgId::TakeOff, RynProtoMsgId::Suspend, RynProtoMsgId::Resume, RynProtoMsgId::Land,
                         RynProtoMsgId::ReturnHome, RynProtoMsgId::IdleMotorDetect})
        commands += m_simA->receivedCount(msgId);
    // An accepted request gives two frames, its own and the landing; a refused one leaves just the
    // landing.
    QCOMPARE(commands, expected == "ok" ? 2 : 1);
}

void TestVelmoraCliCommandRouter::controlRefusedByStationState()
{
    QVERIFY(bringUpStation());
    const json land = request("control.command", {{"action", "land"}});
    const json fly = request("control.command", {{"action", "fly"}});
    const QString notAlive =
        QStringLiteral("CommandRejected Target vehicle is not alive; control commands are blocked");
    const QString notConnected =
        QStringLiteral("CommandRejected OSK link is not connected; control commands are blocked");

    QVERIFY(!m_vehicleA->alive());
    QCOMPARE(outcome(call(land)), notAlive);
    // An unknown action gets the same refusal as a known one: the state of the vehicle is checked
    // before the name of the action.
    QCOMPARE(outcome(call(fly)), notAlive);

    // Without an open link that comes first, alive or not.
    LinkManagerFactory::getInstance().setActiveLinkManager(nullptr);
    QCOMPARE(outcome(call(land)), notConnected);
    // The vehicle is alive from here on, so the second refusal for the missing link no longer has
    // anything to do with the vehicle.
    m_vehicleA->handleTeleDataReportStateChanged(2);
    QCOMPARE(outcome(call(land)), notConnected);
    LinkManagerFactory::getInstance().setActiveLinkManager(m_station->linkManager);
    QCOMPARE(outcome(call(land)), QStringLiteral("ok"));
    // One landing in total: the four refused ones did not reach the vehicle.
    QTRY_COMPARE_WITH_TIMEOUT(m_simA->receivedCount(RynProtoMsgId::Land), 1, 10000);
}

// A remote vehicle can be listed, resolved and read like a local one, but control commands for it
// are refused.
void TestVelmoraCliCommandRouter::remoteVehicleIsNotCommanded()
{
    QVERIFY(bringUpStation());
    const auto box = std::make_shared<OskToolBox>(OskServerConfig::getInstance());
    m_station->vehicles->setToolBox(box);
    m_station->vehicles->addRemoteVehicle(QStringLiteral("RV-0001"));
    const auto remote = m_station->vehicles->findVehicleControllerByCode(QStringLiteral("RV-0001"));
    QVERIFY(remote);
    // It is alive as soon as it is added, so the refusals below cannot be due to a vehicle that is
    // not alive.
    QVERIFY(remote->alive());

    const json target = call(request("vehicle.resolveTarget", {{"vehicleCode", "RV-0001"}}));
    // A remote vehicle has no id of its own and reports -1; its code is what names it in a
    // request.
    QCOMPARE(target.at("data"), json({{"vehicleId", -1}, {"vehicleCode", "RV-0001"}}));
    const json list = call(request("vehicle.list"));
    QCOMPARE(list.at("data").at("count"), 3);
    QCOMPARE(list.at("data").at("vehicles").at(2).at("controllerType"), "Remote");
    const json snapshot = call(request("telemetry.snapshot", {{"vehicleCode", "RV-0001"}}));
    QCOMPARE(outcome(snapshot), QStringLiteral("ok"));

    const QString refused = QStringLiteral("CommandRejected control.command requires a locally controllable vehicle; "
                                           "Remote monitoring targets are not supported");
    // Takeoff lacks its altitude and "fly" is no action, yet the text stays the same: the kind of
    // vehicle is checked before the action and its arguments.
    for (const char *action : {"land", "takeoff", "fly"})
        QCOMPARE(outcome(call(request("control.command", {{"action", action}, {"vehicleCode", "RV-0001"}}))), refused);
    // The manager ends here, before the tool box that it was given goes at the end of the
    // function. m_context was made from this manager, so no call() may follow.
    m_station->vehicles.reset();
}

void TestVelmoraCliCommandRouter::connectRefusals_data()
{
    QTest::addColumn<json>("params");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no params") << json() << "InvalidArgs Missing params object for connection.connect";
    QTest::newRow("empty params") << json::object()
                                  << "InvalidArgs Missing required field: type (\"serial\" or \"udp\")";
    QTest::newRow("bluetooth") << json{{"type", "bluetooth"}}
                               << "InvalidArgs Unsupported link type: only \"serial\" and \"udp\" are supported";
    // Port and baud rate would do; the capital S is what gets the type refused, as types are
    // case-sensitive.
    QTest::newRow("Serial") << json{{"type", "Serial"}, {"port", "COM3"}, {"baudrate", 9600}}
                            << "InvalidArgs Unsupported link type: only \"serial\" and \"udp\" are supported";
    // A name made of blanks counts as empty.
    QTest::newRow("blank port") << json{{"type", "serial"}, {"port", "  "}, {"baudrate", 115200}}
                                << "InvalidArgs serial port name must not be empty";
    QTest::newRow("baudrate 0") << json{{"type", "serial"}, {"port", "COM3"}, {"baudrate", 0}}
                                << "InvalidArgs baudrate must be a positive integer";
    QTest::newRow("baudrate -9600") << json{{"type", "serial"}, {"port", "COM3"}, {"baudrate", -9600}}
                                    << "InvalidArgs baudrate must be a positive integer";
    // A whole number written with a decimal point is not an integer here, just as for vehicleId,
    // but the message names the field as a requirement of the serial link.
    QTest::newRow("baudrate 115200.0") << json::parse(R"({"type":"serial","port":"COM3","baudrate":115200.0})")
                                       << "InvalidArgs serial connect requires integer field: baudrate";
    QTest::newRow("sendPort 0") << json{{"type", "udp"}, {"sendPort", 0}, {"recvPort", 14550}}
                                << "InvalidArgs sendPort must be in range 1-65535";
    // Ports run from 1 to 65535; this row and the one above it stand one step outside on either
    // side.
    QTest::newRow("sendPort 65536") << json{{"type", "udp"}, {"sendPort", 65536}, {"recvPort", 14550}}
                                    << "InvalidArgs sendPort must be in range 1-65535";
    // With both ports missing, sendPort is the one asked for first.
    QTest::newRow("both ports missing") << json{{"type", "udp"}}
                                        << "InvalidArgs udp connect requires integer field: sendPort";
}

void TestVelmoraCliCommandRouter::connectRefusals()
{
    QFETCH(json, params);
    QFETCH(QString, expected);
    OskAppController ctrl(nullptr);
    m_context = VelmoraCliServiceContext::overAppController(&ctrl);
    QCOMPARE(outcome(call(request("connection.connect", params))), expected);
    // Nothing was opened or made active.
    QVERIFY(!LinkManagerFactory::getInstance().activeLinkMgr());
}

void TestVelmoraCliCommandRouter::connectGoesAheadWhileSettingsCannotBeSaved_data()
{
    // The full disk holds a store of a few hundred bytes, below what QSaveFile buffers: the save
    // that came back empty and reported done.
    StateFileReplacement::addData(StateFileReplacement::Fifo | StateFileReplacement::FullDisk, "fault");
    // A fault made by this test itself, through a limit on file size. The other rows are prepared
    // by StateFileReplacement, which puts something else in the place of the store file.
    QTest::newRow("a write the system refuses") << QStringLiteral("limit");
}

// A store that cannot be written must not keep a script from its vehicle: the link opens, its
// settings stay in use for the run, and the reply and the log say they were not saved and why.
void TestVelmoraCliCommandRouter::connectGoesAheadWhileSettingsCannotBeSaved()
{
    QFETCH(QString, fault);
    OskAppController ctrl(nullptr);
    m_context = VelmoraCliServiceContext::overAppController(&ctrl);
    OskSettings *settings = OskSettings::getInstance();
    const QString path = settings->storeFilePath();
    // Saved once before any fault is set up, so the error expected later belongs to the connect
    // request.
    QVERIFY(settings->sync());
    const quint16 port = TestNet::freeUdpPort();
    const json params = {{"type", "udp"}, {"sendPort", 65535}, {"recvPort", port}};

    std::unique_ptr<StateFileReplacement> replaced;
    rlimit previous{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the settings can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Runs on every way out, also after a failed check. The limit and the store file are put back
    // before sync(), which could not save otherwise. The link is closed and taken from the factory
    // last, while ctrl still exists, so the next test finds no active link.
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
        replaced.reset();
        settings->removeValue(QStringLiteral("pad"));
        settings->sync();
        ctrl.disconnectFromActiveLinkMgr();
        auto &factory = LinkManagerFactory::getInstance();
        factory.setActiveLinkManager(nullptr);
        factory.removeLinkManager(LinkManagerFactory::rynLocalLinkMgrKey());
    });
    if (fault == QLatin1String("limit")) {
        // The padding is saved while there is still no limit. With 48 KiB of text the store cannot
        // fit into the 16 KiB allowed afterwards, so the next save has to fail.
        settings->setValue(QStringLiteral("pad/value"), QString(48 * 1024, QLatin1Char('x')));
        QVERIFY(settings->sync());
        rlimit small = previous;
        // Lowers the soft limit alone. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        small.rlim_cur = 16 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    } else {
        replaced = std::make_unique<StateFileReplacement>(path, fault, OskSettings::kMaxStoreFileBytes);
        // If the replacement cannot be put in place, the test ends here and the guard above still
        // cleans up.
        if (!replaced->plant())
            return;
    }

    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    const json reply = call(request("connection.connect", params));
    // A store replaced by a FIFO could block whoever opens it, and the request with it. The
    // one-second limit turns such a wait into a failure.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(outcome(reply), QStringLiteral("ok"));
    QCOMPARE(reply.at("data"), json({{"accepted", true}, {"type", "udp"}}));
    const QString message = QString::fromStdString(reply.at("message").get<std::string>());
    const QString notSaved =
        QStringLiteral("OK; the link settings were not saved to %1: %2; they are kept for this run only")
            .arg(path, settings->lastSaveError());
    QCOMPARE(message, notSaved);
    QVERIFY(!settings->lastSaveError().isEmpty());
    // For a planted file the helper knows the exact reason to expect. For the size limit the test
    // asks just for some reason.
    if (replaced)
        QCOMPARE(settings->lastSaveError(), replaced->reason());
    // mid(4) cuts off "OK; ", which stands in the reply but not in the log line.
    QCOMPARE(log.count(QStringLiteral("<cli> connection.connect: ") + notSaved.mid(4), spdlog::level::warn), 1);
    QCOMPARE(log.count(QStringLiteral("<OskSettings> settings not saved to %1: ").arg(path), spdlog::level::err), 1);

    // The link is open and its settings are in use, though not on disk.
    QTRY_COMPARE_WITH_TIMEOUT(call(request("connection.status")).at("data").at("connected"), true, 10000);
    // The value comes from the settings in memory and is the recvPort of the request.
    QTRY_COMPARE_WITH_TIMEOUT(settings->getValue(QStringLiteral("connect/udp/port")).toInt(), int(port), 10000);
    // An empty text means that what was planted is still as it was: the failed save neither wrote
    // to it nor replaced it.
    if (replaced) {
        const QString changed = replaced->changed();
        QVERIFY2(changed.isEmpty(), qPrintable(changed));
    }
}

// One full round over an app controller: status without a link, connect, a vehicle joining,
// disconnect. Status is asked again after each step, because connecting and disconnecting finish
// after their replies.
void TestVelmoraCliCommandRouter::connectStatusDisconnect()
{
    OskAppController ctrl(nullptr);
    m_context = VelmoraCliServiceContext::overAppController(&ctrl);
    const auto status = [this] { return call(request("connection.status", {{"ignored", true}})).at("data"); };
    // Without a vehicle, id and code are present as null; once a local vehicle has joined, its
    // code is an empty string instead.
    QCOMPARE(status(), json({{"connected", false},
                             {"connectionMode", "None"},
                             {"activeVehicleId", nullptr},
                             {"activeVehicleCode", nullptr}}));
    // Disconnecting with no link open is accepted as well, so a script need not ask for the status
    // first.
    QCOMPARE(call(request("connection.disconnect")).at("data"), json({{"accepted", true}}));

    const quint16 port = TestNet::freeUdpPort();
    // The broadcastAddr has the wrong type and the request still goes through. The receive port is
    // a free one picked at run time, and the simulated vehicle sends to it below.
    const json connect = call(request(
        "connection.connect", {{"type", "udp"}, {"sendPort", 65535}, {"recvPort", port}, {"broadcastAddr", 5}}));
    QCOMPARE(connect.at("data"), json({{"accepted", true}, {"type", "udp"}}));
    QTRY_COMPARE_WITH_TIMEOUT(status().at("connected"), true, 10000);
    QCOMPARE(status().at("connectionMode"), "Local");

    // A vehicle on the new link joins and is what the router acts on.
    SimVehicle sim(kVehicleA);
    sim.setHeartbeatIntervalMs(0);
    QVERIFY(sim.startUdp(QHostAddress::LocalHost, port));
    // The spy is set up before the heartbeat goes out, so the joining that it causes cannot be
    // missed.
    QSignalSpy joined(ctrl.multiVehicleMgr(), &MultiVehicleManager::vehicleJoined);
    sim.sendHeartbeat();
    QVERIFY(joined.wait(10000));
    QCOMPARE(status().at("activeVehicleId"), kVehicleA);
    QCOMPARE(status().at("activeVehicleCode"), "");
    QCOMPARE(call(request("vehicle.resolveTarget")).at("data").at("vehicleId"), kVehicleA);

    QCOMPARE(call(request("connection.disconnect")).at("data"), json({{"accepted", true}}));
    QTRY_COMPARE_WITH_TIMEOUT(status().at("connected"), false, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(status().at("connectionMode"), "None", 10000);
    // The link is gone and its vehicle with it: the router no longer finds a target.
    QCOMPARE(outcome(call(request("vehicle.resolveTarget"))),
             QStringLiteral("NoActiveVehicle No matching vehicle or no active vehicle"));

    // The factory outlives ctrl, so the link manager is removed by hand; it would otherwise still
    // be there for whatever runs next in this process.
    auto &factory = LinkManagerFactory::getInstance();
    factory.setActiveLinkManager(nullptr);
    factory.removeLinkManager(LinkManagerFactory::rynLocalLinkMgrKey());
}

QTEST_MAIN(TestVelmoraCliCommandRouter)
#include "tst_velmoraclicommandrouter.moc"
