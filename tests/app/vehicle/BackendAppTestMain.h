#pragma once

// The GUI test start sequence of AppTestMain.h with the backend on a loopback port chosen before
// the application starts (its service box reads the address once): the test case starts its
// TestHttpServer on AppTest::backendPort() and scripts it under "/api".

#include "tests/app/AppTestMain.h"

#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/config/OskServerConfig.h"

#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace AppTest {

inline quint16 &backendPort()
{
    static quint16 port = 0;
    return port;
}

// A free loopback TCP port, found before any Qt object may exist.
inline quint16 pickFreeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

inline void pointBackendAtTestServer()
{
    backendPort() = pickFreeTcpPort();
    QSettings settings(QStringLiteral("Tamr"), QStringLiteral("Velmora"));
    settings.setValue(OskServerConfig::kKeyBackendBaseUrl, QStringLiteral("http://127.0.0.1:%1/api").arg(backendPort()));
    settings.sync();
}

} // namespace AppTest

// What both my-devices tests list: two registrations of "A" (the backend allows it) around "B",
// which has no local id.
namespace MyVehicleTest {

constexpr int kWaitMs = 10000;

inline const QByteArray kThreeVehicles(
    R"({"code":200,"data":{"items":[{"vehicleCode":"A","name":"x","vehicleLocalId":3},)"
    R"({"vehicleCode":"B","name":"y"},)"
    R"({"vehicleCode":"A","name":"z","vehicleLocalId":5}]}})");

inline std::shared_ptr<MyVehicleController> controller()
{
    return oskApp()->appCtrler()->myVehicleCtrler();
}

} // namespace MyVehicleTest

// As VELMORA_APP_TEST_MAIN, with the backend moved to AppTest::backendPort() first.
#define VELMORA_BACKEND_APP_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char *argv[])                                                                        \
    {                                                                                                       \
        oskInitAppResources();                                                                              \
        AppTest::pointServicesAtLoopback();                                                                 \
        AppTest::pointBackendAtTestServer();                                                                \
        initAppEnvAndLogger();                                                                              \
        int result = 0;                                                                                     \
        {                                                                                                   \
            OskApplication app(argc, argv);                                                                 \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                                        \
            app.init();                                                                                     \
            applyAppStyle(&app);                                                                            \
            app.setAppCtrler(new OskAppController(&app));                                                   \
            KovToast::setDurationMs(50);                                                                    \
            TestObject tc;                                                                                  \
            QTEST_SET_MAIN_SOURCE_PATH                                                                      \
            result = QTest::qExec(&tc, argc, argv);                                                         \
        }                                                                                                   \
        shutdownAppLogger();                                                                                \
        return result;                                                                                      \
    }
