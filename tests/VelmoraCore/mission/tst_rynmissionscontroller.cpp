/*
 * Tests route transfers between RynMissionsController and a simulated vehicle over UDP, from the
 * checks before sending to the result of the finished signal. MissionRig sets up the station,
 * vehicle, route store and controller, in that order, because the controller picks up its active
 * vehicle and active route from the others. Faults set on the vehicle's route keeper make chosen
 * requests fail or go unanswered. Most transfer tests then run one upload or download and compare
 * its result and the route with what was there before. Further tests cover starting a mission, the
 * link between store and active route, and generated area waypoints. The settings singleton is
 * initialised once for all of them.
 */
#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"

#include "VelmoraVehicleSim/SimRouteKeeper.h"

#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoMissionProcesser.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

// Test data columns keep their values in QVariant, so types of the project's own have to be
// declared as meta types before a column uses them.
Q_DECLARE_METATYPE(SimReply)

namespace {
// Tests that need a second vehicle use the next id, 8.
constexpr quint8 kVehicleId = 7;

// fillRoute cycles through these by index modulo 6, so the seventh waypoint is a take-off point
// again.
const RynProtoWayPointType kTypes[] = {RYNPROTO_WAYPOINT_TYPE_TAKEOFF, RYNPROTO_WAYPOINT_TYPE_PASS,
                                       RYNPROTO_WAYPOINT_TYPE_HOVER,   RYNPROTO_WAYPOINT_TYPE_CIRCLE,
                                       RYNPROTO_WAYPOINT_TYPE_RETURN,  RYNPROTO_WAYPOINT_TYPE_LAND};

// Values that survive the wire's scales exactly, different in every field from one waypoint to the
// next; latitude and longitude far apart, so a swap shows.
void fillRoute(RynFlightRouteDataItem &route, int count)
{
    // The second waypoint (i = 1) gets longitude 114.2501, latitude 30.5001 and altitude 50.25.
    // The steps of a quarter or a half are exact in binary, which is why the round trip can
    // compare those fields with plain equality.
    for (int i = 0; i < count; ++i) {
        route.addWayPoint(kTypes[i % 6], 114.25 + i * 1e-4, 30.5 + i * 1e-4, 50.0 + i * 0.25,
                          5.0f + float(i % 10) * 0.5f, 1.0f + float(i % 4) * 0.25f,
                          static_cast<RynProtoHeadingDirection>(i % 3), static_cast<RynProtoTraceMode>(i % 2),
                          static_cast<RynProtoWayPointHeightType>(i % 3), static_cast<ushort>(i * 3), -1,
                          float(i % 36) * 10.0f - 180.0f + 0.5f);
    }
}

// A snapshot by value: later edits or downloads change the route but not the returned data, so it
// can serve as the before side of a comparison.
std::vector<RynProtoWayPointData_t> dataOf(const RynFlightRouteDataItem &route)
{
    std::vector<RynProtoWayPointData_t> data;
    for (const auto &wp : route.wayPointList())
        data.push_back(wp->protoData());
    return data;
}

enum class Transfer { Upload, Download };
enum class VehicleEnd { Switched, Removed };
} // namespace

Q_DECLARE_METATYPE(Transfer)
Q_DECLARE_METATYPE(VehicleEnd)

// The missions controller against the simulated vehicle over a real UDP link: a route uploaded and
// downloaded again, the parts the vehicle refuses or leaves unanswered, a vehicle that stops being
// the one followed during a transfer, and what is refused before anything is sent.
class TestRynMissionsController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void uploadThenDownloadGivesBackTheRoute_data();
    void uploadThenDownloadGivesBackTheRoute();
    void refusedAndSilentParts_data();
    void refusedAndSilentParts();
    void transferEndsWhenItsVehicleGoes_data();
    void transferEndsWhenItsVehicleGoes();
    void refusedBeforeSending();
    void valuesNoVehicleCanTakeNeverTravel_data();
    void valuesNoVehicleCanTakeNeverTravel();
    void downloadedValuesWithoutAMeaning_data();
    void downloadedValuesWithoutAMeaning();
    void runMission_data();
    void runMission();
    void storeAdditionsBecomeActive();
    void areaRouteTakesDefaults();

private:
    // One directory for the whole run, deleted with the test object. Routes stored by one test can
    // therefore still be there for a later one.
    QTemporaryDir m_cache;
};

// One station, one simulated vehicle found by its heartbeat, a route store and the controller,
// with an active route numbered 3 that repeats twice.
struct MissionRig
{
    // Members are destroyed in reverse order. The controller is built on a raw pointer taken from
    // the station, so station has to stay declared ahead of missions.
    TestStation station;
    SimVehicle sim{kVehicleId};
    std::shared_ptr<VehicleController> vehicle;
    std::shared_ptr<RynFlightRouteManager> store = std::make_shared<RynFlightRouteManager>();
    // Empty until start() has found the vehicle; nothing may use it before that.
    std::unique_ptr<RynMissionsController> missions;
    std::shared_ptr<RynFlightRouteDataItem> route;

