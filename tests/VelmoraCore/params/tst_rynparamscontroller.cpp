/*
 * Drives a vehicle's parameter controller against a simulated vehicle over UDP, and against a
 * local HTTP server for the vehicle code. Each test builds a Fixture, which discovers the vehicle,
 * takes the controller from it and shortens the waits; ready() must be checked before use.
 * SimParamStore supplies the payloads that reads return and keeps what writes deliver, while
 * recordResponses turns the controller's signals into text that can be compared in order.
 * Settings, HTTP server and main log capture are shared by the whole class, so tests that count
 * log lines or requests clear them first.
 */
#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"

#include "tests/support/FastRequestTimings.h"
#include "tests/support/LogCapture.h"
#include "VelmoraVehicleSim/SimParamStore.h"
#include "tests/support/TestHttpServer.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/params/RynBasicParamsDataItem.h"
#include "VelmoraCore/params/RynFixedPosCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynFixedStabCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynParamsController.h"
#include "VelmoraCore/params/RynParamsDataElement.h"
#include "VelmoraCore/params/RynPosCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynResParamsDataItem.h"
#include "VelmoraCore/params/RynStabCtrlParamsDataItem.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraHttp/VelmoraHttp.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets SimReply be a column of a data table. It has to stand outside any namespace and ahead of
// the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(SimReply)

namespace {

constexpr quint8 kVehicleId = 7;
constexpr int kWait = 10000;
// Short enough for unanswered requests to end quickly, long enough for a loaded machine.
constexpr quint32 kAckTimeoutMs = 300;

// Keeps the low 16 bits, so it serves signed and unsigned fields alike: -1 gives ff ff, and so
// does 65535.
QByteArray le16(int value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    return bytes;
}

// The bytes pass through quint8 first, because a plain char above 0x7f could be sign-extended and
// spoil the high byte. The result is signed: ff ff reads as -1. Both bytes must exist.
int readLe16(const QByteArray &bytes, int offset)
{
    return qint16(quint16(quint8(bytes.at(offset))) | quint16(quint8(bytes.at(offset + 1))) << 8);
}

// Gains 1..20 as x0.01 wire values: first + i.
QByteArray gainPayload(int first)
{
    // Twenty gains of two bytes make 40 bytes. A first value of 100 gives 1.00 up to 1.19, and
    // 65516 ends exactly on 65535, the top of an unsigned 16-bit field.
    QByteArray payload;
    for (int i = 0; i < 20; ++i)
        payload += le16(first + i);
    return payload;
}

// The same answer to a request and to each of its resends.
void pushForEverySend(SimVehicle &sim, quint8 msgId, const SimReply &reply)
{
    // One reply more than the number of resends, because the first send uses one too. With fewer,
    // a late resend would get the simulated vehicle's usual answer and change the outcome.
    for (int i = 0; i <= RynParamsController::kMaxResendCount; ++i)
        sim.pushReply(msgId, reply);
}

// A parameter controller of a vehicle found by heartbeat over real UDP, against a simulated vehicle
// that keeps what is written into it.
struct Fixture
{
    // Returns early when the link, the simulated vehicle or the discovery fails. params then stays
    // null, which is what ready() reports.
    Fixture()
    {
        if (!station.openUdp() || !station.startSim(sim))
            return;
        vehicle = station.discover(sim);
        if (!vehicle)
            return;
        vehicle->setRequestTimings(fastRequestTimings());
        params = vehicle->paramsCtrler();
        // Both waits are shortened before anything is requested, so an unanswered request with all
        // its resends ends well inside kWait.
        params->setRequestTimeouts(kAckTimeoutMs, kAckTimeoutMs);
        vehicle->setOskConsole(console);
    }

    bool ready() const { return params != nullptr; }

