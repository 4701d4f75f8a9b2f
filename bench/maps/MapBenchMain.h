#pragma once

// What the map benchmark programs do before their benchmarks run: a temporary home folder (the
// tile cache lives there), offscreen widgets, info logging into a null sink (the level the station
// runs with, without the console's cost), and the tile hosts on a local server.

#include "tests/support/TestHttpServer.h"
#include "tests/VelmoraMaps/MapTestSupport.h"

#include "../BenchMain.h"

#include <QApplication>
#include <QTemporaryDir>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

// server, when given, points at the tile server while the benchmarks run.
inline int runMapBenchmarks(int &argc, char **argv, TestHttpServer **server = nullptr)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);

    TestHttpServer tiles;
    if (!tiles.start())
        return 1;
    if (server)
        *server = &tiles;
    MapTestSupport::useLoopbackTileHosts(tiles.port());
    return runBenchmarks(argc, argv);
}
