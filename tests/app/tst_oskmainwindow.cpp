// The main window: its title and layout, the windows it opens on request (made once and raised,
// or made anew after they closed), and closing it, which closes every tool window. A grab shows
// the dark style's colours.

#include "AppTestMain.h"
#include "tests/support/SimVehicleLink.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindow.h"
#include "app/OskMainWindowMenuBar.h"
#include "app/OskMainWindowViewController.h"
#include "app/mainctrl/RynMainCtrlForm.h"
#include "app/map/NfzSyncDialog.h"
#include "app/telemetry/RynTeleDataPlotsPanel.h"
#include "app/vehicle/MyVehicleViewController.h"

#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"

#include <qcustomplot.h>

#include <QAbstractButton>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

namespace {

// The controller belongs to the application and not to any window, so a test must have an
// OskMainWindow alive before it sends a request, or nothing is there to open what it asks for.
OskMainWindowViewController *windowRequests()
{
    return oskAppViewCtrler()->mainWindowViewController();
}

// Top-level windows by title. Windows are told apart by title, not by what appeared last: the
// login prompt of a window made without a login history may come up at any moment.
QList<QWidget *> windowsTitled(const QString &title)
{
    // Hidden windows are in the result as well, since visibility is not tested. That lets a test
    // tell a window that was shown again from a second one made beside it: the second would raise
    // the count to 2 even while the first is hidden.
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->windowTitle() == title) {
            windows << widget;
        }
    }
    return windows;
}

// The counterpart of windowsTitled: any title, but only what is on screen. The closing tests wait
// for this list to become empty, so a window that was merely hidden does not hold them up.
QList<QWidget *> visibleWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow()) {
            windows << widget;
        }
    }
    return windows;
}

} // namespace

// Each test makes its own main window, while the view controllers, the saved names and the toast
// record are shared by the whole run. A test that changes shared state therefore puts it back
// before it ends.
class TestOskMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row, so a toast text read later
    // comes from the running test.
    void init();
    void titleAndLayout();
    void keptWindowsAreMadeOnce_data();
    void keptWindowsAreMadeOnce();
    void plotWindowsAreLimitedToFour();
    void plotWindowsUseTheSavedNames();
    void myDevicesWindowIsMadeAnewAfterClosing();
    void vehicleCodeNeedsALogin();
    void loginAskedByTheZoneSyncTakesTypedText();
    void closingClosesEveryToolWindow();
    void closingWhileAVehicleFliesAsks();
    void grabShowsTheDarkStyle();
};

void TestOskMainWindow::init()
{
    KovToast::resetTestRecord();
}

void TestOskMainWindow::titleAndLayout()
{
    OskMainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Velmora 2.92.83.261001"));
    // Compared as text, so the property passes whether it was set as a bool or as the string
    // "true".
    QCOMPARE(window.centralWidget()->property("background").toString(), QStringLiteral("true"));
    QLayout *layout = window.centralWidget()->layout();
    QCOMPARE(layout->itemAt(0)->widget(), window.menuBar());
    QCOMPARE(window.menuBar()->window(), &window);
    auto *stack = window.findChild<QStackedWidget *>();
    QVERIFY(stack);
    // Only the main control page lives in the stack. The pages with funcModule 2 and 3 open as
    // windows of their own, as the rows of keptWindowsAreMadeOnce show.
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->currentWidget(), window.mainCtrlForm());
    QCOMPARE(window.mainCtrlForm()->property("funcModule").toInt(), 1);
    // The first module is the real main control page, laid into the window.
    QVERIFY(qobject_cast<RynMainCtrlForm *>(window.mainCtrlForm()));
    QCOMPARE(window.mainCtrlForm()->parentWidget(), stack);
}