    // Order matters here: the store is built from the address of sim, and the station, declared
    // first, is destroyed last.
    TestStation station;
    SimVehicle sim{kVehicleId};
    SimParamStore *store = new SimParamStore(&sim);
    std::shared_ptr<RecordingConsole> console = std::make_shared<RecordingConsole>();
    std::shared_ptr<VehicleController> vehicle;
    std::shared_ptr<RynParamsController> params;
};

// Every response of a parameter controller, as "signal(args)".
QStringList *recordResponses(RynParamsController *params)
{
    // The list lives on the heap and is deleted when the controller is destroyed. The returned
    // pointer is therefore good only while the controller exists, and callers must not delete it.
    auto *events = new QStringList;
    QObject::connect(params, &QObject::destroyed, [events] { delete events; });
    // Builds one slot per signal. It keeps the name as a bare pointer, so only string literals or
    // other lasting text may be passed.
    const auto one = [events](const char *name) {
        return [events, name](int value) { *events << QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(value); };
    };
    const auto two = [events](const char *name) {
        return [events, name](int a, int b) {
            *events << QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(a).arg(b);
        };
    };
    QObject::connect(params, &RynParamsController::basicParamsReadResp, one("basicRead"));
    QObject::connect(params, &RynParamsController::basicParamsWriteResp, one("basicWrite"));
    QObject::connect(params, &RynParamsController::stabCtrlParamsReadResp, one("stabRead"));
    QObject::connect(params, &RynParamsController::stabCtrlParamsWriteResp, one("stabWrite"));
    QObject::connect(params, &RynParamsController::posCtrlParamsReadResp, one("posRead"));
    QObject::connect(params, &RynParamsController::resParamsReadResp, one("resRead"));
    QObject::connect(params, &RynParamsController::resParamsWriteResp, one("resWrite"));
    QObject::connect(params, &RynParamsController::fixedStabCtrlParamsReadResp, one("fixedStabRead"));
    QObject::connect(params, &RynParamsController::fixedPosCtrlParamsReadResp, one("fixedPosRead"));
    QObject::connect(params, &RynParamsController::resetAllParamsResp, one("resetAll"));
    // The first number is the calibration step, the second its result: "acc(3,0)" is step 3
    // accepted.
    QObject::connect(params, &RynParamsController::caliAccMeterResp, two("acc"));
    QObject::connect(params, &RynParamsController::caliMagCompassResp, two("mag"));
    QObject::connect(params, &RynParamsController::vehicleCodeReadResp, one("codeRead"));
    QObject::connect(params, &RynParamsController::vehicleCodeWriteResp, one("codeWrite"));
    // The first number is the overall result, the second the code from the backend:
    // "codeReset(6,200)" means the backend gave a code and the vehicle refused it.
    QObject::connect(params, &RynParamsController::vehicleCodeResetResp, two("codeReset"));
    QObject::connect(params, &RynParamsController::vehicleMqttActivated,
                     [events](bool on) { *events << QStringLiteral("mqtt(%1)").arg(on); });
    return events;
}

// TeleRequest frames are left out, so the exact lists in the tests compare the remaining frames
// alone.
QList<int> msgIdsOf(const QList<std::shared_ptr<_RynPFrame_t>> &frames)
{
    QList<int> ids;
    for (const auto &frame : frames) {
        if (frame->msg_id != RynProtoMsgId::TeleRequest)
            ids.append(frame->msg_id);
    }
    return ids;
}

} // namespace

// One vehicle's parameter controller against the simulated vehicle over real UDP: reads decoded
// into the items, writes with their wire bytes, every write, reset, calibration step and code
// request ending in exactly one answer, values refused before they leave, the vehicle-id change,
// and the vehicle code with a local backend.
class TestRynParamsController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void aliveVehicleHasEverySetAndItsCodeRead();
    void codeWithControlCharactersIsLoggedEscaped();
    void writeCarriesScaledValuesAndReadsBack();
    void writeOutcomes_data();
    void writeOutcomes();
    void valuesOutsideTheWireAreNeverSent_data();
    void valuesOutsideTheWireAreNeverSent();
    void resetAll_data();
    void resetAll();
    void calibrationWalks();
    void vehicleIdChangeLeadsToMigration_data();
    void vehicleIdChangeLeadsToMigration();
    void codeIsActivatedForALoggedInUser();
    void codeReset_data();
    void codeReset();

private:
    // Only declared here and defined further down; the nested type is complete before makeBackend
    // creates one.
    struct Backend;
    std::unique_ptr<Backend> makeBackend();

    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    TestHttpServer m_server;
    QTemporaryDir m_dir;
};

void TestRynParamsController::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    // Cache and user settings go to a temporary directory, so a run neither reads nor changes the
    // settings of the machine. This must precede setValue, which writes into the store set up
    // here.
    OskSettings::getInstance()->init(m_dir.filePath(QStringLiteral("cache")), m_dir.filePath(QStringLiteral("user")));
    // Set once for all tests, ahead of any backend client, so that the clients of makeBackend talk
    // to the local server.
    OskSettings::getInstance()->setValue(OskServerConfig::kKeyBackendBaseUrl, m_server.url("/app"));
    m_server.route(
        "POST", "/app/account/login",
        TestHttpServer::Response::json(R"({"code":200,"data":{"uid":"u-5","token":"tk-5","teamCode":"T5"}})"));
    m_server.route("GET", "/app/account/user-profile", TestHttpServer::Response::json(R"({"code":200})"));
    m_server.route("POST", "/app/vehicle/activate-mqtt", TestHttpServer::Response::json(R"({"code":200})"));
}

