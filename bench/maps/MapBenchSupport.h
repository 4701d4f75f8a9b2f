#pragma once

// What the map benchmarks share: an offscreen application in a temporary home folder, and a grid
// of tiles written straight into the tile cache.

#include "VelmoraMaps/provider/IMapProvider.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace MapBenchSupport {

// Offscreen, in a home folder of its own, logging at info level (what the station runs with)
// into a null sink that keeps the cost without the console.
struct App
{
    QTemporaryDir home;
    std::unique_ptr<QApplication> app;

    App(int &argc, char **argv)
    {
        qputenv("HOME", home.path().toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger->set_level(spdlog::level::info);
        spdlog::set_default_logger(logger);
    }
};

// cols x 9 satellite tiles of one image around the position, in the cache under the home folder.
inline void writeTileGrid(MapProviderType type, int cols, int level, double lat, double lon, const QByteArray &bytes)
{
    const auto provider = createMapProvider(type);
    const LatLngPoint p = provider->fromWgs84({lat, lon});
    int cx = 0;
    int cy = 0;
    provider->latLngToTile(p.lat, p.lng, level, cx, cy);
    for (int dx = -cols / 2; dx <= cols / 2; ++dx) {
        for (int dy = -4; dy <= 4; ++dy) {
            const QString path = provider->tileCachePath(cx + dx, cy + dy, level, TILE_SATEMAP);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
    }
}

} // namespace MapBenchSupport
