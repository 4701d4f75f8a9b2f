// The control panel's figures: the dashboard's labels and dial, the dial strip (the throttle from
// the throttle channel's output) and the title bar's values and battery, fed by the active
// vehicle, at rest ("--", grey dials) with no vehicle or while its data is lost, and live again
// when it is back; the dial height; the custom list following the active vehicle.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/mainctrl/controlPanel/OskControlDashboard.h"
#include "app/mainctrl/controlPanel/OskControlPanel.h"
#include "app/mainctrl/controlPanel/OskControlTitleBar.h"
#include "app/mainctrl/controlPanel/OskDashboardCollectionWidget.h"
#include "app/telemetry/CustomTeleDataListWidget.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/basic/KovVerticalMonitorLabel.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "KovWidgets/dial/KovAltitudeIndicatorDial.h"
#include "KovWidgets/dial/KovBatteryWidget.h"
#include "KovWidgets/dial/KovCircleVelocityDial.h"
#include "KovWidgets/dial/KovVelocityDial.h"
#include "KovWidgets/common/KovTheme.h"
#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"

#include <QFile>

using namespace TeleViewsTest;

namespace {

// Replaces the stored choice of cards with a single one. The file is closed when the function
// returns, so its content is on disk for a dashboard made afterwards. A failed QVERIFY leaves only
// this helper; the calling test is marked as failed but goes on.
void chooseRollCard()
{
    QFile file(CustomTeleDataListWidget::elementIdsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(R"({"elementIds":[10],"version":1})"));
}

QString cardValue(const OskControlDashboard &dashboard)
{
    // Gives an empty text unless there is exactly one card, so callers can poll it while the list
    // is still filling.
    const CustomTeleDataListModel *model = dashboard.customTeleDataList()->model();
    return model->rowCount() == 1 ? model->index(0).data(CustomTeleDataListModel::ValueRole).toString() : QString();
}

// Compared for equality at rest and for inequality while live, so it has to be the dial's exact
// shade.
const QColor kLostGrey(145, 147, 152);

// The order is part of the contract: the expected text lists follow it, and a label's index here
// picks the entry to change in them.
QList<KovVerticalMonitorLabel *> labels(const OskControlDashboard &dashboard)
{
    return {dashboard.rollLabel(), dashboard.pitchLabel(), dashboard.yawLabel(), dashboard.latLabel(),
            dashboard.lonLabel()};
}

QStringList labelTexts(const OskControlDashboard &dashboard)
{
    QStringList texts;
    for (const KovVerticalMonitorLabel *label : labels(dashboard))
        texts << label->text();
    return texts;
}

// The colour of the dial's face up and left of its centre: sky while live, grey while at rest.
QColor dialFaceColor(KovAircraftAttiDial *dial)
{
    const QImage image = dial->grab().toImage();
    // For a 388 by 388 image the radius is 192, so the point read is x = 194 - 115.2, cut to 78,
    // and y = 194 - 57.6, cut to 136. That is about two thirds of the radius from the centre,
    // clear of the rim and of the middle of the dial.
    const double radius = (qMin(image.width(), image.height()) - 4) / 2.0;
    return image.pixelColor(int(image.width() / 2.0 - radius * 0.6), int(image.height() / 2.0 - radius * 0.3));
}

// The altitude dial is not among these, so the tests check it separately, together with its label.
QList<KovAbstractGaugeDial *> gauges(const OskDashboardCollectionWidget &strip)
{
    return {strip.northSpeedDial(), strip.eastSpeedDial(), strip.upSpeedDial(), strip.throttleDial(),
            strip.accXDial(),       strip.accYDial(),      strip.accZDial()};
}

// Everything the panel shows of a vehicle is at rest.
void verifyAtRest(const OskControlPanel &panel)
{
    // The parts are looked up by type and used without a null check, so the panel passed in must
    // contain all three.
    const auto *dashboard = panel.findChild<OskControlDashboard *>();
    const auto *strip = panel.findChild<OskDashboardCollectionWidget *>();
    const auto *bar = panel.findChild<OskControlTitleBar *>();
    QCOMPARE(labelTexts(*dashboard), QStringList({"--", "--", "--", "--", "--"}));
    QVERIFY(dashboard->attiDial()->isLost());
    // Being at rest means more than grey paint: the last figures must be gone too, here and in the
    // gauges below.
    QCOMPARE(dashboard->attiDial()->roll(), 0.0f);
    QCOMPARE(dialFaceColor(dashboard->attiDial()), kLostGrey);
    for (const KovAbstractGaugeDial *dial : gauges(*strip)) {
        QVERIFY2(dial->isLost(), qPrintable(dial->title()));
        QCOMPARE(dial->value(), 0.0);
    }
    QVERIFY(strip->altitudeDial()->isLost());
    QCOMPARE(strip->altitudeLabel()->text(), QStringLiteral("高度: -"));
    // Relies on the fields being numbered from 0 without gaps up to ValueFieldCount; a field added
    // before that end marker is then covered without a change here.
    for (int field = 0; field < OskControlTitleBar::ValueFieldCount; ++field)
        QCOMPARE(bar->valueLabel(OskControlTitleBar::ValueField(field))->text(), QStringLiteral("--"));
    QVERIFY(bar->battery()->isLost());
}

// The control panel window on screen, with the parts that show the vehicle's figures.
struct ShownPanel
{
    ShownPanel()
    {
        // Sized before it is shown, so the first layout already runs at the size the tests use.
        panel.resize(1600, 1000);
        panel.show();
    }
    // Must stay the first member. Members are initialised in the order they are declared, and the
    // pointers below search this panel. They point at its children, so they are valid only as long
    // as it lives.
    OskControlPanel panel;
    OskControlDashboard *dashboard = panel.findChild<OskControlDashboard *>();
    OskDashboardCollectionWidget *strip = panel.findChild<OskDashboardCollectionWidget *>();
    OskControlTitleBar *bar = panel.findChild<OskControlTitleBar *>();
};

bool isLevelColour(const QColor &c)
{
    return c == KovTheme::good() || c == KovTheme::warning() || c == KovTheme::error();
}

// A vehicle in motion: the attitude, position and set-point records are set whole (speeds,
// accelerations and channel outputs are not part of the simulator's simple state), and the
// comprehensive record, which would overwrite them from that simple state, is silenced.
void setMotion(SimVehicle *sim, float throttle = 62.5f)
{
    sim->setTelemetryPayload(0x26, QByteArray());
    // Apart from 1.23, the floats set here have an exact binary form, so the tests can compare the
    // dials with plain literals such as -2.25 or -9.75.
    RynProtoAhrsData_t ahrs;
    ahrs.roll = 1.23f;
    ahrs.pitch = -2.25f;
    ahrs.yaw = 90.0f;
    ahrs.acc_x = 0.5f;
    ahrs.acc_y = -0.25f;
    ahrs.acc_z = -9.75f;
    sim->setTelemetryRecord(ahrs);
    RynProtoPosData_t pos;
    pos.lat = 30.5001;
    pos.lon = 114.2502;
    pos.alt = 52.3;
    pos.north_spd = 3.0f;
    pos.east_spd = -4.0f;
    pos.up_spd = 1.5f;
    pos.pos_sat_num = 18;
    sim->setTelemetryRecord(pos);
    RynProtoTargetStabilizeData_t target;
    target.throttle_out = throttle;
    sim->setTelemetryRecord(target);
}

} // namespace

