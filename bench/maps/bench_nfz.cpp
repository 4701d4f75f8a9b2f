// The no-fly-zone paths users hit: loading the zone cache at start-up and after a sync (10k zones),
// the box query the overlay and the selection run on it, and the overlay redrawing 500 zones in
// view after a zoom or pan. Offscreen, in a temporary home folder; tiles from a local server.
#include "MapBenchMain.h"

#include "VelmoraMaps/nfz/NfzMapOverlay.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QGraphicsScene>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr double kLat = 31.2304;
constexpr double kLon = 121.4737;

// zones zones spread over a box of span degrees around the centre; every fourth a circle, the
// others polygons of 8 to 40 points, the way the backend sends them.
QByteArray zoneDocument(int zones, double span, double zoneSize)
{
    QRandomGenerator rng(7);
    QByteArray json = "[";
    json.reserve(zones * 700);
    for (int i = 0; i < zones; ++i) {
        const double lat = kLat + (rng.generateDouble() - 0.5) * span;
        const double lng = kLon + (rng.generateDouble() - 0.5) * span;
        if (i)
            json += ',';
        json += R"({"id":)" + QByteArray::number(i + 1) + R"(,"name":"禁飞区)" + QByteArray::number(i)
                + R"(","type":1,"level":2,"color":"#FF4040","height":120,"city":"上海","beginAt":0,"endAt":0,)";
        if (i % 4 == 0) {
            json += R"("shape":0,"lat":)" + QByteArray::number(lat, 'f', 7) + R"(,"lng":)"
                    + QByteArray::number(lng, 'f', 7) + R"(,"radius":)"
                    + QByteArray::number(zoneSize * 111320.0 / 2, 'f', 1) + "}";
            continue;
        }
        const int points = 8 + int(rng.bounded(33));
        QByteArray ring = "[";
        for (int p = 0; p < points; ++p) {
            const double t = p * 2 * M_PI / points;
            ring += (p ? "," : "") + QByteArray("[") + QByteArray::number(lng + zoneSize / 2 * std::sin(t), 'f', 7)
                    + "," + QByteArray::number(lat + zoneSize / 2 * std::cos(t), 'f', 7) + "]";
        }
        json += R"("shape":1,"geometry":")" + ring + R"(]"})";
    }
    return json + "]";
}

void BM_StoreReload10k(benchmark::State &state)
{
    const QByteArray document = zoneDocument(10000, 2.0, 0.01);
    NfzZoneManager store;
    for (auto _ : state) {
        if (!store.reloadFromJsonUtf8(document))
            state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    state.SetBytesProcessed(state.iterations() * document.size());
    state.counters["zones"] = double(store.zoneCount());
}
BENCHMARK(BM_StoreReload10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A view-sized box (about 0.04 x 0.03 degrees at level 15) over 10k zones spread on 2 x 2 degrees.
void BM_QueryBbox10k(benchmark::State &state)
{
    NfzZoneManager store;
    store.reloadFromJsonUtf8(zoneDocument(10000, 2.0, 0.01));
    size_t found = 0;
    for (auto _ : state) {
        const auto records = store.queryIntersectingBbox(kLat - 0.015, kLat + 0.015, kLon - 0.02, kLon + 0.02);
        found = records.size();
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    state.counters["found"] = double(found);
}
BENCHMARK(BM_QueryBbox10k)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

// 500 zones inside the visible part of an 800 x 600 view, redrawn as after a zoom or a pan.
void BM_OverlayRefresh500InView(benchmark::State &state)
{
    QGraphicsScene scene;
    MapGraphicsView view(&scene, MapSceneRangeType::Standard);
    view.resize(800, 600);
    view.show();
    view.getTilesPath(15, kLat, kLon);
    auto store = std::make_shared<NfzZoneManager>();
    store->reloadFromJsonUtf8(zoneDocument(500, 0.02, 0.002));
    NfzMapOverlay overlay(&view, store);
    for (auto _ : state)
        overlay.refreshNow();
    if (overlay.zoneItems().size() != 500)
        state.SkipWithError("not every zone was in view");
    state.SetItemsProcessed(state.iterations() * 500);
    state.counters["drawn"] = double(overlay.zoneItems().size());
}
BENCHMARK(BM_OverlayRefresh500InView)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    return runMapBenchmarks(argc, argv);
}
