// The route management panel against the application's route store and missions controller: the
// route dialogs driven as an operator would, deleting behind the question box, export and import
// through the folder seam with their progress, the busy refusals, and a route made in the panel
// uploaded to the simulated vehicle over UDP.

#include "../AppTestMain.h"

#include "app/missions/RynFlightRouteAddDialog.h"
#include "app/missions/RynFlightRouteListView.h"
#include "app/missions/RynMissionManagePanel.h"

#include "KovWidgets/button/KovToolButton.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteListModel.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"

#include "VelmoraVehicleSim/SimRouteKeeper.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"
#include "tests/support/SmallTmpfs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include <cerrno>

namespace {

// Upper limit, in milliseconds, for waits that span file work, the store's threads or the
// simulated link. A wait returns as soon as its condition holds, so a passing run does not spend
// this time.
constexpr int kWaitMs = 10000;

// The panel is built without arguments, so the tests reach the store and controller it works on
// through the application object. That way both sides see the same routes.
OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

// A plain pointer that takes no share in ownership; it is good for as long as the application
// controller holds the manager.
RynFlightRouteManager *store()
{
    return appCtrl()->flightRouteMgr().get();
}

RynMissionsController *missions()
{
    return appCtrl()->missionsCtrler().get();
}

// The three flags do not drop together: a load can report its end while isLoadRunning() is still
// true. Tests therefore wait on this before handing the store more work, not just on a finished
// signal.
bool storeIdle()
{
    return !store()->isLoadRunning() && !store()->isRefreshing() && !store()->isImporting();
}

// The name must match the button's object name exactly, because callers use the result at once
// without a null check.
KovToolButton *button(RynMissionManagePanel &panel, const char *name)
{
    return panel.findChild<KovToolButton *>(QString::fromLatin1(name));
}

QLabel *progressLabel(RynMissionManagePanel &panel)
{
    return panel.findChild<QLabel *>(QStringLiteral("progressLabel"));
}

// Looked up as a plain QWidget because the tests read nothing but its visibility.
QWidget *progressBar(RynMissionManagePanel &panel)
{
    return panel.findChild<QWidget *>(QStringLiteral("progressBar"));
}

// The cast holds only while the view shows the store's list model directly; a proxy model in
// between would make this null.
RynFlightRouteListModel *listModel(RynMissionManagePanel &panel)
{
    return qobject_cast<RynFlightRouteListModel *>(panel.flightRouteListView()->model());
}

// Reads the display text of each row anew, so a call made after a change shows the present state.
// A row reads like "A(ID:1,Count:0)": name, route number, number of waypoints.
QStringList rowTexts(RynMissionManagePanel &panel)
{
    QStringList texts;
    RynFlightRouteListModel *model = listModel(panel);
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, 0).data().toString();
    return texts;
}

// Acts on the route dialog the panel opens next, once it runs modally.
class DialogDriver
{
public:
    // A modal dialog blocks the click that opened it in a nested event loop, so the action has to
    // come from a timer that fires inside that loop. The driver must therefore exist before the
    // click is made.
    explicit DialogDriver(std::function<void(RynFlightRouteAddDialog &)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Null both when no modal widget is up and when the modal one is of another type; in
            // either case the timer keeps polling.
            auto *dialog = qobject_cast<RynFlightRouteAddDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before the action runs, so one driver handles one dialog even if the action
            // turns the event loop itself.
            m_timer.stop();
            ++m_runs;
            m_act(*dialog);
        });
        m_timer.start();
    }

    // Either 0 or 1, as the timer stops at the first dialog. In the refusal tests 0 means no route
    // dialog was opened, and the rejecting action keeps an unexpected one from blocking the run
    // for good.
    int runs() const { return m_runs; }

private:
    std::function<void(RynFlightRouteAddDialog &)> m_act;
    QTimer m_timer;
    int m_runs = 0;
};

// Sets the text in one go instead of typing it, so nothing that filters keystrokes takes part;
// what the dialog makes of the value shows when it is accepted.
void setText(QDialog &dialog, const char *field, const QString &text)
{
    dialog.findChild<QLineEdit *>(QString::fromLatin1(field))->setText(text);
}

// The texts the progress label shows as the store reports, read after the panel has handled
// each report (its connections were made first).
struct ProgressRecorder
{
    explicit ProgressRecorder(RynMissionManagePanel &panel)
    {
        QLabel *label = progressLabel(panel);
        // Both lambdas hold this, so the recorder has to stay where it was built until its
        // connections are cut.
        const auto record = [this, label] { texts << label->text(); };
        // The toast is read in the same slot as the label because the reload that follows an
        // import soon puts its own toast in its place.
        const auto recordEnd = [this, label] {
            texts << label->text();
            toasts << KovToast::lastText();
        };
        auto *s = store();
        // The label serves as context object, so the lambdas run in the label's thread and the
        // connections also end if the panel goes first.
        connections << QObject::connect(s, &RynFlightRouteManager::flightRoutesAboutToBeRefreshed, label, record)
                    << QObject::connect(s, &RynFlightRouteManager::flightRouteCreatedByRefresh, label, record)
                    << QObject::connect(s, &RynFlightRouteManager::allFlightRoutesAboutToBeExported, label, record)
                    << QObject::connect(s, &RynFlightRouteManager::flightRouteExported, label, record)
                    << QObject::connect(s, &RynFlightRouteManager::flightRoutesAboutToBeImported, label, record)
                    << QObject::connect(s, &RynFlightRouteManager::flightRouteImported, label, record)
                    << QObject::connect(s, &RynFlightRouteManager::flightRoutesImported, label, recordEnd);
    }
    // The store outlives the recorder. Without these disconnects, its next signal would write into
    // lists that no longer exist.
    ~ProgressRecorder()
    {
        for (const auto &c : connections)
            QObject::disconnect(c);
    }

