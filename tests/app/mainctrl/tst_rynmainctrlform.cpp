// The main control page: single and cluster presentation and the switch between them, the
// dashboard that stays hidden under the cluster panel, table and tool windows made once, rebuilt
// after they closed and following the active vehicle, the video wall's place, first-fix
// centring from the followed vehicle only (a simulated vehicle over UDP), and the coordinate
// read-out.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"
#include "tests/support/LogCapture.h"

#include "app/OskAppViewController.h"
#include "app/OskMainWindowMenuBar.h"
#include "app/mainctrl/RynAlertPanel.h"
#include "app/mainctrl/RynDataDashboard.h"
#include "app/mainctrl/RynMainCtrlForm.h"
#include "app/mainctrl/RynMainCtrlToolBar.h"
#include "app/mainctrl/RynMainCtrlViewController.h"
#include "app/mainctrl/RynStatusTopBar.h"
#include "app/mainctrl/RynTeleDataObservePanel.h"
#include "app/mainctrl/cluster/VehicleClusterWidget.h"
#include "app/map/MapCanvasWidget.h"
#include "app/map/MapLayerControlWidget.h"
#include "app/missions/RynMissionManagePanel.h"
#include "app/telemetry/CustomTeleDataListWidget.h"
#include "app/telemetry/RynTeleDataTableWidget.h"
#include "app/telemetry/SimpleTeleDataPanel.h"
#include "app/video/UavVideoGridWidget.h"

#include "KovWidgets/basic/KovMaskWidget.h"
#include "KovWidgets/basic/KovMenu.h"
#include "KovWidgets/button/KovImageButton.h"
#include "VelmoraCore/app/OskToolBox.h"
#include "VelmoraMaps/nfz/NfzMapOverlay.h"
#include "VelmoraMaps/view/MapGraphicsView.h"
#include "VelmoraCore/telemetry/RynTeleDataItemBox.h"
#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"

#include <QLabel>
#include <QPointer>

#include <memory>

using namespace TeleViewsTest;

