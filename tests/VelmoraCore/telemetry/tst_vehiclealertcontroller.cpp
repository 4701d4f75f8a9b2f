/*
 * Feeds flight status data to a VehicleAlertController and checks which alerts it announces, in
 * what order, and which it still lists as active. The main test is driven by a table: a row is a
 * list of steps applied to one status item, whose dataChanged signal is passed on to the
 * controller, and each announced alert becomes a line of text to compare. The other tests hand the
 * item to handleTeleDataChanged themselves, so they decide when an evaluation happens.
 */
#include "VelmoraCore/alert/VehicleAlertController.h"
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"

#include "VelmoraVehicleSim/HealthyFlightStatus.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

using Step = std::function<void(RynFlightStatusDataItem &)>;
using Steps = QList<Step>;

// Builds a step that sends a full status frame. The frame starts from healthyFlightStatus() on
// each run, so changes do not add up from step to step: an empty change after a lost link puts the
// link back. The change is captured by value because the step runs later, when the argument is
// gone.
Step frame(std::function<void(RynProtoFlightStatusData_t &)> change)
{
    return [change](RynFlightStatusDataItem &item) {
        RynProtoFlightStatusData_t d = healthyFlightStatus();
        change(d);
        item.updateProtoData(d);
    };
}

// Builds a step that takes the other input path, updateFromComprehensiveData(). Rc, heading and
// link start at 1 and position at 3, values that raise no alert, so a row names just the field it
// breaks.
Step digest(std::function<void(RynProtoComprehensiveData_t &)> change)
{
    return [change](RynFlightStatusDataItem &item) {
        RynProtoComprehensiveData_t d;
        d.rc_state = 1;
        d.position_state = 3;
        d.heading_state = 1;
        d.link_state = 1;
        change(d);
        item.updateFromComprehensiveData(d);
    };
}

QString describe(const VehicleAlert &alert)
{
    // Both texts have two outcomes: a state other than Active reads as cleared and a level other
    // than Critical as warning. A further enum value would be hidden here unless it gets its own
    // text.
    const QString state = alert.state == VehicleAlertState::Active ? "active" : "cleared";
    const QString level = alert.level == VehicleAlertLevel::Critical ? "critical" : "warning";
    // The prefix "vehicle.telemetry." is 18 characters long, so mid(18) turns
    // "vehicle.telemetry.link_state.lost" into "link_state.lost".
    QString text = QStringLiteral("%1 %2 %3 %4").arg(alert.id.mid(18), state, level, alert.currentValue);
    // The limit is added when the alert carries one, as in "gnss_hdop.high active warning 3.1
    // >3.0". A row without " >" therefore also checks that the alert has no threshold text.
    if (!alert.thresholdValue.isEmpty())
        text += QStringLiteral(" >") + alert.thresholdValue;
    return text;
}

} // namespace

// Lets QTest keep the step lists in its table, which stores values as QVariant. The macro has to
// stand at global scope, hence after the anonymous namespace.
Q_DECLARE_METATYPE(Steps)

class TestVehicleAlertController : public QObject
{
    Q_OBJECT
private slots:
    // QTest pairs the two by name: it runs flightStatus_data() first to fill the table, then
    // flightStatus() once for each row.
    void flightStatus_data();
    void flightStatus();
    void otherChangesEvaluateNothing();
    void recordsCarryVehicleAndExpectations();
    void thresholdTextDecidesReannouncing();
};

