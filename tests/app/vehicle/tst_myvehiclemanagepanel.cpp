// The my-devices page and its edit dialog against the station's own MyVehicleController and a
// local HTTP server as the backend: listing and refreshing, associating the active vehicle,
// editing and unlinking registered ones, remote monitoring from the page, and the captcha button.

#include "BackendAppTestMain.h"

#include "app/vehicle/MyVehicleEditDialog.h"
#include "app/vehicle/MyVehicleManagePanel.h"
#include "app/vehicle/MyVehicleTableModel.h"
#include "app/vehicle/MyVehicleTableView.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/VehicleDataItem.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "tests/support/LogCapture.h"
#include "tests/support/SimVehicleLink.h"
#include "tests/support/TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>

#include <functional>

using Response = TestHttpServer::Response;
using namespace MyVehicleTest;

namespace {

OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

// Reads the first column in model order and keeps duplicates, so kThreeVehicles comes out as A, B,
// A. The comparisons therefore check order and repeated registrations as well as content.
QStringList codes(const MyVehicleManagePanel &panel)
{
    QStringList list;
    const MyVehicleTableModel *model = panel.tableModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        list << model->index(row, 0).data().toString();
    }
    return list;
}

// Matches the caption a button shows at this moment, hidden buttons included, and takes the first
// match. A button that changes its caption has to be looked up once and kept, since the old text
// no longer finds it. Gives nullptr when nothing matches.
KovTextButton *button(QWidget &widget, const QString &text)
{
    for (KovTextButton *candidate : widget.findChildren<KovTextButton *>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

// Goes by the placeholder because it stays the same whatever has been typed, so a filled field is
// still found. Gives nullptr when no field carries the text.
KovLineEdit *edit(QWidget &widget, const QString &placeholder)
{
    for (KovLineEdit *candidate : widget.findChildren<KovLineEdit *>()) {
        if (candidate->placeholderText() == placeholder) {
            return candidate;
        }
    }
    return nullptr;
}

// A body that is not a JSON object yields an empty object, so the comparisons on its values fail
// instead of the parsing.
QJsonObject bodyOf(const TestHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Acts on the edit dialog once its modal run has started. The dialog is rejected afterwards when
// it is still open; stayedOpen tells whether it was.
struct DialogDriver
{
    // Construct the driver before the click or signal that opens the dialog: that call does not
    // return until the modal run ends, and the zero timer fires inside the dialog's own event
    // loop. The lambda given here usually captures the test's locals by reference, so they have to
    // outlive the run.
    explicit DialogDriver(std::function<void(MyVehicleEditDialog &)> act)
    {
        // The timer goes with the driver, so a dialog that never opened cannot call into a
        // driver whose test has already ended.
        QTimer::singleShot(0, &m_context, [this, act] {
            // With no edit dialog as the active modal widget the action is skipped and found stays
            // false, which the tests can check.
            auto *dialog = qobject_cast<MyVehicleEditDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            found = true;
            title = dialog->windowTitle();
            act(*dialog);
            // Read after the action, so a dialog that accepted or cancelled itself counts as
            // closed, while one that refused its input is still visible.
            stayedOpen = dialog->isVisible();
            if (stayedOpen) {
                // Ends the modal run. Without it the call that opened the dialog would not return
                // and the test would hang.
                dialog->reject();
            }
        });
    }

    QObject m_context;
    // Needed beside stayedOpen, which is false both for a dialog that closed itself and for one
    // that did not open at all.
    bool found = false;
    bool stayedOpen = false;
    QString title;
};

// Sets all four fields, so an empty argument clears whatever the dialog had filled in. The fields
// are used without a null check, so the placeholders here have to match the dialog's exactly.
void fill(MyVehicleEditDialog &dialog, const QString &code, const QString &name, const QString &localId,
          const QString &captcha)
{
    edit(dialog, QStringLiteral("请输入设备编号"))->setText(code);
    edit(dialog, QStringLiteral("请输入设备名称（可选）"))->setText(name);
    edit(dialog, QStringLiteral("请输入本地ID（可选）"))->setText(localId);
    edit(dialog, QStringLiteral("请输入验证码"))->setText(captcha);
}

} // namespace

// The controller, the vehicle manager and the login manager belong to the running application and
// carry their state from one test to the next. init() and cleanup() bring back a known start, and
// openPage() sets the vehicle list again for the tests that use it.
class TestMyVehicleManagePanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openingShowsHeldRowsThenRefreshes();
    void associateTheActiveVehicle_data();
    void associateTheActiveVehicle();
    void invalidInputKeepsTheDialogOpen_data();
    void invalidInputKeepsTheDialogOpen();
    void editSendsNameAndLocalId_data();
    void editSendsNameAndLocalId();
    void unlinkAsksFirst();
    void remoteMonitorFromThePage();
    void remoteMonitorGivesUpTheLocalLinkOnlyWhenAsked();
    void captchaButton();

private:
    // True once the controller has reported an answer, whatever its code.
    bool refreshWith(const QByteArray &reply);
    // A page whose opening refresh has been answered with kThreeVehicles.
    std::unique_ptr<MyVehicleManagePanel> openPage();

    // Serves the whole run. cleanup() forgets the recorded requests, while the routes set in
    // initTestCase() are relied on by the later tests.
    TestHttpServer m_server;
};

// The port was chosen before the application started, so the server has to listen on exactly that
// one. The three changing calls succeed by default; the list reply is set by each test or helper
// that needs it.
void TestMyVehicleManagePanel::initTestCase()
{
    QVERIFY(m_server.start(AppTest::backendPort()));
    m_server.route("POST", "/api/user-vehicle/add", Response::json(R"({"code":200})"));
    m_server.route("POST", "/api/user-vehicle/update", Response::json(R"({"code":200})"));
    m_server.route("POST", "/api/user-vehicle/delete", Response::json(R"({"code":200})"));
}

// Runs before each data row too, so a toast or box from the previous row cannot satisfy a check in
// the next.
void TestMyVehicleManagePanel::init()
{
    KovToast::resetTestRecord();
    KovMessageBox::resetTestHook();
}

// Also runs after a failed test. Monitoring is ended first, then the vehicles the test added are
// removed, so the next test starts with neither.
void TestMyVehicleManagePanel::cleanup()
{
    controller()->deactivateRemoteMonitor();
    MultiVehicleManager *vehicles = appCtrl()->multiVehicleMgr();
    // Iterates over a copy, because removing a vehicle changes the manager's own list during the
    // loop.
    for (const auto &vehicle : QList(vehicles->vehicleList())) {
        vehicles->removeRemoteVehicle(vehicle->vehicleCode());
    }
    m_server.clearRequests();
}

bool TestMyVehicleManagePanel::refreshWith(const QByteArray &reply)
{
    m_server.route("GET", "/api/user-vehicle/list", Response::json(reply));
    // The spy exists before the request is sent, so the answer cannot be missed.
    QSignalSpy refreshed(controller().get(), &MyVehicleController::refreshVehicleListResp);
    controller()->refreshVehicleList();
    return refreshed.wait(kWaitMs);
}

// Building the page is what starts the refresh; no refresh is called for here. The result is null
// when the answer does not come in time or the rows differ, so callers verify the pointer before
// using it.
std::unique_ptr<MyVehicleManagePanel> TestMyVehicleManagePanel::openPage()
{
    m_server.route("GET", "/api/user-vehicle/list", Response::json(kThreeVehicles));
    QSignalSpy refreshed(controller().get(), &MyVehicleController::refreshVehicleListResp);
    auto panel = std::make_unique<MyVehicleManagePanel>();
    if (!refreshed.wait(kWaitMs) || codes(*panel) != QStringList{"A", "B", "A"}) {
        return nullptr;
    }
    // Drops the toast of the opening refresh, so that later checks of the last text see only what
    // the test itself caused.
    KovToast::resetTestRecord();
    return panel;
}

void TestMyVehicleManagePanel::openingShowsHeldRowsThenRefreshes()
{
    // Gives the controller one held row before the page exists, so rows shown at once can be told
    // from rows brought by the refresh.
    QVERIFY(refreshWith(R"({"code":200,"data":{"items":[{"vehicleCode":"OLD"}]}})"));
    Response slow = Response::json(kThreeVehicles);
    // The delay keeps the answer away long enough to look at the page while its refresh is still
    // running.
    slow.delayMs = 300;
    m_server.route("GET", "/api/user-vehicle/list", slow);

    MyVehicleManagePanel panel;
    auto *waitLabel = panel.findChild<QLabel *>(QStringLiteral("myVehicleWaitLabel"));
    auto *statusLabel = panel.findChild<QLabel *>(QStringLiteral("myVehicleStatusLabel"));
    QCOMPARE(panel.windowTitle(), QStringLiteral("我的设备"));
    QCOMPARE(codes(panel), QStringList{"OLD"});
    // The opening refresh runs without the wait indicator, since the held rows are already on
    // show. Only the refresh button brings it up, as checked further down.
    QVERIFY(waitLabel->isHidden());
    QVERIFY(button(panel, QStringLiteral("订阅设备"))->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("刷新成功"), kWaitMs);
    QCOMPARE(codes(panel), (QStringList{"A", "B", "A"}));

    // The refresh button shows the indicator until the answer; a failure keeps the rows.
    Response failing = Response::json(R"({"code":1001,"msg":"busy"})");
    // Leaves time to see the indicator between the click and the answer.
    failing.delayMs = 300;
    m_server.route("GET", "/api/user-vehicle/list", failing);
    button(panel, QStringLiteral("刷新"))->click();
    QVERIFY(!waitLabel->isHidden());
    QCOMPARE(statusLabel->text(), QStringLiteral("正在刷新设备列表..."));
    // The toast carries the backend's code, here 1001. The indicator and its text go away on
    // failure as well, and the three rows remain.
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("刷新失败，错误码: 1001"), kWaitMs);
    QVERIFY(waitLabel->isHidden());
    QCOMPARE(statusLabel->text(), QString());
    QCOMPARE(codes(panel), (QStringList{"A", "B", "A"}));
}

