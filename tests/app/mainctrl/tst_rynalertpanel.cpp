// The alert panel against two simulated vehicles on the station's own UDP link: flight status
// frames raise, change and clear alerts in the vehicles' real alert controllers, and the panel's
// rows are read back as the operator sees them (level, vehicle, message, in display order).
#include "tests/app/AppTestMain.h"
#include "VelmoraVehicleSim/HealthyFlightStatus.h"
#include "tests/support/SimVehicleLink.h"

#include "app/mainctrl/RynAlertPanel.h"

#include "KovWidgets/button/KovImageButton.h"
#include "VelmoraCore/alert/VehicleAlertController.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>

namespace {

// Feeds flight status frames from simulated vehicles 7 and 12 through the real link and alert
// controllers, then reads the panel's rows back from its widget tree. A test changes a few fields
// of a healthy frame, sends it and polls until the rows match, because frames arrive
// asynchronously. The two simulators and their link are shared by the whole class, so init()
// brings both vehicles back to no alerts before each test. Rows are identified by a key made of
// vehicle and alert id, which lets tests tell a reused row from a new one. The constant is an
// upper limit; polling ends as soon as its condition holds.
constexpr int kWaitMs = 10000;
using Change = std::function<void(RynProtoFlightStatusData_t &)>;

MultiVehicleManager *vehicleMgr()
{
    return SimVehicleLink::appCtrl()->multiVehicleMgr();
}

// The result is null while no vehicle has this id, for instance between its removal and its next
// heartbeat.
std::shared_ptr<VehicleController> vehicle(int id)
{
    return vehicleMgr()->findVehicleControllerById(id);
}

// Each frame starts again from the healthy record, so changes do not add up between calls: a frame
// that should keep an earlier alert must set that alert's field again. An empty function gives the
// healthy record itself, which clears what was raised.
RynProtoFlightStatusData_t changed(const Change &change)
{
    RynProtoFlightStatusData_t d = healthyFlightStatus();
    if (change)
        change(d);
    return d;
}

// The record must be set before sending, since the message is built from it. The call does not
// wait for the station to receive the frame, so callers poll for the effect.
void send(SimVehicle &sim, const Change &change)
{
    sim.setTelemetryRecord(changed(change));
    sim.sendTelemetry(RynProtoMsgId::TeleFlightStatus);
}

QWidget *container(RynAlertPanel &panel)
{
    return panel.findChild<QWidget *>(QStringLiteral("alertRowsContainer"));
}

// The rows in the layout, top to bottom.
QList<QFrame *> rows(RynAlertPanel &panel)
{
    // Walking the layout rather than the child widgets gives display order and leaves out rows
    // that are hidden and kept for reuse.
    QList<QFrame *> out;
    QLayout *layout = container(panel)->layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto *frame = qobject_cast<QFrame *>(layout->itemAt(i)->widget());
        // The empty-state label sits in the same layout, so the object name decides what counts as
        // a row.
        if (frame && frame->objectName() == QLatin1String("alertRow"))
            out << frame;
    }
    return out;
}

QLabel *label(QWidget *row, const char *name)
{
    return row->findChild<QLabel *>(QLatin1String(name));
}

// Level text, full vehicle name and full message of each row.
QStringList shown(RynAlertPanel &panel)
{
    // Vehicle and message come from the tooltips because the visible texts may be cut to fit,
    // which would make the expected strings depend on fonts.
    QStringList out;
    for (QFrame *row : rows(panel)) {
        out << QStringLiteral("%1|%2|%3")
                   .arg(label(row, "alertLevelLabel")->text(), label(row, "alertVehicleLabel")->toolTip(),
                        label(row, "alertMessageLabel")->toolTip());
    }
    return out;
}

// Rows out of the layout must be off the screen at once, not drawn where they were until a later
// deletion.
int strayRows(RynAlertPanel &panel)
{
    QWidget *rowsContainer = container(panel);
    const QList<QFrame *> inLayout = rows(panel);
    int stray = 0;
    for (QFrame *row : rowsContainer->findChildren<QFrame *>(QStringLiteral("alertRow"))) {
        // A hidden row outside the layout is allowed, as it may wait there for reuse; one that is
        // not hidden would still be painted at its old place.
        if (!inLayout.contains(row) && !row->isHidden())
            ++stray;
    }
    return stray;
}

