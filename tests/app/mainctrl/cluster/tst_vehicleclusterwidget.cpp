// The cluster panel: its rows, bound by vehicle id while the vehicle is known and reset when it
// leaves, their texts from the vehicles' telemetry, locating a vehicle through the main control
// view controller, the formation switch with its frames at the vehicles and its refusals, and the
// panel's geometry.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/OskAppViewController.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/mainctrl/cluster/VehicleClusterWidget.h"
#include "app/mainctrl/cluster/VehicleClusterWidgetItem.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/button/KovSwitchButton.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraProtocol/frame/RynPFrame.h"

#include "tests/support/LogCapture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

using namespace TeleViewsTest;

namespace {

// The message id by which formationPayloads() picks the formation frames out of everything a
// simulated vehicle has received.
constexpr quint8 kFormationMsgId = 0x87;

// The row's texts: id, flight state, attitude, position, flight, summary.
QStringList shownTexts(VehicleClusterWidgetItem *item)
{
    // The outer loop goes by style class, which fixes the order of the texts whatever order the
    // labels have in the row. The class for position covers three labels, which come in the order
    // findChildren() gives. The result is indexed throughout: 0 id, 1 flight state, 2 attitude, 3
    // position, 4 flight, 5 summary.
    QStringList texts;
    for (const char *cssClass :
         {"vehicle-cluster-id", "vehicle-cluster-flight-state", "vehicle-cluster-atti", "vehicle-cluster-pos"}) {
        for (KovLabel *label : item->findChildren<KovLabel *>()) {
            if (label->property("class").toString() == QLatin1String(cssClass))
                texts << label->text();
        }
    }
    return texts;
}

// A row without figures: no vehicle, a lost one, or nothing handed yet.
QStringList restingTexts(int id)
{
    // The id stays, since it belongs to the row and not to the vehicle bound to it. The order is
    // that of shownTexts(), so the two lists can be compared whole.
    return {QString::number(id),
            "--",
            "姿态 R--° P--° Y--°",
            "位置: --, --",
            "飞行: V -- m/s, VZ -- m/s, H -- m",
            "综合: 模式 --, 电压 --, 定位 --"};
}

// Every label of the row in that colour, and the dial lost or not.
void verifyRowTone(VehicleClusterWidgetItem *row, bool live)
{
    // White stands for live and grey for resting. A failed check returns from this helper only:
    // the test is marked as failed, but its caller runs on.
    const QColor expected = live ? QColor(Qt::white) : QColor(145, 147, 152);
    for (KovLabel *label : row->findChildren<KovLabel *>())
        QVERIFY2(label->textColor() == expected,
                 qPrintable(label->text() + QLatin1Char(' ') + label->textColor().name()));
    QCOMPARE(row->findChild<KovAircraftAttiDial *>()->isLost(), !live);
}

KovImageButton *locateButton(VehicleClusterWidgetItem *item)
{
    // Takes the first image button found in the row, so a second one added to the row could be
    // returned in its place.
    return item->findChild<KovImageButton *>();
}

// Speeds are not part of the simulator's simple state, so the position record is set whole, and
// the comprehensive record, built from that state with no speeds, is silenced (an empty payload
// does not parse, and the station skips it).
void setPosition(SimVehicle *sim, double lat, double lon, double alt, float north, float east, float up)
{
    // Silencing comes first, or a comprehensive record built without speeds could overwrite the
    // ones set here. Latitude comes before longitude in this helper, while the row's own
    // setPosition() takes longitude first.
    sim->setTelemetryPayload(0x26, QByteArray());
    RynProtoPosData_t record;
    record.home_lat = lat;
    record.home_lon = lon;
    record.lat = lat;
    record.lon = lon;
    record.alt = alt;
    record.north_spd = north;
    record.east_spd = east;
    record.up_spd = up;
    sim->setTelemetryRecord(record);
}

QList<int> formationPayloads(SimVehicle *sim)
{
    QList<int> payloads;
    // A frame without data is listed as -1, so that it cannot pass for a 0, the payload of
    // switching off.
    for (const auto &frame : sim->receivedFrames(kFormationMsgId))
        payloads << (frame->data.empty() ? -1 : int(frame->data.front()));
    return payloads;
}

// The mode lives in settings shared by the whole process. Reading it back shows that the
// controller stored it before a test relies on it; cleanup() puts it back.
void setDisplayMode(OskControlDisplayMode mode)
{
    appCtrl()->setControlDisplayMode(mode);
    QCOMPARE(OskSettings::getInstance()->controlDisplayMode(), mode);
}

} // namespace

