// Zone upload against the simulated vehicle over real UDP: the bytes each frame carries, totals and
// update time, the signals of a transfer, a refused part, silence, a switch of the active vehicle,
// a send the link refuses, the zones refused before anything is sent, and the manual binding.
#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"

#include "tests/support/FastRequestTimings.h"
#include "tests/support/LogCapture.h"
#include "VelmoraVehicleSim/SimVehicleNfz.h"

#include "VelmoraCore/nfz/NfzVehicleController.h"
#include "VelmoraMaps/nfz/NfzGeo.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// The switch test gives its second vehicle the next id, 8, so the two stay distinct on one
// station.
constexpr quint8 kVehicleId = 7;
// Milliseconds, as an upper limit only: the QTRY macros return as soon as their condition holds.
// Three sends 2 s apart still fit well inside it.
constexpr int kWait = 20000;

// Low byte first whatever the host's byte order: 14 becomes 0e 00.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Negative values go out in two's complement, so southern latitudes and western longitudes need no
// separate sign.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Rounds to the nearest unit instead of cutting, since a product such as 114.1234567 x 10^7 may
// land just under the whole number. 180 degrees gives 1800000000, which still fits in an int32.
qint32 wire(double degrees)
{
    return qint32(std::llround(degrees * 1e7));
}

// Zone frame payload: number, count, then (latitude, longitude) x 10^7 per vertex.
QByteArray zonePayload(quint16 number, const QList<QPair<double, double>> &vertices)
{
    // The number is the zone's place in the upload, counted from 0, not its store id. The count is
    // a single byte, so a ring passed here may hold at most 255 vertices.
    QByteArray bytes = le16(number) + char(vertices.size());
    for (const auto &v : vertices)
        bytes += le32(wire(v.first)) + le32(wire(v.second));
    return bytes;
}

// Pairs come in as (latitude, longitude) and are written longitude first. Fifteen significant
// digits keep the seventh decimal of a coordinate, so reading the text back gives the same wire
// value.
QString ringText(const QList<QPair<double, double>> &latLng)
{
    QStringList points;
    for (const auto &p : latLng)
        points.append(QStringLiteral("[%1,%2]").arg(p.second, 0, 'g', 15).arg(p.first, 0, 'g', 15));
    return "[" + points.join(',') + "]";
}

// The number of points includes the closing one: 65 points make 64 steps of 5.625 degrees, and the
// last lands on the full turn. At least 2 points are needed, as the step divides by points - 1.
QList<QPair<double, double>> circleRing(double lat, double lng, double r, int points, bool closed)
{
    QList<QPair<double, double>> ring;
    for (int i = 0; i < points; ++i) {
        const double t = i * 2 * M_PI / (points - 1);
        ring.append({lat + r * std::cos(t), lng + r * std::sin(t)});
    }
    // Copying the first point makes both ends equal bit for bit, without relying on the sine and
    // cosine of a full turn.
    if (closed)
        ring.last() = ring.first();
    return ring;
}

// Runs counter-clockwise from the south-west corner: SW, SE, NE, NW. The frames are compared byte
// for byte, so this must stay the order in which the upload sends a box.
QList<QPair<double, double>> boxCorners(double minLat, double maxLat, double minLng, double maxLng)
{
    return {{minLat, minLng}, {minLat, maxLng}, {maxLat, maxLng}, {maxLat, minLng}};
}

// Holds negative values on both axes and a latitude of 1e-7, which is exactly one wire unit and
// leaves as 01 00 00 00.
const QList<QPair<double, double>> kTriangle{{30.5, 114.1234567}, {-33.8688197, 114.2}, {1e-7, -120.5}};

