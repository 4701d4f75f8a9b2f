/*
 * Checks the box that hands out telemetry items by command and elements by id, creating items when
 * first asked for and returning the same objects afterwards. It also checks that operator names
 * reach the reserved item: the names manager holds shared field objects, a test edits them in
 * place, and the manager's refresh signal makes the box apply them.
 */
#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"

#include <QSignalSpy>
#include <QTest>

class TestRynTeleDataItemBox : public QObject
{
    Q_OBJECT
private slots:
    void itemsAreMadeOnceOnDemand();
    void unknownElementMakesAllItems();
    void reservedItemCarriesTheOperatorsNames();
};

void TestRynTeleDataItemBox::itemsAreMadeOnceOnDemand()
{
    RynTeleDataItemBox box;
    // Commands without an item give a null pointer, both for a gap inside the telemetry block
    // (0x26) and for an id beyond it (0x30).
    QVERIFY(!box.getDataItem(0x26));
    QVERIFY(!box.getDataItem(0x30));
    const auto pos = box.getDataItem(0x22);
    QVERIFY(pos);
    QCOMPARE(pos->dataCommand(), short(0x22));
    QCOMPARE(box.getDataItem(0x22), pos);
    // The very element objects of the item, so names applied to it show through.
    QCOMPARE(box.getDataElement(102), pos->dataElementList().at(2));
}

void TestRynTeleDataItemBox::unknownElementMakesAllItems()
{
    RynTeleDataItemBox box;
    // An unused id gives null even after all items have been searched, and the lookups below must
    // still work after such a miss.
    QVERIFY(!box.getDataElement(409));
    QVERIFY(!box.getDataElement(0));
    const auto res = box.getDataItem(0x2F);
    const auto element = box.getDataElement(529);
    QVERIFY(element);
    // Id 529 is the last reserved one (500 + 29). Comparing pointers shows that both ways of
    // asking lead to one object.
    QCOMPARE(element, res->dataElementList().last());
    QCOMPARE(box.getDataElement(1)->name(), QStringLiteral("x轴角速度"));
    QCOMPARE(box.getDataElement(422)->dataCommand(), short(0x25));
}

void TestRynTeleDataItemBox::reservedItemCarriesTheOperatorsNames()
{
    constexpr int kRes5 = RynTeleDataElement::Res0 + 5;
    auto names = std::make_shared<RynCustomNameFieldsConfigManager>();
    // The manager's own field objects: what a load of the operator's names changes.
    const auto fields = names->resTeleFields();
    fields.at(5)->customName = QStringLiteral("Pump pressure");

    RynTeleDataItemBox box;
    box.setCustomNameFieldsConfigManager(names);
    // The reserved item made after the manager came takes its names.
    emit names->resTeleFieldsRefreshed();
    QCOMPARE(box.getDataElement(kRes5)->displayName(), QStringLiteral("Pump pressure"));

    const auto res = box.getDataItem(0x2F);
    QSignalSpy changed(res.get(), &RynTeleBaseDataItem::dataChanged);
    fields.at(5)->customName = QStringLiteral("Tank level");
    // Editing a field tells nobody by itself; the signal is what brings the new name to the item,
    // with one change of the name role.
    emit names->resTeleFieldsRefreshed();
    QCOMPARE(box.getDataElement(kRes5)->displayName(), QStringLiteral("Tank level"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), int(RynTeleBaseDataItem::CustomNameRole));

    // An empty manager keeps the one given before.
    box.setCustomNameFieldsConfigManager(nullptr);
    // The name can go back to res5 only if the box still listens to the first manager, so this
    // also proves that the null call left it connected.
    fields.at(5)->customName.clear();
    emit names->resTeleFieldsRefreshed();
    QCOMPARE(box.getDataElement(kRes5)->displayName(), QStringLiteral("res5"));
}

QTEST_GUILESS_MAIN(TestRynTeleDataItemBox)
#include "tst_rynteledataitembox.moc"
