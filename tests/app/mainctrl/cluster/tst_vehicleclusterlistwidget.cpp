// The cluster cards: what a card draws from the model's roles and where, the grid's layout and its
// refusal of other models, and cards that follow the vehicles' telemetry although the model never
// announces a changed value.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/mainctrl/cluster/VehicleClusterListView.h"
#include "app/mainctrl/cluster/VehicleClusterListViewDelegate.h"
#include "app/mainctrl/cluster/VehicleClusterListWidget.h"

#include "VelmoraCore/telemetry/RynAhrsDataItem.h"
#include "VelmoraCore/telemetry/RynPosDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/telemetry/VehicleClusterListModel.h"

#include "tests/support/LogCapture.h"

#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>

using namespace TeleViewsTest;
using Role = VehicleClusterListModel::Role;

namespace {

using RoleValues = QMap<int, QVariant>;

// Builds a model of one cell and files each value there under its role. A role left out of the map
// answers with an invalid variant, which is how the rows below stand for a model that has no
// value. The parent owns the result.
QStandardItemModel *modelWithRow(const RoleValues &values, QObject *parent)
{
    auto *model = new QStandardItemModel(1, 1, parent);
    for (auto it = values.begin(); it != values.end(); ++it)
        model->setData(model->index(0, 0), it.value(), it.key());
    return model;
}

// Only the rectangle is set. State, font and palette stay at their defaults, so what a card draws
// here depends on the cell and the model alone.
QStyleOptionViewItem cellAt(const QRect &rect)
{
    QStyleOptionViewItem option;
    option.rect = rect;
    return option;
}

// Paints one card into a 160 by 160 cell at the origin. The image starts fully transparent, so a
// pixel the delegate never touches keeps alpha 0; the check that nothing fills the card rests on
// this.
QImage paintCard(const QModelIndex &index)
{
    VehicleClusterListViewDelegate delegate;
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    delegate.paint(&painter, cellAt(QRect(0, 0, 160, 160)), index);
    return image;
}

// The lines a card draws in a cell, with where each starts and its colour. A line mixing Chinese
// and Latin script reaches the engine in several runs: the runs of one baseline are joined.
QList<TextRecordingDevice::Text> drawnLines(const QModelIndex &index, const QRect &cell = QRect(0, 0, 160, 160))
{
    VehicleClusterListViewDelegate delegate;
    TextRecordingDevice device(QSize(480, 640));
    {
        // The inner scope ends the painter before the recorded texts are read.
        QPainter painter(&device);
        delegate.paint(&painter, cellAt(cell), index);
    }
    QList<TextRecordingDevice::Text> lines;
    for (const auto &run : device.texts) {
        // Only the run just before is compared, and by its exact y. Two separate texts drawn one
        // after the other on the same baseline would therefore count as one line. The start and
        // colour kept are those of the first run.
        if (!lines.isEmpty() && lines.last().position.y() == run.position.y())
            lines.last().text += run.text;
        else
            lines << run;
    }
    return lines;
}

// Callers pick lines by position: 0 is the id, 1 heading, 2 pitch, 3 roll, 4 longitude, 5
// latitude, 6 altitude and 7 speed. A change in the delegate's drawing order shifts what they
// read.
QStringList drawnTexts(const QModelIndex &index)
{
    QStringList texts;
    for (const auto &line : drawnLines(index))
        texts << line.text;
    return texts;
}

// Searches by the id role rather than taking row id - 1, because a vehicle outside the initial ids
// gets its row at the end: id 31 lands after the existing cards. An id without a card gives an
// invalid index.
QModelIndex cardOf(const VehicleClusterListModel &model, int vehicleId)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(Role::VehicleIdRole).toInt() == vehicleId)
            return model.index(row);
    }
    return {};
}