class TestOskControlDashboard : public QObject
{
    Q_OBJECT

private slots:
    void restsWithoutVehicleAndDialHeight();
    void panelFollowsVehicleLostAndBack();
    void impossibleFigureShowsUnknown_data();
    void impossibleFigureShowsUnknown();
    void customListFollowsActiveVehicle();
};

void TestOskControlDashboard::restsWithoutVehicleAndDialHeight()
{
    // Runs first and needs a process that has no vehicle; the other tests start their own.
    QVERIFY(!vehicleMgr()->activeVehicle());
    OskControlPanel panel;
    panel.resize(1600, 1000);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    verifyAtRest(panel);

    OskControlDashboard dashboard;
    // The style sheet selects the widget by this name, so renaming the object without changing the
    // sheet would silently drop the style.
    QCOMPARE(dashboard.objectName(), QStringLiteral("OskControlDashboard"));
    QVERIFY(dashboard.styleSheet().contains(QStringLiteral("#OskControlDashboard")));
    // Before any layout the widget is 800 wide.
    QCOMPARE(dashboard.attiDial()->height(), 788);
    // The dial's height follows the width alone, less 12: 800 gives 788 and 400 gives 388,
    // whatever the 900 of height would allow.
    dashboard.resize(400, 900);
    dashboard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dashboard));
    QCOMPARE(dashboard.attiDial()->height(), 388);
    // Equal minimum and maximum mean a fixed height that the layout can neither stretch nor
    // squeeze.
    QCOMPARE(dashboard.attiDial()->minimumHeight(), 388);
    QCOMPARE(dashboard.attiDial()->maximumHeight(), 388);
}

