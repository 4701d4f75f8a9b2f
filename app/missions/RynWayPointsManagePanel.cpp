/*
 * Shows the active route's waypoints in a table and lets the operator edit them, exchange the
 * route with the vehicle and run it. The missions controller holds the state that decides what is
 * allowed: editing, uploading or downloading. Button handlers ask it before they act, and its
 * signals later update the buttons, the wait animation and the messages. Running and deleting ask
 * a question first, which lets events run, so both check the state again after the answer. The
 * reply to a run comes from the vehicle itself, so the panel keeps a connection to one vehicle and
 * moves it when the active vehicle changes.
 */
#include "app/missions/RynWayPointsManagePanel.h"
#include "app/common/OskAppAccess.h"

#include "app/common/OskPanelUtils.h"

#include "app/OskAppViewController.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/missions/RynWayPointEditDialog.h"
#include "app/missions/RynWayPointsTableView.h"
#include "app/missions/RynWayPointsViewController.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/button/KovToolButton.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/route/RynWayPointsTableModel.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

// The steps depend on each other: initTableModel() needs the table and the route number field from
// initUi(). It also sets the route number before initConnect() listens to that field, so showing
// the number does not write it back to the route.
RynWayPointsManagePanel::RynWayPointsManagePanel(QWidget *parent) : QWidget(parent)
{
    if (OskAppController *ctrl = appController())
        m_missionsCtrler = ctrl->missionsCtrler();
    initUi();
    initTableModel();
    initConnect();
}

// Qt would cut these connections in the QObject destructor too, but that runs after the members
// here are gone. Cutting them now means no vehicle reply can reach a panel that is half destroyed.
RynWayPointsManagePanel::~RynWayPointsManagePanel()
{
    for (const auto &connection : std::as_const(m_vehicleConnections))
        disconnect(connection);
}