// Keys have the form vehicle, colon, alert id, such as "12:vehicle.telemetry.link_state.lost". The
// search covers laid-out rows only, so null means the alert is not on display, even if a hidden
// row once carried its key.
QFrame *rowOf(RynAlertPanel &panel, const QString &key)
{
    for (QFrame *row : rows(panel)) {
        if (row->property("alertKey").toString() == key)
            return row;
    }
    return nullptr;
}

// Returns a copy of the controller's alert, or a default-made one if that id is not active. The
// vehicle itself must exist, as its pointer is used unchecked.
VehicleAlert activeAlert(int vehicleId, const QString &id)
{
    const auto v = vehicle(vehicleId);
    for (const VehicleAlert &alert : v->alertCtrler()->activeAlerts()) {
        if (alert.id == id)
            return alert;
    }
    return {};
}

qint64 newestAlertMs()
{
    // Stays 0 when no vehicle has an active alert, so a wait based on it ends at once.
    qint64 newest = 0;
    for (const auto &v : vehicleMgr()->vehicleList()) {
        for (const VehicleAlert &alert : v->alertCtrler()->activeAlerts())
            newest = std::max(newest, alert.timestampMs);
    }
    return newest;
}

// So that the next alert is strictly newer than every shown one.
void waitPastNewestAlert()
{
    const qint64 newest = newestAlertMs();
    // Timestamps count milliseconds, so two alerts raised in quick succession could share one and
    // have no defined order. The clock must have moved strictly past the newest.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() > newest, kWaitMs);
}

// A monitored vehicle's alerts come from its status messages; the same controller evaluates them.
void raiseOnRemote(const std::shared_ptr<VehicleController> &remote, const Change &change)
{
    // No simulator stands behind a remote vehicle, so the item is filled by hand first and the
    // controller is then told of the change; the other way round it would evaluate the old data.
    const auto item = remote->teleCtrler()->flightStatusDataItem();
    item->updateProtoData(changed(change));
    remote->alertCtrler()->handleTeleDataChanged(item, RynTeleBaseDataItem::ProtoDataRole);
}

const QString kLinkLost = QStringLiteral("vehicle.telemetry.link_state.lost");
const QString kBatteryLow = QStringLiteral("vehicle.telemetry.battery_state.low");
const QString kHdopHigh = QStringLiteral("vehicle.telemetry.gnss_hdop.high");

} // namespace

// Lets the function type travel through a test data column and back out in QFETCH.
Q_DECLARE_METATYPE(Change)

class TestRynAlertPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void emptyState();
    void collapseAndExpand();
    void messagesAndLevels_data();
    void messagesAndLevels();
    void orderFollowsLevelThenTimeAndRowsAreReused();
    void clearedAlertsLeaveAtOnce();
    void vehicleNames();
    void sameManagerDoesNotReload();
    void nullManagerReleasesVehicles();
    void leavingVehicleTakesItsRows();

private:
    // The simulators live for the whole class, so a test that changes a vehicle's state affects
    // the next one until init() resets it.
    std::unique_ptr<SimVehicle> m_sim7;
    std::unique_ptr<SimVehicle> m_sim12;
    quint16 m_port = 0;
};

void TestRynAlertPanel::initTestCase()
{
    m_port = SimVehicleLink::openUdpLink();
    // Port 0 means that the link did not open.
    QVERIFY(m_port);
    m_sim7 = std::make_unique<SimVehicle>(7);
    m_sim12 = std::make_unique<SimVehicle>(12);
    // Vehicles that never tell their code are named and keyed by their ids.
    m_sim7->setDefaultReply(RynProtoMsgId::VehicleCode, SimReply::silence());
    // Silence is set before the vehicles join, so no code can arrive in reply to an early request.
    // Rows then read "UAV-7" and have keys starting with "7:".
    m_sim12->setDefaultReply(RynProtoMsgId::VehicleCode, SimReply::silence());
    QVERIFY(SimVehicleLink::joinSimVehicle(*m_sim7, m_port));
    QVERIFY(SimVehicleLink::joinSimVehicle(*m_sim12, m_port));
}

