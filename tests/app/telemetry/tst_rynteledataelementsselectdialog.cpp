// The element selection: tabs and tiles from the application's item box, the caller's ids checked
// and counted, toggles editing the list in the caller's order, and only a confirmed run giving it
// back.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/telemetry/RynTeleDataElementsListWidget.h"
#include "app/telemetry/RynTeleDataElementsSelectDialog.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"

#include <QLabel>
#include <QTabWidget>

using namespace TeleViewsTest;
using Ids = QList<RynTeleDataElement::TeleElementId>;
// Lets QtTest carry the id list through its QVariant-based table columns. The macro has to stay at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Ids)

namespace {

constexpr auto kRoll = RynTeleDataElement::AhrsRoll;
constexpr auto kAlt = RynTeleDataElement::PosAlt;
constexpr auto kMode = RynTeleDataElement::FlightMode;

// Returns the whole text of the first label that starts with the prefix, so a caller compares
// wording and number together. With no such label the result is an empty string, which fails the
// comparison instead of crashing.
QString labelText(RynTeleDataElementsSelectDialog &dialog, const QString &prefix)
{
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text().startsWith(prefix))
            return label->text();
    }
    return {};
}

// Walks the lists in the order the dialog gives them and each list from its first row down. The
// result therefore follows the tiles, not the caller's order, and an id without a tile can never
// appear in it.
QList<int> checkedIds(RynTeleDataElementsSelectDialog &dialog)
{
    QList<int> ids;
    for (RynTeleDataElementsListWidget *list : dialog.elementsListWidgets()) {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->checkState() == Qt::Checked)
                ids << list->item(i)->data(RynTeleDataElementsListWidget::kElementIdRole).toInt();
        }
    }
    return ids;
}

} // namespace

// Each test builds its own dialog, so no selection carries over from one test to the next.
class TestRynTeleDataElementsSelectDialog : public QObject
{
    Q_OBJECT

private slots:
    void tabsListEveryItemsElements();
    void openingChecksAndCounts_data();
    void openingChecksAndCounts();
    void togglesKeepCallersOrder();
    void clickBesideCheckBoxChangesNothing();
    void uncheckingDuplicateRemovesFirstCopy();
    void onlyConfirmGivesTheList_data();
    void onlyConfirmGivesTheList();
};

void TestRynTeleDataElementsSelectDialog::tabsListEveryItemsElements()
{
    RynTeleDataElementsSelectDialog dialog({});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("遥测数据选项"));
    auto *tabs = dialog.findChild<QTabWidget *>();
    QVERIFY(tabs);
    const QStringList titles{"AHRS数据", "飞行状态数据", "期望位姿数据", "遥控器数据", "位置数据", "预留数据"};
    // Runs parallel to the titles: index i must mean the same tab in both. The tabs are not in
    // numeric order, since 0x22 comes fifth, after 0x24.
    const int commands[] = {0x21, 0x25, 0x23, 0x24, 0x22, 0x2F};
    QCOMPARE(tabs->count(), titles.size());
    const auto box = oskApp()->toolBox()->teleDataItemBox();
    int total = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->tabText(i), titles.at(i));
        auto *list = qobject_cast<RynTeleDataElementsListWidget *>(tabs->widget(i));
        // The cast gives null if a page is any other kind of widget, so this stops the test before
        // the list is used.
        QVERIFY(list);
        const auto elements = box->getDataItem(commands[i])->dataElementList();
        QCOMPARE(list->count(), elements.size());
        for (int t = 0; t < list->count(); ++t) {
            QListWidgetItem *item = list->item(t);
            QCOMPARE(item->text(), elements.at(t)->displayName());
            QCOMPARE(item->toolTip(), elements.at(t)->displayName());
            QCOMPARE(item->data(RynTeleDataElementsListWidget::kElementIdRole).toInt(), int(elements.at(t)->id()));
            // The flags are compared as a whole, so a tile that also became selectable or
            // draggable would fail here.
            QCOMPARE(item->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            QCOMPARE(item->sizeHint(), QSize(100, 72));
        }
        total += list->count();
    }
    // The loop only compares the tabs with the box, so an element missing from both would pass it.
    // The fixed sum, 126, catches that.
    QCOMPARE(total, 15 + 21 + 16 + 24 + 20 + 30);
    QCOMPARE(labelText(dialog, "全部"), QStringLiteral("全部: %1").arg(total));
}