void TestRynParamsController::aliveVehicleHasEverySetAndItsCodeRead()
{
    Fixture f;
    QVERIFY(f.ready());
    // Starts from the store's own payload and replaces two fields, so the vehicle id and version
    // keep the values checked at the end.
    QByteArray basic = f.store->readPayload(RynProtoMsgId::BasicParams);
    basic.replace(0, 2, le16(123));   // ahrsX 1.23
    basic.replace(24, 2, le16(1250)); // maxHorSpeed 12.5
    f.store->setReadPayload(RynProtoMsgId::BasicParams, basic);
    f.store->setReadPayload(RynProtoMsgId::StabilizeCtrlParams, gainPayload(100));
    f.store->setReadPayload(RynProtoMsgId::PosCtrlParams, gainPayload(200));
    // The tenth gain is 300 + 9 = 309, the 3.09 expected of rpKf further down.
    f.store->setReadPayload(RynProtoMsgId::FixedStabilizeCtrlParams, gainPayload(300));
    // 65516 + 19 = 65535: the last gain only reads as 655.35 if the field is taken as unsigned.
    f.store->setReadPayload(RynProtoMsgId::FixedPosCtrlParams, gainPayload(65516)); // velZD 655.35
    QByteArray res = le16(-1);                                                      // res0 -0.01
    // With res0 these 38 bytes fill 40, the space of twenty 16-bit values, so res20 starts at
    // offset 40. Its bytes 40 e2 01 00 are 0x0001e240 = 123456. The 36 bytes after it bring the
    // payload to 80.
    res += QByteArray(38, '\0');
    res += QByteArray::fromHex("40e20100"); // res20 1234.56
    res += QByteArray(36, '\0');
    f.store->setReadPayload(RynProtoMsgId::ResParams, res);
    f.store->setReadPayload(RynProtoMsgId::VehicleCode, "VLM-0000000000000042");
    QStringList *events = recordResponses(f.params.get());

    // No read is asked for by name: the change to state 2 makes the controller fetch the six
    // parameter sets and then the vehicle code.
    f.vehicle->handleTeleDataReportStateChanged(2);
    QVERIFY(f.params->batchReadingParams());
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 7, kWait);

    // The order is fixed, with the vehicle code last, and seven frames for seven answers show that
    // nothing was resent.
    QCOMPARE(msgIdsOf(f.sim.receivedFrames()), (QList<int>{0x01, 0x02, 0x03, 0x0F, 0x04, 0x05, 0x0E}));
    QCOMPARE(*events, (QStringList{"basicRead(0)", "stabRead(0)", "posRead(0)", "resRead(0)", "fixedStabRead(0)",
                                   "fixedPosRead(0)", "codeRead(0)"}));
    QVERIFY(!f.params->batchReadingParams());
    const auto basicItem = f.params->basicParamsDataItem();
    QCOMPARE(basicItem->ahrsX(), 1.23f);
    QCOMPARE(basicItem->maxHorSpeed(), 12.5f);
    QCOMPARE(basicItem->vehicleId(), kVehicleId);
    QCOMPARE(basicItem->version(), QStringLiteral("V2.9.1"));
    QCOMPARE(f.params->stabCtrlParamsDataItem()->rollP(), 1.0f);
    QCOMPARE(f.params->stabCtrlParamsDataItem()->yawRateD(), 1.19f);
    QCOMPARE(f.params->posCtrlParamsDataItem()->posXP(), 2.0f);
    QCOMPARE(f.params->fixedStabCtrlParamsDataItem()->rpKf(), 3.09f);
    QCOMPARE(f.params->fixedPosCtrlParamsDataItem()->velZD(), 655.35f);
    QCOMPARE(f.params->resParamsDataItem()->res0(), -0.01f);
    // Compared as a double: a 32-bit count of hundredths can have more digits than a float holds.
    QCOMPARE(f.params->resParamsDataItem()->res20(), 1234.56);
    QCOMPARE(f.params->resParamsDataItem()->res20Element()->value(), QStringLiteral("1234.56"));
    QCOMPARE(f.params->vehicleCode(), QStringLiteral("VLM-0000000000000042"));
    // The controller hands the code on to the vehicle as well, so both must agree after a read.
    QCOMPARE(f.vehicle->vehicleCode(), QStringLiteral("VLM-0000000000000042"));
    QCOMPARE(VehicleUtil::getParamsCtrler(f.vehicle), f.params);
    QVERIFY(!VehicleUtil::getParamsCtrler(nullptr));
    QCOMPARE(f.console->sent.first().text, QStringLiteral("读取基本参数"));
    QCOMPARE(f.console->received.first().text, QStringLiteral("读取    基本参数"));
}

