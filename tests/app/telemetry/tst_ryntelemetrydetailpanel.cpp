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

// The text pixels of a cell as shown: how many are (near) white and how many the lost grey.
struct CellTones
{
    int white = 0;
    int grey = 0;
};

CellTones cellTones(RynTeleDataTableWidget *table, int row, int column)
{
    RynTeleDataTableView *view = table->view();
    const QRect rect = view->visualRect(view->model()->index(row, column));
    const QImage shown = view->viewport()->grab(rect).toImage();
    CellTones tones;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            if (c.red() >= 240 && c.green() >= 240 && c.blue() >= 240)
                ++tones.white;
            else if (qAbs(c.red() - 145) <= 3 && qAbs(c.green() - 147) <= 3 && qAbs(c.blue() - 152) <= 3)
                ++tones.grey;
        }
    }
    return tones;
}

} // namespace

class TestRynTelemetryDetailPanel : public QObject
{
    Q_OBJECT

private slots:
    void withoutVehicleShowsItemBoxInTwoBands();
    void followsActiveVehicle();
    void lostVehicleKeepsValuesInTheLostGrey();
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
        {0x21, "AHRS数据", 0, 0, first},          {0x25, "飞行状态数据", 0, 1, first},
        {0x23, "期望位姿数据", 0, 2, first},      {0x24, "遥控器数据", first + 6, 0, second},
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

// The tables of a vehicle whose data is lost keep its last values, drawn in the lost grey under a
// note that says so: with the strip and the cards resting, nothing on screen shows them as current.
void TestRynTelemetryDetailPanel::lostVehicleKeepsValuesInTheLostGrey()
{
    RynTelemetryDetailPanel panel;
    panel.resize(1400, 1000);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(34);
    QVERIFY(sim);
    const auto vehicle = LoopbackVehicles::waitVehicle(34);
    QVERIFY(vehicle);
    RynTeleDataTableWidget *ahrs = panel.table(0x21);
    QTRY_COMPARE_WITH_TIMEOUT(cell(ahrs, 9, 1), QStringLiteral("1.50"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(cellTones(ahrs, 9, 1).white > 0, kWaitMs);
    QCOMPARE(cellTones(ahrs, 9, 1).grey, 0);
    for (int command : kCommands) {
        QVERIFY(!panel.table(command)->isLost());
        QVERIFY(!panel.table(command)->lostLabel()->isVisible());
    }

    const auto verifyLost = [&] {
        QCOMPARE(cell(ahrs, 9, 1), QStringLiteral("1.50"));
        for (int command : kCommands) {
            QVERIFY(panel.table(command)->isLost());
            QVERIFY(panel.table(command)->lostLabel()->isVisible());
            QCOMPARE(panel.table(command)->lostLabel()->text(), QStringLiteral("飞控数据已丢失，以下为最后收到的值"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(cellTones(ahrs, 9, 1).white, 0, kWaitMs);
        QVERIFY(cellTones(ahrs, 9, 1).grey > 0);
        // The names beside the values are the same table's: they rest too.
        QCOMPARE(cellTones(ahrs, 9, 0).white, 0);
        // The note is drawn in the lost grey as well.
        const QImage note = ahrs->lostLabel()->grab().toImage();
        bool greyText = false;
        for (int y = 0; y < note.height() && !greyText; ++y) {
            for (int x = 0; x < note.width() && !greyText; ++x)
                greyText = note.pixelColor(x, y).rgb() == QColor(145, 147, 152).rgb();
        }
        QVERIFY(greyText);
    };

    // Its telemetry stops.
    sim->setTelemetryPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle->alive(), kWaitMs);
    verifyLost();
    if (QTest::currentTestFailed())
        return;

    // Back: the same tables are current again.
    sim->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->alive(), kWaitMs);
    QVERIFY(!ahrs->isLost());
    QVERIFY(!ahrs->lostLabel()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(cellTones(ahrs, 9, 1).white > 0, kWaitMs);

    // The link disconnected while the vehicle still sends: the station lets go of it, and the
    // tables, which keep the last vehicle, show it as lost.
    QVERIFY(SimVehicleLink::closeLink());
    QVERIFY(vehicleMgr()->vehicleList().isEmpty());
    QCOMPARE(panel.followedVehicle(), vehicle);
    QVERIFY(!vehicle->alive());
    verifyLost();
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
