/*
 * Checks when a telemetry list model rebuilds its rows, what text each role returns and when it
 * repaints. Rows come from an item box while no vehicle is set and from the vehicle's own
 * telemetry once there is one, so the tests switch between the two sources. Each test makes its
 * own model and attaches a QAbstractItemModelTester, which turns a breach of the Qt model contract
 * into a test failure. Values can be read as soon as they are set, but change signals need a turn
 * of the event loop, so the repaint checks wait before counting.
 */
#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using Eid = RynTeleDataElement::TeleElementId;
using Eids = QList<Eid>;

// A vehicle watched through the cloud: its telemetry changes when the test says, no link needed.
std::shared_ptr<VehicleController> remoteVehicle(const QString &code)
{
    auto vehicle = VehicleController::createRemote(code, nullptr);
    vehicle->setup(nullptr);
    return vehicle;
}

// Changes reach the views after the turn that made them, all in one go: true once they have.
bool changesReported(const std::shared_ptr<VehicleController> &vehicle)
{
    // Attaching the spy after the change works only because the signal is deferred; one emitted
    // inside the setter would be missed, and the wait would time out and return false.
    QSignalSpy changed(vehicle->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    return changed.wait();
}

// Reads the rows from top to bottom, so comparing the result checks order as well as content. A
// row without valid data gives an empty string instead of being skipped.
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.index(row, 0).data(role).toString());
    return texts;
}

} // namespace

// QtTest runs the private slots as tests, in the order declared. Because Q_OBJECT sits in a source
// file, the generated moc file has to be included at the end.
class TestCustomTeleDataListModel : public QObject
{
    Q_OBJECT

private slots:
    void rowsFromBoxOrVehicle();
    void rolesCarryTheElementsTexts();
    void emptyVehicleClearsTheRows();
    void repaintsOnlyForListedItems();
};

void TestCustomTeleDataListModel::rowsFromBoxOrVehicle()
{
    CustomTeleDataListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto box = std::make_shared<RynTeleDataItemBox>();
    model.setTeleDataItemBox(box);
    QCOMPARE(model.rowCount(), 0); // the box alone builds nothing

    // 409 belongs to no item: kept in the list, no row.
    const Eids ids{RynTeleDataElement::FlightMode, Eid(409), RynTeleDataElement::AhrsRoll};
    // Created after the box is set, and its count is cumulative: 1 after the first ids, 2 once the
    // vehicle is set.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setTeleDataEids(ids);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.teleDataEids(), ids);
    QCOMPARE(column(model, CustomTeleDataListModel::NameRole),
             QStringList({box->getDataElement(RynTeleDataElement::FlightMode)->displayName(),
                          box->getDataElement(RynTeleDataElement::AhrsRoll)->displayName()}));

    // An equal list must not reset the model, since a reset makes views drop their selection and
    // current item.
    model.setTeleDataEids(ids);
    QCOMPARE(resets.count(), 1);

    // With a vehicle the rows follow the vehicle's element order, not the order of choosing.
    const auto vehicle = remoteVehicle(QStringLiteral("RV-1"));
    model.setActiveVehicleCtrler(vehicle);
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model.rowCount(), 2);
    const auto tele = vehicle->teleCtrler();
    // FlightMode was chosen before AhrsRoll, yet roll comes first here.
    QCOMPARE(column(model, CustomTeleDataListModel::NameRole),
             QStringList({tele->ahrsDataItem()->rollElement()->displayName(),
                          tele->flightStatusDataItem()->flightModeElement()->displayName()}));
    model.setActiveVehicleCtrler(vehicle);
    QCOMPARE(resets.count(), 2);

    // An id given twice: once per element of the vehicle, twice from the box.
    const Eids twice{RynTeleDataElement::PosLat, RynTeleDataElement::PosLat};
    model.setTeleDataEids(twice);
    QCOMPARE(model.rowCount(), 1);
    // Removing the vehicle keeps the stored ids, so setting the same pair again would be ignored.
    // The empty list in between makes the next call a real change, which then builds from the box.
    model.setActiveVehicleCtrler(nullptr);
    model.setTeleDataEids({});
    model.setTeleDataEids(twice);
    QCOMPARE(model.rowCount(), 2);
}

