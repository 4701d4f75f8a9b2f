/*
 * Connects the buttons and the route list to the shared route store and missions controller, and
 * shows what those two report back. A user action first passes refuseWhenBusy where it could
 * collide with other work, then calls the store or the controller; buttons, list and progress bar
 * change when their signals arrive. List selection and active route follow each other in both
 * directions, and selectActiveFlightRoute ends the cycle once they agree. Refused routes are
 * collected while a reload or import runs and are told in its closing toast.
 */
#include "app/missions/RynMissionManagePanel.h"

#include "app/OskWindowSeams.h"
#include "app/missions/RynFlightRouteAddDialog.h"
#include "app/missions/RynFlightRouteListView.h"

#include "KovWidgets/button/KovToolButton.h"
#include "KovWidgets/feedback/KovMessageBox.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteListModel.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

// One chooser for the whole process, created empty on first use, so setting it affects all panels,
// including those that already exist.
RynMissionManagePanel::FolderChooser &folderChooser()
{
    static RynMissionManagePanel::FolderChooser chooser;
    return chooser;
}

constexpr int kRefreshDelayMs = 200;

} // namespace

void RynMissionManagePanel::setFolderChooser(FolderChooser chooser)
{
    folderChooser() = std::move(chooser);
}

// The order matters: initUi asks the controller whether an edit is running, setModel needs the
// list view that initUi creates, and initConnect needs both the model and the widgets.
RynMissionManagePanel::RynMissionManagePanel(QWidget *parent) : KovWidget(parent)
{
    OskAppController *appCtrl = oskApp()->appCtrler();
    m_routeMgr = appCtrl->flightRouteMgr();
    m_missionsCtrler = appCtrl->missionsCtrler();

    initUi();
    m_model = new RynFlightRouteListModel(this);
    m_model->setFlightRouteMgr(m_routeMgr);
    m_listView->setModel(m_model);
    initConnect();

    // The first load starts only after the signals are connected, so its progress reaches this
    // panel. With the panel as context object, the timer call is dropped if the panel is destroyed
    // within the 200 ms.
    QTimer::singleShot(kRefreshDelayMs, this, [this] { m_routeMgr->refreshFromLocal(); });
}

RynMissionManagePanel::~RynMissionManagePanel()
{
    // The waypoints panel is a child: it goes after this part of the object is gone, so its
    // destroyed signal must not reach the slot any more.
    if (m_wayPointsMgrPanel)
        disconnect(m_wayPointsMgrPanel, nullptr, this, nullptr);
}

