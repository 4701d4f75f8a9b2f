// The waypoints panel against the simulated vehicle over the station's own UDP link: refusals
// with no vehicle or an empty route, the route number field, deleting with its question, locating
// on the map, the editing buttons; then the route uploaded to and run on the vehicle (the run
// confirmed through the message box hook), run results and refusals while a transfer or an edit
// runs, closing during an upload, and run results following the active vehicle.
#include "tests/app/AppTestMain.h"
#include "tests/support/FastRequestTimings.h"
#include "VelmoraVehicleSim/FramePayload.h"
#include "VelmoraVehicleSim/SimRouteKeeper.h"
#include "tests/support/SimVehicleLink.h"

#include "app/OskAppViewController.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/missions/RynWayPointsManagePanel.h"
#include "app/missions/RynWayPointsTableView.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoMissionProcesser.h"
#include "VelmoraCore/request/RynRequestTimings.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/vehicle/VehicleCmdResult.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QAbstractButton>
#include <QLabel>

using SimVehicleLink::appCtrl;

// QtTest keeps data columns in QVariant, so SimReply must be a declared metatype before
// runResults_data() adds it as a column and QFETCH reads it back. The macro has to stand at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(SimReply)

namespace {

// An upper limit only: the QTRY macros return as soon as their condition holds, so just a failing
// wait takes the full ten seconds. It has to stay well above the 600 in quickTimings(), or the
// timeout cases would give up too early.
constexpr int kWaitMs = 10000;

std::shared_ptr<RynMissionsController> missions()
{
    return appCtrl()->missionsCtrler();
}

// Adds to whatever route is active in the missions controller, which is m_route once init() has
// run. Longitude comes first here, while the locate signal checked further down carries latitude
// first.
std::shared_ptr<RynWayPointDataItem> addWayPoint(double lon, double lat)
{
    return missions()->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, lon, lat, 20.0, 8.0f, 0.5f,
                                   RYNPROTO_HEADING_DIRECTION_KEEP, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                                   RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0.0f);
}

// QVERIFY2 returns from this helper only: a wrong object name marks the test as failed and avoids
// the null call, but the calling test carries on with its next line.
void click(RynWayPointsManagePanel &panel, const char *button)
{
    auto *found = panel.findChild<QAbstractButton *>(QString::fromLatin1(button));
    QVERIFY2(found, button);
    found->click();
}

// Short waits, no resends: a silent vehicle ends a transfer or a command within a second.
RynRequestTimings quickTimings()
{
    return fastRequestTimings(600, 0);
}

// Builds the expected toast from the same code table the application has, so code 3 gives the
// prefix, the text for 3 and then "(3)". A reworded result text needs no change here.
QString retMessage(const QString &prefix, int code)
{
    return prefix + VehicleCmdResult::text(code) + QStringLiteral("(%1)").arg(code);
}

} // namespace

// The tests share one UDP port and one simulated vehicle, which stays joined once a test has asked
// for it, while the route is new for each test. Whatever a test changes on the shared objects must
// be undone in cleanup() or joinVehicle().
class TestRynWayPointsManagePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // QtTest runs the slots in the order they are declared, so this one must stay ahead of the
    // tests that call joinVehicle(): it needs a station that no vehicle has joined yet.
    void refusalsWithoutAVehicle();
    void routeNumberField();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void locateCentresTheMap();
    void editingButtonsFollowTheRoute();
    void uploadAndRunOnTheVehicle();
    void runResults_data();
    void runResults();
    void busyTransfersRefuseWhatWouldDisturbThem();
    void runResultsFollowTheActiveVehicle();
    void runRecheckedAfterTheQuestion();
    void routeTooLongIsRefusedWithAReason();
    void downloadedRouteOffTheGlobeIsRefusedWithAReason();