    QStringList texts;
    QStringList toasts; // at the end of an import
    QList<QMetaObject::Connection> connections;
};

// Gives total + 1 texts, since the count starts at 0: a total of 2 yields 0/2, 1/2 and 2/2. The 0
// belongs to the "about to" signal, the others to one signal per route.
QStringList steps(const char *pattern, int total)
{
    QStringList texts;
    for (int i = 0; i <= total; ++i)
        texts << QString::fromUtf8(pattern).arg(i).arg(total);
    return texts;
}

// A route added to the store directly, editing already ended.
std::shared_ptr<RynFlightRouteDataItem> addStoredRoute(const QString &name, uchar number = 0)
{
    auto config = std::make_shared<RynMultiPointRouteConfig>();
    config->setName(name);
    config->setNumber(number);
    const auto route = store()->addFlightRoute(config, nullptr);
    // Stopping also saves the route, so the store may still be busy when this function returns.
    // Callers wait for storeIdle() before they touch the store again.
    missions()->stopEditing();
    return route;
}

} // namespace

// Every test works on the one store of the application, so init() clears the recorded toasts,
// answers and chooser, and cleanup() empties the store. Qt Test finds both by name and calls them
// around each test, which keeps the tests independent of their order.
class TestRynMissionManagePanel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reloadShowsItsProgress();
    void addEditAndDeleteThroughTheDialogs();
    void exportThenImport();
    void refusedAndCancelledFolderWorkChangesNothing();
    void uploadOfARouteMadeInThePanel();
    void selectionStaysWithARouteBeingDownloaded();
    void closingTheWindowStopsEditingAndHides();
    void routesNoVehicleCanFlyAreToldOnce();
    void aSaveTheDiskRefusesIsToldAndStaysUnsaved();

private:
    // A panel whose first reload has ended.
    std::unique_ptr<RynMissionManagePanel> makePanel();
    // Null unless the click led to exactly one dialog and exactly one added route; callers check
    // the result before using it.
    std::shared_ptr<RynFlightRouteDataItem> addThroughDialog(RynMissionManagePanel &panel, const QString &name,
                                                             const QString &number, const QString &loops);
    std::shared_ptr<VehicleController> connectSimulatedVehicle(SimVehicle &sim);

    // One temporary directory for the whole run, removed with the test object. Tests use
    // subfolders of different names so that their files do not meet.
    QTemporaryDir m_folders;
};

// The toast record, the queued answers and the folder chooser are static state that outlives a
// test, so each test starts by clearing them.
void TestRynMissionManagePanel::init()
{
    KovToast::resetTestRecord();
    KovMessageBox::resetTestHook();
    RynMissionManagePanel::setFolderChooser({});
}

// Also runs after a test that failed halfway, so it copes with whatever is left: an open link, a
// running transfer, a route in editing. The link goes first, because a transfer to a silent
// vehicle would otherwise hold up the steps behind it.
void TestRynMissionManagePanel::cleanup()
{
    QVERIFY(SimVehicleLink::closeLink());
    QTRY_VERIFY_WITH_TIMEOUT(!missions()->isTransferring(), kWaitMs);
    // Stopping saves the route, so only a route still edited is stopped: a deleted one would be
    // written back.
    if (missions()->isEditing())
        missions()->stopEditing();
    // The controller lets go of its route before the store deletes it, so that nothing goes on
    // working with a removed route.
    missions()->setActiveFlightRoute(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), kWaitMs);
    // Routes are removed one at a time with a wait after each, since a busy store turns the next
    // request away.
    for (const auto &route : store()->flightRouteList()) {
        store()->removeFlightRoute(route);
        QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), kWaitMs);
    }
    QVERIFY(store()->flightRouteList().isEmpty());
    // A chooser set by the test may refer to that test's local variables, which are gone by now.
    RynMissionManagePanel::setFolderChooser({});
}

std::unique_ptr<RynMissionManagePanel> TestRynMissionManagePanel::makePanel()
{
    // wait() counts only emissions that come after it is called. That works here because the
    // panel's first load reports its end later, through the event loop, and not from within the
    // constructor.
    QSignalSpy refreshed(store(), &RynFlightRouteManager::flightRoutesRefreshed);
    auto panel = std::make_unique<RynMissionManagePanel>();
    // Failure is returned as null because QVERIFY leaves a function with a bare return and so
    // cannot be used in one that returns a value. The calling test does the check.
    if (!refreshed.wait(kWaitMs))
        return nullptr;
    // The first load says it is done before its thread has ended, and the store turns work away
    // until then.
    if (!QTest::qWaitFor(storeIdle, kWaitMs))
        return nullptr;
    return panel;
}

