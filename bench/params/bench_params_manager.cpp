// What the operator waits for after choosing "调参": the parameter manager window made with its
// parameter forms and plots area, shown maximised and laid out and painted once, on the offscreen
// platform with the application's style sheets and controller in place (as in the program).
// Unit: milliseconds of wall time per window (all of it runs in the GUI thread).
#include "bench/BenchAppStation.h"

#include "app/params/RynParamsManagerPanel.h"

#include <QApplication>
#include <QTabWidget>

#include <memory>

namespace {

void BM_ParamsManagerFirstShow(benchmark::State &state)
{
    int tabs = 0;
    for (auto _ : state) {
        auto manager = std::make_unique<RynParamsManagerPanel>();
        manager->showMaximized();
        manager->repaint();
        QApplication::processEvents();
        tabs = manager->tabWidget()->count();

        state.PauseTiming();
        manager.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["tabs"] = tabs;
}

} // namespace

BENCHMARK(BM_ParamsManagerFirstShow)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char *argv[])
{
    return runAppBenchmarks(argc, argv);
}
