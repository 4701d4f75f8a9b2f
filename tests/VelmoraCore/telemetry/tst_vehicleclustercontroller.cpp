/*
 * Checks the list model that VehicleClusterController keeps for a group of vehicles: which row a
 * vehicle gets, how its telemetry reaches that row, and what stays when it leaves. Some tests run
 * simulated vehicles against a station over UDP and wait for values to arrive. Others add remote
 * vehicles to a manager and set their figures by hand, so the result can be checked at once. The
 * last two exercise a single card and a bare model without the controller.
 */
#include "tests/support/LogCapture.h"
#include "tests/VelmoraCore/vehicle/VehicleTestStation.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/config/OskServerConfig.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/telemetry/VehicleClusterController.h"
#include "VelmoraCore/telemetry/VehicleClusterListDataItem.h"
#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// An upper limit, not a fixed delay: the QTRY macros go on as soon as the value is there.
constexpr int kWaitMs = 10000;
using Model = VehicleClusterListModel;

// Returns the bare QVariant so that a test can tell "no value" (invalid) from a value of zero.
QVariant cell(const Model &model, int row, int role)
{
    return model.data(model.index(row, 0), role);
}

// A station with a cluster controller over its vehicle manager, and the vehicles' simulators.
struct ClusterStation
{
    // QVERIFY leaves the constructor but not the test that created the object. The failure is
    // recorded and the test body still runs.
    ClusterStation() { QVERIFY(station.openUdp()); }

    // Gives back an empty pointer when the simulator does not start, and callers check that with
    // QVERIFY. The macro cannot stand in here, since it returns without a value. The simulator
    // stays with the caller, which must keep it alive while telemetry is expected.
    std::shared_ptr<VehicleController> join(SimVehicle &sim)
    {
        if (!station.startSim(sim))
            return {};
        return station.discover(sim);
    }

    TestStation station;
};

} // namespace

class TestVehicleClusterController : public QObject
{
    Q_OBJECT

private slots:
    void placeholdersWithoutVehicles();
    void joinedVehiclesTakeTheirRow();
    void vehiclesKnownBeforeTheModelAreBound();
    void remoteVehiclesShareOneRow();
    void leftVehicleEndsButKeepsItsCard();
    void cardSignals();
    void modelAddAndRemove();
};

void TestVehicleClusterController::placeholdersWithoutVehicles()
{
    VehicleClusterController cluster(nullptr);
    const auto model = cluster.getClusterListModel();
    // The tester follows the model's signals for the rest of the test and reports a failure when
    // they do not fit its contents.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Repeated calls hand out the same model, so a view and a test look at the same rows.
    QCOMPARE(cluster.getClusterListModel(), model);
    // Ids 1 to 14 have a row from the start, and the row is the id less one.
    QCOMPARE(model->rowCount(), 14);
    for (int row = 0; row < 14; ++row)
        QCOMPARE(cell(*model, row, Model::VehicleIdRole), QVariant(row + 1));

    // A card without a vehicle reads as zeros, not as invalid values. Invalid is kept for roles
    // the model does not know, such as the two just outside its range below.
    QCOMPARE(cell(*model, 0, Model::IsConnectedRole), QVariant(false));
    for (int role : {Model::HeadingRole, Model::RollRole, Model::PitchRole})
        QCOMPARE(cell(*model, 0, role), QVariant(0.0f));
    for (int role : {Model::LonRole, Model::LatRole, Model::AltRole, Model::UpSpeedRole})
        QCOMPARE(cell(*model, 0, role), QVariant(0.0));
    QVERIFY(!cell(*model, 0, Qt::UserRole).isValid());
    QVERIFY(!cell(*model, 0, Qt::UserRole + 10).isValid());
    QVERIFY(!cell(*model, 0, Qt::DisplayRole).isValid());

    const QHash<int, QByteArray> names = model->roleNames();
    // Three roles have names. The others, such as roll or latitude, can be read by role number but
    // not by name from QML.
    QCOMPARE(names.size(), 3);
    QCOMPARE(names.value(Model::VehicleIdRole), QByteArray("vehicleId"));
    QCOMPARE(names.value(Model::IsConnectedRole), QByteArray("isConnected"));
    QCOMPARE(names.value(Model::HeadingRole), QByteArray("heading"));
}