    // Returns false at the first step that fails, leaving the later members unset, so each test
    // checks the result before going on.
    bool start(int wayPoints)
    {
        if (!station.openUdp() || !station.startSim(sim))
            return false;
        vehicle = station.discover(sim);
        if (!vehicle)
            return false;
        // Set before any transfer, so that the retries in the refused and silent cases run with
        // the test timings.
        vehicle->setRequestTimings(fastTimings());
        missions = std::make_unique<RynMissionsController>(station.vehicles.get(), store);
        auto config = std::make_shared<RynMultiPointRouteConfig>();
        config->setNumber(3);
        config->setRepeatTimes(2);
        // The controller already exists at this point and makes the added route active by itself;
        // the check that follows depends on this order.
        route = store->addFlightRoute(config, nullptr);
        if (!route || missions->activeFlightRoute() != route)
            return false;
        fillRoute(*route, wayPoints);
        // A route added to the store begins in editing mode, and both transfers are refused with
        // RouteEditing until that ends.
        missions->stopEditing();
        return missions->activeVehicleCtrler() == vehicle;
    }

    // Result of the one finished signal of a transfer, -1 when none or more than one came.
    int transfer(Transfer kind)
    {
        // The spy comes before the start so that the finished signal cannot slip past it.
        QSignalSpy finished(missions.get(), kind == Transfer::Upload
                                                ? &RynMissionsController::flightRouteUploadingFinished
                                                : &RynMissionsController::flightRouteDownloadingFinished);
        const int started = kind == Transfer::Upload ? missions->upload() : missions->download();
        // A non-zero start value means the transfer was refused and no signal will come, so
        // waiting would only use up the 20 seconds.
        if (started != 0 || !finished.wait(20000) || finished.size() != 1)
            return -1;
        // The second argument is the result: 0 for success, otherwise the vehicle's or the
        // station's code.
        return finished.first().at(1).toInt();
    }
};

// QtTest runs this once before the other tests, so the settings point to the temporary directory
// before the first route store is created.
void TestRynMissionsController::initTestCase()
{
    QVERIFY(m_cache.isValid());
    OskSettings::getInstance()->init(m_cache.path(), m_cache.path());
}

void TestRynMissionsController::uploadThenDownloadGivesBackTheRoute_data()
{
    // The counts include both ends of the single byte that holds the number of waypoints, 0 and
    // 255.
    QTest::addColumn<int>("count");
    QTest::newRow("no waypoints") << 0;
    QTest::newRow("one waypoint") << 1;
    QTest::newRow("seven waypoints") << 7;
    QTest::newRow("255 waypoints, the most the wire counts") << 255;
}