void TestRynParamsController::writeCarriesScaledValuesAndReadsBack()
{
    Fixture f;
    QVERIFY(f.ready());
    const auto item = f.params->basicParamsDataItem();
    item->setAhrsX(1.234f);
    item->setAhrsZ(-0.5f);
    item->setMaxHorSpeed(12.5f);
    // The id the vehicle already has, so this write is not taken for a change of id.
    item->setVehicleId(kVehicleId);
    item->setWorkMode(2);
    item->setProtocolType(5);
    QSignalSpy written(f.params.get(), &RynParamsController::basicParamsWriteResp);

    f.params->writeBasicParams();
    QVERIFY(written.wait(kWait));
    QCOMPARE(written.first().first().toInt(), 0);

    const QByteArray wire = f.store->lastWrite(RynProtoMsgId::BasicParams);
    QCOMPARE(wire.size(), 42);
    QCOMPARE(readLe16(wire, 0), 123); // 1.234 m as centimetres
    // -0.5 m is -50 cm in one signed byte. That range ends at 127, which is why 1.5 m is refused
    // in a later test.
    QCOMPARE(qint8(wire.at(4)), qint8(-50));
    // The layouts for reading and writing differ: this speed sits at offset 18 when written and at
    // 24 when read. Offsets must not be carried over from one to the other.
    QCOMPARE(readLe16(wire, 18), 1250);          // maxHorSpeed, 6 bytes before its read offset
    QCOMPARE(quint8(wire.at(22)), quint8(0x52)); // protocol type high nibble, work mode low
    QCOMPARE(quint8(wire.at(27)), kVehicleId);

    // The write changed nothing in the item; a read brings the vehicle's values.
    item->setAhrsX(9.0f);
    QSignalSpy read(f.params.get(), &RynParamsController::basicParamsReadResp);
    f.params->readBasicParams();
    QVERIFY(read.wait(kWait));
    QCOMPARE(read.first().first().toInt(), 0);
    // Reads 1.23, not the 1.234 set at first, since the wire carries whole centimetres. It also
    // replaces the 9.0 that was set but never written.
    QCOMPARE(item->ahrsX(), 1.23f);
    QCOMPARE(item->version(), QStringLiteral("V2.9.1"));
}

void TestRynParamsController::writeOutcomes_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<int>("result");
    // The level is compared only when it is 0 or more; -1 leaves the console unchecked.
    QTest::addColumn<int>("consoleLevel");

    QTest::newRow("refused with 4") << SimReply::ack(4) << 4 << int(KovLogError);
    // An answer of the wrong size has its own result, apart from a refusal and from a time-out,
    // even though the vehicle did reply.
    QTest::newRow("answer of 3 bytes each time")
        << SimReply::wrongLength(3) << int(VehicleCmdResult::WrongLength) << int(KovLogError);
    QTest::newRow("never answered") << SimReply::silence() << int(VehicleCmdResult::Timeout) << -1;
}

void TestRynParamsController::writeOutcomes()
{
    QFETCH(SimReply, reply);
    QFETCH(int, result);
    QFETCH(int, consoleLevel);

    Fixture f;
    QVERIFY(f.ready());
    pushForEverySend(f.sim, RynProtoMsgId::StabilizeCtrlParams, reply);
    f.params->stabCtrlParamsDataItem()->setRollP(1.5f);
    QStringList *events = recordResponses(f.params.get());

    f.params->writeStabCtrlParams();
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 1, kWait);
    QCOMPARE(events->first(), QStringLiteral("stabWrite(%1)").arg(result));
    // Resends and late answers never make a second one.
    QVERIFY(!QTest::qWaitFor([&] { return events->size() > 1; }, int(4 * kAckTimeoutMs)));
    // A failed write leaves the edited value in the item, so it can be sent again without being
    // typed in anew.
    QCOMPARE(f.params->stabCtrlParamsDataItem()->rollP(), 1.5f);
    if (consoleLevel >= 0) {
        QCOMPARE(f.console->received.last().level, KovLogLevel(consoleLevel));
        QCOMPARE(f.console->received.last().text, QStringLiteral("写入    M姿态参数"));
    }
}

void TestRynParamsController::valuesOutsideTheWireAreNeverSent_data()
{
    // The number picks the case in the switch of the test, so rows and cases have to be changed
    // together.
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("abortText");

    // 700 x 100 = 70000, more than 16 bits can hold.
    QTest::newRow("max horizontal speed 700 m/s") << 0 << "abort basic params write";
    // 1.5 m is 150 cm, above the 127 of a signed byte.
    QTest::newRow("IMU offset z 1.5 m in an int8 of cm") << 1 << "abort basic params write";
    // One step above the highest gain: 655.36 x 100 = 65536, which would wrap to 0 in 16 bits.
    QTest::newRow("gain 655.36") << 2 << "abort stabilize params write";
    QTest::newRow("negative gain") << 3 << "abort fixed position params write";
    QTest::newRow("wire gain 65536") << 4 << "abort stabilize params write";
    QTest::newRow("wire res20 beyond int32") << 5 << "abort reserved params write";
}