// The tests share the vehicle manager, the settings and the toast record of one process. Qt Test
// calls init() and cleanup() around every test and every data row, which keeps the last two from
// carrying over.
class TestVehicleClusterWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsAndContentHeight_data();
    void rowsAndContentHeight();
    void collapseButtonKeepsItsCorner();
    void headerAndButtonStayClearOfScrolledRows();
    void rowTexts_data();
    void rowTexts();
    void longRowTextsShowWhole();
    void locateNeedsReportedPosition_data();
    void locateNeedsReportedPosition();
    void rowsBindFollowAndReset();
    void quietLinkGreysRow();
    void impossibleFigureReadsUnknown_data();
    void impossibleFigureReadsUnknown();
    void vehicleWithoutRowIsIgnored();
    void locateReachesViewController();
    void formationReachesCommandTargets_data();
    void formationReachesCommandTargets();
    void refusedFormationSwitchesBack();
};

// Toasts are counted from the start of each test, so counts such as 0 or 1 below are absolute.
void TestVehicleClusterWidget::init()
{
    KovToast::resetTestRecord();
}

// Runs after a failed test as well, so a test that stops early in cluster mode does not change
// which vehicles the next one commands.
void TestVehicleClusterWidget::cleanup()
{
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Single);
}

// The height is 40 for the header plus 160 for each row: 40 + 6 * 160 = 1000 and 40 + 14 * 160 =
// 2280. A negative count behaves like 0.
void TestVehicleClusterWidget::rowsAndContentHeight_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::newRow("no rows") << 0 << 40;
    QTest::newRow("count below zero") << -2 << 40;
    QTest::newRow("one row") << 1 << 200;
    QTest::newRow("default six") << 6 << 1000;
    QTest::newRow("fourteen") << 14 << 2280;
}

void TestVehicleClusterWidget::rowsAndContentHeight()
{
    QFETCH(int, count);
    QFETCH(int, height);

    VehicleClusterWidget panel(count);
    QCOMPARE(panel.contentHeight(), height);
    QCOMPARE(panel.objectName(), QStringLiteral("clusterListWidget"));
    QCOMPARE(panel.findChildren<VehicleClusterWidgetItem *>().size(), qMax(count, 0));
    // Ids run from 1 to the count. Anything outside gives null, including the id just past the
    // end.
    QCOMPARE(panel.findItem(0), nullptr);
    QCOMPARE(panel.findItem(count + 1), nullptr);
    for (int id = 1; id <= count; ++id) {
        VehicleClusterWidgetItem *item = panel.findItem(id);
        QVERIFY(item);
        // A row is 156 high while the content height grows by 160 for each one, so 4 pixels of
        // each step are spacing.
        QCOMPARE(item->height(), 156);
        QCOMPARE(shownTexts(item), restingTexts(id));
        verifyRowTone(item, false);
        QVERIFY(!item->isPositionValid());
    }
    QVERIFY(!panel.formationSwitch()->isChecked());

    // Shown at full content height, the rows fit without scrolling.
    if (count > 0) {
        panel.resize(420, panel.contentHeight());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        VehicleClusterWidgetItem *last = panel.findItem(count);
        // The bottom of the last row falls exactly on the content height, so the spacing lies
        // above the rows and none trails after the last. It is awaited, because the layout settles
        // only after the panel is shown.
        QTRY_COMPARE(last->mapTo(&panel, QPoint(0, last->height())).y(), height);
        QCOMPARE(panel.scrollArea()->verticalScrollBar()->maximum(), 0);
    }
}

void TestVehicleClusterWidget::collapseButtonKeepsItsCorner()
{
    VehicleClusterWidget panel(6);
    QSignalSpy collapse(&panel, &VehicleClusterWidget::collapseRequested);
    panel.resize(420, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The bar's width depends on the style in use, so it is asked for rather than written down.
    const int extent =
        panel.scrollArea()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, panel.scrollArea());
    // The 48 is the button's 40 pixels plus a gap of 8 before the space kept for the scroll bar.
    // With a bar 12 wide, for example, the button starts at 360 and ends 8 pixels short of the bar
    // at 408.
    QCOMPARE(panel.collapseButton()->geometry(), QRect(420 - extent - 48, 0, 40, 40));
    // Less room than the rows need: a scroll bar, and the button stays clear of it.
    QTRY_VERIFY(panel.scrollArea()->verticalScrollBar()->isVisible());

    panel.resize(360, 300);
    // Compared at once, without waiting: the button has to be placed in the course of the resize
    // itself.
    QCOMPARE(panel.collapseButton()->geometry(), QRect(360 - extent - 48, 0, 40, 40));
    QTest::mouseClick(panel.collapseButton(), Qt::LeftButton);
    QCOMPARE(collapse.size(), 1);
}