private:
    void joinVehicle();

    quint16 m_port = 0;
    SimVehicle m_sim{7};
    // Null until the first joinVehicle(), then kept for the remaining tests, including any request
    // timings set on it.
    std::shared_ptr<VehicleController> m_vehicle;
    std::shared_ptr<RynFlightRouteDataItem> m_route;
};

void TestRynWayPointsManagePanel::initTestCase()
{
    m_port = SimVehicleLink::openUdpLink();
    // A failure in initTestCase() makes QtTest skip the test functions, so none of them runs
    // without a link.
    QVERIFY(m_port != 0);
}

void TestRynWayPointsManagePanel::init()
{
    // Toast and message box records are static and outlive a panel. Without the reset, counts such
    // as shownCount() == 0 would include what earlier tests showed.
    KovToast::resetTestRecord();
    KovMessageBox::resetTestHook();
    m_route = std::make_shared<RynFlightRouteDataItem>(std::make_shared<RynMultiPointRouteConfig>());
    m_route->setNumber(12);
    // The route has to be active before a test builds its panel or adds a waypoint, since the
    // panel shows this route's number and addWayPoint() works on the active route.
    QCOMPARE(missions()->setActiveFlightRoute(m_route), RynMissionsController::Success);
}

void TestRynWayPointsManagePanel::cleanup()
{
    // A transfer still running would reach into the next test, so it must end before the route is
    // taken away. If it does not end in time, the macro returns and the steps below are skipped.
    QTRY_VERIFY_WITH_TIMEOUT(!missions()->isTransferring(), kWaitMs);
    // Some tests end with editing still on, such as the one that starts it from inside the
    // question.
    missions()->stopEditing();
    missions()->setActiveFlightRoute(nullptr);
    m_route.reset();
    // Faults, scripted replies and received counts sit in the shared simulator. A silent waypoint
    // fault left behind would stall the next upload, and old frames would spoil the
    // receivedCount() checks.
    m_sim.routes().clearFaults();
    m_sim.clearScript();
    m_sim.clearReceived();
}

void TestRynWayPointsManagePanel::joinVehicle()
{
    if (!m_vehicle) {
        m_vehicle = SimVehicleLink::joinSimVehicle(m_sim, m_port);
        // Returns from joinVehicle() before the line below can use a null pointer; the calling
        // test itself is not stopped.
        QVERIFY(m_vehicle);
    }
    // Puts the default timings back, because an earlier test may have left the short ones on this
    // vehicle. A test that wants quickTimings() must therefore set them after this call.
    m_vehicle->setRequestTimings(RynRequestTimings());
}

void TestRynWayPointsManagePanel::refusalsWithoutAVehicle()
{
    RynWayPointsManagePanel panel;
    QVERIFY(!panel.heldVehicle());
    // With neither waypoint nor vehicle the empty route is reported first. Once a point is added,
    // the same button complains about the missing vehicle instead.
    click(panel, "uploadButton");
    QCOMPARE(KovToast::lastText(), QStringLiteral("请至少添加一个航点"));

    addWayPoint(114.25, 30.5);
    for (const char *button : {"uploadButton", "downloadButton", "runButton"}) {
        // Clearing the record before each click ties the count of 1 and the text to that button;
        // otherwise the toast of the previous one would satisfy the check.
        KovToast::resetTestRecord();
        click(panel, button);
        QCOMPARE(KovToast::shownCount(), 1);
        QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));
    }
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QVERIFY(!missions()->isTransferring());
}

void TestRynWayPointsManagePanel::routeNumberField()
{
    RynWayPointsManagePanel panel;
    auto *edit = panel.findChild<KovLineEdit *>(QStringLiteral("routeNumberEdit"));
    QCOMPARE(edit->text(), QStringLiteral("12"));
    QVERIFY(!edit->isReadOnly());

    // Each text change is written to the route at once, with no Enter or loss of focus needed, so
    // the number can be compared on the next line.
    edit->setText(QStringLiteral("34"));
    QCOMPARE(int(m_route->number()), 34);
    // A cleared field is no number: the route keeps its own instead of becoming route 0.
    edit->clear();
    QCOMPARE(int(m_route->number()), 34);
    // A typed 0 is a valid number and is stored; only the blank field is ignored.
    edit->setText(QStringLiteral("0"));
    QCOMPARE(int(m_route->number()), 0);
}

