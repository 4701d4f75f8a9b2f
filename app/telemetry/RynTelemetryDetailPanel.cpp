#include "app/telemetry/RynTelemetryDetailPanel.h"

#include "app/telemetry/RynTeleDataTableWidget.h"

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

constexpr int kGridSpacing = 6;
constexpr int kContainerMinWidth = 1280;
// Room for the two titles and the spacing around the bands.
constexpr int kContainerExtraHeight = 86;

} // namespace

RynTelemetryDetailPanel::RynTelemetryDetailPanel(QWidget *parent) : KovWidget(parent)
{
    setupUi();
    OskApplication *app = oskApp();
    MultiVehicleManager *manager = app && app->appCtrler() ? app->appCtrler()->multiVehicleMgr() : nullptr;
    if (manager) {
        handleActiveVehicleChanged(manager->activeVehicle());
        connect(manager, &MultiVehicleManager::activeVehicleChanged, this,
                &RynTelemetryDetailPanel::handleActiveVehicleChanged);
    }
}

RynTelemetryDetailPanel::~RynTelemetryDetailPanel() = default;

RynTeleDataTableWidget *RynTelemetryDetailPanel::table(int command) const
{
    switch (command) {
    case 0x21:
        return m_ahrsTable;
    case 0x22:
        return m_posTable;
    case 0x23:
        return m_targetTable;
    case 0x24:
        return m_rcTable;
    case 0x25:
        return m_flightStatusTable;
    case 0x2F:
        return m_resTable;
    default:
        return nullptr;
    }
}

void RynTelemetryDetailPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (!vehicleCtrler || vehicleCtrler == m_vehicle)
        return;
    if (m_vehicle)
        disconnect(m_vehicle.get(), nullptr, this, nullptr);
    m_vehicle = std::move(vehicleCtrler);
    for (int command : {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F})
        table(command)->setTeleDataItem(RynTeleDataTableWidget::vehicleDataItem(m_vehicle, command));
}

void RynTelemetryDetailPanel::setupUi()
{
    setProperty("background", QStringLiteral("true"));
    QVBoxLayout *layout = DrawUiUtils::createVLayout(0, 0, 0, 0, 0, this);
    m_scrollArea = new QScrollArea(this);
    layout->addWidget(m_scrollArea);

    m_ahrsTable = new RynTeleDataTableWidget(this);
    m_flightStatusTable = new RynTeleDataTableWidget(this);
    m_targetTable = new RynTeleDataTableWidget(this);
    m_rcTable = new RynTeleDataTableWidget(this);
    m_posTable = new RynTeleDataTableWidget(this);
    m_resTable = new RynTeleDataTableWidget(this);

    OskApplication *app = oskApp();
    if (const std::shared_ptr<RynTeleDataItemBox> box =
            app && app->toolBox() ? app->toolBox()->teleDataItemBox() : nullptr) {
        for (int command : {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F})
            table(command)->setTeleDataItem(box->getDataItem(command));
    }

    // Each band is as high as its longest table, so every value shows without scrolling a table.
    const int firstBand =
        std::max({m_ahrsTable->fullHeight(), m_flightStatusTable->fullHeight(), m_targetTable->fullHeight()});
    const int secondBand = std::max({m_rcTable->fullHeight(), m_posTable->fullHeight(), m_resTable->fullHeight()});
    spdlog::debug("firstMaxTableHeight : {}, secondMaxTableHeight: {}", firstBand, secondBand);

    m_container = new QWidget(this);
    m_container->setContentsMargins(0, 0, 0, 0);
    m_container->setMinimumSize(kContainerMinWidth, firstBand + secondBand + kContainerExtraHeight);
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 0, 0, 0, kGridSpacing, kGridSpacing, m_container);
    m_scrollArea->setWidget(m_container);
    m_scrollArea->setWidgetResizable(true);

    // Grid rows are counted in pixels of the bands, so the second band starts right below the
    // first whatever the tables' lengths.
    const struct
    {
        RynTeleDataTableWidget *table;
        const char *title;
        int row;
        int column;
        int rowSpan;
    } places[] = {
        {m_ahrsTable, QT_TR_NOOP("AHRS数据"), 0, 0, firstBand},
        {m_flightStatusTable, QT_TR_NOOP("飞行状态数据"), 0, 1, firstBand},
        {m_targetTable, QT_TR_NOOP("期望位姿数据"), 0, 2, firstBand},
        {m_rcTable, QT_TR_NOOP("遥控器数据"), firstBand + kGridSpacing, 0, secondBand},
        {m_posTable, QT_TR_NOOP("位置数据"), firstBand + kGridSpacing, 1, secondBand},
        {m_resTable, QT_TR_NOOP("预留数据"), firstBand + kGridSpacing, 2, secondBand},
    };
    for (const auto &place : places) {
        place.table->setTitle(tr(place.title));
        grid->addWidget(place.table, place.row, place.column, qMax(1, place.rowSpan), 1);
    }
}