// Every zone the tests use, by id.
QByteArray storeDocument()
{
    QStringList zones;
    // The ring goes in as a JSON string, not as a nested array. It needs no escaping because it
    // holds just numbers, commas and brackets.
    const auto polygon = [&zones](int id, const QList<QPair<double, double>> &ring) {
        zones.append(QStringLiteral(R"({"id":%1,"geometry":"%2"})").arg(id).arg(ringText(ring)));
    };
    polygon(10, kTriangle);
    zones.append(R"({"id":20,"shape":0,"lat":30,"lng":120,"radius":1000})");
    // 64 distinct points and the closing one. The upload sends this ring as the four corners of
    // its box, not as 65 vertices.
    polygon(30, circleRing(22.5, 113.9, 0.01, 65, true));
    // 255 vertices is the most a one-byte count can carry; zone 60 below has one more.
    polygon(40, circleRing(10, 10, 0.5, 255, false));
    polygon(50, {{1, 1}, {2, 2}});
    polygon(60, circleRing(10, 10, 0.5, 256, false));
    zones.append(
        R"({"id":70,"shape":0,"lat":30,"lng":120,"radius":0,"bboxMinLat":2,"bboxMaxLat":1,"bboxMinLng":3,"bboxMaxLng":4})");
    // The box reaches 5000 / 111320 = 0.0449 degrees north of the centre, so its top lies near
    // 90.0448 although the centre itself is a valid latitude.
    zones.append(R"({"id":90,"shape":0,"lat":89.9999,"lng":0,"radius":5000})");
    return ("[" + zones.join(',') + "]").toUtf8();
}

// The zones of storeDocument, and zone 80 with a vertex beyond latitude 90. A zone document with
// such a zone is refused whole by the store, so it is published as records: one that reached the
// store another way is still refused by the upload.
bool loadStore(NfzZoneManager &store)
{
    if (!store.reloadFromJsonUtf8(storeDocument()))
        return false;
    // Works on a copy of the published records and publishes a new list, so a reader still holding
    // the earlier snapshot sees no change.
    auto zones = std::make_shared<std::vector<NfzRecord>>(*store.snapshot());
    NfzRecord offTheGlobe;
    offTheGlobe.id = 80;
    offTheGlobe.ring = {{95, 10}, {80, 11}, {80, 9}};
    offTheGlobe.minLat = 80;
    offTheGlobe.maxLat = 95;
    offTheGlobe.minLng = 9;
    offTheGlobe.maxLng = 11;
    zones->push_back(offTheGlobe);
    store.publishZones(std::move(zones));
    // Eight zones from the document and zone 80; any other count means a record was dropped or
    // merged.
    return store.zoneCount() == 9;
}

// The sequence of signals a transfer gives, as text.
struct TransferLog
{
    // The connected lambdas keep a pointer to this log, so it must stay where it was built for as
    // long as the controller can emit.
    explicit TransferLog(NfzVehicleController &c)
    {
        const auto ids = [](const std::vector<qint64> &v) {
            QStringList s;
            for (qint64 id : v)
                s.append(QString::number(id));
            return s.join(',');
        };
        QObject::connect(&c, &NfzVehicleController::uploadStarted, &c,
                         [this, ids](const std::vector<qint64> &v) { events.append("started " + ids(v)); });
        QObject::connect(&c, &NfzVehicleController::transferProgress, &c,
                         [this](int percent) { events.append(QStringLiteral("progress %1").arg(percent)); });
        // The flag prints as 1 or 0: a good upload of zone 20 reads "finished 1 0 20", a time-out
        // "finished 0 5000 20".
        QObject::connect(&c, &NfzVehicleController::uploadFinished, &c,
                         [this, ids](bool ok, int code, const std::vector<qint64> &v) {
                             events.append(QStringLiteral("finished %1 %2 ").arg(ok).arg(code) + ids(v));
                         });
        QObject::connect(&c, &NfzVehicleController::manualBindFinished, &c, [this](bool ok, int code) {
            events.append(QStringLiteral("bind finished %1 %2").arg(ok).arg(code));
        });
    }
    QStringList events;
};

// Keeps the order of arrival and counts resends, so one list shows both the sequence and the
// number of tries. Frames of other kinds are skipped.
QList<int> nfzIdsAt(const SimVehicle &sim)
{
    QList<int> ids;
    for (const auto &frame : sim.receivedFrames()) {
        if (frame->msg_id == RynProtoMsgId::NfzTotalCount || frame->msg_id == RynProtoMsgId::NfzZoneData
            || frame->msg_id == RynProtoMsgId::NfzUpdateTime)
            ids.append(frame->msg_id);
    }
    return ids;
}

} // namespace

class TestNfzVehicleController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void uploadOnTheWire();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void refusedWithoutVehicleOrStore();
    void refusedPartEndsTheUpload();
    void silentVehicleTimesOut();
    void vehicleSwitchAbortsAndStopsTheFrames();
    void refusedSendLeavesNothingQueued();
    void manualBind();