// Each row: flight status changes in order, every alert announced (id without its
// "vehicle.telemetry." prefix, state, level, current value), and the ids still active at the end.
void TestVehicleAlertController::flightStatus_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("announced");
    QTest::addColumn<QStringList>("active");

    QTest::newRow("healthy says nothing") << Steps{frame([](auto &) {})} << QStringList{} << QStringList{};
    // The second frame with the same loss adds no announcement. The cleared alert carries the
    // value that ended it, 1, not the 0 that raised it.
    QTest::newRow("link lost, again, back")
        << Steps{frame([](auto &d) { d.link_state = 0; }), frame([](auto &d) { d.link_state = 0; }),
                 frame([](auto &) {})}
        << QStringList{"link_state.lost active critical 0", "link_state.lost cleared critical 1"} << QStringList{};
    // One frame can raise several alerts. They are announced in the order rc, position, heading,
    // but listed as active in id order, which puts heading first.
    QTest::newRow("rc, position, heading lost")
        << Steps{frame([](auto &d) {
               d.rc_state = 0;
               d.position_state = 0;
               d.heading_state = 0;
           })}
        << QStringList{"rc_state.lost active critical 0", "position_state.lost active critical 0",
                       "heading_state.lost active critical 0"}
        << QStringList{"vehicle.telemetry.heading_state.lost", "vehicle.telemetry.position_state.lost",
                       "vehicle.telemetry.rc_state.lost"};
    // The two battery alerts exclude each other. Going from 1 to 2 clears the low alert before the
    // critical one is raised, and both records carry the new value 2.
    QTest::newRow("battery low then critical")
        << Steps{frame([](auto &d) { d.battery_state = 1; }), frame([](auto &d) { d.battery_state = 2; })}
        << QStringList{"battery_state.low active warning 1", "battery_state.low cleared warning 2",
                       "battery_state.critical_low active critical 2"}
        << QStringList{"vehicle.telemetry.battery_state.critical_low"};
    QTest::newRow("work init failed") << Steps{frame([](auto &d) { d.work_state = 1; })}
                                      << QStringList{"work_state.init_failed active critical 1"}
                                      << QStringList{"vehicle.telemetry.work_state.init_failed"};
    // A set bit means healthy here. 0x07 has bits 0 to 2 set, so no single unit is at fault, while
    // bit 5 is clear and raises the overall fault. Values are printed in decimal.
    QTest::newRow("imu overall only") << Steps{frame([](auto &d) { d.imu_state = 0x07; })}
                                      << QStringList{"imu_sensor_state.overall_fault active critical 7"}
                                      << QStringList{"vehicle.telemetry.imu_sensor_state.overall_fault"};
    // 0x20 has just bit 5 set: no overall fault, but all three units are faulty. 0x21 adds bit 0,
    // which clears imu1. The faults of imu2 and imu3 go on, yet are announced again because their
    // value text changed from 32 to 33.
    QTest::newRow("imu units, content changes")
        << Steps{frame([](auto &d) { d.imu_state = 0x20; }), frame([](auto &d) { d.imu_state = 0x21; })}
        << QStringList{"imu_sensor_state.imu1_fault active warning 32",
                       "imu_sensor_state.imu2_fault active warning 32",
                       "imu_sensor_state.imu3_fault active warning 32",
                       "imu_sensor_state.imu1_fault cleared warning 33",
                       "imu_sensor_state.imu2_fault active warning 33",
                       "imu_sensor_state.imu3_fault active warning 33"}
        << QStringList{"vehicle.telemetry.imu_sensor_state.imu2_fault",
                       "vehicle.telemetry.imu_sensor_state.imu3_fault"};
    // 0x05 sets bits 0 and 2, which keeps both unit alerts quiet, and leaves bit 7 clear, which
    // raises the overall fault.
    QTest::newRow("heading overall only") << Steps{frame([](auto &d) { d.heading_sensor_state = 0x05; })}
                                          << QStringList{"heading_sensor_state.overall_fault active critical 5"}
                                          << QStringList{"vehicle.telemetry.heading_sensor_state.overall_fault"};
    // The reverse of the row above: 0x80 sets bit 7 alone, so the overall alert stays quiet and
    // both unit alerts are raised.
    QTest::newRow("mag and dual antenna") << Steps{frame([](auto &d) { d.heading_sensor_state = 0x80; })}
                                          << QStringList{"heading_sensor_state.mag_fault active warning 128",
                                                         "heading_sensor_state.dual_antenna_fault active warning 128"}
                                          << QStringList{"vehicle.telemetry.heading_sensor_state.dual_antenna_fault",
                                                         "vehicle.telemetry.heading_sensor_state.mag_fault"};
    // The raw value counts tenths: 30 is 3.0 and 31 is 3.1. The comparison is strict, so a value
    // equal to the limit raises nothing.
    QTest::newRow("hdop 3.0 is not above, 3.1 is")
        << Steps{frame([](auto &d) { d.gnss_hdop = 30; }), frame([](auto &d) { d.gnss_hdop = 31; })}
        << QStringList{"gnss_hdop.high active warning 3.1 >3.0"} << QStringList{"vehicle.telemetry.gnss_hdop.high"};
    // A cleared alert still carries its limit, next to the healthy frame's value of 1.2.
    QTest::newRow("vdop high then back") << Steps{frame([](auto &d) { d.gnss_vdop = 45; }), frame([](auto &) {})}
                                         << QStringList{"gnss_vdop.high active warning 4.5 >3.0",
                                                        "gnss_vdop.high cleared warning 1.2 >3.0"}
                                         << QStringList{};
    // The upper three bits hold the action and the lower five the reasons. 0x50 is action 2 with
    // bit 4, 0x21 is action 1 with bit 0. A new text is announced as active again, with no cleared
    // record between. 0x1F has all five reasons but action 0, and action 0 ends the alert whatever
    // the reasons say.
    QTest::newRow("emergency protect changes, then ends")
        << Steps{frame([](auto &d) { d.emergency_protect = 0x50; }), frame([](auto &d) { d.emergency_protect = 0x21; }),
                 frame([](auto &d) { d.emergency_protect = 0x1F; })}
        << QStringList{"emergency_protect.active active critical 触发应急保护-GNSS信号丢失-降落",
                       "emergency_protect.active active critical 触发应急保护-一级低压-返航",
                       "emergency_protect.active cleared critical "
                       "触发应急保护-一级低压、二级低压、遥控器信号丢失、链路信号丢失、GNSS信号丢失-0"}
        << QStringList{};
    // 0x80 is action 4 with no reason bit, so the text goes straight to the action. 0xE0 is action
    // 7, which has no name and is shown as its number.
    QTest::newRow("emergency action without reason, unnamed action")
        << Steps{frame([](auto &d) { d.emergency_protect = 0x80; }), frame([](auto &d) { d.emergency_protect = 0xE0; })}
        << QStringList{"emergency_protect.active active critical 触发应急保护-报警无动作",
                       "emergency_protect.active active critical 触发应急保护-7"}
        << QStringList{"vehicle.telemetry.emergency_protect.active"};
    // Each clear bit from 1 to 6 names a reason. 0x6B is 0110 1011 in binary, which leaves bits 2
    // and 4 clear and gives two reasons. 0x7F has bits 1 to 6 set, so the bare text remains, and
    // as the text differs the alert is announced again.
    QTest::newRow("take-off forbidden with reasons, then without")
        << Steps{frame([](auto &d) { d.takeoff_check = 0x006B; }), frame([](auto &d) { d.takeoff_check = 0x007F; })}
        << QStringList{"takeoff_check.forbidden active critical 禁止起飞，方向角异常、GNSS丢失",
                       "takeoff_check.forbidden active critical 禁止起飞"}
        << QStringList{"vehicle.telemetry.takeoff_check.forbidden"};
    // 0xFF6B differs from 0x006B in the upper byte alone. The text comes out the same, so the
    // changed raw value is not announced.
    QTest::newRow("take-off check bits the text does not show change nothing")
        << Steps{frame([](auto &d) { d.takeoff_check = 0x006B; }), frame([](auto &d) { d.takeoff_check = 0xFF6B; })}
        << QStringList{"takeoff_check.forbidden active critical 禁止起飞，方向角异常、GNSS丢失"}
        << QStringList{"vehicle.telemetry.takeoff_check.forbidden"};
    // Announcements follow the order in which the fields are evaluated, while activeAlerts() sorts
    // by id, so the two lists hold the same 17 alerts in different orders. The low battery alert
    // is absent because state 2 raises the critical one in its place.
    QTest::newRow("every alert at once, listed in id order")
        << Steps{frame([](auto &d) {
               d.rc_state = 0;
               d.position_state = 0;
               d.heading_state = 0;
               d.link_state = 0;
               d.battery_state = 2;
               d.work_state = 1;
               d.imu_state = 0;
               d.heading_sensor_state = 0;
               d.gnss_hdop = 99;
               d.gnss_vdop = 99;
               d.emergency_protect = 0x41;
               d.takeoff_check = 0x01;
           })}
        << QStringList{"rc_state.lost active critical 0",
                       "position_state.lost active critical 0",
                       "heading_state.lost active critical 0",
                       "link_state.lost active critical 0",
                       "battery_state.critical_low active critical 2",
                       "work_state.init_failed active critical 1",
                       "imu_sensor_state.overall_fault active critical 0",
                       "imu_sensor_state.imu1_fault active warning 0",
                       "imu_sensor_state.imu2_fault active warning 0",
                       "imu_sensor_state.imu3_fault active warning 0",
                       "heading_sensor_state.overall_fault active critical 0",
                       "heading_sensor_state.mag_fault active warning 0",
                       "heading_sensor_state.dual_antenna_fault active warning 0",
                       "gnss_hdop.high active warning 9.9 >3.0",
                       "gnss_vdop.high active warning 9.9 >3.0",
                       "emergency_protect.active active critical 触发应急保护-一级低压-降落",
                       "takeoff_check.forbidden active critical "
                       "禁止起飞，IMU异常、方向角异常、遥控器丢失、GNSS丢失、定向信号丢失、电池异常"}
        << QStringList{"vehicle.telemetry.battery_state.critical_low",
                       "vehicle.telemetry.emergency_protect.active",
                       "vehicle.telemetry.gnss_hdop.high",
                       "vehicle.telemetry.gnss_vdop.high",
                       "vehicle.telemetry.heading_sensor_state.dual_antenna_fault",
                       "vehicle.telemetry.heading_sensor_state.mag_fault",
                       "vehicle.telemetry.heading_sensor_state.overall_fault",
                       "vehicle.telemetry.heading_state.lost",
                       "vehicle.telemetry.imu_sensor_state.imu1_fault",
                       "vehicle.telemetry.imu_sensor_state.imu2_fault",
                       "vehicle.telemetry.imu_sensor_state.imu3_fault",
                       "vehicle.telemetry.imu_sensor_state.overall_fault",
                       "vehicle.telemetry.link_state.lost",
                       "vehicle.telemetry.position_state.lost",
                       "vehicle.telemetry.rc_state.lost",
                       "vehicle.telemetry.takeoff_check.forbidden",
                       "vehicle.telemetry.work_state.init_failed"};
    // Without a full frame before it, a digest must not make fields such as work state or the
    // sensor states look like faults.
    QTest::newRow("digest alone raises no extended alert")
        << Steps{digest([](auto &) {})} << QStringList{} << QStringList{};
    // The digest brings a lost link but says nothing of the work state. That alert is neither
    // cleared nor announced a second time.
    QTest::newRow("digest after a frame keeps the extended alerts")
        << Steps{frame([](auto &d) { d.work_state = 1; }), digest([](auto &d) { d.link_state = 0; })}
        << QStringList{"work_state.init_failed active critical 1", "link_state.lost active critical 0"}
        << QStringList{"vehicle.telemetry.link_state.lost", "vehicle.telemetry.work_state.init_failed"};
}

