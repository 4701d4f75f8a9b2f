#pragma once

// The station's start sequence, up to the main window, for the tests of the GUI program: the
// compiled-in resources, the folders and logger, the application object with its controller and
// service box. Backend and broker point at a closed loopback port, so nothing leaves the machine.

#include "app/OskAppResources.h"
#include "app/OskAppStartup.h"

#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"

#include <QSettings>
#include <QtTest>

namespace AppTest {

inline void pointServicesAtLoopback()
{
    QSettings settings(QStringLiteral("Tamr"), QStringLiteral("Velmora"));
    settings.setValue(QStringLiteral("server/backendBaseUrl"), QStringLiteral("http://127.0.0.1:9"));
    settings.setValue(QStringLiteral("server/mqttBrokerUri"), QStringLiteral("tcp://127.0.0.1:9"));
    settings.sync();
}

} // namespace AppTest

#define VELMORA_APP_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char *argv[])                                                                        \
    {                                                                                                       \
        oskInitAppResources();                                                                              \
        AppTest::pointServicesAtLoopback();                                                                 \
        initAppEnvAndLogger();                                                                              \
        int result = 0;                                                                                     \
        {                                                                                                   \
            OskApplication app(argc, argv);                                                                 \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                                        \
            app.init();                                                                                     \
            applyAppStyle(&app);                                                                           \
            app.setAppCtrler(new OskAppController(&app));                                                   \
            KovToast::setDurationMs(50);                                                                    \
            TestObject tc;                                                                                  \
            QTEST_SET_MAIN_SOURCE_PATH                                                                      \
            result = QTest::qExec(&tc, argc, argv);                                                         \
        }                                                                                                   \
        shutdownAppLogger();                                                                                \
        return result;                                                                                      \
    }