private:
    // A station, one simulated vehicle discovered on it, and the store of storeDocument.
    struct Setup
    {
        // Members are destroyed in reverse order, so the recorder goes before the simulated
        // vehicle it points to, and the station goes last.
        TestStation station;
        SimVehicle sim{kVehicleId};
        SimNfzRecorder recorder{&sim};
        std::shared_ptr<VehicleController> vehicle;
        std::shared_ptr<NfzZoneManager> store = std::make_shared<NfzZoneManager>();
    };
    // Gives false at the first step that fails. Tests must stop then, because the vehicle pointer
    // and the zones may be missing.
    bool start(Setup &s);

    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
};

void TestNfzVehicleController::init()
{
    // The capture is shared by all tests of the class; without this, counts of a log line would
    // include those of earlier tests.
    m_log.clear();
}

bool TestNfzVehicleController::start(Setup &s)
{
    if (!s.station.openUdp() || !s.station.startSim(s.sim))
        return false;
    s.vehicle = s.station.discover(s.sim);
    return s.vehicle && loadStore(*s.store);
}

// The four zones give 3 + 4 + 4 + 3 = 14 vertices: two triangles and two boxes. Zone 10 is named
// twice and is sent twice, so duplicates are kept and numbered separately.
void TestNfzVehicleController::uploadOnTheWire()
{
    Setup s;
    QVERIFY(start(s));
    NfzVehicleController nfz(s.station.vehicles.get(), s.store);
    TransferLog log(nfz);
    QSignalSpy done(&s.recorder, &SimNfzRecorder::uploadCompleted);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // A return of 0 only says that the upload has begun. Its outcome comes later through
    // uploadFinished, once the event loop has run.
    QCOMPARE(nfz.uploadZonesByIds({10, 20, 30, 10}), 0);
    QVERIFY(nfz.isTransferring());
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 4, kWait);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // Progress goes straight from 0 to 100; accepted parts in between give no signal of their own.
    QCOMPARE(log.events,
             (QStringList{"started 10,20,30,10", "progress 0", "progress 100", "finished 1 0 10,20,30,10"}));
    QVERIFY(!nfz.isTransferring());
    QCOMPARE(m_log.count("NfzVehicleController: started upload of 4 NFZ zones, 14 total vertices", spdlog::level::info),
             1);

    // Totals once (the parent frame itself never leaves), each zone in id order, then the time.
    QCOMPARE(nfzIdsAt(s.sim), (QList<int>{0x10, 0x11, 0x11, 0x11, 0x11, 0x12}));
    QCOMPARE(payloadOf(*s.sim.receivedFrames(0x10).first()), le16(4) + le16(14));

    const NfzRecord circle = *s.store->findById(20);
    double minLat = 0, maxLat = 0, minLng = 0, maxLng = 0;
    nfzgeo::bboxFromCircle(30, 120, 1000, minLat, maxLat, minLng, maxLng);
    // A circle's box reaches radius / 111320 degrees north of its centre, here about 0.00898.
    QVERIFY(std::abs(maxLat - 30 - 1000 / 111320.0) < 1e-12);
    QCOMPARE(boxCorners(circle.minLat, circle.maxLat, circle.minLng, circle.maxLng),
             boxCorners(minLat, maxLat, minLng, maxLng));
    const NfzRecord sixtyFour = *s.store->findById(30);
    const QList<QByteArray> expected{
        zonePayload(0, kTriangle),
        zonePayload(1, boxCorners(minLat, maxLat, minLng, maxLng)),
        zonePayload(2, boxCorners(sixtyFour.minLat, sixtyFour.maxLat, sixtyFour.minLng, sixtyFour.maxLng)),
        zonePayload(3, kTriangle),
    };
    // The id list checked above has four 0x11 entries, so the indexes used in the loop exist.
    const auto zoneFrames = s.sim.receivedFrames(0x11);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(payloadOf(*zoneFrames.at(i)).toHex(' '), expected.at(i).toHex(' '));
    // Spelled out once: 30.5, 114.1234567 and -33.8688197 as the vehicle reads them.
    QCOMPARE(payloadOf(*zoneFrames.at(0)).left(3 + 12).toHex(), QByteArray("00000340ee2d1287db05443b07d0eb"));

    QCOMPARE(done.size(), 1);
    const SimNfzRecorder::Upload upload = *s.recorder.lastUpload();
    QCOMPARE(upload.zoneCount, quint16(4));
    QCOMPARE(upload.vertexCount, quint16(14));
    QCOMPARE(upload.zones.size(), 4);
    QCOMPARE(upload.zones.at(2).rawVertices.size(), 4);
    const RynProtoNfzUpdateTime_t &t = upload.updateTime;
    const QDateTime stamped(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    // The stamp holds whole seconds: one made at 10.7 s reads 10 and would seem earlier than an
    // exact start time. The window therefore opens a second early and drops its milliseconds.
    QVERIFY2(stamped >= before.addMSecs(-before.time().msec()) && stamped <= after,
             qPrintable(stamped.toString(Qt::ISODate)));
}