// However far the rows are scrolled, the formation header stays on top and the collapse button,
// which sits in it, covers no row.
void TestVehicleClusterWidget::headerAndButtonStayClearOfScrolledRows()
{
    VehicleClusterWidget panel(6);
    panel.resize(420, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QScrollBar *bar = panel.scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QLabel *header = nullptr;
    // The panel has no getter for the header label, so it is found by its text; changing that text
    // makes the check below fail.
    for (QLabel *label : panel.findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("编队控制"))
            header = label;
    }
    QVERIFY(header);
    QWidget *viewport = panel.scrollArea()->viewport();
    // The viewport in panel coordinates, so that it can be compared with the button, which is
    // placed in the panel.
    const QRect shown(viewport->mapTo(&panel, QPoint()), viewport->size());
    const QRect button = panel.collapseButton()->geometry();
    for (int value = 0; value <= bar->maximum(); value += 10) {
        bar->setValue(value);
        QCoreApplication::processEvents();
        const QString at = QStringLiteral("scrolled %1 px").arg(value);
        // The visible region equals the full label only while nothing clips or covers it.
        QVERIFY2(header->visibleRegion().boundingRect() == header->rect(), qPrintable(at));
        for (int id = 1; id <= 6; ++id) {
            VehicleClusterWidgetItem *row = panel.findItem(id);
            // Only the part of a row inside the viewport counts, because the rest is clipped and
            // not seen. A row scrolled out completely leaves an empty rectangle, which intersects
            // nothing.
            const QRect seen = QRect(row->mapTo(&panel, QPoint()), row->size()) & shown;
            QVERIFY2(!seen.intersects(button), qPrintable(at + QStringLiteral(", row %1").arg(id)));
        }
    }
    // The loop moves in steps of 10 and can stop short of a maximum that is not a multiple of 10,
    // so the very end is checked separately.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QCOMPARE(header->visibleRegion().boundingRect(), header->rect());
    // The first row's locate button can be reached again once scrolled back.
    bar->setValue(0);
    QCoreApplication::processEvents();
    KovImageButton *locate = locateButton(panel.findItem(1));
    // The first row is closest to the header, so its locate button is the one the collapse button
    // could most easily cover.
    QVERIFY(!QRect(locate->mapTo(&panel, QPoint()), locate->size()).intersects(button));
    QCOMPARE(locate->visibleRegion().boundingRect(), locate->rect());
}

// Positions are given with longitude first, as setPosition() takes them, while the row prints
// latitude first. The expected texts leave out the id and the attitude, which are the same for
// every row and are added by the test.
void TestVehicleClusterWidget::rowTexts_data()
{
    QTest::addColumn<QList<double>>("position"); // lon, lat, alt, north, east, up
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<float>("voltage");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<QStringList>("texts"); // flight state, position, flight, summary

    // V is the horizontal speed, the root of 3 * 3 + 4 * 4, so 5.0. The upward -1.26 is kept apart
    // as VZ and rounds to -1.3, and 12.34 volts reads 12.3V.
    QTest::newRow("speeds add up, voltage rounds")
        << QList<double>{114.25, 30.5, 52.34, 3, 4, -1.26} << 2 << "自动模式" << 12.34f << "RTK差分"
        << QStringList{"悬停中", "位置: 30.500000, 114.250000", "飞行: V 5.0 m/s, VZ -1.3 m/s, H 52.3 m",
                       "综合: 模式 自动模式, 电压 12.3V, 定位 RTK差分"};
    // A voltage of 0 and empty texts count as unknown and read "--", whereas a speed or an
    // altitude of 0 is a real figure and is printed.
    QTest::newRow("no voltage, texts missing")
        << QList<double>{-0.5, -0.25, 0, 0, 0, 0} << 6 << "" << 0.0f << ""
        << QStringList{"手动飞行中", "位置: -0.250000, -0.500000", "飞行: V 0.0 m/s, VZ 0.0 m/s, H 0.0 m",
                       "综合: 模式 --, 电压 --, 定位 --"};
    // State 7 has no text and reads "--", as does a voltage below zero. V takes the size of the
    // speed alone, so -2.5 east gives 2.5, and 0.04 up rounds to 0.0.
    QTest::newRow("negative voltage, unknown state")
        << QList<double>{1, 2, 3, 0, -2.5, 0.04} << 7 << "定点模式" << -3.0f << "单点"
        << QStringList{"--", "位置: 2.000000, 1.000000", "飞行: V 2.5 m/s, VZ 0.0 m/s, H 3.0 m",
                       "综合: 模式 定点模式, 电压 --, 定位 单点"};
    // If the summary were filled by chained arg() calls, a mode of "%2 %1" would itself be taken
    // for markers and replaced by the voltage or the fix. The texts have to come out as they went
    // in.
    QTest::newRow("texts with place markers stay as they are")
        << QList<double>{0, 0, 0, 0, 0, 0} << 0 << "%2 %1" << 24.6f << "%3"
        << QStringList{"未飞行", "位置: 0.000000, 0.000000", "飞行: V 0.0 m/s, VZ 0.0 m/s, H 0.0 m",
                       "综合: 模式 %2 %1, 电压 24.6V, 定位 %3"};
}

