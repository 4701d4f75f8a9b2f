/*
 * Checks the behaviour that the telemetry items share: empty texts before the first record,
 * operator names applied by element id, number formatting, and merging of the comprehensive
 * record. Protocol structs are filled by hand and given to an item, and the results are read back
 * through its elements and its plain getters. Signal spies count dataChanged and read its first
 * argument, which separates a change of values (0) from a change of names (1).
 */
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynRcDataItem.h"
#include "VelmoraCore/telemetry/RynTargetStabilizeDataItem.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"

#include <QSignalSpy>
#include <QTest>

#include <vector>

namespace {

using Fields = std::vector<std::shared_ptr<RynCustomNameField>>;

// Builds a field whose built-in name is the same in every row, so a match can come only from the
// eid, which is a text and may fail to parse as a number.
std::shared_ptr<RynCustomNameField> field(const QString &eid, const QString &customName)
{
    auto f = std::make_shared<RynCustomNameField>();
    f->eid = eid;
    f->name = QStringLiteral("res");
    f->customName = customName;
    return f;
}

// Collects the first argument of each recorded signal as text, so that one comparison checks both
// the number of signals and their roles.
QStringList roles(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out.append(args.first().toString());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Fields)

class TestRynTeleBaseDataItem : public QObject
{
    Q_OBJECT
private slots:
    void freshItemIsEmpty();
    void customNames_data();
    void customNames();
    void valueTexts();
    void comprehensiveKeepsWhatItLacks();
    void motorBounds();
};

void TestRynTeleBaseDataItem::freshItemIsEmpty()
{
    RynRcDataItem rc;
    // The 24 elements take ids 300 to 323, and the 16 motors are the last of them: motor index 0
    // has id 308 and index 15 is named as motor 16.
    QCOMPARE(rc.dataElementList().size(), 24);
    QCOMPARE(rc.motorOutputElement(15)->name(), QStringLiteral("电机16"));
    QCOMPARE(int(rc.motorOutputElement(0)->id()), 308);
    // Before any record the elements show nothing, while the plain getters below already answer
    // zero. A caller of a getter therefore can't tell a missing record from a real zero.
    for (const auto &element : rc.dataElementList())
        QVERIFY(element->displayValue().isEmpty());
    QCOMPARE(rc.rcAux3(), quint16(0));
    RynPosDataItem pos;
    QCOMPARE(pos.lat(), 0.0);
    QCOMPARE(pos.dataCommand(), short(0x22));
}

void TestRynTeleBaseDataItem::customNames_data()
{
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<int>("emits");
    QTest::addColumn<QString>("res5Name");

    // Id 505 is the reserved block's first id, 500, plus 5, hence element 5.
    QTest::newRow("matching id renames") << Fields{field("505", "电流")} << 1 << "电流";
    QTest::newRow("eid not a number") << Fields{field("abc", "电流")} << 0 << "res5";
    // Id 10 is a valid element id, but it belongs to the item of command 0x21, so this item must
    // neither rename anything nor signal.
    QTest::newRow("id of another item") << Fields{field("10", "电流")} << 0 << "res5";
    QTest::newRow("null field skipped") << Fields{nullptr, field("505", "电流")} << 1 << "电流";
    // An empty custom name is still a match: it signals, and the display name falls back to the
    // built-in one.
    QTest::newRow("empty name restores built-in") << Fields{field("505", "")} << 1 << "res5";
}

void TestRynTeleBaseDataItem::customNames()
{
    QFETCH(Fields, fields);
    QFETCH(int, emits);
    QFETCH(QString, res5Name);

    auto item = std::make_shared<RynTeleResDataItem>();
    QSignalSpy changed(item.get(), &RynTeleBaseDataItem::dataChanged);
    item->setCustomNameFields(fields);
    QCOMPARE(changed.size(), emits);
    // The first signal may be read only where one is expected, since the spy's list is empty in
    // the other rows.
    if (emits)
        QCOMPARE(changed.first().first().toInt(), 1);
    const auto res5 = item->dataElementList().at(5);
    QCOMPARE(res5->displayName(), res5Name);
    // Only the display name changes; name() keeps the built-in text, which is what makes restoring
    // it possible.
    QCOMPARE(res5->name(), QStringLiteral("res5"));

    // Applying the same names again still tells the views.
    item->setCustomNameFields(fields);
    QCOMPARE(changed.size(), 2 * emits);
}

void TestRynTeleBaseDataItem::valueTexts()
{
    RynAhrsDataItem ahrs;
    QSignalSpy ahrsChanged(&ahrs, &RynTeleBaseDataItem::dataChanged);
    RynProtoAhrsData_t a;
    a.yaw = -12.3f;
    a.mag_yaw = 278.9f;
    a.pres_alt = -45.6f;
    a.res0 = -321;
    a.mag_x = -7;
    ahrs.updateProtoData(a);
    QCOMPARE(roles(ahrsChanged), QStringList{"0"});
    QCOMPARE(ahrs.yawElement()->value(), QStringLiteral("-12.3"));
    QCOMPARE(ahrs.magYawElement()->value(), QStringLiteral("278.9"));
    QCOMPARE(ahrs.presAltElement()->value(), QStringLiteral("-45.6"));
    QCOMPARE(ahrs.res0Element()->value(), QStringLiteral("-321"));
    QCOMPARE(ahrs.mxElement()->value(), QStringLiteral("-7"));
    // This field was never set, yet it reads 0.00 and not an empty text: a record writes all its
    // numbers, zeros included.
    QCOMPARE(ahrs.gxElement()->value(), QStringLiteral("0.00"));

    // This path replaces roll, pitch and yaw and leaves the magnetic yaw from the earlier record.
    // Yaw is rounded but not wrapped, so 359.96 reads 360.0 and not 0.0.
    ahrs.updateFromStatus(1.234f, -5.678f, 359.96f);
    QCOMPARE(roles(ahrsChanged), (QStringList{"0", "0"}));
    QCOMPARE(ahrs.rollElement()->value(), QStringLiteral("1.23"));
    QCOMPARE(ahrs.pitchElement()->value(), QStringLiteral("-5.68"));
    QCOMPARE(ahrs.yawElement()->value(), QStringLiteral("360.0"));
    QCOMPARE(ahrs.magYawElement()->value(), QStringLiteral("278.9"));

    RynPosDataItem pos;
    RynProtoPosData_t p;
    p.lat = 31.123456789;
    p.rtk_sat_num = 200;
    pos.updateProtoData(p);
    // Latitude keeps eight decimals, so 31.123456789 rounds up in the last place to 31.12345679.
    QCOMPARE(pos.latElement()->value(), QStringLiteral("31.12345679"));
    QCOMPARE(pos.rtkSatNumElement()->value(), QStringLiteral("200"));

    RynTeleResDataItem res;
    RynProtoResData_t r;
    r.res5 = -0.5f;
    r.res29 = 12345.678f;
    res.updateProtoData(r);
    QCOMPARE(res.dataElementList().at(5)->value(), QStringLiteral("-0.50"));
    QCOMPARE(res.dataElementList().at(29)->value(), QStringLiteral("12345.68"));
    QCOMPARE(res.dataElementList().at(0)->value(), QStringLiteral("0.00"));
}

// The comprehensive record carries a digest; what it lacks keeps its last value.
void TestRynTeleBaseDataItem::comprehensiveKeepsWhatItLacks()
{
    RynRcDataItem rc;
    RynProtoRCData_t frame;
    frame.aux1 = 1111;
    // Each motor gets its own number, so a kept output can be told from an overwritten or shifted
    // one.
    for (int i = 0; i < 16; ++i)
        frame.motor_out[i] = quint16(1000 + i);
    rc.updateProtoData(frame);

    RynProtoComprehensiveData_t digest;
    digest.aileron = 1600;
    // The digest carries ten motor outputs. Index 9 is the last to take 1500, and index 10 must
    // keep 1010 from the frame.
    for (int i = 0; i < 10; ++i)
        digest.motor_out[i] = 1500;
    // The spy starts after the full frame, so the count covers the digest alone.
    QSignalSpy changed(&rc, &RynTeleBaseDataItem::dataChanged);
    rc.updateFromComprehensiveData(digest);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rc.rcAilElement()->value(), QStringLiteral("1600"));
    QCOMPARE(rc.motorOutputElement(9)->value(), QStringLiteral("1500"));
    QCOMPARE(rc.motorOutputElement(10)->value(), QStringLiteral("1010"));
    QCOMPARE(rc.motorOutput(15), quint16(1015));
    QCOMPARE(rc.rcAux1Element()->value(), QStringLiteral("1111"));

