/*
 * Lays out six tables on one scrollable page and points them at the active vehicle. The tables
 * first take items from the application's item box, because their row counts fix the band heights,
 * and those heights fix both the page's minimum size and the grid positions. The layout is
 * computed once, in the constructor; a later change of vehicle replaces the items and the lost
 * marks but not the sizes.
 */
#include "app/telemetry/RynTelemetryDetailPanel.h"

#include "app/telemetry/RynTeleDataTableWidget.h"
#include "app/telemetry/TeleViewActiveVehicle.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <spdlog/spdlog.h>

#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Serves both as the grid's spacing and as the count of grid rows left empty between the two
// bands.
constexpr int kGridSpacing = 6;
constexpr int kContainerMinWidth = 1280;
// Room for the two titles and the spacing around the bands.
constexpr int kContainerExtraHeight = 86;

} // namespace

RynTelemetryDetailPanel::RynTelemetryDetailPanel(QWidget *parent) : KovWidget(parent)
{
    // The tables must exist before the panel follows vehicles, since the handler passes items to
    // them.
    setupUi();
    TeleViewActiveVehicle::follow(this, &RynTelemetryDetailPanel::handleActiveVehicleChanged);
}

RynTelemetryDetailPanel::~RynTelemetryDetailPanel() = default;

void RynTelemetryDetailPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    // When take returns false the tables, their lost marks and the connections made by
    // followVehicle stay as they are.
    if (!TeleViewActiveVehicle::take(m_vehicle, std::move(vehicleCtrler), this))
        return;
    m_tables.followVehicle(m_vehicle, this);
}

void RynTelemetryDetailPanel::setupUi()
{
    setProperty("background", QStringLiteral("true"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    m_scrollArea = new QScrollArea(this);
    layout->addWidget(m_scrollArea);

    m_tables.ahrs = new RynTeleDataTableWidget(this);
    m_tables.flightStatus = new RynTeleDataTableWidget(this);
    m_tables.target = new RynTeleDataTableWidget(this);
    m_tables.rc = new RynTeleDataTableWidget(this);
    m_tables.pos = new RynTeleDataTableWidget(this);
    m_tables.res = new RynTeleDataTableWidget(this);

    OskApplication *app = oskApp();
    // This has to come before the heights are measured. Without an application or a tool box the
    // box is null and showItemBox does nothing.
    m_tables.showItemBox(app && app->toolBox() ? app->toolBox()->teleDataItemBox() : nullptr);

    // Each band is as high as its longest table, so every value shows without scrolling a table.
    const int firstBand =
        std::max({m_tables.ahrs->fullHeight(), m_tables.flightStatus->fullHeight(), m_tables.target->fullHeight()});
    // The panel is not shown yet, so each title counts as hidden and adds 6 pixels. Tables of 20,
    // 12 and 9 rows measure 930, 578 and 446, which makes a band of 930.
    const int secondBand =
        std::max({m_tables.rc->fullHeight(), m_tables.pos->fullHeight(), m_tables.res->fullHeight()});
    spdlog::debug("firstMaxTableHeight : {}, secondMaxTableHeight: {}", firstBand, secondBand);

    m_container = new QWidget(this);
    m_container->setContentsMargins(0, 0, 0, 0);
    // Bands of 930 and 490 give a minimum height of 930 + 490 + 86 = 1506.
    m_container->setMinimumSize(kContainerMinWidth, firstBand + secondBand + kContainerExtraHeight);
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, kGridSpacing, kGridSpacing, m_container);
    m_scrollArea->setWidget(m_container);
    // The container grows with the scroll area but not below its minimum size; in a smaller window
    // scroll bars appear instead.
    m_scrollArea->setWidgetResizable(true);

    // Grid rows are counted in pixels of the bands, so the second band starts right below the
    // first whatever the tables' lengths.
    const struct
    {
        RynTeleDataTableWidget *table;
        // QT_TR_NOOP only marks the text for translation; tr in the loop below looks it up.
        const char *title;
        int row;
        int column;
        int rowSpan;
    } places[] = {
        {m_tables.ahrs, QT_TR_NOOP("AHRS数据"), 0, 0, firstBand},
        {m_tables.flightStatus, QT_TR_NOOP("飞行状态数据"), 0, 1, firstBand},
        {m_tables.target, QT_TR_NOOP("期望位姿数据"), 0, 2, firstBand},
        {m_tables.rc, QT_TR_NOOP("遥控器数据"), firstBand + kGridSpacing, 0, secondBand},
        {m_tables.pos, QT_TR_NOOP("位置数据"), firstBand + kGridSpacing, 1, secondBand},
        {m_tables.res, QT_TR_NOOP("预留数据"), firstBand + kGridSpacing, 2, secondBand},
    };
    // With a first band of 930, its tables take grid rows 0 to 929 and the second band starts at
    // row 936.
    for (const auto &place : places) {
        place.table->setTitle(tr(place.title));
        // The floor of 1 keeps the span valid for the grid should a band ever measure 0.
        grid->addWidget(place.table, place.row, place.column, qMax(1, place.rowSpan), 1);
    }
}
