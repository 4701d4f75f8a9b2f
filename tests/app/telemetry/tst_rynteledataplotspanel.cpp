// The telemetry plots panel: curve colours for every element id, graphs made and dropped as the
// plot manager says, every point handed over kept (even when the clock steps back), one redraw
// per batch and none without new points, the following time window and its value range, which
// keeps every curve off the frame, custom names, the element choice on a double click, and the
// curves of a simulated vehicle's real telemetry.
#include "tests/app/AppTestMain.h"

#include "app/telemetry/RynTeleDataPlotsPanel.h"

#include "VelmoraCore/telemetry/RynCustomNameField.h"
#include "VelmoraCore/telemetry/RynTeleResDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include <QCheckBox>
#include <QDateTime>

#include <qcustomplot.h>

#include <algorithm>
#include <climits>

namespace {

using Id = RynTeleDataElement::TeleElementId;
using Ids = RynTeleDataPlotsPanel::ElementIds;
using PlotsData = RynTeleDataPlotsPanel::PlotsData;

constexpr int kWaitMs = 10000;

QList<QPointF> pointsOf(const QCPGraph *graph)
{
    QList<QPointF> points;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points.append(QPointF(it->key, it->value));
    return points;
}

bool lessByKeyThenValue(const QPointF &a, const QPointF &b)
{
    return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
}

QString builtInResName(int index)
{
    RynTeleResDataItem item;
    return item.dataElementList().at(index)->name();
}

std::vector<std::shared_ptr<RynCustomNameField>> names(const QList<RynCustomNameField> &fields)
{
    std::vector<std::shared_ptr<RynCustomNameField>> result;
    for (const RynCustomNameField &field : fields)
        result.push_back(std::make_shared<RynCustomNameField>(field));
    return result;
}

// The element choice answered by the test instead of the dialog.
struct ScriptedChoice
{
    ScriptedChoice()
    {
        RynTeleDataPlotsPanel::setElementsChooser([this](const Ids &current, QWidget *parent) {
            asked.append(current);
            parents.append(parent);
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        });
    }
    ~ScriptedChoice() { RynTeleDataPlotsPanel::setElementsChooser({}); }

    QList<std::optional<Ids>> answers;
    QList<Ids> asked;
    QList<QWidget *> parents;
};

} // namespace

class TestRynTeleDataPlotsPanel : public QObject
{
    Q_OBJECT

private slots:
    void elementColours_data();
    void elementColours();
    void startsEmptyWithItsAxes();
    void graphsFollowTheManagersSignals();
    void everyPointHandedOverIsKept();
    void redrawsOncePerBatchWithPoints();
    void autoFollowShowsTheLastTwentySeconds();
    void autoFollowFitsTheValuesInTheWindow();
    void constantCurvesStayInsideTheFrame();
    void legendCoversNoCurve();
    void customNamesNameNewGraphs();
    void doubleClickChoosesTheElements();
    void plotsTheActiveVehiclesTelemetry();
};

void TestRynTeleDataPlotsPanel::elementColours_data()
{
    QTest::addColumn<int>("eid");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("gyro y (2)") << 2 << QColor(22, 26, 34);
    QTest::newRow("aileron (300)") << 300 << QColor(102, 202, 230);
    QTest::newRow("gyro x (1)") << 1 << QColor(19, 19, 19);
    QTest::newRow("res29 (529), fourth power past 32 bits") << 529 << QColor(199, 187, 211);
    QTest::newRow("largest id") << INT_MAX << QColor(43, 129, 171);
    QTest::newRow("-1") << -1 << QColor(19, 253, 19);
    QTest::newRow("smallest id") << INT_MIN << QColor(34, 82, 38);
}

void TestRynTeleDataPlotsPanel::elementColours()
{
    QFETCH(int, eid);
    QFETCH(QColor, colour);
    QCOMPARE(RynTeleDataPlotsPanel::elementColor(Id(eid)), colour);

    // A graph of a known element wears it.
    RynTeleDataPlotsPanel panel;
    panel.handleDataPlotAdded(Id(eid));
    QCPGraph *graph = panel.graph(Id(eid));
    QVERIFY(graph);
    if (eid >= 1 && eid <= 529)
        QCOMPARE(graph->pen().color(), colour);
}