// Records what each card showed the last time it was painted.
class RecordingDelegate : public VehicleClusterListViewDelegate
{
public:
    using VehicleClusterListViewDelegate::VehicleClusterListViewDelegate;
    // Values are read from the model at the moment of painting, so a changed entry proves that the
    // view repainted, not merely that the model holds a new value. The base class then paints the
    // card as usual.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int id = index.data(Role::VehicleIdRole).toInt();
        roll[id] = index.data(Role::RollRole).toFloat();
        online[id] = index.data(Role::IsConnectedRole).toBool();
        VehicleClusterListViewDelegate::paint(painter, option, index);
    }
    // Mutable because paint() is const. Before the first paint of an id, value() gives the type's
    // default, 0 or false, so a wait for false alone would not show that the card was painted.
    mutable QHash<int, float> roll;
    mutable QHash<int, bool> online;
};

// Counts the paint events of whatever object it is installed on. The count is public so that a
// test can zero it after the initial paints.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The event is counted but passed on, so the watched widget still paints.
        return QObject::eventFilter(watched, event);
    }
};

// One pass may post work for the next, as when a deferred update leads to a paint event. Three
// passes let such a chain run out without waiting for a fixed time.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Qt Test runs the slots in the order declared here, all in one process, and a slot ending in
// _data supplies the rows for the slot it is named after. A vehicle started in one test can leave
// its mark on later ones, so the order matters.
class TestVehicleClusterListWidget : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: no vehicle has joined this process yet.
    void pageBeforeAnyVehicleShowsOfflineCards();
    void cardTexts_data();
    void cardTexts();
    void cardIconFollowsConnection();
    void viewRefusesOtherModels();
    void cardsWrapToViewWidth();
    void lateVehicleAddsCardAndPagesShareModel();
    void cardsRepaintOnTelemetry();
    void impossibleFigureReadsUnknown_data();
    void impossibleFigureReadsUnknown();
    void repaintsCoalescePerTurn();
};

// With no vehicle known the shared model already holds ids 1 to 14 in order, all disconnected, and
// the view inside the page shows that same model object.
void TestVehicleClusterListWidget::pageBeforeAnyVehicleShowsOfflineCards()
{
    VehicleClusterListWidget page;
    QVERIFY(page.model());
    QCOMPARE(page.view()->clusterModel(), page.model().get());
    const VehicleClusterListModel &model = *page.model();
    QCOMPARE(model.rowCount(), 14);
    for (int row = 0; row < 14; ++row) {
        QCOMPARE(model.index(row).data(Role::VehicleIdRole).toInt(), row + 1);
        QCOMPARE(model.index(row).data(Role::IsConnectedRole).toBool(), false);
    }
    QCOMPARE(page.property("form").toBool(), true);
}