void RynWayPointsManagePanel::initUi()
{
    setWindowTitle(tr("编辑航点"));
    resize(1500, 720);
    setProperty("form", true);

    QVBoxLayout *layout = DrawUiUtils::createVLayout(3, 3, 3, 3, 6, this);

    QWidget *toolBar = DrawUiUtils::createFixedHeightToolBar(72, this);
    QHBoxLayout *toolLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 6, toolBar);
    m_startEditingButton = DrawUiUtils::createFixedImageBtn(
        {{KovButtonStateNormal, QStringLiteral(":/images/missions/start_editing_enabled.svg")},
         {KovButtonStateHover, QStringLiteral(":/images/missions/start_editing_hoverd.svg")}},
        QSize(36, 36), QSize(36, 36), toolBar);
    m_startEditingButton->setCursor(Qt::PointingHandCursor);
    m_startEditingButton->setToolTip(tr("开始编辑"));
    // One of the two editing buttons is shown at a time. The panel starts with the stop button
    // visible, and handleFlightRouteEditingChanged() swaps them when the controller reports a
    // change.
    m_startEditingButton->setVisible(false);
    m_stopEditingButton = DrawUiUtils::createFixedImageBtn(
        {{KovButtonStateNormal, QStringLiteral(":/images/missions/stop_editing_enabled.svg")},
         {KovButtonStateHover, QStringLiteral(":/images/missions/stop_editing_hoverd.svg")}},
        QSize(36, 36), QSize(36, 36), toolBar);
    m_stopEditingButton->setCursor(Qt::PointingHandCursor);
    m_stopEditingButton->setToolTip(tr("停止编辑"));
    toolLayout->addWidget(m_startEditingButton);
    toolLayout->addWidget(m_stopEditingButton);
    toolLayout->addWidget(new QLabel(tr("航线ID"), toolBar));
    m_routeNumberEdit = DrawUiUtils::createFlightRouteNumberLintEdit(toolBar);
    m_routeNumberEdit->setFixedWidth(100);
    toolLayout->addWidget(m_routeNumberEdit);
    toolLayout->addStretch(1);
    m_addButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("添加"), toolBar);
    m_addButton->setToolTip(tr("添加航点"));
    m_editButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("修改"), toolBar);
    m_editButton->setToolTip(tr("修改航点"));
    m_deleteButton = DrawUiUtils::createTextButton(QStringLiteral("errorBtn"), tr("删除"), toolBar);
    m_deleteButton->setToolTip(tr("删除航点"));
    for (KovTextButton *button : {m_addButton, m_editButton, m_deleteButton}) {
        button->setFixedHeight(32);
        button->setCursor(Qt::PointingHandCursor);
        toolLayout->addWidget(button);
    }
    layout->addWidget(toolBar);

    m_tableView = new RynWayPointsTableView(this);
    m_tableView->verticalHeader()->setVisible(false);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are not edited in place; changes go through the waypoint dialog, which checks the
    // ranges.
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tableView, 1);

    QHBoxLayout *bottom = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    m_waitLabel = new QLabel(this);
    // The animation is only loaded here. It starts and stops together with the visibility of its
    // label in the two upload handlers.
    m_waitMovie = new QMovie(QStringLiteral(":/images/common/wait.gif"), QByteArray(), this);
    m_waitLabel->setMovie(m_waitMovie);
    m_waitLabel->setVisible(false);
    m_statusLabel = new QLabel(this);
    bottom->addWidget(m_waitLabel);
    bottom->addWidget(m_statusLabel);
    bottom->addStretch(1);
    m_downloadButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("下载"), this);
    m_uploadButton = DrawUiUtils::createTextButton(QStringLiteral("normalBtn"), tr("上传"), this);
    m_runButton = DrawUiUtils::createTextButton(QStringLiteral("warningBtn"), tr("执行"), this);
    for (KovTextButton *button : {m_downloadButton, m_uploadButton, m_runButton}) {
        button->setFixedSize(84, 32);
        bottom->addWidget(button);
    }
    m_startEditingButton->setObjectName(QStringLiteral("startEditingButton"));
    m_stopEditingButton->setObjectName(QStringLiteral("stopEditingButton"));
    m_routeNumberEdit->setObjectName(QStringLiteral("routeNumberEdit"));
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_editButton->setObjectName(QStringLiteral("editButton"));
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_waitLabel->setObjectName(QStringLiteral("waitLabel"));
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    m_uploadButton->setObjectName(QStringLiteral("uploadButton"));
    m_runButton->setObjectName(QStringLiteral("runButton"));
    layout->addLayout(bottom);
}

void RynWayPointsManagePanel::initTableModel()
{
    m_tableModel = new RynWayPointsTableModel(this);
    m_tableModel->setMissionsCtrler(m_missionsCtrler);
    m_tableView->setModel(m_tableModel);

    QHeaderView *header = m_tableView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    // There must be one width for each column: too many do not compile, and missing ones become 0,
    // which leaves a column without width. The fifteen values add up to 1460 and fit the initial
    // width of 1500; the last column stretches over what remains.
    static constexpr int kWidths[RynWayPointsTableModel::kColumnCount] = {60,  80,  120, 120, 80,  100, 100, 100,
                                                                          100, 110, 90,  80,  100, 100, 120};
    for (int column = 0; column < RynWayPointsTableModel::kColumnCount; ++column)
        m_tableView->setColumnWidth(column, kWidths[column]);

    if (m_missionsCtrler) {
        if (const auto route = m_missionsCtrler->activeFlightRoute())
            m_routeNumberEdit->setText(QString::number(route->number()));
    }
    // The panel can be built only once the view controller and its waypoints view controller
    // exist, as both are dereferenced here.
    m_tableModel->setWayPointsRelationDataQueryer(
        oskAppViewCtrler()->wayPointsViewController()->wayPointsRelationDataQueryer());

    OskAppController *ctrl = appController();
    // The signal connected later reports changes only, so the vehicle that is already active is
    // taken over by hand. Null is fine and means no vehicle.
    handleActiveVehicleChanged(ctrl && ctrl->multiVehicleMgr() ? ctrl->multiVehicleMgr()->activeVehicle() : nullptr);
}