// Builds the panel from top to bottom: edit buttons and add, the column header, the list, the
// progress bar, and import and export. It needs m_missionsCtrler to be set already.
void RynMissionManagePanel::initUi()
{
    setObjectName(QStringLiteral("rynMissionManagePanel"));
    DrawUiUtils::loadStyleSheet(this, QStringLiteral("/missions/RynMissionManagePanel.css"));

    QVBoxLayout *layout = DrawUiUtils::createVLayout(24, 0, 24, 0, 0, this);

    QWidget *topBar = DrawUiUtils::createFixedHeightToolBar(46, this);
    QHBoxLayout *topLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 6, topBar);
    m_btnStartEditing = DrawUiUtils::createFixedImageBtn(
        {{KovButtonStateNormal, QStringLiteral(":/images/missions/start_editing_enabled.svg")},
         {KovButtonStateHover, QStringLiteral(":/images/missions/start_editing_hoverd.svg")}},
        QSize(36, 36), QSize(36, 36), topBar);
    m_btnStartEditing->setObjectName(QStringLiteral("btnStartEditing"));
    m_btnStartEditing->setToolTip(tr("开始编辑"));
    m_btnStartEditing->setCursor(Qt::PointingHandCursor);
    m_btnStopEditing = DrawUiUtils::createFixedImageBtn(
        {{KovButtonStateNormal, QStringLiteral(":/images/missions/stop_editing_enabled.svg")},
         {KovButtonStateHover, QStringLiteral(":/images/missions/stop_editing_hoverd.svg")}},
        QSize(36, 36), QSize(36, 36), topBar);
    m_btnStopEditing->setObjectName(QStringLiteral("btnStopEditing"));
    m_btnStopEditing->setToolTip(tr("停止编辑"));
    m_btnStopEditing->setCursor(Qt::PointingHandCursor);
    m_btnAdd = DrawUiUtils::createToolBarToolBtn(tr("添加"), QIcon(), QStringLiteral("normalBtn"), topBar);
    m_btnAdd->setObjectName(QStringLiteral("btnAdd"));
    m_btnAdd->setFixedHeight(32);
    m_btnAdd->setCursor(Qt::PointingHandCursor);
    topLayout->addWidget(m_btnStartEditing);
    topLayout->addWidget(m_btnStopEditing);
    topLayout->addStretch(1);
    topLayout->addWidget(m_btnAdd);
    topLayout->addSpacing(6);
    // The controller is shared and may already be editing when this panel is created, so the first
    // choice between the two buttons comes from its state; later ones come from isEditingChanged.
    const bool editing = m_missionsCtrler->isEditing();
    m_btnStartEditing->setVisible(!editing);
    m_btnStopEditing->setVisible(editing);
    layout->addWidget(topBar);

    auto *header = new QWidget(this);
    header->setProperty("class", QStringLiteral("flight-route-list-header"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(40);
    QHBoxLayout *headerLayout = DrawUiUtils::createHLayout(8, 0, 32, 0, 0, header);
    auto *nameLabel = new QLabel(tr("航线名称"), header);
    nameLabel->setProperty("class", QStringLiteral("flight-route-list-header-name"));
    auto *operationLabel = new QLabel(tr("操作"), header);
    operationLabel->setProperty("class", QStringLiteral("flight-route-list-header-operation"));
    operationLabel->setFixedWidth(68);
    operationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerLayout->addWidget(nameLabel);
    headerLayout->addStretch(1);
    headerLayout->addWidget(operationLabel);
    layout->addWidget(header);

    m_listView = new RynFlightRouteListView(this);
    m_listView->setProperty("class", QStringLiteral("flight-route-list"));
    layout->addWidget(m_listView);

    m_progressBar = DrawUiUtils::createFixedHeightToolBar(32, this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    QHBoxLayout *progressLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 6, m_progressBar);
    m_waitLabel = new QLabel(m_progressBar);
    m_waitMovie = new QMovie(QStringLiteral(":/images/common/wait.gif"), QByteArray(), this);
    m_waitLabel->setMovie(m_waitMovie);
    m_progressLabel = new QLabel(m_progressBar);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLayout->addWidget(m_waitLabel);
    progressLayout->addWidget(m_progressLabel);
    progressLayout->addStretch(1);
    // Takes up no room in the layout until showProgress shows it for a reload, export or import.
    m_progressBar->hide();
    layout->addWidget(m_progressBar);

    QWidget *bottomBar = DrawUiUtils::createFixedHeightToolBar(46, this);
    QHBoxLayout *bottomLayout = DrawUiUtils::createHLayout(0, 0, 0, 0, 6, bottomBar);
    m_btnImport = DrawUiUtils::createToolBarToolBtn(tr("导入"), QIcon(), QStringLiteral("normalBtn"), bottomBar);
    m_btnImport->setObjectName(QStringLiteral("btnImport"));
    m_btnImport->setFixedHeight(32);
    m_btnExport = DrawUiUtils::createToolBarToolBtn(tr("导出"), QIcon(), QStringLiteral("warningBtn"), bottomBar);
    m_btnExport->setObjectName(QStringLiteral("btnExport"));
    m_btnExport->setFixedHeight(32);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(m_btnImport);
    bottomLayout->addWidget(m_btnExport);
    layout->addWidget(bottomBar);
}

// The raw pointers serve only to make the connections; the shared pointers in the members keep
// both objects alive. The panel is the receiver throughout, so Qt drops the connections when it is
// destroyed, and signals sent from another thread are queued to the panel's thread.
void RynMissionManagePanel::initConnect()
{
    RynMissionsController *missions = m_missionsCtrler.get();
    RynFlightRouteManager *store = m_routeMgr.get();
    using Panel = RynMissionManagePanel;

    connect(m_btnAdd, &QAbstractButton::clicked, this, &Panel::onBtnAddRouteClicked);
    connect(m_listView, &RynFlightRouteListView::flightRouteSelectionChanged, this,
            &Panel::onFlightRouteSelectionChanged);
    connect(m_listView, &RynFlightRouteListView::flightRouteEditClicked, this, &Panel::onFlightRouteEditClicked);
    connect(m_listView, &RynFlightRouteListView::flightRouteDeleteClicked, this, &Panel::onFlightRouteDeleteClicked);
    connect(missions, &RynMissionsController::isEditingChanged, this, &Panel::handleFlightRouteEditingChanged);
    connect(missions, &RynMissionsController::isUploadingChanged, this, &Panel::handleFlightRouteUploadingChanged);
    connect(missions, &RynMissionsController::activeFlightRouteChanged, this, &Panel::handleActiveFlightRouteChanged);
    connect(m_btnStartEditing, &QAbstractButton::clicked, this, &Panel::onBtnStartEditingClicked);
    connect(m_btnStopEditing, &QAbstractButton::clicked, this, &Panel::onBtnStopEditingClicked);
    connect(m_model, &RynFlightRouteListModel::flightRouteAdded, this, &Panel::handleFlightRouteAddedInModel);
    connect(m_btnExport, &QAbstractButton::clicked, this, &Panel::onBtnExportFlightRoutesClicked);
    connect(store, &RynFlightRouteManager::flightRoutesAboutToBeRefreshed, this,
            &Panel::handleFlightRoutesAboutToBeRefreshed);
    connect(store, &RynFlightRouteManager::flightRouteCreatedByRefresh, this,
            &Panel::handleFlightRouteCreatedByRefresh);
    connect(store, &RynFlightRouteManager::flightRoutesRefreshed, this, &Panel::handleFlightRoutesRefreshed);
    connect(store, &RynFlightRouteManager::allFlightRoutesAboutToBeExported, this,
            &Panel::handleAllFlightRoutesAboutToBeExported);
    connect(store, &RynFlightRouteManager::flightRouteExported, this, &Panel::handleFlightRouteExported);
    connect(store, &RynFlightRouteManager::allFlightRoutesExported, this, &Panel::handleAllFlightRoutesExported);
    connect(m_btnImport, &QAbstractButton::clicked, this, &Panel::onBtnImportFlightRoutesClicked);
    connect(store, &RynFlightRouteManager::flightRoutesAboutToBeImported, this,
            &Panel::handleFlightRoutesAboutToBeImported);
    connect(store, &RynFlightRouteManager::flightRouteImported, this, &Panel::handleFlightRouteImported);
    connect(store, &RynFlightRouteManager::flightRoutesImported, this, &Panel::handleFlightRoutesImported);
    connect(store, &RynFlightRouteManager::flightRouteRefused, this, &Panel::handleFlightRouteRefused);
    connect(store, &RynFlightRouteManager::flightRouteSaveFailed, this, &Panel::handleFlightRouteSaveFailed);
    connect(store, &RynFlightRouteManager::defaultWayPointSaveFailed, this, &Panel::handleDefaultWayPointSaveFailed);
    connect(store, &RynFlightRouteManager::flightRouteRemoveFailed, this, &Panel::handleFlightRouteRemoveFailed);
}

// Returns true when the operation must not run, after one toast with the reason. Checks that
// depend on the edit or upload come first, then the state of the store. Adding during both an edit
// and a reload therefore names the edit, while exporting in the same situation names the reload,
// because the edit check for export and import stands last.
bool RynMissionManagePanel::refuseWhenBusy(Operation operation, const std::shared_ptr<RynFlightRouteDataItem> &route)
{
    // What the busy texts say the operation is.
    QString verb;
    switch (operation) {
    case Operation::Add: verb = tr("添加"); break;
    case Operation::EditSettings: verb = tr("编辑"); break;
    case Operation::Delete: verb = tr("删除"); break;
    case Operation::Export: verb = tr("导出"); break;
    case Operation::Import: verb = tr("导入"); break;
    }
    const auto refuse = [](const QString &text) {
        KovToast::showText(text);
        return true;
    };
    const bool editing = m_missionsCtrler->isEditing();
    const bool uploading = m_missionsCtrler->isUploading();
    // Compares the route objects themselves, not their names. The leading test keeps a missing
    // route from counting as active when the controller has no active route either.
    const bool active = route && route == m_missionsCtrler->activeFlightRoute();

    switch (operation) {
    case Operation::Add:
    case Operation::EditSettings:
        if (editing)
            return refuse(tr("请先结束当前正在编辑的航线"));
        if (uploading)
            return refuse(tr("请先等待当前航线上传完毕"));
        break;
    // Only the route being edited or uploaded is protected here; another route passes this step
    // but can still be refused by the store checks below.
    case Operation::Delete:
        if (editing && active)
            return refuse(tr("正在编辑的航线不可删除"));
        if (uploading && active)
            return refuse(tr("正在上传的航线不可删除"));
        break;
    case Operation::Export:
    case Operation::Import: break;
    }
    // The two specific reasons are tried before the general one, so the "busy" text appears only
    // when the store is neither refreshing nor importing yet reports a running load.
    if (m_routeMgr->isRefreshing())
        return refuse(tr("正在加载，无法%1航线，请稍候重试").arg(verb));
    if (m_routeMgr->isImporting())
        return refuse(tr("正在导入，无法%1航线，请稍候重试").arg(verb));
    if (m_routeMgr->isLoadRunning())
        return refuse(tr("操作繁忙，无法%1航线，请稍候重试").arg(verb));
    // An upload alone does not hold back an export or import; a running edit does.
    if ((operation == Operation::Export || operation == Operation::Import) && editing)
        return refuse(tr("请先结束当前正在编辑的航线"));
    return false;
}

void RynMissionManagePanel::onBtnAddRouteClicked()
{
    spdlog::info("click to add flight route");
    if (refuseWhenBusy(Operation::Add))
        return;
    // exec runs its own event loop and returns when the dialog closes. The dialog lives on the
    // stack, so its config and default waypoint are handed to the store before this method ends.
    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Add, nullptr, m_routeMgr.get(), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.flightRouteConfig())
        return;
    m_routeMgr->addFlightRoute(dialog.flightRouteConfig(), dialog.defaultWayPointData());
}

