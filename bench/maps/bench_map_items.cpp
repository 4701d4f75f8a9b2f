// The map items on the paths users hit: rebuilding the flight track after a pan step with 1k,
// 10k and 50k points, laying out the radar range gauge, and one whole pan step as the user sees
// it: a left-button drag of a few pixels over a map of cached tiles with a 10k-point track and a
// 255-waypoint route, through the view's re-projection signal, repainted. Offscreen, in a
// temporary home folder.
#include "tests/VelmoraMaps/MapTestSupport.h"

#include "VelmoraMaps/item/HomeItem.h"
#include "VelmoraMaps/item/MapRadarGaugeItem.h"
#include "VelmoraMaps/item/TrackManager.h"
#include "VelmoraMaps/item/UavItem.h"
#include "VelmoraMaps/item/WaypntsLayerItem.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include "MapBenchMain.h"
#include "MapBenchSupport.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr double kLat = 31.2304;
constexpr double kLon = 121.4737;
constexpr int kLevel = 15;

// A view with the track and the layers wired as the map data processor wires them.
struct Map
{
    QGraphicsScene scene;
    MapGraphicsView view{&scene, MapSceneRangeType::Standard};
    TrackManager track{&view};
    WaypntsLayerItem *waypoints = nullptr;
    bool leftDown = false;
    int step = 0;

    explicit Map(int trackPoints, int wayPoints)
    {
        view.resize(1280, 800);
        view.getTilesPath(kLevel, kLat, kLon);
        track.installToScene(&scene);
        // A spiral flight over the visible map: the track crosses itself like a real survey.
        for (int i = 0; i < trackPoints; ++i) {
            const double t = i * 0.01;
            const double r = 0.002 + 0.008 * i / std::max(1, trackPoints);
            track.appendPoint(kLat + r * std::sin(t), kLon + r * std::cos(t));
        }
        QMetaObject::invokeMethod(&track, "onRefreshTimer");
        waypoints = new WaypntsLayerItem(&view, ITEM_WAYPOINT_LAYER);
        scene.addItem(waypoints);
        waypoints->setZValue(2);
        waypoints->setDisplayWayPointRelationDataEnabled(true);
        for (int i = 0; i < wayPoints; ++i) {
            const double lat = kLat - 0.01 + 0.02 * (i % 16) / 15.0;
            const double lon = kLon - 0.015 + 0.03 * (i / 16) / 16.0;
            QPointF p;
            view.getScenePtFromGPS(lat, lon, &p);
            waypoints->appendPoint(WayPt{lon, lat, 50.0, false, p.x(), p.y()});
        }
        auto *uav = new UavItem(&view);
        scene.addItem(uav);
        uav->setCoord(kLat, kLon);
        auto *home = new HomeItem(&view);
        scene.addItem(home);
        home->setCoord(kLat, kLon);
        QObject::connect(&view, &MapGraphicsView::childNeedRefreshPos, &track, &TrackManager::rebuildAllSegments);
        QObject::connect(&view, &MapGraphicsView::childNeedRefreshPos, waypoints, &WaypntsLayerItem::refreshPos);
    }

    ~Map() { track.clear(); } // the track goes before the scene

    void mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(pos), view.viewport()->mapToGlobal(QPointF(pos)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    }

    // One mouse move of a drag: 3 pixels right, then back, so the map stays where it was.
    void panStep()
    {
        if (!leftDown) {
            mouse(QEvent::MouseButtonPress, QPoint(640, 400), Qt::LeftButton, Qt::LeftButton);
            leftDown = true;
        }
        const int x = (++step % 2) ? 643 : 640;
        mouse(QEvent::MouseMove, QPoint(x, 400), Qt::NoButton, Qt::LeftButton);
    }
};