void RynWayPointsManagePanel::initConnect()
{
    connect(m_startEditingButton, &QAbstractButton::clicked, this, &RynWayPointsManagePanel::onBtnStartEditingClicked);
    connect(m_stopEditingButton, &QAbstractButton::clicked, this, &RynWayPointsManagePanel::onBtnStopEditingClicked);
    connect(m_addButton, &QAbstractButton::clicked, this, &RynWayPointsManagePanel::onBtnAddWayPointClicked);
    connect(m_editButton, &QAbstractButton::clicked, this, &RynWayPointsManagePanel::onBtnEditWayPointClicked);
    connect(m_deleteButton, &QAbstractButton::clicked, this, &RynWayPointsManagePanel::onBtnDelWayPointClicked);
    connect(m_downloadButton, &QAbstractButton::clicked, this, &RynWayPointsManagePanel::onBtnDownloadClicked);
    connect(m_uploadButton, &QAbstractButton::clicked, this, &RynWayPointsManagePanel::onBtnUploadClicked);
    connect(m_runButton, &QAbstractButton::clicked, this, &RynWayPointsManagePanel::onBtnRunClicked);
    // textChanged also fires for texts set by code, unlike textEdited, so a later setText() on
    // this field would change the route's number as well.
    connect(m_routeNumberEdit, &QLineEdit::textChanged, this, &RynWayPointsManagePanel::onRouteNumberEditTextChanged);

    if (OskAppController *ctrl = appController(); ctrl && ctrl->multiVehicleMgr()) {
        connect(ctrl->multiVehicleMgr(), &MultiVehicleManager::activeVehicleChanged, this,
                &RynWayPointsManagePanel::handleActiveVehicleChanged);
    }
    if (m_missionsCtrler) {
        RynMissionsController *missions = m_missionsCtrler.get();
        connect(missions, &RynMissionsController::flightRouteUploadingStarted, this,
                &RynWayPointsManagePanel::handleFlightRouteUploadingStarted);
        connect(missions, &RynMissionsController::flightRouteUploadingFinished, this,
                &RynWayPointsManagePanel::handleFlightRouteUploadingFinished);
        connect(missions, &RynMissionsController::flightRouteDownloadingFinished, this,
                &RynWayPointsManagePanel::handleFlightRouteDownloadingFinished);
        connect(missions, &RynMissionsController::isEditingChanged, this,
                &RynWayPointsManagePanel::handleFlightRouteEditingChanged);
    }
    // Requests from the table and clicks on the toolbar end in the same editWayPoint() and
    // deleteWayPoint(), so both ways obey the same checks.
    connect(m_tableView, &RynWayPointsTableView::editWayPointRequested, this,
            &RynWayPointsManagePanel::handleTableEditWayPoint);
    connect(m_tableView, &RynWayPointsTableView::deleteWayPointRequested, this,
            &RynWayPointsManagePanel::handleTableDeleteWayPoint);
    connect(m_tableView, &RynWayPointsTableView::locateWayPointRequested, this,
            &RynWayPointsManagePanel::handleTableLocateWayPoint);
}

// ---- Transfers --------------------------------------------------------------------------------

bool RynWayPointsManagePanel::checkMissionTransferCondition()
{
    // Shared gate for upload and download; the first reason found ends it. A true result also
    // means that m_missionsCtrler is not null, and both callers use it without a further test.
    if (!m_missionsCtrler || !checkVehicleValidWithToast(m_missionsCtrler->activeVehicleCtrler()))
        return false;
    if (m_missionsCtrler->isEditing()) {
        KovMessageBox::information(tr("提示"), tr("请先停止编辑航线"), this);
        return false;
    }
    if (m_missionsCtrler->isUploading()) {
        KovToast::showText(tr("请先等待当前航线上传完毕"));
        return false;
    }
    if (m_missionsCtrler->isDownloading()) {
        KovToast::showText(tr("请先等待当前航线下载完毕"));
        return false;
    }
    return true;
}

