// The flight data panel: tabs on the left, tables without titles showing the item box and then
// the active vehicle, a card choice that lives with the panel only, and the operator's names of
// reserved values in every view the item box feeds.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/telemetry/CustomTeleDataListView.h"
#include "app/telemetry/CustomTeleDataListViewDelegate.h"
#include "app/telemetry/CustomTeleDataListWidget.h"
#include "app/telemetry/RynTeleDataTableView.h"
#include "app/telemetry/RynTeleDataTableWidget.h"
#include "app/telemetry/SimpleTeleDataPanel.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/telemetry/RynTeleDataTableModel.h"
#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"

#include <QFile>
#include <QLabel>
#include <QListWidgetItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>

using namespace TeleViewsTest;
using Ids = QList<RynTeleDataElement::TeleElementId>;

namespace {

// In the order of the panel's tabs: the table of kCommands[i] is tab i + 1, behind the cards at
// tab 0. The tab test relies on this order.
constexpr int kCommands[] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F};

// Double-clicks the card view with the next selection dialog answered.
void chooseCards(SimpleTeleDataPanel &panel, QList<int> toggle, bool confirm)
{
    // The answer is set up before the double click that opens the dialog, and met is read only
    // after it. A failed QVERIFY in this helper marks the test as failed but returns only from the
    // helper, so the caller runs on.
    const auto met = answerNextSelectDialog(
        [toggle](RynTeleDataElementsSelectDialog *dialog) {
            // A click toggles: an id already chosen is taken out, one not chosen is added.
            for (int eid : toggle)
                clickCheckBox(dialog, eid);
        },
        confirm);
    QTest::mouseDClick(panel.cardView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(*met);
}

} // namespace

class TestSimpleTeleDataPanel : public QObject
{
    Q_OBJECT

private slots:
    void tabsAndItemBoxTables();
    void cardChoiceLivesWithThePanel();
    void renamedReservedValueShowsWithoutVehicle();
    void followsActiveVehicle();
    void lostVehicleRestsItsCardsAndMarksItsTables();
};

void TestSimpleTeleDataPanel::tabsAndItemBoxTables()
{
    SimpleTeleDataPanel panel;
    QTabWidget *tabs = panel.tabWidget();
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    QCOMPARE(tabs->property("tabbarPos").toString(), QStringLiteral("left"));
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, (QStringList{"自定义", "AHRS", "位置", "期望位姿", "遥控器", "飞行状态", "预留"}));
    QCOMPARE(tabs->widget(0), panel.cardView());
    const auto box = oskApp()->toolBox()->teleDataItemBox();
    // Before any vehicle each table shows the item box's own item for its command, the very same
    // object and not an equal one.
    for (int i = 0; i < 6; ++i) {
        RynTeleDataTableWidget *table = panel.table(kCommands[i]);
        QCOMPARE(tabs->widget(i + 1), table);
        // The panel is never shown in this test, so isVisible() would be false for any label;
        // isHidden() tells whether this one was hidden on purpose.
        QVERIFY(table->titleLabel()->isHidden());
        QCOMPARE(table->teleDataItem(), box->getDataItem(kCommands[i]));
    }
    QCOMPARE(panel.cardModel()->rowCount(), 0);
}