void TestRynTeleDataPlotsPanel::startsEmptyWithItsAxes()
{
    const double before = double(QDateTime::currentSecsSinceEpoch());
    RynTeleDataPlotsPanel panel;
    const double after = double(QDateTime::currentSecsSinceEpoch());
    QCOMPARE(panel.size(), QSize(1280, 720));
    QCOMPARE(panel.property("form").toBool(), true);
    QCOMPARE(panel.plot()->graphCount(), 0);
    QVERIFY(panel.plottedIds().isEmpty());
    QVERIFY(!panel.autoFollowBox()->isChecked());
    QCOMPARE(panel.autoFollowBox()->text(), QStringLiteral("自动跟随"));
    QCOMPARE(panel.plot()->xAxis->label(), QStringLiteral("时间线"));
    QCOMPARE(panel.plot()->yAxis->label(), QStringLiteral("遥测数据值"));
    QVERIFY(panel.plot()->legend->visible());
    const QCPRange time = panel.plot()->xAxis->range();
    QVERIFY(time.lower >= before && time.lower <= after);
    QCOMPARE(time.size(), 20.0);
    QCOMPARE(panel.plot()->yAxis->range(), QCPRange(0, 255));
    QVERIFY(panel.plot()->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>());
}

void TestRynTeleDataPlotsPanel::graphsFollowTheManagersSignals()
{
    RynTeleDataPlotsPanel panel;
    panel.handleDataPlotAdded(RynTeleDataElement::AhrsRoll);
    QCPGraph *roll = panel.graph(RynTeleDataElement::AhrsRoll);
    QVERIFY(roll);
    panel.handleDataPlotAdded(RynTeleDataElement::AhrsRoll);
    QCOMPARE(panel.plot()->graphCount(), 1);
    QCOMPARE(panel.graph(RynTeleDataElement::AhrsRoll), roll);
    QVERIFY(!roll->name().isEmpty());

    // An id no element carries: a graph with the library's own name and pen.
    panel.handleDataPlotAdded(Id(9999));
    QCPGraph *unknown = panel.graph(Id(9999));
    QVERIFY(unknown);
    QVERIFY(unknown->name().startsWith(QLatin1String("Graph ")));
    QCOMPARE(unknown->pen().color(), QPen(Qt::blue).color());

    // A graph deleted behind the panel's back: removing its id only drops the entry.
    panel.handleDataPlotAdded(RynTeleDataElement::PosAlt);
    QVERIFY(panel.plot()->removeGraph(panel.graph(RynTeleDataElement::PosAlt)));
    panel.handleDataPlotRemoved(RynTeleDataElement::PosAlt);
    QCOMPARE(panel.plottedIds(), (Ids{RynTeleDataElement::AhrsRoll, Id(9999)}));
    panel.handleDataPlotRemoved(RynTeleDataElement::PosAlt);

    panel.handleDataPlotRemoved(Id(9999));
    QCOMPARE(panel.plot()->graphCount(), 1);
    panel.handleDataPlotsCleared();
    QCOMPARE(panel.plot()->graphCount(), 0);
    QVERIFY(panel.plottedIds().isEmpty());
}