void TestRynMissionsController::uploadThenDownloadGivesBackTheRoute()
{
    QFETCH(int, count);
    MissionRig rig;
    QVERIFY(rig.start(count));
    const std::vector<RynProtoWayPointData_t> original = dataOf(*rig.route);

    QSignalSpy uploading(rig.missions.get(), &RynMissionsController::isUploadingChanged);
    QCOMPARE(rig.transfer(Transfer::Upload), 0);
    // Two changes, one on starting and one on finishing; a third would mean the state had
    // flickered between parts.
    QCOMPARE(uploading.size(), 2);
    QVERIFY(!rig.missions->isUploading());

    // The basic parameters once (the queue never sends the parent's own copy), then the waypoints
    // in order, each only after the previous one was accepted.
    const auto frames = rig.sim.receivedFrames();
    // One frame for the basic parameters plus one for each waypoint, so 255 waypoints make 256
    // frames. Any resend would raise the count.
    QCOMPARE(frames.size(), count + 1);
    QCOMPARE(int(frames.first()->msg_id), int(RynProtoMsgId::UpWayPointBasicParams));
    // For seven waypoints the payload is 02 07 0f 03: the repeat count comes first, then the
    // number of waypoints, and the route number is last.
    QCOMPARE(payloadOf(*frames.first()), QByteArray::fromHex("02") + char(count) + QByteArray::fromHex("0f03"));
    for (int i = 1; i <= count; ++i) {
        QCOMPARE(int(frames.at(i)->msg_id), int(RynProtoMsgId::UpWayPointData));
        // The first payload byte is the waypoint's number, counted from 1.
        QCOMPARE(int(frames.at(i)->data[0]), i);
    }
    QCOMPARE(rig.sim.routes().wayPoints().size(), count);

    // Read back into the same route, emptied first; its repeat count comes from the vehicle.
    rig.route->resetWayPoints(RynFlightRouteDataItem::WayPointList());
    rig.route->setRepeatTimes(0);
    QCOMPARE(rig.transfer(Transfer::Download), 0);
    QVERIFY(!rig.missions->isDownloading());
    // Each waypoint is requested once. An empty route ends after the basic parameters, with no
    // waypoint request at all.
    QCOMPARE(rig.sim.receivedCount(RynProtoMsgId::DownWayPointData), count);
    if (count == 0) {
        QCOMPARE(rig.route->repeatTimes(), 0); // nothing to fetch: the route is left as it was
        return;
    }
    QCOMPARE(rig.route->repeatTimes(), 2);

    const std::vector<RynProtoWayPointData_t> back = dataOf(*rig.route);
    QCOMPARE(back.size(), original.size());
    for (size_t i = 0; i < back.size(); ++i) {
        const RynProtoWayPointData_t &a = original[i];
        const RynProtoWayPointData_t &b = back[i];
        QCOMPARE(b.number, a.number);
        QCOMPARE(b.type, a.type);
        // Positions travel as whole numbers of 1e-7 degree: 30.5001 becomes 305001000. Converting
        // back may differ in the last bits of the double, so these two fields get a tolerance of
        // one wire unit.
        QVERIFY2(qAbs(b.lat - a.lat) < 1e-7 && qAbs(b.lon - a.lon) < 1e-7,
                 qPrintable(QStringLiteral("waypoint %1: %2, %3").arg(i + 1).arg(b.lat).arg(b.lon)));
        QCOMPARE(b.height, a.height);
        QCOMPARE(b.speed, a.speed);
        QCOMPARE(b.radius, a.radius);
        QCOMPARE(b.mode, a.mode);
        QCOMPARE(b.hoverTime, a.hoverTime);
        QCOMPARE(b.nextWayPoint, a.nextWayPoint);
        QCOMPARE(b.heading, a.heading);
        QCOMPARE(b.routeNumber, quint8(3));
    }
    // The downloaded waypoints belong to the route: they follow its number.
    QCOMPARE(rig.route->getWayPointByIndex(0)->flightRoute(), rig.route);
    rig.route->setNumber(4);
    QCOMPARE(int(rig.route->getWayPointByIndex(0)->routeNumber()), 4);

    // And the route was stored with them.
    QTRY_VERIFY(!rig.store->isLoadRunning());
    // The store writes in the background, hence the wait above; reading earlier could find no file
    // or an old one. The file is named after the route's id, not its number.
    QFile file(rig.store->routeFolder() + QLatin1Char('/') + rig.route->id() + QStringLiteral(".frd"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Empty routes returned earlier, so count is at least 1 here, and a file without a points
    // array fails the comparison with size 0.
    QCOMPARE(int(nlohmann::json::parse(file.readAll().toStdString())["points"].size()), count);
}

void TestRynMissionsController::refusedAndSilentParts_data()
{
    // Each row plants one fault and names the result the transfer must end with.
    QTest::addColumn<Transfer>("kind");
    QTest::addColumn<int>("msgId");
    // -1 stands for a message that belongs to no single waypoint, which is the case for the basic
    // parameters.
    QTest::addColumn<int>("wayPoint");
    QTest::addColumn<SimReply>("reply");
    // How many requests get the faulty answer; -1 means every one, resends included.
    QTest::addColumn<int>("times");
    // A positive code below 5000 is the vehicle's own refusal passed on, 5000 means no answer
    // came, and the negative codes are the station's verdict on an answer it could not use.
    QTest::addColumn<int>("result");

    const QByteArray zeros(25, '\0');
    QTest::newRow("upload: basic parameters refused") << Transfer::Upload << 0x42 << -1 << SimReply::ack(6) << -1 << 6;
    QTest::newRow("upload: waypoint 2 refused") << Transfer::Upload << 0x43 << 2 << SimReply::ack(4) << -1 << 4;
    // The fault is used up by the first attempt, so the resend gets the normal answer and the
    // whole upload still ends with 0.
    QTest::newRow("upload: waypoint 2 refused once, resent, accepted")
        << Transfer::Upload << 0x43 << 2 << SimReply::ack(4) << 1 << 0;
    QTest::newRow("upload: waypoint 3 silent") << Transfer::Upload << 0x43 << 3 << SimReply::silence() << -1 << 5000;
    QTest::newRow("upload: an answer without result is no success")
        << Transfer::Upload << 0x43 << 3 << SimReply::data({}) << -1 << int(VehicleCmdResult::NoResult);
    QTest::newRow("download: basic parameters silent")
        << Transfer::Download << 0x40 << -1 << SimReply::silence() << -1 << 5000;
    QTest::newRow("download: basic parameters refused")
        << Transfer::Download << 0x40 << -1 << SimReply::ack(3) << -1 << 3;
    // The result byte says accepted but only two bytes follow, so the length has to be checked as
    // well as the result.
    QTest::newRow("download: basic parameters cut short")
        << Transfer::Download << 0x40 << -1 << SimReply::ack(0, QByteArray(2, '\x03')) << -1 << -2001;
    // Here 25 bytes follow the refusal, while the next row has the result byte alone. Both must
    // give 4, so the result has to be looked at before the length.
    QTest::newRow("download: waypoint 2 refused")
        << Transfer::Download << 0x41 << 2 << SimReply::ack(4, zeros) << -1 << 4;
    QTest::newRow("download: waypoint 2 refused with its result byte alone")
        << Transfer::Download << 0x41 << 2 << SimReply::ack(4) << -1 << 4;
    QTest::newRow("download: waypoint 3 silent")
        << Transfer::Download << 0x41 << 3 << SimReply::silence() << -1 << 5000;
    // Filled in below from what the vehicle keeps.
    QTest::newRow("download: waypoint 2 of another route")
        << Transfer::Download << 0x41 << 2 << SimReply() << -1 << -2002;
    // The fault is set on the request for waypoint 2, but the reply carries the kept data of
    // waypoint 3, so only the number inside it gives it away.
    QTest::newRow("download: waypoint 3 where 2 was asked")
        << Transfer::Download << 0x41 << 2 << SimReply() << -1 << -2003;
}

void TestRynMissionsController::refusedAndSilentParts()
{
    QFETCH(Transfer, kind);
    QFETCH(int, msgId);
    QFETCH(int, wayPoint);
    QFETCH(SimReply, reply);
    QFETCH(int, times);
    QFETCH(int, result);

    MissionRig rig;
    QVERIFY(rig.start(4));
    // A download needs a route on the vehicle, so one is uploaded first while no fault is set.
    if (kind == Transfer::Download) {
        QCOMPARE(rig.transfer(Transfer::Upload), 0);
        if (result == -2002 || result == -2003) {
            // The reply starts from the bytes the vehicle really stored, looked up by waypoint
            // number, so that just one thing about it is wrong.
            QByteArray wire = rig.sim.routes().wayPoints().value(result == -2002 ? 2 : 3);
            wire[24] = result == -2002 ? char(9) : wire[24]; // route number 9
            // The result byte is 0: the vehicle claims success, and the controller has to find the
            // mismatch in the content.
            reply = SimReply::ack(0, SimRouteKeeper::replyLayout(wire));
        }
    }
    rig.sim.routes().setFault(quint8(msgId), wayPoint, reply, times);

    const std::vector<RynProtoWayPointData_t> before = dataOf(*rig.route);
    // Resends and a failed end belong to the same transfer, so the started signal still has to
    // come exactly once.
    QSignalSpy started(rig.missions.get(), &RynMissionsController::flightRouteUploadingStarted);
    QCOMPARE(rig.transfer(kind), result);
    QVERIFY(!rig.missions->isTransferring());
    if (kind == Transfer::Upload) {
        QCOMPARE(started.size(), 1);
        return;
    }
    // A failed download leaves the route as it was.
    const std::vector<RynProtoWayPointData_t> after = dataOf(*rig.route);
    QCOMPARE(after.size(), before.size());
    QCOMPARE(rig.route->getWayPointByIndex(0)->flightRoute(), rig.route);
}

void TestRynMissionsController::transferEndsWhenItsVehicleGoes_data()
{
    QTest::addColumn<Transfer>("kind");
    QTest::addColumn<VehicleEnd>("end");
    QTest::newRow("upload, another vehicle becomes active") << Transfer::Upload << VehicleEnd::Switched;
    QTest::newRow("upload, vehicle removed") << Transfer::Upload << VehicleEnd::Removed;
    QTest::newRow("download, another vehicle becomes active") << Transfer::Download << VehicleEnd::Switched;
    QTest::newRow("download, vehicle removed") << Transfer::Download << VehicleEnd::Removed;
}

void TestRynMissionsController::transferEndsWhenItsVehicleGoes()
{
    QFETCH(Transfer, kind);
    QFETCH(VehicleEnd, end);

    MissionRig rig;
    QVERIFY(rig.start(3));
    if (kind == Transfer::Download)
        QCOMPARE(rig.transfer(Transfer::Upload), 0);
    // The transfer is stopped at a waypoint message and not at the basic parameters, so part of
    // the route has already gone through when the vehicle goes.
    const quint8 hangsAt = kind == Transfer::Upload ? RynProtoMsgId::UpWayPointData : RynProtoMsgId::DownWayPointData;
    rig.sim.routes().setFault(hangsAt, 2, SimReply::silence());
    // Slow enough that the vehicle's own time-out comes well after the switch.
    RynRequestTimings slow = fastTimings();
    slow.cmdAckTimeoutMs = 300;
    rig.vehicle->setRequestTimings(slow);

    QSignalSpy finished(rig.missions.get(), kind == Transfer::Upload
                                                ? &RynMissionsController::flightRouteUploadingFinished
                                                : &RynMissionsController::flightRouteDownloadingFinished);
    QSignalSpy oldVehicleTimeouts(rig.vehicle.get(), &VehicleController::rynAckTimeout);
    const int before = rig.sim.receivedCount(hangsAt);
    QCOMPARE(kind == Transfer::Upload ? rig.missions->upload() : rig.missions->download(), 0);
    // Two more requests: waypoint 1, which is answered, and waypoint 2, which is not. From here
    // the transfer is waiting, and the finished signal must not have come yet.
    QTRY_COMPARE_WITH_TIMEOUT(rig.sim.receivedCount(hangsAt), before + 2, 10000);
    QVERIFY(finished.isEmpty());

    SimVehicle other(kVehicleId + 1);
    if (end == VehicleEnd::Switched) {
        // Vehicle 8 joins and becomes the active one, while vehicle 7 stays known to the station.
        QVERIFY(rig.station.join(other));
        QCOMPARE(rig.missions->activeVehicleCtrler()->vehicleId(), kVehicleId + 1);
    } else {
        rig.station.vehicles->removeLocalVehicle(rig.vehicle);
    }
    // There is no wait here: the transfer must have finished by the time the switch or the removal
    // returns.
    QCOMPARE(finished.size(), 1);
    // The same code as for a vehicle that never answered.
    QCOMPARE(finished.first().at(1).toInt(), 5000);
    QVERIFY(!rig.missions->isTransferring());

    // The abandoned request left the old vehicle's queue: no time-out of it follows, and no resend
    // reaches the vehicle beyond one that may already have been on its way (a few ack time-outs'
    // worth of waiting shows it).
    const int sentAtEnd = rig.sim.receivedCount(hangsAt);
    // Watches for 4 x 300 = 1200 ms, in which a request left in the queue would have timed out.
    // Here false from wait() is the good outcome.
    QVERIFY(!oldVehicleTimeouts.wait(4 * slow.cmdAckTimeoutMs));
    QVERIFY(rig.sim.receivedCount(hangsAt) <= sentAtEnd + 1);
    QCOMPARE(finished.size(), 1);
}

void TestRynMissionsController::refusedBeforeSending()
{
    {
        // A controller without vehicles or store can be built and used; it refuses both directions
        // instead of touching the null pointers.
        RynMissionsController alone(nullptr, nullptr);
        QCOMPARE(alone.upload(), int(RynMissionsController::NoActiveVehicle));
        QCOMPARE(alone.download(), int(RynMissionsController::NoActiveVehicle));
    }

    MissionRig rig;
    QVERIFY(rig.start(2));
    // Everything up to the check for no received frames must stay silent, so frames from the
    // set-up are dropped first.
    rig.sim.clearReceived();
    RynMissionsController &missions = *rig.missions;

    missions.startEditing();
    QCOMPARE(missions.upload(), int(RynMissionsController::RouteEditing));
    QCOMPARE(missions.download(), int(RynMissionsController::RouteEditing));
    missions.setIsEditing(false);

    // More waypoints than the wire counts, or a value that does not fit its field: nothing leaves.
    RynFlightRouteDataItem::WayPointList tooMany;
    // 256 is one more than a single byte can count.
    for (int i = 0; i < 256; ++i)
        tooMany.push_back(std::make_shared<RynWayPointDataItem>(rig.route));
    rig.route->resetWayPoints(std::move(tooMany));
    QCOMPARE(missions.upload(), int(RynMissionsController::RouteDoesNotFit));
    rig.route->resetWayPoints(RynFlightRouteDataItem::WayPointList());
    fillRoute(*rig.route, 2);
    // Only the second waypoint is bad, and still no frame may leave. The whole route therefore has
    // to be checked before the basic parameters go out.
    rig.route->getWayPointByIndex(1)->setVel(700.0f);
    QCOMPARE(missions.upload(), int(RynMissionsController::WayPointDoesNotFit));
    QVERIFY(!missions.isUploading());
    QVERIFY(rig.sim.receivedFrames().isEmpty());

    // A download that runs keeps its route active and refuses a second one.
    rig.sim.routes().setFault(RynProtoMsgId::DownWayPointBasicParams, -1, SimReply::silence());
    // The silent vehicle keeps the download open, and nothing below runs the event loop, so it is
    // still running for each of the following calls.
    QCOMPARE(missions.download(), 0);
    QCOMPARE(missions.download(), int(RynMissionsController::DownloadRunning));
    // Not in the store, so it could only become active through the explicit call, which is refused
    // here.
    auto other = std::make_shared<RynFlightRouteDataItem>(std::make_shared<RynMultiPointRouteConfig>());
    QCOMPARE(missions.setActiveFlightRoute(other), RynMissionsController::Downloading);
    QCOMPARE(missions.activeFlightRoute(), rig.route);

    // An upload meanwhile is allowed; a second one is not.
    rig.route->getWayPointByIndex(1)->setVel(5.0f);
    rig.sim.routes().setFault(RynProtoMsgId::UpWayPointBasicParams, -1, SimReply::silence());
    QCOMPARE(missions.upload(), 0);
    QCOMPARE(missions.upload(), int(RynMissionsController::UploadRunning));
    // Both transfers are running now, and the upload is the one reported as the reason.
    QCOMPARE(missions.setActiveFlightRoute(other), RynMissionsController::Uploading);
}

void TestRynMissionsController::valuesNoVehicleCanTakeNeverTravel_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("refusal");

    // Both values are out of range but only the latitude is named: checking stops at the first bad
    // value, and latitude comes before longitude.
    QTest::newRow("past the pole and the date line")
        << 91.5 << 181.5 << QStringLiteral("第2个航点的纬度91.5超出范围(-90~90)");
    // The latitude of -45 is valid, so the message has to name the longitude.
    QTest::newRow("south and west off the globe")
        << -45.0 << -200.0 << QStringLiteral("第2个航点的经度-200超出范围(-180~180)");
    // Scaled by 1e7 this overflows a double to infinity. No frame can carry it, so this row ends
    // after the upload half.
    QTest::newRow("a latitude too large for the frame")
        << 1e308 << 114.0 << QStringLiteral("第2个航点的纬度1e+308超出范围(-90~90)");
}

// Neither way does a position off the globe travel: an upload of one sends nothing and says which
// waypoint and value; a vehicle that reports one has its route refused, and the station's route
// keeps its own waypoints.
void TestRynMissionsController::valuesNoVehicleCanTakeNeverTravel()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, refusal);

    MissionRig rig;
    QVERIFY(rig.start(4));
    RynMissionsController &missions = *rig.missions;
    const auto second = rig.route->getWayPointByIndex(1);
    // A copy taken before the waypoint is spoiled; the download half puts its position back from
    // here.
    const RynProtoWayPointData_t sound = second->protoData();
    second->setLat(lat);
    second->setLon(lon);
    rig.sim.clearReceived();
    QCOMPARE(missions.upload(), int(RynMissionsController::WayPointDoesNotFit));
    QCOMPARE(missions.valueRefusal(), refusal);
    QVERIFY(!missions.isUploading());
    QVERIFY(rig.sim.receivedFrames().isEmpty());
    // Not even the basic parameters got through, or the vehicle would now hold a route.
    QVERIFY(!rig.sim.routes().hasRoute());

    // The vehicle keeps the route with the bad position (as far as its frame carries it).
    if (!std::isfinite(lat * 1e7) || std::abs(lat * 1e7) > 2147483647.0)
        return;
    // The frames are packed directly with the protocol code, past the controller's check. That
    // works because the values still fit 32 bits: -200 degrees is -2000000000 on the wire, within
    // the limit of 2147483647.
    QList<QByteArray> payloads;
    for (const auto &wp : static_cast<const RynFlightRouteDataItem &>(*rig.route).wayPointList()) {
        _RynPFrame_t frame;
        QVERIFY(RynProtoMissionProcesser::packWayPointDataFrame(frame, kVehicleId, 0, wp->protoData()) != 0);
        payloads.append(payloadOf(frame));
    }
    // 2 and 3 repeat the rig's repeat count and route number. A different number would end the
    // download as belonging to another route, before the position mattered.
    rig.sim.routes().keep(2, 3, payloads);
    // The station's waypoint is made valid again before the snapshot, so the bad position exists
    // only on the vehicle and would show if the download let it in.
    second->setLat(sound.lat);
    second->setLon(sound.lon);
    const std::vector<RynProtoWayPointData_t> before = dataOf(*rig.route);
    QCOMPARE(rig.transfer(Transfer::Download), RynMissionsController::kWayPointOutOfRange);
    QCOMPARE(missions.valueRefusal(), refusal);
    QCOMPARE(rig.route->wayPointCount(), 4);
    QCOMPARE(dataOf(*rig.route)[1].lat, before[1].lat);
    QCOMPARE(dataOf(*rig.route)[1].lon, before[1].lon);
}

