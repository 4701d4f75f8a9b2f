/*
 * Checks the telemetry element, which keeps a number or a text and produces value, display and
 * record texts from it, and the catalog that creates all elements and items. The number tests use
 * Qt's own conversion as the reference, first on chosen edge cases and then on a large repeatable
 * random set. Other tests switch one element between its setters in a fixed order, because the
 * outcome depends on which setter came last and on whether the figure lies in its physical range.
 */
#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include <QHash>
#include <QSet>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

Q_DECLARE_METATYPE(VehicleFigureLimits::Kind)

class TestRynTeleDataElement : public QObject
{
    Q_OBJECT
private slots:
    void displayTextsFallBack();
    void copyIsIndependent();
    void catalogHasFixedIds();
    void catalogSetsAreDisjoint();
    void numberTexts_data();
    void numberTexts();
    void numberTextsOverRandomValues();
    void textsFollowTheLastSetter();
    void physicalRanges_data();
    void physicalRanges();
};

void TestRynTeleDataElement::displayTextsFallBack()
{
    // Display value and display name each fall back to the plain one while unset. The display name
    // can be cleared again with an empty text, which brings the built-in name back.
    RynTeleDataElement element(RynTeleDataElement::FlightMode, QStringLiteral("飞行模式"), QString(), QString(), 0x25);
    QCOMPARE(element.displayValue(), QString());
    QCOMPARE(element.displayName(), QStringLiteral("飞行模式"));

    element.setValue(QStringLiteral("12"));
    QCOMPARE(element.displayValue(), QStringLiteral("12"));
    element.setDisplayValue(QStringLiteral("自动模式"));
    QCOMPARE(element.displayValue(), QStringLiteral("自动模式"));

    element.setDisplayName(QStringLiteral("模式"));
    QCOMPARE(element.displayName(), QStringLiteral("模式"));
    QCOMPARE(element.name(), QStringLiteral("飞行模式"));
    element.setDisplayName(QString());
    QCOMPARE(element.displayName(), QStringLiteral("飞行模式"));

    // A default element has id 0 and command -1, neither of which occurs in the catalog, so it
    // can't be mistaken for a real one.
    const RynTeleDataElement empty;
    QCOMPARE(int(empty.id()), 0);
    QCOMPARE(empty.dataCommand(), short(-1));
}

void TestRynTeleDataElement::copyIsIndependent()
{
    auto item = std::make_shared<RynAhrsDataItem>();
    RynTeleDataElement first(RynTeleDataElement::AhrsRoll, QStringLiteral("滚转角"), QStringLiteral("1.00"),
                             QStringLiteral("°"), 0x21);
    first.setDataItem(item);
    // The copy takes the link to the same data item but has its own value, so changing it must not
    // reach the original.
    RynTeleDataElement copy = first;
    QCOMPARE(copy.id(), first.id());
    QCOMPARE(copy.unit(), first.unit());
    QCOMPARE(copy.dataCommand(), first.dataCommand());
    QCOMPARE(copy.dataItem(), std::shared_ptr<RynTeleBaseDataItem>(item));
    copy.setValue(QStringLiteral("2.00"));
    QCOMPARE(first.value(), QStringLiteral("1.00"));

    // Both elements still exist here, yet the item is gone: an element must not keep its item
    // alive. An owning link would form a cycle, since the item holds its elements.
    item.reset();
    QVERIFY(!first.dataItem());
}

// The ids are stored in files; ranges per item, ascending within an item, 409 and 410 unused.
void TestRynTeleDataElement::catalogHasFixedIds()
{
    const auto elements = VehicleUtil::createAllTeleDataElements();
    // The ranges below span 15 + 20 + 16 + 24 + 23 + 30 = 128 ids; without the two unused ones 126
    // remain. A new element has to change this count and its range together.
    QCOMPARE(elements.size(), 126);

    const QHash<short, QPair<int, int>> ranges = {
        {0x21, {1, 15}},    {0x22, {100, 119}}, {0x23, {200, 215}},
        {0x24, {300, 323}}, {0x25, {400, 422}}, {0x2F, {500, 529}},
    };
    QSet<int> seen;
    int previous = 0;
    for (const auto &element : elements) {
        const int id = element->id();
        // Strictly ascending ids also rule out duplicates, within an item and across items.
        QVERIFY2(id > previous, qPrintable(QString::number(id)));
        previous = id;
        QVERIFY(ranges.contains(element->dataCommand()));
        const auto range = ranges.value(element->dataCommand());
        QVERIFY2(id >= range.first && id <= range.second, qPrintable(QString::number(id)));
        QVERIFY(!element->name().isEmpty());
        QVERIFY(element->value().isEmpty());
        // Elements from this call stand alone and belong to no item, unlike those reached through
        // createAllTeleDataItems.
        QVERIFY(!element->dataItem());
        seen.insert(id);
    }
    QVERIFY(!seen.contains(409));
    QVERIFY(!seen.contains(410));
    QCOMPARE(elements.at(14)->name(), QStringLiteral("预留"));
    QCOMPARE(elements.at(3)->unit(), QStringLiteral("m/s^2"));
    QCOMPARE(elements.last()->name(), QStringLiteral("res29"));
}

