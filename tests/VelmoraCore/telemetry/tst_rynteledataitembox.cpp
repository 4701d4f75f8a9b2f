#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"

#include <QTest>

class TestRynTeleDataItemBox : public QObject
{
    Q_OBJECT
private slots:
    void itemsAreMadeOnceOnDemand();
    void unknownElementMakesAllItems();
};

void TestRynTeleDataItemBox::itemsAreMadeOnceOnDemand()
{
    RynTeleDataItemBox box;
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
    QVERIFY(!box.getDataElement(409));
    QVERIFY(!box.getDataElement(0));
    const auto res = box.getDataItem(0x2F);
    const auto element = box.getDataElement(529);
    QVERIFY(element);
    QCOMPARE(element, res->dataElementList().last());
    QCOMPARE(box.getDataElement(1)->name(), QStringLiteral("x轴角速度"));
    QCOMPARE(box.getDataElement(422)->dataCommand(), short(0x25));
}

QTEST_GUILESS_MAIN(TestRynTeleDataItemBox)
#include "tst_rynteledataitembox.moc"
