/*
 * Runs simulated vehicles against the station and checks what telemetry turns into: requests on a
 * timer, frames decoded into items and elements, reports to the views, alerts, plot points, loss
 * counts and recorded rows. Many tests share one station, one tool box and vehicle 7, so each
 * leaves the request interval at 200 ms and the simulator silent for the next. Tests that need a
 * recording of their own start another simulator with another id and remove its vehicle, which
 * closes the file. Decoding and file writing lag behind sending, so results are mostly awaited
 * with a time limit.
 */
#include "VelmoraCore/alert/VehicleAlertController.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTelePlotsManager.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/RynLinkLossStats.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"
#include "tests/support/FifoWatchdog.h"
#include "VelmoraVehicleSim/HealthyFlightStatus.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/SocatPty.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using VehiclePtr = std::shared_ptr<VehicleController>;
using SimSetter = std::function<void(SimVehicle &)>;
using Expected = QMap<int, QString>; // element id -> displayValue

// Other ids are derived from this one: 8 is a foreign sender, and 9 and up are extra vehicles. The
// recorder test has the resulting 9 written out in its file name pattern, so the two must change
// together.
constexpr quint8 kVehicleId = 7;

// Waits until the controller reports a change of the item with this frame command.
bool waitForItem(RynTelemetryController &tele, short command, int timeoutMs = 10000)
{
    // The spy sees only reports from here on. Call this straight after sending, before any other
    // event processing could deliver the report unseen.
    QSignalSpy changed(&tele, &RynTelemetryController::teleDataChanged);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // One turn can report several items, so all records are searched before they are cleared.
        // The short waits of 200 ms keep the time limit in force when unrelated items keep
        // arriving.
        for (const auto &args : std::as_const(changed)) {
            const auto item = args.at(0).value<std::shared_ptr<RynTeleBaseDataItem>>();
            if (item && item->dataCommand() == command)
                return true;
        }
        changed.clear();
        changed.wait(200);
    }
    return false;
}

// A final newline leaves an empty last piece, which is dropped so that the size is the number of
// rows: "a\nb\n" gives 2. A file that cannot be opened gives the same empty list as an empty one.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A flight time as the flight status shows it: h:mm:ss.
QString durationText(quint32 seconds)
{
    // Hours are neither padded nor wrapped at a day, while minutes and seconds take two digits:
    // 3725 gives 1:02:05 and 90000 gives 25:00:00.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// For a writer that must never write into a FIFO: a writer that does blocks once the pipe is full,
// for ever. After a while this plays the reader (drains every FIFO given), so such a test fails on
// its time bound instead of hanging.
class FifoDrain
{
public:
    // The paths are complete before the thread starts and are not changed afterwards, so they need
    // no lock. With an empty list the thread merely sleeps until it is told to stop.
    FifoDrain(const QStringList &fifos, std::chrono::milliseconds patience)
    {
        for (const QString &fifo : fifos)
            m_paths.push_back(QFile::encodeName(fifo));
        m_thread = std::thread([this, patience] {
            const auto start = std::chrono::steady_clock::now();
            // The patience is slept in steps of 20 ms so that the destructor does not have to sit
            // out the rest of it.
            while (!m_done.load() && std::chrono::steady_clock::now() - start < patience)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            char buffer[65536];
            while (!m_done.load()) {
                for (const QByteArray &path : m_paths) {
                    // O_NONBLOCK lets the open succeed without a writer and the read return on an
                    // empty pipe. A blocking call here could keep the thread from ever seeing
                    // m_done, and the join would hang.
                    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    // The read gives 0 when no writer is left and -1 when the pipe is empty; both
                    // end the loop. A single byte is enough to prove that somebody wrote into the
                    // FIFO.
                    while (::read(fd, buffer, sizeof buffer) > 0)
                        m_drained.store(true);
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoDrain()
    {
        // The flag has to be set before the join, since the thread leaves its loops only on it.
        m_done.store(true);
        m_thread.join();
    }
    bool drained() const { return m_drained.load(); }

private:
    std::vector<QByteArray> m_paths;
    std::atomic<bool> m_done{false};
    // Stays true once set, so it can be asked at the end of a test.
    std::atomic<bool> m_drained{false};
    std::thread m_thread;
};

// The columns of the recording in file order: the time, then blocks of 15, 20, 16, 24, 21 and 30,
// which makes 127 cells. Later tests find a cell by adding up the blocks before it, so a column
// added here shifts those sums and the 127 too.
QString expectedTitle()
{
    QStringList cells = {"时间"};
    cells << "x轴角速度"
          << "y轴角速度"
          << "z轴角速度"
          << "x轴加速度"
          << "y轴加速度"
          << "z轴加速度"
          << "x轴磁场强度"
          << "y轴磁场强度"
          << "z轴磁场强度"
          << "滚转角"
          << "俯仰角"
          << "航向角"
          << "磁航向"
          << "气压高度"
          << "预留";
    cells << "home纬度"
          << "home经度"
          << "纬度"
          << "经度"
          << "高度"
          << "北向相对距离"
          << "东向相对距离"
          << "相对高度"
          << "北向速度"
          << "东向速度"
          << "天向速度"
          << "融合北向相对距离"
          << "融合东向相对距离"
          << "融合相对高度"
          << "融合北向速度"
          << "融合东向速度"
          << "融合天向速度"
          << "双天线航向"
          << "单点卫星数"
          << "差分卫星数";
    cells << "期望北向位置"
          << "期望东向位置"
          << "期望高度"
          << "期望北向速度"
          << "期望东向速度"
          << "期望垂向速度"
          << "期望滚转角"
          << "期望俯仰角"
          << "期望航向角"
          << "期望滚转角速率"
          << "期望俯仰角速率"
          << "期望偏航角速率"
          << "滚转通道输出控制量"
          << "俯仰通道输出控制量"
          << "航向通道输出控制量"
          << "油门通道输出控制量";
    // Eight channels and the sixteen motors below make the block of 24.
    cells << "副翼"
          << "升降舵"
          << "油门"
          << "方向舵"
          << "mode"
          << "aux1"
          << "aux2"
          << "aux3";
    for (int i = 1; i <= 16; ++i)
        cells << QStringLiteral("电机%1").arg(i);
    // This block starts at cell 1 + 15 + 20 + 16 + 24 = 76. The supply voltage is 8 further on and
    // the total flight time 17 further on, the two offsets the recorder tests use.
    cells << "飞行模式"
          << "飞行状态"
          << "遥控器状态"
          << "定位状态"
          << "定向状态"
          << "链路状态"
          << "解锁状态"
          << "电池状态"
          << "飞控供电电压"
          << "工作状态"
          << "IMU传感器状态"
          << "方向角传感器状态"
          << "GNSS HDOP"
          << "GNSS VDOP"
          << "GNSS定位状态"
          << "组合导航状态"
          << "应急保护"
          << "累计飞行时间"
          << "本次飞行时间"
          << "预计剩余飞行时间"
          << "起飞项检查";
    for (int i = 0; i < 30; ++i)
        cells << QStringLiteral("res%1").arg(i);
    return cells.join(QLatin1Char('\t'));
}

} // namespace

// Lets the two types travel through the test data table, which stores its cells by metatype.
Q_DECLARE_METATYPE(SimSetter)
Q_DECLARE_METATYPE(Expected)

// The telemetry of a vehicle over the real path: a simulated vehicle on loopback UDP, the
// station's link manager, frame router and vehicle manager, and the tool box's timer tasks.
class TestRynTelemetryController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void requestFrameAndPeriod();
    void decodes_data();
    void decodes();
    void comprehensiveUpdatesFiveItemsWithoutRow();
    void framesOfOthersChangeNothing();
    void burstReachesAlertsAndPlotsFrameByFrame();
    void viewsHearOncePerTurnFromEveryVehicle();
    void lostAndAliveAgain();
    void silentVehicleIsAskedOnceASecond_data();
    void silentVehicleIsAskedOnceASecond();
    void intervalBounds();
    void withoutToolBoxStaysDisabled();
    void windowsCountActiveAndSilent();
    void lossOverASilenceCountsEveryPeriod();
    void recorderWritesBatchesAndClosesComplete();
    void recorderOnAFullDiskKeepsWholeRowsAndSaysSo();
    void recorderWritesOnlyItsOwnFile_data();
    void recorderWritesOnlyItsOwnFile();
    void impossibleFiguresAreUnknownButRecorded();
    void serialLinkDecodes();

private:
    VehiclePtr discover(SimVehicle &sim);

    // Shared with the stations, whose vehicles run their request timers on it, so it is the last
    // to go.
    std::shared_ptr<OskToolBox> m_box;
    std::unique_ptr<TestStation> m_station;
    std::unique_ptr<SimVehicle> m_sim;
    VehiclePtr m_vehicle;
    QString m_userData;
};

void TestRynTelemetryController::initTestCase()
{
    // The recordings go to the flightData folder below this path, and the recorder tests build the
    // names they expect from it.
    m_userData = QDir::homePath() + QStringLiteral("/Documents/TamrOsk Files");
    OskSettings::getInstance()->init(QDir::homePath() + QStringLiteral("/cache"), m_userData);
    m_box = std::make_shared<OskToolBox>(OskServerConfig::getInstance());
    // No login is needed here, only the box's timer tasks, so the login manager is null.
    m_box->initWith(std::shared_ptr<OskLoginManager>());

    m_station = std::make_unique<TestStation>();
    // The box has to be in place before a vehicle is discovered. A controller made without one
    // cannot start its request timer, and the last check of this function would fail.
    m_station->vehicles->setToolBox(m_box);
    QVERIFY(m_station->openUdp());
    m_sim = std::make_unique<SimVehicle>(kVehicleId);
    QVERIFY2(m_station->startSim(*m_sim), qPrintable(m_sim->errorString()));
    m_vehicle = discover(*m_sim);
    QVERIFY(m_vehicle);
    QVERIFY(m_vehicle->teleCtrler());
    QVERIFY(m_vehicle->teleCtrler()->teleReqEnabled());
}

void TestRynTelemetryController::cleanupTestCase()
{
    // This reference goes first so that the station's end can really drop the vehicle. The box is
    // released after everything that runs timers on it. Resetting a null pointer does nothing, so
    // this also works when initTestCase stopped halfway.
    m_vehicle.reset();
    m_station.reset();
    m_sim.reset();
    if (m_box)
        m_box->release();
    m_box.reset();
}

VehiclePtr TestRynTelemetryController::discover(SimVehicle &sim)
{
    return m_station->discover(sim);
}

void TestRynTelemetryController::requestFrameAndPeriod()
{
    // The request is the unnumbered 0x20 from the station with an empty payload.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::TeleRequest) >= 1, 10000);
    const auto first = m_sim->receivedFrames(RynProtoMsgId::TeleRequest).first();
    QCOMPARE(first->tx_id, quint8(0x81));
    QCOMPARE(first->rx_id, kVehicleId);
    QCOMPARE(first->seq, quint8(0));
    QCOMPARE(first->len, quint16(0));

    // Arrivals over a second while the vehicle answers: the default period is 200 ms, a 500 ms
    // period sends fewer.
    m_sim->setAnswerTelemetryRequests(true);
    // The timing below holds only for a vehicle that answers; a silent one is asked about once a
    // second whatever its interval.
    QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->alive(), 10000);
    QElapsedTimer timer;
    m_sim->clearReceived();
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::TeleRequest) >= 6, 10000);
    // Six arrivals span five periods, 5 x 200 = 1000 ms, however soon the first one comes after
    // the clearing. The bound of 900 leaves 100 ms for jitter.
    QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));

    m_vehicle->setTeleReqInterval(500);
    QCOMPARE(m_vehicle->teleReqInterval(), 500);
    m_sim->clearReceived();
    timer.restart();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedCount(RynProtoMsgId::TeleRequest) >= 3, 10000);
    // Three arrivals span two periods of 500 ms, again 1000 ms. Had the old 200 ms stayed in
    // force, they would be in after 600 ms at the latest.
    QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
    m_vehicle->setTeleReqInterval(RynTelemetryController::kDefaultReqIntervalMs);
    m_sim->setAnswerTelemetryRequests(false);
    // No answer is left on its way to the tests that send frames of their own.
    QTRY_VERIFY_WITH_TIMEOUT(!m_vehicle->teleCtrler()->currentTeleFrameRecvOk(), 10000);
}

