// The my-devices table against the station's own MyVehicleController and a local HTTP server as
// the backend: the model under QAbstractItemModelTester through refreshes, registrations, edits,
// unlinks and remote monitoring; the view's model check; the delegate's icon hit boxes, clicks,
// tooltips, cursor and cell colours.

#include "BackendAppTestMain.h"

#include "app/vehicle/MyVehicleTableItemDelegate.h"
#include "app/vehicle/MyVehicleTableModel.h"
#include "app/vehicle/MyVehicleTableView.h"

#include "VelmoraCore/cloud/MyVehicleController.h"
#include "VelmoraCore/cloud/VehicleDataItem.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraHttp/VelmoraHttpReqs.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QToolTip>

using Response = TestHttpServer::Response;
using namespace MyVehicleTest;

namespace {

// "code|name|localId|status" per row.
QStringList rows(const QAbstractItemModel &model)
{
    // Only the first four columns are joined; the operation column is left out. An empty status
    // leaves a trailing bar, and a vehicle without a local id shows 0, so B reads "B|y|0|".
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 4; ++column) {
            cells << model.index(row, column).data().toString();
        }
        texts << cells.join(QLatin1Char('|'));
    }
    return texts;
}

} // namespace

// The tests share the application's controller and have no cleanup between them, so those that
// depend on the rows begin with a refresh that replaces what the previous test left.
class TestMyVehicleTableModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void modelFollowsTheController();
    void headerAndRoles();
    void viewTakesOnlyItsModel();
    void iconHitBoxes_data();
    void iconHitBoxes();
    void iconClicksBecomeRequests();
    void hoverShowsHandAndTooltip();
    void cellsArePaintedInTheTableColours();

private:
    // Fills the controller's list with kThreeVehicles.
    bool refreshWith(const QByteArray &reply, int expectedCode = 200);
    // A shown view over a model of the controller's rows.
    void showView(MyVehicleTableView &view, MyVehicleTableModel &model);

    TestHttpServer m_server;
};

void TestMyVehicleTableModel::initTestCase()
{
    QVERIFY(m_server.start(AppTest::backendPort()));
}

// Succeeds only when an answer arrives and carries the expected code, so a test of a failing
// refresh passes that code, such as 1001. The signal's argument is read only after the wait has
// succeeded.
bool TestMyVehicleTableModel::refreshWith(const QByteArray &reply, int expectedCode)
{
    m_server.route("GET", "/api/user-vehicle/list", Response::json(reply));
    QSignalSpy refreshed(controller().get(), &MyVehicleController::refreshVehicleListResp);
    controller()->refreshVehicleList();
    return refreshed.wait(kWaitMs) && refreshed.first().first().toInt() == expectedCode;
}