void TestMyVehicleManagePanel::associateTheActiveVehicle_data()
{
    QTest::addColumn<QString>("active"); // the active vehicle's code, empty for none
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("localId");
    QTest::addColumn<QVariant>("sentLocalId"); // null: sent as JSON null; invalid: nothing sent
    QTest::addColumn<QString>("toast");
    QTest::newRow("no active vehicle") << ""
                                       << "RV-1"
                                       << "" << QVariant() << "当前设备未连接，无法关联，请先连接设备";
    QTest::newRow("another vehicle active") << "RV-2"
                                            << "RV-1"
                                            << "" << QVariant() << "当前设备未连接，无法关联，请先连接设备";
    QTest::newRow("blanks trimmed") << "RV-1"
                                    << "  RV-1 "
                                    << " 12 " << QVariant(12) << "关联设备成功";
    // The sign is part of the number: "-3" is sent as -3 and not refused as bad input.
    QTest::newRow("negative local id") << "RV-1"
                                       << "RV-1"
                                       << "-3" << QVariant(-3) << "关联设备成功";
    QTest::newRow("no local id is sent as none") << "RV-1"
                                                 << "RV-1"
                                                 << "" << QVariant::fromValue(nullptr) << "关联设备成功";
}

// Types into the dialog, confirms, and then compares the toast, the request body and the rows. The
// rows without a matching active vehicle expect a refusal with no request at all.
void TestMyVehicleManagePanel::associateTheActiveVehicle()
{
    QFETCH(QString, active);
    QFETCH(QString, code);
    QFETCH(QString, localId);
    QFETCH(QVariant, sentLocalId);
    QFETCH(QString, toast);
    // An empty code adds nothing, and cleanup() has removed earlier vehicles, so such a row runs
    // with no active vehicle.
    if (!active.isEmpty()) {
        appCtrl()->multiVehicleMgr()->addRemoteVehicle(active);
    }
    auto panel = openPage();
    QVERIFY(panel);
    QSignalSpy answered(controller().get(), &MyVehicleController::addVehicleResp);
    DialogDriver driver([&](MyVehicleEditDialog &dialog) {
        fill(dialog, code, QStringLiteral(" 一号机 "), localId, QString());
        button(dialog, QStringLiteral("确认"))->click();
    });
    // Returns only after the driver has closed the dialog, so everything the driver recorded can
    // be read on the next lines.
    button(*panel, QStringLiteral("关联设备"))->click();
    QVERIFY(driver.found);
    QCOMPARE(driver.title, QStringLiteral("关联设备"));
    // The dialog closes in the refused cases too: a missing active vehicle is reported by the page
    // afterwards, unlike bad input, which keeps the dialog open.
    QVERIFY(!driver.stayedOpen);
    // The answer may already have arrived during the click. Waiting without looking at the size
    // first would then wait for a second signal and time out.
    QVERIFY(answered.size() == 1 || answered.wait(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), toast, kWaitMs);

    const auto requests = m_server.requests(QStringLiteral("/api/user-vehicle/add"));
    // An invalid variant also reports itself as null, so this check has to come before the
    // isNull() one below.
    if (!sentLocalId.isValid()) {
        QCOMPARE(requests.size(), 0);
        QCOMPARE(codes(*panel).size(), 3);
        return;
    }
    QCOMPARE(requests.size(), 1);
    const QJsonObject body = bodyOf(requests.first());
    // The typed "  RV-1 " and " 一号机 " arrive without their outer blanks.
    QCOMPARE(body.value("vehicleCode").toString(), QStringLiteral("RV-1"));
    QCOMPARE(body.value("name").toString(), QStringLiteral("一号机"));
    QCOMPARE(body.value("captcha").toString(), QString()); // the backend decides
    if (sentLocalId.isNull()) {
        // A missing key would give an undefined value, for which isNull() is false. This therefore
        // proves that the key is sent and holds JSON null.
        QVERIFY(body.value("vehicleLocalId").isNull());
    } else {
        QCOMPARE(body.value("vehicleLocalId").toInt(), sentLocalId.toInt());
    }
    // The list route still answers with three vehicles, so the fourth row comes from the
    // successful add and not from another refresh.
    QCOMPARE(codes(*panel), (QStringList{"A", "B", "A", "RV-1"}));
}