// Each row holds a frame id, a setter that loads one record into the simulator, and the texts
// wanted afterwards by element id. The setter is a function because every frame has its own record
// type while a column has just one. The ids of the six items start at 1, 100, 200, 300, 400 and
// 500. Signs and decimals are mixed so that a wrong scale or signedness shows up in the text.
void TestRynTelemetryController::decodes_data()
{
    QTest::addColumn<quint8>("msgId");
    QTest::addColumn<SimSetter>("record");
    QTest::addColumn<Expected>("expected");

    QTest::newRow("0x21 attitude") << quint8(0x21) << SimSetter([](SimVehicle &sim) {
        RynProtoAhrsData_t r;
        r.gyro_x = 12.34f;
        r.acc_z = -9.81f;
        r.mag_x = -320;
        r.mag_z = 410;
        r.roll = 1.23f;
        r.pitch = -5.68f;
        r.yaw = -12.3f;
        r.mag_yaw = 278.9f;
        r.pres_alt = -45.6f;
        r.res0 = -321;
        sim.setTelemetryRecord(r);
    }) << Expected{{1, "12.34"},  {6, "-9.81"},  {7, "-320"},   {9, "410"},    {10, "1.23"},
                   {11, "-5.68"}, {12, "-12.3"}, {13, "278.9"}, {14, "-45.6"}, {15, "-321"}};

    // Coordinates show eight decimals, so 31.1234567 comes back as 31.12345670, while heights and
    // speeds show two and the heading one.
    QTest::newRow("0x22 position") << quint8(0x22) << SimSetter([](SimVehicle &sim) {
        RynProtoPosData_t r;
        r.home_lat = 30.5;
        r.home_lon = -114.25;
        r.lat = 31.1234567;
        r.lon = 121.7654321;
        r.alt = 52.34;
        r.rtk_up = -3.5;
        r.north_spd = -1.25f;
        r.ekf_up = 7.77;
        r.rtk_yaw = 181.5f;
        r.pos_sat_num = 18;
        r.rtk_sat_num = 25;
        sim.setTelemetryRecord(r);
    }) << Expected{{100, "30.50000000"}, {101, "-114.25000000"},
                   {102, "31.12345670"}, {103, "121.76543210"},
                   {104, "52.34"},       {107, "-3.50"},
                   {108, "-1.25"},       {113, "7.77"},
                   {117, "181.5"},       {118, "18"},
                   {119, "25"}};

    QTest::newRow("0x23 set points") << quint8(0x23) << SimSetter([](SimVehicle &sim) {
        RynProtoTargetStabilizeData_t r;
        r.target_north_pos = 12.5;
        r.target_alt = -0.25;
        r.target_ver_vel = 1.5f;
        r.target_yaw = 270.4f;
        r.target_roll_rate = -3.2f;
        r.throttle_out = 55.5f;
        sim.setTelemetryRecord(r);
    }) << Expected{{200, "12.50"}, {202, "-0.25"}, {205, "1.50"}, {208, "270.4"}, {209, "-3.2"}, {215, "55.5"}};

    // 65535 is the top of an unsigned 16-bit value; read as signed it would show as -1. The motors
    // follow the eight channels from id 308, so motor_out[15] is 308 + 15 = 323.
    QTest::newRow("0x24 remote control") << quint8(0x24) << SimSetter([](SimVehicle &sim) {
        RynProtoRCData_t r;
        r.aileron = 1500;
        r.aux3 = 2000;
        r.motor_out[0] = 1100;
        r.motor_out[15] = 65535;
        sim.setTelemetryRecord(r);
    }) << Expected{{300, "1500"}, {307, "2000"}, {308, "1100"}, {323, "65535"}};

    QTest::newRow("0x25 flight status")
        << quint8(0x25) << SimSetter([](SimVehicle &sim) {
               RynProtoFlightStatusData_t r;
               r.flight_mode = 3;
               r.flight_state = 3;
               r.rc_state = 1;
               r.position_state = 3;
               r.heading_state = 1;
               r.link_state = 1;
               r.armed_state = 1;
               // Shown as critically low, and also the state whose alert decodes() looks for after
               // this row.
               r.battery_state = 2;
               r.fc_voltage = 24.6f;
               r.work_state = 2;
               // Sent in tenths: 15 shows as 1.5.
               r.gnss_hdop = 15;
               // The times are in seconds and show as h:mm:ss, so 3600 is 1:00:00 and 900 is
               // 0:15:00.
               r.total_flight_time = 3600;
               r.current_flight_time = 120;
               r.surplus_flight_time = 900;
               // 0x42 has bits 1 and 6 set, and in the expected text the second and the seventh
               // part, IMU and battery, are the ones that read normal. The first part reads as
               // takeoff allowed with bit 0 clear.
               r.takeoff_check = 0x42;
               sim.setTelemetryRecord(r);
           })
        << Expected{{400, "自动模式"},
                    {401, "航行中"},
                    {403, "RTK差分"},
                    {404, "已定向"},
                    {406, "已解锁"},
                    {407, "电池严重低电压"},
                    {408, "24.6"},
                    {411, "初始化成功"},
                    {414, "1.5"},
                    {419, "1:00:00"},
                    {420, "0:02:00"},
                    {421, "0:15:00"},
                    {422, "允许起飞；IMU正常；方向角异常；遥控器丢失；GNSS丢失；定向信号丢失；电池正常"}};

    // Element 529 is not set by the record and must show 0.00, so the end of the payload is
    // decoded as well.
    QTest::newRow("0x2F reserved") << quint8(0x2F) << SimSetter([](SimVehicle &sim) {
        RynProtoResData_t r;
        r.res0 = 1.0f;
        r.res5 = -0.5f;
        r.res19 = 327.67f;
        r.res25 = 12345.67f;
        sim.setTelemetryRecord(r);
    }) << Expected{{500, "1.00"}, {505, "-0.50"}, {519, "327.67"}, {525, "12345.67"}, {529, "0.00"}};
}