// Fixed sections and a stretched last one give the cells a steady place within the 800 x 300 view.
// The window has to be exposed before mouse events are sent or pixels are read.
void TestMyVehicleTableModel::showView(MyVehicleTableView &view, MyVehicleTableModel &model)
{
    model.setVehicleController(controller());
    view.setModel(&model);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setStretchLastSection(true);
    view.resize(800, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
}

// One long run in which each step builds on the rows the previous one left, so the order of the
// steps matters.
void TestMyVehicleTableModel::modelFollowsTheController()
{
    QVERIFY(refreshWith(R"({"code":200,"data":{"items":[{"vehicleCode":"OLD","name":"o"}]}})"));
    MyVehicleTableModel model;
    // Attached while the model is still empty, so it checks each later reset, insert, change and
    // removal, and reports a broken model rule as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    // Attaching takes over the rows the controller already holds, with no new refresh.
    model.setVehicleController(controller());
    QCOMPARE(rows(model), QStringList{"OLD|o|0|"});

    // A successful refresh replaces the rows in the controller's order; a failed one keeps them.
    QVERIFY(refreshWith(kThreeVehicles));
    QCOMPARE(rows(model), (QStringList{"A|x|3|", "B|y|0|", "A|z|5|"}));
    // The model hands out the controller's own item, not a copy of it.
    QCOMPARE(model.vehicleAt(model.index(1, 0)), controller()->vehicleList().at(1));
    QVERIFY(refreshWith(R"({"code":1001,"msg":"busy"})", 1001));
    QCOMPARE(model.rowCount(), 3);

    // Registering the active vehicle appends its row before the answer reaches the page.
    oskApp()->appCtrler()->multiVehicleMgr()->addRemoteVehicle(QStringLiteral("RV-1"));
    m_server.route("POST", "/api/user-vehicle/add", Response::json(R"({"code":200})"));
    QSignalSpy added(controller().get(), &MyVehicleController::addVehicleResp);
    int rowsWhenAnswered = -1;
    // The model serves as context object, so the connection ends with it; the controller lives on
    // after this test. The starting value -1 would show that the lambda did not run.
    connect(controller().get(), &MyVehicleController::addVehicleResp, &model,
            [&] { rowsWhenAnswered = model.rowCount(); });
    AddUserVehicleReq request;
    request.vehicleCode = "RV-1";
    request.name = "新机";
    controller()->addVehicle(request);
    QVERIFY(added.wait(kWaitMs));
    QCOMPARE(rowsWhenAnswered, 4);
    QCOMPARE(rows(model).last(), QStringLiteral("RV-1|新机|0|"));
    // Removes the vehicle only, not its registration: the RV-1 row is still expected in the lists
    // below.
    oskApp()->appCtrler()->multiVehicleMgr()->removeRemoteVehicle(QStringLiteral("RV-1"));

    // An edit repaints the row whose item changed.
    m_server.route("POST", "/api/user-vehicle/update", Response::json(R"({"code":200})"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy updated(controller().get(), &MyVehicleController::updateVehicleResp);
    controller()->updateVehicle(QStringLiteral("B"), QStringLiteral("乙"), 9);
    QVERIFY(updated.wait(kWaitMs));
    QVERIFY(!changed.isEmpty());
    // One edit may raise several signals, but each has to start and end at row 1, the row of B.
    for (const QList<QVariant> &signal : changed) {
        QCOMPARE(signal.at(0).toModelIndex().row(), 1);
        QCOMPARE(signal.at(1).toModelIndex().row(), 1);
    }
    QCOMPARE(rows(model).at(1), QStringLiteral("B|乙|9|"));

    // Remote monitoring marks exactly the monitored row.
    changed.clear();
    controller()->activateRemoteMonitor(QStringLiteral("B"));
    QCOMPARE(controller()->remoteMonitorVehicleCode(), QStringLiteral("B"));
    QCOMPARE(rows(model), (QStringList{"A|x|3|", "B|乙|9|监控中", "A|z|5|", "RV-1|新机|0|"}));
    // The last change covers the whole status column, rows 0 to 3, and not just the monitored row.
    QCOMPARE(changed.last().at(0).toModelIndex(), model.index(0, MyVehicleTableModel::StatusColumn));
    QCOMPARE(changed.last().at(1).toModelIndex(), model.index(3, MyVehicleTableModel::StatusColumn));
    controller()->deactivateRemoteMonitor();
    QCOMPARE(model.index(1, MyVehicleTableModel::StatusColumn).data().toString(), QString());

    // Unlinking a code takes every row of it, as the controller drops every vehicle of it.
    m_server.route("POST", "/api/user-vehicle/delete", Response::json(R"({"code":200})"));
    QSignalSpy removed(controller().get(), &MyVehicleController::removeVehicleResp);
    // The two A rows are not neighbours, being rows 0 and 2 of four. What remains is B and RV-1 in
    // their old order.
    controller()->removeVehicle(QStringLiteral("A"));
    QVERIFY(removed.wait(kWaitMs));
    QCOMPARE(rows(model), (QStringList{"B|乙|9|", "RV-1|新机|0|"}));
    // The backend accepts this code too, but no row carries it, so the model stays as it is.
    controller()->removeVehicle(QStringLiteral("NONE"));
    QVERIFY(removed.wait(kWaitMs));
    QCOMPARE(model.rowCount(), 2);
    // With a refusal from the backend the row of B has to stay.
    m_server.route("POST", "/api/user-vehicle/delete", Response::json(R"({"code":1002})"));
    controller()->removeVehicle(QStringLiteral("B"));
    QVERIFY(removed.wait(kWaitMs));
    QCOMPARE(model.rowCount(), 2);

    // A row's item outlives the controller's list; dropping the controller empties the model.
    const std::shared_ptr<VehicleDataItem> kept = model.vehicleAt(model.index(0, 0));
    // The pointer taken above shares ownership, so its item can still be read after the model has
    // let go of its rows.
    model.setVehicleController(nullptr);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(kept->vehicleCode(), QStringLiteral("B"));
}

void TestMyVehicleTableModel::headerAndRoles()
{
    QVERIFY(refreshWith(kThreeVehicles));
    MyVehicleTableModel model;
    model.setVehicleController(controller());
    QCOMPARE(model.columnCount(), 5);
    QStringList titles;
    for (int section = 0; section < 5; ++section) {
        titles << model.headerData(section, Qt::Horizontal).toString();
    }
    QCOMPARE(titles, (QStringList{"设备编号", "设备名称", "本地ID", "状态", "操作"}));
    // Sections run from 0 to 4, so 5 is the first one without a title.
    QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
    // The local id is handed out as a number and not as text.
    QCOMPARE(model.index(0, MyVehicleTableModel::LocalIdColumn).data().typeId(), QMetaType::Int);
    QCOMPARE(model.index(0, 0).data(Qt::EditRole).toString(), QStringLiteral("A"));
    // The model offers no tooltip; the icon tooltips come up through the view, as the hover test
    // shows.
    QVERIFY(!model.index(0, 0).data(Qt::ToolTipRole).isValid());
    QVERIFY(!model.vehicleAt(QModelIndex()));
    // Only three rows are held, so row 7 is out of range and gives null just as an invalid index
    // does.
    QVERIFY(!model.vehicleAt(model.index(7, 0)));
}

void TestMyVehicleTableModel::viewTakesOnlyItsModel()
{
    LogCapture log(spdlog::level::debug);
    MyVehicleTableView view;
    // Asking before a model is set gives null and logs one warning, with no access to a missing
    // model.
    QVERIFY(!view.currentVehicle());
    QCOMPARE(log.count("MyVehicleTableView can not work, must set MyVehicleTableModel", spdlog::level::warn), 1);

    QStandardItemModel other(2, 2);
    view.setModel(&other);
    QCOMPARE(log.count("model must be type MyVehicleTableModel", spdlog::level::warn), 1);
    QVERIFY(view.model() != &other);

    MyVehicleTableModel model;
    model.setVehicleController(controller());
    view.setModel(&model);
    // A refused model must not displace the accepted one, so the view keeps its own.
    view.setModel(&other);
    QCOMPARE(view.model(), &model);
    QCOMPARE(view.property("class").toString(), QStringLiteral("vehicle-table"));
    // The same row height as the 44-pixel cell used for the icon hit boxes.
    QCOMPARE(view.verticalHeader()->defaultSectionSize(), 44);
}

void TestMyVehicleTableModel::iconHitBoxes_data()
{
    // A cell of 100 x 44 at the origin: its centre is (49, 21), the icons span x 17-36 and 61-80,
    // y 11-30.
    QTest::addColumn<QPoint>("pos");
    // 0 is the edit icon, 1 the unlink icon and -1 neither. QRect edges are inclusive, so the 100
    // x 44 cell ends at 99 and 43 and its centre rounds down to 49 and 21. Each icon covers 20
    // pixels a side: x 17 to 36 counts as edit, while 37 is already outside.
    QTest::addColumn<int>("icon");
    QTest::newRow("edit, top-left corner") << QPoint(17, 11) << 0;
    QTest::newRow("edit, bottom-right corner") << QPoint(36, 30) << 0;
    QTest::newRow("just right of edit") << QPoint(37, 21) << -1;
    QTest::newRow("between the icons") << QPoint(49, 21) << -1;
    QTest::newRow("unlink, left edge") << QPoint(61, 21) << 1;
    QTest::newRow("unlink, bottom-right corner") << QPoint(80, 30) << 1;
    QTest::newRow("just below unlink") << QPoint(70, 31) << -1;
    QTest::newRow("just right of unlink") << QPoint(81, 21) << -1;
}

void TestMyVehicleTableModel::iconHitBoxes()
{
    QFETCH(QPoint, pos);
    QFETCH(int, icon);
    const QRect cell(0, 0, 100, 44);
    QCOMPARE(MyVehicleTableItemDelegate::iconAt(cell, pos), icon);
    // The same point in a cell elsewhere.
    QCOMPARE(MyVehicleTableItemDelegate::iconAt(cell.translated(300, 88), pos + QPoint(300, 88)), icon);
}

void TestMyVehicleTableModel::iconClicksBecomeRequests()
{
    QVERIFY(refreshWith(kThreeVehicles));
    MyVehicleTableView view;
    MyVehicleTableModel model;
    showView(view, model);
    QSignalSpy edits(&view, &MyVehicleTableView::editVehicleRequested);
    QSignalSpy unlinks(&view, &MyVehicleTableView::deleteVehicleRequested);
    // The cell is taken from the laid-out view and the icon positions from the delegate, so the
    // clicks follow the real column widths.
    const QRect cell = view.visualRect(model.index(1, MyVehicleTableModel::OperationColumn));
    const QPoint editAt = MyVehicleTableItemDelegate::iconRect(cell, 0).center();
    const QPoint unlinkAt = MyVehicleTableItemDelegate::iconRect(cell, 1).center();

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, editAt);
    QCOMPARE(edits.size(), 1);
    // The signal carries the controller's item itself, compared here by pointer.
    QCOMPARE(edits.first().first().value<std::shared_ptr<VehicleDataItem>>(), controller()->vehicleList().at(1));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, unlinkAt);
    QCOMPARE(unlinks.size(), 1);
    QCOMPARE(unlinks.first().first().value<std::shared_ptr<VehicleDataItem>>()->name(), QStringLiteral("y"));

    // Between the icons, a right button or a press alone: no request.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, editAt);
    // A press without its release, to show that the press alone raises no request.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, unlinkAt);
    // Elsewhere in the row: a text cell has no icons.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(model.index(1, MyVehicleTableModel::CodeColumn)).center());
    QCOMPARE(edits.size(), 1);
    QCOMPARE(unlinks.size(), 1);
    // Ends the press above only after the counts were compared, so nothing it raises can affect
    // them.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, unlinkAt);
}

void TestMyVehicleTableModel::hoverShowsHandAndTooltip()
{
    QVERIFY(refreshWith(kThreeVehicles));
    MyVehicleTableView view;
    MyVehicleTableModel model;
    showView(view, model);
    const QModelIndex operation = model.index(0, MyVehicleTableModel::OperationColumn);
    const QRect cell = view.visualRect(operation);

    QTest::mouseMove(view.viewport(), MyVehicleTableItemDelegate::iconRect(cell, 1).center());
    // Polled, since the move may reach the view only once the event loop runs.
    QTRY_COMPARE(view.cursor().shape(), Qt::PointingHandCursor);
    // The centre lies between the icons, so the arrow has to return although the mouse is still in
    // the same cell.
    QTest::mouseMove(view.viewport(), cell.center());
    QTRY_COMPARE(view.cursor().shape(), Qt::ArrowCursor);

    const QPoint editAt = MyVehicleTableItemDelegate::iconRect(cell, 0).center();
    // Sending the help event directly avoids the wait for the hover delay. It needs the position
    // both within the viewport and on the screen.
    QHelpEvent help(QEvent::ToolTip, editAt, view.viewport()->mapToGlobal(editAt));
    QApplication::sendEvent(view.viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("修改设备"));
    const QPoint unlinkAt = MyVehicleTableItemDelegate::iconRect(cell, 1).center();
    QHelpEvent helpUnlink(QEvent::ToolTip, unlinkAt, view.viewport()->mapToGlobal(unlinkAt));
    QApplication::sendEvent(view.viewport(), &helpUnlink);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("解除关联"));
    // The tooltip belongs to the application and not to this view, so it is taken down before the
    // next test.
    QToolTip::hideText();
}