void TestOskControlDashboard::panelFollowsVehicleLostAndBack()
{
    // Declared before the panel, so it is destroyed after it and the panel never outlives the
    // vehicles it shows.
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(23);
    QVERIFY(sim);
    // Set before the vehicle is awaited, so that the figures expected below are already the ones
    // being sent.
    setMotion(sim);
    ShownPanel shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.panel));
    const OskControlPanel &panel = shown.panel;
    const OskControlDashboard *dashboard = shown.dashboard;
    const OskDashboardCollectionWidget *strip = shown.strip;
    const OskControlTitleBar *bar = shown.bar;
    QVERIFY(LoopbackVehicles::waitVehicle(23));

    // Run twice, before the loss and after the return, so it must not depend on anything changed
    // in between. The first check waits for the texts; the attitude dial is then compared at once,
    // because it has to follow the same data as the labels.
    const auto verifyLive = [&] {
        QTRY_COMPARE_WITH_TIMEOUT(labelTexts(*dashboard),
                                  QStringList({"1.23", "-2.25", "90.0", "30.50010000", "114.25020000"}), kWaitMs);
        // The labels hold the item's figures themselves, not numbers read back from their texts
        // (a float's 1.23 is not the text's 1.23).
        QCOMPARE(dashboard->rollLabel()->value().toDouble(), double(1.23f));
        QCOMPARE(dashboard->lonLabel()->value().toDouble(), 114.2502);
        QVERIFY(!dashboard->attiDial()->isLost());
        QCOMPARE(dashboard->attiDial()->roll(), 1.23f);
        QCOMPARE(dashboard->attiDial()->pitch(), -2.25f);
        QCOMPARE(dashboard->attiDial()->yaw(), 90.0f);
        QVERIFY(dialFaceColor(dashboard->attiDial()) != kLostGrey);

        // One figure of the attitude record and one of the position record are awaited; the others
        // from those two records are then compared without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(strip->accZDial()->value(), -9.75, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(strip->eastSpeedDial()->value(), -4.0, kWaitMs);
        QCOMPARE(strip->northSpeedDial()->value(), 3.0);
        QCOMPARE(strip->upSpeedDial()->value(), 1.5);
        QCOMPARE(strip->accXDial()->value(), 0.5);
        QCOMPARE(strip->accYDial()->value(), -0.25);
        for (const KovAbstractGaugeDial *dial : gauges(*strip))
            QVERIFY2(!dial->isLost(), qPrintable(dial->title()));
        QTRY_COMPARE_WITH_TIMEOUT(strip->throttleDial()->value(), 62.5, kWaitMs);
        // The dial takes whole hundredths: an altitude of 52.3 is held as 5230.
        QCOMPARE(strip->altitudeDial()->alt(), 5230);
        QVERIFY(!strip->altitudeDial()->isLost());

        // The voltage is not set by setMotion(); it comes from the simulator's own state.
        QTRY_COMPARE_WITH_TIMEOUT(bar->battery()->text(), QStringLiteral("24.6V"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!bar->battery()->isLost(), kWaitMs);
        QCOMPARE(bar->battery()->textColor(), QColor(21, 251, 171));
        // The telemetry gives no charge level: none is drawn, the symbol holds only the voltage.
        QVERIFY(!bar->battery()->hasCharge());
        const QImage battery = bar->battery()->grab().toImage();
        // Every pixel is searched, so a level bar of any size or place would be found. This works
        // only as long as the voltage text's colour differs from all three level colours.
        for (int x = 0; x < battery.width(); ++x) {
            for (int y = 0; y < battery.height(); ++y)
                QVERIFY2(!isLevelColour(battery.pixelColor(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
        QCOMPARE(bar->valueLabel(OskControlTitleBar::SatelliteCount)->text(), QStringLiteral("18"));
    };
    verifyLive();
    // Kept for the comparison after the loss, when the altitude label holds a much shorter text.
    const int liveDialsLeft = strip->northSpeedDial()->x();

    // The throttle dial follows the channel's output.
    setMotion(sim, 35.0f);
    QTRY_COMPARE_WITH_TIMEOUT(strip->throttleDial()->value(), 35.0, kWaitMs);
    QVERIFY(!strip->throttleDial()->isLost());
    // Back to the default 62.5, which verifyLive() expects when it runs again at the end.
    setMotion(sim);
    QTRY_COMPARE_WITH_TIMEOUT(strip->throttleDial()->value(), 62.5, kWaitMs);

    // Data lost: every figure rests until the vehicle is alive again.
    const auto vehicle = vehicleMgr()->activeVehicle();
    sim->setTelemetryPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), 3 * kWaitMs);
    // Checked without waiting: everything must already be at rest when alive() is seen to be
    // false.
    verifyAtRest(panel);
    // The shorter altitude text moves no dial, once the layout has run again.
    QCoreApplication::processEvents();
    QCOMPARE(strip->northSpeedDial()->x(), liveDialsLeft);

    // The records set by setMotion() are still in place, so the same figures have to come back,
    // with no trace of the rest state.
    sim->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), 3 * kWaitMs);
    verifyLive();
}

