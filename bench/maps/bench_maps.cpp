// The map view on the paths users hit: converting a position to a scene point (every item, every
// re-projection), loading a tile grid from memory and from the cache folder, and a cold grid with
// its road overlay fetched from a local tile server. Offscreen, in a temporary home folder.
#include "tests/support/TestHttpServer.h"
#include "tests/VelmoraMaps/MapTestSupport.h"

#include "VelmoraMaps/download/DownloadController.h"
#include "VelmoraMaps/provider/IMapProvider.h"
#include "VelmoraMaps/tile/ImageLoader.h"
#include "VelmoraMaps/tile/TileItem.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include "MapBenchMain.h"
#include "MapBenchSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace {

constexpr double kLat = 31.2304;
constexpr double kLon = 121.4737;
constexpr int kLevel = 15;

TestHttpServer *g_server = nullptr;

struct View
{
    QGraphicsScene scene;
    MapGraphicsView view;
    View(MapProviderType type, MapSceneRangeType range) : view(&scene, range) { view.setMapProvider(type); }
};

// A photo-like tile: noise over a gradient, so decoding costs what a real tile costs.
QByteArray tileBytes(const char *format, bool transparent)
{
    QImage image(256, 256, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < 256; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            const int n = static_cast<int>(rng.bounded(64));
            line[x] = transparent ? (n < 8 ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 0))
                                  : qRgb((x + n) & 0xff, (y + n) & 0xff, (x + y + n) / 2 & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 80);
    return bytes;
}

void writeGrid(MapProviderType type, int cols)
{
    MapBenchSupport::writeTileGrid(type, cols, kLevel, kLat, kLon, tileBytes("JPG", false));
}

bool allShown(const MapGraphicsView &view, bool overlay)
{
    for (const TileItem *item : view.tileItems()) {
        if (item->pixmap().isNull() || (overlay && item->roadPixmap().isNull()))
            return false;
    }
    return !view.tileItems().isEmpty();
}

void waitOnline(const MapGraphicsView &view)
{
    QElapsedTimer timer;
    timer.start();
    while (!view.downloadController()->isOnline() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Arg: provider type.
void BM_ScenePtFromGPS(benchmark::State &state)
{
    View v(static_cast<MapProviderType>(state.range(0)), MapSceneRangeType::Standard);
    v.view.getTilesPath(kLevel, kLat, kLon);
    QPointF out;
    double d = 0;
    for (auto _ : state) {
        v.view.getScenePtFromGPS(kLat + d, kLon - d, &out);
        benchmark::DoNotOptimize(out);
        d += 1e-7;
        if (d > 1e-2)
            d = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScenePtFromGPS)->ArgName("provider")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// Args: grid (1: 9 x 9 = 81 tiles, 2: 17 x 9 = 153 tiles), warm (1: every tile in memory;
// 0: a fresh view, every tile read and decoded from the cache folder, which the OS has cached).
void BM_RequestTiles(benchmark::State &state)
{
    const auto range = static_cast<MapSceneRangeType>(state.range(0));
    const bool warm = state.range(1) != 0;
    writeGrid(MapProviderType::Baidu, range == MapSceneRangeType::Standard ? 9 : 17);
    std::unique_ptr<View> v = std::make_unique<View>(MapProviderType::Baidu, range);
    v->view.getTilesPath(kLevel, kLat, kLon);
    int tiles = 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            v = std::make_unique<View>(MapProviderType::Baidu, range);
            state.ResumeTiming();
        }
        v->view.getTilesPath(kLevel, kLat, kLon);
        tiles = static_cast<int>(v->view.tileItems().size());
    }
    if (!allShown(v->view, false))
        state.SkipWithError("tiles missing");
    state.counters["tiles"] = tiles;
    state.counters["disk_reads"] = static_cast<double>(v->view.imageLoader()->diskReadCount());
}
BENCHMARK(BM_RequestTiles)
    ->ArgNames({"grid", "warm"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// A 9 x 9 satellite grid with its road overlay, nothing cached: 162 tiles downloaded from the
// local server (no delay), written to the cache, read and shown. Timed from the load until every
// tile item shows both images.
void BM_ColdGridDownload(benchmark::State &state)
{
    g_server->route("GET", "/appmaptile", TestHttpServer::Response::withStatus(200, tileBytes("PNG", true)));
    const QString cache = QDir::homePath() + "/MapTiles";
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(cache).removeRecursively();
        g_server->clearRequests();
        auto v = std::make_unique<View>(MapProviderType::Amap, MapSceneRangeType::Standard);
        v->view.setRoadOverlayEnabled(true);
        waitOnline(v->view);
        state.ResumeTiming();

        v->view.getTilesPath(kLevel, kLat, kLon);
        QElapsedTimer timer;
        timer.start();
        while (!allShown(v->view, true) && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

        state.PauseTiming();
        if (!allShown(v->view, true))
            state.SkipWithError("grid not shown within 20 s");
        requests = g_server->requestCount();
        v.reset();
        state.ResumeTiming();
    }
    state.counters["downloads"] = requests;
}
BENCHMARK(BM_ColdGridDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runMapBenchmarks(argc, argv, &g_server);
}