void TestRynTelemetryController::decodes()
{
    QFETCH(quint8, msgId);
    QFETCH(SimSetter, record);
    QFETCH(Expected, expected);

    const auto tele = m_vehicle->teleCtrler();
    // The record must be loaded before the frame is sent, as the simulator builds the payload from
    // it. The message id is also the item's command, so the same number sends the frame and
    // recognises the report.
    record(*m_sim);
    m_sim->sendTelemetry(msgId);
    QVERIFY(waitForItem(*tele, msgId));

    QHash<int, std::shared_ptr<RynTeleDataElement>> byId;
    // The lookup goes over the elements of all items, so an expectation needs only the id and not
    // the item that owns it.
    for (const auto &element : tele->allTeleDataElements())
        byId.insert(element->id(), element);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(byId.contains(it.key()), qPrintable(QString::number(it.key())));
        // The display text is compared because states are shown as words there, such as the flight
        // mode 3.
        QCOMPARE(byId.value(it.key())->displayValue(), it.value());
    }
    // The simulator answers no requests here; a frame it sends by itself is enough to count as
    // receiving.
    QCOMPARE(tele->teleReportState(), int(RynTelemetryController::ReportReceiving));
    QVERIFY(m_vehicle->alive());

    // The vehicle's alert controller follows its flight status.
    if (msgId == RynProtoMsgId::TeleFlightStatus) {
        const auto alerts = m_vehicle->alertCtrler()->activeAlerts();
        QCOMPARE(alerts.first().id, QStringLiteral("vehicle.telemetry.battery_state.critical_low"));
        QCOMPARE(alerts.first().vehicleId, int(kVehicleId));
    }
}

void TestRynTelemetryController::comprehensiveUpdatesFiveItemsWithoutRow()
{
    const auto tele = m_vehicle->teleCtrler();
    // One frame with fields that belong to five items; the test sets at least one field for each
    // of them.
    RynProtoComprehensiveData_t r;
    r.roll = 4.5f;
    r.lat = 30.25;
    r.target_alt = 12.0;
    r.aileron = 1234;
    r.flight_mode = 6;
    r.link_state = 1;
    r.rc_state = 1;
    r.position_state = 2;
    r.heading_state = 1;
    m_sim->setTelemetryRecord(r);

    QSignalSpy changed(tele.get(), &RynTelemetryController::teleDataChanged);
    // Taken before the frame goes out. Rows still waiting in an open batch are not in the file yet
    // and so are not in this count.
    const int rowsBefore = fileLines(tele->flightDataFilePath()).size();
    m_sim->sendTelemetry(RynProtoMsgId::TeleComprehensive);
    // The items are reported one by one, so five reports have to be in before the order can be
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 5, 10000);
    QList<short> order;
    for (const auto &args : std::as_const(changed))
        order.append(args.at(0).value<std::shared_ptr<RynTeleBaseDataItem>>()->dataCommand());
    // A single frame reports its items in the order of their commands, 0x21 to 0x25.
    QCOMPARE(order.mid(0, 5), (QList<short>{0x21, 0x22, 0x23, 0x24, 0x25}));
    QCOMPARE(tele->ahrsDataItem()->rollElement()->value(), QStringLiteral("4.50"));
    QCOMPARE(tele->posDataItem()->latElement()->value(), QStringLiteral("30.25000000"));
    QCOMPARE(tele->rcDataItem()->rcAilElement()->value(), QStringLiteral("1234"));
    QCOMPARE(tele->flightStatusDataItem()->flightModeElement()->displayValue(), QStringLiteral("返航模式"));
    // State 2 reads differently from the state 3 sent in decodes(), so a value left over from
    // there would be noticed.
    QCOMPARE(tele->flightStatusDataItem()->positionStateElement()->displayValue(), QStringLiteral("伪距差分"));

    // Requests off hands any open batch to the writer; a comprehensive frame added no row to it.
    m_vehicle->setTeleReqEnable(false);
    // The one extra row was already waiting in the batch, left there by the tests before, so this
    // check depends on the order of the tests. A row from the comprehensive frame would make it
    // two.
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(tele->flightDataFilePath()).size(), rowsBefore + 1, 10000);
    m_vehicle->setTeleReqEnable(true);
}

