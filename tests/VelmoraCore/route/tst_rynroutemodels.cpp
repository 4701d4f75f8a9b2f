/*
 * Runs the route list model and the waypoint table model through one planning session each and
 * checks rows, cell texts and signals after every step. Changes are made on the store, the
 * missions controller, the routes and the waypoints, and the models must pick them up through
 * their own connections. Each model has a QAbstractItemModelTester attached while it is still
 * empty, so a row insertion, removal or reset announced in the wrong order also fails the test.
 * The settings singleton has to be given its folders first, which the setup slot does.
 */
#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteListModel.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/route/RynWayPointsTableModel.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The answer depends on the number alone, so a test can work out the expected cell: number 2 gives
// 100 * 2 + 0.126 = 200.126, which the table shows as 200.13.
class FixedLegs : public RynAbstractWayPointsRelationDataQuery
{
public:
    KovWayPointInfo queryWayPointInfo(uchar number) override { return {100.0 * number + 0.126, 45.5}; }
};

std::shared_ptr<RynWayPointDataItem> add(RynFlightRouteDataItem &route, double lon = 116.3)
{
    return route.addWayPoint(RYNPROTO_WAYPOINT_TYPE_HOVER, lon, 39.9, 50, 8, 1.5,
                             RYNPROTO_HEADING_DIRECTION_NEXT_WAYPOINT, RYNPROTO_TRACE_MODE_COORDINATED_TURN,
                             RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 12, -1, 90);
}

// qWaitFor keeps handling events while it polls, so a load that reports back through the event
// loop can finish. After 10 seconds it gives up and the result is false.
bool idle(const RynFlightRouteManager &store)
{
    return QTest::qWaitFor([&store] { return !store.isLoadRunning(); }, 10000);
}
} // namespace

// The route list and the waypoint table under Qt's model checker, driven by the store and the
// missions controller the way the planning screen drives them.
class TestRynRouteModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void routeListFollowsTheStore();
    void wayPointTableFollowsTheActiveRoute();

private:
    QTemporaryDir m_cache;
};

void TestRynRouteModels::initTestCase()
{
    QVERIFY(m_cache.isValid());
    // The singleton takes its folders once and ignores a later init, so this has to come before
    // the test slots. It keeps what they store inside the temporary folder.
    OskSettings::getInstance()->init(m_cache.path(), m_cache.path());
}

void TestRynRouteModels::routeListFollowsTheStore()
{
    auto store = std::make_shared<RynFlightRouteManager>();
    RynFlightRouteListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setFlightRouteMgr(store);

    auto config = std::make_shared<RynMultiPointRouteConfig>();
    config->setName(QStringLiteral("A"));
    config->setNumber(3);
    const auto a = store->addFlightRoute(config, nullptr);
    // The points are added after the route is already in the store, so the Count:5 checked below
    // shows that the label follows the route and is not fixed at insertion.
    for (int i = 0; i < 5; ++i)
        add(*a);
    QVERIFY(idle(*store));
    const auto b = store->addFlightRoute(std::make_shared<RynMultiPointRouteConfig>(), nullptr);
    QVERIFY(idle(*store));

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0); // a row holds no rows
    QCOMPARE(model.columnCount(), 1);
    const QModelIndex first = model.flightRouteToIndex(a);
    QCOMPARE(first.row(), 0);
    QCOMPARE(model.data(first).toString(), QStringLiteral("A(ID:3,Count:5)"));
    QCOMPARE(model.data(first, Qt::EditRole).toString(), QStringLiteral("A(ID:3,Count:5)"));
    QVERIFY(!model.data(first, Qt::DecorationRole).isValid());
    QCOMPARE(model.indexToFlightRoute(model.index(1, 0)), b);
    QVERIFY(!model.indexToFlightRoute(QModelIndex()));

    // Four edits follow and each must give exactly one signal. That holds for the reset too,
    // although it drops six waypoints at once.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    a->setName(QStringLiteral("A2"));
    a->setNumber(4);
    add(*a);
    a->resetWayPoints(RynFlightRouteDataItem::WayPointList());
    QCOMPARE(changed.size(), 4);
    // Argument 2 of dataChanged is the list of roles. Both text roles must be named, because a
    // view may skip a repaint for roles that are not listed.
    QCOMPARE(changed.last().at(2).value<QList<int>>(), (QList<int>{Qt::DisplayRole, Qt::EditRole}));
    QCOMPARE(model.data(first).toString(), QStringLiteral("A2(ID:4,Count:0)"));

    store->removeFlightRoute(a);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.indexToFlightRoute(model.index(0, 0)), b);
    // The test still holds the removed route, so this asks about a live object that is merely no
    // longer listed.
    QVERIFY(!model.flightRouteToIndex(a).isValid());

    // A reload clears the list once and brings the stored routes back row by row.
    QVERIFY(idle(*store));
    // Both spies must exist before the refresh starts, or a signal sent early would be missed.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy refreshed(store.get(), &RynFlightRouteManager::flightRoutesRefreshed);
    store->refreshFromLocal();
    QVERIFY(refreshed.wait(10000));
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), 1);
    // The reloaded route is matched by id, since a reload need not hand back the object that was
    // added before.
    QCOMPARE(model.indexToFlightRoute(model.index(0, 0))->id(), b->id());
}

