// The waypoint table over the core model: the model under Qt's model tester while the active
// route changes, the operation column's icon hit boxes (which button, press or release, where),
// the cursor over the icons, the refusal of a model of another type, and the row colours.
#include "tests/app/AppTestMain.h"
#include "tests/support/LogCapture.h"

#include "app/missions/RynWayPointsTableView.h"

#include "VelmoraCore/mission/RynMissionsController.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/route/RynWayPointsTableModel.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QStandardItemModel>

namespace {

// Tests share the application's one missions controller, so a route or waypoint put into it stays
// there until cleanup() takes the active route away.
std::shared_ptr<RynMissionsController> missions()
{
    return oskApp()->appCtrler()->missionsCtrler();
}

// The new route is empty and replaces the active one at once. The caller may drop the returned
// pointer, as modelFollowsTheActiveRoute does.
std::shared_ptr<RynFlightRouteDataItem> newActiveRoute()
{
    auto route = std::make_shared<RynFlightRouteDataItem>(std::make_shared<RynMultiPointRouteConfig>());
    missions()->setActiveFlightRoute(route);
    return route;
}

// The waypoint lands in the active route, so newActiveRoute() has to run first. Only the position
// varies between calls; the remaining arguments are fixed because no test here depends on them.
std::shared_ptr<RynWayPointDataItem> addWayPoint(double lon, double lat)
{
    return missions()->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, lon, lat, 20.0, 8.0f, 0.5f,
                                   RYNPROTO_HEADING_DIRECTION_KEEP, RYNPROTO_TRACE_MODE_STOP_AND_TURN,
                                   RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0.0f);
}

} // namespace

class TestRynWayPointsTableView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void modelFollowsTheActiveRoute();
    void iconHitBoxes_data();
    void iconHitBoxes();
    void cursorOverTheIcons();
    void otherModelIsRefused();
    void rowsArePaintedInTheTableColours();

private:
    // A shown table of three waypoints, every column wide enough for its icons.
    void showTable();
    // Viewport coordinates of a spot dx pixels from the operation cell's left edge, at half its
    // height. It reads m_view and m_model, so showTable() must have run.
    QPoint operationCellPoint(int row, int dx) const;

    std::unique_ptr<RynWayPointsTableView> m_view;
    // Owned by m_view as its QObject child; null in tests that do not call showTable().
    RynWayPointsTableModel *m_model = nullptr;
    std::shared_ptr<RynFlightRouteDataItem> m_route;
};

void TestRynWayPointsTableView::init()
{
    // Each test starts with an empty route, so waypoint numbers and row counts do not depend on
    // the tests before it.
    m_route = newActiveRoute();
}

void TestRynWayPointsTableView::cleanup()
{
    // Destroying the view also deletes its child model, which is why the raw pointer is cleared
    // straight after and not deleted here.
    m_view.reset();
    m_model = nullptr;
    missions()->setActiveFlightRoute(nullptr);
    m_route.reset();
}

void TestRynWayPointsTableView::showTable()
{
    for (int i = 0; i < 3; ++i)
        addWayPoint(114.25 + i * 0.001, 30.5);
    m_view = std::make_unique<RynWayPointsTableView>();
    m_model = new RynWayPointsTableModel(m_view.get());
    // The waypoints were added before the model got its controller, so the row count checked at
    // the end proves that the model also picks up waypoints that already exist.
    m_model->setMissionsCtrler(missions());
    m_view->setModel(m_model);
    for (int column = 0; column < RynWayPointsTableModel::kColumnCount; ++column)
        m_view->setColumnWidth(column, 60);
    // The last icon starts 96 pixels into the cell, so 60 would cut it off. Fourteen columns of 60
    // and this one of 160 take 1000 pixels, which fits the 1400 wide view without scrolling.
    m_view->setColumnWidth(RynWayPointsTableModel::ColOperation, 160);
    m_view->resize(1400, 400);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    QCOMPARE(m_model->rowCount(), 3);
}