// Drives the add button as an operator would. click() does not return until the driver has closed
// the dialog, so both counters are final on the next line and the lambda may hold the arguments by
// reference.
std::shared_ptr<RynFlightRouteDataItem> TestRynMissionManagePanel::addThroughDialog(RynMissionManagePanel &panel,
                                                                                    const QString &name,
                                                                                    const QString &number,
                                                                                    const QString &loops)
{
    DialogDriver driver([&](RynFlightRouteAddDialog &dialog) {
        setText(dialog, "nameEdit", name);
        setText(dialog, "routeNumberEdit", number);
        setText(dialog, "loopCountEdit", loops);
        // This altitude is not part of the route's own row; it becomes the store's default for new
        // waypoints, which the add test reads back as 35.0.
        setText(dialog, "altEdit", QStringLiteral("35"));
        dialog.accept();
    });
    QSignalSpy added(store(), &RynFlightRouteManager::flightRouteAdded);
    button(panel, "btnAdd")->click();
    if (driver.runs() != 1 || added.size() != 1)
        return nullptr;
    // The signal's first argument is kept by the spy as a QVariant, so the type asked for here has
    // to be exactly the one the signal carries.
    return added.first().first().value<std::shared_ptr<RynFlightRouteDataItem>>();
}

// Port 0 means that the link could not be opened. Null is returned for that and for a vehicle that
// did not join, so callers need just one check.
std::shared_ptr<VehicleController> TestRynMissionManagePanel::connectSimulatedVehicle(SimVehicle &sim)
{
    const quint16 port = SimVehicleLink::openUdpLink();
    if (!port || !SimVehicleLink::joinSimVehicle(sim, port, 100))
        return nullptr;
    return missions()->activeVehicleCtrler();
}

// Takes a reload through an empty store first and then through one with two routes, so both the
// zero count and the stepwise progress are covered.
void TestRynMissionManagePanel::reloadShowsItsProgress()
{
    auto panel = makePanel();
    QVERIFY(panel);
    QCOMPARE(panel->objectName(), QStringLiteral("rynMissionManagePanel"));
    // An empty store still reports its end, with a count of 0, and leaves the progress bar hidden.
    QCOMPARE(KovToast::lastText(), QStringLiteral("0条航线全部加载完成"));
    QVERIFY(progressBar(*panel)->isHidden());
    QVERIFY(!button(*panel, "btnStartEditing")->isHidden());
    QVERIFY(button(*panel, "btnStopEditing")->isHidden());

    // The wait after each add lets the save finish; the second route would otherwise meet a store
    // that is still at work.
    addStoredRoute(QStringLiteral("A"), 1);
    QTRY_VERIFY(storeIdle());
    addStoredRoute(QStringLiteral("B"), 2);
    QTRY_VERIFY(storeIdle());

    ProgressRecorder progress(*panel);
    QSignalSpy refreshed(store(), &RynFlightRouteManager::flightRoutesRefreshed);
    // Returns while the load is still running. The clicks below follow without a turn of the event
    // loop, so they are sure to meet a busy store.
    store()->refreshFromLocal();
    // Two clicks on add while the reload runs: both refused, no dialog.
    KovToast::resetTestRecord();
    DialogDriver driver([](RynFlightRouteAddDialog &dialog) { dialog.reject(); });
    button(*panel, "btnAdd")->click();
    button(*panel, "btnAdd")->click();
    // The record was cleared just before, so 2 means one toast for each refused click.
    QCOMPARE(KovToast::shownCount(), 2);
    QCOMPARE(KovToast::lastText(), QStringLiteral("正在加载，无法添加航线，请稍候重试"));

    QVERIFY(refreshed.wait(kWaitMs));
    QCOMPARE(progress.texts, steps("正在加载航线%1/%2", 2));
    QCOMPARE(progressLabel(*panel)->text(), QStringLiteral("航线加载完成"));
    QVERIFY(progressBar(*panel)->isHidden());
    QCOMPARE(KovToast::lastText(), QStringLiteral("2条航线全部加载完成"));
    QCOMPARE(rowTexts(*panel), QStringList({"A(ID:1,Count:0)", "B(ID:2,Count:0)"}));
    // Checked last on purpose: the waits above have turned the event loop, so the driver's timer
    // would have caught a dialog that opened late.
    QCOMPARE(driver.runs(), 0);
}