// Expected texts follow the drawing order, where pitch comes before roll and longitude before
// latitude. The roles are keyed, so their order in each row has no effect.
void TestVehicleClusterListWidget::cardTexts_data()
{
    QTest::addColumn<RoleValues>("values");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("muted"); // drawn in the lost grey

    // The seven lines below the id when no figure is known. The units stay, except for longitude
    // and latitude, which have none.
    const QStringList none{"航向: --°", "俯仰: --°", "滚转: --°", "经度: --", "纬度: --", "高度: -- m", "速度: -- m/s"};
    // Zeros from a vehicle never heard must not be drawn as measurements: the connection flag
    // decides, not the value.
    QTest::newRow("never connected") << RoleValues{{Role::VehicleIdRole, 5},  {Role::IsConnectedRole, false},
                                                   {Role::HeadingRole, 0.0f}, {Role::RollRole, 0.0f},
                                                   {Role::PitchRole, 0.0f},   {Role::LonRole, 0.0},
                                                   {Role::LatRole, 0.0},      {Role::AltRole, 0.0},
                                                   {Role::UpSpeedRole, 0.0}}
                                     << QStringList{"5"} + none << true;
    // Here the model still holds plausible figures, yet the card must hide them all, because the
    // vehicle is no longer connected.
    QTest::newRow("lost, last values kept by the model")
        << RoleValues{{Role::VehicleIdRole, 2}, {Role::IsConnectedRole, false}, {Role::HeadingRole, 90.0f},
                      {Role::RollRole, 1.5f},   {Role::PitchRole, -2.25f},      {Role::LonRole, 114.2502},
                      {Role::LatRole, 30.5001}, {Role::AltRole, 52.3},          {Role::UpSpeedRole, 1.2}}
        << QStringList{"2"} + none << true;
    // Angles, altitude and speed are rounded to one decimal and coordinates to six: 271.36 reads
    // 271.4, 2.26 reads 2.3 and 114.2502317 reads 114.250232.
    QTest::newRow("flying, heading beside pitch and roll")
        << RoleValues{{Role::VehicleIdRole, 12},   {Role::IsConnectedRole, true}, {Role::HeadingRole, 271.36f},
                      {Role::RollRole, 3.14f},     {Role::PitchRole, 1.71f},      {Role::LonRole, 114.2502317},
                      {Role::LatRole, 30.5001004}, {Role::AltRole, 52.34},        {Role::UpSpeedRole, 2.26}}
        << QStringList{"12",           "航向: 271.4°",     "俯仰: 1.7°",
                       "滚转: 3.1°",   "经度: 114.250232", "纬度: 30.500100",
                       "高度: 52.3 m", "速度: 2.3 m/s"}
        << false;
    // Rounding goes by magnitude and the minus sign stays: -7.66 reads -7.7, -5.04 reads -5.0 and
    // -1.26 reads -1.3.
    QTest::newRow("negative values keep their sign")
        << RoleValues{{Role::VehicleIdRole, 3},     {Role::IsConnectedRole, true}, {Role::HeadingRole, -12.34f},
                      {Role::RollRole, -7.66f},     {Role::PitchRole, -0.87f},     {Role::LonRole, -122.4194163},
                      {Role::LatRole, -37.7749291}, {Role::AltRole, -5.04},        {Role::UpSpeedRole, -1.26}}
        << QStringList{"3",
                       "航向: -12.3°",
                       "俯仰: -0.9°",
                       "滚转: -7.7°",
                       "经度: -122.419416",
                       "纬度: -37.774929",
                       "高度: -5.0 m",
                       "速度: -1.3 m/s"}
        << false;
    // An invalid variant converts to 0 and to false, so the card shows id 0 and is drawn as
    // disconnected.
    QTest::newRow("roles the model leaves empty: not connected") << RoleValues{} << QStringList{"0"} + none << true;
    // The model gives no value for a figure no vehicle can have; it is no 0.
    QTest::newRow("connected, roll and latitude left empty")
        << RoleValues{{Role::VehicleIdRole, 4}, {Role::IsConnectedRole, true}, {Role::HeadingRole, 10.0f},
                      {Role::PitchRole, 1.0f},  {Role::LonRole, 114.25},       {Role::AltRole, 52.3},
                      {Role::UpSpeedRole, 0.5}}
        << QStringList{"4",        "航向: 10.0°",  "俯仰: 1.0°",   "滚转: --°", "经度: 114.250000",
                       "纬度: --", "高度: 52.3 m", "速度: 0.5 m/s"}
        << false;
}