QPoint TestRynWayPointsTableView::operationCellPoint(int row, int dx) const
{
    const QRect cell = m_view->visualRect(m_model->index(row, RynWayPointsTableModel::ColOperation));
    return QPoint(cell.left() + dx, cell.center().y());
}

void TestRynWayPointsTableView::modelFollowsTheActiveRoute()
{
    RynWayPointsTableModel model;
    // The tester watches each change the model signals from here on and reports a broken model
    // rule as a failure of this test. Being declared after the model, it is destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setMissionsCtrler(missions());
    RynWayPointsTableView view;
    view.setModel(&model);

    const auto first = addWayPoint(114.25, 30.5);
    const auto second = addWayPoint(114.26, 30.51);
    addWayPoint(114.27, 30.52);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 15);
    QCOMPARE(model.headerData(14, Qt::Horizontal).toString(), QStringLiteral("操作"));

    view.setCurrentIndex(model.index(1, 0));
    QCOMPARE(view.currentWayPoint(), second);
    // Any column leads to the row's waypoint, here column 3 of row 0.
    QCOMPARE(view.indexToWayPoint(model.index(0, 3)), first);

    missions()->removeWayPoint(first);
    QCOMPARE(model.rowCount(), 2);
    // With the first waypoint gone, the second has moved up to row 0, so its new altitude must
    // show there. Only the start of the text is compared, leaving the rest of the format open.
    second->setAlt(55.5);
    QVERIFY(model.index(0, RynWayPointsTableModel::ColAlt).data().toString().startsWith(QStringLiteral("55.5")));

    // Another route replaces every row; no route leaves none.
    newActiveRoute();
    QCOMPARE(model.rowCount(), 0);
    addWayPoint(1.0, 2.0);
    QCOMPARE(model.rowCount(), 1);
    missions()->setActiveFlightRoute(nullptr);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!view.currentWayPoint());
}

void TestRynWayPointsTableView::iconHitBoxes_data()
{
    QTest::addColumn<int>("dx"); // from the cell's left edge
    // Held as int, so iconHitBoxes() casts it back to Qt::MouseButton.
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("releaseToo");  // false: a press alone
    QTest::addColumn<QString>("expected"); // the signal, empty for none

    const int left = Qt::LeftButton;
    // The icons start at 8, 52 and 96, which is 8 of padding plus steps of 44. Delete covers 52 to
    // 71, so 72 already misses; 8 + 25 = 33 falls in the gap before it.
    QTest::newRow("edit icon") << 8 + 10 << left << true << "edit";
    QTest::newRow("edit icon's left edge") << 8 << left << true << "edit";
    QTest::newRow("between edit and delete") << 8 + 25 << left << true << "";
    QTest::newRow("delete icon's left edge") << 52 << left << true << "delete";
    QTest::newRow("delete icon's right edge") << 71 << left << true << "delete";
    QTest::newRow("just right of delete") << 72 << left << true << "";
    QTest::newRow("locate icon") << 8 + 88 + 10 << left << true << "locate";
    QTest::newRow("inside the padding") << 4 << left << true << "";
    QTest::newRow("right button on delete") << 60 << int(Qt::RightButton) << true << "";
    QTest::newRow("press without release") << 60 << left << false << "";
}

