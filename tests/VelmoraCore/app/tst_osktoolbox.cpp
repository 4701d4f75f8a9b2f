// The service box: what exists before it is initialised, what initWith starts, and that release
// (or the box's end) leaves no timer thread or backend client running.
#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/settings/OskSettings.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraHttp/VelmoraHttp.h"

#include "KovCore/http/KovHttpRequest.h"
#include "KovCore/task/KovTimerTaskManager.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

namespace {

constexpr int kWait = 15000;

// The configuration as a restarted program reads it, after the test pointed it at its server.
class FreshServerConfig : public OskServerConfig
{
public:
    FreshServerConfig() = default;
};

struct Answer
{
    int calls = 0;
    int code = -100;
    int libCode = -100;
};

// Sends a token refresh through the client and waits for its one answer.
Answer refreshToken(VelmoraHttp &http)
{
    auto answer = std::make_shared<Answer>();
    http.refreshToken([answer](int code, const std::shared_ptr<nlohmann::json> &, int, int libCode) {
        ++answer->calls;
        answer->code = code;
        answer->libCode = libCode;
    });
    if (!QTest::qWaitFor([&] { return answer->calls > 0; }, kWait))
        qWarning("no answer to the token refresh");
    return *answer;
}

} // namespace

class TestOskToolBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void servicesExistBeforeInit();
    void initWithLoginManagerStartsEverything();
    void initWithoutControllerStartsOnlyTheTimerThread();
    void releaseClearsTasksAndEndsThread();
    void releaseBeforeThreadStartedKeepsTasks();
    void boxReplacedWhileRunningReleasesItself();
    void releaseGoesOnWhenTheThreadHangs();

private:
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    TestHttpServer m_server;
    std::unique_ptr<FreshServerConfig> m_config;
    QTemporaryDir m_dir;
};

void TestOskToolBox::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
    OskSettings::getInstance()->setValue(OskServerConfig::kKeyBackendBaseUrl, m_server.url("/app"));
    m_config = std::make_unique<FreshServerConfig>();
    m_server.route("POST", "/app/account/refresh-token", TestHttpServer::Response::json(R"({"code":200})"));
    m_server.route(
        "POST", "/app/account/login",
        TestHttpServer::Response::json(R"({"code":200,"data":{"uid":"u-5","token":"tk-5","teamCode":"T5"}})"));
    m_server.route("GET", "/app/account/user-profile", TestHttpServer::Response::json(R"({"code":200})"));
}

void TestOskToolBox::init()
{
    m_server.clearRequests();
    m_log.clear();
}

void TestOskToolBox::servicesExistBeforeInit()
{
    OskToolBox box(m_config.get());
    QVERIFY(box.timerTaskMgr());
    QVERIFY(box.http());
    QVERIFY(!box.timerTaskMgr()->isRunning());

    // The client is not started: a call ends unsent and nothing reaches the backend.
    const Answer answer = refreshToken(*box.http());
    QCOMPARE(answer.calls, 1);
    QCOMPARE(answer.code, 0);
    QCOMPARE(answer.libCode, KovHttpLibCode::NotSent);
    QCOMPARE(m_server.requestCount(), 0);
}

void TestOskToolBox::initWithLoginManagerStartsEverything()
{
    OskToolBox box(m_config.get());
    auto login = std::make_shared<OskLoginManager>(box.http(), m_dir.path());
    box.initWith(login);
    QVERIFY(box.timerTaskMgr()->isRunning());
    QCOMPARE(m_log.count("<toolbox> init", spdlog::level::debug), 1);

    // The backend client runs on the configured base URL, with the login's identity.
    QSignalSpy loggedIn(login.get(), &OskLoginManager::passwordLoginResp);
    login->loginPassword("pilot", "pw", VelmoraAccountEnums::Personal);
    QVERIFY(loggedIn.wait(kWait));
    QCOMPARE(refreshToken(*box.http()).code, 200);
    const TestHttpServer::Request seen = m_server.requests("/app/account/refresh-token").first();
    QCOMPARE(seen.header("uid"), QByteArray("u-5"));
    QCOMPARE(seen.header("X-Token"), QByteArray("tk-5"));
    QCOMPARE(seen.header("Team-Code"), QByteArray("T5"));
    QCOMPARE(seen.header("systemType"), QByteArray("1"));
    QCOMPARE(seen.header("deviceId"), OskSettings::getDeviceUniqueId().toUtf8());

    // A second initWith leaves the running thread as it is.
    QThread *thread = box.timerTaskMgr().get();
    box.initWith(login);
    QVERIFY(thread->isRunning());

    box.release();
    QVERIFY(box.timerTaskMgr()->isFinished());
    QCOMPARE(refreshToken(*box.http()).libCode, KovHttpLibCode::NotSent);
}