void TestVehicleAlertController::flightStatus()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, announced);
    QFETCH(QStringList, active);

    VehicleAlertController alerts(nullptr);
    auto item = std::make_shared<RynFlightStatusDataItem>();
    // The lambda takes item by reference on purpose: the connection belongs to the item, and a
    // shared pointer stored in it would keep the item alive for ever.
    connect(item.get(), &RynTeleBaseDataItem::dataChanged, &alerts,
            [&](int role) { alerts.handleTeleDataChanged(item, role); });
    QStringList seen;
    // The set is already updated when a receiver looks.
    connect(&alerts, &VehicleAlertController::alertChanged, this, [&](const VehicleAlert &alert) {
        seen.append(describe(alert));
        bool listed = false;
        for (const auto &a : alerts.activeAlerts())
            listed = listed || a.id == alert.id;
        // An active alert must already be in the set and a cleared one already gone. On a mismatch
        // QCOMPARE marks the test as failed but returns from this lambda alone, so the steps go
        // on.
        QCOMPARE(listed, alert.state == VehicleAlertState::Active);
    });
    // No event loop runs between the steps and the comparison, so announcements have to be emitted
    // before a step returns.
    for (const Step &step : steps)
        step(*item);
    QCOMPARE(seen, announced);
    // Compared as a list, not as a set, so the id order of activeAlerts() is part of the check.
    QStringList ids;
    for (const auto &alert : alerts.activeAlerts())
        ids.append(alert.id);
    QCOMPARE(ids, active);
}

