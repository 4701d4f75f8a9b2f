/*
 * Shows the account's vehicles in a table and passes the user's actions on them to the shared
 * vehicle controller. Requests go out from the button and table slots, and their results come back
 * later as controller signals, which this page turns into toasts and button states. The rows
 * belong to the table model, which is given the same controller, so the slots here don't edit
 * them. The remote monitor button depends on both the selected row and the controller's state, and
 * is therefore recomputed whenever either changes.
 */
#include "app/vehicle/MyVehicleManagePanel.h"
#include "app/common/OskAppAccess.h"

#include "app/vehicle/MyVehicleEditDialog.h"
#include "app/vehicle/MyVehicleTableModel.h"
#include "app/vehicle/MyVehicleTableView.h"

#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/VehicleDataItem.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

constexpr int kManageSuccess = 200;
constexpr int kButtonHeight = 32;
constexpr int kColumnWidths[] = {200, 200, 150, 100, 100};

} // namespace

// Without an application controller the controller pointer stays null; the page is still built,
// and the slots check the pointer before they send anything.
MyVehicleManagePanel::MyVehicleManagePanel(QWidget *parent) : QWidget(parent)
{
    if (OskAppController *ctrl = appController()) {
        m_vehicleCtrler = ctrl->myVehicleCtrler();
    }
    // The model connects to the controller before the page does, so for every answer the
    // table has already changed when the page's slot runs.
    initUi();
    initModel();
    initConnect();
}

MyVehicleManagePanel::~MyVehicleManagePanel() = default;

void MyVehicleManagePanel::initUi()
{
    setWindowTitle(tr("我的设备"));
    resize(1200, 720);
    setProperty("form", true);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);

    QWidget *toolBar = DrawUiUtils::createFixedHeightToolBar(72, this);
    QHBoxLayout *toolLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 6, toolBar);
    const auto makeButton = [toolBar](const char *btnClass, const QString &text) {
        KovTextButton *button = DrawUiUtils::createTextButton(QLatin1String(btnClass), text, toolBar);
        button->setFixedHeight(kButtonHeight);
        return button;
    };
    m_addButton = makeButton("normalBtn", tr("关联设备"));
    m_subscribeButton = makeButton("warningBtn", tr("订阅设备"));
    m_subscribeButton->hide();
    m_remoteMonitorButton = makeButton("normalBtn", tr("远程监控"));
    m_refreshButton = makeButton("normalBtn", tr("刷新"));
    toolLayout->addWidget(m_addButton);
    toolLayout->addWidget(m_subscribeButton);
    toolLayout->addWidget(m_remoteMonitorButton);
    toolLayout->addStretch(1);
    toolLayout->addWidget(m_refreshButton);
    layout->addWidget(toolBar);

    m_tableView = new MyVehicleTableView(this);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tableView, 1);

    // Has no parent yet; the page's main layout adopts it through addLayout at the end.
    QHBoxLayout *bottom = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    // QLabel doesn't take ownership of a movie, so the page is made its parent.
    m_waitMovie = new QMovie(QStringLiteral(":/images/common/wait.gif"), QByteArray(), this);
    m_waitLabel = new QLabel(this);
    m_waitLabel->setObjectName(QStringLiteral("myVehicleWaitLabel"));
    m_waitLabel->setMovie(m_waitMovie);
    // Hidden until a refresh is started with the button, and the movie isn't running until then
    // either.
    m_waitLabel->hide();
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("myVehicleStatusLabel"));
    bottom->addWidget(m_waitLabel);
    bottom->addWidget(m_statusLabel);
    bottom->addStretch(1);
    layout->addLayout(bottom);
}

void MyVehicleManagePanel::initModel()
{
    m_tableModel = new MyVehicleTableModel(this);
    m_tableModel->setVehicleController(m_vehicleCtrler);
    m_tableView->setModel(m_tableModel);
    QHeaderView *header = m_tableView->horizontalHeader();
    // Fixed stops the user from dragging the columns, while resizeSection still works from code.
    // The last section keeps stretching, because the stretch setting made in initUi overrides its
    // resize mode.
    header->setSectionResizeMode(QHeaderView::Fixed);
    for (int column = 0; column < int(std::size(kColumnWidths)); ++column) {
        header->resizeSection(column, kColumnWidths[column]);
    }
    // Loads the first list without the wait indicator, which only the refresh button turns on.
    if (m_vehicleCtrler) {
        m_vehicleCtrler->refreshVehicleList();
    }
}