namespace {

// Default page size, from which the fixed numbers in the checks follow: the bottom mask starts at
// 800 - 200 = 600, and the dashboard at x 1280 - 260 = 1020.
constexpr QSize kPageSize(1280, 800);

RynMainCtrlViewController *hub()
{
    // The application's one shared controller. Tests send their requests to it and look at the
    // page for the effect, so its flags outlast a single page.
    return oskAppViewCtrler()->mainCtrlViewController();
}

// A page as the main window shows it, shown offscreen at a known size.
std::unique_ptr<RynMainCtrlForm> shownPage(QSize size = kPageSize)
{
    // Built without a parent, so the page is a window of its own and the tool windows can be
    // placed by its global position.
    auto page = std::make_unique<RynMainCtrlForm>(nullptr);
    page->resize(size);
    page->show();
    // Null means the page never got exposed; callers check for it before they use the page.
    if (!QTest::qWaitForWindowExposed(page.get()))
        return nullptr;
    return page;
}

QPoint anchor(const RynMainCtrlForm &page)
{
    // Global position of the left edge just below the status bar, the origin from which the
    // offsets of the data windows are counted.
    return page.mapToGlobal(QPoint(0, page.statusTopBar()->height()));
}

int tableWindowCount(const RynMainCtrlForm &page)
{
    int n = 0;
    // Counts direct children that are windows of their own, so a table embedded in some panel of
    // the page does not count as an opened one.
    for (auto *w : page.findChildren<RynTeleDataTableWidget *>(Qt::FindDirectChildrenOnly))
        n += w->isWindow() ? 1 : 0;
    return n;
}

// The single-mode layout around the observation panel: the panels on the left, the dashboard and
// the expand button on the right.
void verifySinglePresentation(const RynMainCtrlForm &page)
{
    // Positions on the right are counted from the page's width. At 1280 the button stands at x
    // 1228 and the dashboard covers 1020 to 1219, which leaves 8 pixels between them.
    const int w = page.width();
    QVERIFY(page.clusterPanel());
    QVERIFY(page.clusterPanel()->isHidden());
    QVERIFY(page.clusterExpandButton()->isVisible());
    QCOMPARE(page.clusterExpandButton()->pos(), QPoint(w - 52, 12));
    QVERIFY(page.dataDashboard()->isVisible());
    QCOMPARE(page.dataDashboard()->geometry(), QRect(w - 260, 12, 200, 200));
    QVERIFY(page.observePanel()->isVisible());
    QCOMPARE(page.observePanel()->pos(), QPoint(40, 12));
    QCOMPARE(page.observePanel()->width(), 340);
    RynAlertPanel *alert = page.alertPanel();
    QVERIFY(alert->isVisible());
    // The alert panel hangs below the observation panel, whatever height that has. bottom() is the
    // panel's last row, so adding 10 leaves nine free rows.
    QCOMPARE(alert->pos(), QPoint(40, page.observePanel()->geometry().bottom() + 10));
    // Either state of the alert panel is accepted, but the height has to fit the state it reports.
    QCOMPARE(alert->size(), QSize(340, alert->isContentExpanded() ? RynAlertPanel::expandedHeight()
                                                                  : RynAlertPanel::collapsedHeight()));
    QVERIFY(hub()->isDataDashboardVisible());
}

void verifyClusterPresentation(const RynMainCtrlForm &page)
{
    VehicleClusterWidget *cluster = page.clusterPanel();
    QVERIFY(cluster);
    QVERIFY(cluster->isVisible());
    QCOMPARE(cluster->objectName(), QStringLiteral("clusterListWidget"));
    QCOMPARE(cluster->width(), 360);
    // As high as its rows need, but with 12 pixels free above and below: on a page 800 high it
    // stops at 776.
    QCOMPARE(cluster->height(), std::min(page.height() - 24, cluster->contentHeight()));
    // Right-aligned with a margin of 12, at 1280 - 360 - 12 = 908. It covers the place of the
    // dashboard and the expand button, which are hidden meanwhile.
    QCOMPARE(cluster->pos(), QPoint(page.width() - 360 - 12, 12));
    QVERIFY(page.clusterExpandButton()->isHidden());
    QVERIFY(page.dataDashboard()->isHidden());
    QVERIFY(page.observePanel()->isHidden());
    QVERIFY(page.alertPanel()->isHidden());
    QVERIFY(!hub()->isDataDashboardVisible());
}

} // namespace

// Each test builds its own page, asks the shared hub for something and checks the page's widgets.
// The hub and the display mode belong to the application and carry over, so the mode is put back
// around each test. The vehicle test is declared last because Qt Test runs the slots in order, and
// the table window test needs a station without an active vehicle.
class TestRynMainCtrlForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for data-driven ones
    // around each row.
    void init();
    void cleanup();
    void singleModeLayout();
    void clusterModeAndSwitchingBack();
    void dashboardStaysUnderClusterPanel();
    void tableWindowOncePerCategory_data();
    void tableWindowOncePerCategory();
    void otherCategoriesOpenNothing();
    void toolWindowsOpenOnce();
    void dataMenuOpensTheFlightDataWindow();
    void routeManagementHidesAndComesBack();
    void videoWallPlacement_data();
    void videoWallPlacement();
    void mouseReadOut();
    void mapRequestsReachTheCanvas();
    void followsActiveVehicleAndCentresOnItsFirstFix();
};

void TestRynMainCtrlForm::init()
{
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Single);
}

void TestRynMainCtrlForm::cleanup()
{
    // Needed because a test may end in cluster mode, as the switching test does, or stop there on
    // a failed check.
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Single);
}