void TestRynTelemetryController::framesOfOthersChangeNothing()
{
    const auto tele = m_vehicle->teleCtrler();
    // The value the tests before left behind. The 77.0 sent below must not take its place.
    const QString before = tele->ahrsDataItem()->rollElement()->value();
    QSignalSpy changed(tele.get(), &RynTelemetryController::teleDataChanged);

    RynProtoAhrsData_t r;
    r.roll = 77.0f;
    m_sim->setTelemetryRecord(r);
    const QByteArray payload = m_sim->telemetryPayload(RynProtoMsgId::TeleAhrs);
    // Packs a well-formed frame to be handed straight to the controller. That bypasses the link
    // and the router, so it is the controller's own filter that has to turn the frames down.
    auto frameFrom = [&](quint8 sender, quint8 msgId, const QByteArray &body) {
        auto frame = std::make_shared<_RynPFrame_t>();
        const std::vector<uint8_t> bytes(body.begin(), body.end());
        RynProtoHelper::packRynProtoFrame(*frame, sender, 0x81, 1, msgId, bytes);
        return frame;
    };
    // The same good attitude payload goes in three times with one thing wrong each time: the
    // sender is 8 and not 7, then the id 0x27 belongs to no item, then the id is that of the
    // station's own request. A null frame must be ignored too.
    tele->feedTeleDataPFrame(frameFrom(kVehicleId + 1, RynProtoMsgId::TeleAhrs, payload), nullptr);
    tele->feedTeleDataPFrame(frameFrom(kVehicleId, 0x27, payload), nullptr);
    tele->feedTeleDataPFrame(frameFrom(kVehicleId, RynProtoMsgId::TeleRequest, payload), nullptr);
    tele->feedTeleDataPFrame(nullptr, nullptr);
    // A short payload shows the vehicle is there but is not decoded as zeros.
    tele->feedTeleDataPFrame(frameFrom(kVehicleId, RynProtoMsgId::TeleAhrs, payload.left(10)), nullptr);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(tele->ahrsDataItem()->rollElement()->value(), before);
}

// Two flight status frames in one datagram are decoded within one event-loop turn. The views
// hear of the item once, with the last frame's values; the alerts judge each frame and the plot
// takes a point from each.
void TestRynTelemetryController::burstReachesAlertsAndPlotsFrameByFrame()
{
    const auto tele = m_vehicle->teleCtrler();
    // Healthy to begin with, so the burst's alerts are the only ones.
    m_sim->setTelemetryRecord(healthyFlightStatus());
    // The spies are created after this frame has been dealt with, so neither its report nor the
    // alerts it clears are counted.
    m_sim->sendTelemetry(RynProtoMsgId::TeleFlightStatus);
    QVERIFY(waitForItem(*tele, RynProtoMsgId::TeleFlightStatus));
    QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->alertCtrler()->activeAlerts().isEmpty(), 10000);

    RynTelePlotsManager plots;
    // The starting time is arbitrary. Only the steps matter, and each reading of the clock moves
    // it on by one hand-over interval.
    qint64 nowMs = 1'700'000'000'000;
    // Every update is due for a hand-over, so each point arrives in a batch of its own.
    plots.setClock([&nowMs] { return nowMs += RynTelePlotsManager::kHandOverIntervalMs; });
    plots.setPlots({RynTeleDataElement::FlightFcuVol});
    plots.setActiveVehicleCtrler(m_vehicle);
    QList<double> volts;
    // A batch maps element ids to points. Collecting the y values keeps their order of arrival,
    // and that order is compared below.
    connect(&plots, &RynTelePlotsManager::plotsDataReady, &plots, [&volts](const RynTelePlotsManager::PlotsData &data) {
        for (const QPointF &point : data.value(RynTeleDataElement::FlightFcuVol))
            volts.append(point.y());
    });
    QSignalSpy alerts(m_vehicle->alertCtrler().get(), &VehicleAlertController::alertChanged);
    QSignalSpy changed(tele.get(), &RynTelemetryController::teleDataChanged);

    RynProtoFlightStatusData_t protecting = healthyFlightStatus();
    protecting.emergency_protect = 0x41; // first-level low voltage: land
    protecting.fc_voltage = 21.5f;
    m_sim->setTelemetryRecord(protecting);
    // The simulator keeps one record for each frame type, so this payload has to be taken before
    // the next record replaces the first.
    const QByteArray first = m_sim->telemetryPayload(RynProtoMsgId::TeleFlightStatus);
    RynProtoFlightStatusData_t recovered = healthyFlightStatus();
    recovered.fc_voltage = 24.5f;
    m_sim->setTelemetryRecord(recovered);
    const QByteArray second = m_sim->telemetryPayload(RynProtoMsgId::TeleFlightStatus);
    // Joined into one send, both frames are read in the same turn. Two separate sends could fall
    // into two turns and give the views two reports.
    m_sim->sendRaw(
        SimVehicle::packFrame(kVehicleId, SimVehicle::kStationId, 1, RynProtoMsgId::TeleFlightStatus, first)
        + SimVehicle::packFrame(kVehicleId, SimVehicle::kStationId, 2, RynProtoMsgId::TeleFlightStatus, second));

    QTRY_COMPARE_WITH_TIMEOUT(volts.size(), 2, 10000);
    // Both voltages are halves, exact in float as well as double, so they can be compared without
    // a tolerance.
    QCOMPARE(volts, (QList<double>{21.5, 24.5}));
    // The first frame raises the alert and the second clears it. Judging only the item's final
    // values would give no alert at all, because the last frame is healthy.
    QCOMPARE(alerts.size(), 2);
    const auto alert = [&alerts](int i) { return alerts.at(i).at(0).value<VehicleAlert>(); };
    QCOMPARE(alert(0).id, QStringLiteral("vehicle.telemetry.emergency_protect.active"));
    QCOMPARE(alert(0).state, VehicleAlertState::Active);
    QCOMPARE(alert(0).currentValue, VehicleAlertController::emergencyProtectMessage(0x41));
    QCOMPARE(alert(1).id, QStringLiteral("vehicle.telemetry.emergency_protect.active"));
    QCOMPARE(alert(1).state, VehicleAlertState::Cleared);
    QVERIFY(m_vehicle->alertCtrler()->activeAlerts().isEmpty());

    // The views: one report of the item after the turn, holding the second frame.
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
    // The report carries the controller's own item and not a copy of the frame, so a view that
    // reads it sees the latest values: 24.5, not 21.5.
    QCOMPARE(changed.first().at(0).value<std::shared_ptr<RynTeleBaseDataItem>>(), tele->flightStatusDataItem());
    QCOMPARE(tele->flightStatusDataItem()->fcuVolElement()->value(), QStringLiteral("24.5"));
}