void TestOskMainWindow::keptWindowsAreMadeOnce_data()
{
    // The signal is called by its name, so a misspelt one still compiles and shows up only as a
    // false result from invokeMethod.
    QTest::addColumn<QByteArray>("request"); // the view controller signal that asks for it
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("funcModule"); // 0: none
    // A parentless window is not deleted along with the main window by Qt's ownership, so closing
    // the main window has to deal with it explicitly.
    QTest::addColumn<bool>("parentless");
    QTest::addColumn<bool>("appModal");
    QTest::newRow("全量遥测") << QByteArray("openTeleDataPanelRequested") << "全量遥测" << 2 << true << false;
    QTest::newRow("调参") << QByteArray("openParamsManagerPanelRequested") << "调参" << 3 << true << false;
    QTest::newRow("控制面板") << QByteArray("openOskControlPanelRequested") << "控制面板" << 0 << true << false;
    QTest::newRow("登录") << QByteArray("openLoginDialogRequested") << "登录Torvex" << 0 << true << false;
    QTest::newRow("设置") << QByteArray("openSettingsPanelRequested") << "设置" << 0 << false << true;
    QTest::newRow("固件更新") << QByteArray("openFirmwareUpdatePanelRequested") << "固件更新" << 0 << false << true;
    QTest::newRow("校准") << QByteArray("openToolCalibrateRequested") << "校准" << 0 << true << false;
    QTest::newRow("参数名") << QByteArray("openToolCustomNameFieldsRequested") << "参数名" << 0 << true << false;
    QTest::newRow("怠速电机检测") << QByteArray("openToolIdleMotorDetectRequested") << "怠速电机检测" << 0 << false
                                  << false;
}

void TestOskMainWindow::keptWindowsAreMadeOnce()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, title);
    QFETCH(int, funcModule);
    QFETCH(bool, parentless);
    QFETCH(bool, appModal);
    OskMainWindow window;
    window.show();
    // The call stays in one thread and so runs directly: the window must already exist on the next
    // line. This holds for the application-modal rows too, which have to be shown without blocking
    // the caller.
    QVERIFY(QMetaObject::invokeMethod(windowRequests(), request.constData()));
    QCOMPARE(windowsTitled(title).size(), 1);
    QPointer<QWidget> opened = windowsTitled(title).first();
    QVERIFY(opened->isVisible());
    QCOMPARE(opened->parentWidget() == nullptr, parentless);
    if (funcModule) {
        QCOMPARE(opened->property("funcModule").toInt(), funcModule);
    }
    QCOMPARE(opened->windowModality() == Qt::ApplicationModal, appModal);

    // Hidden and not closed, so the object surely survives and the second request has something to
    // bring back. The same pointer and a count of 1 then prove that it was reused.
    opened->hide();
    QVERIFY(QMetaObject::invokeMethod(windowRequests(), request.constData()));
    QCOMPARE(windowsTitled(title).size(), 1);
    QCOMPARE(windowsTitled(title).first(), opened.data());
    QVERIFY(opened->isVisible());
    window.close();
    // Three outcomes count as closed: no window of that title, a deleted one, or a hidden one. The
    // null test comes before isVisible because the window may have been deleted by then, and the
    // retry gives deferred deletion time to run.
    QTRY_VERIFY(windowsTitled(title).isEmpty() || !opened || !opened->isVisible());
}

void TestOskMainWindow::plotWindowsAreLimitedToFour()
{
    OskMainWindow window;
    window.show();
    for (int i = 0; i < 4; ++i) {
        windowRequests()->requestToolTelePlots();
    }
    QList<QWidget *> plots = window.telePlotsPanels();
    QCOMPARE(plots.size(), 4);
    for (int i = 0; i < 4; ++i) {
        // Each window is shifted by 50 from the one before, from (100, 100) for the first to (250,
        // 250) for the fourth, so none covers another completely.
        QCOMPARE(plots.at(i)->pos(), QPoint(100 + 50 * i, 100 + 50 * i));
        QVERIFY(plots.at(i)->windowFlags().testFlag(Qt::Tool));
        QVERIFY(qobject_cast<RynTeleDataPlotsPanel *>(plots.at(i)));
        QCOMPARE(plots.at(i)->parentWidget(), &window);
    }
    windowRequests()->requestToolTelePlots();
    QCOMPARE(window.telePlotsPanels().size(), 4);
    QCOMPARE(KovToast::lastText(), QStringLiteral("曲线图表最多不可超过4个"));

    // The plots list is a copy taken earlier and still holds the address of the closed panel. From
    // here on the deletion is watched through the QPointer and the panels are read from the window
    // again.
    QPointer<QWidget> second = plots.at(1);
    second->close();
    QTRY_VERIFY(second.isNull());
    QCOMPARE(window.telePlotsPanels().size(), 3);
    windowRequests()->requestToolTelePlots();
    QCOMPARE(window.telePlotsPanels().size(), 4);
    // With three panels left the new one stands at 100 + 50 * 3 = 250, the place of a fourth
    // window, and not at the freed place of the second, 150.
    QCOMPARE(window.telePlotsPanels().last()->pos(), QPoint(250, 250));
    window.close();
}