// Follows one route through its life: added, edited, renamed, reloaded and deleted. Each stage
// starts from the state the one before left behind, so the blocks cannot be reordered.
void TestRynMissionManagePanel::addEditAndDeleteThroughTheDialogs()
{
    auto panel = makePanel();
    QVERIFY(panel);
    RynFlightRouteListView *view = panel->flightRouteListView();

    // Start editing with nothing chosen.
    button(*panel, "btnStartEditing")->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先选择要编辑的航线"));
    QVERIFY(!missions()->isEditing());

    // The name is typed with spaces around it; the row checked below shows that the dialog trims
    // them.
    const auto route =
        addThroughDialog(*panel, QStringLiteral("  巡检一号 "), QStringLiteral("12"), QStringLiteral("3"));
    QVERIFY(route);
    QCOMPARE(rowTexts(*panel), QStringList({"巡检一号(ID:12,Count:0)"}));
    QCOMPARE(int(route->repeatTimes()), 3);
    QCOMPARE(store()->defaultWayPointData()->alt(), 35.0);
    // The new route is the active one, selected and being edited in the waypoints panel.
    QCOMPARE(missions()->activeFlightRoute(), route);
    QCOMPARE(view->currentFlightRoute(), route);
    QVERIFY(missions()->isEditing());
    QVERIFY(!view->isEnabled());
    QVERIFY(!button(*panel, "btnStopEditing")->isHidden());
    QVERIFY(button(*panel, "btnStartEditing")->isHidden());
    // A QPointer turns null when its widget is destroyed, which is how the end of this panel is
    // noticed further down.
    QPointer<QWidget> wayPoints = panel->wayPointsMgrPanel();
    QVERIFY(wayPoints);
    QVERIFY(wayPoints->isVisible());
    QCOMPARE(wayPoints->size(), QSize(1500, 720));

    // While it is edited: no second route, and not this one deleted.
    {
        DialogDriver unexpected([](RynFlightRouteAddDialog &dialog) { dialog.reject(); });
        button(*panel, "btnAdd")->click();
        QCOMPARE(KovToast::lastText(), QStringLiteral("请先结束当前正在编辑的航线"));
        // The signals are emitted by hand because the list is disabled during editing. This checks
        // that the panel's handlers refuse by themselves and do not rely on the disabled view.
        emit view->flightRouteDeleteClicked(route);
        QCOMPARE(KovToast::lastText(), QStringLiteral("正在编辑的航线不可删除"));
        emit view->flightRouteEditClicked(route);
        QCOMPARE(KovToast::lastText(), QStringLiteral("请先结束当前正在编辑的航线"));
        QCOMPARE(unexpected.runs(), 0);
        QCOMPARE(KovMessageBox::shownCount(), 0);
    }

    // Stopping keeps the waypoints panel; starting again shows that same one.
    button(*panel, "btnStopEditing")->click();
    QVERIFY(!missions()->isEditing());
    QVERIFY(view->isEnabled());
    QVERIFY(!button(*panel, "btnStartEditing")->isHidden());
    // Hidden, not closed: a hidden panel stays alive and is shown again, whereas closing it, as
    // done below, destroys it.
    wayPoints->hide();
    button(*panel, "btnStartEditing")->click();
    QVERIFY(missions()->isEditing());
    QCOMPARE(panel->wayPointsMgrPanel(), wayPoints.data());
    QVERIFY(wayPoints->isVisible());
    wayPoints->close();
    // The widget is deleted through the event loop, so its end has to be waited for. The panel
    // must forget its pointer too, or the next start of editing would reach for a dead widget.
    QTRY_VERIFY(!wayPoints);
    QVERIFY(!panel->wayPointsMgrPanel());
    button(*panel, "btnStopEditing")->click();
    // Stopping saves the route, and the settings steps below need that save finished first.
    QTRY_VERIFY(storeIdle());

    // Settings: a cancelled dialog changes nothing, an accepted one is saved.
    KovToast::resetTestRecord();
    {
        DialogDriver cancel([](RynFlightRouteAddDialog &dialog) {
            setText(dialog, "nameEdit", QStringLiteral("作废"));
            dialog.reject();
        });
        emit view->flightRouteEditClicked(route);
        QCOMPARE(cancel.runs(), 1);
    }
    QCOMPARE(route->name(), QStringLiteral("巡检一号"));
    QCOMPARE(KovToast::shownCount(), 0);
    QString shownName;
    {
        DialogDriver rename([&](RynFlightRouteAddDialog &dialog) {
            // Read before it is overwritten. It shows that the dialog opens with the stored name
            // and that the name typed into the cancelled dialog left no trace.
            shownName = dialog.findChild<QLineEdit *>(QStringLiteral("nameEdit"))->text();
            setText(dialog, "nameEdit", QStringLiteral("巡检二号"));
            setText(dialog, "routeNumberEdit", QStringLiteral("13"));
            dialog.accept();
        });
        emit view->flightRouteEditClicked(route);
        QCOMPARE(rename.runs(), 1);
    }
    QCOMPARE(shownName, QStringLiteral("巡检一号"));
    QCOMPARE(KovToast::lastText(), QStringLiteral("航线数据修改成功"));
    QCOMPARE(rowTexts(*panel), QStringList({"巡检二号(ID:13,Count:0)"}));
    QTRY_VERIFY(storeIdle());
    // Saved: a reload from disk brings the new settings back.
    QSignalSpy refreshed(store(), &RynFlightRouteManager::flightRoutesRefreshed);
    store()->refreshFromLocal();
    QVERIFY(refreshed.wait(kWaitMs));
    QCOMPARE(rowTexts(*panel), QStringList({"巡检二号(ID:13,Count:0)"}));
    // Taken from the list again after the reload, so that the deletion works on the route object
    // the store holds now and not on the pointer kept from before.
    const auto reloaded = listModel(*panel)->indexToFlightRoute(listModel(*panel)->index(0, 0));
    // The reload says it is done before its thread has ended; until then a delete is turned away.
    QTRY_VERIFY(storeIdle());

    // Delete: only a confirmed question removes it.
    KovMessageBox::queueTestAnswer(0);
    emit view->flightRouteDeleteClicked(reloaded);
    QCOMPARE(KovMessageBox::lastTitle(), QStringLiteral("提示"));
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("确认要删除航线 <巡检二号> 吗?"));
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QCOMPARE(listModel(*panel)->rowCount(), 1);
    KovMessageBox::queueTestAnswer(1);
    emit view->flightRouteDeleteClicked(reloaded);
    QCOMPARE(KovToast::lastText(), QStringLiteral("航线删除成功"));
    QCOMPARE(listModel(*panel)->rowCount(), 0);
    QTRY_VERIFY(storeIdle());
    QVERIFY(store()->flightRouteList().isEmpty());
}