// The views hear of each changed item once after the turn, for every vehicle changed in it; the
// turn's report also comes when the vehicle changed first, which the report waited on, goes.
void TestRynTelemetryController::viewsHearOncePerTurnFromEveryVehicle()
{
    // Remote vehicles have no link; their values are set by direct calls. All changes below
    // therefore fall into one turn, because nothing runs the event loop in between.
    const auto remote = [](const QString &code) {
        auto vehicle = VehicleController::createRemote(code, nullptr);
        vehicle->setup(nullptr);
        return vehicle;
    };
    VehiclePtr first = remote(QStringLiteral("RV-A"));
    const VehiclePtr second = remote(QStringLiteral("RV-B"));
    const VehiclePtr third = remote(QStringLiteral("RV-C"));
    // A weak pointer, so that the test itself does not keep the controller alive past
    // first.reset().
    std::weak_ptr<RynTelemetryController> firstTele = first->teleCtrler();
    QSignalSpy firstReports(first->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    QSignalSpy secondReports(second->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    QSignalSpy thirdReports(third->teleCtrler().get(), &RynTelemetryController::teleDataChanged);

    first->setRemoteStatus(1.0, 2.0, 3.0);
    // Changed twice in the same turn: one report is expected, with roll 4.00 from the second call.
    second->setRemoteStatus(1.0, 2.0, 3.0);
    second->setRemoteStatus(4.0, 5.0, 6.0);
    third->setRemotePosition(30.5, 114.25, 52.3);
    // Destroyed while its change is still unreported. The check below confirms that no other
    // reference kept the controller, so the reports of the others really have to manage without
    // it.
    first.reset();
    QVERIFY(firstTele.expired());

    // The event loop first runs here, which is when the pending reports are delivered.
    QVERIFY(secondReports.wait());
    QTRY_COMPARE_WITH_TIMEOUT(thirdReports.size(), 1, 10000);
    QCOMPARE(secondReports.size(), 1);
    QCOMPARE(secondReports.first().at(0).value<std::shared_ptr<RynTeleBaseDataItem>>(),
             second->teleCtrler()->ahrsDataItem());
    QCOMPARE(second->teleCtrler()->ahrsDataItem()->rollElement()->value(), QStringLiteral("4.00"));
    QCOMPARE(thirdReports.first().at(0).value<std::shared_ptr<RynTeleBaseDataItem>>(),
             third->teleCtrler()->posDataItem());
    // The vehicle went before the loop ran, so its change is not reported. The spy outlives the
    // object it watched and can still be asked.
    QCOMPARE(firstReports.size(), 0);

    // The next turn is reported again.
    second->setRemoteStatus(7.0, 8.0, 9.0);
    QVERIFY(secondReports.wait());
    QCOMPARE(secondReports.size(), 2);
}

void TestRynTelemetryController::lostAndAliveAgain()
{
    const auto tele = m_vehicle->teleCtrler();
    m_sim->setAnswerTelemetryRequests(true);
    QTRY_COMPARE_WITH_TIMEOUT(tele->teleReportState(), int(RynTelemetryController::ReportReceiving), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->alive(), 10000);

    // Attached only once the vehicle is receiving and alive, so the counts below start at the
    // loss.
    QSignalSpy states(tele.get(), &RynTelemetryController::teleDataReportStateChanged);
    QSignalSpy alive(m_vehicle.get(), &VehicleController::vehicleAliveChanged);
    QElapsedTimer silent;
    m_sim->setTelemetryPaused(true);
    // The loss limit at 200 ms is 3 x 200 = 600 ms, counted from the last frame. That frame may be
    // up to 200 ms old at the pause, so the earliest loss is 400 ms from here; the bound of 350
    // allows some jitter.
    silent.start();
    QVERIFY(states.wait(10000));
    // Three request periods of silence at the earliest, the last frame up to one period before.
    QVERIFY2(silent.elapsed() >= 350, qPrintable(QString::number(silent.elapsed())));
    QCOMPARE(states.first().first().toInt(), int(RynTelemetryController::ReportLost));
    // The report state and the vehicle's alive flag change together, and each is told once.
    QCOMPARE(alive.size(), 1);
    QCOMPARE(alive.first().first().toBool(), false);
    QVERIFY(!tele->currentTeleFrameRecvOk());

    // Lost is told once while the silence goes on.
    QTest::qWait(3 * tele->teleReqInterval());
    // Another 600 ms has gone by, a whole loss limit, without a second report.
    QCOMPARE(states.size(), 1);

    m_sim->setTelemetryPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(states.size(), 2, 10000);
    QCOMPARE(states.last().first().toInt(), int(RynTelemetryController::ReportReceiving));
    QVERIFY(m_vehicle->alive());
    QVERIFY(tele->currentTeleFrameRecvOk());

    // Disabled while lost: the state stays, and silence says nothing.
    m_sim->setTelemetryPaused(true);
    // The third change: lost, receiving, and now lost again.
    QTRY_COMPARE_WITH_TIMEOUT(states.size(), 3, 10000);
    m_vehicle->setTeleReqEnable(false);
    QCOMPARE(tele->teleReportState(), int(RynTelemetryController::ReportLost));
    // Switching the requests off sets this flag back to true while the report state stays at lost,
    // so the two are not interchangeable.
    QVERIFY(tele->currentTeleFrameRecvOk());
    m_sim->setTelemetryPaused(false);
    // The simulator is answering again before the requests resume, so the state goes from lost
    // straight to receiving.
    m_vehicle->setTeleReqEnable(true);
    QTRY_COMPARE_WITH_TIMEOUT(tele->teleReportState(), int(RynTelemetryController::ReportReceiving), 10000);
    m_sim->setAnswerTelemetryRequests(false);
}

void TestRynTelemetryController::silentVehicleIsAskedOnceASecond_data()
{
    QTest::addColumn<bool>("answeredBefore");
    QTest::newRow("lost after answering") << true;
    QTest::newRow("named by a heartbeat, never answering") << false;
}

// Whatever address a vehicle's heartbeat named is asked at the full rate only while the vehicle
// answers there; a silent one is asked about once a second, and at its interval again as soon as
// it answers.
void TestRynTelemetryController::silentVehicleIsAskedOnceASecond()
{
    QFETCH(bool, answeredBefore);
    // Gets id 9, which the recorder test uses again later. That is why the vehicle is removed at
    // the end.
    SimVehicle never(kVehicleId + 2);
    SimVehicle &sim = answeredBefore ? *m_sim : never;
    VehiclePtr vehicle = m_vehicle;
    if (answeredBefore) {
        sim.setAnswerTelemetryRequests(true);
        QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), 10000);
        sim.setTelemetryPaused(true);
        // The count must not start before the loss is known, since the requests still come at the
        // full rate until then.
        QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), 10000);
    } else {
        QVERIFY2(m_station->startSim(never), qPrintable(never.errorString()));
        vehicle = discover(never);
        QVERIFY(vehicle);
        // A new vehicle is asked at the full rate first. Once a request has gone unanswered the
        // slow rate applies and counting can begin.
        QTRY_VERIFY_WITH_TIMEOUT(!vehicle->teleCtrler()->currentTeleFrameRecvOk(), 10000);
    }
    const auto tele = vehicle->teleCtrler();

    // Counted over a stretch of silence: about twelve at 200 ms.
    sim.clearReceived();
    QTest::qWait(2500);
    const int asked = sim.receivedCount(RynProtoMsgId::TeleRequest);
    // At one a second, 2500 ms holds two or three requests, and one more either way covers the
    // timer's phase. The full rate would give about twelve.
    QVERIFY2(asked >= 1 && asked <= 4, qPrintable(QString::number(asked)));

    sim.setTelemetryPaused(false);
    sim.setAnswerTelemetryRequests(true);
    QTRY_COMPARE_WITH_TIMEOUT(tele->teleReportState(), int(RynTelemetryController::ReportReceiving), 10000);
    QElapsedTimer timer;
    sim.clearReceived();
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(sim.receivedCount(RynProtoMsgId::TeleRequest) >= 5, 10000);
    // Five requests at 200 ms need four periods and at most one more for the first, about 1000 ms.
    // At one a second they would take at least 4000 ms, so 1800 separates the two clearly.
    QVERIFY2(timer.elapsed() < 1800, qPrintable(QString::number(timer.elapsed())));

    sim.setAnswerTelemetryRequests(false);
    // Only the extra vehicle goes; the shared one is needed by the tests that follow.
    if (!answeredBefore)
        m_station->vehicles->removeLocalVehicle(vehicle);
}

