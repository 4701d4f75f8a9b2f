// The start of the real program, run as its own process under the offscreen platform: folders,
// log file name and pattern, the start-up log lines, the main window coming up, a start-up that
// cannot create its log folder, and the end of a run by a signal.

#include "tests/support/CliTestClient.h"
#include "tests/support/FifoWatchdog.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/TestNet.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "app/OskAppStartup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 60000;
const QByteArray kWindowShown = "<main> main window shown";
const char kUnknownRoundingPolicy[] = "NoSuchPolicy";

// A HOME and a data folder of a test's own, removed with it.
struct StationFolders
{
    StationFolders()
    {
        QDir().mkpath(home);
        QDir().mkpath(data);
    }
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = root.filePath(QStringLiteral("data"));
};

// One run of the station with its own HOME and data folder; stopped by the test.
class StationProcess
{
public:
    explicit StationProcess(const QString &home, const QString &dataHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A setting Qt itself warns about while the application object is made, and then ignores.
        env.insert(QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY"), QString::fromLatin1(kUnknownRoundingPolicy));
        // A CLI endpoint of this run's own.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir(home));
        QDir().mkpath(runtimeDir(home));
        QFile::setPermissions(runtimeDir(home), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Backend and broker on a closed loopback port: nothing leaves the machine.
        QDir().mkpath(home + QStringLiteral("/.config/Tamr"));
        QFile conf(home + QStringLiteral("/.config/Tamr/Velmora.conf"));
        if (conf.open(QIODevice::WriteOnly)) {
            conf.write("[server]\nbackendBaseUrl=http://127.0.0.1:9\nmqttBrokerUri=tcp://127.0.0.1:9\n");
        }
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(VELMORA_APP_BINARY), {});
    }

    ~StationProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool waitForOutput(const QByteArray &piece)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_output.contains(piece) && timer.elapsed() < kStartTimeoutMs) {
            if (m_process.state() == QProcess::NotRunning) {
                m_output += m_process.readAll();
                return m_output.contains(piece);
            }
            m_process.waitForReadyRead(200);
            m_output += m_process.readAll();
        }
        return m_output.contains(piece);
    }

    QByteArray output() const { return m_output; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

    static QString runtimeDir(const QString &home) { return home + QStringLiteral("/runtime"); }

private:
    QProcess m_process;
    QByteArray m_output;
};