// Both vehicles present and healthy, whatever the previous test left.
void TestRynAlertPanel::init()
{
    // The vehicle lookup has to come first: a test may have removed a vehicle, which returns only
    // with its next heartbeat, and the lines below use both pointers unchecked.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle(7) && vehicle(12), kWaitMs);
    send(*m_sim7, {});
    send(*m_sim12, {});
    // Waiting here keeps an old alert from showing up in the next test's panel, where many checks
    // expect an exact list of rows.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle(7)->alertCtrler()->activeAlerts().isEmpty()
                                 && vehicle(12)->alertCtrler()->activeAlerts().isEmpty(),
                             kWaitMs);
}

void TestRynAlertPanel::cleanupTestCase()
{
    // The simulators go before the link, so they do not outlast the connection they send on.
    m_sim7.reset();
    m_sim12.reset();
    SimVehicleLink::appCtrl()->disconnectFromActiveLinkMgr();
}

void TestRynAlertPanel::emptyState()
{
    RynAlertPanel panel(nullptr);
    QCOMPARE(panel.objectName(), QStringLiteral("rynAlertPanel"));
    QVERIFY(panel.isContentExpanded());
    auto *empty = panel.findChild<QLabel *>(QStringLiteral("alertEmptyLabel"));
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("暂无告警"));
    QCOMPARE(empty->height(), 35);
    QCOMPARE(empty->alignment(), Qt::AlignCenter);
    QLayout *layout = container(panel)->layout();
    QCOMPARE(layout->indexOf(empty), 0);
    QVERIFY(!empty->isHidden());

    // A manager whose vehicles have nothing to tell keeps the empty state.
    panel.setVehicleManager(vehicleMgr());
    // Checked without polling, as init() has already made sure that there are no alerts.
    QVERIFY(rows(panel).isEmpty());
    QCOMPARE(layout->indexOf(empty), 0);

    send(*m_sim7, [](auto &d) { d.battery_state = 1; });
    QTRY_COMPARE_WITH_TIMEOUT(rows(panel).size(), 1, kWaitMs);
    QVERIFY(empty->isHidden());
    // Hiding the label is not enough: it must also leave the layout, so that index 0 belongs to
    // the first alert row.
    QCOMPARE(layout->indexOf(empty), -1);

    // The ended alert's row leaves at once; the empty text comes back with the panel's re-read at
    // the end of the turn.
    send(*m_sim7, {});
    // Both conditions are polled together, because the rows can already be gone while the label is
    // still outside the layout.
    QTRY_VERIFY_WITH_TIMEOUT(rows(panel).isEmpty() && layout->indexOf(empty) == 0, kWaitMs);
    QVERIFY(!empty->isHidden());
    QCOMPARE(strayRows(panel), 0);
}

void TestRynAlertPanel::collapseAndExpand()
{
    RynAlertPanel panel(nullptr);
    auto *button = panel.findChild<KovImageButton *>(QStringLiteral("alertToggleButton"));
    auto *scroll = panel.findChild<QScrollArea *>(QStringLiteral("alertRowsScrollArea"));
    QVERIFY(button && scroll);
    const QString up = QStringLiteral(":/images/mainwin/dataDashboard/arrow-up.svg");
    const QString down = QStringLiteral(":/images/mainwin/dataDashboard/arrow-down.svg");
    QCOMPARE(button->icons().value(KovButtonDetailNormal), up);
    QCOMPARE(button->toolTip(), QStringLiteral("收起"));
    QCOMPARE(RynAlertPanel::expandedHeight(), 215);
    QCOMPARE(RynAlertPanel::collapsedHeight(), 40);

    QSignalSpy toggled(&panel, &RynAlertPanel::contentExpandedChanged);
    button->click();
    QVERIFY(!panel.isContentExpanded());
    QVERIFY(scroll->isHidden());
    // All three button states need the new arrow, or the old one would return on hover or press.
    for (auto state : {KovButtonDetailNormal, KovButtonDetailHover, KovButtonDetailPressed})
        QCOMPARE(button->icons().value(state), down);
    QCOMPARE(button->toolTip(), QStringLiteral("展开"));

    button->click();
    QVERIFY(panel.isContentExpanded());
    QVERIFY(!scroll->isHidden());
    QCOMPARE(button->icons().value(KovButtonDetailNormal), up);
    QCOMPARE(button->toolTip(), QStringLiteral("收起"));
    // One signal per click, carrying the new state: false on collapsing, then true on expanding.
    QCOMPARE(toggled.size(), 2);
    QCOMPARE(toggled.at(0).at(0).toBool(), false);
    QCOMPARE(toggled.at(1).at(0).toBool(), true);

    // Collapsed, the rows are still kept in step.
    panel.setVehicleManager(vehicleMgr());
    // The third click collapses the panel again, so the row below is added while the scroll area
    // is hidden.
    button->click();
    send(*m_sim12, [](auto &d) { d.link_state = 0; });
    QTRY_COMPARE_WITH_TIMEOUT(shown(panel), QStringList{"危险|UAV-12|链路信号丢失"}, kWaitMs);
}

