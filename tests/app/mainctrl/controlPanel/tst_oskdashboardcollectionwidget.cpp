// The dial strip: what it holds, at rest without a vehicle, and the altitude tape and text fed by
// the active vehicle's position telemetry.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/mainctrl/controlPanel/OskDashboardCollectionWidget.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/dial/KovAltitudeIndicatorDial.h"
#include "KovWidgets/dial/KovCircleVelocityDial.h"
#include "KovWidgets/dial/KovVelocityDial.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"

#include <limits>

using namespace TeleViewsTest;

// Checks a strip of seven dials, an altitude tape and an altitude text in two ways. Hand-made
// items passed straight to handleTeleDataUpdated() show how one reading becomes tape units and
// text, with no vehicle involved. The last test runs simulated vehicles and checks that strips
// change their source with the active vehicle, whether the strip was made before or after that
// vehicle appeared. The tape counts in hundredths of the telemetry value, while the text repeats
// the item's display string.
class TestOskDashboardCollectionWidget : public QObject
{
    Q_OBJECT

private slots:
    void holdsTitledDials();
    void positionItemSetsAltitude_data();
    void positionItemSetsAltitude();
    void otherItemsLeaveAltitude();
    void followsActiveVehicleAltitude();
};

void TestOskDashboardCollectionWidget::holdsTitledDials()
{
    OskDashboardCollectionWidget strip;
    const QList<QPair<KovAbstractGaugeDial *, QString>> dials{
        {strip.northSpeedDial(), "北向速度"}, {strip.eastSpeedDial(), "东向速度"}, {strip.upSpeedDial(), "天向速度"},
        {strip.throttleDial(), "油门"},       {strip.accXDial(), "X轴加速度"},     {strip.accYDial(), "Y轴加速度"},
        {strip.accZDial(), "Z轴加速度"},
    };
    for (const auto &[dial, title] : dials) {
        QCOMPARE(dial->title(), title);
        QCOMPARE(dial->value(), 0.0);
        // A value of 0 could also be a real reading, so the lost flag is what tells a resting dial
        // from a live one.
        QVERIFY(dial->isLost());
        const bool round = qobject_cast<KovCircleVelocityDial *>(dial) != nullptr;
        QCOMPARE(dial->minimumSize(), round ? QSize(200, 200) : QSize(200, 98));
        QCOMPARE(dial->maximumSize(), dial->minimumSize());
    }
    // Four and three add up to the list above, so an extra dial of either type fails here even if
    // no accessor returns it.
    QCOMPARE(strip.findChildren<KovVelocityDial *>().size(), 4);
    QCOMPARE(strip.findChildren<KovCircleVelocityDial *>().size(), 3);
    QCOMPARE(strip.altitudeLabel()->text(), QStringLiteral("高度: -"));
    QVERIFY(strip.altitudeDial()->isLost());
    QCOMPARE(strip.altitudeLabel()->height(), 24);
    QCOMPARE(strip.altitudeDial()->alt(), 0);

    strip.resize(1200, 200);
    strip.show();
    // The positions and sizes below are the layout's work, so they are read only after the window
    // is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QCOMPARE(strip.altitudeDial()->width(), 32);
    // The tape takes the column's height above its text.
    QVERIFY(strip.altitudeDial()->height() > 200 - 24 - 12);
    const int left = strip.altitudeDial()->x();
    QVERIFY(left < strip.northSpeedDial()->x());
    QCOMPARE(strip.northSpeedDial()->x(), strip.eastSpeedDial()->x());
    QVERIFY(strip.northSpeedDial()->y() < strip.eastSpeedDial()->y());
    QVERIFY(strip.upSpeedDial()->x() > strip.northSpeedDial()->x());
    QVERIFY(strip.accXDial()->x() < strip.accYDial()->x());
    QVERIFY(strip.accYDial()->x() < strip.accZDial()->x());
}

void TestOskDashboardCollectionWidget::positionItemSetsAltitude_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("tape");
    // 12.345 times 100 is 1234.5, which the tape cuts to 1234; the text keeps the display string's
    // own rounding, 12.35.
    QTest::newRow("truncated, not rounded") << "12.345"
                                            << "12.35" << 1234;
    // -0.019 gives -1.9, cut to -1; rounding down would give -2.
    QTest::newRow("toward zero below zero") << "-0.019"
                                            << "-0.02" << -1;
    QTest::newRow("not a number") << "abc"
                                  << "--" << 0;
    // A hundred times this value fits no int, and C++ leaves such a conversion undefined, so the
    // tape has to stop at the largest int.
    QTest::newRow("far beyond the tape") << "1e300"
                                         << "1e300" << std::numeric_limits<int>::max();
}