// Return codes in these rows: 3 for an empty list, 4 for an id the store lacks, 5 for geometry or
// a size that cannot be sent. An empty warning text means that no log line is checked.
void TestNfzVehicleController::refusedBeforeSending_data()
{
    QTest::addColumn<std::vector<qint64>>("ids");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("warning");

    QTest::newRow("empty list") << std::vector<qint64>{} << 3 << QString();
    // Zone 10 is valid, yet one unknown id refuses the whole list, so nothing is sent in part.
    QTest::newRow("an id not in the store")
        << std::vector<qint64>{10, 99} << 4 << "NfzVehicleController: zone id 99 not found in cache";
    QTest::newRow("ring of two points") << std::vector<qint64>{10, 50} << 5
                                        << "NfzVehicleController: invalid geometry for zone id 50";
    QTest::newRow("ring of 256 points is refused, not cut")
        << std::vector<qint64>{60} << 5
        << "NfzVehicleController: zone id 60 has 256 vertices, more than a zone frame carries (255)";
    QTest::newRow("circle of an inverted box and radius 0")
        << std::vector<qint64>{70} << 5 << "NfzVehicleController: invalid geometry for zone id 70";
    QTest::newRow("polygon beyond latitude 90")
        << std::vector<qint64>{80} << 5 << "NfzVehicleController: zone id 80 has a vertex outside latitude";
    QTest::newRow("circle whose box passes the pole")
        << std::vector<qint64>{90} << 5 << "NfzVehicleController: zone id 90 has a vertex outside latitude";
    // Each zone passes its own limit of 255; only the sum is too large. Cut to 16 bits, 65539
    // would reach the vehicle as 3.
    std::vector<qint64> many(257, 40); // 257 x 255 = 65535 vertices, then one circle more
    many.push_back(20);
    QTest::newRow("65539 vertices in all")
        << many << 5 << "NfzVehicleController: total vertex count 65539 exceeds U16 max";
}

void TestNfzVehicleController::refusedBeforeSending()
{
    QFETCH(std::vector<qint64>, ids);
    QFETCH(int, code);
    QFETCH(QString, warning);

    Setup s;
    QVERIFY(start(s));
    NfzVehicleController nfz(s.station.vehicles.get(), s.store);
    TransferLog log(nfz);
    QCOMPARE(nfz.uploadZonesByIds(ids), code);
    QVERIFY(!nfz.isTransferring());
    QVERIFY(log.events.isEmpty());
    if (!warning.isEmpty())
        QCOMPARE(m_log.count(warning, spdlog::level::warn), 1);
    // Nothing was queued either: a valid upload starts at once.
    QCOMPARE(nfz.uploadZonesByIds({10}), 0);
    // A single zone frame after a full transfer shows that no zone of the refused list was sent
    // ahead of this one.
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 4, kWait);
    QCOMPARE(s.sim.receivedCount(0x11), 1);
}