// Sends three routes out to a folder and back in. Their numbers are all 0, which shows that equal
// route numbers are accepted side by side.
void TestRynMissionManagePanel::exportThenImport()
{
    auto panel = makePanel();
    QVERIFY(panel);
    for (const char *name : {"R1", "R2", "R3"}) {
        QVERIFY(addStoredRoute(QString::fromUtf8(name)));
        QTRY_VERIFY(storeIdle());
    }
    // Not created here, so the export has to make the folder itself.
    const QString folder = m_folders.path() + QStringLiteral("/export");
    QString askedCaption;
    RynMissionManagePanel::setFolderChooser([&](QWidget *parent, const QString &caption, const QString &start) {
        askedCaption = caption;
        // An empty string counts as a cancelled choice. If the panel passed another parent or
        // start folder, nothing would be exported and the wait below would run out.
        return parent == panel.get() && start == QDir::homePath() ? folder : QString();
    });

    {
        // Kept in its own scope so that the export's texts do not mix with those of the import.
        ProgressRecorder progress(*panel);
        button(*panel, "btnExport")->click();
        QCOMPARE(askedCaption, QStringLiteral("导出航线到目录"));
        QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("3条航线已全部导出"), kWaitMs);
        QCOMPARE(progress.texts, steps("正在导出航线%1/%2", 3));
    }
    QCOMPARE(progressLabel(*panel)->text(), QStringLiteral("航线导出完成"));
    QVERIFY(progressBar(*panel)->isHidden());
    // One file per route, with the index next to them; the import further down starts from that
    // index.
    QCOMPARE(QDir(folder).entryList({"*.frd"}, QDir::Files).size(), 3);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/index.fridx")));
    QTRY_VERIFY(storeIdle());

    // The store emptied, then filled again from the exported folder.
    for (const auto &route : store()->flightRouteList()) {
        store()->removeFlightRoute(route);
        QTRY_VERIFY(storeIdle());
    }
    QCOMPARE(listModel(*panel)->rowCount(), 0);
    {
        ProgressRecorder progress(*panel);
        QSignalSpy refreshed(store(), &RynFlightRouteManager::flightRoutesRefreshed);
        button(*panel, "btnImport")->click();
        QCOMPARE(askedCaption, QStringLiteral("导入航线"));
        // An import ends by starting a reload, so waiting for the reload's signal covers both
        // parts. Looking at the spy's count, not wait(), also accepts a signal that has already
        // come.
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), kWaitMs);
        // Nine texts in order: 0/3 to 3/3 for the import, one for the change-over, and 0/3 to 3/3
        // again for the reload.
        QCOMPARE(progress.texts, steps("正在导入航线%1/%2", 3)
                                     << QStringLiteral("航线导入完成, 正在重新加载") << steps("正在加载航线%1/%2", 3));
        QCOMPARE(progress.toasts, QStringList({"3条航线已全部导入,正在重新加载"}));
    }
    QCOMPARE(KovToast::lastText(), QStringLiteral("3条航线全部加载完成"));
    QStringList rows = rowTexts(*panel);
    // Sorted because the test makes no demand on the order in which imported routes are listed.
    rows.sort();
    QCOMPARE(rows, QStringList({"R1(ID:0,Count:0)", "R2(ID:0,Count:0)", "R3(ID:0,Count:0)"}));

    // A folder without an index brings nothing and says so.
    QTRY_VERIFY(storeIdle());
    const QString empty = m_folders.path() + QStringLiteral("/empty");
    QVERIFY(QDir().mkpath(empty));
    RynMissionManagePanel::setFolderChooser([&](QWidget *, const QString &, const QString &) { return empty; });
    button(*panel, "btnImport")->click();
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("0条航线已全部导入,正在重新加载"), kWaitMs);
    QTRY_VERIFY(storeIdle());
    // The three earlier routes are still there: an import that finds nothing does not empty the
    // store.
    QCOMPARE(listModel(*panel)->rowCount(), 3);
}