void RynMissionManagePanel::onFlightRouteEditClicked(std::shared_ptr<RynFlightRouteDataItem> route)
{
    if (!route || refuseWhenBusy(Operation::EditSettings, route))
        return;
    // Makes the edited route the current row first, which through the selection change also asks
    // the controller to make it the active route.
    const QModelIndex index = m_model->flightRouteToIndex(route);
    if (index.isValid())
        m_listView->setCurrentIndex(index);
    // The dialog gets the route's own config, and nothing is read back from it here: after
    // acceptance the store is given the same route object to update. A write that fails is told
    // separately by handleFlightRouteSaveFailed.
    RynFlightRouteAddDialog dialog(RynFlightRouteAddDialog::Edit, route->config(), nullptr, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_routeMgr->updateFlightRoute(route);
    KovToast::showText(tr("航线数据修改成功"));
}

void RynMissionManagePanel::onFlightRouteDeleteClicked(std::shared_ptr<RynFlightRouteDataItem> route)
{
    if (!route || refuseWhenBusy(Operation::Delete, route))
        return;
    // Only the answer 1 goes on to the removal; any other result of the box leaves the route
    // alone.
    if (KovMessageBox::question(tr("提示"), tr("确认要删除航线 <%1> 吗?").arg(route->name()), this) != 1)
        return;
    m_routeMgr->removeFlightRoute(route);
    KovToast::showText(tr("航线删除成功"));
}

// Both ways start in the home directory. An empty result means that nothing was chosen, and the
// export and import handlers then do nothing.
QString RynMissionManagePanel::chooseFolder(const QString &caption)
{
    if (folderChooser())
        return folderChooser()(this, caption, QDir::homePath());
    return QFileDialog::getExistingDirectory(this, caption, QDir::homePath(), QFileDialog::ShowDirsOnly);
}

void RynMissionManagePanel::onBtnExportFlightRoutesClicked()
{
    if (refuseWhenBusy(Operation::Export))
        return;
    const QString dir = chooseFolder(tr("导出航线到目录"));
    if (!dir.isEmpty())
        m_routeMgr->exportAllToLocal(dir);
}

void RynMissionManagePanel::onBtnImportFlightRoutesClicked()
{
    if (refuseWhenBusy(Operation::Import))
        return;
    const QString dir = chooseFolder(tr("导入航线"));
    if (!dir.isEmpty())
        m_routeMgr->importAllFromLocal(dir);
}

// startEditing takes no route; the controller works on its active one, which the selection handler
// keeps in line with the list. The check for a current row stops an edit that the operator has not
// chosen a route for. The buttons switch only when isEditingChanged arrives.
void RynMissionManagePanel::onBtnStartEditingClicked()
{
    if (!m_listView->currentFlightRoute()) {
        KovToast::showText(tr("请先选择要编辑的航线"));
        return;
    }
    if (!m_missionsCtrler->isEditing())
        m_missionsCtrler->startEditing();
}

void RynMissionManagePanel::onBtnStopEditingClicked()
{
    if (m_missionsCtrler->isEditing())
        m_missionsCtrler->stopEditing();
}

void RynMissionManagePanel::onFlightRouteSelectionChanged()
{
    // Without a current route the controller is left as it is, so a selection that becomes empty
    // does not take away the active route.
    const std::shared_ptr<RynFlightRouteDataItem> route = m_listView->currentFlightRoute();
    if (!route)
        return;
    const auto result = m_missionsCtrler->setActiveFlightRoute(route);
    if (result == RynMissionsController::Success)
        return;
    // The controller keeps its route while a transfer writes into it; the list must not show
    // another one as the route that start-editing would edit.
    if (result == RynMissionsController::Downloading)
        KovToast::showText(tr("请先等待当前航线下载完毕"));
    // Put off to the next turn of the event loop because the selection model is still in the
    // middle of the change that led here; setting the current index now would nest a second change
    // inside the first. The toast is only for a download, but the list goes back after any
    // failure.
    QTimer::singleShot(0, this, &RynMissionManagePanel::selectActiveFlightRoute);
}

// Moves the list to the controller's active route. Setting the current index leads back through
// onFlightRouteSelectionChanged to the controller, and the comparison at the top ends that round
// when list and controller already agree. A route without a row leaves the selection unchanged.
void RynMissionManagePanel::selectActiveFlightRoute()
{
    const std::shared_ptr<RynFlightRouteDataItem> active = m_missionsCtrler->activeFlightRoute();
    if (m_listView->currentFlightRoute() == active)
        return;
    const QModelIndex index = m_model->flightRouteToIndex(active);
    if (index.isValid())
        m_listView->setCurrentIndex(index);
}

// The active route can also be changed from outside this panel, for instance by a second panel on
// the same controller, and the list then has to follow.
void RynMissionManagePanel::handleActiveFlightRouteChanged()
{
    selectActiveFlightRoute();
}

// Covers an active route that had no row when it became active or whose row was added again:
// selectActiveFlightRoute could not find it earlier, so the selection is made up for once the
// model reports the row.
void RynMissionManagePanel::handleFlightRouteAddedInModel(std::shared_ptr<RynFlightRouteDataItem> route)
{
    if (route && route == m_missionsCtrler->activeFlightRoute())
        selectActiveFlightRoute();
}

// Works from both flags each time instead of switching on and off, so the end of one activity does
// not free the list during the other. If an edit ends while an upload runs, the second condition
// is false and the list stays disabled. This keeps the operator from selecting another route
// meanwhile.
void RynMissionManagePanel::updateListEnabled()
{
    m_listView->setEnabled(!m_missionsCtrler->isEditing() && !m_missionsCtrler->isUploading());
}

void RynMissionManagePanel::handleFlightRouteEditingChanged()
{
    const bool editing = m_missionsCtrler->isEditing();
    m_btnStopEditing->setVisible(editing);
    m_btnStartEditing->setVisible(!editing);
    updateListEnabled();
    if (!editing)
        return;
    // The guarded pointer turns null when the waypoints panel has been deleted, which happens on
    // close because of WA_DeleteOnClose, so the next edit builds a new one. A panel that still
    // exists is shown again.
    if (!m_wayPointsMgrPanel) {
        QWidget *panel = OskWindowSeams::createWayPointsManagePanel(this);
        connect(panel, &QObject::destroyed, this, &RynMissionManagePanel::onWayPointsMgrPanelDestroyed);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        // Qt::Tool turns the child into a window of its own while this panel remains its parent.
        // Changing window flags hides a widget, so show has to come afterwards.
        panel->setWindowFlags(panel->windowFlags() | Qt::Tool);
        panel->resize(1500, 720);
        m_wayPointsMgrPanel = panel;
    }
    m_wayPointsMgrPanel->show();
}

void RynMissionManagePanel::handleFlightRouteUploadingChanged()
{
    updateListEnabled();
}

void RynMissionManagePanel::onWayPointsMgrPanelDestroyed(QObject *object)
{
    // Only the panel held at present is forgotten; a signal from any other object leaves the
    // pointer alone.
    if (object == m_wayPointsMgrPanel.data())
        m_wayPointsMgrPanel = nullptr;
}

// Closing only hides the panel, so it keeps its connections and can be shown again. A running edit
// is stopped first, since the button that stops it disappears with the panel. Ignoring the event
// also keeps Qt from carrying out the close itself.
void RynMissionManagePanel::closeEvent(QCloseEvent *event)
{
    if (m_missionsCtrler->isEditing())
        m_missionsCtrler->stopEditing();
    event->ignore();
    hide();
}

// ---- Progress of the store's background work ------------------------------------------------

void RynMissionManagePanel::showProgress(const QString &text, bool restartAnimation)
{
    // Each step sets the whole state, text, bar and animation, so a step that arrives while the
    // bar is hidden still brings it up. Calls for single routes pass false and start the movie
    // only if it is not running.
    m_progressLabel->setText(text);
    m_progressBar->show();
    if (restartAnimation || m_waitMovie->state() != QMovie::Running)
        m_waitMovie->start();
}

void RynMissionManagePanel::endProgress(const QString &text, const QString &toast)
{
    // The bar vanishes in the same call, so the outcome reaches the operator through the toast.
    m_progressLabel->setText(text);
    if (m_waitMovie->state() != QMovie::NotRunning)
        m_waitMovie->stop();
    m_progressBar->hide();
    KovToast::showText(toast);
}

void RynMissionManagePanel::handleFlightRoutesAboutToBeRefreshed(int count)
{
    showProgress(tr("正在加载航线0/%1").arg(count), true);
}

void RynMissionManagePanel::handleFlightRouteCreatedByRefresh(std::shared_ptr<RynFlightRouteDataItem>, int index,
                                                              int total)
{
    // The index counts from zero and the text from one: index 0 of 5 reads 1/5, and index 4 reads
    // 5/5. The export and import steps count the same way.
    showProgress(tr("正在加载航线%1/%2").arg(index + 1).arg(total), false);
}

void RynMissionManagePanel::handleFlightRoutesRefreshed(int count)
{
    // When nothing was refused, the count from the signal is reported. Otherwise the toast gives
    // the number of routes the store now holds, followed by the refusals, which may include those
    // of an import that led to this reload.
    if (m_refusedRoutes.isEmpty()) {
        endProgress(tr("航线加载完成"), tr("%1条航线全部加载完成").arg(count));
        return;
    }
    endProgress(tr("航线加载完成"),
                tr("%1条航线已加载，%2").arg(m_routeMgr->flightRouteList().size()).arg(takeRefusedRoutesText()));
}

// Name and reason are filled in by one arg call, so a percent sign followed by a digit inside a
// route name is not taken for a placeholder.
void RynMissionManagePanel::handleFlightRouteRefused(QString route, QString reason)
{
    // Said with the end of the reload or import it belongs to, so the progress toast that follows
    // does not hide it.
    m_refusedRoutes.append(m_routeMgr->isImporting() ? tr("航线<%1>未导入：%2").arg(route, reason)
                                                     : tr("航线<%1>未加载：%2").arg(route, reason));
}

// Shown at once instead of being collected, because a save is not tied to a reload or import whose
// closing toast could carry it.
void RynMissionManagePanel::handleFlightRouteSaveFailed(std::shared_ptr<RynFlightRouteDataItem> route, QString reason)
{
    if (route)
        KovToast::showText(tr("航线<%1>保存失败：%2").arg(route->name(), reason));
}

void RynMissionManagePanel::handleFlightRouteRemoveFailed(QString route, QString reason)
{
    KovToast::showText(tr("航线<%1>删除失败，重启后仍会出现：%2").arg(route, reason));
}

void RynMissionManagePanel::handleDefaultWayPointSaveFailed(QString reason)
{
    KovToast::showText(tr("默认航点保存失败：%1").arg(reason));
}

QString RynMissionManagePanel::takeRefusedRoutesText()
{
    // The list must not be empty, as first needs an element; both callers check this. Only the
    // first refusal is given in full: with three collected, its text is followed by a note that 2
    // more routes were not taken.
    QString text = m_refusedRoutes.first();
    if (m_refusedRoutes.size() > 1)
        text = tr("%1；另有%2条航线未采用").arg(text).arg(m_refusedRoutes.size() - 1);
    // Emptied once told, so the next reload or import does not report the same refusals again.
    m_refusedRoutes.clear();
    return text;
}

void RynMissionManagePanel::handleAllFlightRoutesAboutToBeExported(int count)
{
    showProgress(tr("正在导出航线0/%1").arg(count), true);
}

void RynMissionManagePanel::handleFlightRouteExported(int index, int total)
{
    showProgress(tr("正在导出航线%1/%2").arg(index + 1).arg(total), false);
}

void RynMissionManagePanel::handleAllFlightRoutesExported(int code, int count)
{
    // Any code other than 0 counts as failure, and the toast then shows the code and leaves out
    // the count.
    endProgress(tr("航线导出完成"), code != 0 ? tr("航线导出失败(%1)").arg(code) : tr("%1条航线已全部导出").arg(count));
}

void RynMissionManagePanel::handleFlightRoutesAboutToBeImported(int count)
{
    showProgress(tr("正在导入航线0/%1").arg(count), true);
}

void RynMissionManagePanel::handleFlightRouteImported(int index, int total)
{
    showProgress(tr("正在导入航线%1/%2").arg(index + 1).arg(total), false);
}

void RynMissionManagePanel::handleFlightRoutesImported(int count)
{
    // With routes imported a reload follows, and its end tells of the refused ones too.
    if (count == 0 && !m_refusedRoutes.isEmpty()) {
        // With no route imported, the refusals are told and cleared here. If 3 routes were taken
        // and 1 refused, this branch is passed over and the refusal stays in the list until
        // handleFlightRoutesRefreshed reports it.
        endProgress(tr("航线导入完成"), takeRefusedRoutesText());
        return;
    }
    endProgress(tr("航线导入完成, 正在重新加载"), tr("%1条航线已全部导入,正在重新加载").arg(count));
}
