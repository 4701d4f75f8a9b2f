#pragma once

// The GUI test start sequence of AppTestMain.h with the backend on a loopback port chosen before
// the application starts (its service box reads the address once): the test case starts its
// TestHttpServer on AppTest::backendPort() and scripts it under "/api".

#include "tests/app/AppTestMain.h"

#include "VelmoraCore/cloud/MyVehicleController.h"

namespace AppTest {

inline quint16 &backendPort()
{
    static quint16 port = 0;
    return port;
}

} // namespace AppTest

// What both my-devices tests list: two registrations of "A" (the backend allows it) around "B",
// which has no local id.
namespace MyVehicleTest {

constexpr int kWaitMs = 10000;

inline const QByteArray
    kThreeVehicles(R"({"code":200,"data":{"items":[{"vehicleCode":"A","name":"x","vehicleLocalId":3},)"
                   R"({"vehicleCode":"B","name":"y"},)"
                   R"({"vehicleCode":"A","name":"z","vehicleLocalId":5}]}})");

inline std::shared_ptr<MyVehicleController> controller()
{
    return oskApp()->appCtrler()->myVehicleCtrler();
}

} // namespace MyVehicleTest

// As VELMORA_APP_TEST_MAIN, with the backend moved to AppTest::backendPort() first.
#define VELMORA_BACKEND_APP_TEST_MAIN(TestObject)                                                                      \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        AppTest::StartHooks hooks;                                                                                     \
        hooks.beforeStart = [] { AppTest::backendPort() = AppTest::pointBackendAtFreePort(QStringLiteral("/api")); };  \
        return AppTest::runAppTest<TestObject>(argc, argv, __FILE__, hooks);                                           \
    }