void TestRynTeleDataElementsSelectDialog::openingChecksAndCounts_data()
{
    QTest::addColumn<Ids>("ids");
    QTest::addColumn<QList<int>>("checked"); // in tab order: AHRS, flight status, ..., position
    QTest::addColumn<int>("counted");

    QTest::newRow("empty") << Ids{} << QList<int>{} << 0;
    // The altitude is given first but its tile lies in a later tab, so the checked tiles read
    // roll, altitude while the selection stays altitude, roll.
    QTest::newRow("two items") << Ids{kAlt, kRoll} << QList<int>{kRoll, kAlt} << 2;
    QTest::newRow("unknown id counted, no tile")
        << Ids{RynTeleDataElement::TeleElementId(9999), kMode} << QList<int>{kMode} << 2;
    // The count is the length of the caller's list, not the number of checked tiles: two entries,
    // one tile.
    QTest::newRow("same id twice checks once") << Ids{kRoll, kRoll} << QList<int>{kRoll} << 2;
}

void TestRynTeleDataElementsSelectDialog::openingChecksAndCounts()
{
    QFETCH(Ids, ids);
    QFETCH(QList<int>, checked);
    QFETCH(int, counted);

    RynTeleDataElementsSelectDialog dialog(ids);
    QCOMPARE(checkedIds(dialog), checked);
    QCOMPARE(labelText(dialog, "已选"), QStringLiteral("已选: %1").arg(counted));
    // Opening must not sort the list, drop unknown ids or merge duplicates.
    QCOMPARE(dialog.selectedElementIds(), ids);
}

void TestRynTeleDataElementsSelectDialog::togglesKeepCallersOrder()
{
    RynTeleDataElementsSelectDialog dialog({kAlt, kRoll});
    // A newly checked id goes to the end: altitude, roll becomes altitude, roll, mode. Unchecking
    // altitude then leaves roll, mode.
    clickCheckBox(&dialog, kMode);
    QCOMPARE(labelText(dialog, "已选"), QStringLiteral("已选: 3"));
    clickCheckBox(&dialog, kAlt);
    QCOMPARE(dialog.selectedElementIds(), (Ids{kRoll, kMode}));
    QCOMPARE(labelText(dialog, "已选"), QStringLiteral("已选: 2"));
}

void TestRynTeleDataElementsSelectDialog::clickBesideCheckBoxChangesNothing()
{
    RynTeleDataElementsSelectDialog dialog({kRoll});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    RynTeleDataElementsListWidget *list = nullptr;
    // Also fills in the list that holds the tile, which the spy and the click below need.
    QListWidgetItem *item = tile(&dialog, kRoll, &list);
    QSignalSpy toggled(list, &RynTeleDataElementsListWidget::teleDataElementToggled);
    // The lower part of the tile holds the name, away from the check box.
    const QRect rect = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.center().x(), rect.bottom() - 4));
    // The click is still reported once, with the unchanged checked state. The dialog must not add
    // the id again for it, or the selection would hold roll twice and the label would show 2.
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled.first().at(1).toBool(), true);
    QCOMPARE(item->checkState(), Qt::Checked);
    QCOMPARE(dialog.selectedElementIds(), Ids{kRoll});
    QCOMPARE(labelText(dialog, "已选"), QStringLiteral("已选: 1"));
}

void TestRynTeleDataElementsSelectDialog::uncheckingDuplicateRemovesFirstCopy()
{
    RynTeleDataElementsSelectDialog dialog({kRoll, kAlt, kRoll});
    clickCheckBox(&dialog, kRoll);
    // Dropping the last copy would leave roll, altitude, and dropping both would leave altitude
    // alone, so this order proves that the first one went. The extra parentheses keep the macro
    // from splitting the list at its comma.
    QCOMPARE(dialog.selectedElementIds(), (Ids{kAlt, kRoll}));
    QCOMPARE(labelText(dialog, "已选"), QStringLiteral("已选: 2"));
}

void TestRynTeleDataElementsSelectDialog::onlyConfirmGivesTheList_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
}

void TestRynTeleDataElementsSelectDialog::onlyConfirmGivesTheList()
{
    QFETCH(bool, confirm);
    const Ids before{kRoll, RynTeleDataElement::TeleElementId(9999)};
    RynTeleDataElementsSelectDialog dialog(before);
    // Has to be set up before exec(), which blocks until the dialog closes; the toggles run while
    // it is open.
    const auto met = answerNextSelectDialog(
        [](RynTeleDataElementsSelectDialog *open) {
            clickCheckBox(open, kRoll);
            clickCheckBox(open, kMode);
        },
        confirm);
    const int result = dialog.exec();
    QVERIFY(*met);
    QCOMPARE(result, confirm ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // Roll, 9999 loses roll and gains mode at the end, which gives 9999, mode.
    if (confirm) // the id without a tile keeps its place
        QCOMPARE(dialog.selectedElementIds(), (Ids{RynTeleDataElement::TeleElementId(9999), kMode}));
}

// The moc file is included below because the Q_OBJECT class is defined in this source file, not in
// a header.
VELMORA_APP_TEST_MAIN(TestRynTeleDataElementsSelectDialog)
#include "tst_rynteledataelementsselectdialog.moc"
