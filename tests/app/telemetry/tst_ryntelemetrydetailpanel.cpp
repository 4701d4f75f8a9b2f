// The full telemetry window: the item box's tables before any vehicle, two bands sized to the
// longest tables, and the tables following the active vehicle (kept when no vehicle remains).
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/OskWindowSeams.h"
#include "app/telemetry/RynTeleDataTableView.h"
#include "app/telemetry/RynTeleDataTableWidget.h"
#include "app/telemetry/RynTelemetryDetailPanel.h"

#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/telemetry/RynTeleBaseDataItem.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"

#include <QGridLayout>
#include <QLabel>

using namespace TeleViewsTest;

namespace {

constexpr int kCommands[] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F};

QString cell(RynTeleDataTableWidget *table, int row, int column)
{
    return table->view()->model()->index(row, column).data().toString();
}

} // namespace

class TestRynTelemetryDetailPanel : public QObject
{
    Q_OBJECT

private slots:
    void withoutVehicleShowsItemBoxInTwoBands();
    void followsActiveVehicle();
    void menuOpensThePanel();
};

void TestRynTelemetryDetailPanel::withoutVehicleShowsItemBoxInTwoBands()
{
    QVERIFY(!vehicleMgr()->activeVehicle());
    RynTelemetryDetailPanel panel;
    QCOMPARE(panel.property("background").toString(), QStringLiteral("true"));
    const auto box = oskApp()->toolBox()->teleDataItemBox();
    for (int command : kCommands)
        QCOMPARE(panel.table(command)->teleDataItem(), box->getDataItem(command));

    // AHRS 15, flight status 21, target attitude 16 | remote control 24, position 20, reserved 30.
    const int first = 6 + 22 * 44;
    const int second = 6 + 31 * 44;
    QCOMPARE(panel.container()->minimumSize(), QSize(1280, first + second + 86));

    auto *grid = qobject_cast<QGridLayout *>(panel.container()->layout());
    QVERIFY(grid);
    const struct
    {
        int command;
        QString title;
        int row, column, rowSpan;
    } places[] = {
        {0x21, "AHRS数据", 0, 0, first},           {0x25, "飞行状态数据", 0, 1, first},
        {0x23, "期望位姿数据", 0, 2, first},       {0x24, "遥控器数据", first + 6, 0, second},
        {0x22, "位置数据", first + 6, 1, second}, {0x2F, "预留数据", first + 6, 2, second},
    };
    for (const auto &place : places) {
        RynTeleDataTableWidget *table = panel.table(place.command);
        QCOMPARE(table->titleLabel()->text(), place.title);
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        grid->getItemPosition(grid->indexOf(table), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, place.row);
        QCOMPARE(column, place.column);
        QCOMPARE(rowSpan, place.rowSpan);
        QCOMPARE(columnSpan, 1);
    }

    panel.resize(1400, 900);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Shown, every table is at least as high as all its rows.
    for (int command : kCommands)
        QVERIFY(panel.table(command)->height() >= panel.table(command)->view()->fullTableHeight());
}

void TestRynTelemetryDetailPanel::followsActiveVehicle()
{
    RynTelemetryDetailPanel panel;
    const QSize minimum = panel.container()->minimumSize();
    LoopbackVehicles vehicles;
    QVERIFY(vehicles.start(31));
    const auto first = LoopbackVehicles::waitVehicle(31);
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(panel.followedVehicle(), first, kWaitMs);
    for (int command : kCommands) {
        QVERIFY(panel.table(command)->teleDataItem());
        QCOMPARE(panel.table(command)->teleDataItem(), RynTeleDataTableWidget::vehicleDataItem(first, command));
    }
    // Roll is the tenth AHRS element, altitude the fifth of the position.
    QTRY_COMPARE_WITH_TIMEOUT(cell(panel.table(0x21), 9, 1), QStringLiteral("1.50"), kWaitMs);
    QCOMPARE(cell(panel.table(0x21), 9, 2), QStringLiteral("°"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(panel.table(0x22), 4, 1), QStringLiteral("52.30"), kWaitMs);

    emit vehicleMgr()->activeVehicleChanged(nullptr);
    QCOMPARE(panel.followedVehicle(), first);
    QCOMPARE(panel.table(0x21)->teleDataItem(), RynTeleDataTableWidget::vehicleDataItem(first, 0x21));

    SimVehicle *sim = vehicles.start(32);
    QVERIFY(sim);
    sim->telemetryState().roll = -3.5f;
    const auto second = LoopbackVehicles::waitVehicle(32);
    QVERIFY(second);
    emit vehicleMgr()->activeVehicleChanged(second);
    QCOMPARE(panel.followedVehicle(), second);
    QCOMPARE(panel.table(0x2F)->teleDataItem(), RynTeleDataTableWidget::vehicleDataItem(second, 0x2F));
    QTRY_COMPARE_WITH_TIMEOUT(cell(panel.table(0x21), 9, 1), QStringLiteral("-3.50"), kWaitMs);
    QCOMPARE(panel.container()->minimumSize(), minimum);
}

void TestRynTelemetryDetailPanel::menuOpensThePanel()
{
    std::unique_ptr<QWidget> window(OskWindowSeams::createTelemetryDetailPanel());
    QVERIFY(qobject_cast<RynTelemetryDetailPanel *>(window.get()));
    QVERIFY(window->isWindow());
    QCOMPARE(window->windowTitle(), QStringLiteral("全量遥测"));
}

VELMORA_APP_TEST_MAIN(TestRynTelemetryDetailPanel)
#include "tst_ryntelemetrydetailpanel.moc"