void TestSimpleTeleDataPanel::cardChoiceLivesWithThePanel()
{
    const QString file = CustomTeleDataListWidget::elementIdsFilePath();
    // Removed first, so that a file found at the end could only come from the panel below.
    QFile::remove(file);
    {
        // This panel ends with the block, so a choice written on its destruction would be caught
        // by the file check too.
        SimpleTeleDataPanel panel;
        panel.resize(500, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        chooseCards(panel, {400, 10}, true);
        // The ids come in the order they were clicked, 400 for the flight mode and then 10 for the
        // roll, and the first card is the flight mode.
        QCOMPARE(panel.cardModel()->teleDataEids(),
                 (Ids{RynTeleDataElement::FlightMode, RynTeleDataElement::AhrsRoll}));
        QCOMPARE(panel.cardModel()->rowCount(), 2);
        QCOMPARE(panel.cardModel()->index(0).data(CustomTeleDataListModel::NameRole).toString(),
                 QStringLiteral("飞行模式"));

        // Unticks the flight mode but cancels: confirmed, this would leave one card, so two cards
        // show the choice was dropped.
        chooseCards(panel, {400}, false);
        QCOMPARE(panel.cardModel()->rowCount(), 2);
    }
    QVERIFY(!QFile::exists(file));
    SimpleTeleDataPanel again;
    QCOMPARE(again.cardModel()->teleDataEids(), Ids{});
}

void TestSimpleTeleDataPanel::renamedReservedValueShowsWithoutVehicle()
{
    // The offset 5 is also the row in the reserved table and the place in the list of name fields
    // used below.
    constexpr int kRes5 = RynTeleDataElement::Res0 + 5;
    SimpleTeleDataPanel panel;
    panel.resize(500, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Sets the card directly, without the dialog, which this test needs only at its end.
    panel.cardModel()->setTeleDataEids({RynTeleDataElement::TeleElementId(kRes5)});
    // Both indexes are taken once and read again after the rename, which holds only while neither
    // model is reset or moves its rows.
    const QModelIndex card = panel.cardModel()->index(0);
    const QModelIndex row = panel.table(0x2F)->view()->model()->index(5, RynTeleDataTableModel::NameColumn);
    QCOMPARE(card.data(CustomTeleDataListModel::NameRole).toString(), QStringLiteral("res5"));
    QCOMPARE(row.data().toString(), QStringLiteral("res5"));

    const auto names = appCtrl()->customNameFieldsConfigMgr();
    auto fields = names->resTeleFields();
    // The names belong to the application's controller and outlive this panel, so the guard clears
    // the name and loads the fields again, also when a check fails and returns early. It is
    // declared after names and fields, and so runs while both still exist.
    const auto restore = qScopeGuard([&] {
        fields.at(5)->customName.clear();
        names->loadResTeleData(fields);
    });
    // Made after the card is set, so only signals from the rename count. Without one the new name
    // would be in the model but the card view would not know to repaint.
    QSignalSpy repainted(panel.cardModel(), &QAbstractItemModel::dataChanged);
    fields.at(5)->customName = QStringLiteral("Pump pressure");
    QCOMPARE(int(names->loadResTeleData(fields)), 0);

    QCOMPARE(row.data().toString(), QStringLiteral("Pump pressure"));
    QCOMPARE(card.data(CustomTeleDataListModel::NameRole).toString(), QStringLiteral("Pump pressure"));
    QVERIFY(!repainted.isEmpty());

    // Stays empty if the dialog has no tile for the id, and the comparison at the end then fails.
    QString tileText;
    const auto met = answerNextSelectDialog(
        [&tileText](RynTeleDataElementsSelectDialog *dialog) {
            if (QListWidgetItem *res5 = tile(dialog, kRes5))
                tileText = res5->text();
        },
        false);
    QTest::mouseDClick(panel.cardView()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(*met);
    QCOMPARE(tileText, QStringLiteral("Pump pressure"));
}

void TestSimpleTeleDataPanel::followsActiveVehicle()
{
    // The panel exists before the vehicle does, so it has to follow the change of the active
    // vehicle and not just read it when made.
    SimpleTeleDataPanel panel;
    LoopbackVehicles vehicles;
    QVERIFY(vehicles.start(41));
    const auto vehicle = LoopbackVehicles::waitVehicle(41);
    QVERIFY(vehicle);
    // The manager may know the vehicle before the panel has taken it up, hence a wait here and
    // plain checks after it.
    QTRY_COMPARE_WITH_TIMEOUT(panel.followedVehicle(), vehicle, kWaitMs);
    for (int command : kCommands)
        QCOMPARE(panel.table(command)->teleDataItem(), RynTeleDataTableWidget::vehicleDataItem(vehicle, command));

    panel.cardModel()->setTeleDataEids({RynTeleDataElement::AhrsRoll});
    QTRY_COMPARE_WITH_TIMEOUT(panel.cardModel()->index(0).data(CustomTeleDataListModel::ValueRole).toString(),
                              QStringLiteral("1.50"), kWaitMs);

    // Emitted by hand while the vehicle is still there: the panel must hold on to its last
    // vehicle, its card and its tables when told there is none.
    emit vehicleMgr()->activeVehicleChanged(nullptr);
    QCOMPARE(panel.followedVehicle(), vehicle);
    QCOMPARE(panel.cardModel()->rowCount(), 1);
    QCOMPARE(panel.table(0x25)->teleDataItem(), RynTeleDataTableWidget::vehicleDataItem(vehicle, 0x25));
}

// The tables of a lost vehicle keep its values, marked lost; the cards beside them rest as "--".
void TestSimpleTeleDataPanel::lostVehicleRestsItsCardsAndMarksItsTables()
{
    SimpleTeleDataPanel panel;
    // One delegate draws all cards of the view, so its stale flag speaks for every card at once.
    auto *cards = qobject_cast<CustomTeleDataListViewDelegate *>(panel.cardView()->itemDelegate());
    QVERIFY(cards);
    // No vehicle yet: the cards hold no measurement.
    QVERIFY(cards->isStale());
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(43);
    QVERIFY(sim);
    const auto vehicle = LoopbackVehicles::waitVehicle(43);
    QVERIFY(vehicle);
    QTRY_COMPARE_WITH_TIMEOUT(panel.followedVehicle(), vehicle, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    // Checked without waiting: cards and tables must have reacted by the time alive() reads true.
    // The same holds for the loss and the return below.
    QVERIFY(!cards->isStale());
    for (int command : kCommands)
        QVERIFY(!panel.table(command)->isLost());

    // Only the telemetry pauses and the simulated vehicle stays, so the same vehicle can come back
    // later in the test.
    sim->setTelemetryPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), kWaitMs);
    QVERIFY(cards->isStale());
    for (int command : kCommands) {
        QVERIFY(panel.table(command)->isLost());
        // As the panel is never shown, the note is tested for not being hidden instead of for
        // being visible.
        QVERIFY(!panel.table(command)->lostLabel()->isHidden());
    }
    // Row 9 is the roll and column 1 its value: the loss marks the table but leaves the last
    // number in the model.
    QCOMPARE(panel.table(0x21)->view()->model()->index(9, 1).data().toString(), QStringLiteral("1.50"));

    sim->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    QVERIFY(!cards->isStale());
    QVERIFY(!panel.table(0x21)->isLost());
}

VELMORA_APP_TEST_MAIN(TestSimpleTeleDataPanel)
#include "tst_simpleteledatapanel.moc"