void TestRynMainCtrlForm::singleModeLayout()
{
    auto page = shownPage();
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("rynMainCtrlForm"));
    QCOMPARE(page->property("background").toString(), QStringLiteral("true"));
    verifySinglePresentation(*page);
    QCOMPARE(page->bottomMask()->geometry(), QRect(0, 800 - 200, 1280, 200));
    RynMainCtrlToolBar *bar = page->toolBar();
    // Centred across the page and 20 pixels above its lower edge. The width is the bar's own, so
    // the check holds for any number of buttons.
    QCOMPARE(bar->pos(), QPoint((1280 - bar->width()) / 2, 800 - bar->height() - 20));
    MapLayerControlWidget *layers = page->mapLayerControl();
    QCOMPARE(layers->pos(), QPoint(20, 800 - layers->height() - 20));

    // Everything follows a new size.
    page->resize(1000, 700);
    // Waits for the page to take the new size, since the helper computes its expected positions
    // from the page's current width.
    QTRY_COMPARE(page->width(), 1000);
    verifySinglePresentation(*page);
    QCOMPARE(page->bottomMask()->geometry(), QRect(0, 500, 1000, 200));
    QCOMPARE(layers->pos(), QPoint(20, 700 - layers->height() - 20));

    // The expand button opens the cluster panel, the panel's collapse closes it again.
    page->clusterExpandButton()->click();
    // The click goes through the hub: its flag changes, and the page shows the panel and hides the
    // button accordingly.
    QVERIFY(hub()->isClusterDataPanelVisible());
    QVERIFY(page->clusterPanel()->isVisible());
    QVERIFY(page->clusterExpandButton()->isHidden());
    // Emitted in place of a click on the panel's own control, which keeps the test independent of
    // how the panel draws it.
    emit page->clusterPanel()->collapseRequested();
    QVERIFY(!hub()->isClusterDataPanelVisible());
    verifySinglePresentation(*page);
}

void TestRynMainCtrlForm::clusterModeAndSwitchingBack()
{
    // Set before the page is built, so the page has to read the mode on construction and not just
    // react to a change.
    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Cluster);
    auto page = shownPage();
    QVERIFY(page);
    verifyClusterPresentation(*page);
    // Kept so that the comparisons below can tell a panel that was hidden and shown again from one
    // that was rebuilt.
    VehicleClusterWidget *cluster = page->clusterPanel();

    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Single);
    verifySinglePresentation(*page);
    QCOMPARE(page->clusterPanel(), cluster);

    appCtrl()->setControlDisplayMode(OskControlDisplayMode::Cluster);
    verifyClusterPresentation(*page);
    QCOMPARE(page->clusterPanel(), cluster);
}

void TestRynMainCtrlForm::dashboardStaysUnderClusterPanel()
{
    auto page = shownPage();
    QVERIFY(page);
    // The panel is opened in single mode here. It still takes the dashboard's place, just as it
    // does in cluster mode.
    hub()->setClusterDataPanelVisible(true);
    QVERIFY(page->dataDashboard()->isHidden());
    hub()->hideDataDashboard();
    // Asking for the dashboard while the panel is open records the wish, but must not put it on
    // top of the panel.
    hub()->showDataDashboard();
    QVERIFY(page->dataDashboard()->isHidden());

    // The flag decides whether it comes back with the panel gone.
    hub()->hideDataDashboard();
    // The flag was switched off before the panel closes, so closing alone does not bring the
    // dashboard back; the next request does.
    hub()->setClusterDataPanelVisible(false);
    QVERIFY(page->dataDashboard()->isHidden());
    hub()->showDataDashboard();
    QVERIFY(page->dataDashboard()->isVisible());
    QCOMPARE(page->dataDashboard()->pos(), QPoint(page->width() - 260, 12));
}