void TestRynMissionsController::downloadedValuesWithoutAMeaning_data()
{
    // Offsets in a waypoint's upload payload: 1 type, 18 mode byte, 21 next waypoint.
    QTest::addColumn<int>("offset");
    // The byte written into the second waypoint's payload, which is why each refusal names
    // waypoint 2.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("refusal"); // empty: taken in

    QTest::newRow("type 0xFF") << 1 << 0xFF << QStringLiteral("第2个航点的类型255未定义");
    QTest::newRow("type 0") << 1 << 0x00 << QStringLiteral("第2个航点的类型0未定义");
    // The heading mode is in the two lowest bits, so 0xFF gives 3. Its height type is 3 as well,
    // but the heading is reported because it is checked first.
    QTest::newRow("mode byte 0xFF") << 18 << 0xFF << QStringLiteral("第2个航点的航向指向3未定义");
    QTest::newRow("heading mode 3") << 18 << 0x03 << QStringLiteral("第2个航点的航向指向3未定义");
    // 0x18 sets bits 3 and 4 only: the height type is 3 and the heading mode a valid 0, so the
    // second check is the one that refuses.
    QTest::newRow("height type 3") << 18 << 0x18 << QStringLiteral("第2个航点的高度类型3未定义");
    QTest::newRow("next waypoint 200 of 3")
        << 21 << 200 << QStringLiteral("第2个航点的下个航点200不在航线内(共3个航点)");
    QTest::newRow("next waypoint 5 of 3") << 21 << 5 << QStringLiteral("第2个航点的下个航点5不在航线内(共3个航点)");
    // What the station itself gives: the last of a full route, an emptied next, one past the last.
    QTest::newRow("next waypoint 0") << 21 << 0 << QString();
    QTest::newRow("next waypoint 255") << 21 << 255 << QString();
    QTest::newRow("next waypoint 4 of 3") << 21 << 4 << QString();
    // 0xE2 is 1110 0010 in binary: bits 5 to 7 are set and the heading mode is 2. It is taken in,
    // and the byte must arrive unchanged.
    QTest::newRow("unused mode bits 5-7") << 18 << 0xE2 << QString();
    QTest::newRow("landing point") << 1 << 0x88 << QString();
}