void TestVehicleClusterWidget::rowTexts()
{
    QFETCH(QList<double>, position);
    QFETCH(int, state);
    QFETCH(QString, mode);
    QFETCH(float, voltage);
    QFETCH(QString, fix);
    QFETCH(QStringList, texts);

    VehicleClusterWidgetItem item(9);
    item.setLive(true);
    // The arguments are yaw, pitch and roll, while the text prints roll first: hence R-3.2, P12.5
    // and Y-170.1.
    item.setAttitude(-170.06f, 12.5f, -3.24f);
    item.setPosition(position[0], position[1], position[2], position[3], position[4], position[5]);
    item.setFlightState(quint8(state));
    item.setSummary(mode, voltage, fix);
    // Puts the list together in the order of shownTexts(): id, the row's flight state, the fixed
    // attitude, then the other three texts.
    QCOMPARE(shownTexts(&item),
             QStringList{"9"} + texts.mid(0, 1) + QStringList{"姿态 R-3.2° P12.5° Y-170.1°"} + texts.mid(1));
    auto *dial = item.findChild<KovAircraftAttiDial *>();
    QVERIFY(dial);
    QCOMPARE(dial->size(), QSize(100, 100));
    // The dial gets the values as they came; only the text is rounded to one decimal.
    QCOMPARE(dial->roll(), -3.24f);
    QCOMPARE(dial->pitch(), 12.5f);
    QCOMPARE(dial->yaw(), -170.06f);
}

// In the page's 360-pixel panel the longest texts a row can get are shown whole: every line
// of every label lies inside the label, and every label inside its row.
void TestVehicleClusterWidget::longRowTextsShowWhole()
{
    VehicleClusterWidget panel(2);
    // Full content height keeps the scroll bar away, so the rows have the panel's whole width of
    // 360 as they would on the page.
    panel.setFixedSize(360, panel.contentHeight());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    VehicleClusterWidgetItem *item = panel.findItem(2);
    // Signs and three-digit figures make each number as wide as it can plausibly get.
    item->setAttitude(-179.94f, -89.95f, -179.94f);
    item->setPosition(-179.999999, -89.999999, -1234.5, -123.4, -123.4, -123.4);
    item->setFlightState(6);
    item->setSummary(QStringLiteral("光流定点"), 48.8f, QStringLiteral("RTK差分"));
    QTRY_VERIFY(item->isVisible());
    QCoreApplication::processEvents();

    int labels = 0;
    for (KovLabel *label : item->findChildren<KovLabel *>()) {
        const QString cls = label->property("class").toString();
        if (cls != QLatin1String("vehicle-cluster-atti") && cls != QLatin1String("vehicle-cluster-pos"))
            continue;
        ++labels;
        const QRect area = label->contentsRect();
        const QFontMetrics metrics(label->font());
        // A wrapping label is measured within its own width, where too much text shows as extra
        // height. Any other label is measured as a single line. Only the sizes are compared
        // afterwards, so where the rectangle lies does not matter.
        const QRect needed = label->wordWrap()
                                 ? metrics.boundingRect(area, Qt::TextWordWrap | label->alignment(), label->text())
                                 : metrics.boundingRect(label->text()).translated(area.topLeft());
        QVERIFY2(needed.width() <= area.width() && needed.height() <= area.height(),
                 qPrintable(QStringLiteral("%1 needs %2 x %3, has %4 x %5")
                                .arg(label->text())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(area.width())
                                .arg(area.height())));
        // The label's rectangle is mapped into the row, since a label may sit in a nested widget
        // and have coordinates of its own.
        const QRect inRow(label->mapTo(item, QPoint(0, 0)), label->size());
        QVERIFY2(item->rect().contains(inRow), qPrintable(label->text()));
    }
    // One attitude label and three with the class for position. Without this count the loop would
    // pass on a row where no label matched.
    QCOMPARE(labels, 4);
}