void TestRynAlertPanel::messagesAndLevels_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("row");

    // Fixes the column types in one place, so each lambda below is converted to Change and matches
    // the column that QFETCH reads.
    auto row = [](const char *name, Change change, const QString &text) { QTest::newRow(name) << change << text; };
    row(
        "rc lost", [](auto &d) { d.rc_state = 0; }, "危险|UAV-7|遥控器信号丢失");
    row(
        "position lost", [](auto &d) { d.position_state = 0; }, "危险|UAV-7|GNSS信号丢失");
    row(
        "heading lost", [](auto &d) { d.heading_state = 0; }, "危险|UAV-7|定向信号丢失");
    row(
        "link lost", [](auto &d) { d.link_state = 0; }, "危险|UAV-7|链路信号丢失");
    row(
        "battery low", [](auto &d) { d.battery_state = 1; }, "警告|UAV-7|电池低电压");
    row(
        "battery critical", [](auto &d) { d.battery_state = 2; }, "危险|UAV-7|电池严重低电压");
    row(
        "init failed", [](auto &d) { d.work_state = 1; }, "危险|UAV-7|飞控软件启动失败");
    // 0x07 has the three lowest bits set but not 0x20, and gives the single overall alert. The
    // next three values have 0x20 set and one of the low bits clear: bit 0 for IMU1 (0x26), bit 1
    // for IMU2 (0x25), bit 2 for IMU3 (0x23). Those are warnings only.
    row(
        "imu overall", [](auto &d) { d.imu_state = 0x07; }, "危险|UAV-7|IMU异常");
    row(
        "imu 1", [](auto &d) { d.imu_state = 0x26; }, "警告|UAV-7|IMU1异常");
    row(
        "imu 2", [](auto &d) { d.imu_state = 0x25; }, "警告|UAV-7|IMU2异常");
    row(
        "imu 3", [](auto &d) { d.imu_state = 0x23; }, "警告|UAV-7|IMU3异常");
    // The same pattern with other bits: 0x05 lacks 0x80 and gives the overall alert, 0x84 lacks
    // bit 0 and names the magnetometer, 0x81 lacks bit 2 and names the dual antenna.
    row(
        "heading sensor overall", [](auto &d) { d.heading_sensor_state = 0x05; }, "危险|UAV-7|方向角异常");
    row(
        "magnetometer", [](auto &d) { d.heading_sensor_state = 0x84; }, "警告|UAV-7|磁传感器异常");
    row(
        "dual antenna", [](auto &d) { d.heading_sensor_state = 0x81; }, "警告|UAV-7|双天线异常");
    // The field counts in tenths: 35 is shown as 3.5, and 41 below as 4.1.
    row(
        "hdop", [](auto &d) { d.gnss_hdop = 35; }, "警告|UAV-7|水平定位精度差 (3.5)");
    row(
        "vdop", [](auto &d) { d.gnss_vdop = 41; }, "警告|UAV-7|垂向定位精度差 (4.1)");
    // These two expected texts come from the controller's own functions, so the rows check that
    // the panel passes a long message on whole, not how it is worded.
    row(
        "emergency protection, whole text", [](auto &d) { d.emergency_protect = 0x28; },
        "危险|UAV-7|" + VehicleAlertController::emergencyProtectMessage(0x28));
    row(
        "take-off forbidden, whole text", [](auto &d) { d.takeoff_check = 0x7D; },
        "危险|UAV-7|" + VehicleAlertController::takeoffCheckForbiddenMessage(0x7D));
}