void TestRynTeleDataElement::catalogSetsAreDisjoint()
{
    // Two calls must share neither items nor elements, or a value written for one set would appear
    // in the other.
    const auto first = VehicleUtil::createAllTeleDataItems();
    const auto second = VehicleUtil::createAllTeleDataItems();
    QCOMPARE(first.size(), 6);
    const QList<short> commands = {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F};
    for (int i = 0; i < first.size(); ++i) {
        QCOMPARE(first.at(i)->dataCommand(), commands.at(i));
        QVERIFY(first.at(i) != second.at(i));
        QVERIFY(first.at(i)->dataElementList().first() != second.at(i)->dataElementList().first());
        // The item has to hand out the shared pointer that already owns it; a second, separate
        // owner would delete it twice.
        QCOMPARE(first.at(i)->selfPointer(), first.at(i));
        // A QObject parent would delete its children itself, in conflict with the shared pointer,
        // so the items must have none.
        QVERIFY(!first.at(i)->parent());
    }
}

void TestRynTeleDataElement::physicalRanges_data()
{
    using Kind = VehicleFigureLimits::Kind;
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("known");
    // The limits themselves count as known: 90 passes and the next row, slightly above it, fails.
    QTest::newRow("latitude at the pole") << Kind::Latitude << 90.0 << true;
    QTest::newRow("latitude past the pole") << Kind::Latitude << 90.0000001 << false;
    QTest::newRow("longitude at the date line") << Kind::Longitude << -180.0 << true;
    // The odd figures in these rows are the ends of integer types after scaling: -2147483648 /
    // 10^7 here, then -32768 / 100 for tilt, -32768 / 10 for heading, 2147483647 / 100 for
    // altitude and 65535 / 10 for supply.
    QTest::newRow("longitude of the largest wire number") << Kind::Longitude << -214.7483648 << false;
    QTest::newRow("roll upside down") << Kind::Tilt << 180.0 << true;
    QTest::newRow("roll of the smallest wire number") << Kind::Tilt << -327.68 << false;
    QTest::newRow("heading of a full turn") << Kind::Heading << -360.0 << true;
    QTest::newRow("yaw of the smallest wire number") << Kind::Heading << -3276.8 << false;
    QTest::newRow("altitude of the largest wire number") << Kind::Altitude << 21474836.47 << false;
    QTest::newRow("below sea level") << Kind::Altitude << -400.0 << true;
    QTest::newRow("supply of the largest wire number") << Kind::SupplyVoltage << 6553.5 << false;
    QTest::newRow("negative supply") << Kind::SupplyVoltage << -0.1 << false;
    // NaN compares false with any limit, so a check written as "below the minimum or above the
    // maximum" would let it through.
    QTest::newRow("nan") << Kind::Speed << double(NAN) << false;
    QTest::newRow("no range") << Kind::None << 1e300 << true;
}