void TestRynTelemetryController::intervalBounds()
{
    const auto tele = m_vehicle->teleCtrler();
    // Values out of range are ignored and not clamped: after 49 and 1001 the interval is still
    // 200, whereas 1000 itself is accepted.
    tele->setTeleReqInterval(49);
    tele->setTeleReqInterval(1001);
    QCOMPARE(tele->teleReqInterval(), 200);
    // The loss limit follows the interval as three times its length: 600 for 200 and 3000 for
    // 1000.
    QCOMPARE(tele->allowMaxTeleLostDuration(), 600);
    tele->setTeleReqInterval(1000);
    QCOMPARE(tele->allowMaxTeleLostDuration(), 3000);
    QVERIFY(tele->teleReqEnabled());
    // Later tests reckon with 200 ms, so the interval is put back.
    tele->setTeleReqInterval(200);
}

void TestRynTelemetryController::withoutToolBoxStaysDisabled()
{
    LogCapture log;
    // A second controller for the same vehicle, given a tool box pointer that refers to nothing.
    // Enabling must be refused with one warning, and the flag must stay false so that callers can
    // tell. The log capture starts first, so nothing the controller says is missed.
    RynTelemetryController tele(m_vehicle, nullptr, std::weak_ptr<OskToolBox>());
    tele.setTeleReqEnable(true);
    QVERIFY(!tele.teleReqEnabled());
    QCOMPARE(log.count("telemetry: cannot start tele req timer, timer task manager unavailable", spdlog::level::warn),
             1);
}

// One window per request: silent when no frame came before the next tick, active otherwise.
void TestRynTelemetryController::windowsCountActiveAndSilent()
{
    m_sim->setAnswerTelemetryRequests(false);
    // The simulator was told to stop before the counters are cleared, so no active window can
    // follow and the zero below can be exact.
    m_vehicle->resetLinkLossStats();
    QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->linkLossStats().downTelemetrySilentWindowCount >= 2, 10000);
    QCOMPARE(m_vehicle->linkLossStats().downTelemetryActiveWindowCount, 0u);

    m_sim->setAnswerTelemetryRequests(true);
    // The counters are not cleared again; the active ones rise from the zero just checked.
    QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->linkLossStats().downTelemetryActiveWindowCount >= 2, 10000);
    m_sim->setAnswerTelemetryRequests(false);
}

// A silent vehicle is asked about once a second, yet every request period without telemetry is
// a silent window: as long answered as silent is about half the windows silent.
void TestRynTelemetryController::lossOverASilenceCountsEveryPeriod()
{
    constexpr int kStretchMs = 3000;
    const auto tele = m_vehicle->teleCtrler();
    // 3000 / 200 = 15 windows in each stretch.
    const int periods = kStretchMs / tele->teleReqInterval();
    m_sim->setAnswerTelemetryRequests(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->alive(), 10000);
    // Cleared only once the vehicle is alive, so the silence before it answered does not count
    // towards the rate.
    m_vehicle->resetLinkLossStats();
    QTest::qWait(kStretchMs);
    const RynLinkLossStatsSnapshot answered = m_vehicle->linkLossStats();
    m_sim->setTelemetryPaused(true);
    QTest::qWait(kStretchMs);
    const RynLinkLossStatsSnapshot silent = m_vehicle->linkLossStats();
    m_sim->setTelemetryPaused(false);
    m_sim->setAnswerTelemetryRequests(false);

    // The counters run on from the reset, so the silent stretch is the difference of the two
    // snapshots. With 15 periods the bounds below are 12 and 17.
    const auto silentWindows = silent.downTelemetrySilentWindowCount - answered.downTelemetrySilentWindowCount;
    const QString figures = QStringLiteral("answered %1 windows (%2 active), then %3 silent of %4; loss %5 %")
                                .arg(answered.downTelemetryWindowCount)
                                .arg(answered.downTelemetryActiveWindowCount)
                                .arg(silentWindows)
                                .arg(silent.downTelemetryWindowCount - answered.downTelemetryWindowCount)
                                .arg(silent.downTelemetrySilentRate * 100, 0, 'f', 1);
    qInfo("%s", qPrintable(figures));
    // A period either side for the timer's phase, and one for a window of the answered stretch
    // that is settled in the silent one.
    QVERIFY2(silentWindows >= quint64(periods - 3) && silentWindows <= quint64(periods + 2), qPrintable(figures));
    // About 15 silent windows out of 30 give 0.5. Counting only the requests really sent, about
    // one a second, would give 3 silent out of 18, roughly 0.17, and fail.
    QVERIFY2(silent.downTelemetrySilentRate >= 0.4 && silent.downTelemetrySilentRate <= 0.6, qPrintable(figures));
}

void TestRynTelemetryController::recorderWritesBatchesAndClosesComplete()
{
    SimVehicle sim(kVehicleId + 2);
    QVERIFY2(m_station->startSim(sim), qPrintable(sim.errorString()));
    VehiclePtr vehicle = discover(sim);
    QVERIFY(vehicle);
    // The file is closed when the controller goes, so the test holds only a weak pointer and can
    // check that it has gone.
    std::weak_ptr<RynTelemetryController> weakTele = vehicle->teleCtrler();
    const QString path = vehicle->teleCtrler()->flightDataFilePath();
    QVERIFY(
        QRegularExpression(
            QStringLiteral("^%1/flightData/Flight_9_\\d{8}_\\d{6}\\.xlsx$").arg(QRegularExpression::escape(m_userData)))
            .match(path)
            .hasMatch());
    // The title line is written at the start, before there is any row. It is awaited because the
    // writing does not happen in this call.
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(path), QStringList{expectedTitle()}, 10000);

    // Runs on over all the calls below and goes into each frame as its flight time, which makes
    // every row recognisable in the file.
    quint32 sent = 0;
    auto sendStatus = [&](int count) {
        for (int i = 0; i < count; ++i) {
            RynProtoFlightStatusData_t r;
            r.flight_mode = 3;
            r.total_flight_time = sent++;
            sim.setTelemetryRecord(r);
            sim.sendTelemetry(RynProtoMsgId::TeleFlightStatus);
            // Each frame is seen through before the next is sent, so the number of rows is known
            // exactly when the lambda returns.
            QVERIFY(waitForItem(*weakTele.lock(), 0x25));
        }
    };
    sendStatus(4);
    QTest::qWait(100);
    // Four rows stay in the open batch, and the pause gives a writer that did not batch time to
    // show itself. The fifth row completes the batch, and the file then has the title plus 5
    // lines.
    QCOMPARE(fileLines(path).size(), 1);
    sendStatus(1);
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(path).size(), 6, 10000);

    const QStringList lines = fileLines(path);
    const QRegularExpression time(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char('\t'));
        QCOMPARE(cells.size(), 127);
        QVERIFY(time.match(cells.first()).hasMatch());
        // Cell 76, the first of the flight status block.
        QCOMPARE(cells.at(1 + 15 + 20 + 16 + 24), QStringLiteral("自动模式"));
        // Cell 93, the total flight time. Line i carries the frame numbered i - 1, so this also
        // shows that the rows are in order and none is missing or doubled.
        QCOMPARE(cells.at(1 + 15 + 20 + 16 + 24 + 17), QStringLiteral("0:00:0%1").arg(i - 1));
    }

    // Removed mid-batch: the rows not yet handed over still reach the file before it closes.
    sendStatus(3);
    m_station->vehicles->removeLocalVehicle(vehicle);
    // The manager and this pointer both have to let go; the controller ends with the last
    // reference.
    vehicle.reset();
    QVERIFY(!m_station->vehicles->hasVehicle(kVehicleId + 2));
    QVERIFY(weakTele.expired());
    // Read without waiting: once the controller is gone, its file must be complete.
    const QStringList closed = fileLines(path);
    // The title, 5 rows from the full batch and 3 from the open one make 9. The eight frames were
    // numbered 0 to 7, so the last row shows 0:00:07.
    QCOMPARE(closed.size(), 9);
    QCOMPARE(closed.last().split(QLatin1Char('\t')).at(1 + 15 + 20 + 16 + 24 + 17), QStringLiteral("0:00:07"));
}

