#pragma once

// The station's start sequence of AppTestMain.h, with the backend pointed at a TestHttpServer that
// the test case drives (AccountTest::backend()). The application object reads the backend address
// once, when it is made, so the server's port is chosen before and the server started right after.

#include "tests/app/AppTestMain.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestNet.h"

namespace AccountTest {

inline TestHttpServer *&backendSlot()
{
    static TestHttpServer *server = nullptr;
    return server;
}

inline TestHttpServer &backend()
{
    return *backendSlot();
}

} // namespace AccountTest

#define VELMORA_ACCOUNT_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char *argv[])                                                                        \
    {                                                                                                       \
        oskInitAppResources();                                                                              \
        AppTest::pointServicesAtLoopback();                                                                 \
        const quint16 backendPort = TestNet::freeTcpPort();                                                 \
        QSettings(QStringLiteral("Tamr"), QStringLiteral("Velmora"))                                        \
            .setValue(QStringLiteral("server/backendBaseUrl"),                                              \
                      QStringLiteral("http://127.0.0.1:%1").arg(backendPort));                              \
        initAppEnvAndLogger();                                                                              \
        int result = 0;                                                                                     \
        {                                                                                                   \
            OskApplication app(argc, argv);                                                                 \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                                        \
            app.init();                                                                                     \
            applyAppStyle(&app);                                                                            \
            TestHttpServer server;                                                                          \
            if (backendPort == 0 || !server.start(backendPort)) {                                           \
                return 1;                                                                                   \
            }                                                                                               \
            AccountTest::backendSlot() = &server;                                                           \
            app.setAppCtrler(new OskAppController(&app));                                                   \
            KovToast::setDurationMs(50);                                                                    \
            TestObject tc;                                                                                  \
            QTEST_SET_MAIN_SOURCE_PATH                                                                      \
            result = QTest::qExec(&tc, argc, argv);                                                         \
            AccountTest::backendSlot() = nullptr;                                                           \
        }                                                                                                   \
        shutdownAppLogger();                                                                                \
        return result;                                                                                      \
    }