void TestVehicleAlertController::otherChangesEvaluateNothing()
{
    VehicleAlertController alerts(nullptr);
    QSignalSpy changed(&alerts, &VehicleAlertController::alertChanged);
    auto status = std::make_shared<RynFlightStatusDataItem>();
    RynProtoFlightStatusData_t d; // all lost
    // The item is not connected to the controller in this test, so the update alone evaluates
    // nothing.
    status->updateProtoData(d);
    // Three calls that must be ignored: the right item with another role, another kind of item
    // with the right role, and no item at all.
    alerts.handleTeleDataChanged(status, RynTeleBaseDataItem::CustomNameRole);
    alerts.handleTeleDataChanged(std::make_shared<RynAhrsDataItem>(), RynTeleBaseDataItem::ProtoDataRole);
    alerts.handleTeleDataChanged(nullptr, RynTeleBaseDataItem::ProtoDataRole);
    QCOMPARE(changed.size(), 0);
    // The same item with the proto data role does raise alerts. This shows that the silence above
    // came from the role, the item type and the null check, not from harmless data.
    alerts.handleTeleDataChanged(status, RynTeleBaseDataItem::ProtoDataRole);
    QVERIFY(changed.size() > 0);
}

void TestVehicleAlertController::recordsCarryVehicleAndExpectations()
{
    VehicleAlertController alerts(nullptr);
    auto status = std::make_shared<RynFlightStatusDataItem>();
    RynProtoFlightStatusData_t d = healthyFlightStatus();
    d.position_state = 0;
    d.gnss_vdop = 31;
    alerts.setGnssVdopThreshold(2.5f);
    status->updateProtoData(d);
    // Taken after the item was updated and before the controller sees it, so the last check ties
    // the timestamp to the evaluation.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    alerts.handleTeleDataChanged(status, RynTeleBaseDataItem::ProtoDataRole);
    const auto active = alerts.activeAlerts();
    QCOMPARE(active.size(), 2);
    // Id order makes the indexes fixed: gnss_vdop sorts before position_state. A limit alert has a
    // threshold and no expected value, while a state alert names the state it expects.
    QCOMPARE(active.at(0).id, QStringLiteral("vehicle.telemetry.gnss_vdop.high"));
    QCOMPARE(active.at(0).thresholdValue, QStringLiteral("2.5"));
    QCOMPARE(active.at(0).expectedValue, QString());
    QCOMPARE(active.at(1).sourceField, QStringLiteral("position_state"));
    QCOMPARE(active.at(1).expectedValue, QStringLiteral("3"));
    // With no vehicle behind the controller, the record falls back to id 0 and an empty code.
    QCOMPARE(active.at(1).vehicleId, 0);
    QVERIFY(active.at(1).vehicleCode.isEmpty());
    QVERIFY(active.at(1).timestampMs >= before);
}

