#pragma once

// The station's start sequence of AppTestMain.h, with the backend pointed at a TestHttpServer that
// the test case drives (AccountTest::backend()). The application object reads the backend address
// once, when it is made, so the server's port is chosen before and the server started right after.

#include "tests/app/AppTestMain.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestNet.h"

#include <memory>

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

#define VELMORA_ACCOUNT_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        quint16 port = 0;                                                                                              \
        std::unique_ptr<TestHttpServer> server;                                                                        \
        AppTest::StartHooks hooks;                                                                                     \
        hooks.beforeStart = [&port] { port = AppTest::pointBackendAtFreePort(); };                                     \
        hooks.beforeController = [&port, &server] {                                                                    \
            server = std::make_unique<TestHttpServer>();                                                               \
            AccountTest::backendSlot() = server.get();                                                                 \
            return port != 0 && server->start(port);                                                                   \
        };                                                                                                             \
        hooks.afterRun = [] { AccountTest::backendSlot() = nullptr; };                                                 \
        const int result = AppTest::runAppTest<TestObject>(argc, argv, __FILE__, hooks);                               \
        AccountTest::backendSlot() = nullptr;                                                                          \
        return result;                                                                                                 \
    }
