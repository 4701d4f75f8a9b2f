// The application object: its identity, the functions other threads hand to the GUI thread, the
// developer-mode switch, and the headless station program quitting through the release sequence
// whichever way it is asked to end.

#include "VelmoraCore/app/OskApplication.h"

#include "KovCore/task/KovMainThreadExecEvent.h"

#include "tests/support/HeadlessStation.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/TestNet.h"
#include "tests/support/CliTestClient.h"
#include "tests/support/FifoWatchdog.h"

#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <thread>

namespace {

// Upper bound in milliseconds, not a fixed delay: each wait that uses it returns as soon as its
// condition holds, so the large value costs time just when something fails.
constexpr int kWaitMs = 30000;

} // namespace

// The first three tests examine the application object living in this process. The others start
// the station as a child process, because exit status, signal handling and the log of a whole run
// can be judged only from outside. Qt Test calls each _data function first and then runs its test
// once per row.
class TestOskApplication : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void functionsFromOtherThreadsRunInTheGuiThread();
    void developerModeAnnouncesChangesOnly();
    void headlessProgramQuitsInOrder_data();
    void headlessProgramQuitsInOrder();
    void secondSignalDoesNotCutTheRelease_data();
    void secondSignalDoesNotCutTheRelease();
    void headlessProgramStartsWithoutItsLogFile_data();
    void headlessProgramStartsWithoutItsLogFile();
};

void TestOskApplication::identity()
{
    // A failed QVERIFY returns from the test function, so the oskApp() calls below are not reached
    // with a null pointer.
    QVERIFY(oskApp());
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Brenvik"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Osk"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("2.92.83.261001"));
    QCOMPARE(oskApp()->commProtocolVersion(), QStringLiteral("V2.2.2-20260720"));
    // A lookup by name succeeds only once the name is registered with the meta-type system, so
    // this checks that registration has already happened by the time the tests run.
    QVERIFY(QMetaType::fromName("RynPFramePtr").isValid());
    // Where int64_t is long and qint64 is long long, as on 64-bit Linux, these are two distinct
    // C++ types of the same size. The spelled name must then be registered as an alias of the
    // qint64 vector for the lookup to give the same type.
    QCOMPARE(QMetaType::fromName("std::vector<int64_t>"), QMetaType::fromType<std::vector<qint64>>());
}

void TestOskApplication::functionsFromOtherThreadsRunInTheGuiThread()
{
    // Written by the posted function and read by the test. Both happen in the GUI thread if
    // posting works as expected, so the variable needs no lock.
    QThread *ranIn = nullptr;
    std::thread worker([&ranIn] { KovMainThreadExecEvent::post([&ranIn] { ranIn = QThread::currentThread(); }); });
    // While this thread sits in join() it handles no events, so post() has to return without
    // waiting for the function to run; otherwise the two threads would block each other.
    worker.join();
    // Waiting here runs the event loop, which is what lets the posted function execute.
    QTRY_VERIFY_WITH_TIMEOUT(ranIn != nullptr, kWaitMs);
    QCOMPARE(ranIn, qApp->thread());

    // An event that carries no function is taken and does nothing.
    KovMainThreadExecEvent empty(nullptr, KovMainThreadExecEvent::customEventType());
    // The event is handed over directly instead of through the queue, which would take ownership
    // and delete it; that is why it may live on the stack. A true result means the event was
    // recognised.
    QVERIFY(oskApp()->event(&empty));
}

void TestOskApplication::developerModeAnnouncesChangesOnly()
{
    QSignalSpy changed(oskApp(), &OskApplication::developerModeChanged);
    // The counts below rest on the mode being off at the start. The last call switches it off
    // again, so the shared application object is left as it was found.
    QVERIFY(!oskApp()->isDeveloperModeEnabled());
    oskApp()->setDeveloperModeEnabled(false);
    oskApp()->setDeveloperModeEnabled(true);
    oskApp()->setDeveloperModeEnabled(true);
    oskApp()->setDeveloperModeEnabled(false);
    // Of the four calls, the first false and the second true repeat the current state and stay
    // silent. The remaining two give the signals true, then false.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).first().toBool(), true);
    QCOMPARE(changed.at(1).first().toBool(), false);
}