void TestRynTelemetryController::recorderOnAFullDiskKeepsWholeRowsAndSaysSo()
{
    // The recording folder on a disk of a few pages for this vehicle's file alone; the files of
    // the other vehicles stay open on the folder below.
    SmallTmpfs disk(m_userData + QStringLiteral("/flightData"), 64 * 1024);
    // Mounting may not be possible where the test runs, and then nothing here can be shown, so it
    // is skipped and not failed.
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    LogCapture log;
    SimVehicle sim(kVehicleId + 3);
    QVERIFY2(m_station->startSim(sim), qPrintable(sim.errorString()));
    VehiclePtr vehicle = discover(sim);
    QVERIFY(vehicle);
    std::weak_ptr<RynTelemetryController> weakTele = vehicle->teleCtrler();
    const QString path = vehicle->teleCtrler()->flightDataFilePath();
    // Filling the disk affects this recording only if the file really lies on it.
    QVERIFY(path.startsWith(disk.path()));
    // The title has to be in the file before the disk is filled, or there would be no room for it.
    QTRY_COMPARE_WITH_TIMEOUT(fileLines(path).size(), 1, 10000);
    const QString filler = disk.fill();
    QVERIFY(!filler.isEmpty());

    quint32 sent = 0;
    auto sendStatus = [&](int count) {
        for (int i = 0; i < count; ++i) {
            RynProtoFlightStatusData_t r;
            r.total_flight_time = sent++;
            sim.setTelemetryRecord(r);
            sim.sendTelemetry(RynProtoMsgId::TeleFlightStatus);
            QVERIFY(waitForItem(*weakTele.lock(), 0x25));
        }
    };
    const char *refused = "<Tele> flight data rows not written";
    const char *resumed = "<Tele> flight data recording resumed";
    // The page that holds the title may still have room, so the first rows can go in. Eight
    // batches are meant to outrun that and meet the full disk.
    sendStatus(RynTelemetryController::kRowsPerBatch * 8);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(refused), 1, 10000);
    // The message has to carry the system's own reason, so the expected text comes from strerror
    // and not from a fixed string.
    QVERIFY2(log.matching(refused).first().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(log.matching(refused).first()));
    sendStatus(RynTelemetryController::kRowsPerBatch * 4);
    // Four more batches are turned down without another word. The refusal is still counted as one
    // after the disk has space again.
    QCOMPARE(log.count(resumed), 0);

    // Space again: the next hand-over goes in, and that is said once with what was lost.
    QVERIFY(QFile::remove(filler));
    sendStatus(RynTelemetryController::kRowsPerBatch * 2);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(resumed), 1, 10000);
    QCOMPARE(log.count(refused), 1);
    const QString resumedLine = log.matching(resumed).first();
    // Takes all that follows the marker. A missing or unreadable number converts to 0, which the
    // next check turns into a failure.
    const qulonglong lost = resumedLine.section(QStringLiteral("rows lost: "), 1).toULongLong();
    QVERIFY2(lost > 0, qPrintable(resumedLine));

    m_station->vehicles->removeLocalVehicle(vehicle);
    vehicle.reset();
    QVERIFY(weakTele.expired());
    const QStringList lines = fileLines(path);
    // A write cut short by the full disk must not leave part of a row, so every line below the
    // title needs its full 127 cells.
    QCOMPARE(lines.first(), expectedTitle());
    for (int i = 1; i < lines.size(); ++i)
        QCOMPARE(lines.at(i).split(QLatin1Char('\t')).size(), 127);
    // Every row is either in the file or counted as lost, and the last ones went in.
    QCOMPARE(qulonglong(lines.size() - 1) + lost, qulonglong(sent));
    // Frames are numbered from 0, so the last is sent - 1: for 70 frames that is 69 seconds, shown
    // as 0:01:09.
    QCOMPARE(lines.last().split(QLatin1Char('\t')).at(1 + 15 + 20 + 16 + 24 + 17), durationText(sent - 1));
}

void TestRynTelemetryController::recorderWritesOnlyItsOwnFile_data()
{
    QTest::addColumn<bool>("folderLink"); // else FIFOs at the next file names
    QTest::newRow("FIFO at the next flight data file") << false;
    QTest::newRow("link in place of the flight data folder") << true;
}