void TestRynRouteModels::wayPointTableFollowsTheActiveRoute()
{
    auto missions = std::make_shared<RynMissionsController>(nullptr, nullptr);
    RynWayPointsTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 15);
    model.setMissionsCtrler(missions);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.headerData(3, Qt::Vertical).toString(), QStringLiteral("纬度(°)"));
    // Valid sections run from 0 to 14, so 15 is the first one past the end and must give an empty
    // text.
    QCOMPARE(model.headerData(15, Qt::Horizontal).toString(), QString());

    auto route = std::make_shared<RynFlightRouteDataItem>(std::make_shared<RynMultiPointRouteConfig>());
    QList<std::shared_ptr<RynWayPointDataItem>> wps;
    for (int i = 0; i < 4; ++i)
        wps.append(add(*route, 116.3 + i));
    missions->setActiveFlightRoute(route);
    QCOMPARE(model.rowCount(), 4);

    // data() without a role asks for the display role, so these are the texts a view would paint.
    const auto cell = [&](int row, int column) { return model.data(model.index(row, column)); };
    QCOMPARE(cell(0, RynWayPointsTableModel::ColNumber), QVariant(1));
    QCOMPARE(cell(0, RynWayPointsTableModel::ColType).toString(), QStringLiteral("悬停点"));
    QCOMPARE(cell(0, RynWayPointsTableModel::ColLon).toString(), QStringLiteral("116.30000000"));
    QCOMPARE(cell(0, RynWayPointsTableModel::ColAlt).toString(), QStringLiteral("50.0"));
    QCOMPARE(cell(0, RynWayPointsTableModel::ColVel).toString(), QStringLiteral("8.00"));
    QCOMPARE(cell(0, RynWayPointsTableModel::ColTraceMode).toString(), QStringLiteral("协调转弯"));
    QCOMPARE(cell(0, RynWayPointsTableModel::ColHoverTime), QVariant(12));
    // No source for leg data is set yet, and the table shows a placeholder instead of a number.
    QCOMPARE(cell(0, RynWayPointsTableModel::ColDistance).toString(), QStringLiteral("--"));
    QVERIFY(!model.data(model.index(0, 0), Qt::TextAlignmentRole).isValid());
    QCOMPARE(model.data(model.index(0, 2), Qt::EditRole), cell(0, 2));

    auto legs = std::make_shared<FixedLegs>();
    model.setWayPointsRelationDataQueryer(legs);
    model.setWayPointsRelationDataQueryer(nullptr); // keeps the one set
    QCOMPARE(cell(1, RynWayPointsTableModel::ColDistance).toString(), QStringLiteral("200.13"));
    QCOMPARE(cell(1, RynWayPointsTableModel::ColDirection).toString(), QStringLiteral("45.50"));
    QCOMPARE(cell(3, RynWayPointsTableModel::ColDistance).toString(), QStringLiteral("--")); // the last leg has none

    // A move refreshes its own cell only.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // wps[2] sits in row 2, since rows count from 0 in route order.
    wps[2]->setLat(40.0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toModelIndex(), model.index(2, RynWayPointsTableModel::ColLat));

    // Removal takes its row out; the rows the route renumbers report their number cell.
    changed.clear();
    missions->removeWayPoint(wps[1]);
    QCOMPARE(model.rowCount(), 3);
    // Removing the second of four points moves wps[2] from number 3 to 2 and wps[3] from 4 to 3.
    // That makes two signals, and wps[0] keeps its number and stays silent.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(model.indexToWayPoint(model.index(1, 0)), wps[2]);
    // One index for each of the 15 columns.
    QCOMPARE(model.wayPointToIndexList(wps[3]).size(), 15);
    QVERIFY(!model.wayPointToIndex(wps[1], RynWayPointsTableModel::ColNumber).isValid());

    // Added rows go last; the same waypoint again adds nothing.
    const auto fresh =
        missions->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 1, 2, 3, 4, 5, RYNPROTO_HEADING_DIRECTION_KEEP,
                              RYNPROTO_TRACE_MODE_STOP_AND_TURN, RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.wayPointToIndex(fresh, RynWayPointsTableModel::ColLon).row(), 3);

    // This drops the test's reference to the source. The placeholder coming back shows that the
    // model does not keep the source alive, so whoever sets one must hold on to it.
    legs.reset();
    QCOMPARE(cell(0, RynWayPointsTableModel::ColDistance).toString(), QStringLiteral("--"));

    // The new list reverses the two points, so the rows must follow the order of the list and not
    // the old numbers.
    route->resetWayPoints(RynFlightRouteDataItem::WayPointList{wps[3], wps[0]});
    QCOMPARE(model.indexToWayPoint(model.index(0, 0)), wps[3]);
    QCOMPARE(model.rowCount(), 2);
    missions->setActiveFlightRoute(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

QTEST_GUILESS_MAIN(TestRynRouteModels)
#include "tst_rynroutemodels.moc"