// The rows separate three things: zeros that mean a reset, zeros that are a reported place, and
// coordinates that lie off the map.
void TestVehicleClusterWidget::locateNeedsReportedPosition_data()
{
    QTest::addColumn<QList<double>>("position"); // lon, lat, alt, north, east, up
    QTest::addColumn<bool>("reset");             // set through setVehicleData instead
    QTest::addColumn<bool>("locates");

    QTest::newRow("origin reported by a vehicle") << QList<double>{0, 0, 0, 0, 0, 0} << false << true;
    // The same zeros as in the row above, but handed over through setVehicleData(), where all
    // zeros mean that there is no position.
    QTest::newRow("all zeros of a reset") << QList<double>{0, 0, 0, 0, 0, 0} << true << false;
    // A single figure other than 0, here the altitude, is enough to make the origin a reported
    // position again.
    QTest::newRow("origin with altitude through full data") << QList<double>{0, 0, 12, 0, 0, 0} << true << true;
    // The limits themselves belong to the map: -180 and 90 are accepted, while 90.5 and 180.01 in
    // the next rows are not.
    QTest::newRow("edges of the map") << QList<double>{-180, 90, 0, 0, 0, 0} << false << true;
    QTest::newRow("latitude beyond the pole") << QList<double>{10, 90.5, 0, 0, 0, 0} << false << false;
    QTest::newRow("longitude beyond the date line") << QList<double>{180.01, 10, 0, 0, 0, 0} << false << false;
    // Comparisons with NaN are false, so a test for being outside the range would let it through.
    // It has to be refused all the same.
    QTest::newRow("not a number") << QList<double>{qQNaN(), 10, 0, 0, 0, 0} << false << false;
    QTest::newRow("infinite") << QList<double>{10, qInf(), 5, 0, 0, 0} << false << false;
}

void TestVehicleClusterWidget::locateNeedsReportedPosition()
{
    QFETCH(QList<double>, position);
    QFETCH(bool, reset);
    QFETCH(bool, locates);

    VehicleClusterWidgetItem item(4);
    QSignalSpy located(&item, &VehicleClusterWidgetItem::locateOnMapRequested);
    if (reset) {
        // The same four in both the id and the constructor, then three zero angles, so that only
        // the position can tell this call from a reset.
        item.setVehicleData(4, 0, 0, 0, position[0], position[1], position[2], position[3], position[4], position[5]);
    } else {
        item.setPosition(position[0], position[1], position[2], position[3], position[4], position[5]);
    }
    QTest::mouseClick(locateButton(&item), Qt::LeftButton);
    QCOMPARE(located.size(), locates ? 1 : 0);
    // The signal carries latitude first, the reverse of the order in which the position was set.
    if (locates)
        QCOMPARE(located.first(), (QVariantList{position[1], position[0]}));
}

void TestVehicleClusterWidget::rowsBindFollowAndReset()
{
    LoopbackVehicles vehicles;
    SimVehicle *early = vehicles.start(2);
    QVERIFY(early);
    // A pitch other than the default shows that the row reads this vehicle's telemetry. Roll 1.5
    // and yaw 90.0 are the simulator's own.
    early->telemetryState().pitch = -2.4f;
    QVERIFY(LoopbackVehicles::waitVehicle(2));

    // Vehicle 2 is there before the panel, vehicle 3 joins after it.
    VehicleClusterWidget panel(6);
    // The vehicle joined before the panel existed, so no join signal is left to come: the panel
    // has to look for known vehicles when it is made.
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(panel.findItem(2)).at(2), QStringLiteral("姿态 R1.5° P-2.4° Y90.0°"), kWaitMs);

    SimVehicle *late = vehicles.start(3);
    QVERIFY(late);
    late->telemetryState().roll = 10.26f;
    late->telemetryState().pitch = -2.2f;
    late->telemetryState().flightState = 2;
    late->telemetryState().supplyVoltage = 12.34f;
    // North 3 and east 4 make the 5.0 expected as V below.
    setPosition(late, 30.5001, 114.2502, 52.3, 3, 4, 1.2f);
    const auto vehicle3 = LoopbackVehicles::waitVehicle(3);
    QVERIFY(vehicle3);
    const QStringList shown{"3",
                            "悬停中",
                            "姿态 R10.3° P-2.2° Y90.0°",
                            "位置: 30.500100, 114.250200",
                            "飞行: V 5.0 m/s, VZ 1.2 m/s, H 52.3 m",
                            "综合: 模式 自动模式, 电压 12.3V, 定位 RTK差分"};
    // The texts come from several telemetry records that arrive one by one, so the complete list
    // is awaited.
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(panel.findItem(3)), shown, kWaitMs);
    QVERIFY(panel.findItem(3)->isPositionValid());
    verifyRowTone(panel.findItem(3), true);

    // Followed on every change; other rows stay as they were.
    late->telemetryState().roll = -4.44f;
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(panel.findItem(3)).at(2), QStringLiteral("姿态 R-4.4° P-2.2° Y90.0°"),
                              kWaitMs);
    QCOMPARE(shownTexts(panel.findItem(4)), restingTexts(4));

    // Leaving resets the row.
    QSignalSpy located(&panel, &VehicleClusterWidget::clusterVehicleLocateOnMapRequested);
    // The simulator is stopped before the vehicle is removed; otherwise its next heartbeat could
    // bring the vehicle back in the middle of the checks.
    late->stop();
    vehicleMgr()->removeLocalVehicle(vehicle3);
    // No waiting here: the row must be reset by the time the removal returns.
    QCOMPARE(shownTexts(panel.findItem(3)), restingTexts(3));
    verifyRowTone(panel.findItem(3), false);
    // The click shows that the old position is really forgotten and not just hidden behind the
    // "--" text.
    QTest::mouseClick(locateButton(panel.findItem(3)), Qt::LeftButton);
    QCOMPARE(located.size(), 0);

    // Back again: bound again.
    SimVehicle *again = vehicles.start(3);
    QVERIFY(again);
    // A fresh simulator reports its default flight state, not the hovering set earlier, so this
    // text can come only from the new binding.
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(panel.findItem(3)).at(1), QStringLiteral("爬升中"), kWaitMs);
}