void TestMyVehicleManagePanel::invalidInputKeepsTheDialogOpen_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("localId");
    QTest::addColumn<QString>("toast");
    QTest::newRow("blank code") << "   "
                                << ""
                                << "设备编号不能为空";
    QTest::newRow("letters") << "RV-1"
                             << "12a"
                             << "本地ID必须是数字";
    QTest::newRow("fraction") << "RV-1"
                              << "1.5"
                              << "本地ID必须是数字";
    // All digits, but above the int limit of 2147483647, so it gets the same message as text that
    // is no number.
    QTest::newRow("beyond int") << "RV-1"
                                << "99999999999"
                                << "本地ID必须是数字";
}

void TestMyVehicleManagePanel::invalidInputKeepsTheDialogOpen()
{
    QFETCH(QString, code);
    QFETCH(QString, localId);
    QFETCH(QString, toast);
    // With RV-1 active the association itself would be possible, so a refusal can only come from
    // the input.
    appCtrl()->multiVehicleMgr()->addRemoteVehicle(QStringLiteral("RV-1"));
    auto panel = openPage();
    QVERIFY(panel);
    QString input;
    DialogDriver driver([&](MyVehicleEditDialog &dialog) {
        fill(dialog, code, QString(), localId, QString());
        button(dialog, QStringLiteral("确认"))->click();
        // Read after the click, to show that the refused text is left in place for correction.
        input = edit(dialog, QStringLiteral("请输入本地ID（可选）"))->text();
    });
    button(*panel, QStringLiteral("关联设备"))->click();
    QVERIFY(driver.stayedOpen);
    QCOMPARE(input, localId);
    QCOMPARE(KovToast::lastText(), toast);
    QCOMPARE(m_server.requestCount(QStringLiteral("/api/user-vehicle/add")), 0);

    // Cancel sends nothing either.
    DialogDriver cancelled([](MyVehicleEditDialog &dialog) {
        // The input is valid this time, so only the cancel button can be what holds the request
        // back.
        fill(dialog, QStringLiteral("RV-1"), QString(), QString(), QString());
        button(dialog, QStringLiteral("取消"))->click();
    });
    button(*panel, QStringLiteral("关联设备"))->click();
    QVERIFY(cancelled.found && !cancelled.stayedOpen);
    QCOMPARE(m_server.requestCount(QStringLiteral("/api/user-vehicle/add")), 0);
}