void TestRynParamsController::valuesOutsideTheWireAreNeverSent()
{
    QFETCH(int, group);
    QFETCH(QString, abortText);

    Fixture f;
    QVERIFY(f.ready());
    QStringList *events = recordResponses(f.params.get());
    // The capture is shared by the class and several rows expect the same text, so lines of
    // earlier rows must go before counting.
    m_log.clear();
    switch (group) {
    case 0:
        f.params->basicParamsDataItem()->setMaxHorSpeed(700.0f);
        f.params->writeBasicParams();
        break;
    case 1:
        f.params->basicParamsDataItem()->setAhrsZ(1.5f);
        f.params->writeBasicParams();
        break;
    case 2:
        f.params->stabCtrlParamsDataItem()->setYawRateD(655.36f);
        f.params->writeStabCtrlParams();
        break;
    case 3:
        f.params->fixedPosCtrlParamsDataItem()->setPosXP(-0.01f);
        f.params->writeFixedPosCtrlParams();
        break;
    // Here the wire values are passed directly and no item scales them. The check must cover this
    // overload too, because its fields are wide enough to hold values the frame cannot carry.
    case 4: {
        RynProtoAttitudeGainWire_t wire;
        wire.rollP = 65536;
        f.params->writeStabCtrlParams(wire);
        break;
    }
    case 5: {
        RynProtoResParamsWire_t wire;
        // 2^31 = 2147483648, one more than an int32 can hold; the field itself is 64 bits wide.
        wire.res20 = qint64(1) << 31;
        f.params->writeResParams(wire);
        break;
    }
    }
    QCOMPARE(m_log.count(abortText), 1);
    // A read sent behind it is the first frame the vehicle sees.
    QSignalSpy read(f.params.get(), &RynParamsController::resParamsReadResp);
    f.params->readResParams();
    QVERIFY(read.wait(kWait));
    QCOMPARE(msgIdsOf(f.sim.receivedFrames()), QList<int>{RynProtoMsgId::ResParams});
    // The refused write gives no response signal at all, so code waiting for a write answer would
    // get none from it; the log line is the trace it leaves.
    QCOMPARE(*events, QStringList{"resRead(0)"});
}

void TestRynParamsController::resetAll_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("restored");

    QTest::newRow("accepted") << SimReply() << 0 << true;
    // The vehicle replied but gave no result byte. This is reported as NoResult and must not pass
    // for success.
    QTest::newRow("acknowledged without result byte")
        << SimReply::data(QByteArray()) << int(VehicleCmdResult::NoResult) << false;
    QTest::newRow("refused") << SimReply::ack(2) << 2 << false;
    QTest::newRow("never answered") << SimReply::silence() << int(VehicleCmdResult::Timeout) << false;
}

void TestRynParamsController::resetAll()
{
    QFETCH(SimReply, reply);
    QFETCH(int, result);
    QFETCH(bool, restored);

    Fixture f;
    QVERIFY(f.ready());
    // The default SimReply stands for the store's own handling.
    if (QTest::currentDataTag() != QByteArray("accepted"))
        pushForEverySend(f.sim, RynProtoMsgId::ResetAllParams, reply);
    // Filled with 0x11 beforehand, so zeros afterwards can only come from a reset the vehicle
    // carried out.
    f.store->setReadPayload(RynProtoMsgId::ResParams, QByteArray(80, '\x11'));
    QStringList *events = recordResponses(f.params.get());

    f.params->resetAllParams();
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 1, kWait);
    QCOMPARE(events->first(), QStringLiteral("resetAll(%1)").arg(result));
    // Watches for four acknowledgement waits, 1200 ms. qWaitFor gives true as soon as a second
    // answer appears, so false means there was just one.
    QVERIFY(!QTest::qWaitFor([&] { return events->size() > 1; }, int(4 * kAckTimeoutMs)));
    QCOMPARE(f.store->readPayload(RynProtoMsgId::ResParams) == QByteArray(80, '\0'), restored);
}