void TestRynWayPointsTableView::iconHitBoxes()
{
    QFETCH(int, dx);
    QFETCH(int, button);
    QFETCH(bool, releaseToo);
    QFETCH(QString, expected);
    showTable();

    QSignalSpy edit(m_view.get(), &RynWayPointsTableView::editWayPointRequested);
    QSignalSpy del(m_view.get(), &RynWayPointsTableView::deleteWayPointRequested);
    QSignalSpy locate(m_view.get(), &RynWayPointsTableView::locateWayPointRequested);
    // Row 1 holds waypoint number 2, since rows count from 0 and waypoint numbers from 1.
    const QPoint pos = operationCellPoint(1, dx);
    if (releaseToo)
        QTest::mouseClick(m_view->viewport(), Qt::MouseButton(button), {}, pos);
    else
        QTest::mousePress(m_view->viewport(), Qt::MouseButton(button), {}, pos);

    // All three counts are compared in each case, so a click that fires the wrong signal, or a
    // second one, fails too.
    QCOMPARE(edit.count(), expected == "edit" ? 1 : 0);
    QCOMPARE(del.count(), expected == "delete" ? 1 : 0);
    QCOMPARE(locate.count(), expected == "locate" ? 1 : 0);
    const QSignalSpy *hit = expected == "edit" ? &edit : expected == "delete" ? &del : &locate;
    if (!expected.isEmpty()) {
        // The row's own waypoint, not the current one.
        QCOMPARE(hit->first().first().value<std::shared_ptr<RynWayPointDataItem>>()->number(), 2);
    }
    // The press-only case lets go of the button after the checks, so that no pressed button
    // carries over into the next test.
    if (!releaseToo)
        QTest::mouseRelease(m_view->viewport(), Qt::MouseButton(button), {}, pos);
}

void TestRynWayPointsTableView::cursorOverTheIcons()
{
    showTable();
    // 60 lies on the delete icon, 33 in the gap before it and 100 on the locate icon. The checks
    // poll because the move may take effect only once events are processed.
    QTest::mouseMove(m_view->viewport(), operationCellPoint(0, 60));
    QTRY_COMPARE(m_view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(m_view->viewport(), operationCellPoint(0, 33));
    QTRY_COMPARE(m_view->viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(m_view->viewport(), operationCellPoint(0, 100));
    QTRY_COMPARE(m_view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    const QRect lonCell = m_view->visualRect(m_model->index(0, RynWayPointsTableModel::ColLon));
    QTest::mouseMove(m_view->viewport(), lonCell.center());
    QTRY_COMPARE(m_view->viewport()->cursor().shape(), Qt::ArrowCursor);
}

void TestRynWayPointsTableView::otherModelIsRefused()
{
    RynWayPointsTableView view;
    LogCapture log;
    // Without a model there is no current waypoint, and the single call leaves exactly one message
    // in the log.
    QVERIFY(!view.currentWayPoint());
    QCOMPARE(log.count("RynWayPointsTableView can not work, must set RynWayPointsTableModel"), 1);

    QStandardItemModel other(2, 2);
    view.setModel(&other);
    QVERIFY(view.model() == nullptr);
    QCOMPARE(log.count("model must be type RynWayPointsTableModel"), 1);

    RynWayPointsTableModel model;
    view.setModel(&model);
    // A refused model must not disturb the accepted one that is already set.
    view.setModel(&other);
    QCOMPARE(view.model(), &model);
}

void TestRynWayPointsTableView::rowsArePaintedInTheTableColours()
{
    showTable();
    // Row 1 is selected so that row 0 keeps the plain colours for comparison.
    m_view->selectRow(1);
    QImage image(m_view->viewport()->size(), QImage::Format_ARGB32);
    // Black is none of the expected colours, so a spot left unpainted fails the comparison.
    image.fill(Qt::black);
    m_view->viewport()->render(&image);

    const QRect plain = m_view->visualRect(m_model->index(0, RynWayPointsTableModel::ColNumber));
    const QRect selected = m_view->visualRect(m_model->index(1, RynWayPointsTableModel::ColNumber));
    // Four pixels in from the top right corner, clear of the number's text and of the line along
    // the cell's bottom edge that is checked last.
    const QPoint emptyPart(plain.right() - 4, plain.top() + 4);
    QCOMPARE(QColor(image.pixel(emptyPart)), QColor(QStringLiteral("#102040")));
    QCOMPARE(QColor(image.pixel(selected.right() - 4, selected.top() + 4)), QColor(QStringLiteral("#1B2E63")));
    QCOMPARE(QColor(image.pixel(plain.left() + 10, plain.bottom())), QColor(QStringLiteral("#203A6A")));
}

VELMORA_APP_TEST_MAIN(TestRynWayPointsTableView)

#include "tst_rynwaypointstableview.moc"
