/*
 * Checks how a plots manager keeps its list of curves and how it turns telemetry updates into
 * batches of points. The list cases record the added, removed and cleared signals and compare
 * them, in order, with what is expected. The batch cases drive a remote vehicle by hand, feed the
 * manager a fake clock and read the batches it hands over from a signal spy. Time moves only when
 * a test adds to its own millisecond counter, so no test has to sleep.
 */
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTelePlotsManager.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using Eid = RynTeleDataElement::TeleElementId;
using Eids = QList<Eid>;

// kA and kB come from the attitude item and kC from the position item. One status update thus
// yields points for two curves and leaves the third untouched, which the batch test relies on.
constexpr Eid kA = RynTeleDataElement::AhrsRoll;
constexpr Eid kB = RynTeleDataElement::AhrsPitch;
constexpr Eid kC = RynTeleDataElement::PosLat;

std::shared_ptr<VehicleController> remoteVehicle(const QString &code)
{
    auto vehicle = VehicleController::createRemote(code, nullptr);
    vehicle->setup(nullptr);
    return vehicle;
}

// The plot signals in order, as "+id", "-id" and "clear".
struct PlotEvents
{
    // The lambdas hold this while the connections last as long as plots. The recorder must
    // therefore stay where it was built, and plots must not signal once it is gone.
    explicit PlotEvents(RynTelePlotsManager &plots)
    {
        QObject::connect(&plots, &RynTelePlotsManager::dataPlotAdded, &plots,
                         [this](Eid id) { events.append(QStringLiteral("+%1").arg(int(id))); });
        QObject::connect(&plots, &RynTelePlotsManager::dataPlotRemoved, &plots,
                         [this](Eid id) { events.append(QStringLiteral("-%1").arg(int(id))); });
        QObject::connect(&plots, &RynTelePlotsManager::dataPlotsCleared, &plots,
                         [this] { events.append(QStringLiteral("clear")); });
    }
    QStringList events;
};

QString added(Eid id)
{
    return QStringLiteral("+%1").arg(int(id));
}

QString removed(Eid id)
{
    return QStringLiteral("-%1").arg(int(id));
}

} // namespace

class TestRynTelePlotsManager : public QObject
{
    Q_OBJECT

private slots:
    void setPlots_data();
    void setPlots();
    void addRemoveAndClear();
    // Points are taken as the frames come, not after the turn.
    void pointsHandedOverInBatches();
    void followsOnlyTheActiveVehicle();
};

void TestRynTelePlotsManager::setPlots_data()
{
    QTest::addColumn<Eids>("before");
    QTest::addColumn<Eids>("ids");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<Eids>("after");

    // From {kB, kC} to {kA, kB}: kC goes first, kB stays in place without a signal, and kA is
    // appended. The result is {kB, kA}, not the order that was asked for.
    QTest::newRow("drops first, then adds")
        << Eids{kB, kC} << Eids{kA, kB} << QStringList{removed(kC), added(kA)} << Eids{kB, kA};
    QTest::newRow("repeated id plotted once") << Eids{} << Eids{kA, kA} << QStringList{added(kA)} << Eids{kA};
    QTest::newRow("same list") << Eids{kA, kB} << Eids{kA, kB} << QStringList{} << Eids{kA, kB};
    QTest::newRow("same ids, other order") << Eids{kA, kB} << Eids{kB, kA} << QStringList{} << Eids{kA, kB};
    QTest::newRow("empty list drops all") << Eids{kA, kB} << Eids{} << QStringList{removed(kA), removed(kB)} << Eids{};
}

void TestRynTelePlotsManager::setPlots()
{
    QFETCH(Eids, before);
    QFETCH(Eids, ids);
    QFETCH(QStringList, events);
    QFETCH(Eids, after);

    RynTelePlotsManager plots;
    plots.setPlots(before);
    // Attached only after the starting list is set, so the signals for that list stay out of the
    // comparison.
    PlotEvents recorded(plots);
    plots.setPlots(ids);
    QCOMPARE(recorded.events, events);
    QCOMPARE(plots.plots(), after);
}

void TestRynTelePlotsManager::addRemoveAndClear()
{
    RynTelePlotsManager plots;
    PlotEvents recorded(plots);
    plots.clearPlots();
    plots.removePlot(kA);
    QVERIFY(recorded.events.isEmpty());

    plots.addPlot(kA);
    plots.addPlot(kA);
    plots.addPlot(kB);
    plots.removePlot(kA);
    plots.clearPlots();
    plots.clearPlots();
    // Of the six calls after the check above, four signal. The second add of kA is silent,
    // clearing with kB left gives one "clear" and no "-" for kB, and clearing an empty list gives
    // nothing.
    QCOMPARE(recorded.events, QStringList({added(kA), added(kB), removed(kA), QStringLiteral("clear")}));
    QVERIFY(plots.plots().isEmpty());
}