void TestOskApplication::headlessProgramQuitsInOrder_data()
{
    QTest::addColumn<int>("signalNumber"); // 0: standard input closed
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("standard input closed") << 0;
}

void TestOskApplication::headlessProgramQuitsInOrder()
{
    QFETCH(int, signalNumber);
    // Declared before the process so that it is destroyed after it: the folder is not removed
    // while the child may still be using it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess station;
    station.setProgram(QStringLiteral(VELMORA_HEADLESS_STATION));
    // A backend nobody answers on: the device report fails and is only logged.
    station.setArguments({QStringLiteral("--settings-dir"), dir.filePath(QStringLiteral("config")),
                          QStringLiteral("--cache-dir"), dir.filePath(QStringLiteral("cache")),
                          QStringLiteral("--backend-url"), QStringLiteral("http://127.0.0.1:9"),
                          QStringLiteral("--verbose")});
    station.start();
    QVERIFY(station.waitForStarted(kWaitMs));
    // peek() leaves the output in the buffer, so each poll looks at the same text from its start,
    // and the ready line has to fall within the first 4096 bytes. qWaitFor runs the event loop,
    // which lets QProcess collect new output between polls.
    QVERIFY(QTest::qWaitFor([&] { return station.peek(4096).contains("velmora-headless-station ready"); }, kWaitMs));

    if (signalNumber)
        ::kill(pid_t(station.processId()), signalNumber);
    else
        station.closeWriteChannel();
    QVERIFY(station.waitForFinished(kWaitMs));
    const QByteArray log = station.readAllStandardError();
    // A process ended by a signal's default action is reported as CrashExit, so NormalExit shows
    // that the station caught the signal and left by itself. The exit code is meaningful only
    // after this check.
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QVERIFY2(station.exitCode() == 0, log.right(3000).constData());

    // Each search starts one past the previous match, so the lines must appear in the listed
    // order. Starting at -1 makes the first search begin at 0, and a missing line also yields -1,
    // which fails the "next > at" test even for the first entry.
    qsizetype at = -1;
    for (const char *line : {"<main> will create app controller", "<app> about to quit app",
                             "<app> CLI IPC server stop skipped (already stopped)", "<app> begin release all",
                             "<app> end release all", "<main> exit, code: 0"}) {
        const qsizetype next = log.indexOf(line, at + 1);
        QVERIFY2(next > at, line);
        at = next;
    }
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("config/Tamr/Velmora.conf"))));
}

void TestOskApplication::secondSignalDoesNotCutTheRelease_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("SIGTERM then SIGHUP (logout)") << int(SIGTERM) << int(SIGHUP);
    QTest::newRow("SIGTERM then SIGTERM") << int(SIGTERM) << int(SIGTERM);
    QTest::newRow("SIGHUP then SIGTERM") << int(SIGHUP) << int(SIGTERM);
}