void TestVehicleClusterController::joinedVehiclesTakeTheirRow()
{
    ClusterStation cs;
    // The controller works on a manager owned by the station, so the station is declared first and
    // is destroyed last.
    VehicleClusterController cluster(cs.station.vehicles.get());
    const auto model = cluster.getClusterListModel();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);

    SimVehicle three(3);
    SimVehicle twenty(20);
    // Id 3 has a placeholder at row 2, so the row count stays at 14. Id 20 has none and is
    // appended as row 14, which accounts for the single insertion.
    QVERIFY(cs.join(three));
    QCOMPARE(model->rowCount(), 14);
    QVERIFY(cs.join(twenty));
    QCOMPARE(model->rowCount(), 15);
    QCOMPARE(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last, so 14 and 14 mean one new row at
    // the end.
    QCOMPARE(inserted.at(0).at(1).toInt(), 14);
    QCOMPARE(inserted.at(0).at(2).toInt(), 14);
    QCOMPARE(cell(*model, 14, Model::VehicleIdRole), QVariant(20));
    QCOMPARE(cell(*model, 2, Model::IsConnectedRole), QVariant(false)); // no telemetry yet

    // Its telemetry, over the real link, shows on the row of id 3.
    SimTelemetryState &state = three.telemetryState();
    // These figures are exact in binary, so they can be compared without a tolerance.
    state.roll = 4.5f;
    state.pitch = -3.25f;
    state.yaw = 123.5f;
    three.sendTelemetryRound();
    QTRY_COMPARE_WITH_TIMEOUT(cell(*model, 2, Model::RollRole), QVariant(4.5f), kWaitMs);
    // Roll and latitude are each waited for. The checks that follow do not wait, as they rely on
    // their values having come in with one of these two.
    QTRY_COMPARE_WITH_TIMEOUT(cell(*model, 2, Model::LatRole).toDouble(), state.latitude, kWaitMs);
    QCOMPARE(cell(*model, 2, Model::IsConnectedRole), QVariant(true));
    QCOMPARE(cell(*model, 2, Model::PitchRole), QVariant(-3.25f));
    QCOMPARE(cell(*model, 2, Model::HeadingRole), QVariant(123.5f));
    QCOMPARE(cell(*model, 2, Model::LonRole).toDouble(), state.longitude);
    QVERIFY(qAbs(cell(*model, 2, Model::AltRole).toDouble() - state.altitude) < 1e-6);
    const auto vehicle = cs.station.vehicles->findVehicleControllerById(3);
    // The test sets no climb rate, so the row is compared with what the vehicle itself holds,
    // widened to double.
    QCOMPARE(cell(*model, 2, Model::UpSpeedRole), QVariant(double(vehicle->teleCtrler()->posDataItem()->upSpd())));
    // The other rows saw nothing of it.
    QCOMPARE(cell(*model, 14, Model::RollRole), QVariant(0.0f));
    QCOMPARE(cell(*model, 1, Model::RollRole), QVariant(0.0f));

    // Figures no vehicle can have are no values; the rest stay numbers.
    state.roll = -327.68f;
    state.latitude = 214.7;
    three.sendTelemetryRound();
    QTRY_VERIFY_WITH_TIMEOUT(!cell(*model, 2, Model::RollRole).isValid(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!cell(*model, 2, Model::LatRole).isValid(), kWaitMs);
    QCOMPARE(cell(*model, 2, Model::PitchRole), QVariant(-3.25f));
    QCOMPARE(cell(*model, 2, Model::LonRole).toDouble(), state.longitude);
}

void TestVehicleClusterController::vehiclesKnownBeforeTheModelAreBound()
{
    ClusterStation cs;
    SimVehicle five(5);
    SimVehicle thirty(30);
    QVERIFY(cs.join(five));
    QVERIFY(cs.join(thirty));

    // Must exist before the controller, whose constructor writes the messages counted below.
    LogCapture log;
    VehicleClusterController cluster(cs.station.vehicles.get());
    const auto model = cluster.getClusterListModel();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Id 5 takes its placeholder and id 30 a new row, just as for vehicles that join later.
    QCOMPARE(model->rowCount(), 15);
    QCOMPARE(cell(*model, 14, Model::VehicleIdRole), QVariant(30));
    QCOMPARE(log.count("<VehicleCluster> init cluster model with vehicle, vehicle id: 5", spdlog::level::debug), 1);
    QCOMPARE(log.count("<VehicleCluster> init cluster model with vehicle, vehicle id: 30", spdlog::level::debug), 1);

    five.sendTelemetryRound();
    QTRY_COMPARE_WITH_TIMEOUT(cell(*model, 4, Model::IsConnectedRole), QVariant(true), kWaitMs);

    // The same vehicle once more: bound already, so nothing happens to its card or the rows.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    cluster.handleVehicleJoined(cs.station.vehicles->findVehicleControllerById(5));
    cluster.handleVehicleJoined(cs.station.vehicles->findVehicleControllerById(30));
    QCOMPARE(inserted.count(), 0);
    // The message is written even though the vehicle is already bound. A count of one also shows
    // that vehicles known beforehand are bound by the initial pass and not through this handler.
    QCOMPARE(log.count("<VehicleCluster> handleVehicleJoined: vehicleId=5", spdlog::level::info), 1);
}

void TestVehicleClusterController::remoteVehiclesShareOneRow()
{
    MultiVehicleManager vehicles(nullptr);
    const auto box = std::make_shared<OskToolBox>(OskServerConfig::getInstance());
    vehicles.setToolBox(box);
    VehicleClusterController cluster(&vehicles);
    const auto model = cluster.getClusterListModel();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    vehicles.addRemoteVehicle(QStringLiteral("RV-A"));
    // Adding a remote vehicle makes it the active one, which is how the test gets hold of it.
    const auto first = vehicles.activeVehicle();
    vehicles.addRemoteVehicle(QStringLiteral("RV-B"));
    const auto second = vehicles.activeVehicle();
    QVERIFY(first && second && first != second);
    QCOMPARE(model->rowCount(), 15);
    // Remote vehicles have the id -1, so both lead to the same card and one row is added, not two.
    QCOMPARE(cell(*model, 14, Model::VehicleIdRole), QVariant(-1));

    // The second vehicle has taken over the card, so figures of the first no longer reach it and
    // roll stays at zero.
    first->setRemoteStatus(10.0, 0.0, 0.0);
    QCOMPARE(cell(*model, 14, Model::RollRole), QVariant(0.0f));
    second->setRemoteStatus(20.0, 0.0, 0.0);
    second->setRemotePosition(30.5, 114.25, 80.0);
    QCOMPARE(cell(*model, 14, Model::RollRole), QVariant(20.0f));
    QCOMPARE(cell(*model, 14, Model::AltRole), QVariant(80.0));
    QCOMPARE(cell(*model, 14, Model::IsConnectedRole), QVariant(true));
}

void TestVehicleClusterController::leftVehicleEndsButKeepsItsCard()
{
    ClusterStation cs;
    VehicleClusterController cluster(cs.station.vehicles.get());
    const auto model = cluster.getClusterListModel();
    SimVehicle seven(7);
    std::shared_ptr<VehicleController> vehicle = cs.join(seven);
    QVERIFY(vehicle);
    seven.telemetryState().roll = 6.5f;
    seven.sendTelemetryRound();
    QTRY_COMPARE_WITH_TIMEOUT(cell(*model, 6, Model::RollRole), QVariant(6.5f), kWaitMs);

    // Removed from the station, the vehicle ends (no more polling of the vehicle, no threads of
    // its own); its card stays with the last values, as not connected.
    const std::weak_ptr<VehicleController> watch = vehicle;
    cs.station.vehicles->removeLocalVehicle(vehicle);
    vehicle.reset();
    QVERIFY(watch.expired());
    QCOMPARE(model->rowCount(), 14);
    QCOMPARE(cell(*model, 6, Model::VehicleIdRole), QVariant(7));
    QCOMPARE(cell(*model, 6, Model::IsConnectedRole), QVariant(false));
    QCOMPARE(cell(*model, 6, Model::RollRole), QVariant(6.5f));

    // Back under the same id: a new vehicle on the same card.
    seven.telemetryState().roll = -1.5f;
    // The simulator is still running, so it is discovered again without a new start, which join()
    // would attempt.
    QVERIFY(cs.station.discover(seven));
    seven.sendTelemetryRound();
    QTRY_COMPARE_WITH_TIMEOUT(cell(*model, 6, Model::RollRole), QVariant(-1.5f), kWaitMs);
    QCOMPARE(model->rowCount(), 14);
}

void TestVehicleClusterController::cardSignals()
{
    MultiVehicleManager vehicles(nullptr);
    const auto box = std::make_shared<OskToolBox>(OskServerConfig::getInstance()); // held weakly by the manager
    vehicles.setToolBox(box);
    vehicles.addRemoteVehicle(QStringLiteral("RV-C"));
    const auto vehicle = vehicles.activeVehicle();
    QVERIFY(vehicle);

    VehicleClusterListDataItem card(-1);
    QSignalSpy data(&card, &VehicleClusterListDataItem::dataChanged);
    QSignalSpy connection(&card, &VehicleClusterListDataItem::connectionStatusChanged);
    // Only the first call counts. Binding the same vehicle again and passing null are both
    // ignored, so there is one signal and the card keeps its vehicle.
    card.setVehicleController(vehicle);
    card.setVehicleController(vehicle);
    card.setVehicleController(nullptr);
    QCOMPARE(data.count(), 1);
    QCOMPARE(card.vehicleController(), vehicle);

    vehicle->setRemotePosition(1.0, 2.0, 3.0);
    vehicle->setRemoteStatus(1.0, 2.0, 3.0);
    // One signal from the binding, one from the position and one from the status.
    QCOMPARE(data.count(), 3);
    QCOMPARE(card.yaw(), 3.0f);
    QCOMPARE(card.heading(), 3.0f);

    // New names on the position item are no news for the card.
    auto field = std::make_shared<RynCustomNameField>();
    field->eid = QString::number(RynTeleDataElement::PosLat);
    field->customName = QStringLiteral("lat");
    QSignalSpy itemChanged(vehicle->teleCtrler()->posDataItem().get(), &RynTeleBaseDataItem::dataChanged);
    vehicle->teleCtrler()->posDataItem()->setCustomNameFields({field});
    // The position item does emit its signal, which shows that the card filters it out rather than
    // never being told. The connection signal has also stayed silent, as binding was reported
    // through dataChanged.
    QCOMPARE(itemChanged.count(), 1);
    QCOMPARE(data.count(), 3);
    QCOMPARE(connection.count(), 0);
}

void TestVehicleClusterController::modelAddAndRemove()
{
    Model model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);

    // An empty list must not announce an insertion, since there is no valid row range for it.
    model.addVehicles({});
    QCOMPARE(inserted.count(), 0);
    model.addVehicle(std::make_shared<VehicleClusterListDataItem>(1));
    // The three entries go in as one insertion, rows 1 to 3. The null entry takes up a row too,
    // and duplicate ids are accepted.
    model.addVehicles(
        {std::make_shared<VehicleClusterListDataItem>(2), nullptr, std::make_shared<VehicleClusterListDataItem>(2)});
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.at(1).at(1).toInt(), 1);
    QCOMPARE(inserted.at(1).at(2).toInt(), 3);
    QVERIFY(!cell(model, 2, Model::VehicleIdRole).isValid()); // a row without a card

    // An unknown id is ignored, with no signal.
    model.removeVehicle(9);
    QCOMPARE(removed.count(), 0);
    model.removeVehicle(2); // the first card of that id, past the empty row
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(model.rowCount(), 3);
    // The rows are now id 1, the empty one and the second card of id 2, so a removal takes one
    // card, not all that share the id.
    QCOMPARE(cell(model, 2, Model::VehicleIdRole), QVariant(2));
    // Leaves the empty row first, which is why row 0 has no id and two rows remain.
    model.removeVehicle(1);
    QCOMPARE(cell(model, 0, Model::VehicleIdRole), QVariant());
    QCOMPARE(model.rowCount(), 2);
}

// Provides the QCoreApplication whose event loop the QTRY waits and the UDP link depend on.
QTEST_GUILESS_MAIN(TestVehicleClusterController)
#include "tst_vehicleclustercontroller.moc"