void TestVehicleClusterWidget::quietLinkGreysRow()
{
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(4);
    QVERIFY(sim);
    QVERIFY(LoopbackVehicles::waitVehicle(4));
    VehicleClusterWidget panel(6);
    VehicleClusterWidgetItem *row = panel.findItem(4);
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(row).at(1), QStringLiteral("爬升中"), kWaitMs);
    // Kept for the end of the test, where the same texts have to return once telemetry resumes.
    const QStringList live = shownTexts(row);
    QVERIFY(row->isLive());
    verifyRowTone(row, true);

    // No telemetry for a while: the row shows no figures, greyed, its dial at rest.
    sim->setTelemetryPaused(true);
    // Allows three times the usual wait, as the row goes grey only after telemetry has stayed away
    // for some time.
    QTRY_VERIFY_WITH_TIMEOUT(!row->isLive(), 3 * kWaitMs);
    // Compared at once: texts, colours and dial must change in the same step as the live flag. The
    // vehicle is still known, so this is not the reset done when it leaves.
    QCOMPARE(shownTexts(row), restingTexts(4));
    verifyRowTone(row, false);

    sim->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(row->isLive(), kWaitMs);
    verifyRowTone(row, true);
    // The live flag may return with the first record, while the remaining texts need theirs, hence
    // a second wait.
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(row), live, kWaitMs);
}

void TestVehicleClusterWidget::impossibleFigureReadsUnknown_data()
{
    addImpossibleFigureRows({ImpossibleFigure::Latitude, ImpossibleFigure::Longitude, ImpossibleFigure::Altitude,
                             ImpossibleFigure::SupplyVoltage, ImpossibleFigure::Roll, ImpossibleFigure::Yaw});
}

void TestVehicleClusterWidget::impossibleFigureReadsUnknown()
{
    QFETCH(int, figure);
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(6);
    QVERIFY(sim);
    QVERIFY(LoopbackVehicles::waitVehicle(6));
    VehicleClusterWidget panel(6);
    VehicleClusterWidgetItem *row = panel.findItem(6);
    QTRY_VERIFY_WITH_TIMEOUT(shownTexts(row).at(5).contains(QStringLiteral("电压 24.6V")), kWaitMs);
    // Voltage and position are awaited one after the other, since seeing one does not mean that
    // the other has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(row).at(3), QStringLiteral("位置: 30.500100, 114.250200"), kWaitMs);
    const QStringList live = shownTexts(row);
    // These checks keep the replacements below honest: replacing a text that is not there changes
    // nothing, and the expected list would silently equal the live one.
    QVERIFY(live.at(4).endsWith(QStringLiteral("H 52.3 m")));
    QVERIFY(live.at(2).contains(QStringLiteral("R1.5°")) && live.at(2).contains(QStringLiteral("Y90.0°")));
    QVERIFY(row->isPositionValid());

    // Only the figure's own text reads "--"; an unknown angle rests the dial.
    const auto which = ImpossibleFigure(figure);
    // Starts from the live texts and changes one figure, so the comparison also fails if the bad
    // value disturbs any other.
    QStringList expected = live;
    switch (which) {
    case ImpossibleFigure::Latitude: expected[3] = QStringLiteral("位置: --, 114.250200"); break;
    case ImpossibleFigure::Longitude: expected[3] = QStringLiteral("位置: 30.500100, --"); break;
    case ImpossibleFigure::Altitude: expected[4].replace(QStringLiteral("H 52.3 m"), QStringLiteral("H -- m")); break;
    case ImpossibleFigure::SupplyVoltage: expected[5].replace(QStringLiteral("24.6V"), QStringLiteral("--")); break;
    case ImpossibleFigure::Roll: expected[2].replace(QStringLiteral("R1.5°"), QStringLiteral("R--°")); break;
    case ImpossibleFigure::Yaw: expected[2].replace(QStringLiteral("Y90.0°"), QStringLiteral("Y--°")); break;
    }
    setImpossibleFigure(sim->telemetryState(), which);
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(row), expected, kWaitMs);
    const bool angle = which == ImpossibleFigure::Roll || which == ImpossibleFigure::Yaw;
    // The dial needs its angles, so an unknown roll or yaw rests it although the row is live. An
    // unknown latitude, altitude or voltage leaves it running.
    QCOMPARE(row->findChild<KovAircraftAttiDial *>()->isLost(), angle);
    const bool place = which == ImpossibleFigure::Latitude || which == ImpossibleFigure::Longitude;
    // One missing coordinate is enough to make the place unusable for locating, even though the
    // row still prints the other.
    QCOMPARE(row->isPositionValid(), !place);
    QVERIFY(row->isLive());

    // Everything the bad figure switched off has to come back: the text, the dial and the valid
    // position.
    sim->telemetryState() = SimTelemetryState();
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(row), live, kWaitMs);
    QVERIFY(!row->findChild<KovAircraftAttiDial *>()->isLost());
    QVERIFY(row->isPositionValid());
}