void TestRynWayPointsManagePanel::deleteAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");
    // The answer column is what the message box hook returns: 1 accepts the question, 0 declines
    // it.
    QTest::newRow("confirmed") << 1 << true;
    QTest::newRow("declined") << 0 << false;
}

void TestRynWayPointsManagePanel::deleteAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, removed);
    RynWayPointsManagePanel panel;
    addWayPoint(114.25, 30.5);
    addWayPoint(114.26, 30.5);
    const auto third = addWayPoint(114.27, 30.5);
    QCOMPARE(third->number(), 3);

    // No row is selected in the table, so the button stops with a toast before it gets as far as
    // the question.
    click(panel, "deleteButton");
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先选择航点"));
    QCOMPARE(KovMessageBox::shownCount(), 0);

    // The answer must be queued before the call, since the box is asked and answered inside it.
    // The handler takes the waypoint directly, so no table selection is needed.
    KovMessageBox::queueTestAnswer(answer);
    panel.handleTableDeleteWayPoint(third);
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("确认要删除航点 <3> 吗？"));
    QCOMPARE(int(m_route->wayPointList().size()), removed ? 2 : 3);
}

void TestRynWayPointsManagePanel::locateCentresTheMap()
{
    RynWayPointsManagePanel panel;
    const auto wp = addWayPoint(114.5, 30.25);
    QSignalSpy located(oskAppViewCtrler()->mainCtrlViewController(),
                       &RynMainCtrlViewController::vehicleLocateOnMapRequested);
    // Emitting the table's own signal stands in for the user's action and tests only the panel's
    // forwarding. The two coordinates differ, so swapped arguments would show: addWayPoint(114.5,
    // 30.25) must arrive as 30.25, then 114.5.
    emit panel.tableView()->locateWayPointRequested(wp);
    QCOMPARE(located.count(), 1);
    QCOMPARE(located.first().at(0).toDouble(), 30.25);
    QCOMPARE(located.first().at(1).toDouble(), 114.5);
}

void TestRynWayPointsManagePanel::editingButtonsFollowTheRoute()
{
    RynWayPointsManagePanel panel;
    // isVisible() is false for any child of a hidden window, so the panel must be shown before the
    // button checks mean anything.
    panel.show();
    auto *start = panel.findChild<QAbstractButton *>(QStringLiteral("startEditingButton"));
    auto *stop = panel.findChild<QAbstractButton *>(QStringLiteral("stopEditingButton"));
    auto *edit = panel.findChild<KovLineEdit *>(QStringLiteral("routeNumberEdit"));
    // Opened when editing starts: the editing layout until the route says otherwise.
    QVERIFY(!start->isVisible());
    QVERIFY(stop->isVisible());

    start->click();
    // The direct call makes sure editing is on whatever the click on the hidden button did, so the
    // stop button below starts from a known state.
    missions()->startEditing();
    QVERIFY(missions()->isEditing());
    stop->click();
    QVERIFY(!missions()->isEditing());
    QVERIFY(start->isVisible());
    QVERIFY(!stop->isVisible());
    // The number field follows the editing state too: locked once editing stops, open again when
    // it starts.
    QVERIFY(edit->isReadOnly());
    start->click();
    QVERIFY(missions()->isEditing());
    QVERIFY(!edit->isReadOnly());

    // Closing stops the edit.
    QVERIFY(panel.close());
    QVERIFY(!missions()->isEditing());
}