void TestRynParamsController::calibrationWalks()
{
    Fixture f;
    QVERIFY(f.ready());
    QStringList *events = recordResponses(f.params.get());

    // Accelerometer: start, the six positions, finish; the compass waits meanwhile.
    for (int step = 1; step <= 8; ++step) {
        // Steps run from 1 for the start over 2 to 7 for the positions to 8 for the finish. Each
        // waits for the answer to the one before.
        QCOMPARE(f.params->calibrateAccMeter(RynProtoAccMeterCalibrateStep(step)), RynParamsEnums::Ok);
        // Tried while step 1 is still unanswered: repeating it and starting the compass are both
        // refused through the return value. Neither adds an event, or the count below would be
        // off.
        if (step == 1) {
            QCOMPARE(f.params->calibrateAccMeter(RYNPROTO_ACC_CALI_STEP_START), RynParamsEnums::FailedCannotRepeat);
            QCOMPARE(f.params->calibrateMagCompass(RYNPROTO_MAG_CALI_STEP_START),
                     RynParamsEnums::CaliMagComOpRet::FailedOtherCaliRunning);
        }
        QTRY_COMPARE_WITH_TIMEOUT(events->size(), step, kWait);
        QCOMPARE(events->last(), QStringLiteral("acc(%1,0)").arg(step));
    }
    // The accepted last step returns the walk to 0, which leaves the way open for the compass.
    QCOMPARE(f.params->accMeterCaliStep(), 0);
    const auto steps = f.sim.receivedFrames(RynProtoMsgId::AccMeterCalibrate);
    // Eight frames for eight steps: the two refused calls sent nothing.
    QCOMPARE(steps.size(), 8);
    QCOMPARE(int(steps.last()->data[0]), 8);

    // Compass: a step the vehicle never answers ends in 5000 and leaves the walk where it was;
    // a reset lets the other calibration start.
    events->clear();
    QCOMPARE(f.params->calibrateMagCompass(RYNPROTO_MAG_CALI_STEP_START), RynParamsEnums::CaliMagComOpRet::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 1, kWait);
    // Changed only after the start was acknowledged, so the walk is under way when the vehicle
    // falls silent.
    f.sim.setDefaultReply(RynProtoMsgId::MagCompassCalibrate, SimReply::silence());
    QCOMPARE(f.params->calibrateMagCompass(RYNPROTO_MAG_CALI_STEP_HORIZONTAL), RynParamsEnums::CaliMagComOpRet::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 2, kWait);
    QCOMPARE(*events, (QStringList{"mag(1,0)", "mag(2,5000)"}));
    QCOMPARE(f.params->magComCaliStep(), 2);
    QCOMPARE(f.params->magComCaliRet(), 5000);
    // No request is pending any more, yet the unfinished compass walk still blocks the
    // accelerometer. A failed step does not free it; the reset below does.
    QCOMPARE(f.params->calibrateAccMeter(RYNPROTO_ACC_CALI_STEP_START), RynParamsEnums::FailedOtherCaliRunning);
    f.params->resetCaliMagCom();
    QCOMPARE(f.params->magComCaliStep(), 0);

    // A refused step is answered with the vehicle's result after the resends.
    events->clear();
    // Set as the default reply rather than queued, so every resend of the step is refused as well.
    f.sim.setDefaultReply(RynProtoMsgId::AccMeterCalibrate, SimReply::ack(5, QByteArray(1, '\x01')));
    QCOMPARE(f.params->calibrateAccMeter(RYNPROTO_ACC_CALI_STEP_START), RynParamsEnums::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(events->size(), 1, kWait);
    QCOMPARE(*events, QStringList{"acc(1,5)"});
    QCOMPARE(f.params->accMeterCaliRet(), 5);
    // The refused start leaves the walk at step 1, not back at 0, just as the time-out left the
    // compass at 2.
    QCOMPARE(f.params->accMeterCaliStep(), 1);
}

void TestRynParamsController::vehicleIdChangeLeadsToMigration_data()
{
    QTest::addColumn<int>("newId");
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("new id 9 accepted")
        << 9 << SimReply() << "<Params> vehicle_id migration: old_id=7, new_id=9, checking MultiVehicleManager";
    QTest::newRow("same id") << int(kVehicleId) << SimReply() << "basic_data vehicle_id unchanged (7)";
    QTest::newRow("new id refused") << 9 << SimReply::ack(8) << "(vehicle_id migration skipped)";
}

void TestRynParamsController::vehicleIdChangeLeadsToMigration()
{
    QFETCH(int, newId);
    QFETCH(SimReply, reply);
    QFETCH(QString, logLine);

    Fixture f;
    QVERIFY(f.ready());
    // One queued refusal is enough, as the write reports the vehicle's 8 from it. Accepted rows
    // leave the answer to the store.
    if (reply.result != 0)
        f.sim.pushReply(RynProtoMsgId::BasicParams, reply);
    f.params->basicParamsDataItem()->setVehicleId(quint8(newId));
    QSignalSpy written(f.params.get(), &RynParamsController::basicParamsWriteResp);
    m_log.clear();

    f.params->writeBasicParams();
    QVERIFY(written.wait(kWait));
    QCOMPARE(written.first().first().toInt(), int(reply.result));
    QCOMPARE(m_log.count(logLine), 1);
    // Byte 27 of the written frame is the vehicle id. The new id travels in the payload while the
    // vehicle is still addressed under its old one.
    QCOMPARE(f.sim.receivedFrames(RynProtoMsgId::BasicParams).last()->data[27], quint8(newId));
    if (reply.result == 0 && newId != kVehicleId) {
        // Removal needs the application's vehicle manager, which the vehicle reaches through its
        // application controller; a vehicle made without one keeps going under its old id.
        QCOMPARE(m_log.count("multiVehicleMgr is null, cannot removeLocalVehicle for vehicle_id migration "
                             "(old_id=7, new_id=9)"),
                 1);
    }
    // Holds for each of the three rows: the station keeps the vehicle under id 7 even when it has
    // accepted 9.
    QCOMPARE(f.station.vehicles->findVehicleControllerById(kVehicleId), f.vehicle);
}

// A backend client started on the local server, in a tool box, with a login manager.
struct TestRynParamsController::Backend
{
    // The configuration as the program reads it, pointed at the local server by initTestCase.
    struct Config : OskServerConfig
    {};
    // Declared before the tool box, which is given its address, so the configuration is created
    // first and destroyed last of the two.
    Config config;
    std::shared_ptr<OskToolBox> toolBox = std::make_shared<OskToolBox>(&config);
    QTemporaryDir dir;
    // Empty until makeBackend fills it, because the login manager needs the HTTP client of the
    // finished tool box.
    std::shared_ptr<OskLoginManager> login;
};

std::unique_ptr<TestRynParamsController::Backend> TestRynParamsController::makeBackend()
{
    auto backend = std::make_unique<Backend>();
    // The two need each other: the login manager is built on the tool box's HTTP client, then the
    // tool box is initialised with the login manager. The steps cannot be swapped.
    backend->login = std::make_shared<OskLoginManager>(backend->toolBox->http(), backend->dir.path());
    backend->toolBox->initWith(backend->login);
    return backend;
}

void TestRynParamsController::codeWithControlCharactersIsLoggedEscaped()
{
    Fixture f;
    QVERIFY(f.ready());
    // The length is given because the code holds a zero byte; without it the array would end after
    // "VLM". All 20 bytes count, control characters included.
    const QByteArray code("VLM\0\x1b[31mA\r\nB-000001", 20);
    f.store->setReadPayload(RynProtoMsgId::VehicleCode, code);
    QSignalSpy read(f.params.get(), &RynParamsController::vehicleCodeReadResp);
    LogCapture log;
    f.params->readVehicleCode();
    QVERIFY(read.wait(kWait));
    QCOMPARE(read.first().first().toInt(), int(VehicleCmdResult::Ok));

    // One line, whole, with every control character written out; the code itself stays as sent.
    QCOMPARE(log.matching(QStringLiteral("vehicleCode=")),
             QStringList{QStringLiteral("<Params> handle read vehicleCode, "
                                        "vehicleCode=VLM\\x00\\x1b[31mA\\r\\nB-000001")});
    QCOMPARE(f.params->vehicleCode(), QString::fromUtf8(code));
}

void TestRynParamsController::codeIsActivatedForALoggedInUser()
{
    Fixture f;
    QVERIFY(f.ready());
    const auto backend = makeBackend();
    // The controller needs both: the tool box for requests to the backend, the login manager to
    // notice a login.
    f.params->setToolBox(backend->toolBox);
    f.params->setLoginManager(backend->login);
    f.store->setReadPayload(RynProtoMsgId::VehicleCode, "VLM-0000000000000077");
    // The first read finds no answer: the code stays empty until a login reads it again.
    pushForEverySend(f.sim, RynProtoMsgId::VehicleCode, SimReply::silence());
    QStringList *events = recordResponses(f.params.get());
    // The server is shared by the class, so earlier activations must be dropped before counting
    // this one.
    m_server.clearRequests();

    f.vehicle->handleTeleDataReportStateChanged(2);
    // 5000 comes only after the first send and all its resends have used up the queued silences;
    // the next read then gets the store's answer.
    QTRY_VERIFY_WITH_TIMEOUT(events->contains(QStringLiteral("codeRead(5000)")), kWait);
    QVERIFY(f.params->vehicleCode().isEmpty());

    // Nothing else asks for the code again: the login alone sets off a new read, and the
    // activation follows once the code is known.
    backend->login->loginPassword(QStringLiteral("pilot"), QStringLiteral("pw"), VelmoraAccountEnums::Personal);
    QTRY_VERIFY_WITH_TIMEOUT(events->contains(QStringLiteral("mqtt(1)")), kWait);

    QCOMPARE(f.params->vehicleCode(), QStringLiteral("VLM-0000000000000077"));
    QVERIFY(f.vehicle->vehicleCodeIsActive());
    const auto activations = m_server.requests("/app/vehicle/activate-mqtt");
    // Reading the code and logging in lead to one activation request, not one for each.
    QCOMPARE(activations.size(), 1);
    QVERIFY(activations.first().body.contains("\"vehicleCode\":\"VLM-0000000000000077\""));
}

void TestRynParamsController::codeReset_data()
{
    QTest::addColumn<QByteArray>("backendAnswer");
    QTest::addColumn<SimReply>("vehicleAnswer");
    QTest::addColumn<QString>("response");
    // Tells whether the new code is sent to the vehicle, not whether it is accepted: the row in
    // which the vehicle refuses has true here.
    QTest::addColumn<bool>("written");

    // Exactly 20 characters. The last row drops one digit, leaving 19, and the code is then
    // refused before it reaches the vehicle.
    const QByteArray generated = R"({"code":200,"data":{"code":"VLM-NEW-000000000099"}})";
    QTest::newRow("generated and acknowledged") << generated << SimReply() << "codeReset(0,200)" << true;
    QTest::newRow("vehicle refuses the code") << generated << SimReply::ack(6) << "codeReset(6,200)" << true;
    // When the backend gives no usable code the result is 5001, and the second number keeps its
    // answer: 40001 here, but 200 in the rows whose code is absent or too short.
    QTest::newRow("backend refuses") << QByteArray(R"({"code":40001})") << SimReply() << "codeReset(5001,40001)"
                                     << false;
    QTest::newRow("answer without a code")
        << QByteArray(R"({"code":200,"data":{}})") << SimReply() << "codeReset(5001,200)" << false;
    QTest::newRow("code of 19 characters") << QByteArray(R"({"code":200,"data":{"code":"VLM-NEW-00000000009"}})")
                                           << SimReply() << "codeReset(5001,200)" << false;
}

void TestRynParamsController::codeReset()
{
    QFETCH(QByteArray, backendAnswer);
    QFETCH(SimReply, vehicleAnswer);
    QFETCH(QString, response);
    QFETCH(bool, written);

    Fixture f;
    QVERIFY(f.ready());
    const auto backend = makeBackend();
    f.params->setToolBox(backend->toolBox);
    m_server.route("POST", "/app/vehicle/generate-code", TestHttpServer::Response::json(backendAnswer));
    QStringList *events = recordResponses(f.params.get());
    GenerateVehicleCodeReq request;
    request.supplierCode = "S1";

    // A vehicle that is not alive is refused before the backend is asked.
    m_server.clearRequests();
    f.params->resetVehicleCode(request);
    // The answer is given within the call itself. The 0 in second place stands where a backend
    // code would be, as none was asked for.
    QCOMPARE(*events, QStringList{"codeReset(-2004,0)"});
    events->clear();

    f.vehicle->handleTeleDataReportStateChanged(2);
    QTRY_VERIFY_WITH_TIMEOUT(events->contains(QStringLiteral("codeRead(0)")), kWait);
    // The answers of the reads that start when the vehicle comes alive would otherwise mix with
    // those of the reset.
    events->clear();
    // Queued after the code has been read, so that the refusal meets the write. A single reply is
    // enough, since the refused code is not sent again.
    if (vehicleAnswer.result != 0)
        f.sim.pushReply(RynProtoMsgId::VehicleCode, vehicleAnswer);
    const QString before = f.params->vehicleCode();
    f.params->resetVehicleCode(request);
    QTRY_VERIFY_WITH_TIMEOUT(events->contains(response), kWait);
    QVERIFY(!QTest::qWaitFor([&] { return events->filter(QStringLiteral("codeReset")).size() > 1; },
                             int(4 * kAckTimeoutMs)));
    // The count starts before the first, refused call, so 1 also proves that this call never
    // reached the backend.
    QCOMPARE(m_server.requestCount("/app/vehicle/generate-code"), 1);

    const bool accepted = response == QStringLiteral("codeReset(0,200)");
    // One frame is the read made when the vehicle came alive; the second, if there is one, is the
    // write of the new code.
    QCOMPARE(f.sim.receivedFrames(RynProtoMsgId::VehicleCode).size(), written ? 2 : 1);
    // The known code changes only after the vehicle has accepted the new one. On any failure the
    // earlier code stays in use.
    QCOMPARE(f.params->vehicleCode(), accepted ? QStringLiteral("VLM-NEW-000000000099") : before);
    // The controller is given no login manager in this test, yet an accepted code still becomes
    // active and is announced.
    QCOMPARE(f.params->vehicleCodeIsActive(), accepted);
    QCOMPARE(events->contains(QStringLiteral("mqtt(1)")), accepted);
    if (accepted)
        QCOMPARE(f.store->readPayload(RynProtoMsgId::VehicleCode), QByteArray("VLM-NEW-000000000099"));
}

// Timers and sockets run on the event loop this main function provides, and no display is needed.
QTEST_GUILESS_MAIN(TestRynParamsController)
#include "tst_rynparamscontroller.moc"