void TestOskApplication::secondSignalDoesNotCutTheRelease()
{
    QFETCH(int, first);
    QFETCH(int, second);
    // Appears again in the name of the flight data file, Flight_7_*, looked up at the end. That it
    // equals kRows is a coincidence; the two can change separately.
    constexpr quint8 kVehicleId = 7;
    // Not a whole number of the recorder's batches of five: two rows are still in the open batch.
    constexpr int kRows = 7;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
    // Owner-only access, as the XDG convention demands of a runtime directory.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Starts from the inherited environment so that the child keeps its search paths and platform
    // settings; just the two entries below differ. HOME decides where the flight data is written,
    // which keeps the test out of the real user's documents.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime); // a CLI endpoint of this run's own

    QProcess station;
    station.setProcessEnvironment(env);
    station.setProgram(QStringLiteral(VELMORA_HEADLESS_STATION));
    station.setArguments({QStringLiteral("--settings-dir"), dir.filePath(QStringLiteral("config")),
                          QStringLiteral("--cache-dir"), dir.filePath(QStringLiteral("cache")),
                          QStringLiteral("--backend-url"), QStringLiteral("http://127.0.0.1:9")});
    station.start();
    QVERIFY(station.waitForStarted(kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return station.peek(4096).contains("velmora-headless-station ready"); }, kWaitMs));

    const QString endpoint = runtime + QStringLiteral("/TamrVelmora_CliIpc_v1");
    const quint16 port = TestNet::freeUdpPort();
    const nlohmann::json connect = {
        {"apiVersion", "1"},
        {"method", "connection.connect"},
        {"params", {{"type", "udp"}, {"sendPort", port}, {"recvPort", port}, {"broadcastAddr", "127.0.0.1"}}}};
    QVERIFY(CliTestClient::call(endpoint, connect).value("ok", false));
    SimVehicle sim(kVehicleId);
    QVERIFY2(sim.startUdp(QHostAddress::LocalHost, port), qPrintable(sim.errorString()));
    sim.setHeartbeatIntervalMs(200);
    const nlohmann::json snapshot = {
        {"apiVersion", "1"}, {"method", "telemetry.snapshot"}, {"params", nlohmann::json::object()}};
    // Follows data, flightStatus and currentFlightTime through the reply by pointer, without
    // copying. A missing level or a value that is not an integer gives -1, since the polls below
    // may run before the station has such a value and at() would throw on an absent key.
    const auto flightTime = [&] {
        const nlohmann::json reply = CliTestClient::call(endpoint, snapshot);
        const auto *time = reply.is_object() ? &reply : nullptr;
        for (const char *key : {"data", "flightStatus", "currentFlightTime"}) {
            if (!time || !time->is_object() || !time->contains(key))
                return -1;
            time = &time->at(key);
        }
        return time->is_number_integer() ? time->get<int>() : -1;
    };
    // No rows are sent until the station's snapshot holds a flight time.
    QTRY_VERIFY_WITH_TIMEOUT(flightTime() >= 0, 20000);
    for (int i = 1; i <= kRows; ++i) {
        // Each row gets its own value, 1001 to 1007, so that the snapshot tells which one arrived
        // last.
        sim.telemetryState().currentFlightTime = 1000 + i;
        sim.sendTelemetry(RynProtoMsgId::TeleFlightStatus);
    }
    // Seeing 1007 means the last row has reached the station, so the signals below come after the
    // telemetry and not in the middle of it.
    QTRY_COMPARE_WITH_TIMEOUT(flightTime(), 1000 + kRows, 20000);

    QCOMPARE(::kill(pid_t(station.processId()), first), 0);
    // The gap a logout leaves between its two signals; the second lands in the release.
    QThread::usleep(1000);
    QCOMPARE(::kill(pid_t(station.processId()), second), 0);
    QVERIFY(station.waitForFinished(kWaitMs));
    const QByteArray log = station.readAllStandardError();
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QVERIFY2(station.exitCode() == 0, log.right(3000).constData());
    // Each signal is handled by whichever thread the kernel picks, so two that come a millisecond
    // apart can reach the station in either order on a busy machine: either one starts the release,
    // and the other must not cut it.
    const QByteArray firstLine = QByteArray("<app> signal ") + QByteArray::number(first) + " received, quitting";
    const QByteArray secondLine = QByteArray("<app> signal ") + QByteArray::number(second) + " received, quitting";
    qsizetype at = -1;
    for (const QByteArray &line :
         {log.contains(firstLine) ? firstLine : secondLine, QByteArray("<app> begin release all"),
          QByteArray("<app> end release all"), QByteArray("<main> exit, code: 0")}) {
        const qsizetype next = log.indexOf(line, at + 1);
        QVERIFY2(next > at, line.constData());
        at = next;
    }

    // Every row received is in the flight data file, the open batch included.
    const QDir flightData(home + QStringLiteral("/Documents/TamrOsk Files/flightData"));
    const QStringList files = flightData.entryList({QStringLiteral("Flight_7_*.xlsx")}, QDir::Files);
    // A folder that does not exist gives an empty list, so this check also guards files.first()
    // below.
    QCOMPARE(files.size(), 1);
    QFile file(flightData.filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The file is read as plain text with one line per row, despite its extension. Seven rows give
    // 1 + 7 + 1 = 9 pieces; if the open batch of two were lost, there would be 7.
    QCOMPARE(lines.size(), 1 + kRows + 1); // title, rows, and the empty rest after the last line feed
}