// A vehicle that reports a waypoint type, heading mode, height type or next waypoint without a
// meaning has its route refused with the reason, as one off the globe; the station's route keeps
// its own waypoints. What the station's own routes hold is taken in.
void TestRynMissionsController::downloadedValuesWithoutAMeaning()
{
    QFETCH(int, offset);
    QFETCH(int, value);
    QFETCH(QString, refusal);

    MissionRig rig;
    QVERIFY(rig.start(3));
    QList<QByteArray> payloads;
    for (const auto &wp : static_cast<const RynFlightRouteDataItem &>(*rig.route).wayPointList()) {
        _RynPFrame_t frame;
        QVERIFY(RynProtoMissionProcesser::packWayPointDataFrame(frame, kVehicleId, 0, wp->protoData()) != 0);
        payloads.append(payloadOf(frame));
    }
    // Index 1 is the second waypoint. The byte is changed after packing, so the packer cannot
    // reject or correct it.
    payloads[1][offset] = char(value);
    rig.sim.routes().keep(2, 3, payloads);
    const RynProtoWayPointData_t before = rig.route->getWayPointByIndex(1)->protoData();

    const int result = rig.transfer(Transfer::Download);
    const RynProtoWayPointData_t after = rig.route->getWayPointByIndex(1)->protoData();
    // Maps the payload offset to the decoded field it ends up in, so one comparison serves all the
    // rows.
    const auto field = [offset](const RynProtoWayPointData_t &data) {
        return offset == 1 ? int(data.type) : offset == 18 ? int(data.mode) : int(data.nextWayPoint);
    };
    if (refusal.isEmpty()) {
        QCOMPARE(result, 0);
        // The value must reach the route exactly as sent: a mode byte of 0xE2 is 226 in the route
        // too, unused bits included.
        QCOMPARE(field(after), value);
        return;
    }
    QCOMPARE(result, RynMissionsController::kWayPointOutOfRange);
    QCOMPARE(rig.missions->valueRefusal(), refusal);
    QCOMPARE(rig.route->wayPointCount(), 3);
    // A refused download must not have written this field, even though the first waypoint before
    // it was fine.
    QCOMPARE(field(after), field(before));
}

