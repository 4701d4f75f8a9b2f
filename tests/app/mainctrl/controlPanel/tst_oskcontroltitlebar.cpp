// The control panel's title bar against simulated vehicles: the clock, the status values, and the
// telemetry-signal lines (rotation, colours when telemetry stops, the red line of a loss, freezing
// on link loss, and their texts whole inside the monitor's block).
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/mainctrl/controlPanel/OskControlTitleBar.h"

#include "KovWidgets/basic/KovLabel.h"
#include "KovWidgets/dial/KovBatteryWidget.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"

#include <QDateTime>
#include <QThread>

using namespace TeleViewsTest;

namespace {

const QColor kGreen(63, 226, 166);
const QColor kRed(255, 0, 0);
const QColor kValueColour(21, 251, 171);
const QColor kLostGrey(145, 147, 152);

QStringList lineTexts(const OskControlTitleBar &bar)
{
    QStringList texts;
    for (KovLabel *line : bar.statusLines())
        texts << line->text();
    return texts;
}

QString expectedPosition(const std::shared_ptr<VehicleController> &vehicle)
{
    const auto pos = vehicle->teleCtrler()->posDataItem();
    return QStringLiteral("%1,%2,%3")
        .arg(pos->latElement()->displayValue(), pos->lonElement()->displayValue(),
             pos->rtkUpLineElement()->displayValue());
}

// Every line's text is drawn whole: as wide and as high as its font needs, inside the 300 px
// block, inside the bar.
void verifyLinesFitBlock(const OskControlTitleBar &bar)
{
    const QWidget *block = bar.statusLines().first()->parentWidget();
    QCOMPARE(block->width(), 300);
    QVERIFY(bar.rect().contains(block->geometry()));
    for (KovLabel *line : bar.statusLines()) {
        const QFontMetrics metrics(line->font());
        const QRect text = line->contentsRect();
        const QString what = line->text();
        QVERIFY2(
            metrics.horizontalAdvance(line->text()) <= text.width(),
            qPrintable(QStringLiteral("%1: %2 > %3").arg(what).arg(metrics.horizontalAdvance(what)).arg(text.width())));
        QVERIFY2(metrics.height() <= text.height(),
                 qPrintable(QStringLiteral("%1: height %2 > %3").arg(what).arg(metrics.height()).arg(text.height())));
        QVERIFY2(block->rect().contains(line->geometry()), qPrintable(what));
    }
}

// Waits for the next sample; the bar's own slot has run by the time the spy sees the tick.
bool nextSample(const OskControlTitleBar &bar)
{
    QSignalSpy tick(&bar.refreshTimer(), &QTimer::timeout);
    return tick.wait(kWaitMs);
}

} // namespace

class TestOskControlTitleBar : public QObject
{
    Q_OBJECT

private slots:
    void withoutVehicleEverythingShowsDashes();
    void showsActiveVehicleValuesAndSamples();
    void silentTelemetryTurnsNewLinesRed();
    void linkLossFreezesLinesUntilAnotherVehicle();
    void switchToLostVehicleStopsSampling();
};