void MyVehicleManagePanel::initConnect()
{
    connect(m_addButton, &QPushButton::clicked, this, &MyVehicleManagePanel::onBtnAddVehicleClicked);
    connect(m_subscribeButton, &QPushButton::clicked, this, &MyVehicleManagePanel::onBtnSubscribeClicked);
    connect(m_remoteMonitorButton, &QPushButton::clicked, this, &MyVehicleManagePanel::onBtnRemoteMonitorClicked);
    connect(m_refreshButton, &QPushButton::clicked, this, &MyVehicleManagePanel::onBtnRefreshClicked);
    connect(m_tableView, &MyVehicleTableView::editVehicleRequested, this,
            &MyVehicleManagePanel::handleTableEditVehicle);
    connect(m_tableView, &MyVehicleTableView::deleteVehicleRequested, this,
            &MyVehicleManagePanel::handleTableDeleteVehicle);
    // The view gets a new selection model when setModel is called, so this must come after
    // initModel; an earlier connection would watch the wrong object.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MyVehicleManagePanel::refreshRemoteMonitorButton);
    if (!m_vehicleCtrler) {
        return;
    }
    // The controller is shared and may outlive the page. With the page as receiver, Qt drops these
    // connections when the page is destroyed.
    MyVehicleController *ctrl = m_vehicleCtrler.get();
    connect(ctrl, &MyVehicleController::refreshVehicleListResp, this,
            &MyVehicleManagePanel::handleRefreshVehicleListResp);
    connect(ctrl, &MyVehicleController::addVehicleResp, this, &MyVehicleManagePanel::handleAddVehicleResp);
    connect(ctrl, &MyVehicleController::removeVehicleResp, this, &MyVehicleManagePanel::handleRemoveVehicleResp);
    connect(ctrl, &MyVehicleController::updateVehicleResp, this, &MyVehicleManagePanel::handleUpdateVehicleResp);
    connect(ctrl, &MyVehicleController::subscribeVehicleResp, this, &MyVehicleManagePanel::handleSubscribeVehicleResp);
    connect(ctrl, &MyVehicleController::remoteMonitorStateChanged, this,
            &MyVehicleManagePanel::handleRemoteMonitorStateChanged);
}

// Blocks in the dialog's own event loop until it closes. The dialog's result is not needed: the
// outcome of the request arrives in handleAddVehicleResp.
void MyVehicleManagePanel::onBtnAddVehicleClicked()
{
    spdlog::debug("click to add vehicle");
    MyVehicleEditDialog dialog(MyVehicleEditDialog::AddVehicle, nullptr, this);
    dialog.exec();
}

void MyVehicleManagePanel::onBtnRefreshClicked()
{
    spdlog::debug("click to refresh vehicle list");
    // Shown before the request goes out, so that the answer, however soon it comes, is what hides
    // it.
    showRefreshIndicator(true);
    if (m_vehicleCtrler) {
        m_vehicleCtrler->refreshVehicleList();
    }
}

// Works as a toggle on the selected vehicle. If A is monitored and A is selected, monitoring
// stops; if B is selected instead, B is activated. The button's text isn't consulted, only the two
// codes.
void MyVehicleManagePanel::onBtnRemoteMonitorClicked()
{
    spdlog::debug("click to toggle remote monitor");
    const std::shared_ptr<VehicleDataItem> vehicle = m_tableView->currentVehicle();
    if (!vehicle) {
        KovToast::showText(tr("请先选择设备"), this);
        return;
    }
    if (!m_vehicleCtrler) {
        return;
    }
    if (vehicle->vehicleCode() == m_vehicleCtrler->remoteMonitorVehicleCode()) {
        m_vehicleCtrler->deactivateRemoteMonitor();
        return;
    }
    OskAppController *ctrl = appController();
    // Remote monitoring replaces a local connection, so the user is asked before it is dropped.
    // Any answer but 1 returns with the connection and the monitoring as they were.
    if (ctrl && ctrl->connectionMode() == OskAppController::Local) {
        const int answer = KovMessageBox::question(
            tr("提示"), tr("当前正在使用本地连接，切换到远程监控模式需要先断开本地连接，是否继续？"), this);
        if (answer != 1) {
            return;
        }
        // Has to come before the activation below, so that the local link is given up first, as
        // the question told the user.
        ctrl->disconnectFromActiveLinkMgr();
    }
    m_vehicleCtrler->activateRemoteMonitor(vehicle->vehicleCode());
}

// Only sends the request; the toast with its result comes from handleSubscribeVehicleResp.
void MyVehicleManagePanel::onBtnSubscribeClicked()
{
    spdlog::debug("click to subscribe vehicle");
    const std::shared_ptr<VehicleDataItem> vehicle = m_tableView->currentVehicle();
    if (!vehicle) {
        KovToast::showText(tr("请先选择设备"), this);
        return;
    }
    if (m_vehicleCtrler) {
        m_vehicleCtrler->subscribeVehicle(vehicle->vehicleCode());
    }
}

void MyVehicleManagePanel::handleTableEditVehicle(std::shared_ptr<VehicleDataItem> vehicle)
{
    if (!vehicle) {
        KovToast::showText(tr("请先选择设备"), this);
        return;
    }
    // The dialog shares this vehicle object and fills its fields from it.
    MyVehicleEditDialog dialog(MyVehicleEditDialog::EditVehicle, vehicle, this);
    dialog.exec();
}