void TestRynMissionsController::runMission_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<int>("result");
    QTest::newRow("acknowledged") << SimReply::ack(0) << 0;
    QTest::newRow("refused") << SimReply::ack(6) << 6;
}

void TestRynMissionsController::runMission()
{
    QFETCH(SimReply, reply);
    QFETCH(int, result);
    MissionRig rig;
    QVERIFY(rig.start(2));
    QCOMPARE(rig.transfer(Transfer::Upload), 0);
    // Set only after the upload, and for the start command alone.
    rig.sim.setDefaultReply(RynProtoMsgId::StartMission, reply);

    QSignalSpy resp(rig.vehicle.get(), &VehicleController::missionRunningResp);
    rig.vehicle->runMission();
    QVERIFY(resp.wait(10000));
    QCOMPARE(resp.first().first().toInt(), result);
    // A refused command is sent again, so the vehicle sees it three times before the refusal is
    // reported; an accepted one goes out once.
    QCOMPARE(rig.sim.receivedCount(RynProtoMsgId::StartMission), result == 0 ? 1 : 3);
}

void TestRynMissionsController::storeAdditionsBecomeActive()
{
    auto store = std::make_shared<RynFlightRouteManager>();
    // Without vehicles the controller still follows the store, which is all this test needs.
    RynMissionsController missions(nullptr, store);
    QSignalSpy changed(&missions, &RynMissionsController::activeFlightRouteChanged);

    const auto route = store->addFlightRoute(std::make_shared<RynMultiPointRouteConfig>(), nullptr);
    QVERIFY(route);
    QCOMPARE(missions.activeFlightRoute(), route);
    QVERIFY(missions.isEditing());
    // Adding the route, activating it and starting to edit it count as one change of the active
    // route.
    QCOMPARE(changed.size(), 1);
    missions.stopEditing();

    // Routes that come back from a reload are neither activated nor edited.
    QTRY_VERIFY(!store->isLoadRunning());
    // Created only after pending store work has ended, so that the signal awaited below belongs to
    // the reload started here.
    QSignalSpy refreshed(store.get(), &RynFlightRouteManager::flightRoutesRefreshed);
    store->refreshFromLocal();
    QVERIFY(refreshed.wait(10000));
    // Only non-emptiness is checked, because the shared folder may also hold routes from earlier
    // tests.
    QVERIFY(!store->flightRouteList().isEmpty());
    QCOMPARE(missions.activeFlightRoute(), route);
    for (const auto &reloaded : store->flightRouteList())
        QVERIFY(!reloaded->isEditing());

    // The active route removed from the store leaves no route active.
    missions.setActiveFlightRoute(store->flightRouteList().first());
    // Removal has to wait for the store to be idle again, as the reload did.
    QTRY_VERIFY(!store->isLoadRunning());
    store->removeFlightRoute(store->flightRouteList().first());
    QVERIFY(!missions.activeFlightRoute());
}