void RynWayPointsManagePanel::onBtnUploadClicked()
{
    spdlog::debug("click to upload mission");
    // An empty table is refused for uploads alone; a download may fill an empty route.
    if (m_tableModel->rowCount() == 0) {
        KovToast::showText(tr("请至少添加一个航点"));
        return;
    }
    if (!checkMissionTransferCondition())
        return;
    // The refusals left after the checks above would otherwise pass without a word.
    switch (m_missionsCtrler->upload()) {
    // These cases are refusals known at once. How a started upload ends is reported later through
    // handleFlightRouteUploadingFinished(), so the default case stays silent.
    case RynMissionsController::NoActiveRoute: KovToast::showText(tr("请先选择航线")); break;
    case RynMissionsController::RouteDoesNotFit:
        KovToast::showText(tr("%1，无法上传").arg(RynFlightRouteDataItem::tooManyWayPointsText()));
        break;
    case RynMissionsController::WayPointDoesNotFit:
        KovToast::showText(tr("%1，无法上传").arg(m_missionsCtrler->valueRefusal()));
        break;
    default: break;
    }
}

void RynWayPointsManagePanel::onBtnDownloadClicked()
{
    spdlog::debug("click to download mission");
    if (!checkMissionTransferCondition())
        return;
    // The other outcomes are not reported here; a route that came back with a value out of range
    // is announced by handleFlightRouteDownloadingFinished().
    if (m_missionsCtrler->download() == RynMissionsController::NoActiveRoute)
        KovToast::showText(tr("请先选择航线"));
}

void RynWayPointsManagePanel::onBtnRunClicked()
{
    spdlog::debug("clicked to run mission");
    // The route runs on the vehicle it was uploaded to: the missions controller's.
    const auto vehicle = m_missionsCtrler ? m_missionsCtrler->activeVehicleCtrler() : nullptr;
    // The vehicle is null when the controller is, so this check must refuse null: the code below
    // uses m_missionsCtrler without testing it. The local shared pointer also keeps the vehicle
    // alive while the question is open, which makes the later comparison reliable.
    if (!checkVehicleValidWithToast(vehicle))
        return;
    // A route being changed or read back may not be the one the vehicle holds.
    const auto refusal = [this]() -> QString {
        if (m_missionsCtrler->isUploading())
            return tr("请先等待当前航线上传完毕");
        if (m_missionsCtrler->isEditing())
            return tr("请先停止编辑航线");
        if (m_missionsCtrler->isDownloading())
            return tr("请先等待当前航线下载完毕");
        return QString();
    };
    // Asked once before the question, to spare the operator a pointless one, and again after it.
    // The lambda reads the controller at each call, so the second answer is a fresh one.
    if (const QString text = refusal(); !text.isEmpty()) {
        KovToast::showText(text);
        return;
    }
    // The box returns 1 for a confirmation; any other result, such as closing it, leaves the
    // vehicle alone.
    if (KovMessageBox::question(tr("提示"), tr("确认让飞控执行当前航线吗？"), this) != 1)
        return;
    // The box ran an event loop: what it asked about may have changed meanwhile.
    if (m_missionsCtrler->activeVehicleCtrler() != vehicle) {
        KovToast::showText(tr("飞控已切换，请重新确认"));
        return;
    }
    if (const QString text = refusal(); !text.isEmpty()) {
        KovToast::showText(text);
        return;
    }
    // m_vehicle follows the vehicle manager, while this vehicle comes from the missions
    // controller, and the two can differ. The panel must listen to this one before runMission(),
    // or its reply would go unheard.
    if (vehicle != m_vehicle)
        handleActiveVehicleChanged(vehicle);
    vehicle->runMission();
}

// Zero is success. Other codes are turned into a text that names the action.
void RynWayPointsManagePanel::handleMissionRunningResp(int code)
{
    if (code == 0)
        KovToast::showText(tr("航线任务已执行"));
    else
        KovToast::showText(oskRetMessage(code, tr("航线任务")), this);
}