void TestRynWayPointsManagePanel::uploadAndRunOnTheVehicle()
{
    joinVehicle();
    RynWayPointsManagePanel panel;
    QCOMPARE(panel.heldVehicle(), m_vehicle);
    addWayPoint(114.25, 30.5);
    addWayPoint(114.26, 30.51);

    // While the route is edited neither transfer nor run starts.
    missions()->startEditing();
    // Only one answer is queued because only the upload refusal opens a message box. The run
    // refusal is a toast, which is why the box count is still 1 afterwards.
    KovMessageBox::queueTestAnswer(1);
    click(panel, "uploadButton");
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Information);
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("请先停止编辑航线"));
    click(panel, "runButton");
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先停止编辑航线"));
    QCOMPARE(KovMessageBox::shownCount(), 1);
    missions()->stopEditing();

    click(panel, "uploadButton");
    // The upload starts inside the click, so its state and label can be checked at once; the QTRY
    // below then runs the event loop until the vehicle has taken the route.
    QVERIFY(missions()->isUploading());
    QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), QStringLiteral("正在上传航点..."));
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("航线上传成功"), kWaitMs);
    QVERIFY(panel.findChild<QLabel *>(QStringLiteral("statusLabel"))->text().isEmpty());
    // Read from the simulator's store, not from the panel: both waypoints and the number 12 set in
    // init() must have arrived.
    QCOMPARE(int(m_sim.routes().wayPointCount()), 2);
    QCOMPARE(int(m_sim.routes().routeNumber()), 12);

    // The run asks first; declined, nothing goes out.
    KovMessageBox::queueTestAnswer(0);
    click(panel, "runButton");
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::StartMission), 0);

    KovMessageBox::queueTestAnswer(1);
    click(panel, "runButton");
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("航线任务已执行"), kWaitMs);
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::StartMission), 1);
}

void TestRynWayPointsManagePanel::runResults_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<int>("code");
    QTest::newRow("vehicle refuses") << SimReply::ack(3) << 3;
    // A silent vehicle sends no code, so the expected one is the station's own timeout result; in
    // the row above, the vehicle's code 3 is passed on unchanged.
    QTest::newRow("vehicle silent") << SimReply::silence() << int(VehicleCmdResult::Timeout);
}

void TestRynWayPointsManagePanel::runResults()
{
    QFETCH(SimReply, reply);
    QFETCH(int, code);
    joinVehicle();
    m_vehicle->setRequestTimings(quickTimings());
    m_sim.pushReply(RynProtoMsgId::StartMission, reply);
    RynWayPointsManagePanel panel;
    KovMessageBox::queueTestAnswer(1);
    // The route is empty here: unlike an upload, a run does not require a waypoint in the panel.
    click(panel, "runButton");
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), retMessage(QStringLiteral("航线任务"), code), kWaitMs);
}

