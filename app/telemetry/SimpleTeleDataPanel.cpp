#include "app/telemetry/SimpleTeleDataPanel.h"

#include "app/telemetry/CustomTeleDataListView.h"
#include "app/telemetry/CustomTeleDataListViewDelegate.h"
#include "app/telemetry/RynTeleDataElementsSelectDialog.h"
#include "app/telemetry/RynTeleDataTableWidget.h"

#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include <QMouseEvent>
#include <QTabWidget>
#include <QVBoxLayout>

SimpleTeleDataPanel::SimpleTeleDataPanel(QWidget *parent) : KovWidget(parent)
{
    OskApplication *app = oskApp();
    OskAppController *ctrl = app ? app->appCtrler() : nullptr;
    if (ctrl)
        m_customNameFieldsConfigMgr = ctrl->customNameFieldsConfigMgr();

    setProperty("form", true);
    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setProperty("tabbarPos", QStringLiteral("left"));
    m_tabWidget->setTabPosition(QTabWidget::West);
    layout->addWidget(m_tabWidget);

    const std::shared_ptr<RynTeleDataItemBox> box =
        app && app->toolBox() ? app->toolBox()->teleDataItemBox() : nullptr;
    m_cardModel = new CustomTeleDataListModel(this);
    m_cardModel->setTeleDataItemBox(box);
    m_cardDelegate = new CustomTeleDataListViewDelegate(this);
    m_cardDelegate->applyStyleConfigColors();
    m_cardView = new CustomTeleDataListView(this);

    m_ahrsTable = new RynTeleDataTableWidget(this);
    m_posTable = new RynTeleDataTableWidget(this);
    m_targetTable = new RynTeleDataTableWidget(this);
    m_rcTable = new RynTeleDataTableWidget(this);
    m_flightStatusTable = new RynTeleDataTableWidget(this);
    m_resTable = new RynTeleDataTableWidget(this);
    for (int command : {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F}) {
        table(command)->setTitleVisible(false);
        if (box)
            table(command)->setTeleDataItem(box->getDataItem(command));
    }

    m_tabWidget->addTab(m_cardView, tr("自定义"));
    m_tabWidget->addTab(m_ahrsTable, tr("AHRS"));
    m_tabWidget->addTab(m_posTable, tr("位置"));
    m_tabWidget->addTab(m_targetTable, tr("期望位姿"));
    m_tabWidget->addTab(m_rcTable, tr("遥控器"));
    m_tabWidget->addTab(m_flightStatusTable, tr("飞行状态"));
    m_tabWidget->addTab(m_resTable, tr("预留"));

    m_cardView->setItemDelegate(m_cardDelegate);
    m_cardView->setModel(m_cardModel);

    MultiVehicleManager *manager = ctrl ? ctrl->multiVehicleMgr() : nullptr;
    if (manager) {
        handleActiveVehicleChanged(manager->activeVehicle());
        connect(manager, &MultiVehicleManager::activeVehicleChanged, this,
                &SimpleTeleDataPanel::handleActiveVehicleChanged);
    }
    connect(m_cardView, &CustomTeleDataListView::mouseDoubleClicked, this,
            &SimpleTeleDataPanel::onCusTeleDataListViewDoubleClicked);
}

SimpleTeleDataPanel::~SimpleTeleDataPanel() = default;

RynTeleDataTableWidget *SimpleTeleDataPanel::table(int command) const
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

void SimpleTeleDataPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (!vehicleCtrler || vehicleCtrler == m_vehicle)
        return;
    if (m_vehicle)
        disconnect(m_vehicle.get(), nullptr, this, nullptr);
    m_vehicle = std::move(vehicleCtrler);
    for (int command : {0x21, 0x22, 0x23, 0x24, 0x25, 0x2F})
        table(command)->setTeleDataItem(RynTeleDataTableWidget::vehicleDataItem(m_vehicle, command));
    m_cardModel->setActiveVehicleCtrler(m_vehicle);
}

void SimpleTeleDataPanel::onCusTeleDataListViewDoubleClicked(QMouseEvent *)
{
    RynTeleDataElementsSelectDialog dialog(m_cardModel->teleDataEids(), this);
    if (dialog.exec() == QDialog::Accepted)
        m_cardModel->setTeleDataEids(dialog.selectedElementIds());
}
