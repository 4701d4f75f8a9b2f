// The route list: where a click on a row's icons lands, the hover cursor, what a row paints, and
// that the view keeps to the route store's list model.

#include "../AppTestMain.h"

#include "app/missions/RynFlightRouteListItemDelegate.h"
#include "app/missions/RynFlightRouteListView.h"

#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteListModel.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"

#include "tests/support/LogCapture.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStringListModel>

namespace {

// A store of its own (the application's store would make every new route the active one) with
// the given routes, and a shown view over it.
struct ListFixture
{
    // The model is tied to the store before the routes are added, so the rows appear through the
    // model's own updates. The items are kept in the order added, and the tests use a row number
    // as an index into routes.
    explicit ListFixture(const QStringList &names)
    {
        model.setFlightRouteMgr(store);
        for (const QString &name : names) {
            auto config = std::make_shared<RynMultiPointRouteConfig>();
            config->setName(name);
            routes.append(store->addFlightRoute(config, nullptr));
        }
        view.setModel(&model);
        view.resize(420, 300);
        view.show();
    }

    // In viewport coordinates, which is also what the mouse events below need.
    QRect rowRect(int row) const { return view.visualRect(model.index(row, 0)); }

    // The order of these members matters: they are destroyed from the bottom up, so the view goes
    // before the model it shows and the model before its own hold on the store.
    std::shared_ptr<RynFlightRouteManager> store = std::make_shared<RynFlightRouteManager>();
    RynFlightRouteListModel model;
    RynFlightRouteListView view;
    QList<std::shared_ptr<RynFlightRouteDataItem>> routes;
};

// Delivers the event before returning, so the cursor can be checked on the next line. No button is
// pressed, so this is a plain hover.
void sendMouseMove(QWidget *viewport, const QPoint &pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

} // namespace

class TestRynFlightRouteListView : public QObject
{
    Q_OBJECT
private slots:
    void iconClicksBecomeRouteRequests_data();
    void iconClicksBecomeRouteRequests();
    void cursorFollowsTheIcons();
    void rowPaintsItsColoursAndKeepsTextOffTheIcons();
    void refusesOtherModels();
    void withoutModelGivesNoRoute();
    void selectionIsAnnounced();
    void listModelHoldsItsContract();
};

void TestRynFlightRouteListView::iconClicksBecomeRouteRequests_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("action");
    // An offset from the edge puts clicks on exact pixels: the icon is 24 wide, so 0 to 23 hit it
    // while -1 and 24 miss.
    QTest::addColumn<int>("dx"); // from the icon's left edge
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("expected"); // -1 nothing, else the action asked for
    QTest::newRow("edit icon, left edge") << 0 << 0 << 0 << int(Qt::LeftButton) << 0;
    QTest::newRow("one pixel left of the edit icon") << 0 << 0 << -1 << int(Qt::LeftButton) << -1;
    QTest::newRow("edit icon, last pixel") << 1 << 0 << 23 << int(Qt::LeftButton) << 0;
    // The next icon starts 32 pixels from this one, so offset 24 falls into the gap and must
    // trigger neither.
    QTest::newRow("between the icons") << 1 << 0 << 24 << int(Qt::LeftButton) << -1;
    QTest::newRow("delete icon, left edge") << 2 << 1 << 0 << int(Qt::LeftButton) << 1;
    // Well inside the icon, so only the button can be the reason that nothing happens.
    QTest::newRow("delete icon, right button") << 2 << 1 << 4 << int(Qt::RightButton) << -1;
    QTest::newRow("edit icon, right button") << 0 << 0 << 4 << int(Qt::RightButton) << -1;
}