void TestRynAlertPanel::messagesAndLevels()
{
    QFETCH(Change, change);
    QFETCH(QString, row);
    RynAlertPanel panel(nullptr);
    panel.resize(340, RynAlertPanel::expandedHeight());
    panel.setVehicleManager(vehicleMgr());
    send(*m_sim7, change);
    // Comparing the whole list also proves that the change raises no second alert, such as an
    // overall one beside a single sensor's.
    QTRY_COMPARE_WITH_TIMEOUT(shown(panel), QStringList{row}, kWaitMs);

    QFrame *frame = rows(panel).first();
    const QString level = row.startsWith(QStringLiteral("危险")) ? "critical" : "warning";
    // The level is repeated as a property on both the frame and its level label, and both must
    // agree with the text.
    QCOMPARE(frame->property("alertLevel").toString(), level);
    QCOMPARE(label(frame, "alertLevelLabel")->property("alertLevel").toString(), level);
    QVERIFY(!label(frame, "alertLevelIcon")->pixmap().isNull());
    // A name as short as "UAV-7" must fit uncut, so text and tooltip are equal here;
    // vehicleNames() covers the cut case.
    QCOMPARE(label(frame, "alertVehicleLabel")->text(), label(frame, "alertVehicleLabel")->toolTip());
    QCOMPARE(frame->height(), 35);
}

void TestRynAlertPanel::orderFollowsLevelThenTimeAndRowsAreReused()
{
    RynAlertPanel panel(nullptr);
    panel.setVehicleManager(vehicleMgr());

    // A critical alert raised first stays above a warning raised after it.
    send(*m_sim12, [](auto &d) { d.link_state = 0; });
    // The critical alert must have arrived before the clock is compared, otherwise the wait would
    // not take its time into account.
    QTRY_COMPARE_WITH_TIMEOUT(rows(panel).size(), 1, kWaitMs);
    waitPastNewestAlert();
    send(*m_sim7, [](auto &d) { d.battery_state = 1; });
    QTRY_COMPARE_WITH_TIMEOUT(shown(panel), (QStringList{"危险|UAV-12|链路信号丢失", "警告|UAV-7|电池低电压"}),
                              kWaitMs);
    // A guarded pointer turns null if its row is deleted, so the comparisons at the end fail if
    // the panel rebuilds rows instead of moving them.
    const QPointer<QFrame> link12 = rowOf(panel, "12:" + kLinkLost);
    const QPointer<QFrame> battery7 = rowOf(panel, "7:" + kBatteryLow);
    QVERIFY(link12 && battery7);

    waitPastNewestAlert();
    send(*m_sim7, [](auto &d) {
        // Repeating the battery field keeps that alert active. Its value is unchanged, so its time
        // is too, and the newer HDOP alert goes above it.
        d.battery_state = 1;
        d.gnss_hdop = 35;
    });
    QTRY_COMPARE_WITH_TIMEOUT(
        shown(panel),
        (QStringList{"危险|UAV-12|链路信号丢失", "警告|UAV-7|水平定位精度差 (3.5)", "警告|UAV-7|电池低电压"}), kWaitMs);
    const QPointer<QFrame> hdop7 = rowOf(panel, "7:" + kHdopHigh);
    QVERIFY(hdop7);

    waitPastNewestAlert();
    // Link loss is repeated to keep the critical row on top. The new battery warning is the newest
    // of the warnings, so it lands directly below.
    send(*m_sim12, [](auto &d) {
        d.link_state = 0;
        d.battery_state = 1;
    });
    QTRY_COMPARE_WITH_TIMEOUT(shown(panel),
                              (QStringList{"危险|UAV-12|链路信号丢失", "警告|UAV-12|电池低电压",
                                           "警告|UAV-7|水平定位精度差 (3.5)", "警告|UAV-7|电池低电压"}),
                              kWaitMs);

    // A changed value renews the alert: same row, new text and time, back on top of its level.
    waitPastNewestAlert();
    // Going from 35 to 37 moves the HDOP row above vehicle 12's battery warning. Vehicle 7's
    // battery alert is in the same frame with its old value and stays last, which shows that only
    // a changed value renews an alert.
    send(*m_sim7, [](auto &d) {
        d.battery_state = 1;
        d.gnss_hdop = 37;
    });
    QTRY_COMPARE_WITH_TIMEOUT(shown(panel),
                              (QStringList{"危险|UAV-12|链路信号丢失", "警告|UAV-7|水平定位精度差 (3.7)",
                                           "警告|UAV-12|电池低电压", "警告|UAV-7|电池低电压"}),
                              kWaitMs);
    QCOMPARE(rowOf(panel, "7:" + kHdopHigh), hdop7.data());
    QCOMPARE(rowOf(panel, "12:" + kLinkLost), link12.data());
    QCOMPARE(rowOf(panel, "7:" + kBatteryLow), battery7.data());
    const VehicleAlert renewed = activeAlert(7, kHdopHigh);
    // The time label must follow the renewal, so it is compared with the controller's current
    // timestamp, not with the one from the first raise.
    QCOMPARE(label(hdop7, "alertTimeLabel")->text(),
             QDateTime::fromMSecsSinceEpoch(renewed.timestampMs).toString("hh:mm:ss"));
    QCOMPARE(strayRows(panel), 0);
}