void TestRynTeleDataElement::physicalRanges()
{
    QFETCH(VehicleFigureLimits::Kind, kind);
    QFETCH(double, value);
    QFETCH(bool, known);

    RynTeleDataElement element(RynTeleDataElement::PosLat, QStringLiteral("纬度"), QString(), QString(), 0x22);
    element.setRangeKind(kind);
    // An element without a figure is neither known nor out of range, so the two getters are not
    // simply opposites until something is written.
    QVERIFY(!element.known()); // nothing written yet
    QVERIFY(!element.outOfRange());
    // The range is judged on the number itself and not on its rounded text: 90.0000001 would print
    // as 90.00 with two decimals but must still be out of range.
    element.setFixedNumber(value, 2);
    QCOMPARE(element.known(), known);
    QCOMPARE(element.outOfRange(), !known);
    const QString sent = QString::number(value, 'f', 2);
    // Out of range, both readable texts become dashes; only the recorded text further down still
    // gives the figure.
    QCOMPARE(element.displayValue(), known ? sent : QStringLiteral("--"));
    QCOMPARE(element.value(), known ? sent : QStringLiteral("--"));
    // The record keeps what was sent either way.
    QByteArray row;
    element.appendRecordedValueUtf8(row);
    QCOMPARE(QString::fromUtf8(row), sent);

    // A figure within range again is shown again; a text has no range.
    element.setIntegerNumber(1);
    QVERIFY(element.known());
    QCOMPARE(element.displayValue(), QStringLiteral("1"));
    element.setFixedNumber(value, 2);
    // The text follows a figure that may be out of range, so this also shows that setting a text
    // clears that state.
    element.setValue(QStringLiteral("x"));
    QVERIFY(element.known());
}

// The test bodies further down belong to the same class. The macro and the moc include need only
// its declaration, so they may stand before them.
QTEST_GUILESS_MAIN(TestRynTeleDataElement)
#include "tst_rynteledataelement.moc"

// A number kept by the element reads back, through every way of reading it, as the text Qt's own
// conversion gives it: halves away from zero, a sign on negatives that round to zero but none on
// -0, and the texts of NaN and infinities.
void TestRynTeleDataElement::numberTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    // 0.125 and 2.25 are exact in binary and therefore real ties, which read 0.13 and 2.3.
    // Rounding halves to even would give 0.12 and 2.2.
    QTest::newRow("tie, 2 decimals") << 0.125 << 2;
    QTest::newRow("tie, 1 decimal") << 2.25 << 1;
    QTest::newRow("negative tie") << -2.25 << 1;
    QTest::newRow("float widened") << double(0.1f) << 2;
    QTest::newRow("latitude") << 31.123456789 << 8;
    // The nearest double to 9.995 lies slightly below it, so the right text is 9.99. Multiplying
    // by 100 before rounding can lose that difference and give 10.00.
    QTest::newRow("below the tie") << 9.995 << 2;
    QTest::newRow("negative to zero") << -0.001 << 2;
    QTest::newRow("negative zero") << -0.0 << 1;
    QTest::newRow("smallest subnormal") << -5e-324 << 8;
    // Rounding 999.96 carries through all the digits and gives 1000.0, one digit more than the
    // whole part had.
    QTest::newRow("carry into a new digit") << 999.96 << 1;
    // 1.5e19 exceeds the signed 64-bit maximum of about 9.22e18, so a whole part held in such an
    // integer would overflow.
    QTest::newRow("large") << 1.5e19 << 2;
    QTest::newRow("beyond the fast path") << 1e300 << 1;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 2;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 1;
    QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << 8;
}

void TestRynTeleDataElement::numberTexts()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    const QString expected = QString::number(value, 'f', decimals);

    RynTeleDataElement element(RynTeleDataElement::AhrsRoll, QStringLiteral("滚转角"), QString(), QString(), 0x21);
    element.setFixedNumber(value, decimals);
    // The row already holds text, which shows that the element appends to the buffer and does not
    // replace it.
    QByteArray row("cells\t");
    // The record text is read before value() is first called, so it can't depend on a text that an
    // earlier read produced.
    element.appendRecordedValueUtf8(row);
    QCOMPARE(QString::fromUtf8(row), QStringLiteral("cells\t") + expected);
    QCOMPARE(element.value(), expected);
    QCOMPARE(element.displayValue(), expected);

    const qlonglong integer = qlonglong(std::isfinite(value) && std::fabs(value) < 1e18 ? value * 100 : -321);
    // The integer replaces the fixed number in the same element, and its text must have no
    // decimals left from before: 31.123456789 becomes 3112.
    element.setIntegerNumber(integer);
    QCOMPARE(element.value(), QString::number(integer));
}