void TestOskMainWindow::plotWindowsUseTheSavedNames()
{
    OskMainWindow window;
    window.show();
    // Saved while the window is open: the curves drawn from then on carry the name.
    const auto names = oskApp()->appCtrler()->customNameFieldsConfigMgr();
    auto fields = names->resTeleFields();
    fields.at(3)->customName = QStringLiteral("云台俯仰");
    QCOMPARE(int(names->loadResTeleData(fields)), 0);
    windowRequests()->requestToolTelePlots();
    // value(0) gives null for an empty list, so a panel that failed to open ends in the check
    // below and not in an out-of-range access.
    auto *plots = qobject_cast<RynTeleDataPlotsPanel *>(window.telePlotsPanels().value(0));
    QVERIFY(plots);
    // Index 3 in the field list and Res0 + 3 are the same field. The handler is called directly,
    // in place of an operator picking the curve.
    plots->handleDataPlotAdded(RynTeleDataElement::TeleElementId(RynTeleDataElement::Res0 + 3));
    QCOMPARE(plots->graph(RynTeleDataElement::TeleElementId(RynTeleDataElement::Res0 + 3))->name(),
             QStringLiteral("云台俯仰"));
    // The name manager belongs to the application and outlives this window, so the field gets its
    // plain name back for the tests that follow.
    fields.at(3)->customName = fields.at(3)->name;
    QCOMPARE(int(names->loadResTeleData(fields)), 0);
    window.close();
}

void TestOskMainWindow::myDevicesWindowIsMadeAnewAfterClosing()
{
    OskMainWindow window;
    window.show();
    const QString title = QStringLiteral("我的设备");
    emit oskAppViewCtrler()->myVehicleViewController()->openMyVehiclePanelRequested();
    QCOMPARE(windowsTitled(title).size(), 1);
    QPointer<QWidget> panel = windowsTitled(title).first();
    QCOMPARE(panel->size(), QSize(1200, 720));
    emit oskAppViewCtrler()->myVehicleViewController()->openMyVehiclePanelRequested();
    QCOMPARE(windowsTitled(title).size(), 1);
    // Unlike the kept windows, this panel deletes itself on closing, a little later through the
    // event loop. Only once the pointer is null does the next request prove that a new panel is
    // made, again at its full starting size.
    panel->close();
    QTRY_VERIFY(panel.isNull());
    emit oskAppViewCtrler()->myVehicleViewController()->openMyVehiclePanelRequested();
    QCOMPARE(windowsTitled(title).size(), 1);
    QCOMPARE(windowsTitled(title).first()->size(), QSize(1200, 720));
    window.close();
}

void TestOskMainWindow::vehicleCodeNeedsALogin()
{
    OskMainWindow window;
    window.show();
    QSignalSpy login(windowRequests(), &OskMainWindowViewController::openLoginDialogRequested);
    windowRequests()->requestToolVehicleCode();
    // At least one and not exactly one, because the window may ask for a login by itself when
    // there is no login history.
    QVERIFY(login.count() >= 1);
    QVERIFY(windowsTitled(QStringLiteral("序列号")).isEmpty());
    QCOMPARE(windowsTitled(QStringLiteral("登录Torvex")).size(), 1);
    window.close();
}