void RynWayPointsManagePanel::handleFlightRouteUploadingStarted(std::shared_ptr<RynFlightRouteDataItem>)
{
    m_waitLabel->setVisible(true);
    m_waitMovie->start();
    m_statusLabel->setText(tr("正在上传航点..."));
}

void RynWayPointsManagePanel::handleFlightRouteUploadingFinished(std::shared_ptr<RynFlightRouteDataItem>, int code)
{
    // The wait display is cleared for success and failure alike, before the result is told, so a
    // failed upload does not leave the animation running.
    m_waitMovie->stop();
    m_waitLabel->setVisible(false);
    m_statusLabel->clear();
    if (code == 0)
        KovToast::showText(tr("航线上传成功"), this);
    else
        KovToast::showText(oskRetMessage(code, tr("上传航线")), this);
}

// Speaks up for one code only; success and other failures pass without a message from this panel.
void RynWayPointsManagePanel::handleFlightRouteDownloadingFinished(std::shared_ptr<RynFlightRouteDataItem>, int code)
{
    // The route was left as it was: without a word the operator would take the vehicle's for it.
    if (code == RynMissionsController::kWayPointOutOfRange)
        KovToast::showText(tr("飞控返回的航线未采用：%1").arg(m_missionsCtrler->valueRefusal()), this);
}

void RynWayPointsManagePanel::handleActiveVehicleChanged(std::shared_ptr<VehicleController> vehicle)
{
    // Without this test a repeated call for the same vehicle would do the work again for nothing.
    // onBtnRunClicked() calls this method as well, so it can be reached outside the signal.
    if (vehicle == m_vehicle)
        return;
    // The old connections are cut before the pointer is replaced, since that may release the old
    // vehicle. If they stayed, replies from a vehicle no longer shown would still raise messages
    // here.
    for (const auto &connection : std::as_const(m_vehicleConnections))
        disconnect(connection);
    m_vehicleConnections.clear();
    m_vehicle = std::move(vehicle);
    if (m_vehicle) {
        // The handle is stored so that exactly this connection can be cut later, without touching
        // others.
        m_vehicleConnections.append(connect(m_vehicle.get(), &VehicleController::missionRunningResp, this,
                                            &RynWayPointsManagePanel::handleMissionRunningResp));
    }
}

// ---- Editing ----------------------------------------------------------------------------------

void RynWayPointsManagePanel::onBtnStartEditingClicked()
{
    if (!m_missionsCtrler)
        return;
    // Editing is closed during an upload, so the route is not opened for changes while it is being
    // sent. The buttons are not switched here; that waits for isEditingChanged, so they show what
    // the controller really did.
    if (m_missionsCtrler->isUploading()) {
        KovToast::showText(tr("正在上传航线，不可开启编辑。"), this);
        return;
    }
    if (!m_missionsCtrler->isEditing())
        m_missionsCtrler->startEditing();
}

void RynWayPointsManagePanel::onBtnStopEditingClicked()
{
    if (m_missionsCtrler && m_missionsCtrler->isEditing())
        m_missionsCtrler->stopEditing();
}

void RynWayPointsManagePanel::handleFlightRouteEditingChanged()
{
    // The three widgets are set from one value read from the controller, so they cannot disagree.
    // Without a controller the panel counts as not editing and the route number is read-only.
    const bool editing = m_missionsCtrler && m_missionsCtrler->isEditing();
    m_stopEditingButton->setVisible(editing);
    m_startEditingButton->setVisible(!editing);
    m_routeNumberEdit->setReadOnly(!editing);
}

void RynWayPointsManagePanel::onRouteNumberEditTextChanged(const QString &text)
{
    const auto route = m_missionsCtrler ? m_missionsCtrler->activeFlightRoute() : nullptr;
    if (!route)
        return;
    // A cleared or half-typed field is no route number: the route keeps its own until the field
    // holds one again, rather than becoming route 0.
    bool ok = false;
    // toUInt() refuses empty text and a minus sign. The limit is tested before the cast, because
    // 256 cast to uchar would become 0. The route follows each keystroke: typing 12 sets it to 1
    // and then to 12.
    const uint number = text.trimmed().toUInt(&ok);
    if (!ok || number > 255)
        return;
    route->setNumber(static_cast<uchar>(number));
}