void TestMyVehicleManagePanel::editSendsNameAndLocalId_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shownLocalId");
    QTest::addColumn<QString>("typedLocalId");
    QTest::addColumn<QVariant>("sentLocalId"); // null: sent as JSON null
    QTest::newRow("vehicle with a local id") << 0 << "3"
                                             << "3" << QVariant(3);
    // Vehicle B has no local id and the field shows it as empty, not as 0. Confirming it unchanged
    // has to send null, or the edit would give the vehicle an id it did not have.
    QTest::newRow("vehicle without one keeps none") << 1 << ""
                                                    << "" << QVariant::fromValue(nullptr);
    QTest::newRow("vehicle without one gets one") << 1 << ""
                                                  << "8" << QVariant(8);
}

// Opens the dialog through the view's signal, confirms changed values and checks both the request
// and the row. The signal is emitted directly, so the icons in the table play no part here.
void TestMyVehicleManagePanel::editSendsNameAndLocalId()
{
    QFETCH(int, row);
    QFETCH(QString, shownLocalId);
    QFETCH(QString, typedLocalId);
    QFETCH(QVariant, sentLocalId);
    auto panel = openPage();
    QVERIFY(panel);
    const std::shared_ptr<VehicleDataItem> vehicle = panel->tableModel()->vehicleAt(panel->tableModel()->index(row, 0));
    QString shown;
    bool codeReadOnly = false;
    DialogDriver driver([&](MyVehicleEditDialog &dialog) {
        KovLineEdit *localId = edit(dialog, QStringLiteral("请输入本地ID（可选）"));
        shown = localId->text();
        // The code names the registration to be changed, so it is shown but cannot be edited.
        codeReadOnly = edit(dialog, QStringLiteral("请输入设备编号"))->isReadOnly();
        localId->setText(typedLocalId);
        edit(dialog, QStringLiteral("请输入设备名称（可选）"))->setText(QStringLiteral("乙 "));
        // Filled in on purpose: the update request must leave the captcha out even when the field
        // holds text.
        edit(dialog, QStringLiteral("请输入验证码"))->setText(QStringLiteral("unused"));
        button(dialog, QStringLiteral("确认"))->click();
    });
    // The modal dialog runs inside this emit, so the driver has finished when it returns.
    emit panel->tableView()->editVehicleRequested(vehicle);
    QCOMPARE(driver.title, QStringLiteral("修改设备"));
    QCOMPARE(shown, shownLocalId);
    QVERIFY(codeReadOnly);
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("修改设备成功"), kWaitMs);

    const auto requests = m_server.requests(QStringLiteral("/api/user-vehicle/update"));
    QCOMPARE(requests.size(), 1);
    const QJsonObject body = bodyOf(requests.first());
    QCOMPARE(body.value("vehicleCode").toString(), vehicle->vehicleCode());
    QCOMPARE(body.value("name").toString(), QStringLiteral("乙"));
    QVERIFY(!body.contains("captcha"));
    if (sentLocalId.isNull()) {
        QVERIFY(body.value("vehicleLocalId").isNull());
    } else {
        QCOMPARE(body.value("vehicleLocalId").toInt(), sentLocalId.toInt());
    }
    // The table shows the trimmed new name: "乙 " was typed and "乙" is both sent and displayed.
    QCOMPARE(panel->tableModel()->index(row, MyVehicleTableModel::NameColumn).data().toString(), QStringLiteral("乙"));

    // No driver is waiting here, so a dialog opened for a null vehicle would block the test. The
    // page has to answer with the toast alone.
    emit panel->tableView()->editVehicleRequested(nullptr);
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先选择设备"));
}