// A new limit is announced when its text changes, not for a change the text does not show.
void TestVehicleAlertController::thresholdTextDecidesReannouncing()
{
    VehicleAlertController alerts(nullptr);
    QStringList seen;
    connect(&alerts, &VehicleAlertController::alertChanged, this,
            [&](const VehicleAlert &alert) { seen.append(describe(alert)); });
    auto status = std::make_shared<RynFlightStatusDataItem>();
    RynProtoFlightStatusData_t d = healthyFlightStatus();
    d.gnss_hdop = 31;
    status->updateProtoData(d);
    alerts.handleTeleDataChanged(status, RynTeleBaseDataItem::ProtoDataRole);
    // 3.01 is still shown as "3.0" and 3.1 is still above it, so this evaluation stays silent. The
    // data is the same in all four calls, which leaves the limit as the sole cause of a change.
    alerts.setGnssHdopThreshold(3.01f);
    alerts.handleTeleDataChanged(status, RynTeleBaseDataItem::ProtoDataRole);
    // The limit text becomes "2.5", so the running alert is announced again as active.
    alerts.setGnssHdopThreshold(2.5f);
    alerts.handleTeleDataChanged(status, RynTeleBaseDataItem::ProtoDataRole);
    // 3.1 is no longer above 3.5, so the alert is cleared, and the record shows the new limit.
    alerts.setGnssHdopThreshold(3.5f);
    alerts.handleTeleDataChanged(status, RynTeleBaseDataItem::ProtoDataRole);
    QCOMPARE(seen, (QStringList{"gnss_hdop.high active warning 3.1 >3.0", "gnss_hdop.high active warning 3.1 >2.5",
                                "gnss_hdop.high cleared warning 3.1 >3.5"}));
    QVERIFY(alerts.activeAlerts().isEmpty());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file has to be
// included after it because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestVehicleAlertController)
#include "tst_vehiclealertcontroller.moc"