// The moc output is included right after this because the Q_OBJECT class is defined in this source
// file and not in a header. The test functions defined further down are already declared in the
// class, so their position does not matter.
VELMORA_HEADLESS_STATION_MAIN(TestOskApplication)
#include "tst_oskapplication.moc"

void TestOskApplication::headlessProgramStartsWithoutItsLogFile_data()
{
    // "kind" selects the obstacle the test builds, and "reason" is the error text expected at the
    // end of the station's log line.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // The standard system text for a path that runs through something other than a folder.
    QTest::newRow("folder that cannot be made") << "blocked"
                                                << "Not a directory";
    // Opening a FIFO for writing normally blocks until a reader appears, so a station that simply
    // opened it would not reach its ready line.
    QTest::newRow("FIFO at the log file") << "fifo"
                                          << "not a regular file";
    QTest::newRow("link at the log file") << "link"
                                          << "a link in place of the file";
}

void TestOskApplication::headlessProgramStartsWithoutItsLogFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString logFile = dir.filePath(QStringLiteral("station.log"));
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    if (kind == QLatin1String("blocked")) {
        // A plain file where the log folder should be: nothing can be made below it, whoever runs.
        QFile blocker(dir.filePath(QStringLiteral("logs")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Gives logs/station.log, where "logs" is the plain file just created.
        logFile = blocker.fileName() + QStringLiteral("/station.log");
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(FifoWatchdog::make(logFile));
    } else {
        // The link's target exists and is empty beforehand, so anything written through the link
        // would show in its size at the end.
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(QFile::link(target, logFile));
    }
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    QProcess station;
    station.setProcessEnvironment(env);
    station.setProgram(QStringLiteral(VELMORA_HEADLESS_STATION));
    station.setArguments({QStringLiteral("--settings-dir"), dir.filePath(QStringLiteral("config")),
                          QStringLiteral("--cache-dir"), dir.filePath(QStringLiteral("cache")),
                          QStringLiteral("--backend-url"), QStringLiteral("http://127.0.0.1:9"),
                          QStringLiteral("--log-file"), logFile});
    station.start();
    QVERIFY(station.waitForStarted(kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return station.peek(4096).contains("velmora-headless-station ready"); }, kWaitMs));
    const nlohmann::json status = {
        {"apiVersion", "1"}, {"method", "connection.status"}, {"params", nlohmann::json::object()}};
    // Goes beyond the ready line: the station must also answer a request over its CLI endpoint
    // while it has no log file.
    QVERIFY(CliTestClient::call(runtime + QStringLiteral("/TamrVelmora_CliIpc_v1"), status).value("ok", false));

    ::kill(pid_t(station.processId()), SIGTERM);
    QVERIFY(station.waitForFinished(kWaitMs));
    const QByteArray log = station.readAllStandardError();
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QVERIFY2(station.exitCode() == 0, log.right(3000).constData());
    // The path is expected exactly as it was passed on the command line, followed by this row's
    // reason.
    const QByteArray said = "<main> log file not opened: " + logFile.toUtf8() + ", error: " + reason.toUtf8();
    // The message belongs to the startup, so a failure prints the beginning of the log, unlike the
    // exit code check above, which prints its end.
    QVERIFY2(log.contains(said), log.left(3000).constData());
    QVERIFY(log.contains("<main> exit, code: 0"));
    if (kind == QLatin1String("link")) {
        QFile other(target);
        QVERIFY(other.open(QIODevice::ReadOnly));
        // Still empty after a whole run, so the station reported the link and wrote nothing
        // through it.
        QCOMPARE(other.size(), 0);
    }
}
