#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataElement.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include <QHash>
#include <QSet>
#include <QTest>

class TestRynTeleDataElement : public QObject
{
    Q_OBJECT
private slots:
    void displayTextsFallBack();
    void copyIsIndependent();
    void catalogHasFixedIds();
    void catalogSetsAreDisjoint();
};

void TestRynTeleDataElement::displayTextsFallBack()
{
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
    RynTeleDataElement copy = first;
    QCOMPARE(copy.id(), first.id());
    QCOMPARE(copy.unit(), first.unit());
    QCOMPARE(copy.dataCommand(), first.dataCommand());
    QCOMPARE(copy.dataItem(), std::shared_ptr<RynTeleBaseDataItem>(item));
    copy.setValue(QStringLiteral("2.00"));
    QCOMPARE(first.value(), QStringLiteral("1.00"));

    item.reset();
    QVERIFY(!first.dataItem());
}

// The ids are stored in files; ranges per item, ascending within an item, 409 and 410 unused.
void TestRynTeleDataElement::catalogHasFixedIds()
{
    const auto elements = VehicleUtil::createAllTeleDataElements();
    QCOMPARE(elements.size(), 126);

    const QHash<short, QPair<int, int>> ranges = {
        {0x21, {1, 15}}, {0x22, {100, 119}}, {0x23, {200, 215}},
        {0x24, {300, 323}}, {0x25, {400, 422}}, {0x2F, {500, 529}},
    };
    QSet<int> seen;
    int previous = 0;
    for (const auto &element : elements) {
        const int id = element->id();
        QVERIFY2(id > previous, qPrintable(QString::number(id)));
        previous = id;
        QVERIFY(ranges.contains(element->dataCommand()));
        const auto range = ranges.value(element->dataCommand());
        QVERIFY2(id >= range.first && id <= range.second, qPrintable(QString::number(id)));
        QVERIFY(!element->name().isEmpty());
        QVERIFY(element->value().isEmpty());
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
    const auto first = VehicleUtil::createAllTeleDataItems();
    const auto second = VehicleUtil::createAllTeleDataItems();
    QCOMPARE(first.size(), 6);
    const QList<short> commands = {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F};
    for (int i = 0; i < first.size(); ++i) {
        QCOMPARE(first.at(i)->dataCommand(), commands.at(i));
        QVERIFY(first.at(i) != second.at(i));
        QVERIFY(first.at(i)->dataElementList().first() != second.at(i)->dataElementList().first());
        QCOMPARE(first.at(i)->selfPointer(), first.at(i));
        QVERIFY(!first.at(i)->parent());
    }
}

QTEST_GUILESS_MAIN(TestRynTeleDataElement)
#include "tst_rynteledataelement.moc"