// 同步禁飞区 while logged out asks for the login from inside the modal sync dialog: the login
// stands above it and takes what the operator types.
void TestOskMainWindow::loginAskedByTheZoneSyncTakesTypedText()
{
    OskMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool syncWasModal = false;
    bool loginOnTop = false;
    bool loginFocused = false;
    QString typed;
    // The sync dialog runs its own event loop; the operator's steps run inside it.
    QTimer::singleShot(0, &window, [&] {
        // This runs only once the dialog's loop is turning, because the timer is set before the
        // blocking emit below. The locals captured by reference stay valid, as that emit does not
        // return until the dialog ends.
        auto *sync = window.findChild<NfzSyncDialog *>();
        if (!sync) {
            return;
        }
        syncWasModal = QApplication::activeModalWidget() == sync;
        sync->findChild<QAbstractButton *>(QStringLiteral("syncButton"))->click();
        const QList<QWidget *> logins = windowsTitled(QStringLiteral("登录Torvex"));
        QLineEdit *email = nullptr;
        // value(0) is null when no login window came up, and the loop then runs over an empty list
        // without calling first().
        for (QLineEdit *edit : logins.value(0) ? logins.first()->findChildren<QLineEdit *>() : QList<QLineEdit *>()) {
            if (edit->placeholderText() == QStringLiteral("请输入邮箱")) {
                email = edit;
            }
        }
        if (email) {
            QWidget *login = logins.first();
            loginOnTop = QApplication::activeModalWidget() == login;
            // Window activation is asynchronous. Keys sent to the window go to whatever has focus
            // in it, so the window has to be the focus window before the field is focused and
            // typed into.
            loginFocused = QTest::qWaitFor([login] { return QGuiApplication::focusWindow() == login->windowHandle(); });
            email->setFocus();
            // Keys go in through the window, as the keyboard's do, so a window under a modal
            // one does not get them.
            for (const char key : QByteArray("pilot@example.com")) {
                QTest::keyClick(login->windowHandle(), key);
            }
            typed = email->text();
            login->close();
        }
        // Ends the dialog's loop, and with it the emit below. It stands outside the email branch
        // so that the test also gets out when no login appeared.
        sync->reject();
    });
    emit windowRequests()->openNoFlyZoneSyncDialogRequested();
    // The results are checked here and not in the lambda, where a failed QVERIFY would return from
    // the lambda alone and leave the dialog running.
    QVERIFY(syncWasModal);
    QVERIFY(loginOnTop);
    QVERIFY(loginFocused);
    QCOMPARE(typed, QStringLiteral("pilot@example.com"));

    // Asked for with no modal window up, the login is a plain window again.
    windowRequests()->requestLoginDialog();
    const QList<QWidget *> logins = windowsTitled(QStringLiteral("登录Torvex"));
    QCOMPARE(logins.size(), 1);
    QVERIFY(logins.first()->isVisible());
    QCOMPARE(logins.first()->windowModality(), Qt::NonModal);
    window.close();
}

void TestOskMainWindow::closingClosesEveryToolWindow()
{
    // On the heap, so the checks run after close() but before the destructor, which would take
    // child windows away by itself and hide a close that missed them.
    auto *window = new OskMainWindow;
    window->show();
    windowRequests()->requestTeleDataPanel();
    windowRequests()->requestOskControlPanel();
    windowRequests()->requestToolCalibrate();
    windowRequests()->requestToolCustomNameFields();
    windowRequests()->requestToolTelePlots();
    windowRequests()->requestSettingsPanel();
    for (const char *title : {"全量遥测", "控制面板", "校准", "参数名", "曲线", "设置"}) {
        QCOMPARE(windowsTitled(QString::fromUtf8(title)).size(), 1);
    }

    QVERIFY(window->close());
    // Nothing of the station stays on screen, so the event loop may end.
    QTRY_VERIFY2(visibleWindows().isEmpty(), qPrintable([] {
                     QStringList titles;
                     for (QWidget *w : visibleWindows()) {
                         titles << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':')
                                       + w->windowTitle();
                     }
                     return titles.join(QLatin1Char(','));
                 }()));
    delete window;
}

