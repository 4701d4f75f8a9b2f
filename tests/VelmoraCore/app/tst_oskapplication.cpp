// The application object: its identity, the functions other threads hand to the GUI thread, the
// developer-mode switch, and the headless station program quitting through the release sequence
// whichever way it is asked to end.

#include "VelmoraCore/app/OskApplication.h"

#include "KovCore/task/KovMainThreadExecEvent.h"

#include "tests/support/HeadlessStation.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>

namespace {

constexpr int kWaitMs = 30000;

} // namespace

class TestOskApplication : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void functionsFromOtherThreadsRunInTheGuiThread();
    void developerModeAnnouncesChangesOnly();
    void headlessProgramQuitsInOrder_data();
    void headlessProgramQuitsInOrder();
};

void TestOskApplication::identity()
{
    QVERIFY(oskApp());
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Brenvik"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Osk"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("2.92.83.261001"));
    QCOMPARE(oskApp()->commProtocolVersion(), QStringLiteral("V2.2.2-20260720"));
    QVERIFY(QMetaType::fromName("RynPFramePtr").isValid());
    QCOMPARE(QMetaType::fromName("std::vector<int64_t>"), QMetaType::fromType<std::vector<qint64>>());
}

void TestOskApplication::functionsFromOtherThreadsRunInTheGuiThread()
{
    QThread *ranIn = nullptr;
    std::thread worker([&ranIn] { KovMainThreadExecEvent::post([&ranIn] { ranIn = QThread::currentThread(); }); });
    worker.join();
    QTRY_VERIFY_WITH_TIMEOUT(ranIn != nullptr, kWaitMs);
    QCOMPARE(ranIn, qApp->thread());

    // An event that carries no function is taken and does nothing.
    KovMainThreadExecEvent empty(nullptr, KovMainThreadExecEvent::customEventType());
    QVERIFY(oskApp()->event(&empty));
}

void TestOskApplication::developerModeAnnouncesChangesOnly()
{
    QSignalSpy changed(oskApp(), &OskApplication::developerModeChanged);
    QVERIFY(!oskApp()->isDeveloperModeEnabled());
    oskApp()->setDeveloperModeEnabled(false);
    oskApp()->setDeveloperModeEnabled(true);
    oskApp()->setDeveloperModeEnabled(true);
    oskApp()->setDeveloperModeEnabled(false);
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
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess station;
    station.setProgram(QStringLiteral(VELMORA_HEADLESS_STATION));
    // A backend nobody answers on: the device report fails and is only logged.
    station.setArguments({QStringLiteral("--settings-dir"), dir.filePath(QStringLiteral("config")),
                          QStringLiteral("--cache-dir"), dir.filePath(QStringLiteral("cache")),
                          QStringLiteral("--backend-url"), QStringLiteral("http://127.0.0.1:9"), QStringLiteral("--verbose")});
    station.start();
    QVERIFY(station.waitForStarted(kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return station.peek(4096).contains("velmora-headless-station ready"); }, kWaitMs));

    if (signalNumber)
        ::kill(pid_t(station.processId()), signalNumber);
    else
        station.closeWriteChannel();
    QVERIFY(station.waitForFinished(kWaitMs));
    const QByteArray log = station.readAllStandardError();
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QVERIFY2(station.exitCode() == 0, log.right(3000).constData());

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

VELMORA_HEADLESS_STATION_MAIN(TestOskApplication)
#include "tst_oskapplication.moc"