// The track after the view moved. A pan step (zoom 0: the mouse move, through the view's
// re-projection signal, shifts every segment) and a zoom step (zoom 1: the level changed, every
// point is converted again; the tile load itself is not timed).
void BM_TrackRebuildAfterPan(benchmark::State &state)
{
    Map map(static_cast<int>(state.range(0)), 0);
    const bool zoom = state.range(1) != 0;
    int level = kLevel;
    for (auto _ : state) {
        if (zoom) {
            state.PauseTiming();
            level = level == kLevel ? kLevel + 1 : kLevel;
            map.view.getTilesPath(level, kLat, kLon);
            state.ResumeTiming();
            map.track.rebuildAllSegments();
        } else {
            map.panStep();
        }
    }
    state.counters["points"] = map.track.totalPointCount();
    state.counters["segments"] = map.track.segmentCount();
}
BENCHMARK(BM_TrackRebuildAfterPan)
    ->ArgNames({"points", "zoom"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The radar gauge's layout, rebuilt on every pan and zoom step: the default 20 rings and 12
// spokes, and the largest gauge accepted (200 rings, a spoke every 0.5 degrees).
void BM_GaugeLayout(benchmark::State &state)
{
    QGraphicsScene scene;
    MapGraphicsView view(&scene, MapSceneRangeType::Standard);
    view.getTilesPath(kLevel, kLat, kLon);
    MapRadarGaugeItem gauge(&view);
    RadarGaugeConfig config;
    config.maxRingCount = static_cast<int>(state.range(0));
    config.bearingStepDeg = state.range(1) / 10.0;
    gauge.setConfig(config);
    for (auto _ : state)
        gauge.setCenter(kLat, kLon);
    state.counters["rings"] = gauge.layout().ringCount;
    state.counters["spokes"] = static_cast<double>(gauge.layout().spokes.size());
}
BENCHMARK(BM_GaugeLayout)
    ->ArgNames({"rings", "step_tenths"})
    ->Args({20, 300})
    ->Args({200, 5})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// One pan step end to end: the mouse move (tiles moved, childNeedRefreshPos, track rebuilt,
// waypoints re-projected) and the synchronous repaint of the 1280 x 800 viewport (repaint 1), or
// a grab of it into a new image (repaint 0). Rows without track or waypoints show their shares.
void BM_PanStepRedraw(benchmark::State &state)
{
    MapBenchSupport::writeTileGrid(MapProviderType::Baidu, 9, kLevel, kLat, kLon,
                                   MapTestSupport::tileBytes(QColor(90, 110, 80), "JPG"));
    Map map(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    map.view.show();
    QElapsedTimer wait;
    wait.start();
    while ((map.view.tileItems().size() < 81 || !map.view.windowHandle() || !map.view.windowHandle()->isExposed())
           && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (map.view.tileItems().size() < 81) {
        state.SkipWithError("tiles not shown");
        return;
    }
    map.view.viewport()->repaint();
    qint64 paintedBytes = 0;
    for (auto _ : state) {
        map.panStep();
        if (state.range(2)) {
            map.view.viewport()->repaint();
        } else {
            const QImage frame = map.view.viewport()->grab().toImage();
            paintedBytes += frame.sizeInBytes();
        }
    }
    benchmark::DoNotOptimize(paintedBytes);
    state.counters["track_points"] = map.track.totalPointCount();
    state.counters["waypoints"] = static_cast<double>(map.waypoints->getMapWPs()->value(0).size());
    state.counters["tiles"] = static_cast<double>(map.view.tileItems().size());
}
BENCHMARK(BM_PanStepRedraw)
    ->ArgNames({"track", "waypoints", "repaint"})
    ->Args({0, 0, 1})
    ->Args({0, 0, 0})
    ->Args({10000, 0, 1})
    ->Args({0, 255, 1})
    ->Args({10000, 255, 1})
    ->Args({10000, 255, 0})
    ->Args({50000, 255, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    // Tiles come from the cache; the local server only answers for the ones outside it.
    return runMapBenchmarks(argc, argv);
}
