/*
 * Shows telemetry in tabs: a page of cards the operator can choose, then one table per telemetry
 * item. Cards and tables start from the same item box and move to a vehicle together when the
 * active one changes. They treat lost data separately: the tables get their mark through
 * followVehicle, while the cards take a stale flag on their delegate, worked out anew at each
 * alive change. A double click on the cards opens the dialog that changes their set of elements.
 */
#include "app/telemetry/SimpleTeleDataPanel.h"

#include "app/telemetry/CustomTeleDataListView.h"
#include "app/telemetry/CustomTeleDataListViewDelegate.h"
#include "app/telemetry/RynTeleDataElementsSelectDialog.h"
#include "app/telemetry/RynTeleDataTableWidget.h"
#include "app/telemetry/TeleViewActiveVehicle.h"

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

    // May be null when there is no application or tool box; showItemBox then leaves the tables
    // alone.
    const std::shared_ptr<RynTeleDataItemBox> box = app && app->toolBox() ? app->toolBox()->teleDataItemBox() : nullptr;
    m_cardModel = new CustomTeleDataListModel(this);
    m_cardModel->setTeleDataItemBox(box);
    m_cardDelegate = new CustomTeleDataListViewDelegate(this);
    m_cardDelegate->applyStyleConfigColors();
    m_cardView = new CustomTeleDataListView(this);

    m_tables.ahrs = new RynTeleDataTableWidget(this);
    m_tables.pos = new RynTeleDataTableWidget(this);
    m_tables.target = new RynTeleDataTableWidget(this);
    m_tables.rc = new RynTeleDataTableWidget(this);
    m_tables.flightStatus = new RynTeleDataTableWidget(this);
    m_tables.res = new RynTeleDataTableWidget(this);
    // The tab already names the table, so a title inside it would say the same twice.
    for (int command : RynTeleDataTables::kCommands)
        table(command)->setTitleVisible(false);
    m_tables.showItemBox(box);

    m_tabWidget->addTab(m_cardView, tr("自定义"));
    m_tabWidget->addTab(m_tables.ahrs, tr("AHRS"));
    m_tabWidget->addTab(m_tables.pos, tr("位置"));
    m_tabWidget->addTab(m_tables.target, tr("期望位姿"));
    m_tabWidget->addTab(m_tables.rc, tr("遥控器"));
    m_tabWidget->addTab(m_tables.flightStatus, tr("飞行状态"));
    m_tabWidget->addTab(m_tables.res, tr("预留"));

    m_cardView->setItemDelegate(m_cardDelegate);
    m_cardView->setModel(m_cardModel);

    // Follows vehicles only now, because the handler uses the tables, the card model, the delegate
    // and the card view.
    TeleViewActiveVehicle::follow(this, &SimpleTeleDataPanel::handleActiveVehicleChanged);
    // Gives the cards their first state even when no vehicle has been taken, as the handler
    // refreshes them only after a successful take.
    refreshCardsStale();
    connect(m_cardView, &CustomTeleDataListView::mouseDoubleClicked, this,
            &SimpleTeleDataPanel::onCusTeleDataListViewDoubleClicked);
}

SimpleTeleDataPanel::~SimpleTeleDataPanel() = default;

void SimpleTeleDataPanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicleCtrler)
{
    if (!TeleViewActiveVehicle::take(m_vehicle, std::move(vehicleCtrler), this))
        return;
    m_tables.followVehicle(m_vehicle, this);
    // This line relies on a successful take leaving m_vehicle set, since connect needs a sender.
    // The slot drops the signal's bool and asks isLive instead, so all callers of
    // refreshCardsStale share one test.
    connect(m_vehicle.get(), &VehicleController::vehicleAliveChanged, this, &SimpleTeleDataPanel::refreshCardsStale);
    m_cardModel->setActiveVehicleCtrler(m_vehicle);
    // The new vehicle may differ from the former one in being live, and no alive signal announces
    // that.
    refreshCardsStale();
}

// The cards hold figures, which rest as "--" while the vehicle's data is lost; the tables beside
// them keep the last values, marked lost.
void SimpleTeleDataPanel::refreshCardsStale()
{
    const bool stale = !TeleViewActiveVehicle::isLive(m_vehicle);
    // Nothing is repainted unless the flag flips, so repeated calls cost little.
    if (stale == m_cardDelegate->isStale())
        return;
    m_cardDelegate->setStale(stale);
    // The flag lives in the delegate and changes no model data, so the view has to be told to
    // redraw the cards.
    m_cardView->viewport()->update();
}

void SimpleTeleDataPanel::onCusTeleDataListViewDoubleClicked(QMouseEvent *)
{
    // The dialog starts from the elements now on the cards, and cancelling leaves them untouched.
    // exec runs its own event loop, so the active vehicle can change while the dialog is open; the
    // choice is applied to the card model afterwards.
    RynTeleDataElementsSelectDialog dialog(m_cardModel->teleDataEids(), this);
    if (dialog.exec() == QDialog::Accepted)
        m_cardModel->setTeleDataEids(dialog.selectedElementIds());
}