void TestRynMainCtrlForm::tableWindowOncePerCategory_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QPoint>("offset");
    // The windows are staggered by 10 pixels in both directions, so several open ones do not cover
    // each other: row i, counted from 0, stands at (400 + 10i, 32 + 10i).
    QTest::newRow("AHRS") << 0x21 << "AHRS数据" << QPoint(400, 32);
    QTest::newRow("position") << 0x22 << "位置数据" << QPoint(410, 42);
    QTest::newRow("target attitude") << 0x23 << "期望位姿数据" << QPoint(420, 52);
    QTest::newRow("remote control") << 0x24 << "遥控器数据" << QPoint(430, 62);
    QTest::newRow("flight status") << 0x25 << "飞行状态数据" << QPoint(440, 72);
    // The step follows the place in the list and not the category number: 0x2F comes right after
    // 0x25 and gets the sixth place, (450, 82).
    QTest::newRow("reserved") << 0x2F << "预留数据" << QPoint(450, 82);
}

void TestRynMainCtrlForm::tableWindowOncePerCategory()
{
    QFETCH(int, category);
    QFETCH(QString, title);
    QFETCH(QPoint, offset);
    // With an active vehicle the window would show that vehicle's item, and the comparison with
    // the item box would fail.
    QVERIFY(!appCtrl()->multiVehicleMgr()->activeVehicle());
    auto page = shownPage();
    QVERIFY(page);
    hub()->openCategoryTeleDataTableWidget(category);
    // The second request has to find the open window again; the count below would otherwise be 2.
    hub()->openCategoryTeleDataTableWidget(category);
    QCOMPARE(tableWindowCount(*page), 1);
    // A QPointer turns null when the window is destroyed, which is how the deletion after close()
    // is noticed.
    QPointer<RynTeleDataTableWidget> window = page->tableWindow(category);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->size(), QSize(480, 720));
    // geometry() leaves out the window frame, so the result does not depend on the decoration the
    // platform adds.
    QCOMPARE(window->geometry().topLeft(), anchor(*page) + offset);
    QVERIFY(window->titleLabel()->isHidden());
    // No vehicle yet: the item box's item of that category.
    QCOMPARE(window->teleDataItem(), oskApp()->toolBox()->teleDataItemBox()->getDataItem(category));

    window->close();
    // The deletion happens later, from the event loop. The macro keeps that loop running until the
    // pointer is null.
    QTRY_VERIFY(!window);
    QCOMPARE(page->tableWindow(category), nullptr);
    hub()->openCategoryTeleDataTableWidget(category);
    RynTeleDataTableWidget *again = page->tableWindow(category);
    QVERIFY(again);
    QVERIFY(again->isVisible());
    // Rebuilt at its category's fixed place, not one step further on.
    QCOMPARE(again->geometry().topLeft(), anchor(*page) + offset);
    QCOMPARE(tableWindowCount(*page), 1);
}

void TestRynMainCtrlForm::otherCategoriesOpenNothing()
{
    auto page = shownPage();
    QVERIFY(page);
    // Values next to the valid ones on each side: 0x20 before 0x21, 0x26 after 0x25, 0x30 after
    // 0x2F, and a negative number.
    for (int category : {0x26, 0x20, 0x30, -1})
        hub()->openCategoryTeleDataTableWidget(category);
    QCOMPARE(tableWindowCount(*page), 0);
}