void RynWayPointsManagePanel::onBtnAddWayPointClicked()
{
    OskAppController *ctrl = appController();
    const auto routeMgr = ctrl ? ctrl->flightRouteMgr() : nullptr;
    RynWayPointEditDialog dialog(RynWayPointEditDialog::AddMode, nullptr,
                                 routeMgr ? routeMgr->defaultWayPointData() : nullptr, this);
    // The result is not needed, because the dialog adds the waypoint to the route itself before it
    // closes. A missing route manager gives null defaults, and the dialog then uses its own.
    dialog.exec();
}

void RynWayPointsManagePanel::onBtnEditWayPointClicked()
{
    editWayPoint(m_tableView->currentWayPoint());
}

void RynWayPointsManagePanel::handleTableEditWayPoint(std::shared_ptr<RynWayPointDataItem> wp)
{
    editWayPoint(wp);
}

void RynWayPointsManagePanel::editWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp)
{
    // The upload test comes before the selection test, so during an upload that reason is given
    // even when no row is selected.
    if (m_missionsCtrler && m_missionsCtrler->isUploading()) {
        KovToast::showText(tr("请先等待当前航线上传完毕"));
        return;
    }
    if (!wp) {
        KovToast::showText(tr("请先选择航点"));
        return;
    }
    // No defaults are passed because edit mode does not read them. The dialog keeps its own shared
    // pointer, so the waypoint outlives the modal loop even if the route drops it meanwhile.
    RynWayPointEditDialog dialog(RynWayPointEditDialog::EditMode, wp, nullptr, this);
    dialog.exec();
}

void RynWayPointsManagePanel::onBtnDelWayPointClicked()
{
    deleteWayPoint(m_tableView->currentWayPoint());
}

void RynWayPointsManagePanel::handleTableDeleteWayPoint(std::shared_ptr<RynWayPointDataItem> wp)
{
    deleteWayPoint(wp);
}

void RynWayPointsManagePanel::deleteWayPoint(const std::shared_ptr<RynWayPointDataItem> &wp)
{
    if (m_missionsCtrler && m_missionsCtrler->isUploading()) {
        KovToast::showText(tr("请先等待当前航线上传完毕"));
        return;
    }
    if (!wp) {
        KovToast::showText(tr("请先选择航点"));
        return;
    }
    // The number is taken when the question is built. The caller's pointer stays valid until this
    // method returns, so the waypoint still exists when the answer arrives.
    if (KovMessageBox::question(tr("提示"), tr("确认要删除航点 <%1> 吗？").arg(wp->number()), this) != 1)
        return;
    // Edits wait for a running upload, and one may have started while the question was open.
    if (!m_missionsCtrler || m_missionsCtrler->isUploading())
        return;
    // Removal goes through the controller and not the table, whose model works on the same
    // controller.
    m_missionsCtrler->removeWayPoint(wp);
}

void RynWayPointsManagePanel::handleTableLocateWayPoint(std::shared_ptr<RynWayPointDataItem> wp)
{
    // Latitude goes first here, the reverse of the longitude-first order in the waypoint form.
    if (wp)
        oskAppViewCtrler()->mainCtrlViewController()->locateVehicleOnMap(wp->lat(), wp->lon());
}

void RynWayPointsManagePanel::closeEvent(QCloseEvent *event)
{
    // Editing ends before the upload is tested, so it stays ended even when the close is then
    // refused.
    if (m_missionsCtrler && m_missionsCtrler->isEditing())
        m_missionsCtrler->stopEditing();
    if (m_missionsCtrler && m_missionsCtrler->isUploading()) {
        // Ignoring the event keeps the window open; without it Qt would close the panel once this
        // handler returned.
        event->ignore();
        KovMessageBox::information(tr("提示"), tr("航线正在上传中,暂无法关闭"), this);
        return;
    }
    QWidget::closeEvent(event);
}