void TestRynAlertPanel::clearedAlertsLeaveAtOnce()
{
    RynAlertPanel panel(nullptr);
    panel.setVehicleManager(vehicleMgr());
    send(*m_sim7, [](auto &d) { d.battery_state = 1; });
    send(*m_sim12, [](auto &d) {
        d.link_state = 0;
        d.battery_state = 1;
    });
    QTRY_COMPARE_WITH_TIMEOUT(rows(panel).size(), 3, kWaitMs);
    // This row belongs to the vehicle that is not cleared, and must survive as the same widget.
    const QPointer<QFrame> battery7 = rowOf(panel, "7:" + kBatteryLow);
    QVERIFY(battery7);

    // Looked at from inside each clearing signal, after the panel has had it.
    QStringList problems;
    int cleared = 0;
    const auto v12 = vehicle(12);
    // Qt calls directly connected slots in the order they were connected. The panel subscribed in
    // setVehicleManager(), so this connection has to be made after it to see the panel's finished
    // work.
    const auto watch =
        connect(v12->alertCtrler().get(), &VehicleAlertController::alertChanged, this, [&](const VehicleAlert &alert) {
            if (alert.state != VehicleAlertState::Cleared)
                return;
            ++cleared;
            // Problems are collected rather than asserted, because a failing QVERIFY in here would
            // only leave the lambda and the test would run on.
            if (rowOf(panel, "12:" + alert.id))
                problems << "row still laid out: " + alert.id;
            if (strayRows(panel) != 0)
                problems << "row left in the tree: " + alert.id;
        });
    send(*m_sim12, {});
    // Two signals are due, for link loss and low battery. Counting them also keeps an empty
    // problem list from passing when the lambda never ran.
    QTRY_COMPARE_WITH_TIMEOUT(cleared, 2, kWaitMs);
    // The lambda refers to local variables, so it must be disconnected before they go out of
    // scope.
    disconnect(watch);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    QCOMPARE(shown(panel), QStringList{"警告|UAV-7|电池低电压"});
    QCOMPARE(rowOf(panel, "7:" + kBatteryLow), battery7.data());

    // The next alerts take the rows the cleared ones left, whatever their level was: each shows
    // its own texts, level and icon, never what the row showed before.
    waitPastNewestAlert();
    send(*m_sim12, [](auto &d) {
        d.battery_state = 1;
        d.gnss_hdop = 35;
        d.rc_state = 0;
    });
    // Alerts raised by one frame share their time, so their order among themselves is open.
    const auto shownSorted = [&panel] {
        QStringList texts = shown(panel);
        texts.sort();
        return texts;
    };
    QTRY_COMPARE_WITH_TIMEOUT(shownSorted(),
                              (QStringList{"危险|UAV-12|遥控器信号丢失", "警告|UAV-12|水平定位精度差 (3.5)",
                                           "警告|UAV-12|电池低电压", "警告|UAV-7|电池低电压"}),
                              kWaitMs);
    // The unsorted first row is still certain, because level counts before time and only one alert
    // is critical.
    QCOMPARE(shown(panel).first(), QStringLiteral("危险|UAV-12|遥控器信号丢失"));
    for (QFrame *frame : rows(panel)) {
        const QString level =
            label(frame, "alertLevelLabel")->text() == QStringLiteral("危险") ? "critical" : "warning";
        QCOMPARE(frame->property("alertLevel").toString(), level);
        QCOMPARE(label(frame, "alertLevelLabel")->property("alertLevel").toString(), level);
        QVERIFY(!label(frame, "alertLevelIcon")->pixmap().isNull());
        // A reused row was hidden when its alert ended, so it must be shown again as well as put
        // back into the layout.
        QVERIFY(frame->isVisibleTo(container(panel)));
    }
    QCOMPARE(strayRows(panel), 0);
}