void TestVehicleClusterListWidget::cardTexts()
{
    QFETCH(RoleValues, values);
    QFETCH(QStringList, texts);
    QFETCH(bool, muted);

    // The model is a child of this local object, so it is freed even when a failed check leaves
    // the function early.
    QObject owner;
    QStandardItemModel *model = modelWithRow(values, &owner);
    VehicleClusterListViewDelegate delegate;
    QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), model->index(0, 0)), QSize(160, 160));

    // A cell away from the origin: every text must be placed from the cell, not from (0, 0).
    const QRect cell(160, 320, 160, 160);
    const QList<TextRecordingDevice::Text> lines = drawnLines(model->index(0, 0), cell);
    QStringList drawn;
    for (const auto &line : lines)
        drawn << line.text;
    QCOMPARE(drawn, texts);
    // The comparison works both ways: a muted row fails if any line, the id included, has another
    // colour, and a connected row fails if any line is grey.
    for (const auto &line : std::as_const(lines))
        QVERIFY2((line.color == QColor(145, 147, 152)) == muted,
                 qPrintable(line.text + QLatin1Char(' ') + line.color.name()));
    // The painter leaves as it came: the next card is painted in the view's own pen.
    {
        QImage device(480, 640, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&device);
        // The pen is read before and after on one painter, since a view paints its cards in turn
        // with a shared painter and a colour left behind would leak into the next one.
        const QPen before = painter.pen();
        delegate.paint(&painter, cellAt(cell), model->index(0, 0));
        QCOMPARE(painter.pen().color(), before.color());
    }

    // The card is the cell less 10 pixels on each side: the cell at (160, 320) gives a card of 140
    // by 140 at (170, 330).
    const QRect card = cell.adjusted(10, 10, -10, -10);
    // Indexing relies on the text comparison above, which has already proved that there are eight
    // lines.
    const auto at = [&](int i) { return lines.at(i).position; };
    // Status column: the id centred under the 40-pixel icon in the 50-pixel column.
    QVERIFY(at(0).y() > card.top() + 40 && at(0).y() <= card.top() + 52);
    // The recorded x is where the text starts, not its middle. An id of one or two digits starts a
    // little left of the column's centre at 195, hence the tolerance.
    QVERIFY(qAbs(at(0).x() - (card.left() + 25)) < 10);
    // Attitude rows 16 pixels apart beside the status column, position rows a quarter of the lower
    // half apart from the card's left edge.
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(int(at(i).x()), card.left() + 50);
        // 70 is half the card's height of 140: attitude lines stay in the upper half and position
        // lines in the lower.
        QVERIFY(at(i).y() < card.top() + 70);
    }
    QCOMPARE(at(2).y() - at(1).y(), 16.0);
    QCOMPARE(at(3).y() - at(2).y(), 16.0);
    for (int i = 4; i <= 7; ++i) {
        QCOMPARE(int(at(i).x()), card.left());
        QVERIFY(at(i).y() > card.top() + 70);
    }
    // A quarter of 70 is 17.5, so steps of whole pixels cannot all be equal. Only the first and
    // the last gap are compared with 17; the middle one is left out.
    QCOMPARE(at(5).y() - at(4).y(), 17.0);
    QCOMPARE(at(7).y() - at(6).y(), 17.0);
}

void TestVehicleClusterListWidget::cardIconFollowsConnection()
{
    QObject owner;
    QStandardItemModel *model = modelWithRow({{Role::VehicleIdRole, 1}, {Role::IsConnectedRole, true}}, &owner);
    const QModelIndex index = model->index(0, 0);

    // The icon square of a card in a cell at the origin; its top row shares pixels with the frame.
    const QRect iconSquare(14, 10, 40, 40);
    // Draws the icon alone into the same square of an equally large image, so that it can be
    // compared with the card pixel by pixel. Two rows are cut from the top, where the card's frame
    // would differ.
    const auto reference = [&](const char *path) {
        QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QIcon(QString::fromLatin1(path)).paint(&painter, iconSquare, Qt::AlignCenter, QIcon::Normal);
        painter.end();
        return image.copy(iconSquare.adjusted(0, 2, 0, 0));
    };
    const QImage online = reference(":/images/mainwin/cluster_vehicle_online.svg");
    const QImage offline = reference(":/images/mainwin/cluster_vehicle_offline.svg");
    // Guards the comparisons below: if neither icon could be loaded, both references would be
    // blank and equal, and matching them would prove nothing.
    QVERIFY(online != offline);

    QCOMPARE(paintCard(index).copy(iconSquare.adjusted(0, 2, 0, 0)), online);
    // The same model and index are kept, so the connection flag is the only thing that can change
    // the icon.
    model->setData(index, false, Role::IsConnectedRole);
    QCOMPARE(paintCard(index).copy(iconSquare.adjusted(0, 2, 0, 0)), offline);

    // The frame is white and nothing fills the card.
    const QImage card = paintCard(index);
    // This is the middle of the card's bottom edge. The colour limit is 250 rather than 255
    // because a partly transparent pixel loses some precision in the premultiplied format.
    const QColor edge = card.pixelColor(80, 150);
    QVERIFY(edge.alpha() > 0);
    QVERIFY(edge.red() >= 250 && edge.green() >= 250 && edge.blue() >= 250);
    // A point well inside the card that neither text nor icon reaches; any background fill would
    // give it some alpha.
    QCOMPARE(card.pixelColor(130, 130).alpha(), 0);
}