void TestRynMainCtrlForm::toolWindowsOpenOnce()
{
    auto page = shownPage();
    QVERIFY(page);
    hub()->openSimpleDataPanel();
    hub()->openSimpleDataPanel();
    // Searches the whole tree below the page, so a second panel at any depth would be found.
    QCOMPARE(page->findChildren<SimpleTeleDataPanel *>().size(), 1);
    QPointer<SimpleTeleDataPanel> flight = page->simpleTeleDataPanel();
    QVERIFY(flight && flight->isVisible());
    QVERIFY(flight->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(flight->windowTitle(), QStringLiteral("飞行数据"));
    QCOMPARE(flight->size(), QSize(480, 720));
    QCOMPARE(flight->geometry().topLeft(), anchor(*page) + QPoint(400, 32));

    hub()->openCustomTeleDataListWidget();
    hub()->openCustomTeleDataListWidget();
    QCOMPARE(page->findChildren<CustomTeleDataListWidget *>(Qt::FindDirectChildrenOnly).size(), 1);
    QPointer<CustomTeleDataListWidget> custom = page->customTeleDataListWidget();
    QVERIFY(custom && custom->isVisible());
    QCOMPARE(custom->windowTitle(), QStringLiteral("自定义数据"));
    QCOMPARE(custom->size(), QSize(500, 720));
    // One step beyond the last category window, which stands at (450, 82).
    QCOMPARE(custom->geometry().topLeft(), anchor(*page) + QPoint(460, 92));

    flight->close();
    custom->close();
    // Both have to be gone before the page's accessors are asked, as each closed window is deleted
    // on its own from the event loop.
    QTRY_VERIFY(!flight && !custom);
    QCOMPARE(page->simpleTeleDataPanel(), nullptr);
    QCOMPARE(page->customTeleDataListWidget(), nullptr);
    hub()->openSimpleDataPanel();
    QVERIFY(page->simpleTeleDataPanel() && page->simpleTeleDataPanel()->isVisible());
}

void TestRynMainCtrlForm::dataMenuOpensTheFlightDataWindow()
{
    auto page = shownPage();
    QVERIFY(page);
    OskMainWindowMenuBar bar;
    // Built without a parent, so the test owns the menu and deletes it at the end.
    std::unique_ptr<KovMenu> menu(bar.buildDataMenu(nullptr));
    QAction *flightData = nullptr;
    // The action is looked up by its text and not by its position, so reordering the menu does not
    // break the test. Without a match the pointer stays null and the check below fails.
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("飞行数据"))
            flightData = action;
    }
    QVERIFY(flightData);
    // Menu bar and page have not been introduced to each other here; the request reaches the page
    // through the application's shared controller.
    flightData->trigger();
    QPointer<SimpleTeleDataPanel> window = page->simpleTeleDataPanel();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("飞行数据"));
    window->close();
    QTRY_VERIFY(!window);
}

void TestRynMainCtrlForm::routeManagementHidesAndComesBack()
{
    auto page = shownPage();
    QVERIFY(page);
    hub()->openMissionMgrPanel();
    QPointer<RynMissionManagePanel> panel = page->missionMgrPanel();
    QVERIFY(panel && panel->isVisible());
    QVERIFY(panel->windowFlags().testFlag(Qt::Tool));
    QCOMPARE(panel->windowTitle(), QStringLiteral("航线管理"));
    QCOMPARE(panel->size(), QSize(640, 720));
    // Counted from the page's own corner, not from below the status bar as for the data windows,
    // so the bar's height is not added.
    QCOMPARE(panel->geometry().topLeft(), page->mapToGlobal(QPoint(0, 0)) + QPoint(400, 32));

    panel->close();
    // A panel deleted on close would go with the deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Unlike the data windows this panel survives closing and is merely hidden, so its contents
    // are still there when it is opened again.
    QVERIFY(panel);
    QVERIFY(panel->isHidden());
    hub()->openMissionMgrPanel();
    QCOMPARE(page->missionMgrPanel(), panel.data());
    QVERIFY(panel->isVisible());
}

void TestRynMainCtrlForm::videoWallPlacement_data()
{
    QTest::addColumn<QSize>("pageSize");
    // The three sizes exercise the middle, the lower limit across and the lower limit down of the
    // placement.
    QTest::newRow("wider than the wall: centred") << QSize(1400, 800);
    QTest::newRow("narrower than the wall: at the left edge") << QSize(500, 800);
    QTest::newRow("lower than the wall: at the top edge") << QSize(1000, 300);
}