    RynTargetStabilizeDataItem target;
    RynProtoTargetStabilizeData_t t;
    t.target_roll_rate = 4.5f;
    target.updateProtoData(t);
    // The same digest is reused for the next two items; each must take its own fields from it and
    // leave what it set from its own record, such as the roll rate here and the home latitude
    // below.
    digest.target_yaw = 181.24f;
    target.updateFromComprehensiveData(digest);
    QCOMPARE(target.targetYawElement()->value(), QStringLiteral("181.2"));
    QCOMPARE(target.targetGyroxElement()->value(), QStringLiteral("4.5"));

    RynPosDataItem pos;
    RynProtoPosData_t p;
    p.home_lat = 30.5;
    p.rtk_yaw = 12.5f;
    pos.updateProtoData(p);
    digest.lat = 30.25;
    pos.updateFromComprehensiveData(digest);
    QCOMPARE(pos.homeLatElement()->value(), QStringLiteral("30.50000000"));
    QCOMPARE(pos.latElement()->value(), QStringLiteral("30.25000000"));
    QCOMPARE(pos.rtkYawElement()->value(), QStringLiteral("12.5"));
}

void TestRynTeleBaseDataItem::motorBounds()
{
    // Valid motor indexes are 0 to 15. Both sides just outside are tried: the number getter
    // answers 0 and the element getter a null pointer, so callers have to check the pointer before
    // use.
    RynRcDataItem rc;
    RynProtoRCData_t frame;
    frame.motor_out[0] = 7;
    rc.updateProtoData(frame);
    QCOMPARE(rc.motorOutput(0), quint16(7));
    QCOMPARE(rc.motorOutput(16), quint16(0));
    QCOMPARE(rc.motorOutput(-1), quint16(0));
    QVERIFY(!rc.motorOutputElement(16));
    QVERIFY(!rc.motorOutputElement(-1));
}

QTEST_GUILESS_MAIN(TestRynTeleBaseDataItem)
#include "tst_ryntelebasedataitem.moc"
