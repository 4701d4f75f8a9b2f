#pragma once

#include "KovWidgets/basic/KovWidget.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KovToolButton;
class QLabel;
class QMovie;
class RynFlightRouteDataItem;
class RynFlightRouteListModel;
class RynFlightRouteListView;
class RynFlightRouteManager;
class RynMissionsController;

// The operator's list of stored flight routes: add, change and delete routes, make one the active
// route, start and stop editing its waypoints (the waypoints panel opens), export every route to a
// folder and import routes from one, with the progress of the store's background work. Holds no
// route data: the route store and the missions controller of the application controller do, so
// two panels show the same routes.
//
// An action that would disturb a running edit, upload, reload or import is refused with a toast and
// changes nothing; while a route is read back from a vehicle the selection stays on that route.
// GUI thread; the store's worker signals arrive queued.
class RynMissionManagePanel : public KovWidget
{
    Q_OBJECT
public:
    // Picks the folder to export to or import from: the chosen path, empty when cancelled.
    using FolderChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &startDir)>;
    // Tests put their own chooser in place of the file dialog; an empty one restores the dialog.
    static void setFolderChooser(FolderChooser chooser);

    explicit RynMissionManagePanel(QWidget *parent = nullptr);
    ~RynMissionManagePanel() override;

    RynFlightRouteListView *flightRouteListView() const { return m_listView; }
    // The waypoints panel while one exists.
    QWidget *wayPointsMgrPanel() const { return m_wayPointsMgrPanel; }

private slots:
    void onBtnAddRouteClicked();
    void onFlightRouteSelectionChanged();
    void onFlightRouteEditClicked(std::shared_ptr<RynFlightRouteDataItem> route);
    void onFlightRouteDeleteClicked(std::shared_ptr<RynFlightRouteDataItem> route);
    void handleFlightRouteEditingChanged();
    void handleFlightRouteUploadingChanged();
    void handleActiveFlightRouteChanged();
    void onBtnStartEditingClicked();
    void onBtnStopEditingClicked();
    void handleFlightRouteAddedInModel(std::shared_ptr<RynFlightRouteDataItem> route);
    void onBtnExportFlightRoutesClicked();
    void handleFlightRoutesAboutToBeRefreshed(int count);
    void handleFlightRouteCreatedByRefresh(std::shared_ptr<RynFlightRouteDataItem> route, int index, int total);
    void handleFlightRoutesRefreshed(int count);
    void handleAllFlightRoutesAboutToBeExported(int count);
    void handleFlightRouteExported(int index, int total);
    void handleAllFlightRoutesExported(int code, int count);
    void onBtnImportFlightRoutesClicked();
    void handleFlightRoutesAboutToBeImported(int count);
    void handleFlightRouteImported(int index, int total);
    void handleFlightRoutesImported(int count);
    void handleFlightRouteRefused(QString route, QString reason);
    // The store could not write the route: its edit lives only in memory until a save succeeds.
    void handleFlightRouteSaveFailed(std::shared_ptr<RynFlightRouteDataItem> route, QString reason);
    void handleDefaultWayPointSaveFailed(QString reason);
    void handleFlightRouteRemoveFailed(QString route, QString reason);
    void onWayPointsMgrPanelDestroyed(QObject *object);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Operation { Add, EditSettings, Delete, Export, Import };

    void initUi();
    void initConnect();
    // The first reason the operation cannot run now (toast shown), or false when it may.
    bool refuseWhenBusy(Operation operation, const std::shared_ptr<RynFlightRouteDataItem> &route = nullptr);
    void selectActiveFlightRoute();
    void updateListEnabled();
    QString chooseFolder(const QString &caption);

    void showProgress(const QString &text, bool restartAnimation);
    void endProgress(const QString &text, const QString &toast);
    // The refusals collected so far in one text; clears them.
    QString takeRefusedRoutesText();

    std::shared_ptr<RynFlightRouteManager> m_routeMgr;
    std::shared_ptr<RynMissionsController> m_missionsCtrler;
    RynFlightRouteListModel *m_model = nullptr;
    RynFlightRouteListView *m_listView = nullptr;
    QPointer<QWidget> m_wayPointsMgrPanel;
    QStringList m_refusedRoutes; // what the running reload or import did not take, for the operator

    KovToolButton *m_btnStartEditing = nullptr;
    KovToolButton *m_btnStopEditing = nullptr;
    KovToolButton *m_btnAdd = nullptr;
    KovToolButton *m_btnImport = nullptr;
    KovToolButton *m_btnExport = nullptr;
    QWidget *m_progressBar = nullptr;
    QLabel *m_waitLabel = nullptr;
    QMovie *m_waitMovie = nullptr;
    QLabel *m_progressLabel = nullptr;
};