void TestMyVehicleManagePanel::unlinkAsksFirst()
{
    auto panel = openPage();
    QVERIFY(panel);
    const std::shared_ptr<VehicleDataItem> first = panel->tableModel()->vehicleAt(panel->tableModel()->index(0, 0));

    // The answer is queued before the signal because the question is asked inside the emit. 0
    // declines and 1 confirms.
    KovMessageBox::queueTestAnswer(0);
    emit panel->tableView()->deleteVehicleRequested(first);
    QCOMPARE(KovMessageBox::lastTitle(), QStringLiteral("提示"));
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("确认要解除关联设备 <A> 吗？"));
    QCOMPARE(m_server.requestCount(QStringLiteral("/api/user-vehicle/delete")), 0);

    KovMessageBox::queueTestAnswer(1);
    emit panel->tableView()->deleteVehicleRequested(first);
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("解除关联成功"), kWaitMs);
    const auto requests = m_server.requests(QStringLiteral("/api/user-vehicle/delete"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(bodyOf(requests.first()).value("vehicleCode").toString(), QStringLiteral("A"));
    // One request for code A removes both of its registrations, rows 0 and 2, and leaves B.
    QCOMPARE(codes(*panel), QStringList{"B"});
}

void TestMyVehicleManagePanel::remoteMonitorFromThePage()
{
    auto panel = openPage();
    QVERIFY(panel);
    MyVehicleTableView *view = panel->tableView();
    // Kept as a pointer because its caption changes with the monitoring state, so a search by the
    // first text would later fail.
    KovTextButton *monitor = button(*panel, QStringLiteral("远程监控"));
    QVERIFY(monitor);

    // No row is current on a freshly opened page, so the click only asks for a selection.
    monitor->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先选择设备"));
    QVERIFY(!controller()->isRemoteMonitorActive());

    // Row 1 is B, the code that occurs once in the list, so exactly one row can be the monitored
    // one.
    view->setCurrentIndex(panel->tableModel()->index(1, 0));
    monitor->click();
    QCOMPARE(KovMessageBox::shownCount(), 0); // no local link to give up
    QCOMPARE(controller()->remoteMonitorVehicleCode(), QStringLiteral("B"));
    QCOMPARE(monitor->text(), QStringLiteral("关闭远程监控"));
    QCOMPARE(panel->tableModel()->index(1, MyVehicleTableModel::StatusColumn).data().toString(),
             QStringLiteral("监控中"));
    QVERIFY(appCtrl()->multiVehicleMgr()->activeVehicle());

    // The caption follows the current row and not only the state: on row 0 the button offers to
    // start, back on the monitored row 1 it offers to close.
    view->setCurrentIndex(panel->tableModel()->index(0, 0));
    QCOMPARE(monitor->text(), QStringLiteral("远程监控"));
    view->setCurrentIndex(panel->tableModel()->index(1, 0));
    QCOMPARE(monitor->text(), QStringLiteral("关闭远程监控"));

    // After a refresh the monitored row is selected and current again.
    view->setCurrentIndex(panel->tableModel()->index(2, 0));
    QSignalSpy refreshed(controller().get(), &MyVehicleController::refreshVehicleListResp);
    button(*panel, QStringLiteral("刷新"))->click();
    QVERIFY(refreshed.wait(kWaitMs));
    // Row 2 was current before the refresh, so row 1 can only come from the page selecting the
    // monitored vehicle again.
    QCOMPARE(view->currentIndex().row(), 1);
    QVERIFY(view->selectionModel()->isRowSelected(1, QModelIndex()));
    QCOMPARE(monitor->text(), QStringLiteral("关闭远程监控"));

    // With the monitored row current the same button ends the monitoring, and the status cell
    // becomes empty again.
    monitor->click();
    QVERIFY(!controller()->isRemoteMonitorActive());
    QCOMPARE(monitor->text(), QStringLiteral("远程监控"));
    QCOMPARE(panel->tableModel()->index(1, MyVehicleTableModel::StatusColumn).data().toString(), QString());
}

// Starts from a working local link and answers the question first with no, then with yes.
// Declining has to leave both the link and the monitoring state untouched.
void TestMyVehicleManagePanel::remoteMonitorGivesUpTheLocalLinkOnlyWhenAsked()
{
    QVERIFY(SimVehicleLink::openUdpLink());
    QCOMPARE(appCtrl()->connectionMode(), OskAppController::Local);
    auto panel = openPage();
    QVERIFY(panel);
    panel->tableView()->setCurrentIndex(panel->tableModel()->index(1, 0));

    KovMessageBox::queueTestAnswer(0);
    button(*panel, QStringLiteral("远程监控"))->click();
    QCOMPARE(KovMessageBox::lastText(),
             QStringLiteral("当前正在使用本地连接，切换到远程监控模式需要先断开本地连接，是否继续？"));
    QVERIFY(appCtrl()->isConnected());
    QVERIFY(!controller()->isRemoteMonitorActive());

    KovMessageBox::queueTestAnswer(1);
    button(*panel, QStringLiteral("远程监控"))->click();
    QCOMPARE(controller()->remoteMonitorVehicleCode(), QStringLiteral("B"));
    // The monitored code is set by the time the click returns, but the link closes and the mode
    // changes later, so these two are polled.
    QTRY_VERIFY_WITH_TIMEOUT(!appCtrl()->isConnected(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(appCtrl()->connectionMode(), OskAppController::RemoteMonitor, kWaitMs);
    // One question for each of the two clicks: an earlier refusal is not remembered.
    QCOMPARE(KovMessageBox::shownCount(), 2);
}

void TestMyVehicleManagePanel::captchaButton()
{
    auto panel = openPage();
    QVERIFY(panel);
    // Captures from debug level up, so the check at the end also covers lines below info.
    LogCapture log(spdlog::level::debug);
    KovTextButton *captcha = nullptr;
    QString sendingText;
    bool sendingEnabled = true;
    // Without an e-mail address on the account nothing is asked.
    DialogDriver noEmail([&](MyVehicleEditDialog &dialog) { button(dialog, QStringLiteral("获取验证码"))->click(); });
    button(*panel, QStringLiteral("关联设备"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("当前账号未绑定邮箱"));
    QCOMPARE(m_server.requestCount(QStringLiteral("/api/captcha/email")), 0);

    m_server.route("GET", "/api/account/user-profile",
                   Response::json(R"({"code":200,"data":{"username":"pilot","email":"pilot@example.com"}})"));
    QSignalSpy profile(appCtrl()->loginMgr().get(), &OskLoginManager::userProfileRefreshResp);
    appCtrl()->loginMgr()->refreshUserProfile();
    QVERIFY(profile.wait(kWaitMs));
    QCOMPARE(appCtrl()->loginMgr()->email(), QStringLiteral("pilot@example.com"));

    // The replies are used in turn: the first click gets the failure 1003, the second the success.
    m_server.route("POST", "/api/captcha/email",
                   QList<Response>{Response::json(R"({"code":1003})"), Response::json(R"({"code":200})")});
    QStringList afterAnswer;
    QList<bool> enabledAfterAnswer;
    DialogDriver asked([&](MyVehicleEditDialog &dialog) {
        captcha = button(dialog, QStringLiteral("获取验证码"));
        QSignalSpy answers(controller().get(), &MyVehicleController::associatedVehicleEmailCaptchaResp);
        for (int attempt = 0; attempt < 2; ++attempt) {
            captcha->click();
            // Read straight after the click, before the event loop can deliver the answer, so this
            // is the state while sending.
            if (attempt == 0) {
                sendingText = captcha->text();
                sendingEnabled = captcha->isEnabled();
            }
            // Leaving early keeps the lists short, so the comparisons after the dialog fail, and
            // the driver still closes the dialog.
            if (!answers.wait(kWaitMs)) {
                return;
            }
            afterAnswer << captcha->text();
            enabledAfterAnswer << captcha->isEnabled();
        }
    });
    button(*panel, QStringLiteral("关联设备"))->click();
    QCOMPARE(sendingText, QStringLiteral("发送中..."));
    QVERIFY(!sendingEnabled);
    // After the failure the button is back to its first caption and enabled for another try. After
    // the success it is disabled and counts down from 60.
    QCOMPARE(afterAnswer, (QStringList{"获取验证码", "重新获取(60)"}));
    QCOMPARE(enabledAfterAnswer, (QList<bool>{true, false}));
    // Still the toast of the first attempt, so the successful second one put no newer text in its
    // place.
    QCOMPARE(KovToast::lastText(), QStringLiteral("验证码获取失败(1003)"));
    const auto requests = m_server.requests(QStringLiteral("/api/captcha/email"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(bodyOf(requests.first()).value("usage").toString(), QStringLiteral("associate-vehicle"));
    QCOMPARE(bodyOf(requests.first()).value("email").toString(), QStringLiteral("pilot@example.com"));
    // The address is never logged whole.
    QCOMPARE(log.count("request vehicle email captcha, email=p***@example.com", spdlog::level::info), 2);
    QVERIFY(!log.contains(QStringLiteral("pilot@example.com")));
}

VELMORA_BACKEND_APP_TEST_MAIN(TestMyVehicleManagePanel)
#include "tst_myvehiclemanagepanel.moc"