void TestOskDashboardCollectionWidget::positionItemSetsAltitude()
{
    QFETCH(QString, value);
    QFETCH(QString, display);
    QFETCH(int, tape);
    OskDashboardCollectionWidget strip;
    auto pos = std::make_shared<RynPosDataItem>();
    pos->altElement()->setValue(value);
    pos->altElement()->setDisplayValue(display);
    // Both strings are set before this call because the tape is computed from the value and the
    // text is taken from the display string.
    strip.handleTeleDataUpdated(pos, 0);
    QCOMPARE(strip.altitudeDial()->alt(), tape);
    QCOMPARE(strip.altitudeLabel()->text(), QStringLiteral("高度: ") + display);
}

void TestOskDashboardCollectionWidget::otherItemsLeaveAltitude()
{
    OskDashboardCollectionWidget strip;
    auto pos = std::make_shared<RynPosDataItem>();
    pos->altElement()->setValue(QStringLiteral("7.5"));
    strip.handleTeleDataUpdated(pos, 0);
    const QString shown = strip.altitudeLabel()->text();

    auto status = std::make_shared<RynFlightStatusDataItem>();
    strip.handleTeleDataUpdated(status, 0);
    // A null item must be ignored just like one of another kind: the tape stays at 750, from 7.5.
    strip.handleTeleDataUpdated(nullptr, 0);
    QCOMPARE(strip.altitudeDial()->alt(), 750);
    QCOMPARE(strip.altitudeLabel()->text(), shown);
}

void TestOskDashboardCollectionWidget::followsActiveVehicleAltitude()
{
    // Built before any vehicle is started, so it can learn of the first one only through a later
    // change of the active vehicle.
    OskDashboardCollectionWidget before;
    LoopbackVehicles vehicles;
    QVERIFY(vehicles.start(11));
    const auto first = LoopbackVehicles::waitVehicle(11);
    QVERIFY(first);
    // The simulated vehicle reports 52.3, hence 5230 on the tape.
    QTRY_COMPARE_WITH_TIMEOUT(before.altitudeDial()->alt(), 5230, kWaitMs);
    const QString firstText =
        QStringLiteral("高度: ") + first->teleCtrler()->posDataItem()->altElement()->displayValue();
    QVERIFY(firstText.contains(QStringLiteral("52.3")));
    QTRY_COMPARE_WITH_TIMEOUT(before.altitudeLabel()->text(), firstText, kWaitMs);

    OskDashboardCollectionWidget after; // made while a vehicle is active: shows its last reading at once
    QCOMPARE(after.vehicle(), first);
    QCOMPARE(after.altitudeDial()->alt(), 5230);
    QCOMPARE(after.altitudeLabel()->text(), firstText);

    // No active vehicle: no reading is live.
    emit vehicleMgr()->activeVehicleChanged(nullptr);
    // The strip goes by the signal's argument: null makes it drop the vehicle it held and return
    // to its resting state.
    QVERIFY(!before.vehicle());
    QVERIFY(before.altitudeDial()->isLost());
    QCOMPARE(before.altitudeDial()->alt(), 0);
    QCOMPARE(before.altitudeLabel()->text(), QStringLiteral("高度: -"));

    SimVehicle *second = vehicles.start(12);
    QVERIFY(second);
    // Unlike the first vehicle's 52.3, this gives 8025, so the tape shows which vehicle a strip
    // follows.
    second->telemetryState().altitude = 80.25;
    QVERIFY(LoopbackVehicles::waitVehicle(12));
    for (OskDashboardCollectionWidget *strip : {&before, &after})
        QTRY_COMPARE_WITH_TIMEOUT(strip->altitudeDial()->alt(), 8025, kWaitMs);
    // The vehicle left behind still reports, but no longer reaches the strips.
    QSignalSpy oldReports(first->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    // Waiting for twelve more signals from the first vehicle gives its data time to reach a strip
    // that still listens; checked at once, the tapes would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(oldReports.count() >= 12, kWaitMs);
    for (OskDashboardCollectionWidget *strip : {&before, &after})
        QCOMPARE(strip->altitudeDial()->alt(), 8025);
}

VELMORA_APP_TEST_MAIN(TestOskDashboardCollectionWidget)

#include "tst_oskdashboardcollectionwidget.moc"