void TestNfzVehicleController::refusedWithoutVehicleOrStore()
{
    MultiVehicleManager empty(nullptr);
    auto store = std::make_shared<NfzZoneManager>();
    QVERIFY(loadStore(*store));
    NfzVehicleController noVehicle(&empty, store);
    QCOMPARE(noVehicle.uploadZonesByIds({10}), 1);
    QCOMPARE(noVehicle.bindManualZone({}), 1);
    // Counted before the next controller is tried, so the line comes from noVehicle's upload
    // alone; its refused binding adds none.
    QCOMPARE(m_log.count("NfzVehicleController: upload failed, no active vehicle", spdlog::level::warn), 1);
    NfzVehicleController noManager(nullptr, store);
    QCOMPARE(noManager.uploadZonesByIds({10}), 1);

    Setup s;
    QVERIFY(start(s));
    NfzVehicleController nfz(s.station.vehicles.get(), s.store);
    // The test drops the last owner of the store. The answer 4 shows that the controller does not
    // keep the zones alive, so their owner must outlive the uploads.
    s.store.reset();
    QCOMPARE(nfz.uploadZonesByIds({10}), 4);
    QCOMPARE(m_log.count("NfzVehicleController: zone manager unavailable", spdlog::level::warn), 1);
}

void TestNfzVehicleController::refusedPartEndsTheUpload()
{
    Setup s;
    QVERIFY(start(s));
    s.sim.setDefaultReply(0x11, SimReply::ack(3, le16(0))); // the result, then the zone number
    NfzVehicleController nfz(s.station.vehicles.get(), s.store);
    TransferLog log(nfz);

    QCOMPARE(nfz.uploadZonesByIds({10, 20}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 4, kWait);
    // The closing 3 is the vehicle's own result passed on, not the 3 that uploadZonesByIds returns
    // for an empty list. Progress is set back to 0 before the end signal.
    QCOMPARE(log.events, (QStringList{"started 10,20", "progress 0", "progress 0", "finished 0 3 10,20"}));
    QCOMPARE(m_log.count("NfzVehicleController: NFZ upload failed at cmd 0x11, ret=3", spdlog::level::warn), 1);
    // The first zone was tried three times (two resends) and nothing came after it.
    QCOMPARE(nfzIdsAt(s.sim), (QList<int>{0x10, 0x11, 0x11, 0x11}));
    QVERIFY(s.recorder.uploads().isEmpty());
    QVERIFY(!nfz.isTransferring());
}

void TestNfzVehicleController::silentVehicleTimesOut()
{
    Setup s;
    QVERIFY(start(s));
    // Totals and zone are accepted and only the final time frame goes unanswered; the upload still
    // counts as failed as a whole.
    s.sim.setDefaultReply(0x12, SimReply::silence());
    NfzVehicleController nfz(s.station.vehicles.get(), s.store);
    TransferLog log(nfz);

    QCOMPARE(nfz.uploadZonesByIds({20}), 0);
    // Two resends 2 s apart, then the time-out: the real figures.
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), 4, 30000);
    QCOMPARE(log.events, (QStringList{"started 20", "progress 0", "progress 0", "finished 0 5000 20"}));
    QCOMPARE(s.sim.receivedCount(0x12), 3);
    QCOMPARE(m_log.count("NfzVehicleController: NFZ upload timeout at cmd 0x12", spdlog::level::warn), 1);
}