void TestOskControlTitleBar::withoutVehicleEverythingShowsDashes()
{
    QVERIFY(!vehicleMgr()->activeVehicle());
    OskControlTitleBar bar;
    QCOMPARE(bar.height(), 80);
    QVERIFY(!bar.refreshTimer().isActive());
    QCOMPARE(bar.titleLabel()->text(), QStringLiteral("无人机地面控制系统"));
    // "--" is no state: it is grey, not in the value colour.
    for (int field = 0; field < OskControlTitleBar::ValueFieldCount; ++field) {
        QCOMPARE(bar.valueLabel(OskControlTitleBar::ValueField(field))->text(), QStringLiteral("--"));
        QCOMPARE(bar.valueLabel(OskControlTitleBar::ValueField(field))->textColor(), kLostGrey);
    }
    QCOMPARE(lineTexts(bar), QStringList({"--", "--", "--"}));
    QVERIFY(bar.battery()->isLost());
    QVERIFY(!bar.battery()->hasCharge());
    QCOMPARE(bar.battery()->maxCharge(), 100);
    QVERIFY(QDateTime::fromString(bar.clockLabel()->text(), QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());

    emit appCtrl()->currentDateTimeRefreshed(QStringLiteral("2026-01-02 03:04:05"));
    QCOMPARE(bar.clockLabel()->text(), QStringLiteral("2026-01-02 03:04:05"));

    // Sampling by hand with no vehicle writes nothing.
    bar.refreshSignalStatusOnTimeout();
    QVERIFY(bar.statusHistory().empty());
    QCOMPARE(lineTexts(bar), QStringList({"--", "--", "--"}));
}

void TestOskControlTitleBar::showsActiveVehicleValuesAndSamples()
{
    OskControlTitleBar before; // follows the vehicle when it joins
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(31);
    QVERIFY(sim);
    const auto vehicle = LoopbackVehicles::waitVehicle(31);
    QVERIFY(vehicle);
    QTRY_COMPARE_WITH_TIMEOUT(before.vehicle(), vehicle, kWaitMs);
    OskControlTitleBar after; // made while the vehicle is active: bound at once

    for (OskControlTitleBar *bar : {&before, &after}) {
        QCOMPARE(bar->vehicle(), vehicle);
        // Sampling starts once the vehicle's data arrives.
        QTRY_VERIFY_WITH_TIMEOUT(bar->refreshTimer().isActive(), kWaitMs);
        QVERIFY(vehicle->alive());
        QCOMPARE(bar->refreshTimer().interval(), vehicle->teleCtrler()->teleReqInterval());
        QCOMPARE(bar->refreshTimer().timerType(), Qt::PreciseTimer);
        QTRY_COMPARE_WITH_TIMEOUT(bar->valueLabel(OskControlTitleBar::SatelliteCount)->text(), QStringLiteral("18"),
                                  kWaitMs);
        const auto status = vehicle->teleCtrler()->flightStatusDataItem();
        QTRY_VERIFY_WITH_TIMEOUT(bar->valueLabel(OskControlTitleBar::FlightMode)->text() != QStringLiteral("--"),
                                 kWaitMs);
        QCOMPARE(bar->valueLabel(OskControlTitleBar::FlightMode)->text(), status->flightModeElement()->displayValue());
        QCOMPARE(bar->valueLabel(OskControlTitleBar::RcState)->text(), status->rcStateElement()->displayValue());
        QCOMPARE(bar->valueLabel(OskControlTitleBar::PositionState)->text(),
                 status->positionStateElement()->displayValue());
        QCOMPARE(bar->valueLabel(OskControlTitleBar::LinkState)->text(), status->linkStateElement()->displayValue());
        QCOMPARE(bar->valueLabel(OskControlTitleBar::ArmedState)->text(), status->armedStateElement()->displayValue());
        for (int field = 0; field < OskControlTitleBar::ValueFieldCount; ++field)
            QCOMPARE(bar->valueLabel(OskControlTitleBar::ValueField(field))->textColor(), kValueColour);
    }

    // Three samples fill the lines, oldest on top; the fourth pushes the oldest out. Samples taken
    // before the first position report carry empty values, so three fresh ones are awaited.
    for (int i = 0; i < 3; ++i)
        QVERIFY(nextSample(after));
    const QStringList three = lineTexts(after);
    const QString position = expectedPosition(vehicle);
    QVERIFY(position.startsWith(QStringLiteral("30.50")));
    for (int i = 0; i < 3; ++i) {
        const OskControlTitleBar::StatusRecord &record = after.statusHistory().at(std::size_t(i));
        QCOMPARE(three.at(i), record.time + QLatin1Char(' ') + record.position);
        QVERIFY(QDateTime::fromString(record.time, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).isValid());
        QCOMPARE(record.position, position);
        QVERIFY(record.frameReceived);
        QCOMPARE(after.statusLines().at(i)->textColor(), kGreen);
    }
    QVERIFY(nextSample(after));
    QCOMPARE(after.statusHistory().size(), std::size_t(3));
    const QStringList four = lineTexts(after);
    QCOMPARE(four.at(0), three.at(1));
    QCOMPARE(four.at(1), three.at(2));
    QVERIFY(four.at(2) != three.at(2));

    // A second vehicle becomes active: its values replace the first one's, which no longer
    // reach the bar, and the running sampler keeps its period.
    SimVehicle *second = vehicles.start(35);
    QVERIFY(second);
    second->telemetryState().satellites = 9;
    QVERIFY(LoopbackVehicles::waitVehicle(35));
    QTRY_COMPARE_WITH_TIMEOUT(after.vehicle(), vehicleMgr()->findVehicleControllerById(35), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(after.valueLabel(OskControlTitleBar::SatelliteCount)->text(), QStringLiteral("9"),
                              kWaitMs);
    QSignalSpy oldReports(vehicle->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    QTRY_VERIFY_WITH_TIMEOUT(oldReports.count() >= 12, kWaitMs);
    QCOMPARE(after.valueLabel(OskControlTitleBar::SatelliteCount)->text(), QStringLiteral("9"));
    QVERIFY(after.refreshTimer().isActive());
}

void TestOskControlTitleBar::silentTelemetryTurnsNewLinesRed()
{
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(32);
    QVERIFY(sim);
    const auto vehicle = LoopbackVehicles::waitVehicle(32);
    QVERIFY(vehicle);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive() && vehicle->teleCtrler()->currentTeleFrameRecvOk(), kWaitMs);
    OskControlTitleBar bar;
    QCOMPARE(bar.vehicle(), vehicle);
    bar.resize(1600, 80);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    while (bar.statusHistory().size() < 3)
        QVERIFY(nextSample(bar));
    verifyLinesFitBlock(bar);
    const int runningInterval = bar.refreshTimer().interval();
    // A new request period does not reach a running sampler.
    vehicle->teleCtrler()->setTeleReqInterval(runningInterval + 100);
    QVERIFY(nextSample(bar));
    QCOMPARE(bar.refreshTimer().interval(), runningInterval);

    // The telemetry controller clears its flag on its own thread; the alive change that follows
    // reaches this thread queued. A sample taken in between is the red line a slow tick can show.
    sim->setTelemetryPaused(true);
    QElapsedTimer waited;
    waited.start();
    while (vehicle->teleCtrler()->currentTeleFrameRecvOk() && waited.elapsed() < kWaitMs)
        QThread::msleep(5);
    QVERIFY(!vehicle->teleCtrler()->currentTeleFrameRecvOk());
    const QStringList green = lineTexts(bar);
    bar.refreshSignalStatusOnTimeout();
    QCOMPARE(bar.statusLines().at(0)->text(), green.at(1));
    QCOMPARE(bar.statusLines().at(0)->textColor(), kGreen);
    QCOMPARE(bar.statusLines().at(1)->textColor(), kGreen);
    QCOMPARE(bar.statusLines().at(2)->textColor(), kRed);
    QVERIFY(!bar.statusHistory().back().frameReceived);

    // The vehicle reported dead: the loss is written as a red line with its time, and the lines
    // then hold.
    const QDateTime beforeLoss = QDateTime::currentDateTime();
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), kWaitMs);
    const QDateTime afterLoss = QDateTime::currentDateTime();
    QVERIFY(!bar.refreshTimer().isActive());
    const OskControlTitleBar::StatusRecord loss = bar.statusHistory().back();
    QVERIFY(!loss.frameReceived);
    const QDateTime lossTime = QDateTime::fromString(loss.time, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    QVERIFY2(lossTime >= beforeLoss && lossTime <= afterLoss, qPrintable(loss.time));
    QCOMPARE(bar.statusLines().at(2)->text(), loss.time + QLatin1Char(' ') + loss.position);
    QCOMPARE(loss.position, expectedPosition(vehicle));
    QCOMPARE(bar.statusLines().at(2)->textColor(), kRed);
    QCOMPARE(bar.statusLines().at(1)->textColor(), kRed);
    verifyLinesFitBlock(bar);
    const QStringList frozen = lineTexts(bar);
    bar.handleVehicleAliveChanged(false);
    QCOMPARE(lineTexts(bar), frozen);

    // Alive again: sampling resumes with the period the vehicle has now.
    sim->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(bar.refreshTimer().isActive(), kWaitMs);
    QCOMPARE(bar.refreshTimer().interval(), runningInterval + 100);
    QCOMPARE(lineTexts(bar), frozen);
    QVERIFY(nextSample(bar));
    QCOMPARE(bar.statusLines().at(0)->text(), frozen.at(1));
    QTRY_COMPARE_WITH_TIMEOUT(bar.statusLines().at(2)->textColor(), kGreen, kWaitMs);
    vehicle->teleCtrler()->setTeleReqInterval(runningInterval);
}

void TestOskControlTitleBar::linkLossFreezesLinesUntilAnotherVehicle()
{
    OskControlTitleBar bar;
    std::shared_ptr<VehicleController> first;
    QStringList frozen;
    {
        LoopbackVehicles vehicles;
        QVERIFY(vehicles.start(33));
        first = LoopbackVehicles::waitVehicle(33);
        QVERIFY(first);
        QTRY_COMPARE_WITH_TIMEOUT(bar.vehicle(), first, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bar.valueLabel(OskControlTitleBar::SatelliteCount)->text(), QStringLiteral("18"),
                                  kWaitMs);
        while (bar.statusHistory().size() < 3)
            QVERIFY(nextSample(bar));
        QSignalSpy disconnected(appCtrl(), &OskAppController::linkDisconnected);
        appCtrl()->disconnectFromActiveLinkMgr();
        QVERIFY(disconnected.count() > 0 || disconnected.wait(kWaitMs));
        frozen = lineTexts(bar);
    }
    // The vehicle has left: the bar lets it go, its values read "--" and it samples nothing.
    QVERIFY(!bar.refreshTimer().isActive());
    QVERIFY(!bar.vehicle());
    QCOMPARE(bar.valueLabel(OskControlTitleBar::SatelliteCount)->text(), QStringLiteral("--"));
    bar.refreshSignalStatusOnTimeout();
    QCOMPARE(lineTexts(bar), frozen);

    // Another vehicle on a new link: sampling resumes and its lines follow the old ones.
    LoopbackVehicles again;
    SimVehicle *sim = again.start(34);
    QVERIFY(sim);
    sim->telemetryState().satellites = 9;
    const auto second = LoopbackVehicles::waitVehicle(34);
    QVERIFY(second);
    QTRY_COMPARE_WITH_TIMEOUT(bar.vehicle(), second, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(bar.refreshTimer().isActive(), kWaitMs);
    QVERIFY(nextSample(bar));
    QCOMPARE(bar.statusLines().at(0)->text(), frozen.at(1));
    QTRY_COMPARE_WITH_TIMEOUT(bar.valueLabel(OskControlTitleBar::SatelliteCount)->text(), QStringLiteral("9"), kWaitMs);
}

// Sampling follows the state of the vehicle followed, however it came to be followed: one that is
// already lost when it becomes active adds no lines, and its return starts the sampling again.
void TestOskControlTitleBar::switchToLostVehicleStopsSampling()
{
    LoopbackVehicles vehicles;
    SimVehicle *quiet = vehicles.start(36);
    QVERIFY(quiet);
    const auto second = LoopbackVehicles::waitVehicle(36);
    QVERIFY(second);
    QTRY_VERIFY_WITH_TIMEOUT(second->alive(), kWaitMs);
    quiet->setTelemetryPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(!second->alive(), 3 * kWaitMs);
    // The vehicle that joins last is the one followed.
    SimVehicle *live = vehicles.start(35);
    QVERIFY(live);
    const auto first = LoopbackVehicles::waitVehicle(35);
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(vehicleMgr()->activeVehicle(), first, kWaitMs);

    OskControlTitleBar bar;
    QCOMPARE(bar.vehicle(), first);
    QTRY_VERIFY_WITH_TIMEOUT(bar.refreshTimer().isActive(), kWaitMs);
    QVERIFY(nextSample(bar));

    // The followed vehicle leaves; the one left, already lost, becomes active.
    live->stop();
    vehicleMgr()->removeLocalVehicle(first);
    QCOMPARE(vehicleMgr()->activeVehicle(), second);
    QCOMPARE(bar.vehicle(), second);
    QVERIFY(!bar.refreshTimer().isActive());
    const std::size_t kept = bar.statusHistory().size();
    const QStringList shown = lineTexts(bar);
    for (int field = 0; field < OskControlTitleBar::ValueFieldCount; ++field) {
        QCOMPARE(bar.valueLabel(OskControlTitleBar::ValueField(field))->text(), QStringLiteral("--"));
        QCOMPARE(bar.valueLabel(OskControlTitleBar::ValueField(field))->textColor(), kLostGrey);
    }

    // Its data comes back: sampling resumes with it.
    quiet->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(bar.refreshTimer().isActive(), kWaitMs);
    QCOMPARE(bar.statusHistory().size(), kept);
    QCOMPARE(lineTexts(bar), shown);
    QVERIFY(nextSample(bar));
    QTRY_COMPARE_WITH_TIMEOUT(bar.statusLines().at(int(qMin<std::size_t>(kept, 2)))->textColor(), kGreen, kWaitMs);
}

VELMORA_APP_TEST_MAIN(TestOskControlTitleBar)

#include "tst_oskcontroltitlebar.moc"