void TestRynAlertPanel::vehicleNames()
{
    RynAlertPanel panel(nullptr);
    panel.setVehicleManager(vehicleMgr());
    // One code for each naming case: spaces to trim, too long for the label, and nothing left
    // after trimming.
    const QString shortCode = QStringLiteral("  A7  ");
    const QString longCode = QStringLiteral("VELMORA-FLEET-000123");
    const QString blankCode = QStringLiteral("   ");
    for (const QString &code : {shortCode, longCode, blankCode})
        vehicleMgr()->addRemoteVehicle(code);
    std::shared_ptr<VehicleController> remotes[3];
    for (const auto &v : vehicleMgr()->vehicleList()) {
        if (v->vehicleControllerType() != VehicleController::Remote)
            continue;
        // The third slot takes whatever matches neither of the first two codes, here the blank
        // one; the check after the loop makes sure that all three were found.
        const int index = v->vehicleCode() == shortCode ? 0 : v->vehicleCode() == longCode ? 1 : 2;
        remotes[index] = v;
    }
    QVERIFY(remotes[0] && remotes[1] && remotes[2]);
    // With neither a usable code nor a positive id, this vehicle has nothing to be named by, which
    // leads to the generic name checked below.
    QVERIFY(remotes[2]->vehicleId() <= 0);

    for (const auto &remote : remotes)
        raiseOnRemote(remote, [](auto &d) { d.link_state = 0; });
    QTRY_COMPARE_WITH_TIMEOUT(rows(panel).size(), 3, kWaitMs);

    // Both key and label use the trimmed code, although the vehicle was added with its spaces.
    QFrame *trimmed = rowOf(panel, "A7:" + kLinkLost);
    QVERIFY(trimmed);
    QCOMPARE(label(trimmed, "alertVehicleLabel")->text(), QStringLiteral("A7"));

    // A blank code cannot serve as a key, so the id takes its place, even though it is not
    // positive.
    QFrame *device = rowOf(panel, QString::number(remotes[2]->vehicleId()) + ":" + kLinkLost);
    QVERIFY(device);
    QCOMPARE(label(device, "alertVehicleLabel")->toolTip(), QStringLiteral("设备"));

    QFrame *cut = rowOf(panel, longCode + ":" + kLinkLost);
    QVERIFY(cut);
    QLabel *name = label(cut, "alertVehicleLabel");
    QCOMPARE(name->toolTip(), longCode);
    QVERIFY(name->text() != longCode);
    // The ellipsis is a single character, U+2026, and its width counts towards the 36 pixels
    // allowed for the name.
    QVERIFY(name->text().endsWith(QChar(0x2026)));
    QVERIFY(QFontMetrics(name->font()).horizontalAdvance(name->text()) <= 36);

    for (const QString &code : {shortCode, longCode, blankCode})
        vehicleMgr()->removeRemoteVehicle(code);
    // Not polled: removing a vehicle must take its rows away within the call, even though the
    // array here still holds the controllers.
    QVERIFY(rows(panel).isEmpty());
    QCOMPARE(strayRows(panel), 0);
}

