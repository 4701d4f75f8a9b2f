/*
 * Checks that VehicleAlert behaves as a plain value: it has known defaults, survives copying and
 * moving, and can be carried by a queued signal or a QVariant. One filled sample serves as the
 * reference, and a field-by-field comparison is used after each transfer. The thread test emits
 * from a worker and receives in the test's thread, so it needs the type registered first and an
 * event loop run afterwards.
 */
#include "VelmoraCore/vehicle/VehicleAlert.h"

#include <QTest>
#include <QThread>
#include <QVariant>

namespace {
// Every field except expectedValue gets a value other than its default, so a field lost in a
// transfer differs from the sample.
VehicleAlert sampleAlert()
{
    VehicleAlert alert;
    alert.id = QStringLiteral("vehicle.telemetry.gnss_hdop.high");
    alert.sourceField = QStringLiteral("gnss_hdop");
    alert.level = VehicleAlertLevel::Warning;
    alert.state = VehicleAlertState::Cleared;
    alert.currentValue = QStringLiteral("3.2");
    alert.thresholdValue = QStringLiteral("2.5");
    alert.timestampMs = 1767225600123;
    alert.vehicleId = 7;
    alert.vehicleCode = QStringLiteral("VX-0007");
    return alert;
}

// A mismatch ends this helper at the first differing field. A field added to VehicleAlert needs a
// line here to be covered by the transfer tests.
void compareAlerts(const VehicleAlert &actual, const VehicleAlert &expected)
{
    QCOMPARE(actual.id, expected.id);
    QCOMPARE(actual.sourceField, expected.sourceField);
    QCOMPARE(actual.level, expected.level);
    QCOMPARE(actual.state, expected.state);
    QCOMPARE(actual.currentValue, expected.currentValue);
    QCOMPARE(actual.expectedValue, expected.expectedValue);
    QCOMPARE(actual.thresholdValue, expected.thresholdValue);
    QCOMPARE(actual.timestampMs, expected.timestampMs);
    QCOMPARE(actual.vehicleId, expected.vehicleId);
    QCOMPARE(actual.vehicleCode, expected.vehicleCode);
}

// Emits one alert from its own thread, as an alert controller's signal crosses threads.
class AlertSender : public QObject
{
    Q_OBJECT
signals:
    void alertChanged(const VehicleAlert &alert);
};
} // namespace

class TestVehicleAlert : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void copyAndMoveKeepEveryField();
    void travelsByValueAcrossThreads();
};

void TestVehicleAlert::defaults()
{
    const VehicleAlert alert;
    QVERIFY(alert.id.isEmpty());
    QVERIFY(alert.sourceField.isEmpty());
    // The number is checked as well as the name, so reordering the enumerators fails the test.
    QCOMPARE(int(alert.level), 0);
    QCOMPARE(alert.level, VehicleAlertLevel::Info);
    QCOMPARE(int(alert.state), 0);
    QCOMPARE(alert.state, VehicleAlertState::Active);
    QVERIFY(alert.currentValue.isEmpty());
    QVERIFY(alert.expectedValue.isEmpty());
    QVERIFY(alert.thresholdValue.isEmpty());
    QCOMPARE(alert.timestampMs, qint64(0));
    QCOMPARE(alert.vehicleId, 0);
    QVERIFY(alert.vehicleCode.isEmpty());
    QCOMPARE(int(VehicleAlertLevel::Critical), 2);
    QCOMPARE(int(VehicleAlertState::Cleared), 1);
}

void TestVehicleAlert::copyAndMoveKeepEveryField()
{
    const VehicleAlert original = sampleAlert();

    VehicleAlert copied(original);
    compareAlerts(copied, original);

    VehicleAlert assigned;
    // The target already exists, so this runs the assignment operator and not the copy
    // constructor.
    assigned = original;
    compareAlerts(assigned, original);

    // The source is a copy that is not read again, which leaves original intact for the
    // comparison.
    VehicleAlert moved(std::move(copied));
    compareAlerts(moved, original);

    VehicleAlert moveAssigned;
    moveAssigned = std::move(moved);
    compareAlerts(moveAssigned, original);
}

void TestVehicleAlert::travelsByValueAcrossThreads()
{
    // A queued connection stores its arguments through the meta-type system, so the type is
    // registered before connecting.
    qRegisterMetaType<VehicleAlert>("VehicleAlert");
    QVERIFY(QMetaType::fromName("VehicleAlert").isValid());

    AlertSender sender;
    QList<VehicleAlert> received;
    QObject receiver;
    // The receiver lives in the test's thread, so the lambda runs there and the list is touched by
    // one thread only.
    connect(
        &sender, &AlertSender::alertChanged, &receiver,
        [&received](const VehicleAlert &alert) { received.append(alert); }, Qt::QueuedConnection);

    std::unique_ptr<QThread> worker(QThread::create([&sender] {
        VehicleAlert alert = sampleAlert();
        emit sender.alertChanged(alert);
        // The queued copy must not depend on the emitter's object.
        alert.id.clear();
    }));
    worker->start();
    // Waiting here runs no event loop, so the delivery is still pending when the worker's local
    // alert is already gone.
    QVERIFY(worker->wait(10000));
    // This processes events until the queued call arrives, or fails after ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
    // The id must still be the sample's, although the emitter cleared its own after emitting.
    compareAlerts(received.at(0), sampleAlert());

    const QVariant variant = QVariant::fromValue(sampleAlert());
    compareAlerts(variant.value<VehicleAlert>(), sampleAlert());
}

QTEST_GUILESS_MAIN(TestVehicleAlert)
#include "tst_vehiclealert.moc"