void TestRynMainCtrlForm::videoWallPlacement()
{
    QFETCH(QSize, pageSize);
    auto page = shownPage(pageSize);
    QVERIFY(page);
    hub()->openUavVideoGrid();
    QPointer<UavVideoGridWidget> wall = page->videoGrid();
    QVERIFY(wall);
    QVERIFY(wall->isVisible());
    QVERIFY(wall->isWindow());
    QVERIFY(wall->windowFlags().testFlag(Qt::Tool));
    QVERIFY(wall->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(wall->testAttribute(Qt::WA_ShowWithoutActivating));
    // Closing it as a window hides the wall and leaves the object alive for the page to show
    // again.
    QVERIFY(!wall->testAttribute(Qt::WA_DeleteOnClose));
    const int w = page->width();
    const int h = page->height();
    // Centred, but never left of the page. For a wall 600 wide on a page of 500 the centre gives
    // -50 and the upper limit max(-100, 0) is 0, so x is 0. The inner max also keeps the limits in
    // the order std::clamp requires.
    const int x = std::clamp((w - wall->width()) / 2, 0, std::max(w - wall->width(), 0));
    // The wall starts 12 pixels below the status bar if the page is high enough. On a lower page
    // the upper limit shrinks, down to 0 once the wall is higher than the page.
    const int y = std::clamp(page->statusTopBar()->height() + 12, 0, std::max(h - wall->height(), 0));
    QCOMPARE(wall->pos(), page->mapToGlobal(QPoint(x, y)));
    // States the left edge directly, so the narrow case does not rest on the formula above alone.
    if (w < wall->width())
        QCOMPARE(wall->pos().x(), page->mapToGlobal(QPoint(0, 0)).x());

    hub()->openUavVideoGrid();
    QCOMPARE(page->videoGrid(), wall.data());
    QCOMPARE(page->findChildren<UavVideoGridWidget *>().size(), 1);

    // Gone (its own close button deletes it): the next request builds a new wall.
    delete wall.data();
    // The page must notice a deletion it did not start; a pointer left dangling would be used by
    // the next request.
    QCOMPARE(page->videoGrid(), nullptr);
    hub()->openUavVideoGrid();
    wall = page->videoGrid();
    QVERIFY(wall && wall->isVisible());

    // The wall goes with its page.
    page.reset();
    // The wall is a separate window but still belongs to the page, so no ownerless window remains
    // on screen.
    QVERIFY(!wall);
}

void TestRynMainCtrlForm::mouseReadOut()
{
    auto page = shownPage();
    QVERIFY(page);
    QLabel *tip = page->mouseTipLabel();
    QCOMPARE(tip->objectName(), QStringLiteral("mouseTipLabel"));
    QVERIFY(tip->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(tip->isHidden());
    emit page->mapCanvas()->mapMousePositionHovered(30.59281234567, -114.3, 17);
    // Both coordinates get seven decimals, so 30.59281234567 is cut to 30.5928123 and -114.3 is
    // filled up to -114.3000000. The third number is printed as it is.
    QCOMPARE(tip->text(), QStringLiteral("30.5928123  -114.3000000  17"));
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->pos(), QPoint(page->width() - tip->width() - 10, page->height() - tip->height() - 10));
    emit page->mapCanvas()->mapMousePositionHovered(0, 0, 3);
    QCOMPARE(tip->text(), QStringLiteral("0.0000000  0.0000000  3"));

    // The cluster panel of six rows reaches the bottom of this page: the read-out moves to its left,
    // on the same line, and back into the corner when the panel goes.
    const QPoint corner = tip->pos();
    hub()->setClusterDataPanelVisible(true);
    VehicleClusterWidget *cluster = page->clusterPanel();
    QVERIFY(cluster->isVisible());
    // Makes sure the panel really reaches down to the read-out; with a shorter panel the overlap
    // check below would pass for no reason.
    QVERIFY(cluster->geometry().bottom() > corner.y());
    QVERIFY(!cluster->geometry().intersects(tip->geometry()));
    QCOMPARE(tip->y(), corner.y());
    // right() is the last column inside the label. With the panel at x 908 it is 897, which leaves
    // the ten columns 898 to 907 free.
    QCOMPARE(tip->geometry().right(), cluster->x() - 11);
    // The new text has another width, so the label has to be placed again beside the open panel.
    emit page->mapCanvas()->mapMousePositionHovered(-33.5, 151.25, 12);
    QVERIFY(!cluster->geometry().intersects(tip->geometry()));
    hub()->setClusterDataPanelVisible(false);
    QCOMPARE(tip->pos(), QPoint(page->width() - tip->width() - 10, page->height() - tip->height() - 10));
}

// The hub's map requests, the layer control and the zone selection go between page and canvas.
void TestRynMainCtrlForm::mapRequestsReachTheCanvas()
{
    auto page = shownPage();
    QVERIFY(page);
    MapCanvasWidget *canvas = page->mapCanvas();

    // Switched on and off again, so that a canvas ignoring the request fails one of the two checks
    // whatever its initial state.
    hub()->setTrackEnabled(true);
    QVERIFY(canvas->isTrackEnabled());
    hub()->setTrackEnabled(false);
    QVERIFY(!canvas->isTrackEnabled());

    hub()->enterNfzBoxSelectMode();
    QVERIFY(canvas->nfzOverlay()->isBoxSelecting());
    hub()->exitNfzBoxSelectMode();
    QVERIFY(!canvas->nfzOverlay()->isBoxSelecting());

    emit page->mapLayerControl()->mapLayerStyleChanged(1);
    // Style 1 selects the plain map and style 0 the satellite one. Testing 1 first and then 0
    // shows that the view changes both ways.
    QCOMPARE(canvas->mapView()->mapType(), TILE_MAP);
    emit page->mapLayerControl()->mapLayerStyleChanged(0);
    QCOMPARE(canvas->mapView()->mapType(), TILE_SATEMAP);

    // This direction runs from canvas to hub. The spy has to be in place before the canvas emits,
    // since it records just what comes afterwards.
    QSignalSpy zones(hub(), &RynMainCtrlViewController::nfzZonesSelected);
    emit canvas->nfzZonesSelected({5, 6}, 2, 9);
    QCOMPARE(zones.size(), 1);
    QCOMPARE(zones.first().at(0).value<std::vector<qint64>>(), (std::vector<qint64>{5, 6}));
    QCOMPARE(zones.first().at(2).toInt(), 9);
}

void TestRynMainCtrlForm::followsActiveVehicleAndCentresOnItsFirstFix()
{
    // Created before the page and the vehicles, so that no centring message can be written before
    // the capture starts.
    LogCapture log;
    const QString centred =
        QStringLiteral("<RynMainCtrlForm> vehicle first position fixed after connected, center on uav: ");
    auto page = shownPage();
    QVERIFY(page);
    QCOMPARE(page->currentVehicle(), nullptr);
    // Opened while no vehicle is active, so these windows start on the item box's items and have
    // to be switched over once a vehicle arrives.
    for (int category : {0x21, 0x25, 0x2F})
        hub()->openCategoryTeleDataTableWidget(category);

    LoopbackVehicles vehicles;
    SimVehicle *first = vehicles.start(41);
    QVERIFY(first);
    // Fixed from the start: the station's check reports the first fix of its first vehicle.
    RynProtoFlightStatusData_t status;
    // The fix is put into both the flight status and the comprehensive record, so the two agree on
    // it whichever the station receives first.
    status.position_state = 3;
    first->setTelemetryRecord(status);
    RynProtoComprehensiveData_t digest;
    digest.position_state = 3;
    first->setTelemetryRecord(digest);
    const auto vehicle41 = LoopbackVehicles::waitVehicle(41);
    QVERIFY(vehicle41);
    QTRY_COMPARE_WITH_TIMEOUT(page->currentVehicle(), vehicle41, kWaitMs);
    for (int category : {0x21, 0x25, 0x2F})
        QCOMPARE(page->tableWindow(category)->teleDataItem(),
                 RynTeleDataTableWidget::vehicleDataItem(vehicle41, category));
    // Exactly one message although the vehicle goes on reporting a fix: the page centres once for
    // it and not with each frame.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(centred + QStringLiteral("vehicleId=41")), 1, kWaitMs);
    QVERIFY(log.matching(centred).first().endsWith(QStringLiteral("positionState=3")));

    // A window opened now shows the followed vehicle's item.
    hub()->openCategoryTeleDataTableWidget(0x22);
    QCOMPARE(page->tableWindow(0x22)->teleDataItem(), RynTeleDataTableWidget::vehicleDataItem(vehicle41, 0x22));

    SimVehicle *second = vehicles.start(42);
    QVERIFY(second);
    const auto vehicle42 = LoopbackVehicles::waitVehicle(42);
    QVERIFY(vehicle42);
    // The vehicle that joined last becomes the active one, and the page leaves the first without
    // being asked.
    QTRY_COMPARE_WITH_TIMEOUT(page->currentVehicle(), vehicle42, kWaitMs);
    // 0x22 is included now, since its window was opened after the first vehicle had been taken up
    // and must switch like the older ones.
    for (int category : {0x21, 0x22, 0x25, 0x2F})
        QCOMPARE(page->tableWindow(category)->teleDataItem(),
                 RynTeleDataTableWidget::vehicleDataItem(vehicle42, category));

    // Only the followed vehicle may move the map.
    log.clear();
    // Emitted by hand to simulate a late first fix of the vehicle the page has left. Had the page
    // kept its old connection, the count would be 1.
    emit vehicle41->vehicleFirstPositionFixedAfterConnected();
    QCOMPARE(log.count(centred), 0);
    emit vehicle42->vehicleFirstPositionFixedAfterConnected();
    QCOMPARE(log.count(centred + QStringLiteral("vehicleId=42")), 1);

    // No active vehicle: the page keeps the one it had.
    emit vehicleMgr()->activeVehicleChanged(nullptr);
    // Here the page differs from the dashboard, which lets its vehicle go: the tables keep showing
    // the last vehicle's values.
    QCOMPARE(page->currentVehicle(), vehicle42);
    QCOMPARE(page->tableWindow(0x21)->teleDataItem(), RynTeleDataTableWidget::vehicleDataItem(vehicle42, 0x21));

    // Its data lost, the open windows keep its values marked lost, and so does one opened then.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle42->alive(), kWaitMs);
    QVERIFY(!page->tableWindow(0x21)->isLost());
    // The vehicle stays connected and just stops sending, so what follows tests lost data and not
    // a removed vehicle.
    second->setTelemetryPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(!vehicle42->alive(), kWaitMs);
    for (int category : {0x21, 0x22, 0x25, 0x2F})
        QVERIFY(page->tableWindow(category)->isLost());
    // This window opens while the data is already lost and gets no later signal about it, so it
    // has to read the vehicle's state when it is made.
    hub()->openCategoryTeleDataTableWidget(0x23);
    QVERIFY(page->tableWindow(0x23)->isLost());
    second->setTelemetryPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle42->alive(), kWaitMs);
    // All five windows recover, including 0x23, which had never shown live data before.
    for (int category : {0x21, 0x22, 0x23, 0x25, 0x2F})
        QVERIFY(!page->tableWindow(category)->isLost());

    // A page made while a vehicle is active follows it at once.
    RynMainCtrlForm late(nullptr);
    // No signal is emitted for this page, so the vehicle can come only from its constructor.
    QCOMPARE(late.currentVehicle(), vehicle42);
}

int main(int argc, char *argv[])
{
    return AppTest::runAppTest<TestRynMainCtrlForm>(argc, argv, __FILE__);
}
#include "tst_rynmainctrlform.moc"
