#pragma once

// The whole station core in a test process, without a window: the application object under the
// offscreen platform, private HOME and XDG folders, the settings and cache in them, the server
// configuration pointed at a local backend (TestHttpServer) and a password-protected broker
// (MosquittoFixture), the application controller made, initialised and handed over through the
// programs' own start sequence (OskStartSequence), then the test object run. When it ends, the
// real quit sequence runs.
//
//     class TestStationThing : public QObject { Q_OBJECT private slots: ... };
//     VELMORA_HEADLESS_STATION_MAIN(TestStationThing)
//     #include "tst_stationthing.moc"
//
// Only for test programs that link VelmoraCore. The server configuration is read once, when the
// application object is made, so the peers' ports are chosen before it and the peers started on
// them right after.

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskStartSequence.h"

#include "tests/support/MosquittoFixture.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestNet.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace HeadlessStation {

inline const QString kMqttUser = QStringLiteral("velmora-station");
inline const QString kMqttPassword = QStringLiteral("station-test-secret");

struct Station
{
    QString root;      // the private HOME and XDG folders live below
    QString cachePath; // the station's cache folder (logs, zone cache, account archive)
    QString userDataPath;
    TestHttpServer backend;
    MosquittoFixture broker;
    OskAppController *appCtrler = nullptr;
};

inline Station *&currentStation()
{
    static Station *station = nullptr;
    return station;
}

// The running station of the test program.
inline Station &station()
{
    return *currentStation();
}

inline OskAppController *appCtrler()
{
    return currentStation()->appCtrler;
}

// Private folders for everything the station writes; set before Qt or the settings look at them.
inline bool prepareFolders(Station &station, const QTemporaryDir &root)
{
    if (!root.isValid())
        return false;
    station.root = root.path();
    const QDir dir(root.path());
    for (const char *sub : {"home", "config", "data", "cache", "runtime"}) {
        if (!dir.mkpath(QString::fromLatin1(sub)))
            return false;
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("runtime")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    station.cachePath = dir.filePath(QStringLiteral("data/TamrOsk"));
    station.userDataPath = dir.filePath(QStringLiteral("home/Documents/TamrOsk Files"));
    return dir.mkpath(station.cachePath + QStringLiteral("/log")) && dir.mkpath(station.userDataPath);
}

template <class TestObject>
int run(int argc, char **argv)
{
    QTemporaryDir root;
    auto station = std::make_unique<Station>();
    if (!prepareFolders(*station, root)) {
        std::fprintf(stderr, "headless station: cannot prepare private folders\n");
        return 1;
    }
    const quint16 backendPort = TestNet::freeTcpPort();
    const quint16 brokerPort = TestNet::freeTcpPort();
    if (!backendPort || !brokerPort) {
        std::fprintf(stderr, "headless station: no free loopback port\n");
        return 1;
    }

    OskStartSequence::prepareSettings(station->cachePath, station->userDataPath);
    OskStartSequence::storeServerValues({QStringLiteral("http://127.0.0.1:%1").arg(backendPort),
                                         QStringLiteral("tcp://127.0.0.1:%1").arg(brokerPort), kMqttUser,
                                         kMqttPassword});

    int rc = 1;
    {
        OskApplication app(argc, argv);
        app.init();
        if (!station->backend.start(backendPort)) {
            std::fprintf(stderr, "headless station: backend did not start on port %u\n", unsigned(backendPort));
            return 1;
        }
        station->broker.setPort(brokerPort);
        if (!station->broker.startWithPassword(kMqttUser, kMqttPassword)) {
            std::fprintf(stderr, "headless station: %s\n", qPrintable(station->broker.errorString()));
            return 1;
        }
        station->appCtrler = OskStartSequence::startController(&app, OskStartSequence::Announce::Quiet);
        currentStation() = station.get();
        bool quitRan = false;
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&quitRan] { quitRan = true; });
        {
            TestObject test;
            rc = QTest::qExec(&test, argc, argv);
        }
        // The real quit (about-to-quit, the CLI server's stop and the releases, in their order),
        // unless a test ran it already.
        if (!quitRan) {
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
            app.exec();
        }
        // The backend goes while the event loop's machinery still exists; the broker stays until
        // the station has left it, as a real one would.
        station->backend.stop();
        currentStation() = nullptr;
        station->appCtrler = nullptr;
    }
    return rc;
}

} // namespace HeadlessStation

#define VELMORA_HEADLESS_STATION_MAIN(TestObject)                                                                      \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        return HeadlessStation::run<TestObject>(argc, argv);                                                           \
    }
