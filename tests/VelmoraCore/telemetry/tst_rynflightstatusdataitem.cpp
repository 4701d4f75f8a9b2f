/*
 * Checks how a flight status item turns the raw fields of a record into a value and a display
 * text. Each table row carries a function that sets one field and one that picks the element to
 * read, so a single test body serves all the fields. Two further tests feed the shorter
 * comprehensive record, before and after a full frame, to fix which fields it may overwrite and
 * that it never counts as a full frame.
 */
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {
using Setter = std::function<void(RynProtoFlightStatusData_t &)>;
using ElementOf = std::function<std::shared_ptr<RynTeleDataElement>(const RynFlightStatusDataItem &)>;
} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace. Without
// it the functions could not be table columns.
Q_DECLARE_METATYPE(Setter)
Q_DECLARE_METATYPE(ElementOf)

class TestRynFlightStatusDataItem : public QObject
{
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void comprehensiveBeforeFrame();
    void comprehensiveAfterFrameKeepsFrameFields();
};

void TestRynFlightStatusDataItem::texts_data()
{
    QTest::addColumn<Setter>("set");
    QTest::addColumn<ElementOf>("element");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("displayValue");

    const ElementOf mode = &RynFlightStatusDataItem::flightModeElement;
    const ElementOf state = &RynFlightStatusDataItem::flightStateElement;
    const ElementOf position = &RynFlightStatusDataItem::positionStateElement;
    const ElementOf battery = &RynFlightStatusDataItem::batteryStateElement;
    const ElementOf work = &RynFlightStatusDataItem::workStateElement;
    const ElementOf total = &RynFlightStatusDataItem::totalFlightTimeElement;
    const ElementOf hdop = &RynFlightStatusDataItem::gnssHdopElement;
    const ElementOf check = &RynFlightStatusDataItem::takeoffCheckElement;

    QTest::newRow("mode 3") << Setter([](auto &d) { d.flight_mode = 3; }) << mode << "3"
                            << "自动模式";
    QTest::newRow("mode 11") << Setter([](auto &d) { d.flight_mode = 11; }) << mode << "11"
                             << "跟随模式";
    // A code without a name must show its number rather than an empty text, so an unexpected code
    // stays readable.
    QTest::newRow("mode 12 has no text") << Setter([](auto &d) { d.flight_mode = 12; }) << mode << "12"
                                         << "12";
    QTest::newRow("state 3") << Setter([](auto &d) { d.flight_state = 3; }) << state << "3"
                             << "航行中";
    QTest::newRow("state 7 has no text") << Setter([](auto &d) { d.flight_state = 7; }) << state << "7"
                                         << "7";
    QTest::newRow("position 3") << Setter([](auto &d) { d.position_state = 3; }) << position << "3"
                                << "RTK差分";
    QTest::newRow("battery 2") << Setter([](auto &d) { d.battery_state = 2; }) << battery << "2"
                               << "电池严重低电压";
    QTest::newRow("battery 3 has no text") << Setter([](auto &d) { d.battery_state = 3; }) << battery << "3"
                                           << "3";
    // The setter does nothing, so this row relies on a new record starting with a work state of 0.
    QTest::newRow("work 0 has no text") << Setter([](auto &) {}) << work << "0"
                                        << "0";
    QTest::newRow("work 5") << Setter([](auto &d) { d.work_state = 5; }) << work << "5"
                            << "飞行中";
    QTest::newRow("heading 1") << Setter([](auto &d) { d.heading_state = 1; })
                               << ElementOf(&RynFlightStatusDataItem::headingStateElement) << "1"
                               << "已定向";
    // One decimal is kept: 24.56 reads 24.6 in both texts.
    QTest::newRow("voltage") << Setter([](auto &d) { d.fc_voltage = 24.56f; })
                             << ElementOf(&RynFlightStatusDataItem::fcuVolElement) << "24.6"
                             << "24.6";
    // The field counts tenths, so 15 reads 1.5, and the value is already scaled, unlike the codes
    // above.
    QTest::newRow("hdop 15") << Setter([](auto &d) { d.gnss_hdop = 15; }) << hdop << "1.5"
                             << "1.5";
    QTest::newRow("hdop 0") << Setter([](auto &) {}) << hdop << "0.0"
                            << "0.0";
    // The value keeps the plain seconds while the display text splits them into hours, minutes and
    // seconds.
    QTest::newRow("one hour") << Setter([](auto &d) { d.total_flight_time = 3600; }) << total << "3600"
                              << "1:00:00";
    QTest::newRow("100 hours") << Setter([](auto &d) { d.total_flight_time = 360000; }) << total << "360000"
                               << "100:00:00";
    // The largest 32-bit count must neither turn negative nor wrap into days: 1193046 hours take
    // 4294965600 s, and the remaining 1695 s are 28 min 15 s.
    QTest::newRow("longest time") << Setter([](auto &d) { d.total_flight_time = 0xFFFFFFFFu; }) << total << "4294967295"
                                  << "1193046:28:15";
    QTest::newRow("59 s") << Setter([](auto &d) { d.total_flight_time = 59; }) << total << "59"
                          << "0:00:59";
    QTest::newRow("current 120 s") << Setter([](auto &d) { d.current_flight_time = 120; })
                                   << ElementOf(&RynFlightStatusDataItem::currentFlightTimeElement) << "120"
                                   << "0:02:00";
    QTest::newRow("surplus 900 s") << Setter([](auto &d) { d.surplus_flight_time = 900; })
                                   << ElementOf(&RynFlightStatusDataItem::surplusFlightTimeElement) << "900"
                                   << "0:15:00";
    // The seven parts follow bits 0 to 6. Bit 0 is inverted against the rest: clear means takeoff
    // is allowed, while for the others set means good. 0x42 has bits 1 and 6 set, so the IMU and
    // the battery are good and the four between them are not.
    QTest::newRow("check 0x42") << Setter([](auto &d) { d.takeoff_check = 0x42; }) << check << "66"
                                << "允许起飞；IMU正常；方向角异常；遥控器丢失；GNSS丢失；定向信号丢失；电池正常";
    // Bits 7 to 15 are set here but add nothing to the display text; the value still shows the
    // whole word, 65409. Bit 0 is set as well, which forbids takeoff.
    QTest::newRow("check high bits hidden")
        << Setter([](auto &d) { d.takeoff_check = 0xFF81; }) << check << "65409"
        << "禁止起飞；IMU异常；方向角异常；遥控器丢失；GNSS丢失；定向信号丢失；电池异常";
    QTest::newRow("gnss word") << Setter([](auto &d) { d.gnss_pos_state = 0xBEEF; })
                               << ElementOf(&RynFlightStatusDataItem::gnssPositionStateElement) << "48879"
                               << "48879";
}