void TestRynWayPointsManagePanel::busyTransfersRefuseWhatWouldDisturbThem()
{
    joinVehicle();
    m_vehicle->setRequestTimings(quickTimings());
    RynWayPointsManagePanel panel;
    panel.show();
    const auto wp = addWayPoint(114.25, 30.5);

    // An upload the vehicle never answers.
    m_sim.routes().setFault(RynProtoMsgId::UpWayPointBasicParams, -1, SimReply::silence());
    click(panel, "uploadButton");
    QVERIFY(missions()->isUploading());
    QVERIFY(panel.findChild<QLabel *>(QStringLiteral("waitLabel"))->isVisible());
    // These checks run straight through without waiting, while the unanswered upload is still
    // pending. A wait added among them could let it time out and change the texts.
    for (const char *button : {"uploadButton", "downloadButton", "runButton"}) {
        KovToast::resetTestRecord();
        click(panel, button);
        QCOMPARE(KovToast::lastText(), QStringLiteral("请先等待当前航线上传完毕"));
    }
    KovToast::resetTestRecord();
    panel.handleTableEditWayPoint(wp);
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先等待当前航线上传完毕"));
    panel.handleTableDeleteWayPoint(wp);
    // One toast from the edit and one from the delete: the delete is turned down before its
    // question, as the box count of 0 below confirms.
    QCOMPARE(KovToast::shownCount(), 2);
    click(panel, "startEditingButton");
    QCOMPARE(KovToast::lastText(), QStringLiteral("正在上传航线，不可开启编辑。"));
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::StartMission), 0);

    KovMessageBox::queueTestAnswer(1);
    // close() returns false when the panel ignores the close event, so the window stays open until
    // the upload has ended.
    QVERIFY(!panel.close());
    QVERIFY(panel.isVisible());
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("航线正在上传中,暂无法关闭"));

    // The upload has to end here before the download part can start, since a pending one would
    // refuse the download button.
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), retMessage(QStringLiteral("上传航线"), VehicleCmdResult::Timeout),
                              kWaitMs);
    QVERIFY(!panel.findChild<QLabel *>(QStringLiteral("waitLabel"))->isVisible());

    // A download the vehicle never answers: the run waits for it too.
    m_sim.routes().setFault(RynProtoMsgId::DownWayPointBasicParams, -1, SimReply::silence());
    click(panel, "downloadButton");
    QVERIFY(missions()->isDownloading());
    for (const char *button : {"uploadButton", "downloadButton", "runButton"}) {
        KovToast::resetTestRecord();
        click(panel, button);
        QCOMPARE(KovToast::lastText(), QStringLiteral("请先等待当前航线下载完毕"));
    }
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::StartMission), 0);
    // Closing is blocked by an upload but not by a download; cleanup() then waits for any transfer
    // that is still running.
    QVERIFY(panel.close());
}

void TestRynWayPointsManagePanel::runResultsFollowTheActiveVehicle()
{
    joinVehicle();
    RynWayPointsManagePanel panel;
    QCOMPARE(panel.heldVehicle(), m_vehicle);

    SimVehicle other(8);
    const auto second = SimVehicleLink::joinSimVehicle(other, m_port);
    QVERIFY(second);
    // The open panel moves to the newly joined vehicle by itself, without being rebuilt.
    QCOMPARE(panel.heldVehicle(), second);

    // Emitting the signal by hand needs no real run. The result of the vehicle that was left must
    // show nothing, while the same result 0 from the current one gives the success toast.
    emit m_vehicle->missionRunningResp(0);
    QCOMPARE(KovToast::shownCount(), 0);
    emit second->missionRunningResp(0);
    QCOMPARE(KovToast::lastText(), QStringLiteral("航线任务已执行"));

    // The run goes to the vehicle the missions controller follows, the one uploads go to.
    KovMessageBox::queueTestAnswer(1);
    click(panel, "runButton");
    QTRY_COMPARE_WITH_TIMEOUT(other.receivedCount(RynProtoMsgId::StartMission), 1, kWaitMs);
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::StartMission), 0);
    other.stop();
}

void TestRynWayPointsManagePanel::runRecheckedAfterTheQuestion()
{
    joinVehicle();
    RynWayPointsManagePanel panel;
    // While the question is open the route goes into editing: the answer no longer holds.
    KovMessageBox::setTestAnswerer([](KovMessageBox::Kind, const QString &, const QString &) {
        missions()->startEditing();
        // The question is accepted, so only a second look at the editing state after the answer
        // can stop the run.
        return 1;
    });
    click(panel, "runButton");
    KovMessageBox::setTestAnswerer({});
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("请先停止编辑航线"));
    // A later command goes out behind any run frame, so once it arrived a run would have too.
    m_vehicle->suspend();
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.receivedCount(RynProtoMsgId::Suspend), 1, kWaitMs);
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::StartMission), 0);
}