void TestRynMissionManagePanel::refusedAndCancelledFolderWorkChangesNothing()
{
    auto panel = makePanel();
    QVERIFY(panel);
    int asked = 0;
    // Stands for an operator who cancels, and counts the requests, so that a refusal made before
    // the folder question can be told from one made after it.
    RynMissionManagePanel::setFolderChooser([&](QWidget *, const QString &, const QString &) {
        ++asked;
        return QString();
    });
    KovToast::resetTestRecord();
    button(*panel, "btnExport")->click();
    button(*panel, "btnImport")->click();
    QCOMPARE(asked, 2);
    QVERIFY(storeIdle());
    // Cancelling is silent: no toast, no progress bar, and the store stays idle.
    QCOMPARE(KovToast::shownCount(), 0);
    QVERIFY(progressBar(*panel)->isHidden());

    // While a route is edited neither runs, and no folder is asked for.
    const auto route = addThroughDialog(*panel, QStringLiteral("E"), QString(), QString());
    QVERIFY(route);
    QVERIFY(missions()->isEditing());
    QTRY_VERIFY(storeIdle());
    button(*panel, "btnExport")->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先结束当前正在编辑的航线"));
    button(*panel, "btnImport")->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先结束当前正在编辑的航线"));
    // Still 2 from the cancelled choices, so both refusals came before a folder was asked for.
    QCOMPARE(asked, 2);

    // While the store reloads, import names that first.
    missions()->stopEditing();
    QTRY_VERIFY(storeIdle());
    store()->refreshFromLocal();
    button(*panel, "btnImport")->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("正在加载，无法导入航线，请稍候重试"));
    button(*panel, "btnExport")->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("正在加载，无法导出航线，请稍候重试"));
    QCOMPARE(asked, 2);
    QTRY_VERIFY(storeIdle());
}

void TestRynMissionManagePanel::uploadOfARouteMadeInThePanel()
{
    auto panel = makePanel();
    QVERIFY(panel);
    SimVehicle sim(9);
    QVERIFY(connectSimulatedVehicle(sim));

    const auto route = addThroughDialog(*panel, QStringLiteral("送货"), QStringLiteral("7"), QStringLiteral("2"));
    QVERIFY(route);
    for (int i = 0; i < 3; ++i) {
        // The points go to the controller's active route, which the dialog has just made the new
        // one. The longitudes run 114.25, 114.251 and 114.252, so no two points coincide.
        QVERIFY(missions()->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.25 + i * 0.001, 30.5, 40.0, 8.0f, 0.5f,
                                        RYNPROTO_HEADING_DIRECTION_KEEP, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                                        RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0.0f));
    }
    QCOMPARE(rowTexts(*panel), QStringList({"送货(ID:7,Count:3)"}));
    // Still being edited: nothing leaves for the vehicle.
    QCOMPARE(missions()->upload(), int(RynMissionsController::RouteEditing));
    button(*panel, "btnStopEditing")->click();
    QTRY_VERIFY(storeIdle());

    // Set up before the upload starts, so that the end of the transfer cannot be missed.
    QSignalSpy finished(missions(), &RynMissionsController::flightRouteUploadingFinished);
    // The call returns as soon as the transfer has begun. The refusals below are checked without
    // turning the event loop, so the upload cannot finish in between.
    QCOMPARE(missions()->upload(), int(RynMissionsController::TransferStarted));
    RynFlightRouteListView *view = panel->flightRouteListView();
    QVERIFY(!view->isEnabled());
    emit view->flightRouteDeleteClicked(route);
    QCOMPARE(KovToast::lastText(), QStringLiteral("正在上传的航线不可删除"));
    DialogDriver unexpected([](RynFlightRouteAddDialog &dialog) { dialog.reject(); });
    button(*panel, "btnAdd")->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先等待当前航线上传完毕"));
    emit view->flightRouteEditClicked(route);
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先等待当前航线上传完毕"));
    QCOMPARE(unexpected.runs(), 0);
    QCOMPARE(KovMessageBox::shownCount(), 0);

    QVERIFY(finished.wait(kWaitMs));
    // The signal's second argument is the result code, 0 for a finished upload.
    QCOMPARE(finished.first().at(1).toInt(), 0);
    QVERIFY(view->isEnabled());
    QVERIFY(sim.routes().hasRoute());
    // Compares what the vehicle received with what was typed into the dialog: "7" became the route
    // number, "2" the repeat count, and the three points came across.
    QCOMPARE(int(sim.routes().routeNumber()), 7);
    QCOMPARE(int(sim.routes().repeatTimes()), 2);
    QCOMPARE(int(sim.routes().wayPointCount()), 3);
    QCOMPARE(sim.routes().wayPoints().size(), 3);
}

void TestRynMissionManagePanel::selectionStaysWithARouteBeingDownloaded()
{
    auto panel = makePanel();
    QVERIFY(panel);
    addStoredRoute(QStringLiteral("A"), 1);
    QTRY_VERIFY(storeIdle());
    addStoredRoute(QStringLiteral("B"), 2);
    QTRY_VERIFY(storeIdle());
    RynFlightRouteListView *view = panel->flightRouteListView();
    RynFlightRouteListModel *model = listModel(*panel);
    // Choosing a row makes its route the active one, which is the route the download will write
    // into.
    view->setCurrentIndex(model->index(0, 0));
    const auto a = view->currentFlightRoute();
    QCOMPARE(missions()->activeFlightRoute(), a);

    SimVehicle sim(11);
    // The vehicle is told to stay silent, so the download stays open for as long as the list is
    // being worked below.
    sim.routes().setFault(0x40, -1, SimReply::silence());
    QVERIFY(connectSimulatedVehicle(sim));
    QCOMPARE(missions()->download(), int(RynMissionsController::TransferStarted));

    // The controller keeps route A while the download writes into it; so does the list.
    view->setCurrentIndex(model->index(1, 0));
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先等待当前航线下载完毕"));
    QCOMPARE(missions()->activeFlightRoute(), a);
    // Polled because the list moves its selection back to A a little later, through the event
    // loop.
    QTRY_COMPARE(view->currentFlightRoute(), a);
    // The start button takes the active route, so a click during the download must not swap it for
    // B either.
    button(*panel, "btnStartEditing")->click();
    QCOMPARE(missions()->activeFlightRoute(), a);
}