void TestRynFlightRouteListView::iconClicksBecomeRouteRequests()
{
    QFETCH(int, row);
    QFETCH(int, action);
    QFETCH(int, dx);
    QFETCH(int, button);
    QFETCH(int, expected);
    ListFixture f({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // A framed view: the viewport does not start where the view does.
    f.view.setStyleSheet(QStringLiteral("QListView { border: 3px solid #2D5090; }"));
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    // Makes sure the border took effect. With no frame, view and viewport coordinates would
    // coincide and a mix-up of the two would go unnoticed.
    QVERIFY(f.view.frameWidth() > 0);

    QSignalSpy edits(&f.view, &RynFlightRouteListView::flightRouteEditClicked);
    QSignalSpy deletes(&f.view, &RynFlightRouteListView::flightRouteDeleteClicked);
    // Taken from the delegate's own geometry, so the rows stay valid if the icons are moved.
    const QRect icon = RynFlightRouteListItemDelegate::iconRect(f.rowRect(row), action);
    const QPoint pos(icon.left() + dx, icon.center().y());
    QTest::mouseClick(f.view.viewport(), Qt::MouseButton(button), Qt::NoModifier, pos);

    // Both signals are counted in every row, so a click on one icon that also triggers the other
    // fails.
    QCOMPARE(edits.size(), expected == 0 ? 1 : 0);
    QCOMPARE(deletes.size(), expected == 1 ? 1 : 0);
    if (expected >= 0) {
        QSignalSpy &spy = expected == 0 ? edits : deletes;
        // The signal has to carry the same item the store returned for that row, not merely one of
        // the same name.
        QCOMPARE(spy.first().first().value<std::shared_ptr<RynFlightRouteDataItem>>(), f.routes.at(row));
    }
}

void TestRynFlightRouteListView::cursorFollowsTheIcons()
{
    ListFixture f({QStringLiteral("A")});
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    const QRect row = f.rowRect(0);
    const QRect edit = RynFlightRouteListItemDelegate::iconRect(row, 0);
    const QRect remove = RynFlightRouteListItemDelegate::iconRect(row, 1);
    QCOMPARE(edit.size(), QSize(24, 24));
    // 24 for the icon and 8 for the gap.
    QCOMPARE(remove.left() - edit.left(), 32);
    QCOMPARE(row.height(), 44);

    // The moves alternate between hand and arrow. The arrow is what a view starts with, so each
    // arrow check comes after a hand and shows that the cursor was set back.
    sendMouseMove(f.view.viewport(), edit.center());
    QCOMPARE(f.view.cursor().shape(), Qt::PointingHandCursor);
    sendMouseMove(f.view.viewport(), QPoint(row.left() + 20, row.center().y()));
    QCOMPARE(f.view.cursor().shape(), Qt::ArrowCursor);
    sendMouseMove(f.view.viewport(), remove.topLeft());
    QCOMPARE(f.view.cursor().shape(), Qt::PointingHandCursor);
    // One row of 44 leaves most of the view empty; down here there is no index under the mouse.
    sendMouseMove(f.view.viewport(), QPoint(row.left() + 20, f.view.viewport()->height() - 2)); // below the rows
    QCOMPARE(f.view.cursor().shape(), Qt::ArrowCursor);
}

void TestRynFlightRouteListView::rowPaintsItsColoursAndKeepsTextOffTheIcons()
{
    // 200 wide letters cannot fit a row of 300 pixels, so the name has to be shortened.
    ListFixture f({QString(200, QLatin1Char('W'))});
    const QModelIndex index = f.model.index(0, 0);
    auto *delegate = qobject_cast<RynFlightRouteListItemDelegate *>(f.view.itemDelegate());
    QVERIFY(delegate);

    for (const bool selected : {false, true}) {
        QImage image(300, 44, QImage::Format_RGB32);
        // Black is none of the colours expected, so a spot the delegate left unpainted shows up.
        image.fill(Qt::black);
        QStyleOptionViewItem option;
        option.initFrom(&f.view);
        option.rect = QRect(0, 0, 300, 44);
        // Replaces the state taken over from the view, so its focus or activation cannot influence
        // the colours.
        option.state = selected ? (QStyle::State_Enabled | QStyle::State_Selected) : QStyle::State_Enabled;
        QCOMPARE(delegate->sizeHint(option, index), QSize(300, 44));
        {
            // The painter lives in a block of its own so that it has finished with the image
            // before pixels are read.
            QPainter painter(&image);
            delegate->paint(&painter, option, index);
        }
        QCOMPARE(QColor(image.pixel(2, 2)), QColor(selected ? "#1B2E63" : "#102040"));
        // The bottom pixel row of the 44 is a separating line, the same whether the row is
        // selected or not.
        QCOMPARE(QColor(image.pixel(150, 43)), QColor("#2D5090"));
        // The long name was cut short: between its box and the first icon nothing but background.
        const QRect text = RynFlightRouteListItemDelegate::textRect(option.rect);
        const QRect icon = RynFlightRouteListItemDelegate::iconRect(option.rect, 0);
        // Guards the check that follows: a row without any text would also keep clear of the
        // icons. The two backgrounds have a lightness of 40 and 63, so a value above 200 can only
        // come from the text.
        bool textSeen = false;
        for (int x = text.left(); x < text.right(); ++x)
            textSeen = textSeen || QColor(image.pixel(x, 22)).lightness() > 200;
        QVERIFY(textSeen);
        // Starts two pixels past the text box's last column and leaves out the top row and the
        // lines at the bottom, where an edge may be drawn.
        for (int x = text.right() + 2; x < icon.left(); ++x)
            for (int y = 1; y < 42; ++y)
                QCOMPARE(QColor(image.pixel(x, y)), QColor(selected ? "#1B2E63" : "#102040"));
    }
}

void TestRynFlightRouteListView::refusesOtherModels()
{
    ListFixture f({QStringLiteral("A"), QStringLiteral("B")});
    QStringListModel other({QStringLiteral("x")});
    // Has to exist before setModel(), as it only captures what is logged from then on.
    LogCapture log;
    f.view.setModel(&other);
    QCOMPARE(log.count("model must be type RynFlightRouteListModel", spdlog::level::warn), 1);
    QCOMPARE(f.view.model(), &f.model);
    // The selection is still followed.
    QSignalSpy selection(&f.view, &RynFlightRouteListView::flightRouteSelectionChanged);
    f.view.setCurrentIndex(f.model.index(1, 0));
    // Exactly one: the refused call must neither cut the selection connection nor add a second
    // one.
    QCOMPARE(selection.size(), 1);
    QCOMPARE(f.view.currentFlightRoute(), f.routes.at(1));
}

void TestRynFlightRouteListView::withoutModelGivesNoRoute()
{
    RynFlightRouteListView view;
    LogCapture log;
    QVERIFY(!view.currentFlightRoute());
    QCOMPARE(log.count("flightRouteListView not set flightRouteModel", spdlog::level::warn), 1);
}

void TestRynFlightRouteListView::selectionIsAnnounced()
{
    ListFixture f({QStringLiteral("A"), QStringLiteral("B")});
    // A filled list alone selects nothing; there is no current route until an index is set.
    QVERIFY(!f.view.currentFlightRoute());
    QSignalSpy selection(&f.view, &RynFlightRouteListView::flightRouteSelectionChanged);
    f.view.setCurrentIndex(f.model.index(0, 0));
    QCOMPARE(selection.size(), 1);
    QCOMPARE(f.view.currentFlightRoute(), f.routes.at(0));
    // The signal says only that the selection changed. Whoever receives it asks
    // currentFlightRoute() for the route.
    QVERIFY(selection.first().isEmpty());
    // A second model swaps the selection connection over; the old one no longer reports.
    RynFlightRouteListModel second;
    // The same store, so the second model lists the same routes. The null below comes from the
    // selection starting anew and not from an empty list.
    second.setFlightRouteMgr(f.store);
    f.view.setModel(&second);
    QVERIFY(!f.view.currentFlightRoute());
}

void TestRynFlightRouteListView::listModelHoldsItsContract()
{
    ListFixture f({QStringLiteral("A")});
    // From here on the tester checks the model at each change it announces and reports a breach as
    // a test failure, so it is attached before the rows change.
    QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto config = std::make_shared<RynMultiPointRouteConfig>();
    config->setName(QStringLiteral("B"));
    const auto added = f.store->addFlightRoute(config, nullptr);
    QCOMPARE(f.model.rowCount(), 2);
    added->setName(QStringLiteral("B2"));
    // Number and repeat count were never set and appear as 0. The new name is expected without any
    // reload of the model.
    QCOMPARE(f.model.index(1, 0).data().toString(), QStringLiteral("B2(ID:0,Count:0)"));
    // Keeps the event loop running until no load is under way, so that the removal starts from a
    // store at rest.
    QTRY_VERIFY(!f.store->isLoadRunning());
    f.store->removeFlightRoute(f.routes.first());
    QCOMPARE(f.model.rowCount(), 1);
    // The fixture is destroyed right after this, and the store should not go down in the middle of
    // a load.
    QTRY_VERIFY(!f.store->isLoadRunning());
}

VELMORA_APP_TEST_MAIN(TestRynFlightRouteListView)
#include "tst_rynflightroutelistview.moc"