void TestOskMainWindow::closingWhileAVehicleFliesAsks()
{
    const quint16 port = SimVehicleLink::openUdpLink();
    QVERIFY(port);
    SimVehicle sim(9);
    const auto vehicle = SimVehicleLink::joinSimVehicle(sim, port);
    QVERIFY(vehicle);
    // Clears the count of shown boxes, which the checks below follow from 0 to 1 to 2.
    KovMessageBox::resetTestHook();
    {
        // Known, but no flight status yet: nothing to ask about.
        OskMainWindow quiet;
        quiet.show();
        QVERIFY(!vehicle->reportsArmedOrFlying());
        QVERIFY(quiet.close());
        QCOMPARE(KovMessageBox::shownCount(), 0);
    }
    auto *window = new OskMainWindow;
    window->show();
    windowRequests()->requestOskControlPanel();

    // The simulated vehicle reports itself armed and climbing.
    sim.sendTelemetry(RynProtoMsgId::TeleFlightStatus);
    QTRY_VERIFY(vehicle->reportsArmedOrFlying());
    // The answer is queued before close(), since the question comes up inside that call. 0 stands
    // for cancel and makes close() return false; 1, further down, confirms.
    KovMessageBox::queueTestAnswer(0);
    QVERIFY(!window->close());
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("飞机正在飞行中，退出后将无法监控和控制飞机，确定退出吗？"));
    // Cancelled: the station goes on as it was.
    QVERIFY(window->isVisible());
    // A refused close must have no partial effect: the tool window is still open and the vehicle
    // still active.
    QCOMPARE(windowsTitled(QStringLiteral("控制面板")).size(), 1);
    QVERIFY(windowsTitled(QStringLiteral("控制面板")).first()->isVisible());
    QCOMPARE(oskApp()->appCtrler()->multiVehicleMgr()->activeVehicle(), vehicle);

    KovMessageBox::queueTestAnswer(1);
    QVERIFY(window->close());
    QCOMPARE(KovMessageBox::shownCount(), 2);
    QTRY_VERIFY(visibleWindows().isEmpty());
    delete window;

    sim.stop();
    QVERIFY(SimVehicleLink::closeLink());
}

void TestOskMainWindow::grabShowsTheDarkStyle()
{
    OskMainWindow window;
    // The points sampled below are fixed coordinates, so they hold only for this window size.
    window.resize(1600, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    // With the variable unset the path is empty and nothing is written. Saving comes before the
    // colour checks, so a failing run still leaves its picture.
    const QString shot = qEnvironmentVariable("VELMORA_SHOT_PATH");
    if (!shot.isEmpty()) {
        image.save(shot);
    }
    // The grab is in device pixels while the points are in window units: at a ratio of 2, the
    // point (800, 40) is read at (1600, 80).
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](int x, int y) { return QColor(image.pixel(int(x * ratio), int(y * ratio))); };
    // The bar's own background, between the title and the menus; the window below it.
    QCOMPARE(at(4, 4).name(), QStringLiteral("#091733"));
    QCOMPARE(at(800, 40).name(), QStringLiteral("#091733"));
    QCOMPARE(at(300, 500).name(), QStringLiteral("#091733"));
    // The foot of the main control page lies under the shade that keeps its tool bar readable.
    QVERIFY(at(10, 880).lightness() < 40);
    // The title is drawn in white somewhere in its corner.
    bool white = false;
    // Glyph positions depend on the font, so an area is searched and not one point. Lightness
    // above 200 also accepts softened letter edges, and both loops stop at the first hit.
    for (int y = 20; y < 60 && !white; ++y) {
        for (int x = 8; x < 90 && !white; ++x) {
            white = at(x, y).lightness() > 200;
        }
    }
    QVERIFY(white);
    window.close();
}

VELMORA_APP_TEST_MAIN(TestOskMainWindow)

#include "tst_oskmainwindow.moc"