void TestRynMissionManagePanel::closingTheWindowStopsEditingAndHides()
{
    auto panel = makePanel();
    QVERIFY(panel);
    // The window has to be really on screen, or the check that closing hides it would prove
    // nothing.
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QVERIFY(addThroughDialog(*panel, QStringLiteral("W"), QStringLiteral("1"), QStringLiteral("0")));
    QVERIFY(missions()->isEditing());
    QPointer<RynMissionManagePanel> alive(panel.get());
    // close() returning false means that the panel turned the close event down: it ends editing
    // and hides itself, yet stays alive with its route still listed.
    QVERIFY(!panel->close());
    QVERIFY(!missions()->isEditing());
    QVERIFY(panel->isHidden());
    QVERIFY(alive);
    QCOMPARE(listModel(*panel)->rowCount(), 1);
}

// A route file past the waypoint limit, as an older station could store it.
QByteArray routeFile(const QString &id, const QString &name, int points, double lat = 30.5)
{
    nlohmann::json route = {{"id", id.toStdString()}, {"name", name.toStdString()}, {"type", 1}, {"number", 1}};
    route["points"] = nlohmann::json::array();
    // The number is wrapped to fit a byte, so the 256th point gets 0 and the 262nd gets 6. The lat
    // argument goes to the second point alone, which is why the refusal names point 2.
    for (int i = 1; i <= points; ++i)
        route["points"].push_back({{"number", i % 256}, {"lat", i == 2 ? lat : 30.5}, {"lon", 114.3}});
    return QByteArray::fromStdString(route.dump());
}

// QVERIFY leaves just this helper when it fails: the failure is recorded, but the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A stored route the reload refuses, and an imported one off the globe, are said once each,
// naming the route and why; neither is listed.
void TestRynMissionManagePanel::routesNoVehicleCanFlyAreToldOnce()
{
    // The same id serves as file name, as the id inside the file and as the entry in the index, so
    // the three agree.
    const QString id = QStringLiteral("00112233445566778899aabbccddeeff");
    const QString folder = store()->routeFolder();
    const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".frd");
    QTRY_VERIFY(storeIdle());
    // Written before the panel is made, so that the panel's first load is the one that meets the
    // file. Its 262 points are 7 over the limit of 255.
    writeFile(path, routeFile(id, QStringLiteral("巡检262"), 262));
    writeFile(folder + QStringLiteral("/index.fridx"), QByteArray("[\"") + id.toLatin1() + "\"]");

    auto panel = makePanel();
    QVERIFY(panel);
    QTRY_VERIFY(storeIdle());
    // One toast carries both the count of loaded routes and the refusal with its reason.
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovToast::lastText(),
             QStringLiteral("0条航线已加载，航线<巡检262>未加载：航线超出飞控可接收的范围(最多255个航点)"));
    QCOMPARE(listModel(*panel)->rowCount(), 0);
    QVERIFY(QFile::exists(path)); // left on disk as it is, for an operator to mend
    // The route imported next has the same id and would be stored under this very path, so the old
    // file must be gone for the last check to mean something.
    QVERIFY(QFile::remove(path));

    const QString source = m_folders.path() + QStringLiteral("/offTheGlobe");
    QVERIFY(QDir().mkpath(source));
    // Four points are well within the limit, so the latitude of 91.5 is the one reason left to
    // refuse this route.
    writeFile(source + QLatin1Char('/') + id + QStringLiteral(".frd"), routeFile(id, QStringLiteral("北极"), 4, 91.5));
    writeFile(source + QStringLiteral("/index.fridx"), QByteArray("[\"") + id.toLatin1() + "\"]");
    RynMissionManagePanel::setFolderChooser([&](QWidget *, const QString &, const QString &) { return source; });
    KovToast::resetTestRecord();
    QSignalSpy imported(store(), &RynFlightRouteManager::flightRoutesImported);
    button(*panel, "btnImport")->click();
    QVERIFY(imported.wait(kWaitMs));
    QTRY_VERIFY(storeIdle());
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("航线<北极>未导入：第2个航点的纬度91.5超出范围(-90~90)"));
    QCOMPARE(listModel(*panel)->rowCount(), 0);
    QVERIFY(!QFile::exists(path));
    // Leaves an empty index behind, so that later loads do not look for a route whose file was
    // removed.
    writeFile(folder + QStringLiteral("/index.fridx"), QByteArray("[]"));
}

// A remount replaces the mount's flags instead of adding to them, so nosuid and nodev are given
// again each time. On failure errno holds the reason, which the callers print.
bool remount(const QString &folder, bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags, nullptr) == 0;
}