void TestOskControlDashboard::impossibleFigureShowsUnknown_data()
{
    addImpossibleFigureRows({ImpossibleFigure::Latitude, ImpossibleFigure::Longitude, ImpossibleFigure::Altitude,
                             ImpossibleFigure::SupplyVoltage, ImpossibleFigure::Roll, ImpossibleFigure::Yaw});
}

void TestOskControlDashboard::impossibleFigureShowsUnknown()
{
    QFETCH(int, figure);
    // Gives every row an id of its own, for example 43 for figure 3, so a vehicle from an earlier
    // row cannot be taken for this one.
    const quint8 id = quint8(40 + figure);
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(id);
    QVERIFY(sim);
    ShownPanel shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.panel));
    const OskControlDashboard *dashboard = shown.dashboard;
    const OskDashboardCollectionWidget *strip = shown.strip;
    const OskControlTitleBar *bar = shown.bar;
    QVERIFY(LoopbackVehicles::waitVehicle(id));
    // These are the simulator's default figures, as setMotion() is not used here; hence a roll of
    // 1.50 and not 1.23.
    const QStringList live{"1.50", "-2.25", "90.0", "30.50010000", "114.25020000"};

    // The label or instrument that shows the figure: unknown means "--" with no value behind it,
    // or an instrument at rest. Every other figure stays as it was.
    const auto label = [&](ImpossibleFigure which) -> KovVerticalMonitorLabel * {
        // Altitude and supply voltage have no label on the dashboard and give null, so the caller
        // skips the label check for them.
        switch (which) {
        case ImpossibleFigure::Latitude: return dashboard->latLabel();
        case ImpossibleFigure::Longitude: return dashboard->lonLabel();
        case ImpossibleFigure::Roll: return dashboard->rollLabel();
        case ImpossibleFigure::Yaw: return dashboard->yawLabel();
        default: return nullptr;
        }
    };
    // Returns a plain bool so that it can be polled as a whole. It is used before the change, to
    // prove that all figures were live, and again at the end, to prove the recovery.
    const auto showsAll = [&] {
        return labelTexts(*dashboard) == live && !dashboard->attiDial()->isLost()
               && dashboard->attiDial()->yaw() == 90.0f && strip->altitudeDial()->alt() == 5230
               && !strip->altitudeDial()->isLost() && strip->altitudeLabel()->text().startsWith("高度: 52.3")
               && !bar->battery()->isLost() && bar->battery()->text() == QStringLiteral("24.6V");
    };
    QTRY_VERIFY_WITH_TIMEOUT(showsAll(), kWaitMs);

    const auto which = ImpossibleFigure(figure);
    // Only the simulator's state is changed, and its regular telemetry carries the figure on. This
    // needs the comprehensive record, which setMotion() would have silenced.
    setImpossibleFigure(sim->telemetryState(), which);
    QStringList expected = live;
    // Inside this block the name stands for the label and hides the panel struct of the same name.
    if (KovVerticalMonitorLabel *shown = label(which)) {
        // For yaw the index is 2, so the expected texts become 1.50, -2.25, --, 30.50010000 and
        // 114.25020000.
        expected[labels(*dashboard).indexOf(shown)] = QStringLiteral("--");
        QTRY_COMPARE_WITH_TIMEOUT(labelTexts(*dashboard), expected, kWaitMs);
        QVERIFY(!shown->value().isValid());
    }
    switch (which) {
    case ImpossibleFigure::Roll:
    case ImpossibleFigure::Yaw:
        // One impossible angle puts the whole attitude dial at rest, although only that angle's
        // label turns to "--". No wait is needed, since the label was already awaited above.
        QVERIFY(dashboard->attiDial()->isLost());
        QCOMPARE(dialFaceColor(dashboard->attiDial()), kLostGrey);
        break;
    case ImpossibleFigure::Altitude:
        // Awaited here because no label check came before it to show that the changed figure had
        // arrived.
        QTRY_VERIFY_WITH_TIMEOUT(strip->altitudeDial()->isLost(), kWaitMs);
        QCOMPARE(strip->altitudeDial()->alt(), 0);
        QCOMPARE(strip->altitudeLabel()->text(), QStringLiteral("高度: -"));
        break;
    case ImpossibleFigure::SupplyVoltage: QTRY_VERIFY_WITH_TIMEOUT(bar->battery()->isLost(), kWaitMs); break;
    // Latitude and longitude end up here: they blank their label but must leave the attitude dial
    // running.
    default: QVERIFY(!dashboard->attiDial()->isLost()); break;
    }
    // For altitude and supply voltage this is the first look at the labels after the change, and
    // it shows that none of them was affected.
    QCOMPARE(labelTexts(*dashboard), expected);
    // Comparing the two bools tests both directions: the instrument rests for its own figure and
    // stays live for each of the others.
    QCOMPARE(strip->altitudeDial()->isLost(), which == ImpossibleFigure::Altitude);
    QCOMPARE(bar->battery()->isLost(), which == ImpossibleFigure::SupplyVoltage);

    // A possible figure again: shown again.
    sim->telemetryState() = SimTelemetryState();
    // The whole state was replaced by a fresh one, so the check covers the return of the changed
    // figure and of all the others.
    QTRY_VERIFY_WITH_TIMEOUT(showsAll(), kWaitMs);
}