void TestRynTeleDataElement::numberTextsOverRandomValues()
{
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 random(20261218);
    int compared = 0;
    for (int i = 0; i < 60000; ++i) {
        const std::uint64_t bits = random();
        double value = 0;
        // Four kinds of number take turns, 15000 of each, because no single kind reaches all the
        // rounding cases.
        switch (i % 4) {
        case 0: { // a float from the wire, widened
            float single = 0;
            const auto low = std::uint32_t(bits);
            std::memcpy(&single, &low, sizeof single);
            value = single;
            break;
        }
        // Raw bit patterns cover the whole exponent range, including NaN, infinities and
        // subnormals.
        case 1: std::memcpy(&value, &bits, sizeof value); break;
        // The top four bits choose a divisor from 1 to 32768, always a power of two, so the
        // quotient is exact and real ties occur, such as 1 / 8 = 0.125 with two decimals.
        case 2: value = double(qint64(bits % 2000001) - 1000000) / double(1 << (bits >> 60)); break;
        // Multiples of 0.1 are mostly not exact in binary and fall just beside the short decimal
        // that a reader would expect.
        default: value = double(qint64(bits % 20000001) - 10000000) * 0.1; break;
        }
        for (const int decimals : {1, 2, 8}) {
            char text[RynTeleDataElement::kFixedTextCapacity];
            // A negative length means that writeFixed declined the number and the buffer must not
            // be read. Otherwise the length marks the end of the text, which is why it is passed
            // on below.
            const int length = RynTeleDataElement::writeFixed(value, decimals, text);
            if (length < 0)
                continue;
            ++compared;
            const QString expected = QString::number(value, 'f', decimals);
            if (QString::fromLatin1(text, length) != expected)
                QFAIL(qPrintable(QStringLiteral("%1 with %2 decimals: %3, not %4")
                                     .arg(value, 0, 'g', 17)
                                     .arg(decimals)
                                     .arg(QString::fromLatin1(text, length), expected)));
        }
    }
    // Of the 180000 attempts more than two thirds must have been compared. Without this bound a
    // writeFixed that declined nearly everything would pass.
    QVERIFY(compared > 120000); // random bit patterns beyond 2^63 are left to Qt
}

// Names one code and gives an empty text for the others, which is how the element learns that it
// has to show the code itself.
static QString codeName(qlonglong code)
{
    return code == 3 ? QStringLiteral("自动模式") : QString();
}

void TestRynTeleDataElement::textsFollowTheLastSetter()
{
    RynTeleDataElement element(RynTeleDataElement::FlightMode, QStringLiteral("飞行模式"), QString(), QString(), 0x25);
    // For a code, value() keeps the number while the display and the record both take the name, so
    // the recorded cell is a text here.
    element.setCodeNumber(3, &codeName);
    QCOMPARE(element.value(), QStringLiteral("3"));
    QCOMPARE(element.displayValue(), QStringLiteral("自动模式"));
    QByteArray row;
    element.appendRecordedValueUtf8(row);
    QCOMPARE(row, QStringLiteral("自动模式").toUtf8());
    // A code without a name shows the code.
    element.setCodeNumber(12, &codeName);
    QCOMPARE(element.displayValue(), QStringLiteral("12"));
    row.clear();
    element.appendRecordedValueUtf8(row);
    QCOMPARE(row, QByteArray("12"));

    // A text set afterwards wins over the kept number, and a number set afterwards over the text.
    element.setValue(QStringLiteral("text"));
    QCOMPARE(element.value(), QStringLiteral("text"));
    element.setFixedNumber(1.5, 2);
    // A display text set after a number changes the display alone; value() still comes from the
    // number.
    element.setDisplayValue(QStringLiteral("shown"));
    QCOMPARE(element.value(), QStringLiteral("1.50"));
    QCOMPARE(element.displayValue(), QStringLiteral("shown"));

    // The same number again after a text keeps the text current.
    element.setValue(QStringLiteral("again"));
    // The number equals the one kept before the text, so a setter that returned early on an
    // unchanged number would wrongly leave "again" in place.
    element.setFixedNumber(1.5, 2);
    QCOMPARE(element.value(), QStringLiteral("1.50"));

    // A copy made before the text was written writes the same text and stays apart.
    element.setFixedNumber(-7.25, 1);
    RynTeleDataElement copy = element;
    copy.setFixedNumber(8, 1);
    QCOMPARE(element.value(), QStringLiteral("-7.3"));
    QCOMPARE(copy.value(), QStringLiteral("8.0"));
}