void TestRynFlightStatusDataItem::texts()
{
    QFETCH(Setter, set);
    QFETCH(ElementOf, element);
    QFETCH(QString, value);
    QFETCH(QString, displayValue);

    RynFlightStatusDataItem item;
    // The spy has to be connected before the update, or the one signal expected below would be
    // missed.
    QSignalSpy changed(&item, &RynTeleBaseDataItem::dataChanged);
    RynProtoFlightStatusData_t data;
    set(data);
    item.updateProtoData(data);
    // One record gives one signal however many fields it fills, so views refresh once per frame.
    QCOMPARE(changed.size(), 1);
    QVERIFY(item.hasFlightStatusFrameData());
    QCOMPARE(element(item)->value(), value);
    QCOMPARE(element(item)->displayValue(), displayValue);
}

void TestRynFlightStatusDataItem::comprehensiveBeforeFrame()
{
    // No full frame has arrived, so the texts must come from the digest, yet
    // hasFlightStatusFrameData must stay false.
    RynFlightStatusDataItem item;
    RynProtoComprehensiveData_t digest;
    digest.flight_mode = 5;
    digest.link_state = 1;
    digest.battery_state = 1;
    item.updateFromComprehensiveData(digest);
    QVERIFY(!item.hasFlightStatusFrameData());
    QCOMPARE(item.flightModeElement()->displayValue(), QStringLiteral("定点模式"));
    QCOMPARE(item.linkStateElement()->displayValue(), QStringLiteral("链路正常"));
    QCOMPARE(item.batteryStateElement()->displayValue(), QStringLiteral("电池低电压"));
    // The takeoff word is still 0: bit 0 clear reads as allowed and the six clear bits after it
    // read as faults. The battery part comes from this word and not from the battery state set
    // above.
    QCOMPARE(item.takeoffCheckElement()->displayValue(),
             QStringLiteral("允许起飞；IMU异常；方向角异常；遥控器丢失；GNSS丢失；定向信号丢失；电池异常"));
    QCOMPARE(item.totalFlightTimeElement()->displayValue(), QStringLiteral("0:00:00"));
}

void TestRynFlightStatusDataItem::comprehensiveAfterFrameKeepsFrameFields()
{
    RynFlightStatusDataItem item;
    RynProtoFlightStatusData_t data;
    data.imu_state = 0x27;
    data.total_flight_time = 61;
    data.link_state = 1;
    item.updateProtoData(data);
    // The digest arrives second and sets the link to 0. The link must follow it, while the IMU
    // byte and the total time, which come from the frame, must survive: 61 s still reads 0:01:01.
    RynProtoComprehensiveData_t digest;
    digest.link_state = 0;
    item.updateFromComprehensiveData(digest);
    QVERIFY(item.hasFlightStatusFrameData());
    QCOMPARE(item.imuSensorState(), quint8(0x27));
    QCOMPARE(item.totalFlightTimeElement()->displayValue(), QStringLiteral("0:01:01"));
    QCOMPARE(item.linkStateElement()->displayValue(), QStringLiteral("链路丢失"));
}

QTEST_GUILESS_MAIN(TestRynFlightStatusDataItem)
#include "tst_rynflightstatusdataitem.moc"