// Asks first, naming the vehicle's code, and sends the removal only on answer 1. The row isn't
// touched here.
void MyVehicleManagePanel::handleTableDeleteVehicle(std::shared_ptr<VehicleDataItem> vehicle)
{
    if (!vehicle) {
        KovToast::showText(tr("请先选择设备"), this);
        return;
    }
    const int answer =
        KovMessageBox::question(tr("提示"), tr("确认要解除关联设备 <%1> 吗？").arg(vehicle->vehicleCode()), this);
    if (answer == 1 && m_vehicleCtrler) {
        m_vehicleCtrler->removeVehicle(vehicle->vehicleCode());
    }
}

void MyVehicleManagePanel::handleRefreshVehicleListResp(int code)
{
    // Comes before the check of the code, so a failed refresh ends the wait display too.
    showRefreshIndicator(false);
    if (code != kManageSuccess) {
        KovToast::showText(tr("刷新失败，错误码: %1").arg(code), this);
        return;
    }
    KovToast::showText(tr("刷新成功"), this);
    // Without a controller the code is empty, so the block below, which uses the pointer
    // unchecked, is skipped.
    const QString monitored = m_vehicleCtrler ? m_vehicleCtrler->remoteMonitorVehicleCode() : QString();
    if (!monitored.isEmpty()) {
        const auto &vehicles = m_vehicleCtrler->vehicleList();
        // Selects the monitored vehicle again after the list was reloaded. The position in the
        // list is used as the table row: with codes A, B, C and B monitored, row 1 is selected.
        // This holds only while the model shows the vehicles in the controller's order.
        for (int row = 0; row < int(vehicles.size()); ++row) {
            // An empty entry is passed over but still counts as a row.
            if (vehicles.at(size_t(row)) && vehicles.at(size_t(row))->vehicleCode() == monitored) {
                m_tableView->selectRow(row);
                m_tableView->setCurrentIndex(m_tableModel->index(row, 0));
                break;
            }
        }
    }
    // Called explicitly because selectionChanged doesn't fire when the selection stays the same or
    // no row matched.
    refreshRemoteMonitorButton();
}

// The one caller that gives a text for kNoMatchingActiveVehicle, since adding requires the vehicle
// to be connected.
void MyVehicleManagePanel::handleAddVehicleResp(int code)
{
    toastResult(code, tr("关联设备成功"), tr("关联设备失败，错误码: %1"), tr("当前设备未连接，无法关联，请先连接设备"));
}

void MyVehicleManagePanel::handleRemoveVehicleResp(int code, const QString &vehicleCode)
{
    Q_UNUSED(vehicleCode)
    toastResult(code, tr("解除关联成功"), tr("解除关联失败，错误码: %1"));
}

// The changed item isn't needed here, as the toast depends on the code alone.
void MyVehicleManagePanel::handleUpdateVehicleResp(int code, std::shared_ptr<VehicleDataItem> item)
{
    Q_UNUSED(item)
    toastResult(code, tr("修改设备成功"), tr("修改设备失败，错误码: %1"));
}

void MyVehicleManagePanel::handleSubscribeVehicleResp(int code)
{
    toastResult(code, tr("订阅设备成功"), tr("订阅设备失败，错误码: %1"));
}

// The arguments don't settle the button's text, which also depends on the selected row, so both
// are read afresh.
void MyVehicleManagePanel::handleRemoteMonitorStateChanged(const QString &vehicleCode, bool active)
{
    Q_UNUSED(vehicleCode)
    Q_UNUSED(active)
    refreshRemoteMonitorButton();
}

// Offers to stop only when monitoring is active and the selected vehicle is the monitored one.
// While A is monitored, selecting B brings back the start text, and so does having no selection.
void MyVehicleManagePanel::refreshRemoteMonitorButton()
{
    const std::shared_ptr<VehicleDataItem> vehicle = m_tableView->currentVehicle();
    const bool monitoringThis = m_vehicleCtrler && m_vehicleCtrler->isRemoteMonitorActive() && vehicle
                                && vehicle->vehicleCode() == m_vehicleCtrler->remoteMonitorVehicleCode();
    m_remoteMonitorButton->setText(monitoringThis ? tr("关闭远程监控") : tr("远程监控"));
}

// The movie runs only while its label is visible, and the status text is emptied at the end so
// that no old message remains.
void MyVehicleManagePanel::showRefreshIndicator(bool refreshing)
{
    if (refreshing) {
        m_waitLabel->show();
        m_waitMovie->start();
        m_statusLabel->setText(tr("正在刷新设备列表..."));
    } else {
        m_waitMovie->stop();
        m_waitLabel->hide();
        m_statusLabel->setText(QString());
    }
}

// The failure text must contain %1, which is replaced by the code: 500 ends up as the number in
// the toast. kNoMatchingActiveVehicle gets its own text only if the caller passed one; otherwise,
// as for a removal, it is reported by number like other failures.
void MyVehicleManagePanel::toastResult(int code, const QString &success, const QString &failure,
                                       const QString &noActiveVehicle)
{
    if (code == kManageSuccess) {
        KovToast::showText(success, this);
    } else if (code == MyVehicleController::kNoMatchingActiveVehicle && !noActiveVehicle.isEmpty()) {
        KovToast::showText(noActiveVehicle, this);
    } else {
        KovToast::showText(failure.arg(code), this);
    }
}
