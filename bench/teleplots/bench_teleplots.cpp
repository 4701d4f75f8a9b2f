// The plot window's per-batch cost with a long history: 10 curves of 100,000 points each (over
// half an hour at 50 Hz), then batch after batch of half a second (25 points per curve, what the
// plot manager hands over at that rate). Each iteration appends the batch, lets the window follow
// or not, redraws the plot into its buffers and paints the widget, all on the offscreen platform.
// Unit: milliseconds of wall time per batch (the GUI thread does all of it).
#include "bench/BenchMain.h"

#include "app/telemetry/RynTeleDataPlotsPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>

#include <qcustomplot.h>

#include <cmath>

namespace {

constexpr int kCurves = 10;
constexpr int kHistoryPoints = 100000;
constexpr int kBatchPoints = 25;
constexpr double kStepSecs = 0.02; // 50 Hz

RynTeleDataPlotsPanel::ElementId curveId(int curve)
{
    return RynTeleDataPlotsPanel::ElementId(RynTeleDataElement::AhrsGx + curve);
}

double valueAt(int curve, double t)
{
    return 40.0 * curve + 30.0 * std::sin(t * (0.3 + 0.1 * curve));
}

RynTeleDataPlotsPanel::PlotsData makeBatch(double start, int points)
{
    RynTeleDataPlotsPanel::PlotsData batch;
    for (int curve = 0; curve < kCurves; ++curve) {
        QList<QPointF> &list = batch[curveId(curve)];
        list.reserve(points);
        for (int i = 0; i < points; ++i) {
            const double t = start + i * kStepSecs;
            list.append(QPointF(t, valueAt(curve, t)));
        }
    }
    return batch;
}

// follow: the window follows the last 20 s; otherwise the whole history stays in view.
void BM_PlotsBatchAppendReplot(benchmark::State &state)
{
    const bool follow = state.range(0) != 0;
    RynTeleDataPlotsPanel panel;
    panel.show();
    QApplication::processEvents();

    double next = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kHistoryPoints * kStepSecs;
    panel.handlePlotsDataReady(makeBatch(next, kHistoryPoints));
    next += kHistoryPoints * kStepSecs;
    panel.autoFollowBox()->setChecked(follow);
    if (!follow)
        panel.plot()->rescaleAxes();
    QApplication::processEvents();

    for (auto _ : state) {
        state.PauseTiming();
        const RynTeleDataPlotsPanel::PlotsData batch = makeBatch(next, kBatchPoints);
        next += kBatchPoints * kStepSecs;
        state.ResumeTiming();

        panel.handlePlotsDataReady(batch);
        panel.plot()->repaint(); // the queued paint of the redrawn buffers, done now
    }
    state.counters["points_per_curve"] = double(panel.graph(curveId(0))->data()->size());
    state.SetItemsProcessed(state.iterations() * kCurves * kBatchPoints);
}

} // namespace

BENCHMARK(BM_PlotsBatchAppendReplot)->ArgName("follow")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