void TestRynTelePlotsManager::pointsHandedOverInBatches()
{
    RynTelePlotsManager plots;
    qint64 nowMs = 1'700'000'000'000;
    // The clock reads nowMs by reference, so each later change to the local variable moves the
    // manager's time.
    plots.setClock([&nowMs] { return nowMs; });
    // Gx stays an empty text under attitude-only updates: not a number, so y is 0.
    plots.setPlots({kA, kB, RynTeleDataElement::AhrsGx, kC});
    const auto vehicle = remoteVehicle(QStringLiteral("RV-1"));
    plots.setActiveVehicleCtrler(vehicle);
    QSignalSpy ready(&plots, &RynTelePlotsManager::plotsDataReady);
    const auto batch = [&ready](int i) { return ready.at(i).at(0).value<RynTelePlotsManager::PlotsData>(); };

    // The first update is long after the (never made) last hand-over: its points go at once.
    vehicle->setRemoteStatus(1.5, -2.25, 90.0);
    QCOMPARE(ready.count(), 1);
    // x is in seconds and the clock in milliseconds: 1'700'000'000'000 becomes 1'700'000'000.0.
    const double x0 = double(nowMs) / 1000.0;
    QCOMPARE(batch(0).value(kA), QList<QPointF>({QPointF(x0, 1.5)}));
    QCOMPARE(batch(0).value(kB), QList<QPointF>({QPointF(x0, -2.25)}));
    QCOMPARE(batch(0).value(RynTeleDataElement::AhrsGx), QList<QPointF>({QPointF(x0, 0.0)}));
    QVERIFY(!batch(0).contains(kC)); // its item was not updated

    // 100 ms later: kept. A change of names: no point at all.
    nowMs += 100;
    vehicle->setRemoteStatus(2.0, -1.0, 91.0);
    // Had this call made a point, batch 1 would hold two for kA instead of the single one compared
    // below.
    plots.handleTeleDataUpdated(vehicle->teleCtrler()->ahrsDataItem(), 1);
    QCOMPARE(ready.count(), 1);

    // 500 ms after the hand-over an update of another item hands over what waited, and its own.
    nowMs += 400;
    vehicle->setRemotePosition(30.5, 114.25, 52.3);
    QCOMPARE(ready.count(), 2);
    // A waiting point keeps the time it was taken, here 400 ms before the hand-over, and not the
    // time it is sent.
    const double x1 = double(nowMs - 400) / 1000.0;
    QCOMPARE(batch(1).value(kA), QList<QPointF>({QPointF(x1, 2.0)}));
    QCOMPARE(batch(1).value(kC).size(), 1);
    QCOMPARE(batch(1).value(kC).first().x(), double(nowMs) / 1000.0);
    QCOMPARE(batch(1).value(kC).first().y(), vehicle->teleCtrler()->posDataItem()->latElement()->value().toDouble());
    QVERIFY(qAbs(batch(1).value(kC).first().y() - 30.5) < 1e-6);

    // Nothing new: the next due hand-over is empty.
    nowMs += 600;
    // No element of this item is plotted, yet the update still triggers the hand-over that is due.
    // The batch is empty because the previous one took every waiting point with it.
    plots.handleTeleDataUpdated(vehicle->teleCtrler()->rcDataItem(), 0);
    QCOMPARE(ready.count(), 3);
    QVERIFY(batch(2).isEmpty());

    // A figure no vehicle can have is no point of its curve, not one at 0.
    nowMs += 600;
    // Latitude ends at 90, so 214.7 gives no point, though the hand-over itself still takes place.
    vehicle->setRemotePosition(214.7, 114.25, 52.3);
    QCOMPARE(ready.count(), 4);
    QVERIFY(!batch(3).contains(kC));
}

void TestRynTelePlotsManager::followsOnlyTheActiveVehicle()
{
    RynTelePlotsManager plots;
    qint64 nowMs = 1'700'000'000'000;
    plots.setClock([&nowMs] { return nowMs; });
    plots.setPlots({kA});
    const auto first = remoteVehicle(QStringLiteral("RV-1"));
    const auto second = remoteVehicle(QStringLiteral("RV-2"));
    QSignalSpy ready(&plots, &RynTelePlotsManager::plotsDataReady);

    plots.setActiveVehicleCtrler(first);
    first->setRemoteStatus(1.0, 0.0, 0.0);
    QCOMPARE(ready.count(), 1);

    nowMs += 100;
    first->setRemoteStatus(7.0, 0.0, 0.0); // waits for the next hand-over
    plots.setActiveVehicleCtrler(second);
    QCOMPARE(plots.plots(), Eids({kA}));
    nowMs += 500;
    // 600 ms have passed since the last hand-over, so one is due. The count stays at 1 because the
    // first vehicle is no longer followed.
    first->setRemoteStatus(3.0, 0.0, 0.0);
    QCOMPARE(ready.count(), 1);
    second->setRemoteStatus(4.0, 0.0, 0.0);
    QCOMPARE(ready.count(), 2);
    // The point of the first vehicle taken before the switch stays and goes out with the next.
    const auto points = ready.at(1).at(0).value<RynTelePlotsManager::PlotsData>().value(kA);
    // 7.0 was waiting at the switch and 4.0 came from the second vehicle. The 3.0 sent by the
    // first one after the switch is missing.
    QCOMPARE(points.size(), 2);
    QCOMPARE(points.at(0).y(), 7.0);
    QCOMPARE(points.at(1).y(), 4.0);

    // With no active vehicle, even an update that comes when a hand-over is due changes nothing.
    plots.setActiveVehicleCtrler(nullptr);
    nowMs += 500;
    second->setRemoteStatus(5.0, 0.0, 0.0);
    QCOMPARE(ready.count(), 2);
}

QTEST_GUILESS_MAIN(TestRynTelePlotsManager)
#include "tst_rynteleplotsmanager.moc"