// Vehicle 7 is the first id past a panel of six rows.
void TestVehicleClusterWidget::vehicleWithoutRowIsIgnored()
{
    VehicleClusterWidget panel(6);
    LogCapture log;
    LoopbackVehicles vehicles;
    QVERIFY(vehicles.start(7));
    QVERIFY(LoopbackVehicles::waitVehicle(7));
    // Waiting until the join has been handled gives the next check its meaning; before that, a
    // missing bind message would prove nothing.
    QTRY_VERIFY(log.count("handleVehicleJoined: vehicleId=7") == 1);
    QCOMPARE(log.count("bindVehicleController"), 0);
    for (int id = 1; id <= 6; ++id)
        QCOMPARE(shownTexts(panel.findItem(id)), restingTexts(id));
    QCOMPARE(panel.findItem(7), nullptr);
}

void TestVehicleClusterWidget::locateReachesViewController()
{
    // This controller belongs to the application and not to the panel, so the spy sees whether a
    // request made in a row gets all the way there.
    RynMainCtrlViewController *mainCtrl = oskAppViewCtrler()->mainCtrlViewController();
    QSignalSpy mapAsked(mainCtrl, &RynMainCtrlViewController::vehicleLocateOnMapRequested);
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(5);
    QVERIFY(sim);
    // Set before the vehicle is awaited. A southern latitude with an eastern longitude makes a
    // swap or a lost sign show.
    setPosition(sim, -33.86882, 151.20929, 20, 0, 0, 0);
    QVERIFY(LoopbackVehicles::waitVehicle(5));

    VehicleClusterWidget panel(6);
    QSignalSpy panelAsked(&panel, &VehicleClusterWidget::clusterVehicleLocateOnMapRequested);
    QTRY_COMPARE_WITH_TIMEOUT(shownTexts(panel.findItem(5)).at(3), QStringLiteral("位置: -33.868820, 151.209290"),
                              kWaitMs);
    QTest::mouseClick(locateButton(panel.findItem(5)), Qt::LeftButton);
    QCOMPARE(panelAsked.size(), 1);
    // Read straight after the click, so the request passes from row to panel to controller without
    // going through the event loop.
    QCOMPARE(mapAsked.size(), 1);
    // Latitude first, as the wire gave it (to 1e-7 degrees).
    QVERIFY(qAbs(mapAsked.first().at(0).toDouble() + 33.86882) < 1e-6);
    // A tolerance of 1e-6 is ten times the step of the wire format, enough for its rounding and
    // far below any real change of place.
    QVERIFY(qAbs(mapAsked.first().at(1).toDouble() - 151.20929) < 1e-6);
    QCOMPARE(panelAsked.first(), mapAsked.first());

    // A row without a vehicle asks for nothing.
    QTest::mouseClick(locateButton(panel.findItem(1)), Qt::LeftButton);
    QCOMPARE(mapAsked.size(), 1);
}

void TestVehicleClusterWidget::formationReachesCommandTargets_data()
{
    QTest::addColumn<OskControlDisplayMode>("mode");
    QTest::addColumn<bool>("all"); // every vehicle, or the active one alone
    QTest::newRow("cluster mode: every local vehicle") << OskControlDisplayMode::Cluster << true;
    QTest::newRow("single mode: the active vehicle") << OskControlDisplayMode::Single << false;
}

