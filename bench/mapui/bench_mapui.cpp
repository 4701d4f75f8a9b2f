// The map canvas on the path the operator hits most: one pan step of the map with a long flight,
// a full route and a fleet on it. A step is one mouse move of a left-button drag on the viewport
// (the tiles move, the view asks its items to re-project: the data processor refreshes the
// waypoint layer, the polygon, the active vehicle's label and rebuilds the track; every vehicle
// mark and the home mark follow) and the canvas painted into a 1920 x 1080 image. Offscreen, over
// tiles written into the cache of a temporary home folder.
#include "bench/maps/MapBenchMain.h"
#include "bench/maps/MapBenchSupport.h"

#include "app/OskAppResources.h"
#include "app/map/MapCanvasWidget.h"
#include "app/map/MapDataProcesserImpl.h"

#include "VelmoraMaps/item/TrackManager.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Where the canvas opens, at level 17.
constexpr double kLat = 30.5928;
constexpr double kLon = 114.3055;
constexpr int kLevel = 17;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Scene
{
    std::unique_ptr<MapCanvasWidget> canvas = std::make_unique<MapCanvasWidget>();
    QImage frame{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    bool leftDown = false;
    int step = 0;

    bool build(int trackPoints, int wayPoints, int vehicles)
    {
        canvas->resize(kWidth, kHeight);
        canvas->show();
        QElapsedTimer wait;
        wait.start();
        MapGraphicsView *view = canvas->mapView();
        while ((view->tileItems().size() < 81 || !canvas->windowHandle() || !canvas->windowHandle()->isExposed())
               && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (view->tileItems().size() < 81)
            return false;

        MapDataProcesserImpl *processor = canvas->processor();
        processor->setDisplayWayPointRelationDataEnabled(true);
        // A survey over the visible map: the track spirals and crosses itself.
        for (int i = 0; i < trackPoints; ++i) {
            const double t = i * 0.01;
            const double r = 0.0005 + 0.002 * i / std::max(1, trackPoints);
            processor->appendTrackPoint(kLat + r * std::sin(t), kLon + r * std::cos(t));
        }
        QMetaObject::invokeMethod(processor->trackManager(), "onRefreshTimer");
        QList<double> lats;
        QList<double> lons;
        for (int i = 0; i < wayPoints; ++i) {
            lats << kLat - 0.002 + 0.004 * (i % 16) / 15.0;
            lons << kLon - 0.004 + 0.008 * (i / 16) / 16.0;
        }
        processor->resetWayPoints(lats, lons);
        for (int id = 1; id <= vehicles; ++id) {
            processor->addUavItem(id, QStringLiteral(":/images/mainwin/uav.png"));
            processor->setUavIconSize(id, QSizeF(60, 60));
            processor->setUavCoord(id, kLat - 0.002 + 0.004 * (id % 10) / 9.0, kLon - 0.004 + 0.008 * (id / 10) / 5.0);
            processor->setUavHeading(id, id * 7.0);
        }
        processor->setActiveVehicleId(1);
        processor->setActiveUavDescLabelEnabled(true);
        processor->setHomeCoord(kLat, kLon);
        processor->setHomeVisible(true);
        return processor->trackManager()->totalPointCount() == trackPoints;
    }

    void mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget *viewport = canvas->mapView()->viewport();
        QMouseEvent event(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
    }

    // 3 pixels right, then back, so the map stays where it was.
    void panStep()
    {
        const QPoint centre(kWidth / 2, kHeight / 2);
        if (!leftDown) {
            mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
            leftDown = true;
        }
        const int x = (++step % 2) ? centre.x() + 3 : centre.x();
        mouse(QEvent::MouseMove, QPoint(x, centre.y()), Qt::NoButton, Qt::LeftButton);
        QPainter painter(&frame);
        canvas->render(&painter);
    }
};

void BM_CanvasPanStep(benchmark::State &state)
{
    // The tiles of the first map are in the cache before the canvas asks for them.
    MapBenchSupport::writeTileGrid(MapProviderType::Baidu, 9, kLevel, kLat, kLon,
                                   MapTestSupport::tileBytes(QColor(90, 110, 80), "JPG"));
    Scene scene;
    if (!scene.build(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     static_cast<int>(state.range(2)))) {
        state.SkipWithError("map not ready");
        return;
    }
    for (auto _ : state) {
        scene.panStep();
        benchmark::DoNotOptimize(scene.frame.constBits());
    }
    // For a look at what was measured.
    if (const QString path = qEnvironmentVariable("VELMORA_MAPUI_FRAME"); !path.isEmpty())
        scene.frame.save(path);
    state.counters["track_points"] = scene.canvas->processor()->trackManager()->totalPointCount();
    state.counters["vehicles"] = scene.canvas->processor()->uavItemIds().size();
}
BENCHMARK(BM_CanvasPanStep)
    ->ArgNames({"track", "waypoints", "vehicles"})
    ->Args({0, 0, 0})
    ->Args({10000, 0, 0})
    ->Args({0, 255, 0})
    ->Args({0, 0, 50})
    ->Args({10000, 255, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    oskInitAppResources();
    return runMapBenchmarks(argc, argv);
}