void TestNfzVehicleController::vehicleSwitchAbortsAndStopsTheFrames()
{
    Setup s;
    QVERIFY(start(s));
    s.vehicle->setRequestTimings(fastRequestTimings());
    // Silence keeps the first zone frame in flight, so the switch finds a transfer that is really
    // running.
    s.sim.setDefaultReply(0x11, SimReply::silence());
    NfzVehicleController nfz(s.station.vehicles.get(), s.store);
    TransferLog log(nfz);

    QCOMPARE(nfz.uploadZonesByIds({10, 20}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(s.sim.receivedCount(0x11), 1, kWait);
    QCOMPARE(nfz.uploadZonesByIds({20}), 2); // the running one goes on
    // The refused second upload adds no signal; its caller learns of it from the return value 2
    // alone.
    QCOMPARE(log.events.size(), 2);

    // A second vehicle joins and becomes the active one.
    SimVehicle other(kVehicleId + 1);
    SimNfzRecorder otherRecorder(&other);
    QVERIFY(s.station.join(other));
    // A switch ends the transfer with its own code, -2102, by the time the join has returned,
    // without waiting for an acknowledgement to run out.
    QCOMPARE(log.events, (QStringList{"started 10,20", "progress 0", "progress 0", "finished 0 -2102 10,20"}));
    QVERIFY(!nfz.isTransferring());

    // The old vehicle's queue let the request go: no resend after the 2 s acknowledgement wait.
    // (A loaded machine may have resent once before the switch; counted from the switch on.)
    QTest::qWait(300);
    const int sentBeforeSwitch = s.sim.receivedCount(0x11);
    // Longer than one acknowledgement wait, so a request still queued for the old vehicle would
    // show up as one more frame.
    QTest::qWait(int(NfzVehicleController::kAckTimeoutMs) + 600);
    QCOMPARE(s.sim.receivedCount(0x11), sentBeforeSwitch);

    // The controller follows the new vehicle.
    QCOMPARE(nfz.uploadZonesByIds({20}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(otherRecorder.uploads().size(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(log.events.last(), QStringLiteral("finished 1 0 20"), kWait);
    QCOMPARE(s.sim.receivedCount(0x11), sentBeforeSwitch);
}

void TestNfzVehicleController::refusedSendLeavesNothingQueued()
{
    Setup s;
    QVERIFY(start(s));
    NfzVehicleController nfz(s.station.vehicles.get(), s.store);
    TransferLog log(nfz);
    // The vehicle is already known when the link closes, so the upload passes the check for an
    // active vehicle and fails at the send. Both cases return 1; the log line tells them apart.
    s.station.linkManager->closeUdpSocketLink();
    QTRY_VERIFY_WITH_TIMEOUT(!s.station.linkManager->udpSocketLinkIsOpen(), kWait);

    QCOMPARE(nfz.uploadZonesByIds({10}), 1);
    QVERIFY(!nfz.isTransferring());
    QCOMPARE(log.events, (QStringList{"started 10", "progress 0"})); // no end signal after a refusal
    QCOMPARE(m_log.count("NfzVehicleController: sendRynPFrameReq failed for NFZ upload", spdlog::level::warn), 1);

    // With the link back, a request left in the queue would be resent once its wait ran out.
    QVERIFY(s.station.openUdp());
    QTest::qWait(int(NfzVehicleController::kAckTimeoutMs) + 800);
    QCOMPARE(s.sim.receivedCount(0x10), 0);
    QCOMPARE(log.events.size(), 2);
}

void TestNfzVehicleController::manualBind()
{
    Setup s;
    QVERIFY(start(s));
    NfzVehicleController nfz(s.station.vehicles.get(), s.store);
    TransferLog log(nfz);
    QSignalSpy started(&nfz, &NfzVehicleController::manualBindStarted);

    // (latitude, longitude) in; the binding puts longitude first.
    std::array<RynProtoNfzVertex_t, 4> vertices{};
    const double lat[4] = {30.1, 30.1, 30.2, 30.2};
    const double lng[4] = {120.1, 120.2, 120.2, 120.1};
    // The first field, the vertex number, is left at 0; the numbers 1 to 4 that arrive are filled
    // in by the controller.
    for (int i = 0; i < 4; ++i)
        vertices[size_t(i)] = {0, lat[i], lng[i]};
    QCOMPARE(nfz.bindManualZone(vertices), 0);
    QCOMPARE(started.size(), 1);
    // Upload and binding share one running transfer, so either keeps the other out with code 2.
    QCOMPARE(nfz.uploadZonesByIds({10}), 2);
    QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{"bind finished 1 0"}, kWait);

    QCOMPARE(s.recorder.manualBinds().size(), 1);
    const SimNfzRecorder::ManualBind bind = s.recorder.manualBinds().first();
    QCOMPARE(bind.leadByte, quint8(1));
    QCOMPARE(bind.numbers, (QList<quint8>{1, 2, 3, 4}));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(bind.rawCoords.at(i), qMakePair(wire(lng[i]), wire(lat[i])));

    // coord1 is the latitude. A value of 91 is refused with 5 before any frame leaves, so the
    // vehicle still has just the first binding.
    vertices[2].coord1 = 91.0;
    QCOMPARE(nfz.bindManualZone(vertices), 5);
    QCOMPARE(s.recorder.manualBinds().size(), 1);
}

// The sockets need an event loop but no window, hence the main function without a GUI. The moc
// file is included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestNfzVehicleController)
#include "tst_nfzvehiclecontroller.moc"