void TestRynTelemetryController::recorderWritesOnlyItsOwnFile()
{
    QFETCH(bool, folderLink);
    // 13 or 12, ids no other test uses, so the vehicle is a new one and opens a new file.
    const quint8 kId = kVehicleId + (folderLink ? 6 : 5);
    const QString folder = m_userData + QStringLiteral("/flightData");
    const QString moved = m_userData + QStringLiteral("/flightData.real");
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QStringList fifos;
    if (folderLink) {
        // The real folder steps aside and a link to an empty directory takes its name. Recordings
        // already open are not disturbed, because a rename leaves open files alone.
        QVERIFY(QDir().rename(folder, moved));
        QVERIFY(QFile::link(elsewhere.path(), folder));
    } else {
        // The name is the controller's start to the second: FIFOs for each second the vehicle may
        // be discovered in.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s < 30; ++s) {
            fifos << folder
                         + QStringLiteral("/Flight_%1_%2.xlsx")
                               .arg(kId)
                               .arg(now.addSecs(s).toString(QStringLiteral("yyyyMMdd_hhmmss")));
            QVERIFY(FifoWatchdog::make(fifos.last()));
        }
    }
    // Runs on every way out, a failed check included, so the tests after this one find the real
    // folder and no FIFOs.
    const auto restore = qScopeGuard([&] {
        for (const QString &fifo : std::as_const(fifos))
            QFile::remove(fifo);
        if (folderLink) {
            // Removing a link leaves its target alone. It has to go first, because the folder
            // cannot be renamed back to a name still in use.
            QFile::remove(folder);
            QDir().rename(moved, folder);
        }
    });
    // Destroyed before the guard above runs, so the draining has stopped by the time the FIFOs are
    // removed. With the folder link the list is empty and there is nothing to drain.
    FifoDrain drain(fifos, std::chrono::seconds(10));

    LogCapture log;
    SimVehicle sim(kId);
    QVERIFY2(m_station->startSim(sim), qPrintable(sim.errorString()));
    VehiclePtr vehicle = discover(sim);
    QVERIFY(vehicle);
    std::weak_ptr<RynTelemetryController> weakTele = vehicle->teleCtrler();
    const QString path = vehicle->teleCtrler()->flightDataFilePath();
    // The controller still names the file it meant to write, although it does not open it.
    QVERIFY(!path.isEmpty());

    // More rows than a pipe holds: a writer that wrote into the FIFO would now be stuck.
    for (int i = 0; i < 300; ++i) {
        sim.sendTelemetry(RynProtoMsgId::TeleFlightStatus);
        // Decoding and reporting must go on as usual without a recording.
        QVERIFY(waitForItem(*weakTele.lock(), 0x25));
    }
    // Times the controller's end, which includes stopping its writer. A writer stuck in a FIFO
    // would hold this up.
    QElapsedTimer quit;
    quit.start();
    m_station->vehicles->removeLocalVehicle(vehicle);
    vehicle.reset();
    QVERIFY(weakTele.expired());
    qInfo("recorder's end with %s: %lld ms", folderLink ? "a folder link" : "FIFOs", qint64(quit.elapsed()));
    QVERIFY2(quit.elapsed() < RynTelemetryController::kWriterStopWaitMs, qPrintable(QString::number(quit.elapsed())));

    const char *refused = "<Tele> flight data file not opened: ";
    // Refused once for the whole recording, not once for each batch that had nowhere to go.
    QCOMPARE(log.count(refused), 1);
    const QString line = log.matching(refused).first();
    QVERIFY2(line.contains(path), qPrintable(line));
    // The reason given has to match the obstacle of this row, so one general message for both
    // would not pass.
    QVERIFY2(line.contains(folderLink ? QStringLiteral("a link or a file in place of the folder")
                                      : QStringLiteral("not a regular file")),
             qPrintable(line));
    // Nothing went into a FIFO and nothing went through the link. Each row of the data exercises
    // one of the two checks.
    QVERIFY(!drain.drained());
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void TestRynTelemetryController::impossibleFiguresAreUnknownButRecorded()
{
    // The largest figures the wire can carry, each far beyond what a vehicle can have.
    LogCapture log;
    SimVehicle sim(kVehicleId + 4);
    QVERIFY2(m_station->startSim(sim), qPrintable(sim.errorString()));
    VehiclePtr vehicle = discover(sim);
    QVERIFY(vehicle);
    std::weak_ptr<RynTelemetryController> weakTele = vehicle->teleCtrler();
    auto tele = weakTele.lock();
    RynProtoAhrsData_t ahrs;
    // -327.68 is -32768 hundredths and -3276.8 is -32768 tenths, the lowest a signed 16-bit count
    // can reach. The pitch between them is an ordinary value and must survive.
    ahrs.roll = -327.68f;
    ahrs.pitch = 4.5f;
    ahrs.yaw = -3276.8f;
    sim.setTelemetryRecord(ahrs);
    RynProtoPosData_t pos;
    // Home is plausible while the position in the same record is not, so the judgement has to be
    // made for each element and not for the whole frame.
    pos.home_lat = 22.5;
    pos.home_lon = 113.9;
    pos.lat = 214.7;
    pos.lon = -214.7;
    pos.alt = 21474836.0;
    sim.setTelemetryRecord(pos);
    RynProtoFlightStatusData_t status;
    status.fc_voltage = 6553.5f;
    sim.setTelemetryRecord(status);
    // The flight status comes last because it is the frame that adds a row, and by then the other
    // two items already hold their new values.
    const quint8 ids[] = {RynProtoMsgId::TeleAhrs, RynProtoMsgId::TelePos, RynProtoMsgId::TeleFlightStatus};
    // Two rounds give two rows in the file, yet the log may mention the vehicle only once.
    for (int round = 0; round < 2; ++round) {
        for (quint8 id : ids) {
            sim.sendTelemetry(id);
            QVERIFY(waitForItem(*tele, id));
        }
    }

    struct Figure
    {
        std::shared_ptr<RynTeleDataElement> element;
        const char *sent; // as the vehicle sent it, and as the record keeps it
        // Whether the element has to show the figure or "--" in its place.
        bool known;
    };
    const auto p = tele->posDataItem();
    const Figure figures[] = {
        {tele->ahrsDataItem()->rollElement(), "-327.68", false},
        {tele->ahrsDataItem()->pitchElement(), "4.50", true},
        {tele->ahrsDataItem()->yawElement(), "-3276.8", false},
        {p->latElement(), "214.70000000", false},
        {p->lonElement(), "-214.70000000", false},
        {p->altElement(), "21474836.00", false},
        {p->homeLatElement(), "22.50000000", true},
        {tele->flightStatusDataItem()->fcuVolElement(), "6553.5", false},
    };
    for (const Figure &figure : figures) {
        const QString shown = figure.known ? QString::fromLatin1(figure.sent) : QStringLiteral("--");
        QCOMPARE(figure.element->displayValue(), shown);
        // The plain value is hidden as well as the display text, so code that reads either of them
        // cannot take the figure for real.
        QCOMPARE(figure.element->value(), shown);
        QCOMPARE(figure.element->known(), figure.known);
    }

    // One line for the vehicle, naming what it sent, however many frames carry such figures.
    const QString said = QStringLiteral("<Tele> vehicle %1 sends figures no vehicle can have").arg(kVehicleId + 4);
    QCOMPARE(log.count(said), 1);
    // The line gives names with values as sent, and roll is followed directly by yaw: the
    // plausible pitch between them is left out.
    QVERIFY2(log.matching(said).first().contains(QStringLiteral("滚转角 -327.68, 航向角 -3276.8")),
             qPrintable(log.matching(said).first()));

    // The record keeps what the vehicle sent.
    const QString path = tele->flightDataFilePath();
    // This is a strong pointer. Kept any longer, it would hold the controller and its open file
    // past the removal, and the weak pointer would not expire.
    tele.reset();
    m_station->vehicles->removeLocalVehicle(vehicle);
    vehicle.reset();
    QVERIFY(weakTele.expired());
    const QStringList lines = fileLines(path);
    // The title and one row for each round. Two rows do not fill a batch, so it is the closing
    // that brings them into the file.
    QCOMPARE(lines.size(), 3);
    const QStringList cells = lines.last().split(QLatin1Char('\t'));
    QCOMPARE(cells.size(), 127);
    // Cell 0 is the time, so element n of the attitude block is cell n: roll is 10 and yaw 12.
    QCOMPARE(cells.at(1 + 9), QStringLiteral("-327.68"));
    QCOMPARE(cells.at(1 + 11), QStringLiteral("-3276.8"));
    // The position block starts at cell 16 with the two home coordinates, so latitude, longitude
    // and height are cells 18, 19 and 20.
    QCOMPARE(cells.at(1 + 15 + 2), QStringLiteral("214.70000000"));
    QCOMPARE(cells.at(1 + 15 + 3), QStringLiteral("-214.70000000"));
    QCOMPARE(cells.at(1 + 15 + 4), QStringLiteral("21474836.00"));
    // Cell 84, the supply voltage in the block that starts at 76.
    QCOMPARE(cells.at(1 + 15 + 20 + 16 + 24 + 8), QStringLiteral("6553.5"));
}

void TestRynTelemetryController::serialLinkDecodes()
{
    // Declared first so that it is destroyed last, after the station and the simulator that use
    // its two ends.
    SocatPty pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    // A station of its own, since the shared one is on UDP. The tool box is shared, because the
    // request timer needs one here too.
    TestStation station;
    station.vehicles->setToolBox(m_box);
    QVERIFY(station.openSerial(pty.devicePathA()));
    SimVehicle sim(3);
    sim.setHeartbeatIntervalMs(0);
    QVERIFY2(sim.startSerial(pty.devicePathB()), qPrintable(sim.errorString()));
    const VehiclePtr vehicle = station.discover(sim);
    QVERIFY(vehicle);

    // Home: the comprehensive frame of each round carries the position again, but not home.
    RynProtoPosData_t r;
    r.home_lat = 22.5;
    r.home_lon = 113.9;
    sim.setTelemetryRecord(r);
    sim.setAnswerTelemetryRequests(true);
    // Waits for the first answered request. The values must also hold after further rounds, so
    // they cannot be wiped by a frame that has no home in it.
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->teleCtrler()->posDataItem()->homeLatElement()->value(),
                              QStringLiteral("22.50000000"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), 10000);
    QCOMPARE(vehicle->teleCtrler()->posDataItem()->homeLonElement()->value(), QStringLiteral("113.90000000"));
    sim.setAnswerTelemetryRequests(false);
}

// Timers, sockets and queued reports need an event loop but no GUI, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestRynTelemetryController)
#include "tst_ryntelemetrycontroller.moc"
