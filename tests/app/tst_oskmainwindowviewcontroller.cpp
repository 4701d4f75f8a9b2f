// The main window's view controller and the hub that hands it out: one instance per view
// controller, the login prompt and login check, and the texts of no-fly-zone sync failures.

#include "AppTestMain.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindowViewController.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/vehicle/MyVehicleViewController.h"

#include "VelmoraAccount/OskLoginManager.h"

// Exercises the main window's view controller through the shared hub and watches what it reports
// with signal spies. The tests that need the view fetch it from oskAppViewCtrler(), so they work
// on one shared object and each makes fresh spies that see only its own emissions. The login tests
// need a station that is logged out and has no login history. The error texts come from a static
// function and need no view at all.
class TestOskMainWindowViewController : public QObject
{
    Q_OBJECT
private slots:
    void hubHandsOutOneInstanceEach();
    void loginPromptWithoutHistory_data();
    void loginPromptWithoutHistory();
    void loggedOutActionsAskForALogin();
    void syncErrorText_data();
    void syncErrorText();
    void importNotifiesLikeASync();
};

// Each getter is called twice and the pointers are compared, so a getter that built a new object
// per call would fail here.
void TestOskMainWindowViewController::hubHandsOutOneInstanceEach()
{
    OskAppViewController *hub = oskAppViewCtrler();
    QCOMPARE(hub, OskAppViewController::instance());
    QCOMPARE(hub->mainWindowViewController(), hub->mainWindowViewController());
    QCOMPARE(hub->mainCtrlViewController(), hub->mainCtrlViewController());
    QCOMPARE(hub->myVehicleViewController(), hub->myVehicleViewController());
    // With the hub as QObject parent, the hub deletes these controllers along with itself, so
    // callers must not delete them.
    QCOMPARE(hub->mainWindowViewController()->parent(), hub);
    QCOMPARE(hub->mainCtrlViewController()->parent(), hub);
}

void TestOskMainWindowViewController::loginPromptWithoutHistory_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("later") << 300;
    // Zero and below take the immediate branch of the test; only the 300 ms row has to wait for a
    // timer.
    QTest::newRow("at once") << 0;
    QTest::newRow("negative is at once") << -5;
}

void TestOskMainWindowViewController::loginPromptWithoutHistory()
{
    QFETCH(int, delayMs);
    OskMainWindowViewController *view = oskAppViewCtrler()->mainWindowViewController();
    // Precondition for every row: a stored login would make a missing prompt correct, so the test
    // stops here instead of failing later on the signal count.
    QVERIFY(!oskApp()->appCtrler()->loginMgr()->hasLoginHistory());
    QSignalSpy asked(view, &OskMainWindowViewController::openLoginDialogRequested);
    QElapsedTimer timer;
    timer.start();
    view->promptLoginIfNoHistory(delayMs);
    // No event loop runs between the call and this count, so for 0 and -5 the signal must be
    // emitted before promptLoginIfNoHistory() returns.
    if (delayMs <= 0) {
        QCOMPARE(asked.count(), 1);
        return;
    }
    // Still nothing right after the call, so the 300 ms row was really deferred. wait() then runs
    // the event loop until the signal comes, for 5 seconds at most.
    QCOMPARE(asked.count(), 0);
    QVERIFY(asked.wait(5000));
    // Timers may fire slightly early, hence 5 ms of slack: a delay of 300 passes from 295 ms on.
    QVERIFY(timer.elapsed() >= delayMs - 5);
}

void TestOskMainWindowViewController::loggedOutActionsAskForALogin()
{
    OskMainWindowViewController *view = oskAppViewCtrler()->mainWindowViewController();
    QSignalSpy asked(view, &OskMainWindowViewController::openLoginDialogRequested);
    QSignalSpy finished(view, &OskMainWindowViewController::noFlyZoneSyncFinished);
    QVERIFY(view->requestLoginIfNeeded());
    QCOMPARE(asked.count(), 1);
    // A refused sync returns false and asks for a login again, taking the count from 1 to 2. It
    // does not emit noFlyZoneSyncFinished, so a listener waiting for a result gets none in this
    // case.
    QVERIFY(!view->startNoFlyZoneSync());
    QCOMPARE(asked.count(), 2);
    QCOMPARE(finished.count(), 0);
}

void TestOskMainWindowViewController::syncErrorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("detail");
    QTest::addColumn<QString>("text");
    // Code 0 stands for no error and gives an empty text.
    QTest::newRow("none") << 0 << 0 << QString();
    QTest::newRow("http") << 1 << 0 << "HTTP not available";
    // The detail becomes part of the text for this code: 2 with 500 must read "Server returned
    // code 500".
    QTest::newRow("server code") << 2 << 500 << "Server returned code 500";
    QTest::newRow("empty") << 3 << 0 << "Empty response";
    QTest::newRow("dump") << 4 << 0 << "Failed to process response data";
    QTest::newRow("cache file") << 5 << 0 << "Cannot write cache file";
    QTest::newRow("write") << 6 << 0 << "Write failed";
    QTest::newRow("replace") << 7 << 0 << "Cannot replace cache";
    QTest::newRow("finalize") << 8 << 0 << "Cannot finalize cache";
    QTest::newRow("reload") << 9 << 0 << "Failed to load no-fly zone cache";
    // A code outside the known ones is shown itself, 42 in brackets, while the detail 7 is left
    // out.
    QTest::newRow("unknown") << 42 << 7 << "Unknown error (42)";
}

void TestOskMainWindowViewController::syncErrorText()
{
    QFETCH(int, code);
    QFETCH(int, detail);
    QFETCH(QString, text);
    QCOMPARE(OskMainWindowViewController::noFlyZoneSyncErrorText(code, detail), text);
}

void TestOskMainWindowViewController::importNotifiesLikeASync()
{
    OskMainWindowViewController *view = oskAppViewCtrler()->mainWindowViewController();
    QSignalSpy finished(view, &OskMainWindowViewController::noFlyZoneSyncFinished);
    view->notifyNoFlyZoneImported();
    QCOMPARE(KovToast::lastText(), QStringLiteral("禁飞区导入成功"));
    QCOMPARE(finished.count(), 1);
    // The signal's first argument is the success flag, so listeners handle an import just as they
    // handle a successful sync.
    QCOMPARE(finished.first().first().toBool(), true);
}

VELMORA_APP_TEST_MAIN(TestOskMainWindowViewController)

#include "tst_oskmainwindowviewcontroller.moc"