void TestVehicleClusterWidget::formationReachesCommandTargets()
{
    QFETCH(OskControlDisplayMode, mode);
    QFETCH(bool, all);

    LoopbackVehicles vehicles;
    QList<SimVehicle *> sims;
    // None of these ids has a row in the panel of six made below, so the targets cannot be taken
    // from the rows; they come from the vehicle manager and the display mode.
    for (quint8 id : {11, 12, 13}) {
        sims << vehicles.start(id);
        QVERIFY(sims.last());
        QVERIFY(LoopbackVehicles::waitVehicle(id));
    }
    QVERIFY(vehicleMgr()->activeVehicle());
    // Read once all three have joined, so that the expectation is built on the vehicle that is
    // active when the switch is used.
    const int activeId = vehicleMgr()->activeVehicle()->vehicleId();
    // In cluster mode every vehicle is expected to be commanded, in single mode only the one whose
    // id is the active one.
    const auto commanded = [&](SimVehicle *sim) { return all || sim->vehicleId() == activeId; };
    setDisplayMode(mode);

    VehicleClusterWidget panel(6);
    QSignalSpy toggled(panel.formationSwitch(), &KovSwitchButton::toggled);
    panel.formationSwitch()->setChecked(true);
    for (int i = 0; i < sims.size(); ++i) {
        const QList<int> expected = commanded(sims[i]) ? QList<int>{1} : QList<int>{};
        // For a vehicle that is not commanded the expected list is empty and matches at once, even
        // if a stray frame were still on its way. The last loop covers that case.
        QTRY_COMPARE_WITH_TIMEOUT(formationPayloads(sims[i]), expected, kWaitMs);
    }
    panel.formationSwitch()->setChecked(false);
    for (int i = 0; i < sims.size(); ++i) {
        // Frames add up over the test, so the list shows both commands in order: 1 for on, then 0
        // for off.
        const QList<int> expected = commanded(sims[i]) ? QList<int>{1, 0} : QList<int>{};
        QTRY_COMPARE_WITH_TIMEOUT(formationPayloads(sims[i]), expected, kWaitMs);
    }
    // Sent together with the commanded vehicles' frames, which have all arrived by now.
    for (SimVehicle *sim : sims)
        QCOMPARE(formationPayloads(sim), commanded(sim) ? (QList<int>{1, 0}) : QList<int>{});
    // One signal for each change made here; an accepted command must not flip the switch by
    // itself.
    QCOMPARE(toggled.size(), 2);
    QVERIFY(!panel.formationSwitch()->isChecked());
    // Commands that are accepted raise no toast.
    QCOMPARE(KovToast::shownCount(), 0);
}

// Two refusals that both turn the switch off again but differ in what the user is told.
void TestVehicleClusterWidget::refusedFormationSwitchesBack()
{
    VehicleClusterWidget panel(6);
    QSignalSpy toggled(panel.formationSwitch(), &KovSwitchButton::toggled);

    // No vehicle at all: told so, and the switch is off again.
    QVERIFY(!vehicleMgr()->activeVehicle());
    QTest::mouseClick(panel.formationSwitch(), Qt::LeftButton);
    // One signal for the click and none for the switch going back. If that emitted too, it could
    // pass for a command to switch off.
    QCOMPARE(toggled.size(), 1);
    QVERIFY(!panel.formationSwitch()->isChecked());
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));

    // Cluster mode with only a watched remote vehicle: nothing to command, nothing said.
    setDisplayMode(OskControlDisplayMode::Cluster);
    const QString code = QStringLiteral("CLUSTERREMOTE01");
    vehicleMgr()->addRemoteVehicle(code);
    // There is an active vehicle this time, so what is missing is a local one to command, and the
    // toast about no connected vehicle would not fit.
    QVERIFY(vehicleMgr()->activeVehicle());
    panel.formationSwitch()->setChecked(true);
    QCOMPARE(toggled.size(), 2);
    QVERIFY(!panel.formationSwitch()->isChecked());
    // Still the one toast of the first refusal, as the count runs from the start of the test.
    QCOMPARE(KovToast::shownCount(), 1);
    // The vehicle manager outlives the panel, so the remote vehicle is taken out again and cannot
    // become the active one for another test.
    vehicleMgr()->removeRemoteVehicle(code);
}

// As the test class is defined here with Q_OBJECT, its moc output is included at the end, where
// the class is already known.
VELMORA_APP_TEST_MAIN(TestVehicleClusterWidget)
#include "tst_vehicleclusterwidget.moc"