void TestRynTeleDataPlotsPanel::everyPointHandedOverIsKept()
{
    RynTeleDataPlotsPanel panel;
    QHash<Id, QList<QPointF>> handed;
    const double start = 1.7e9;
    const auto hand = [&](const PlotsData &batch) {
        for (auto it = batch.constBegin(); it != batch.constEnd(); ++it)
            handed[it.key()] += it.value();
        panel.handlePlotsDataReady(batch);
    };

    // Batches of half a second at 50 Hz, for an element that had no graph before them.
    for (int b = 0; b < 40; ++b) {
        PlotsData batch;
        for (int i = 0; i < 25; ++i) {
            const double x = start + b * 0.5 + i * 0.02;
            batch[RynTeleDataElement::AhrsPitch].append(QPointF(x, std::sin(x)));
            if (i % 5 == 0)
                batch[RynTeleDataElement::PosAlt].append(QPointF(x, 50.0 + b));
        }
        hand(batch);
    }
    QCPGraph *pitch = panel.graph(RynTeleDataElement::AhrsPitch);
    QVERIFY(pitch);

    // The wall clock stepped back: older times, even out of order within the batch.
    PlotsData stepBack;
    stepBack[RynTeleDataElement::AhrsPitch] = {QPointF(start + 3.01, -7), QPointF(start - 1, -8),
                                               QPointF(start + 3.01, -9)};
    // Points equal to ones already there are points too.
    stepBack[RynTeleDataElement::PosAlt] = {QPointF(start, 50.0), QPointF(start, 50.0)};
    hand(stepBack);

    QCOMPARE(panel.graph(RynTeleDataElement::AhrsPitch), pitch);
    for (auto it = handed.constBegin(); it != handed.constEnd(); ++it) {
        QCPGraph *graph = panel.graph(it.key());
        QVERIFY(graph);
        QList<QPointF> expected = it.value();
        QList<QPointF> got = pointsOf(graph);
        QCOMPARE(got.size(), expected.size());
        // Kept in time order, so the graph finds them when it draws.
        QVERIFY(
            std::is_sorted(got.begin(), got.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
        std::sort(expected.begin(), expected.end(), lessByKeyThenValue);
        std::sort(got.begin(), got.end(), lessByKeyThenValue);
        QCOMPARE(got, expected);
    }
    // The step back is inside the drawn range of the time axis too.
    bool found = false;
    const QCPRange keys = pitch->getKeyRange(found);
    QVERIFY(found);
    QCOMPARE(keys.lower, start - 1);
}

void TestRynTeleDataPlotsPanel::redrawsOncePerBatchWithPoints()
{
    RynTeleDataPlotsPanel panel;
    QSignalSpy replots(panel.plot(), &QCustomPlot::afterReplot);

    panel.handlePlotsDataReady({});
    PlotsData noPoints;
    noPoints[RynTeleDataElement::AhrsYaw] = {};
    panel.handlePlotsDataReady(noPoints);
    QCOMPARE(replots.size(), 0);
    QVERIFY(panel.graph(RynTeleDataElement::AhrsYaw));

    PlotsData batch;
    for (Id id : {RynTeleDataElement::AhrsYaw, RynTeleDataElement::AhrsRoll, RynTeleDataElement::PosLat})
        batch[id] = {QPointF(1.7e9, 1), QPointF(1.7e9 + 0.1, 2)};
    panel.autoFollowBox()->setChecked(true);
    panel.handlePlotsDataReady(batch);
    QCOMPARE(replots.size(), 1);
}

void TestRynTeleDataPlotsPanel::autoFollowShowsTheLastTwentySeconds()
{
    RynTeleDataPlotsPanel panel;
    panel.autoFollowBox()->setChecked(true);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    PlotsData batch;
    // Two curves far apart: both stay in view, whichever the panel looks at last.
    for (int i = 0; i < 50; ++i) {
        batch[RynTeleDataElement::AhrsRoll].append(QPointF(now - 5 + i * 0.1, i % 10));
        batch[RynTeleDataElement::PosAlt].append(QPointF(now - 5 + i * 0.1, 1000 + i % 10));
    }
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    panel.handlePlotsDataReady(batch);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QCPRange time = panel.plot()->xAxis->range();
    QVERIFY2(time.upper >= double(before) && time.upper <= double(after),
             qPrintable(QString::number(time.upper, 'f', 3)));
    QCOMPARE(time.upper, std::floor(time.upper));
    QCOMPARE(time.lower, time.upper - 20);
    const QCPRange values = panel.plot()->yAxis->range();
    QVERIFY(values.lower <= 0 && values.upper >= 1009);

    // A flat curve alone is still shown, in the middle of the range.
    RynTeleDataPlotsPanel flat;
    flat.autoFollowBox()->setChecked(true);
    PlotsData level;
    level[RynTeleDataElement::PosAlt] = {QPointF(now - 1.1, 42), QPointF(now - 1, 42)};
    flat.handlePlotsDataReady(level);
    QVERIFY(flat.plot()->yAxis->range().contains(42));
    QVERIFY(flat.plot()->yAxis->range().size() > 0);

    // Cleared: the view stays where the operator put it while data keep coming.
    panel.autoFollowBox()->setChecked(false);
    panel.plot()->xAxis->setRange(10, 30);
    panel.plot()->yAxis->setRange(-1, 1);
    PlotsData more;
    more[RynTeleDataElement::AhrsRoll] = {QPointF(now + 1, 99)};
    panel.handlePlotsDataReady(more);
    QCOMPARE(panel.plot()->xAxis->range(), QCPRange(10, 30));
    QCOMPARE(panel.plot()->yAxis->range(), QCPRange(-1, 1));
    QCOMPARE(panel.graph(RynTeleDataElement::AhrsRoll)->data()->size(), 51);
}

void TestRynTeleDataPlotsPanel::autoFollowFitsTheValuesInTheWindow()
{
    RynTeleDataPlotsPanel panel;
    panel.autoFollowBox()->setChecked(true);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // A climb to 120 m that ends long before the window, then a hover that wobbles by 0.5 m.
    PlotsData climb;
    for (int i = 0; i <= 60; ++i)
        climb[RynTeleDataElement::PosAlt].append(QPointF(now - 60 + i * 0.5, i * 2.0));
    panel.handlePlotsDataReady(climb);
    QVERIFY(panel.plot()->yAxis->range().contains(120));

    PlotsData hover;
    for (int i = 0; i < 80; ++i)
        hover[RynTeleDataElement::PosAlt].append(QPointF(now - 10 + i * 0.1, 120 + (i % 2 ? 0.5 : -0.5)));
    panel.handlePlotsDataReady(hover);
    // The range fits the wobble, with a small margin, not the climb that has left the window.
    const QCPRange wobble = panel.plot()->yAxis->range();
    QVERIFY2(wobble.lower >= 119.5 - 0.2 && wobble.upper <= 120.5 + 0.2,
             qPrintable(QStringLiteral("%1 .. %2").arg(wobble.lower).arg(wobble.upper)));
    QVERIFY(wobble.lower < 119.5 && wobble.upper > 120.5);

    // Several curves: each of them stays inside the range, a small negative pitch included.
    PlotsData attitude;
    for (int i = 0; i < 20; ++i) {
        attitude[RynTeleDataElement::AhrsPitch].append(QPointF(now - 5 + i * 0.1, -2.25));
        attitude[RynTeleDataElement::AhrsYaw].append(QPointF(now - 5 + i * 0.1, 90.0 * i / 19));
    }
    panel.handlePlotsDataReady(attitude);
    const QCPRange all = panel.plot()->yAxis->range();
    QVERIFY2(all.contains(-2.25) && all.contains(90) && all.contains(120.5),
             qPrintable(QStringLiteral("%1 .. %2").arg(all.lower).arg(all.upper)));
}

// Curves on the lowest and the highest value of the window are drawn inside the frame, clear of
// its lines, where they can be seen.
void TestRynTeleDataPlotsPanel::constantCurvesStayInsideTheFrame()
{
    RynTeleDataPlotsPanel panel;
    panel.resize(800, 400);
    panel.autoFollowBox()->setChecked(true);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    PlotsData level;
    for (int i = 0; i < 20; ++i) {
        level[RynTeleDataElement::AhrsRoll].append(QPointF(now - 5 + i * 0.2, 1.5));
        level[RynTeleDataElement::AhrsPitch].append(QPointF(now - 5 + i * 0.2, -2.25));
    }
    panel.handlePlotsDataReady(level);
    panel.plot()->replot();

    const QRect frame = panel.plot()->axisRect()->rect();
    QCPAxis *values = panel.plot()->yAxis;
    for (const auto &[eid, value] :
         {std::pair{RynTeleDataElement::AhrsRoll, 1.5}, std::pair{RynTeleDataElement::AhrsPitch, -2.25}}) {
        const double y = values->coordToPixel(value);
        const double halfPen = std::max(1.0, panel.graph(eid)->pen().widthF()) / 2.0;
        QVERIFY2(
            y - halfPen > frame.top() + 1 && y + halfPen < frame.bottom() - 1,
            qPrintable(QStringLiteral("%1 at y %2 in %3..%4").arg(value).arg(y).arg(frame.top()).arg(frame.bottom())));
    }
}

// Curves that end high on the right, where a legend inside the frame would sit: the legend, with
// every name in it, covers none of their points.
void TestRynTeleDataPlotsPanel::legendCoversNoCurve()
{
    RynTeleDataPlotsPanel panel;
    panel.resize(800, 400);
    panel.autoFollowBox()->setChecked(true);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const QList<Id> ids{RynTeleDataElement::AhrsRoll, RynTeleDataElement::AhrsPitch, RynTeleDataElement::AhrsYaw};
    PlotsData rising;
    for (int i = 0; i <= 40; ++i) {
        for (int k = 0; k < ids.size(); ++k)
            rising[ids.at(k)].append(QPointF(now - 8 + i * 0.2, i * (3.0 - k * 0.1)));
    }
    panel.handlePlotsDataReady(rising);
    panel.plot()->replot();

    QCPLegend *legend = panel.plot()->legend;
    QVERIFY(legend->visible());
    QCOMPARE(legend->itemCount(), ids.size());
    const QRect legendRect = legend->outerRect();
    QVERIFY(legendRect.width() > 20 && legendRect.height() > 20);
    QVERIFY(panel.plot()->rect().contains(legendRect));
    for (const Id eid : ids) {
        for (const QPointF &point : pointsOf(panel.graph(eid))) {
            const QPointF pixel(panel.plot()->xAxis->coordToPixel(point.x()),
                                panel.plot()->yAxis->coordToPixel(point.y()));
            if (!panel.plot()->axisRect()->rect().contains(pixel.toPoint()))
                continue; // outside the window, not drawn
            QVERIFY2(!legendRect.adjusted(-2, -2, 2, 2).contains(pixel.toPoint()),
                     qPrintable(QStringLiteral("point at %1, %2 under the legend").arg(pixel.x()).arg(pixel.y())));
        }
    }
}

void TestRynTeleDataPlotsPanel::customNamesNameNewGraphs()
{
    const Id res5 = Id(RynTeleDataElement::Res0 + 5);
    const Id res6 = Id(RynTeleDataElement::Res0 + 6);
    RynTeleDataPlotsPanel::applyResTeleFieldNames(names({
        {QStringLiteral("505"), QStringLiteral("res5"), QStringLiteral("电池温度")},
        {QStringLiteral("x505"), QStringLiteral("res5"), QStringLiteral("不是编号")},
        {QStringLiteral("9999"), QStringLiteral("none"), QStringLiteral("无此元素")},
    }));
    std::vector<std::shared_ptr<RynCustomNameField>> withNull{nullptr};
    RynTeleDataPlotsPanel::applyResTeleFieldNames(withNull);

    RynTeleDataPlotsPanel panel;
    panel.handleDataPlotAdded(res5);
    QCOMPARE(panel.graph(res5)->name(), QStringLiteral("电池温度"));

    // Renamed after it was plotted: the graph keeps its name, new graphs take the new one.
    RynTeleDataPlotsPanel::applyResTeleFieldNames(names({
        {QStringLiteral("505"), QStringLiteral("res5"), QStringLiteral("电机温度")},
        {QStringLiteral("506"), QStringLiteral("res6"), QStringLiteral("舱温")},
    }));
    panel.handleDataPlotAdded(res6);
    QCOMPARE(panel.graph(res5)->name(), QStringLiteral("电池温度"));
    QCOMPARE(panel.graph(res6)->name(), QStringLiteral("舱温"));
    RynTeleDataPlotsPanel other;
    other.handleDataPlotAdded(res5);
    QCOMPARE(other.graph(res5)->name(), QStringLiteral("电机温度"));

    // An empty custom name brings the built-in name back.
    RynTeleDataPlotsPanel::applyResTeleFieldNames(names({
        {QStringLiteral("505"), QStringLiteral("res5"), QString()},
        {QStringLiteral("506"), QStringLiteral("res6"), QString()},
    }));
    other.handleDataPlotRemoved(res5);
    other.handleDataPlotAdded(res5);
    QCOMPARE(other.graph(res5)->name(), builtInResName(5));
}

void TestRynTeleDataPlotsPanel::doubleClickChoosesTheElements()
{
    ScriptedChoice choice;
    choice.answers = {Ids{RynTeleDataElement::AhrsRoll, RynTeleDataElement::PosAlt},
                      Ids{RynTeleDataElement::PosAlt, RynTeleDataElement::RcAil}, std::nullopt};
    RynTeleDataPlotsPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QPoint centre = panel.plot()->rect().center();

    QTest::mouseDClick(panel.plot(), Qt::LeftButton, {}, centre);
    QCOMPARE(choice.asked.size(), 1);
    QCOMPARE(choice.asked.at(0), Ids{});
    QCOMPARE(choice.parents.at(0), &panel);
    QCOMPARE(panel.plottedIds(), (Ids{RynTeleDataElement::AhrsRoll, RynTeleDataElement::PosAlt}));
    QCPGraph *alt = panel.graph(RynTeleDataElement::PosAlt);

    QTest::mouseDClick(panel.plot(), Qt::LeftButton, {}, centre);
    QCOMPARE(choice.asked.at(1), (Ids{RynTeleDataElement::AhrsRoll, RynTeleDataElement::PosAlt}));
    QCOMPARE(panel.plottedIds(), (Ids{RynTeleDataElement::PosAlt, RynTeleDataElement::RcAil}));
    QCOMPARE(panel.graph(RynTeleDataElement::PosAlt), alt);
    QCOMPARE(panel.plot()->graphCount(), 2);

    // Cancelled: nothing changes.
    QTest::mouseDClick(panel.plot(), Qt::LeftButton, {}, centre);
    QCOMPARE(choice.asked.size(), 3);
    QCOMPARE(panel.plottedIds(), (Ids{RynTeleDataElement::PosAlt, RynTeleDataElement::RcAil}));
}

void TestRynTeleDataPlotsPanel::plotsTheActiveVehiclesTelemetry()
{
    OskAppController *ctrl = oskApp()->appCtrler();
    ScriptedChoice choice;
    choice.answers = {Ids{RynTeleDataElement::AhrsRoll, RynTeleDataElement::PosAlt}};
    RynTeleDataPlotsPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTest::mouseDClick(panel.plot(), Qt::LeftButton, {}, panel.plot()->rect().center());
    QCOMPARE(panel.plot()->graphCount(), 2);

    const quint16 port = SimVehicleLink::openUdpLink(ctrl);
    QVERIFY(port);
    SimVehicle sim(9);
    sim.setTelemetryIntervalMs(20);
    const std::shared_ptr<VehicleController> vehicle = SimVehicleLink::joinSimVehicle(sim, port, 100);
    QVERIFY(vehicle);

    QCPGraph *roll = panel.graph(RynTeleDataElement::AhrsRoll);
    QCPGraph *alt = panel.graph(RynTeleDataElement::PosAlt);
    QTRY_VERIFY_WITH_TIMEOUT(roll->data()->size() >= 10 && alt->data()->size() >= 10, kWaitMs);
    QCOMPARE((roll->data()->constEnd() - 1)->value, double(sim.telemetryState().roll));
    QCOMPARE((alt->data()->constEnd() - 1)->value, sim.telemetryState().altitude);
    const double newest = (roll->data()->constEnd() - 1)->key;
    QVERIFY(qAbs(newest - double(QDateTime::currentMSecsSinceEpoch()) / 1000.0) < 5.0);

    // No vehicle: the curves stay, and no point comes while the vehicle goes on sending (over a
    // second of updates, past two hand-overs of a followed vehicle).
    panel.handleActiveVehicleChanged(nullptr);
    const int kept = roll->data()->size();
    QSignalSpy updates(vehicle->teleCtrler().get(), &RynTelemetryController::teleDataChanged);
    QTRY_VERIFY_WITH_TIMEOUT(updates.size() >= 7 * 60, kWaitMs);
    QCOMPARE(roll->data()->size(), kept);

    // The vehicle again: the same curves go on.
    panel.handleActiveVehicleChanged(vehicle);
    QTRY_VERIFY_WITH_TIMEOUT(roll->data()->size() > kept, kWaitMs);
    QCOMPARE(panel.graph(RynTeleDataElement::AhrsRoll), roll);
    QCOMPARE(panel.plot()->graphCount(), 2);

    sim.stop();
    QVERIFY(SimVehicleLink::closeLink(ctrl));
}

VELMORA_APP_TEST_MAIN(TestRynTeleDataPlotsPanel)
#include "tst_rynteledataplotspanel.moc"