void TestOskToolBox::initWithoutControllerStartsOnlyTheTimerThread()
{
    OskToolBox box(m_config.get());
    box.initWith(static_cast<OskAppController *>(nullptr));
    QVERIFY(box.timerTaskMgr()->isRunning());
    QCOMPARE(refreshToken(*box.http()).libCode, KovHttpLibCode::NotSent);
    QCOMPARE(m_server.requestCount(), 0);
    QCOMPARE(m_log.count("<toolbox> init"), 0);
    box.release();
}

void TestOskToolBox::releaseClearsTasksAndEndsThread()
{
    OskToolBox box(m_config.get());
    box.initWith(std::shared_ptr<OskLoginManager>());
    auto runs = std::make_shared<std::atomic<int>>(0);
    const auto handle = box.timerTaskMgr()->addTask([runs] { ++*runs; }, 20, true);
    QTRY_VERIFY_WITH_TIMEOUT(*runs > 0, kWait);

    box.release();
    QVERIFY(box.timerTaskMgr()->isFinished());
    QVERIFY(handle->isPaused());
    const int after = *runs;
    // Starting the thread again runs nothing that was there before the release.
    box.timerTaskMgr()->start();
    auto ticked = std::make_shared<std::atomic<bool>>(false);
    box.timerTaskMgr()->addTask([ticked] { *ticked = true; }, 20, true);
    QTRY_VERIFY_WITH_TIMEOUT(ticked->load(), kWait);
    QCOMPARE(int(*runs), after);
    box.release();
}

void TestOskToolBox::releaseBeforeThreadStartedKeepsTasks()
{
    OskToolBox box(m_config.get());
    auto ran = std::make_shared<std::atomic<bool>>(false);
    box.timerTaskMgr()->addTask([ran] { *ran = true; }, 20, true);
    box.release();
    QVERIFY(!box.timerTaskMgr()->isRunning());

    box.initWith(std::shared_ptr<OskLoginManager>());
    QTRY_VERIFY_WITH_TIMEOUT(ran->load(), kWait);
    box.release();
}

void TestOskToolBox::boxReplacedWhileRunningReleasesItself()
{
    auto box = std::make_shared<OskToolBox>(m_config.get());
    auto login = std::make_shared<OskLoginManager>(box->http(), m_dir.path());
    box->initWith(login);
    const std::shared_ptr<KovTimerTaskManager> taskMgr = box->timerTaskMgr();
    const std::shared_ptr<VelmoraHttp> http = box->http();
    QVERIFY(taskMgr->isRunning());

    box = std::make_shared<OskToolBox>(m_config.get());
    QVERIFY(taskMgr->isFinished());
    QCOMPARE(refreshToken(*http).libCode, KovHttpLibCode::NotSent);
    QVERIFY(!box->timerTaskMgr()->isRunning());
}

void TestOskToolBox::releaseGoesOnWhenTheThreadHangs()
{
    // Shared with the thread, which may outlive a failed test.
    const auto entered = std::make_shared<QSemaphore>();
    const auto letGo = std::make_shared<QSemaphore>();
    QPointer<KovTimerTaskManager> taskMgr;
    QElapsedTimer quitting;
    {
        OskToolBox box(m_config.get());
        box.initWith(std::shared_ptr<OskLoginManager>());
        taskMgr = box.timerTaskMgr().get();
        // Something in the timer-task thread that does not return for a long time.
        auto *stuck = new QObject;
        stuck->moveToThread(taskMgr);
        QMetaObject::invokeMethod(stuck, [entered, letGo, stuck] {
            entered->release();
            letGo->tryAcquire(1, 60000);
            stuck->deleteLater();
        });
        QVERIFY(entered->tryAcquire(1, kWait));

        quitting.start();
        box.release();
    }
    // Release and the box's end: the hung thread holds neither up for long.
    const qint64 tookMs = quitting.elapsed();
    QVERIFY2(tookMs >= qint64(OskToolBox::kTimerThreadQuitWaitMs) - 50 && tookMs < 10000,
             qPrintable(QString::number(tookMs)));
    QVERIFY(taskMgr && taskMgr->isRunning());

    // Once the thread ends, its manager goes too.
    letGo->release();
    QTRY_VERIFY_WITH_TIMEOUT(!taskMgr, kWait);
}

QTEST_GUILESS_MAIN(TestOskToolBox)
#include "tst_osktoolbox.moc"
