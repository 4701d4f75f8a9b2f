#pragma once

// The station's start sequence, up to the main window, for the tests of the GUI program: the
// compiled-in resources, the folders and logger, the application object with its controller and
// service box. Backend, broker and map tile hosts point at a closed loopback port, so nothing
// leaves the machine.

#include "app/OskAppResources.h"
#include "app/OskAppStartup.h"

#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskStartSequence.h"

#include "tests/support/TestNet.h"

#include <QSettings>
#include <QtTest>

#include <functional>

namespace AppTest {

inline void pointServicesAtLoopback()
{
    QSettings settings(QStringLiteral("Tamr"), QStringLiteral("Velmora"));
    settings.setValue(QStringLiteral("server/backendBaseUrl"), QStringLiteral("http://127.0.0.1:9"));
    settings.setValue(QStringLiteral("server/mqttBrokerUri"), QStringLiteral("tcp://127.0.0.1:9"));
    // Any test that builds the main control page has a map canvas asking for tiles.
    for (const char *name : {"baiduSatellite", "baiduMap", "baiduRoadOverlay", "amapSatellite", "amapMap"})
        settings.setValue(QStringLiteral("map/tileHosts/") + QLatin1String(name), QStringLiteral("127.0.0.1:9"));
    settings.setValue(QStringLiteral("map/tileHosts/reachability"), QStringLiteral("localhost"));
    settings.sync();
}

// Moves the backend to a free loopback port (with an optional path prefix) before the
// application exists: its service box reads the address once, when it is made.
inline quint16 pointBackendAtFreePort(const QString &pathPrefix = QString())
{
    const quint16 port = TestNet::freeTcpPort();
    QSettings settings(QStringLiteral("Tamr"), QStringLiteral("Velmora"));
    settings.setValue(QStringLiteral("server/backendBaseUrl"),
                      QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathPrefix));
    settings.sync();
    return port;
}

// What a test main adds around the start: `beforeStart` before the application exists (settings),
// `beforeController` once it exists and before its controller is made (servers the controller
// reaches at once; false fails the run), `afterRun` while the application still exists.
struct StartHooks
{
    std::function<void()> beforeStart;
    std::function<bool()> beforeController;
    std::function<void()> afterRun;
};

template <typename TestObject>
int runAppTest(int argc, char *argv[], const char *sourceFile, const StartHooks &hooks = {})
{
    // As the program's main does, before anything reads a setting.
    useStationLocale();
    oskInitAppResources();
    pointServicesAtLoopback();
    if (hooks.beforeStart) {
        hooks.beforeStart();
    }
    initAppEnvAndLogger();
    int result = 1;
    {
        OskApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        app.init();
        applyAppStyle(&app);
        if (!hooks.beforeController || hooks.beforeController()) {
            OskStartSequence::startController(&app, OskStartSequence::Announce::Quiet,
                                              OskStartSequence::CliEndpoint::Leave);
            KovToast::setDurationMs(50);
            TestObject tc;
            QTest::setMainSourcePath(sourceFile);
            result = QTest::qExec(&tc, argc, argv);
            if (hooks.afterRun) {
                hooks.afterRun();
            }
        }
    }
    OskStartSequence::shutdownLogger();
    return result;
}

} // namespace AppTest

#define VELMORA_APP_TEST_MAIN(TestObject)                                                                              \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        return AppTest::runAppTest<TestObject>(argc, argv, __FILE__);                                                  \
    }