// The view must accept its own model type only, and a refused call must leave the model it had in
// place.
void TestVehicleClusterListWidget::viewRefusesOtherModels()
{
    VehicleClusterListView view;
    LogCapture log;
    QStandardItemModel other(3, 1);
    view.setModel(&other);
    QCOMPARE(log.count("VehicleClusterListView::setModel, model is not VehicleClusterListModel", spdlog::level::warn),
             1);
    QVERIFY(view.model() != &other);
    // With nothing accepted so far, the typed getter gives null instead of casting whatever the
    // base view holds.
    QCOMPARE(view.clusterModel(), nullptr);

    VehicleClusterListModel cluster;
    view.setModel(&cluster);
    view.setModel(nullptr);
    // A null model is refused like a foreign one. The total of 2 also shows that the accepted
    // model in between added no warning.
    QCOMPARE(log.count("model is not VehicleClusterListModel", spdlog::level::warn), 2);
    QCOMPARE(view.model(), &cluster);
    QCOMPARE(view.clusterModel(), &cluster);
}

void TestVehicleClusterListWidget::cardsWrapToViewWidth()
{
    VehicleClusterListWidget page;
    page.resize(500, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    VehicleClusterListView *view = page.view();
    const VehicleClusterListModel &model = *page.model();
    const auto cellOf = [&](int row) { return view->visualRect(model.index(row)).topLeft(); };
    // Layout follows show and resize with a delay, so the card expected to wrap is awaited first
    // and the others are then read directly. At 500 pixels three cells of 160 fit (480), which
    // puts the fourth on a second row.
    QTRY_COMPARE(cellOf(3), QPoint(0, 160));
    QCOMPARE(cellOf(0), QPoint(0, 0));
    QCOMPARE(cellOf(1), QPoint(160, 0));
    QCOMPARE(cellOf(2), QPoint(320, 0));

    page.resize(700, 400);
    // At 700 pixels four cells fit (640), so the fourth card moves up and the fifth starts the
    // second row. Fourteen cards then need four rows, 640 pixels in a page 400 high.
    QTRY_COMPARE(cellOf(3), QPoint(480, 0));
    QCOMPARE(cellOf(4), QPoint(0, 160));
    // Far more cards than fit, and still no scroll bar.
    QVERIFY(!view->verticalScrollBar()->isVisible());
    QVERIFY(!view->horizontalScrollBar()->isVisible());
}

void TestVehicleClusterListWidget::lateVehicleAddsCardAndPagesShareModel()
{
    VehicleClusterListWidget first;
    // The count is taken at run time rather than assumed to be 14, since the test only needs the
    // model to grow by one.
    const int before = first.model()->rowCount();
    LoopbackVehicles vehicles;
    QVERIFY(vehicles.start(31));
    QVERIFY(LoopbackVehicles::waitVehicle(31));
    QTRY_COMPARE(first.model()->rowCount(), before + 1);
    // A new id is appended, so its row is the old row count and the cards already there keep their
    // rows.
    QCOMPARE(first.model()->index(before).data(Role::VehicleIdRole).toInt(), 31);

    // A page made after the vehicle joined gets the very same model object, not a copy filled
    // anew.
    VehicleClusterListWidget second;
    QCOMPARE(second.model(), first.model());
    QCOMPARE(second.view()->model(), first.view()->model());
}

void TestVehicleClusterListWidget::cardsRepaintOnTelemetry()
{
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(2);
    QVERIFY(sim);
    QVERIFY(LoopbackVehicles::waitVehicle(2));

    // Made while the vehicle is already there: it must follow it from the start.
    VehicleClusterListWidget page;
    // An item view does not own its delegate, so the page is made its parent and deletes it.
    auto *recording = new RecordingDelegate(&page);
    page.view()->setItemDelegate(recording);
    page.resize(700, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_COMPARE_WITH_TIMEOUT(recording->online.value(2), true, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(recording->roll.value(2), 1.5f, kWaitMs);

    sim->telemetryState().roll = -7.24f;
    // Nothing but the simulator's state changes here. The new roll can reach the recorder only if
    // the page asks for a repaint when telemetry arrives.
    QTRY_COMPARE_WITH_TIMEOUT(recording->roll.value(2), -7.24f, kWaitMs);
    QCOMPARE(drawnTexts(cardOf(*page.model(), 2)).at(3), QStringLiteral("滚转: -7.2°"));
    // Cards of ids no vehicle has show no figures.
    QCOMPARE(drawnTexts(cardOf(*page.model(), 4)).mid(1, 4),
             QStringList({"航向: --°", "俯仰: --°", "滚转: --°", "经度: --"}));

    // Its data lost: the card shows no figures, though the model keeps the last ones.
    sim->setTelemetryPaused(true);
    // The wait is three times the usual one, because the loss is noticed only after telemetry has
    // been missing for a while.
    QTRY_COMPARE_WITH_TIMEOUT(recording->online.value(2), false, 3 * kWaitMs);
    QCOMPARE(recording->roll.value(2), -7.24f);
    QCOMPARE(drawnTexts(cardOf(*page.model(), 2)).mid(1, 4),
             QStringList({"航向: --°", "俯仰: --°", "滚转: --°", "经度: --"}));
    sim->setTelemetryPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(recording->online.value(2), true, kWaitMs);
    QCOMPARE(drawnTexts(cardOf(*page.model(), 2)).at(3), QStringLiteral("滚转: -7.2°"));

    // Gone from the station (with its link, so no heartbeat still on the way brings it back): the
    // card keeps its values and is painted offline.
    sim->stop();
    appCtrl()->disconnectFromActiveLinkMgr();
    // Checked without waiting: the vehicle must be gone as soon as the link is disconnected. Only
    // the repaint that follows is awaited.
    QVERIFY(!vehicleMgr()->findVehicleControllerById(2));
    QTRY_COMPARE_WITH_TIMEOUT(recording->online.value(2), false, kWaitMs);
    QCOMPARE(recording->roll.value(2), -7.24f);
    QCOMPARE(drawnTexts(cardOf(*page.model(), 2)).at(3), QStringLiteral("滚转: --°"));
}

// Lists only figures that a card draws; one without a card text would end in the default branch of
// the test's switch.
void TestVehicleClusterListWidget::impossibleFigureReadsUnknown_data()
{
    addImpossibleFigureRows({ImpossibleFigure::Latitude, ImpossibleFigure::Longitude, ImpossibleFigure::Altitude,
                             ImpossibleFigure::Roll, ImpossibleFigure::Yaw});
}

void TestVehicleClusterListWidget::impossibleFigureReadsUnknown()
{
    QFETCH(int, figure);
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(5);
    QVERIFY(sim);
    QVERIFY(LoopbackVehicles::waitVehicle(5));
    VehicleClusterListWidget page;
    // Each call draws the card afresh from the model through a delegate of its own, so the page
    // need not be shown.
    const auto card = [&] { return drawnTexts(cardOf(*page.model(), 5)); };
    QTRY_VERIFY_WITH_TIMEOUT(card().contains(QStringLiteral("纬度: 30.500100")), kWaitMs);
    const QStringList live = card();
    QStringList expected = live;
    // Replaces one expected line, after checking that it was there. The joined live texts go into
    // the failure message.
    const auto unknown = [&](const QString &shown, const QString &none) {
        QVERIFY2(expected.contains(shown), qPrintable(live.join(QLatin1String(" | "))));
        expected.replace(expected.indexOf(shown), none);
    };
    const auto which = ImpossibleFigure(figure);
    switch (which) {
    case ImpossibleFigure::Latitude: unknown(QStringLiteral("纬度: 30.500100"), QStringLiteral("纬度: --")); break;
    case ImpossibleFigure::Longitude: unknown(QStringLiteral("经度: 114.250200"), QStringLiteral("经度: --")); break;
    case ImpossibleFigure::Altitude: unknown(QStringLiteral("高度: 52.3 m"), QStringLiteral("高度: -- m")); break;
    case ImpossibleFigure::Roll: unknown(QStringLiteral("滚转: 1.5°"), QStringLiteral("滚转: --°")); break;
    case ImpossibleFigure::Yaw: unknown(QStringLiteral("航向: 90.0°"), QStringLiteral("航向: --°")); break;
    default: QFAIL("no card text"); break;
    }
    setImpossibleFigure(sim->telemetryState(), which);
    // The whole list is compared, so the test also shows that the other seven lines are untouched
    // by the bad figure.
    QTRY_COMPARE_WITH_TIMEOUT(card(), expected, kWaitMs);

    // A default state brings back the simulator's usual figures, and the card must recover from
    // "--" to the texts it had.
    sim->telemetryState() = SimTelemetryState();
    QTRY_COMPARE_WITH_TIMEOUT(card(), live, kWaitMs);
}

void TestVehicleClusterListWidget::repaintsCoalescePerTurn()
{
    LoopbackVehicles vehicles;
    SimVehicle *sim = vehicles.start(6);
    QVERIFY(sim);
    const auto vehicle = LoopbackVehicles::waitVehicle(6);
    QVERIFY(vehicle);

    VehicleClusterListWidget page;
    PaintCounter counter;
    // An item view paints its contents on the viewport, so the filter goes there and not on the
    // view itself.
    page.view()->viewport()->installEventFilter(&counter);
    page.resize(700, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, kWaitMs);

    // Quiet vehicle: only what the test emits reaches the page.
    sim->setTelemetryPaused(true);
    vehicle->teleCtrler()->setTeleReqEnable(false);
    settle();
    // The first settle() drains paints already under way. The count is then zeroed and must stay 0
    // through a second one, or the final count of 1 could not be put down to the signals emitted
    // below.
    counter.paints = 0;
    settle();
    QCOMPARE(counter.paints, 0);

    RynTeleBaseDataItem *ahrs = vehicle->teleCtrler()->ahrsDataItem().get();
    // A change of the custom name alone alters nothing on a card, so it must not cost a repaint.
    for (int i = 0; i < 5; ++i)
        emit ahrs->dataChanged(RynTeleBaseDataItem::CustomNameRole);
    settle();
    QCOMPARE(counter.paints, 0);

    for (int i = 0; i < 20; ++i)
        emit ahrs->dataChanged(RynTeleBaseDataItem::ProtoDataRole);
    // Another data item joins in, so 21 signals from two sources are emitted without returning to
    // the event loop.
    emit vehicle->teleCtrler()->posDataItem()->dataChanged(RynTeleBaseDataItem::ProtoDataRole);
    settle();
    // Exactly one paint: none would mean the signals are ignored, more would mean that each
    // signal, or each data item, repaints by itself.
    QCOMPARE(counter.paints, 1);
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
VELMORA_APP_TEST_MAIN(TestVehicleClusterListWidget)
#include "tst_vehicleclusterlistwidget.moc"