void TestRynWayPointsManagePanel::routeTooLongIsRefusedWithAReason()
{
    joinVehicle();
    RynWayPointsManagePanel panel;
    // The editor stops at 255; a longer list can still be set as a whole.
    for (int i = 0; i < RynMissionsController::kMaxWayPointCount; ++i)
        addWayPoint(114.0 + i * 1e-4, 30.5);
    RynFlightRouteDataItem::WayPointList tooMany = static_cast<const RynFlightRouteDataItem &>(*m_route).wayPointList();
    // This is the 256th point. It goes into a copy of the list, so the route changes only when
    // resetWayPoints() takes the copy over.
    tooMany.push_back(std::make_shared<RynWayPointDataItem>(m_route));
    m_route->resetWayPoints(std::move(tooMany));
    click(panel, "uploadButton");
    QVERIFY(!missions()->isUploading());
    QCOMPARE(KovToast::lastText(), QStringLiteral("航线超出飞控可接收的范围(最多255个航点)，无法上传"));
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::UpWayPointBasicParams), 0);

    // A position off the globe is refused for what it is, not for the route's length.
    m_route->resetWayPoints(RynFlightRouteDataItem::WayPointList());
    addWayPoint(114.0, 30.5);
    // 1e308 is still a finite double, and it can be added to the route; the range is checked when
    // the upload is asked for, before a single frame goes out.
    addWayPoint(1e308, 30.5);
    click(panel, "uploadButton");
    QVERIFY(!missions()->isUploading());
    QCOMPARE(KovToast::lastText(), QStringLiteral("第2个航点的经度1e+308超出范围(-180~180)，无法上传"));
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::UpWayPointBasicParams), 0);
    QCOMPARE(m_sim.receivedCount(RynProtoMsgId::UpWayPointData), 0);
}

void TestRynWayPointsManagePanel::downloadedRouteOffTheGlobeIsRefusedWithAReason()
{
    joinVehicle();
    // A vehicle that joins is the one followed, whichever joined before.
    SimVehicle holder(9);
    const auto vehicle = SimVehicleLink::joinSimVehicle(holder, m_port);
    QVERIFY(vehicle);
    QCOMPARE(missions()->activeVehicleCtrler(), vehicle);
    RynWayPointsManagePanel panel;
    addWayPoint(114.0, 30.5);
    addWayPoint(114.1, 30.6);
    // It holds route 12 with its second waypoint past the pole.
    QList<QByteArray> payloads;
    for (double lat : {30.5, 91.5}) {
        RynProtoWayPointData_t data;
        // The list grows by one per round, so size() + 1 numbers the points 1 and 2; the second
        // gets latitude 91.5, just beyond the limit of 90.
        data.number = quint8(payloads.size() + 1);
        data.lat = lat;
        data.lon = 114.0;
        data.routeNumber = 12;
        _RynPFrame_t frame;
        QVERIFY(RynProtoMissionProcesser::packWayPointDataFrame(frame, 9, 0, data) != 0);
        payloads.append(payloadOf(frame));
    }
    holder.routes().keep(0, 12, payloads);

    // The spy must exist before the click, or a signal sent early would be missed. Its second
    // argument is the result code compared below.
    QSignalSpy finished(missions().get(), &RynMissionsController::flightRouteDownloadingFinished);
    click(panel, "downloadButton");
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().at(1).toInt(), RynMissionsController::kWayPointOutOfRange);
    QCOMPARE(KovToast::lastText(), QStringLiteral("飞控返回的航线未采用：第2个航点的纬度91.5超出范围(-90~90)"));
    // The refused download leaves the local route whole: still two points, the second at latitude
    // 30.6 and not the 91.5 the vehicle sent.
    QCOMPARE(m_route->wayPointCount(), 2);
    QCOMPARE(m_route->getWayPointByIndex(1)->lat(), 30.6);
    holder.stop();
}

VELMORA_APP_TEST_MAIN(TestRynWayPointsManagePanel)

#include "tst_rynwaypointsmanagepanel.moc"