void TestOskControlDashboard::customListFollowsActiveVehicle()
{
    chooseRollCard();
    // Made before any vehicle exists, so it has to pick the vehicle up from a later change. The
    // card file must be written before this point.
    OskControlDashboard before;
    LoopbackVehicles vehicles;
    QVERIFY(vehicles.start(21));
    const auto first = LoopbackVehicles::waitVehicle(21);
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(before), QStringLiteral("1.50"), kWaitMs);

    OskControlDashboard after; // made while a vehicle is active: follows it at once
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(after), QStringLiteral("1.50"), kWaitMs);

    SimVehicle *second = vehicles.start(22);
    QVERIFY(second);
    // Set after the start, so early frames may still carry the default roll; the checks below poll
    // until the new one arrives.
    second->telemetryState().roll = -7.25f;
    QVERIFY(LoopbackVehicles::waitVehicle(22));
    QTRY_COMPARE_WITH_TIMEOUT(vehicleMgr()->activeVehicle()->vehicleId(), 22, kWaitMs);
    // Both dashboards must leave the first vehicle, whichever way they came to follow it. The card
    // and the roll label are checked separately because the list has a model of its own.
    for (OskControlDashboard *dashboard : {&before, &after}) {
        QTRY_COMPARE_WITH_TIMEOUT(cardValue(*dashboard), QStringLiteral("-7.25"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(dashboard->rollLabel()->text(), QStringLiteral("-7.25"), kWaitMs);
    }
    // The file outlives the test, so it is removed to keep this choice of cards from reaching
    // dashboards made later.
    QFile::remove(CustomTeleDataListWidget::elementIdsFilePath());
}

VELMORA_APP_TEST_MAIN(TestOskControlDashboard)

#include "tst_oskcontroldashboard.moc"
