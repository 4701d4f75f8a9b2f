// What the operator waits for after choosing "调参": the parameter manager window made with its
// parameter forms and plots area, shown maximised and laid out and painted once, on the offscreen
// platform with the application's style sheets and controller in place (as in the program).
// Unit: milliseconds of wall time per window (all of it runs in the GUI thread).
#include "bench/BenchMain.h"

#include "app/OskAppResources.h"
#include "app/OskAppStartup.h"
#include "app/params/RynParamsManagerPanel.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"

#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, caches and logs of the run stay in a folder of its own.
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit());
    oskInitAppResources();
    {
        QSettings settings(QStringLiteral("Tamr"), QStringLiteral("Velmora"));
        settings.setValue(QStringLiteral("server/backendBaseUrl"), QStringLiteral("http://127.0.0.1:9"));
        settings.setValue(QStringLiteral("server/mqttBrokerUri"), QStringLiteral("tcp://127.0.0.1:9"));
    }
    initAppEnvAndLogger();
    int result = 0;
    {
        OskApplication app(argc, argv);
        app.init();
        applyAppStyle(&app);
        app.setAppCtrler(new OskAppController(&app));
        result = runBenchmarks(argc, argv);
    }
    shutdownAppLogger();
    return result;
}
