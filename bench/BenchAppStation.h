#pragma once

// The station's start sequence for the benchmarks of the GUI program: a private home for settings,
// caches and logs, backend and broker on a closed loopback port (nothing leaves the machine), the
// compiled-in resources and style, the map's tile hosts on that closed port too, and the
// application with its controller around the run.

#include "bench/BenchLoopbackPeers.h"
#include "bench/BenchMain.h"

#include "app/OskAppResources.h"
#include "app/OskAppStartup.h"

#include "VelmoraCore/app/OskAppController.h"
#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskStartSequence.h"

#include <QSettings>
#include <QTemporaryDir>

#include <spdlog/spdlog.h>

#include <optional>

// `logLevel`, when given, replaces the station's own after the logger is up.
inline int runAppBenchmarks(int &argc, char **argv, std::optional<spdlog::level::level_enum> logLevel = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit());
    oskInitAppResources();
    {
        QSettings settings(QStringLiteral("Tamr"), QStringLiteral("Velmora"));
        pointStationPeersAtLoopback(settings);
    }
    initAppEnvAndLogger();
    if (logLevel)
        spdlog::set_level(*logLevel);
    int result = 0;
    {
        OskApplication app(argc, argv);
        app.init();
        applyAppStyle(&app);
        OskStartSequence::startController(&app, OskStartSequence::Announce::Quiet,
                                          OskStartSequence::CliEndpoint::Leave);
        result = runBenchmarks(argc, argv);
    }
    OskStartSequence::shutdownLogger();
    return result;
}