// The message is cut to the panel's width at the time of a reload, which makes a reload visible.
void TestRynAlertPanel::sameManagerDoesNotReload()
{
    RynAlertPanel panel(nullptr);
    panel.resize(340, RynAlertPanel::expandedHeight());
    panel.setVehicleManager(vehicleMgr());
    send(*m_sim7, [](auto &d) { d.takeoff_check = 0x01; });
    QTRY_COMPARE_WITH_TIMEOUT(rows(panel).size(), 1, kWaitMs);
    QLabel *message = label(rows(panel).first(), "alertMessageLabel");
    const QString full = VehicleAlertController::takeoffCheckForbiddenMessage(0x01);
    QCOMPARE(message->toolTip(), full);
    QVERIFY(message->text() != full);
    // The message gets the panel's width less 168 pixels for the rest of the row: 172 at a width
    // of 340.
    QVERIFY(QFontMetrics(message->font()).horizontalAdvance(message->text()) <= 340 - 168);
    const QString cutAt340 = message->text();

    panel.resize(900, RynAlertPanel::expandedHeight());
    panel.setVehicleManager(vehicleMgr());
    // The panel is wider by now, so a reload would have cut the message less; an unchanged text
    // shows that setting the same manager did nothing.
    QCOMPARE(message->text(), cutAt340);

    // Going through null forces a real reload, now with 900 - 168 = 732 pixels, enough for the
    // whole message.
    panel.setVehicleManager(nullptr);
    panel.setVehicleManager(vehicleMgr());
    QCOMPARE(rows(panel).size(), 1);
    // The label is looked up again, because the reload may show the alert in another row than the
    // one held in message.
    QCOMPARE(label(rows(panel).first(), "alertMessageLabel")->text(), full);
}

void TestRynAlertPanel::nullManagerReleasesVehicles()
{
    RynAlertPanel panel(nullptr);
    const auto v7 = vehicle(7);
    // Taken while the panel has no manager, so the local pointer and the station's own references
    // are already counted and only the panel's share shows up later.
    const long unheld = v7.use_count();
    panel.setVehicleManager(vehicleMgr());
    // The panel may hold one reference per vehicle; any further one would have to be released as
    // well when the manager is set to null.
    QCOMPARE(v7.use_count(), unheld + 1);
    send(*m_sim7, [](auto &d) { d.battery_state = 1; });
    QTRY_COMPARE_WITH_TIMEOUT(rows(panel).size(), 1, kWaitMs);

    panel.setVehicleManager(nullptr);
    QCOMPARE(v7.use_count(), unheld);
    QVERIFY(rows(panel).isEmpty());
    QCOMPARE(strayRows(panel), 0);

    // No longer listening: a new alert does not reach the panel.
    send(*m_sim7, [](auto &d) {
        d.battery_state = 1;
        d.link_state = 0;
    });
    // The controller is polled until it has both alerts, low battery and lost link, because an
    // empty panel before that would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(v7->alertCtrler()->activeAlerts().size() == 2, kWaitMs);
    QVERIFY(rows(panel).isEmpty());
}

void TestRynAlertPanel::leavingVehicleTakesItsRows()
{
    RynAlertPanel panel(nullptr);
    panel.setVehicleManager(vehicleMgr());
    send(*m_sim7, [](auto &d) {
        d.battery_state = 1;
        d.rc_state = 0;
    });
    send(*m_sim12, [](auto &d) { d.link_state = 0; });
    QTRY_COMPARE_WITH_TIMEOUT(rows(panel).size(), 3, kWaitMs);
    const QPointer<QFrame> link12 = rowOf(panel, "12:" + kLinkLost);

    // Holding the old controller keeps its address in use, so the new vehicle 7 cannot get the
    // same one and the later comparison stays valid.
    const auto left = vehicle(7);
    vehicleMgr()->removeLocalVehicle(left);
    // Checked straight after the call: both rows of vehicle 7 must go during the removal, not at a
    // later re-read.
    QCOMPARE(shown(panel), QStringList{"危险|UAV-12|链路信号丢失"});
    QCOMPARE(strayRows(panel), 0);
    QCOMPARE(rowOf(panel, "12:" + kLinkLost), link12.data());

    // Back with its next heartbeat as a new vehicle, which the panel follows again.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle(7) && vehicle(7) != left, kWaitMs);
    send(*m_sim7, [](auto &d) { d.battery_state = 1; });
    // The row appears only if the panel has subscribed to the new controller by itself, as no
    // manager is set again. Vehicle 12's alert was never interrupted and stays on top as the
    // critical one.
    QTRY_COMPARE_WITH_TIMEOUT(shown(panel), (QStringList{"危险|UAV-12|链路信号丢失", "警告|UAV-7|电池低电压"}),
                              kWaitMs);
}

VELMORA_APP_TEST_MAIN(TestRynAlertPanel)
#include "tst_rynalertpanel.moc"