// A file that cannot be opened reads as empty, so callers check the content once before they
// compare later reads with it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An edited route of 11 waypoints on a read-only store (a mount: root writes through a chmod):
// the operator is told it was not saved and why, the list marks it unsaved, the disk keeps the 10
// it had, and a save once the store is writable again clears the mark. A removal the disk refuses
// is told as well.
void TestRynMissionManagePanel::aSaveTheDiskRefusesIsToldAndStaysUnsaved()
{
    QTRY_VERIFY(storeIdle());
    const QString folder = store()->routeFolder();
    // The mount covers the store's folder, so that this folder alone can be made read-only.
    // Mounting needs rights that not every machine grants; without them the test is skipped, not
    // failed.
    SmallTmpfs disk(folder, 256 * 1024);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no file system of its own for the store: %1").arg(disk.errorString())));
    auto panel = makePanel();
    QVERIFY(panel);
    const auto route = addStoredRoute(QStringLiteral("巡检-11"));
    QVERIFY(route);
    // These points are added to the route object directly, past the controller, so the store has
    // to be told to write them by the update call below.
    for (int i = 0; i < 10; ++i)
        route->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.3 + i * 1e-3, 30.5, 20, 5, 1,
                           RYNPROTO_HEADING_DIRECTION_KEEP, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                           RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0);
    store()->updateFlightRoute(route);
    // The save must be over before the remount: a file system with a file open for writing cannot
    // be turned read-only.
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), kWaitMs);
    const QString path = folder + QLatin1Char('/') + route->id() + QStringLiteral(".frd");
    const QByteArray tenOnDisk = readFile(path);
    QVERIFY(tenOnDisk.contains("\"number\": 10"));
    QVERIFY2(remount(folder, true), strerror(errno));

    KovToast::resetTestRecord();
    button(*panel, "btnStartEditing")->click();
    QVERIFY(missions()->isEditing());
    // The eleventh point exists in memory alone. Stopping the edit sets off the save that the disk
    // refuses, and the refusal is told later, hence the polling.
    route->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.4, 30.5, 20, 5, 1, RYNPROTO_HEADING_DIRECTION_KEEP,
                       RYNPROTO_TRACE_MODE_STOP_AND_TURN, RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0);
    button(*panel, "btnStopEditing")->click();
    QVERIFY(!missions()->isEditing());
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(),
                              QStringLiteral("航线<巡检-11>保存失败：%1").arg(qt_error_string(EROFS)), kWaitMs);
    QVERIFY(!route->isSaved());
    QCOMPARE(rowTexts(*panel), QStringList({QStringLiteral("(未保存)巡检-11(ID:0,Count:11)")}));
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), kWaitMs);
    // Byte for byte the earlier file, so the refused save neither shortened nor half rewrote it.
    QCOMPARE(readFile(path), tenOnDisk);
    {
        // A second manager reading the same folder stands for the next start of the program: it
        // finds the ten points on disk, not the eleven in memory.
        RynFlightRouteManager restarted;
        QSignalSpy refreshed(&restarted, &RynFlightRouteManager::flightRoutesRefreshed);
        restarted.refreshFromLocal();
        QVERIFY(refreshed.wait(kWaitMs));
        // Waited for because the manager goes out of scope here, and its load thread has to have
        // ended by then.
        QTRY_VERIFY_WITH_TIMEOUT(!restarted.isLoadRunning(), kWaitMs);
        QCOMPARE(restarted.flightRouteList().size(), 1);
        QCOMPARE(restarted.flightRouteList().first()->wayPointCount(), 10);
    }

    QVERIFY2(remount(folder, false), strerror(errno));
    // Starting and stopping without a change is enough to save again, which clears the mark from
    // the row.
    button(*panel, "btnStartEditing")->click();
    button(*panel, "btnStopEditing")->click();
    QTRY_VERIFY_WITH_TIMEOUT(route->isSaved(), kWaitMs);
    QCOMPARE(rowTexts(*panel), QStringList({QStringLiteral("巡检-11(ID:0,Count:11)")}));
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), kWaitMs);
    const QByteArray elevenOnDisk = readFile(path);
    QVERIFY(elevenOnDisk.contains("\"number\": 11"));

    // A removal the disk refuses would come back at the next start.
    QVERIFY2(remount(folder, true), strerror(errno));
    KovMessageBox::queueTestAnswer(1);
    emit panel->flightRouteListView()->flightRouteDeleteClicked(route);
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(),
                              QStringLiteral("航线<巡检-11>删除失败，重启后仍会出现：%1").arg(qt_error_string(EROFS)),
                              kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(storeIdle(), kWaitMs);
    // The route leaves the list although its file stays on disk with all eleven points; that is
    // what the toast warns about.
    QVERIFY(store()->flightRouteList().isEmpty());
    QCOMPARE(readFile(path), elevenOnDisk);
    // Makes the folder writable again, as the test found it.
    QVERIFY2(remount(folder, false), strerror(errno));
}

// The class is declared in a source file, so its generated meta-object code has to be included
// here, after the declaration.
VELMORA_APP_TEST_MAIN(TestRynMissionManagePanel)
#include "tst_rynmissionmanagepanel.moc"