void TestCustomTeleDataListModel::rolesCarryTheElementsTexts()
{
    CustomTeleDataListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto vehicle = remoteVehicle(QStringLiteral("RV-2"));
    model.setTeleDataEids({RynTeleDataElement::AhrsRoll, RynTeleDataElement::PosAlt});
    model.setActiveVehicleCtrler(vehicle);
    // The rows already exist and nothing waits here: the new values must be readable before the
    // change signal goes out.
    vehicle->setRemoteStatus(1.5, -2.25, 90.0);
    vehicle->setRemotePosition(30.5, 114.25, 52.3);

    const auto tele = vehicle->teleCtrler();
    const QModelIndex roll = model.index(0, 0);
    QCOMPARE(roll.data(CustomTeleDataListModel::NameRole).toString(),
             tele->ahrsDataItem()->rollElement()->displayName());
    QCOMPARE(roll.data(CustomTeleDataListModel::ValueRole).toString(), QStringLiteral("1.50"));
    QCOMPARE(roll.data(CustomTeleDataListModel::UnitRole).toString(), QStringLiteral("°"));
    // Two empty strings would also compare equal, so the text is then checked to be non-empty.
    QCOMPARE(model.index(1, 0).data(CustomTeleDataListModel::ValueRole).toString(),
             tele->posDataItem()->altElement()->displayValue());
    QVERIFY(!model.index(1, 0).data(CustomTeleDataListModel::ValueRole).toString().isEmpty());

    // Unserved roles must give an invalid QVariant, not an empty string. The message names the
    // role that failed, which the loop would otherwise hide.
    for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::UserRole), int(Qt::UserRole) + 4})
        QVERIFY2(!roll.data(role).isValid(), qPrintable(QString::number(role)));
    QVERIFY(!model.data(QModelIndex(), CustomTeleDataListModel::NameRole).isValid());
    // QAbstractListModel makes its columnCount override private, so the call goes through the base
    // class, where it is public.
    QCOMPARE(static_cast<const QAbstractItemModel &>(model).columnCount(), 1);
}

void TestCustomTeleDataListModel::emptyVehicleClearsTheRows()
{
    CustomTeleDataListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTeleDataItemBox(std::make_shared<RynTeleDataItemBox>());
    const Eids ids{RynTeleDataElement::AhrsYaw, RynTeleDataElement::PosLat};
    model.setTeleDataEids(ids);
    const auto vehicle = remoteVehicle(QStringLiteral("RV-3"));
    model.setActiveVehicleCtrler(vehicle);
    QCOMPARE(model.rowCount(), 2);

    // The box set earlier does not step in by itself: the list stays empty until the ids really
    // change.
    model.setActiveVehicleCtrler(nullptr);
    QCOMPARE(model.rowCount(), 0);
    model.setTeleDataEids(ids);
    QCOMPARE(model.rowCount(), 0); // unchanged ids rebuild nothing
    model.setTeleDataEids({RynTeleDataElement::AhrsYaw});
    QCOMPARE(model.rowCount(), 1); // from the box now

    // A vehicle no longer followed no longer repaints the list, though it reports its changes.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reported(vehicle->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    vehicle->setRemoteStatus(3.0, 4.0, 5.0);
    // Waiting for the vehicle's own signal shows that the change was delivered, so a count of zero
    // means the model ignored it, not that it had yet to arrive.
    QVERIFY(reported.wait());
    QCOMPARE(changes.count(), 0);
}

void TestCustomTeleDataListModel::repaintsOnlyForListedItems()
{
    CustomTeleDataListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto vehicle = remoteVehicle(QStringLiteral("RV-4"));
    model.setTeleDataEids({RynTeleDataElement::AhrsRoll, RynTeleDataElement::AhrsPitch, RynTeleDataElement::PosLat});
    model.setActiveVehicleCtrler(vehicle);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    vehicle->setRemoteStatus(1.0, 2.0, 3.0);
    QVERIFY(changesReported(vehicle));
    // Three new angles give a single dataChanged, and its range spans the whole list, rows 0 to 2,
    // including the latitude row.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).value<QModelIndex>().row(), 0);
    QCOMPARE(changes.at(0).at(1).value<QModelIndex>().row(), 2);
    // Pitch is the second argument of setRemoteStatus, so 2.0 reads as "2.00" in row 1.
    QCOMPARE(model.index(1, 0).data(CustomTeleDataListModel::ValueRole).toString(), QStringLiteral("2.00"));

    // Names applied to a listed item repaint as well.
    auto field = std::make_shared<RynCustomNameField>();
    // The field holds the element id as decimal text, not as the enum value.
    field->eid = QString::number(RynTeleDataElement::PosLat);
    field->customName = QStringLiteral("纬度A");
    vehicle->teleCtrler()->posDataItem()->setCustomNameFields({field});
    QVERIFY(changesReported(vehicle));
    QCOMPARE(changes.count(), 2);
    QCOMPARE(model.index(2, 0).data(CustomTeleDataListModel::NameRole).toString(), QStringLiteral("纬度A"));

    // An item none of whose elements is listed.
    vehicle->teleCtrler()->rcDataItem()->updateProtoData(RynProtoRCData_t{});
    // The controller does report this change, so the unchanged count below comes from the model's
    // own filtering. A null item, passed straight to the handler, must be ignored too.
    QVERIFY(changesReported(vehicle));
    model.handleTeleDataChanged(nullptr);
    QCOMPARE(changes.count(), 2);
}

// No GUI is needed, but the spies' waits need the event loop of the core application this macro
// creates.
QTEST_GUILESS_MAIN(TestCustomTeleDataListModel)
#include "tst_customteledatalistmodel.moc"