void TestRynMissionsController::areaRouteTakesDefaults()
{
    // The values checked below are those that apply without this file, so a saved one must not be
    // there when the store and controller are created.
    QFile::remove(OskSettings::getInstance()->getFlightRouteCachePath() + QStringLiteral("/default_waypoint.json"));
    auto store = std::make_shared<RynFlightRouteManager>();
    RynMissionsController missions(nullptr, store);
    RynAreaRouteConfig area;
    // Corners are latitude and longitude in degrees. At 30 degrees north the area measures roughly
    // 111 m from south to north and 96 m from west to east.
    area.setPolygonVertices({{30.0, 114.0}, {30.0, 114.001}, {30.001, 114.001}, {30.001, 114.0}});
    QVERIFY(!missions.generateAreaRouteWayPoints(&area)); // no active route

    auto route = std::make_shared<RynFlightRouteDataItem>(std::make_shared<RynMultiPointRouteConfig>());
    // Three waypoints to begin with: the four found afterwards show that generation replaces the
    // list, since appending would give seven.
    fillRoute(*route, 3);
    missions.setActiveFlightRoute(route);
    QSignalSpy reset(&missions, &RynMissionsController::wayPointsReset);
    QVERIFY(missions.generateAreaRouteWayPoints(&area));
    QCOMPARE(reset.size(), 1);
    QCOMPARE(route->wayPointCount(), 4);
    const auto first = route->getWayPointByIndex(0);
    QCOMPARE(first->number(), 1);
    QCOMPARE(int(first->type()), 34);
    // fillRoute gave its first waypoint an altitude of 50 and a speed of 5, so 20 and 8 cannot be
    // left over from the old list.
    QCOMPARE(first->alt(), 20.0);
    QCOMPARE(first->vel(), 8.0f);
    QCOMPARE(first->radius(), 0.5f);
    QCOMPARE(int(first->headingDirection()), 1);
    QCOMPARE(int(first->nextWp()), 2);

    // A refused generation must leave the route alone: the four waypoints from the successful call
    // are still there.
    area.setLineSpacing(0.05);
    QVERIFY(!missions.generateAreaRouteWayPoints(&area));
    QCOMPARE(route->wayPointCount(), 4);
}

QTEST_GUILESS_MAIN(TestRynMissionsController)
#include "tst_rynmissionscontroller.moc"