void TestMyVehicleTableModel::cellsArePaintedInTheTableColours()
{
    QVERIFY(refreshWith(kThreeVehicles));
    MyVehicleTableView view;
    MyVehicleTableModel model;
    showView(view, model);
    // Selects row 1 and leaves row 0 plain, so a single picture shows both backgrounds.
    view.selectRow(1);
    // The viewport is grabbed rather than the whole view, so the rectangles from visualRect() fit
    // the picture without the header's offset.
    const QImage image = view.viewport()->grab().toImage();
    const QRect plain = view.visualRect(model.index(0, MyVehicleTableModel::NameColumn));
    const QRect selected = view.visualRect(model.index(1, MyVehicleTableModel::NameColumn));
    // Inside the cell but right of its short text.
    QCOMPARE(image.pixelColor(plain.right() - 4, plain.center().y()), QColor("#102040"));
    QCOMPARE(image.pixelColor(selected.right() - 4, selected.center().y()), QColor("#1B2E63"));
    // The last pixel row and the last pixel column of a cell carry the line colour. That is why
    // the background samples above stay 4 pixels away from the right edge.
    QCOMPARE(image.pixelColor(plain.right() - 4, plain.bottom()), QColor("#203A6A"));
    QCOMPARE(image.pixelColor(plain.right(), plain.center().y()), QColor("#203A6A"));
}

VELMORA_BACKEND_APP_TEST_MAIN(TestMyVehicleTableModel)
#include "tst_myvehicletablemodel.moc"