QStringList lineTexts(const QByteArray &output)
{
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether the station's CLI endpoint answered the request and took it.
bool cliOk(const QString &endpoint, const nlohmann::json &request)
{
    const nlohmann::json reply = CliTestClient::call(endpoint, request);
    return reply.is_object() && reply.value("ok", false);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestOskAppStartup : public QObject
{
    Q_OBJECT
private slots:
    void startsWithLogFileAndFolders();
    void startsWithoutWritableCacheFolder();
    void startsWithAFifoAtTheLogFile();
    void keepsTheLogFilesOfTheNewestRuns();
    void signalQuitsThroughTheRelease_data();
    void signalQuitsThroughTheRelease();
};

void TestOskAppStartup::startsWithLogFileAndFolders()
{
    const StationFolders folders;
    const QString &home = folders.home;
    const QString &data = folders.data;

    StationProcess station(home, data);
    QVERIFY2(station.waitForOutput(kWindowShown), station.output().constData());
    QVERIFY(station.running());

    const QString logDir = data + QStringLiteral("/TamrOsk/log");
    QTRY_COMPARE_WITH_TIMEOUT(QDir(logDir).entryList(QDir::Files).size(), qsizetype(1), 10000);
    const QString logName = QDir(logDir).entryList(QDir::Files).first();
    QVERIFY2(QRegularExpression(QStringLiteral("^spdlog_TamrOsk_\\d{14}\\.log$")).match(logName).hasMatch(),
             qPrintable(logName));
    QVERIFY(QDir(home + QStringLiteral("/Documents/TamrOsk Files")).exists());

    // Lines at info and above reach the file at once; the console shows the debug lines too.
    QFile log(logDir + QLatin1Char('/') + logName);
    QByteArray logText;
    QTRY_VERIFY_WITH_TIMEOUT((log.open(QIODevice::ReadOnly) ? (logText = log.readAll(), log.close(), true) : false)
                                 && logText.contains("<main> run mode: GUI"),
                             10000);
    const QRegularExpression pattern(QStringLiteral(
        "^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] \\[(debug|info|warning|error)\\] \\[\\d+\\] .+$"));
    for (const QString &line : lineTexts(logText)) {
        QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
    }
    QVERIFY(logText.contains("[info]"));
    QVERIFY(logText.contains("spdlog initialized successfully"));
    QVERIFY(logText.contains("app cache data path: " + data.toUtf8() + "/TamrOsk"));
    QVERIFY(logText.contains("<style> app use style type: dark"));
    // Qt's own warnings are in the file too, at their level.
    const QRegularExpression qtWarning(
        QStringLiteral("\\[warning\\] \\[\\d+\\] <Qt> Unknown scale factor rounding policy: %1\\.")
            .arg(QLatin1String(kUnknownRoundingPolicy)));
    QVERIFY2(qtWarning.match(QString::fromUtf8(logText)).hasMatch(), logText.constData());
    // The two lines before the logger exists go to the library's first logger, which drops them.
    QVERIFY(!logText.contains("app startup"));
    QCOMPARE(logText.count("app cache data path: "), 1);

    const QByteArray console = station.output();
    const qsizetype runMode = console.indexOf("<main> run mode: GUI");
    const qsizetype willCreate = console.indexOf("<main> will create app controller");
    const qsizetype shown = console.indexOf(kWindowShown);
    QVERIFY(console.contains("spdlog log path: " + logDir.toUtf8() + "/" + logName.toUtf8()));
    QVERIFY(console.contains("app user data path: " + home.toUtf8() + "/Documents/TamrOsk Files"));
    QVERIFY(runMode >= 0 && willCreate > runMode && shown > willCreate);
}

void TestOskAppStartup::startsWithoutWritableCacheFolder()
{
    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    // A plain file where the data folder should be: no folder can be made below it.
    const QString blocker = root.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    StationProcess station(home, blocker + QStringLiteral("/data"));
    QVERIFY2(station.waitForOutput("<main> run mode: GUI"), station.output().constData());
    QVERIFY(station.running());
    const QByteArray console = station.output();
    QVERIFY2(console.contains("spdlog initialization failed: "), console.constData());
    QVERIFY(!console.contains("spdlog initialized successfully"));
    // The first logger shows info and above only.
    QVERIFY(console.contains("<style> app use style type: dark"));
    QVERIFY(!console.contains("<main> will create app controller"));
    QVERIFY(!QFileInfo::exists(blocker + QStringLiteral("/data/TamrOsk/log")));
}

void TestOskAppStartup::startsWithAFifoAtTheLogFile()
{
    const StationFolders folders;
    const QString logDir = folders.data + QStringLiteral("/TamrOsk/log");
    QVERIFY(QDir().mkpath(logDir));
    // The file is named after the start, to the second: a FIFO for each second it may start in.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 40; ++s) {
        const QString name =
            QStringLiteral("/spdlog_TamrOsk_%1.log").arg(now.addSecs(s).toString(QStringLiteral("yyyyMMddhhmmss")));
        QVERIFY(FifoWatchdog::make(logDir + name));
    }

    StationProcess station(folders.home, folders.data);
    QVERIFY2(station.waitForOutput("<main> run mode: GUI"), station.output().constData());
    QVERIFY(station.running());
    const QByteArray console = station.output();
    QVERIFY2(console.contains("spdlog initialization failed: "), console.constData());
    QVERIFY2(console.contains("not a regular file"), console.constData());
    QVERIFY(!console.contains("spdlog initialized successfully"));
    // Up and answering on its endpoint.
    const nlohmann::json status = {
        {"apiVersion", "1"}, {"method", "connection.status"}, {"params", nlohmann::json::object()}};
    QTRY_VERIFY_WITH_TIMEOUT(
        cliOk(StationProcess::runtimeDir(folders.home) + QStringLiteral("/TamrVelmora_CliIpc_v1"), status),
        kStartTimeoutMs);
}

void TestOskAppStartup::keepsTheLogFilesOfTheNewestRuns()
{
    const StationFolders folders;
    const QString &home = folders.home;
    const QString &data = folders.data;
    const QString logDir = data + QStringLiteral("/TamrOsk/log");
    QVERIFY(QDir().mkpath(logDir));
    // Runs of earlier days, each with a rotated piece, and files that are not the station's logs.
    const int oldRuns = kOskLogRunsKept + 10;
    QStringList runs;
    for (int i = 0; i < oldRuns; ++i) {
        const QString stamp =
            QDateTime(QDate(2026, 1, 1).addDays(i), QTime(9, 30)).toString(QStringLiteral("yyyyMMddhhmmss"));
        runs << stamp;
        for (const QString &name :
             {QStringLiteral("spdlog_TamrOsk_%1.log"), QStringLiteral("spdlog_TamrOsk_%1.1.log")}) {
            QFile file(logDir + QLatin1Char('/') + name.arg(stamp));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    const QStringList foreign = {QStringLiteral("notes.txt"), QStringLiteral("spdlog_TamrOsk_old.log")};
    for (const QString &name : foreign) {
        QFile file(logDir + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    StationProcess station(home, data);
    QVERIFY2(station.waitForOutput(kWindowShown), station.output().constData());

    // This run's file and those of the runs just before it.
    const QStringList kept = runs.mid(oldRuns - (kOskLogRunsKept - 1));
    QStringList expected = foreign;
    for (const QString &stamp : kept)
        expected << QStringLiteral("spdlog_TamrOsk_%1.log").arg(stamp)
                 << QStringLiteral("spdlog_TamrOsk_%1.1.log").arg(stamp);
    QStringList present = QDir(logDir).entryList(QDir::Files);
    QStringList current;
    for (const QString &name : std::as_const(present)) {
        if (!expected.contains(name))
            current << name;
    }
    QCOMPARE(current.size(), qsizetype(1));
    QVERIFY2(!runs.contains(current.first().mid(15, 14)), qPrintable(current.first()));
    present.removeOne(current.first());
    expected.sort();
    QCOMPARE(present, expected);
    const int removed = 2 * (oldRuns - (kOskLogRunsKept - 1));
    QVERIFY2(
        station.output().contains(QStringLiteral("<main> removed %1 log files of older runs").arg(removed).toUtf8()),
        station.output().constData());
}

void TestOskAppStartup::signalQuitsThroughTheRelease_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("followingSignal"); // sent a millisecond later, while the release runs; 0: none
    QTest::newRow("SIGTERM (shutdown)") << int(SIGTERM) << 0;
    QTest::newRow("SIGINT (terminal)") << int(SIGINT) << 0;
    QTest::newRow("SIGHUP (session gone)") << int(SIGHUP) << 0;
    QTest::newRow("SIGTERM then SIGHUP (logout)") << int(SIGTERM) << int(SIGHUP);
    QTest::newRow("SIGHUP then SIGTERM") << int(SIGHUP) << int(SIGTERM);
}

void TestOskAppStartup::signalQuitsThroughTheRelease()
{
    QFETCH(int, signalNumber);
    QFETCH(int, followingSignal);
    constexpr quint8 kVehicleId = 7;
    // Not a whole number of the recorder's batches of five: two rows are still in the open batch.
    constexpr int kRows = 7;
    const StationFolders folders;
    const QString &home = folders.home;
    const QString &data = folders.data;

    StationProcess station(home, data);
    QVERIFY2(station.waitForOutput(kWindowShown), station.output().constData());
    const QString endpoint = StationProcess::runtimeDir(home) + QStringLiteral("/TamrVelmora_CliIpc_v1");
    const quint16 port = TestNet::freeUdpPort();
    const nlohmann::json connect = {
        {"apiVersion", "1"},
        {"method", "connection.connect"},
        {"params", {{"type", "udp"}, {"sendPort", port}, {"recvPort", port}, {"broadcastAddr", "127.0.0.1"}}}};
    QVERIFY(cliOk(endpoint, connect));

    SimVehicle sim(kVehicleId);
    QVERIFY2(sim.startUdp(QHostAddress::LocalHost, port), qPrintable(sim.errorString()));
    sim.setHeartbeatIntervalMs(200);
    const nlohmann::json snapshot = {
        {"apiVersion", "1"}, {"method", "telemetry.snapshot"}, {"params", nlohmann::json::object()}};
    QTRY_VERIFY_WITH_TIMEOUT(cliOk(endpoint, snapshot), 20000);
    for (int i = 1; i <= kRows; ++i) {
        sim.telemetryState().currentFlightTime = 1000 + i;
        sim.sendTelemetry(RynProtoMsgId::TeleFlightStatus);
    }
    // The last row is in the station once its figure shows.
    const auto flightTime = [&] {
        const nlohmann::json reply = CliTestClient::call(endpoint, snapshot);
        return reply.is_object() ? reply.value("/data/flightStatus/currentFlightTime"_json_pointer, -1) : -1;
    };
    QTRY_COMPARE_WITH_TIMEOUT(flightTime(), 1000 + kRows, 20000);

    QCOMPARE(::kill(pid_t(station.pid()), signalNumber), 0);
    if (followingSignal) {
        // The gap a logout leaves between its two signals; the second lands in the release.
        QThread::usleep(1000);
        QCOMPARE(::kill(pid_t(station.pid()), followingSignal), 0);
    }
    QVERIFY(station.process().waitForFinished(kStartTimeoutMs));
    QCOMPARE(station.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.process().exitCode(), 0);

    // The log ends with the release, its last line whole; nobody was asked.
    const QDir logDir(data + QStringLiteral("/TamrOsk/log"));
    const QByteArray log = readAll(logDir.filePath(logDir.entryList(QDir::Files).value(0)));
    // Each signal is handled by whichever thread the kernel picks, so a second one a millisecond
    // later can reach the station first on a busy machine; either starts the release.
    QByteArray quitLine = QByteArray("<app> signal ") + QByteArray::number(signalNumber) + " received, quitting";
    if (followingSignal && !log.contains(quitLine))
        quitLine = QByteArray("<app> signal ") + QByteArray::number(followingSignal) + " received, quitting";
    qsizetype at = -1;
    for (const QByteArray &line : {quitLine, QByteArray("<app> about to quit app"),
                                   QByteArray("<app> begin release all"), QByteArray("<app> end release all")}) {
        const qsizetype next = log.indexOf(line, at + 1);
        QVERIFY2(next > at, line.constData());
        at = next;
    }
    QVERIFY(log.endsWith('\n'));

    // Every row received is in the flight data file, the open batch included.
    const QDir flightData(home + QStringLiteral("/Documents/TamrOsk Files/flightData"));
    const QStringList files = flightData.entryList({QStringLiteral("Flight_7_*.xlsx")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QList<QByteArray> lines = readAll(flightData.filePath(files.first())).split('\n');
    QCOMPARE(lines.size(), 1 + kRows + 1); // title, rows, and the empty rest after the last line feed
    QVERIFY(lines.first().startsWith("时间\t"));
    QVERIFY(lines.last().isEmpty());
}

QTEST_GUILESS_MAIN(TestOskAppStartup)

#include "tst_oskappstartup.moc"
