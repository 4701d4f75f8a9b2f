// The map widget offscreen: grid and scene sizes, levels and their limits, where tiles land
// (rendered and checked pixel by pixel against plain slippy-map arithmetic), conversions, wheel
// zoom and magnification, panning by mode and keys, the mouse processors, provider switches,
// fitting a box, and a cold grid downloaded from a local tile server.
#include "tests/support/GuiStallMeter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/TestHttpServer.h"
#include "tests/VelmoraMaps/MapTestSupport.h"

#include "VelmoraMaps/download/DownloadController.h"
#include "VelmoraMaps/item/CustomGraphicItem.h"
#include "VelmoraMaps/projection/KovAbstractProjections.h"
#include "VelmoraMaps/provider/IMapProvider.h"
#include "VelmoraMaps/tile/ImageLoader.h"
#include "VelmoraMaps/tile/TileItem.h"
#include "VelmoraMaps/view/IMapDataProcesser.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

namespace {

// Milliseconds, as an upper bound only: the QTRY checks that use it end as soon as their condition
// holds.
constexpr int kWait = 15000;
// Latitude and longitude in WGS-84 degrees; the expected values convert them with fromWgs84 before
// working out tile numbers.
constexpr double kShanghaiLat = 31.2304;
constexpr double kShanghaiLon = 121.4737;

// Gives each offset its own colour, so one pixel tells which tile was drawn. The widest grid
// reaches dx = 8 and dy = 4, so red runs from 32 to 224 and green from 80 to 176. Offsets beyond
// 10 either way would leave the 0 to 255 range and give an invalid colour.
QColor tileColor(int dx, int dy)
{
    return QColor(128 + 12 * dx, 128 + 12 * dy, 200);
}

using MapTestSupport::tileBytes;

// Writes the satellite tiles of a cols x 9 grid around the WGS-84 point into the cache, each in
// its own colour (tileColor of its offset from the centre tile). PNG content whatever the name:
// the loader goes by the content.
void prepareGrid(MapProviderType type, int z, double lat, double lon, int cols)
{
    const auto provider = createMapProvider(type);
    // Tile numbers are counted in the provider's own datum, so the point is converted first;
    // without this the centre tile could be a different one from the view's.
    const LatLngPoint p = provider->fromWgs84({lat, lon});
    int cx = 0;
    int cy = 0;
    provider->latLngToTile(p.lat, p.lng, z, cx, cy);
    // The minus sign binds before the division and the result is cut toward zero: 9 columns give
    // -4 to 4 and 17 give -8 to 8, both symmetric around the centre tile.
    for (int dx = -cols / 2; dx <= cols / 2; ++dx) {
        for (int dy = -4; dy <= 4; ++dy) {
            const QString path = provider->tileCachePath(cx + dx, cy + dy, z, TILE_SATEMAP);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is flushed and closed when f goes out of scope at the end of each turn, so
            // the tiles are complete before a view reads them.
            f.write(tileBytes(tileColor(dx, dy)));
        }
    }
}

// Global pixel of a provider-datum point, x east and y in the provider's own row direction
// (north for Baidu, south for Amap), from textbook formulas rather than the view's code.
QPointF globalPixel(const IMapProvider &provider, const LatLngPoint &p, int z)
{
    if (provider.providerType() == MapProviderType::Amap) {
        // Width of the whole world in pixels: 256 * 2^z, which is 8388608 at zoom 15.
        const double n = std::ldexp(256.0, z);
        const double phi = p.lat * M_PI / 180.0;
        // Web Mercator with the origin at the top left: longitude -180 gives x = 0, the equator
        // gives y = n / 2, and y grows southward.
        return {(p.lng + 180.0) / 360.0 * n, (1.0 - std::asinh(std::tan(phi)) / M_PI) / 2.0 * n};
    }
    const QPointF m = provider.latLngToMercator(p);
    // Mercator units per pixel: 1 at zoom 18, doubling with each level out, so 8 at zoom 15 and
    // 0.5 at zoom 19.
    const double s = std::ldexp(1.0, 18 - z);
    return {m.x() / s, m.y() / s};
}

// One call received by a processor. Presses, releases and double clicks carry no movement, so for
// them delta is (0, 0) and leftHeld is false.
struct Recorded
{
    QString what;
    MapOpType opType;
    quint8 keys;
    QPoint delta;
    bool leftHeld;
    int refreshSignalsBefore;
};

class RecordingProcesser : public IMapDataProcesser
{
public:
    // The spy is borrowed and read on each call, so it has to outlive the recorder.
    explicit RecordingProcesser(QSignalSpy *refresh) : m_refresh(refresh) {}
    void processMousePress(MapOpType op, quint8 keys, QMouseEvent *) override { add("press", op, keys, {}, false); }
    void processMouseMove(MapOpType op, quint8 keys, const QPoint &delta, bool left, QMouseEvent *) override
    {
        add("move", op, keys, delta, left);
    }
    void processMouseRelease(MapOpType op, quint8 keys, QMouseEvent *) override { add("release", op, keys, {}, false); }
    void processMouseDoubleClick(MapOpType op, quint8 keys, QMouseEvent *) override
    {
        add("double", op, keys, {}, false);
    }
    // Registers the recorder with the view. It does not unregister itself; the test does that with
    // removeDataProcesser.
    void setMapView(MapGraphicsView *view) override { view->addDataProcesser(this); }

    QList<Recorded> calls;

private:
    // Stores how many refresh signals the spy has counted at this very moment, which later shows
    // whether a signal came before or after the call.
    void add(const QString &what, MapOpType op, quint8 keys, QPoint delta, bool left)
    {
        calls.append({what, op, keys, delta, left, static_cast<int>(m_refresh->size())});
    }
    QSignalSpy *m_refresh;
};

class KeyRecordingItem : public QGraphicsRectItem
{
public:
    // Without the focusable flag the scene would not give the item focus, and a key count of zero
    // would prove nothing.
    KeyRecordingItem() : QGraphicsRectItem(0, 0, 50, 50) { setFlag(ItemIsFocusable); }
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
};

// A full-scene item other than a tile, like the map canvas's layers.
class CoverItem : public CustomGraphicItem
{
public:
    // Any type other than ITEM_TILE serves here; releaseReloadsOnlyUnderNonTileItems depends on
    // the difference.
    CoverItem() { setItemType(ITEM_POLYGON_LAYER); }
    // Far larger than the widest scene of 4352 x 2304, so the item lies under every corner of the
    // viewport even after a drag. It draws nothing and leaves the picture unchanged.
    QRectF boundingRect() const override { return QRectF(-10000, -10000, 20000, 20000); }
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

} // namespace

// Each test function builds its own Fixture, while the log, the tile server and the cache folder
// are shared, so init() and cleanup() reset those between functions and data rows.
class TestMapGraphicsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sceneAndGrid_data();
    void sceneAndGrid();
    void startsEmptyAndStaysSoWhenShown();
    void levelIsClampedToTheProvider_data();
    void levelIsClampedToTheProvider();
    void tilesLandWhereTheirNumbersSay_data();
    void tilesLandWhereTheirNumbersSay();
    void anchorConversionsRoundTrip_data();
    void anchorConversionsRoundTrip();
    void wheelMagnifiesBeyondTheDeepestLevel();
    void wheelStepsChangeLevelWithinLimits_data();
    void wheelStepsChangeLevelWithinLimits();
    void panningFollowsModeAndCtrl_data();
    void panningFollowsModeAndCtrl();
    void releaseReloadsOnlyUnderNonTileItems();
    void processersSeeEveryMouseEvent();
    void keysNeverReachSceneItems();
    void providerSwitchKeepsThePlace();
    void fitToBounds();
    void staleDownloadIsDropped();
    void roadOverlayOffClearsOverlays();
    void coldGridIsDownloadedAndShown();
    void oversizedTilePicturesAreRefused();

private:
    struct Fixture
    {
        // Declared before the view because the view's constructor takes its address. Members are
        // destroyed in reverse order, so the view goes before the scene it shows.
        QGraphicsScene scene;
        MapGraphicsView view;
        explicit Fixture(MapSceneRangeType range = MapSceneRangeType::Standard) : view(&scene, range) {}
        // The tests take (400, 300) as the viewport centre and count on this size. Waiting for
        // exposure lets the resize be handled before a test asks for tiles or grabs the picture.
        void show()
        {
            view.resize(800, 600);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
        }
    };

    void wheel(MapGraphicsView &view, int dy, int dx = 0);
    void mouse(MapGraphicsView &view, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
               Qt::MouseButtons buttons);

    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    // Started once for the whole class; init() forgets the recorded requests so that each test
    // counts from zero.
    TestHttpServer m_server;
};

// The server has to be running first, since its port is what the tile hosts are pointed at, and
// both must happen before a test creates a view.
void TestMapGraphicsView::initTestCase()
{
    QVERIFY(m_server.start());
    MapTestSupport::useLoopbackTileHosts(m_server.port());
}

void TestMapGraphicsView::init()
{
    m_log.clear();
    m_server.clearRequests();
}

// Runs after each test function and data row. Tiles left in the cache would be found by the next
// test: coldGridIsDownloadedAndShown, for one, would then count fewer than 162 requests. The
// folder lies under the home directory the process runs with.
void TestMapGraphicsView::cleanup()
{
    QDir(QDir::homePath() + "/MapTiles").removeRecursively();
}

// Sends one wheel event to the middle of the viewport; 120 is one notch of an ordinary wheel. The
// vertical step is the first argument here although QPoint takes it second. sendEvent returns
// after the event was handled, so callers can check the result at once.
void TestMapGraphicsView::wheel(MapGraphicsView &view, int dy, int dx)
{
    const QPointF pos(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);
    QWheelEvent event(pos, view.viewport()->mapToGlobal(pos), QPoint(), QPoint(dx, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &event);
}

// button is the one that caused the event, buttons are those held down after it: a move passes
// NoButton with the held ones, a release passes its button with none held. Positions are viewport
// pixels. No keyboard modifiers are set, so Ctrl and Shift have to reach the view as key events.
void TestMapGraphicsView::mouse(MapGraphicsView &view, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                                Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), view.viewport()->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &event);
}

void TestMapGraphicsView::sceneAndGrid_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("cols");
    // The width is the number of columns times 256: 9 * 256 = 2304, and 17 * 256 = 4352 in the
    // next row.
    QTest::newRow("standard") << 1 << 2304 << 9;
    QTest::newRow("extended") << 2 << 4352 << 17;
    QTest::newRow("any other value is extended") << 0 << 4352 << 17;
}

void TestMapGraphicsView::sceneAndGrid()
{
    QFETCH(int, range);
    QFETCH(int, width);
    QFETCH(int, cols);
    Fixture f(static_cast<MapSceneRangeType>(range));
    QCOMPARE(f.view.maxSceneWidth(), width);
    QCOMPARE(f.view.maxSceneHeight(), 2304);
    QCOMPARE(f.view.gridCols(), cols);
    QCOMPARE(f.view.gridRows(), 9);
    QCOMPARE(
        m_log.count(
            QString("<Map> scene info, scene(%1 x 2304), grid(9 x %2), rangeType: %3").arg(width).arg(cols).arg(range),
            spdlog::level::info),
        1);
    QCOMPARE(m_log.count("<Map> using map provider: 百度地图", spdlog::level::info), 1);

    // Called without showing the view: the tile items exist as soon as the call returns, even
    // though the cache is empty.
    f.view.getTilesPath(15, kShanghaiLat, kShanghaiLon);
    QCOMPARE(f.view.tileItems().size(), cols * 9);
    // The anchor is the middle of the scene, half of 256 per column: 1152 for 9 columns and 2176
    // for 17. Vertically it is 9 * 128 = 1152.
    QCOMPARE(f.view.anchorScenePos(), QPointF(cols * 128.0, 1152.0));
    // Grid index = column * rows + row; the top-left item is the north-west tile.
    const TileItem *first = f.view.tileItemAt(0);
    // Column cols / 2, row 4: index 40 in the standard grid and 76 in the extended one.
    const TileItem *centre = f.view.tileItemAt((cols / 2) * 9 + 4);
    QCOMPARE(first->mapCol(), centre->mapCol() - cols / 2);
    QCOMPARE(first->mapRow(), centre->mapRow() + 4); // Baidu rows grow northward
    QCOMPARE(first->sceneCol(), 0);
    QCOMPARE(centre->sceneCol(), cols / 2);
    QCOMPARE(centre->sceneRow(), 4);
    // Scene y grows downward, so the first item has the smaller y although its Baidu row number is
    // the larger one.
    QVERIFY(first->pos().x() < centre->pos().x() && first->pos().y() < centre->pos().y());
}

void TestMapGraphicsView::startsEmptyAndStaysSoWhenShown()
{
    Fixture f;
    // Level 0 lies below the minimum of 5, so it cannot be mistaken for a level that was loaded.
    QCOMPARE(f.view.getMapLevel(), 0);
    QCOMPARE(f.view.scaleFactor(), 1.0);
    QCOMPARE(f.view.mapOpType(), MapOpType::Browse);
    QCOMPARE(f.view.mapType(), TILE_SATEMAP);
    QCOMPARE(f.view.mapProviderType(), MapProviderType::Baidu);
    QCOMPARE(f.view.minZoomLevel(), 5);
    QCOMPARE(f.view.maxZoomLevel(), 19);
    QCOMPARE(f.view.roadOverlayEnabled(), false);
    f.show();
    // Showing resizes the view; nothing was asked for yet, so nothing is loaded or fetched.
    QCOMPARE(f.view.getMapLevel(), 0);
    QVERIFY(f.view.tileItems().isEmpty());
    QCOMPARE(f.view.imageLoader()->diskReadCount(), 0u);
}

void TestMapGraphicsView::levelIsClampedToTheProvider_data()
{
    QTest::addColumn<MapProviderType>("type");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("level");
    QTest::newRow("baidu 25") << MapProviderType::Baidu << 25 << 19;
    QTest::newRow("amap 25") << MapProviderType::Amap << 25 << 18;
    QTest::newRow("baidu 2") << MapProviderType::Baidu << 2 << 5;
    QTest::newRow("amap 2") << MapProviderType::Amap << 2 << 5;
}

void TestMapGraphicsView::levelIsClampedToTheProvider()
{
    QFETCH(MapProviderType, type);
    QFETCH(int, asked);
    QFETCH(int, level);
    Fixture f;
    // Has to come before getTilesPath, because the limits belong to the provider: level 25 becomes
    // 19 with Baidu but 18 with Amap.
    f.view.setMapProvider(type);
    f.view.getTilesPath(asked, kShanghaiLat, kShanghaiLon);
    QCOMPARE(f.view.getMapLevel(), level);
    // Index 40 is the centre of the 9 x 9 grid. Its item must carry the clamped level, not the one
    // asked for.
    QCOMPARE(f.view.tileItemAt(40)->level(), level);
}

void TestMapGraphicsView::tilesLandWhereTheirNumbersSay_data()
{
    QTest::addColumn<MapProviderType>("type");
    QTest::addColumn<int>("range");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("baidu shanghai") << MapProviderType::Baidu << 1 << kShanghaiLat << kShanghaiLon;
    QTest::newRow("amap shanghai") << MapProviderType::Amap << 1 << kShanghaiLat << kShanghaiLon;
    QTest::newRow("amap extended grid") << MapProviderType::Amap << 2 << 39.9042 << 116.4074;
    QTest::newRow("baidu west of greenwich") << MapProviderType::Baidu << 1 << 40.7128 << -74.0060;
    QTest::newRow("amap south of the equator") << MapProviderType::Amap << 1 << -23.5505 << -46.6333;
}

// Paints the cache with one colour per tile, lets the view draw it, and then works out for sampled
// viewport pixels which tile should be there. The expected tile comes from globalPixel and not
// from the view's own conversions, so an error in those cannot hide itself.
void TestMapGraphicsView::tilesLandWhereTheirNumbersSay()
{
    QFETCH(MapProviderType, type);
    QFETCH(int, range);
    QFETCH(double, lat);
    QFETCH(double, lon);
    constexpr int z = 15;
    Fixture f(static_cast<MapSceneRangeType>(range));
    // The tiles must be in the cache before getTilesPath, which reads them during the call: 81
    // reads for 9 columns and 153 for 17.
    prepareGrid(type, z, lat, lon, f.view.gridCols());
    f.view.setMapProvider(type);
    f.show();
    f.view.getTilesPath(z, lat, lon);
    QCOMPARE(f.view.imageLoader()->diskReadCount(), static_cast<quint64>(f.view.gridCols() * 9));

    const auto provider = f.view.mapProvider();
    const LatLngPoint anchor = provider->fromWgs84({lat, lon});
    int cx = 0;
    int cy = 0;
    provider->latLngToTile(anchor.lat, anchor.lng, z, cx, cy);
    const QPointF anchorGlobal = globalPixel(*provider, anchor, z);
    // Scene y always grows southward. Amap's rows do as well, while Baidu's grow northward, so the
    // vertical offset changes sign for Baidu below.
    const bool rowsGrowSouth = type == MapProviderType::Amap;
    const QImage shot = f.view.viewport()->grab().toImage();
    const QPoint centre = f.view.mapFromScene(f.view.anchorScenePos());

    int checked = 0;
    // The steps 23 and 29 have no factor in common with 256, so the samples fall on different
    // places inside the tiles instead of repeating the same one.
    for (int v = 4; v < shot.height() - 4; v += 23) {
        for (int u = 4; u < shot.width() - 4; u += 29) {
            // Leaves out a box 32 pixels wide, from 26 above the anchor to 6 below it, where the
            // mark covers the tile colours.
            if (std::abs(u - centre.x()) < 16 && v > centre.y() - 26 && v < centre.y() + 6)
                continue; // the position mark
            // Half a pixel is added to test the middle of the viewport pixel and not its top-left
            // corner.
            const QPointF scene = f.view.mapToScene(QPoint(u, v)) + QPointF(0.5, 0.5);
            // A step of one scene unit counts as one global pixel, which holds while the view is
            // not magnified.
            const double gx = anchorGlobal.x() + (scene.x() - f.view.anchorScenePos().x());
            const double gy = rowsGrowSouth ? anchorGlobal.y() + (scene.y() - f.view.anchorScenePos().y())
                                            : anchorGlobal.y() - (scene.y() - f.view.anchorScenePos().y());
            // Position inside the tile, from 0 to 1. The margin of 0.02 is about 5 pixels of 256,
            // enough to ignore rounding at the borders.
            const double fx = gx / 256.0 - std::floor(gx / 256.0);
            const double fy = gy / 256.0 - std::floor(gy / 256.0);
            if (fx < 0.02 || fx > 0.98 || fy < 0.02 || fy > 0.98)
                continue; // too close to a tile border to tell
            // floor and not a bare cast, because global pixels can be negative: -0.3 belongs to
            // tile -1, while a cast would give 0.
            const int tx = static_cast<int>(std::floor(gx / 256.0));
            const int ty = static_cast<int>(std::floor(gy / 256.0));
            // prepareGrid coloured the tiles by the same offsets in the provider's own numbering,
            // so no sign change is needed here. One tile to the east of the centre has to be (140,
            // 128, 200).
            QVERIFY2(shot.pixelColor(u, v) == tileColor(tx - cx, ty - cy),
                     qPrintable(QString("viewport (%1, %2): tile offset (%3, %4), got %5")
                                    .arg(u)
                                    .arg(v)
                                    .arg(tx - cx)
                                    .arg(ty - cy)
                                    .arg(shot.pixelColor(u, v).name())));
            ++checked;
        }
    }
    // An 800 x 600 viewport gives at most 28 * 26 = 728 samples. The bound makes sure the two skip
    // rules did not leave the test with next to nothing to compare.
    QVERIFY(checked > 400);
}

void TestMapGraphicsView::anchorConversionsRoundTrip_data()
{
    QTest::addColumn<MapProviderType>("type");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("baidu shanghai") << MapProviderType::Baidu << kShanghaiLat << kShanghaiLon;
    QTest::newRow("baidu harbin") << MapProviderType::Baidu << 45.8038 << 126.535;
    QTest::newRow("amap shanghai") << MapProviderType::Amap << kShanghaiLat << kShanghaiLon;
    QTest::newRow("amap sydney") << MapProviderType::Amap << -33.8688 << 151.2093;
    QTest::newRow("amap new york") << MapProviderType::Amap << 40.7128 << -74.006;
}

void TestMapGraphicsView::anchorConversionsRoundTrip()
{
    QFETCH(MapProviderType, type);
    QFETCH(double, lat);
    QFETCH(double, lon);
    Fixture f;
    f.view.setMapProvider(type);
    f.show();
    // The deepest level differs between the providers, 19 for Baidu and 18 for Amap, so it is
    // taken from the view.
    for (const int z : {12, 15, f.view.maxZoomLevel()}) {
        f.view.getTilesPath(z, lat, lon);
        QPointF scene;
        f.view.getScenePtFromGPS(lat, lon, &scene);
        // The point a grid was loaded for is its anchor and sits in the middle of the scene, 9 *
        // 256 / 2 = 1152, at each zoom level.
        QVERIFY(std::fabs(scene.x() - 1152.0) < 1e-6 && std::fabs(scene.y() - 1152.0) < 1e-6);
        QPoint screen;
        f.view.getScreenPtFromGps(lat, lon, &screen);
        // Two pixels are allowed because screen positions are whole pixels.
        QVERIFY((screen - QPoint(400, 300)).manhattanLength() <= 2);

        // Back through the tile under the point, within the datum's accuracy.
        LatLngPoint back;
        f.view.getGPSFromScenePt(scene, &back);
        QVERIFY2(KovAbstractProjections::distanceBetweenLatlons(lat, lon, back.lat, back.lng) < 3.0,
                 qPrintable(QString("z%1: %2, %3").arg(z).arg(back.lat, 0, 'f', 8).arg(back.lng, 0, 'f', 8)));
        const LatLngPoint centre = f.view.getCenterGPS();
        QVERIFY(KovAbstractProjections::distanceBetweenLatlons(lat, lon, centre.lat, centre.lng) < 3.0);

        // Away from the anchor, on a tile and off the grid: scene to position and back, within
        // what the datum's one-step inverse allows.
        double pixelsPerMetre = 0;
        double unused = 0;
        // One metre in pixels at this zoom and in this provider's scale. Dividing the miss by it
        // gives metres, so one limit of 5 serves all three levels although a pixel covers a
        // different distance at each.
        f.view.mapProvider()->metersToPixels(1.0, 1.0, z, pixelsPerMetre, unused);
        // From the anchor at (1152, 1152) the first offset reaches (1452, 952), inside the grid.
        // The second reaches (2552, 2452), past the edge at 2304, where no tile can supply the
        // conversion.
        for (const QPointF offset : {QPointF(300, -200), QPointF(1400, 1300)}) {
            double pLat = 0;
            double pLon = 0;
            f.view.getGPSFromScenePt(scene + offset, pLat, pLon);
            QPointF again;
            f.view.getScenePtFromGPS(pLat, pLon, &again);
            const QPointF miss = again - (scene + offset);
            QVERIFY2(std::hypot(miss.x(), miss.y()) / pixelsPerMetre < 5.0,
                     qPrintable(QString("z%1 %2,%3").arg(z).arg(miss.x()).arg(miss.y())));
        }
    }
}

void TestMapGraphicsView::wheelMagnifiesBeyondTheDeepestLevel()
{
    Fixture f;
    f.show();
    f.view.getTilesPath(19, kShanghaiLat, kShanghaiLon);
    QSignalSpy refresh(&f.view, &MapGraphicsView::childNeedRefreshPos);

    // Each notch multiplies by 1.2: 1.2, 1.44, 1.728, then 2.0736, which is cut to 2. The fifth
    // notch finds the limit reached and changes nothing.
    const QList<double> in = {1.2, 1.44, 1.728, 2.0, 2.0};
    for (const double expected : in) {
        wheel(f.view, 120);
        QCOMPARE(f.view.getMapLevel(), 19);
        QVERIFY(std::fabs(f.view.scaleFactor() - expected) < 1e-9);
    }
    // The recorded factor stops at 2 while the view was scaled by 1.2 four times.
    QVERIFY(std::fabs(f.view.transform().m11() - std::pow(1.2, 4)) < 1e-9);

    // Dividing goes on from the recorded 2 and not from 2.0736: 1.6667, 1.3889, 1.1574, and then
    // 0.9645, which is raised to 1.
    const QList<double> out = {1.6666666666666667, 1.3888888888888888, 1.1574074074074074, 1.0};
    for (const double expected : out) {
        wheel(f.view, -120);
        QVERIFY2(std::fabs(f.view.scaleFactor() - expected) < 1e-9, qPrintable(QString::number(f.view.scaleFactor())));
    }
    // Four steps in and four steps out also bring the transform back, although it had gone past
    // the recorded factor. A leftover scale here would shift all later screen positions.
    QVERIFY(f.view.transform().isIdentity());
    QCOMPARE(f.view.getMapLevel(), 19);
    // Only with the factor back at 1 does another notch outward change the level.
    wheel(f.view, -120);
    QCOMPARE(f.view.getMapLevel(), 18);
    // 5 + 4 + 1 = 10: each notch sends one signal, even the fifth inward one, which changed
    // neither factor nor level.
    QCOMPARE(refresh.size(), in.size() + out.size() + 1);
}

void TestMapGraphicsView::wheelStepsChangeLevelWithinLimits_data()
{
    QTest::addColumn<MapProviderType>("type");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("level");
    QTest::newRow("baidu in") << MapProviderType::Baidu << 12 << 120 << 0 << 13;
    QTest::newRow("amap in stops at 18") << MapProviderType::Amap << 18 << 120 << 0 << 18;
    QTest::newRow("out") << MapProviderType::Baidu << 12 << -120 << 0 << 11;
    QTest::newRow("out at the minimum stays") << MapProviderType::Amap << 5 << -120 << 0 << 5;
    // The vertical step is 0 here, which is not above zero, so the event counts as a step out: 12
    // becomes 11.
    QTest::newRow("horizontal only zooms out") << MapProviderType::Baidu << 12 << 0 << 120 << 11;
}

void TestMapGraphicsView::wheelStepsChangeLevelWithinLimits()
{
    QFETCH(MapProviderType, type);
    QFETCH(int, start);
    QFETCH(int, dy);
    QFETCH(int, dx);
    QFETCH(int, level);
    Fixture f;
    f.view.setMapProvider(type);
    f.show();
    f.view.getTilesPath(start, kShanghaiLat, kShanghaiLon);
    QSignalSpy refresh(&f.view, &MapGraphicsView::childNeedRefreshPos);
    wheel(f.view, dy, dx);
    QCOMPARE(f.view.getMapLevel(), level);
    // Only the Amap row that starts at its deepest level magnifies; the other rows change the
    // level or stay put at factor 1.
    QCOMPARE(f.view.scaleFactor(), type == MapProviderType::Amap && start == 18 && dy > 0 ? 1.2 : 1.0);
    // Holds for the row at the minimum level too, where neither level nor factor changes.
    QCOMPARE(refresh.size(), 1);
    // Reloaded around the same centre.
    QCOMPARE(f.view.tileItemAt(40)->level(), level);
    const LatLngPoint centre = f.view.getCenterGPS();
    QVERIFY(KovAbstractProjections::distanceBetweenLatlons(kShanghaiLat, kShanghaiLon, centre.lat, centre.lng) < 3.0);
}

void TestMapGraphicsView::panningFollowsModeAndCtrl_data()
{
    QTest::addColumn<int>("opType");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<bool>("pans");
    QTest::newRow("browse pans") << 0 << false << true;
    QTest::newRow("editing does not pan") << 1 << false << false;
    QTest::newRow("editing pans with ctrl") << 1 << true << true;
}

void TestMapGraphicsView::panningFollowsModeAndCtrl()
{
    QFETCH(int, opType);
    QFETCH(bool, ctrl);
    QFETCH(bool, pans);
    Fixture f;
    f.show();
    f.view.getTilesPath(15, kShanghaiLat, kShanghaiLon);
    f.view.setMapOpType(static_cast<MapOpType>(opType));
    // The view has to remember Ctrl from the key press, since the mouse events sent by mouse()
    // carry no modifiers.
    if (ctrl)
        QTest::keyPress(&f.view, Qt::Key_Control);
    const QPointF before = f.view.tileItemAt(40)->pos();
    QSignalSpy refresh(&f.view, &MapGraphicsView::childNeedRefreshPos);

    mouse(f.view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    mouse(f.view, QEvent::MouseMove, {130, 110}, Qt::NoButton, Qt::LeftButton);
    mouse(f.view, QEvent::MouseMove, {150, 130}, Qt::NoButton, Qt::LeftButton);
    // Items are told to re-project on each move with the button held, whether or not the mode lets
    // the map pan.
    QCOMPARE(refresh.size(), 2);
    // Sum of the two moves: 30 + 20 = 50 across and 10 + 20 = 30 down.
    const QPointF moved = pans ? QPointF(50, 30) : QPointF(0, 0);
    QCOMPARE(f.view.tileItemAt(40)->pos(), before + moved);
    // The anchor has to travel with the tiles; the conversions start from it and would otherwise
    // point to the old place.
    QCOMPARE(f.view.anchorScenePos(), QPointF(1152, 1152) + moved);

    // A move without the button does not pan.
    mouse(f.view, QEvent::MouseButtonRelease, {150, 130}, Qt::LeftButton, Qt::NoButton);
    // The release adds one signal of its own, in the rows that do not pan as well.
    QCOMPARE(refresh.size(), 3);
    mouse(f.view, QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::NoButton);
    QCOMPARE(refresh.size(), 3);
    QCOMPARE(f.view.tileItemAt(40)->pos(), before + moved);

    // Dragged west and north by (50, 30) pixels: the viewport centre now shows a point that
    // far east and south of the old one (only tiles lie under the corners: no reload).
    QPoint screen;
    f.view.getScreenPtFromGps(kShanghaiLat, kShanghaiLon, &screen);
    QVERIFY((screen - (QPoint(400, 300) + moved.toPoint())).manhattanLength() <= 2);
}

// First a drag with only tiles in the scene, where the release keeps the shifted grid; then the
// same with a cover item on top, where the release loads the grid anew.
void TestMapGraphicsView::releaseReloadsOnlyUnderNonTileItems()
{
    Fixture f;
    f.show();
    f.view.getTilesPath(15, kShanghaiLat, kShanghaiLon);
    const QPointF home = f.view.tileItemAt(40)->pos();
    mouse(f.view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    mouse(f.view, QEvent::MouseMove, {160, 140}, Qt::NoButton, Qt::LeftButton);
    mouse(f.view, QEvent::MouseButtonRelease, {160, 140}, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(f.view.tileItemAt(40)->pos(), home + QPointF(60, 40));

    // With a layer over the scene the release re-centres the grid on the viewport centre.
    auto *cover = new CoverItem;
    cover->setZValue(5);
    // The scene owns the item from here on and deletes it, so the test must not.
    f.scene.addItem(cover);
    mouse(f.view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    mouse(f.view, QEvent::MouseMove, {110, 100}, Qt::NoButton, Qt::LeftButton);
    mouse(f.view, QEvent::MouseButtonRelease, {110, 100}, Qt::LeftButton, Qt::NoButton);
    // The two drags had moved the anchor by (70, 40). Finding it back in the middle of the scene
    // shows that the grid was rebuilt and not just left in place.
    QCOMPARE(f.view.anchorScenePos(), QPointF(1152, 1152));
    QPoint screen;
    f.view.getScreenPtFromGps(kShanghaiLat, kShanghaiLon, &screen);
    // 400 + 60 + 10 and 300 + 40: the reload must not move the map under the user, so the old
    // centre stays where the drags had put it.
    QVERIFY((screen - QPoint(470, 340)).manhattanLength() <= 3);
}

void TestMapGraphicsView::processersSeeEveryMouseEvent()
{
    Fixture f;
    f.show();
    f.view.getTilesPath(15, kShanghaiLat, kShanghaiLon);
    QSignalSpy refresh(&f.view, &MapGraphicsView::childNeedRefreshPos);
    RecordingProcesser first(&refresh);
    RecordingProcesser second(&refresh);
    first.setMapView(&f.view);
    second.setMapView(&f.view);
    f.view.setMapOpType(MapOpType::EditWaypoints);

    // The keys change between the mouse events on purpose, so that each recorded call shows the
    // key state at its own time.
    QTest::keyPress(&f.view, Qt::Key_Shift);
    mouse(f.view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    QTest::keyPress(&f.view, Qt::Key_Control);
    mouse(f.view, QEvent::MouseMove, {104, 97}, Qt::NoButton, Qt::LeftButton);
    mouse(f.view, QEvent::MouseButtonRelease, {104, 97}, Qt::LeftButton, Qt::NoButton);
    QTest::keyRelease(&f.view, Qt::Key_Shift);
    mouse(f.view, QEvent::MouseMove, {120, 120}, Qt::NoButton, Qt::NoButton);
    QTest::keyRelease(&f.view, Qt::Key_Control);
    mouse(f.view, QEvent::MouseButtonDblClick, {120, 120}, Qt::LeftButton, Qt::LeftButton);

    QCOMPARE(first.calls.size(), 5);
    QCOMPARE(second.calls.size(), 5);
    const QStringList order = {"press", "move", "release", "move", "double"};
    // Bit 0x1 is Ctrl and 0x2 is Shift: Shift at the press, both for the first move and the
    // release, Ctrl alone after Shift is let go, and none at the double click.
    const QList<quint8> keys = {0x2, 0x3, 0x3, 0x1, 0x0};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(first.calls.at(i).what, order.at(i));
        QCOMPARE(first.calls.at(i).opType, MapOpType::EditWaypoints);
        QCOMPARE(first.calls.at(i).keys, keys.at(i));
    }
    // Movement since the press: 104 - 100 = 4 and 97 - 100 = -3, with y growing downward.
    QCOMPARE(first.calls.at(1).delta, QPoint(4, -3));
    QCOMPARE(first.calls.at(1).leftHeld, true);
    // The pointer did travel from (104, 97) to (120, 120), but without the left button the delta
    // is reported as zero.
    QCOMPARE(first.calls.at(3).delta, QPoint(0, 0));
    QCOMPARE(first.calls.at(3).leftHeld, false);
    // Moves and releases reach the processors after the items were told to re-project.
    QCOMPARE(first.calls.at(1).refreshSignalsBefore, 1);
    QCOMPARE(first.calls.at(2).refreshSignalsBefore, 2);

    f.view.removeDataProcesser(&first);
    f.view.removeDataProcesser(&second);
    // The press is sent once more after the removal; the count has to stay at five.
    mouse(f.view, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(first.calls.size(), 5);
}

void TestMapGraphicsView::keysNeverReachSceneItems()
{
    Fixture f;
    auto *item = new KeyRecordingItem;
    f.scene.addItem(item);
    f.show();
    f.view.setFocus();
    // With both the view and the item holding focus, a key would normally be passed on to the
    // item. A count of zero therefore means that the view kept the key to itself.
    f.scene.setFocusItem(item);
    QTest::keyClick(&f.view, Qt::Key_A);
    QTest::keyClick(&f.view, Qt::Key_Left);
    QCOMPARE(item->keys, 0);
}

void TestMapGraphicsView::providerSwitchKeepsThePlace()
{
    Fixture f;
    f.show();
    // Building the view logs the provider in use, so the log is emptied before checking that
    // choosing the same provider again says nothing.
    m_log.clear();
    f.view.setMapProvider(MapProviderType::Baidu);
    QVERIFY(m_log.texts().isEmpty());

    f.view.getTilesPath(16, kShanghaiLat, kShanghaiLon);
    QSignalSpy refresh(&f.view, &MapGraphicsView::childNeedRefreshPos);
    f.view.setMapProvider(MapProviderType::Amap);
    QCOMPARE(f.view.mapProviderType(), MapProviderType::Amap);
    QCOMPARE(m_log.count("<Map> switched to map provider: 高德地图", spdlog::level::info), 1);
    // View and loader must share one provider, or the loader would use file names and tile numbers
    // from another scheme than the view.
    QCOMPARE(f.view.imageLoader()->mapProvider(), f.view.mapProvider());
    QCOMPARE(f.view.getMapLevel(), 16);
    QCOMPARE(refresh.size(), 1);
    // The same place of the earth, not the same BD-09 numbers read as GCJ-02 (some hundreds of
    // metres off): only the two datums' one-step inverses stand between.
    const LatLngPoint centre = f.view.getCenterGPS();
    const double off =
        KovAbstractProjections::distanceBetweenLatlons(kShanghaiLat, kShanghaiLon, centre.lat, centre.lng);
    QVERIFY2(off < 6.0, qPrintable(QString::number(off)));
    QPoint screen;
    f.view.getScreenPtFromGps(kShanghaiLat, kShanghaiLon, &screen);
    QVERIFY((screen - QPoint(400, 300)).manhattanLength() <= 2);
    // The expected column is worked out here from the WGS-84 point with a fresh Amap provider,
    // independent of the position the view carried over from Baidu.
    QCOMPARE(f.view.tileItemAt(40)->mapCol(), [] {
        int x = 0;
        int y = 0;
        const auto amap = createMapProvider(MapProviderType::Amap);
        const LatLngPoint p = amap->fromWgs84({kShanghaiLat, kShanghaiLon});
        amap->latLngToTile(p.lat, p.lng, 16, x, y);
        return x;
    }());
}

void TestMapGraphicsView::fitToBounds()
{
    Fixture f;
    f.show();
    f.view.getTilesPath(10, kShanghaiLat, kShanghaiLon);
    QSignalSpy refresh(&f.view, &MapGraphicsView::childNeedRefreshPos);
    const double lat1 = 31.20;
    const double lat2 = 31.26;
    const double lon1 = 121.40;
    const double lon2 = 121.52;
    f.view.fitToLatLonBounds(lat1, lat2, lon1, lon2);
    const int level = f.view.getMapLevel();
    QCOMPARE(refresh.size(), 1);

    // Every corner inside the viewport shrunk by 10 % on each side; one level deeper they are not.
    const QRect inner(80, 60, 641, 481);
    const auto cornersInside = [&] {
        for (const double la : {lat1, lat2}) {
            for (const double lo : {lon1, lon2}) {
                QPoint p;
                f.view.getScreenPtFromGps(la, lo, &p);
                if (!inner.contains(p))
                    return false;
            }
        }
        return true;
    };
    QVERIFY(cornersInside());
    // Goes one level deeper around the middle of the same box. The corners falling outside proves
    // that the fit chose the deepest level that works, not merely one that does.
    f.view.getTilesPath(level + 1, (lat1 + lat2) / 2, (lon1 + lon2) / 2);
    QVERIFY(!cornersInside());

    // Bounds given in either order give the same view.
    f.view.fitToLatLonBounds(lat2, lat1, lon2, lon1);
    QCOMPARE(f.view.getMapLevel(), level);

    // No level shows a box this large inside the margins, so the fit ends at the minimum level.
    f.view.fitToLatLonBounds(-60, 70, -170, 170);
    QCOMPARE(f.view.getMapLevel(), 5);
    // Starts from a known level and place, so the next call can show what a box without any extent
    // does: the level stays at 12 and only the centre moves.
    f.view.getTilesPath(12, 0, 0);
    f.view.fitToLatLonBounds(30.0, 30.0, 120.0, 120.0);
    QCOMPARE(f.view.getMapLevel(), 12);
    const LatLngPoint centre = f.view.getCenterGPS();
    QVERIFY(KovAbstractProjections::distanceBetweenLatlons(30.0, 120.0, centre.lat, centre.lng) < 3.0);
}

void TestMapGraphicsView::staleDownloadIsDropped()
{
    Fixture f;
    f.view.getTilesPath(15, kShanghaiLat, kShanghaiLon);
    TileItem *item = f.view.tileItemAt(10);
    QVERIFY(item->pixmap().isNull());
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(Qt::red);

    // Index 10 is valid but the column is one off, as when the grid moved on while the tile was
    // under way. The view has to compare the tile numbers and not trust the index alone.
    f.view.slot_reLoadTileFinished(TileInfo{10, item->mapCol() + 1, item->mapRow(), 15}, image, TILE_SATEMAP);
    QVERIFY(item->pixmap().isNull());
    f.view.slot_reLoadTileFinished(TileInfo{10, item->mapCol(), item->mapRow(), 15}, image, TILE_SATEMAP);
    QVERIFY(!item->pixmap().isNull());
}

void TestMapGraphicsView::roadOverlayOffClearsOverlays()
{
    Fixture f;
    f.view.setRoadOverlayEnabled(true);
    QVERIFY(f.view.roadOverlayEnabled());
    f.view.getTilesPath(15, kShanghaiLat, kShanghaiLon);
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::white);
    TileItem *item = f.view.tileItemAt(40);
    // Hands the overlay over directly in place of a download, with numbers that match the item so
    // that it is accepted.
    f.view.slot_reLoadTileFinished(TileInfo{40, item->mapCol(), item->mapRow(), 15}, image, TILE_ROADMAP);
    QVERIFY(!item->roadPixmap().isNull());
    QCOMPARE(item->tileType(), TILE_ROADMAP);
    // Has to clear the overlays of items already on the map right away, without a new request for
    // tiles.
    f.view.setRoadOverlayEnabled(false);
    QVERIFY(!f.view.roadOverlayEnabled());
    QVERIFY(item->roadPixmap().isNull());
}

void TestMapGraphicsView::coldGridIsDownloadedAndShown()
{
    // One answer serves satellite and overlay requests alike, so both pictures of a tile have the
    // same colour.
    m_server.route("GET", "/appmaptile", TestHttpServer::Response::withStatus(200, tileBytes(QColor(10, 200, 30))));
    Fixture f;
    f.view.setMapProvider(MapProviderType::Amap);
    f.view.setRoadOverlayEnabled(true);
    f.show();
    // The grid is asked for only once the controller reports that it is online, so the count of
    // 162 starts from a settled state.
    QTRY_VERIFY_WITH_TIMEOUT(f.view.downloadController()->isOnline(), kWait);
    f.view.getTilesPath(15, kShanghaiLat, kShanghaiLon);
    QCOMPARE(f.view.tileItems().size(), 81);

    // A tile counts as shown only with both of its pictures, which arrive as separate downloads in
    // no fixed order.
    const auto allShown = [&] {
        for (const TileItem *item : f.view.tileItems()) {
            if (item->pixmap().isNull() || item->roadPixmap().isNull())
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allShown(), kWait);
    QCOMPARE(m_server.requestCount(), 162); // 81 satellite and 81 overlay tiles, once each
    QCOMPARE(f.view.viewport()->grab().toImage().pixelColor(100, 100), QColor(10, 200, 30));

    // Reloading the same place now comes from memory: nothing is fetched or read again.
    const quint64 reads = f.view.imageLoader()->diskReadCount();
    f.view.refreshCurrentTileLayer();
    QVERIFY(allShown());
    QCOMPARE(f.view.imageLoader()->diskReadCount(), reads);
    QCOMPARE(m_server.requestCount(), 162);
}

void TestMapGraphicsView::oversizedTilePicturesAreRefused()
{
    // The first downloads answer with a 2048 x 2048 picture of zeros (a few KiB on the wire, 16 MiB
    // decoded), the rest with ordinary tiles.
    constexpr int kBombs = 8;
    QImage zeros(2048, 2048, QImage::Format_ARGB32);
    zeros.fill(Qt::transparent);
    QByteArray bomb;
    {
        QBuffer buffer(&bomb);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(zeros.save(&buffer, "PNG"));
    }
    // Frees the 16 MiB of the decoded picture before memory is measured, so that it is not part of
    // the starting value.
    zeros = QImage();
    // Makes sure that the picture really is small on the wire, so that only its decoded size sets
    // it apart.
    QVERIFY(bomb.size() < 64 * 1024);
    QList<TestHttpServer::Response> answers;
    for (int i = 0; i < kBombs; ++i)
        answers << TestHttpServer::Response::withStatus(200, bomb);
    // The last answer in the list goes on serving the requests after it: 81 requests use the eight
    // large pictures once each and this one 73 times.
    answers << TestHttpServer::Response::withStatus(200, tileBytes(QColor(10, 200, 30)));
    m_server.route("GET", "/appmaptile", answers);

    Fixture f;
    f.view.setMapProvider(MapProviderType::Amap);
    f.show();
    QTRY_VERIFY_WITH_TIMEOUT(f.view.downloadController()->isOnline(), kWait);
    // Peak and starting value are taken after the view is shown and online, so start-up costs do
    // not count as growth.
    QVERIFY(ProcessMemory::resetPeak());
    const qint64 before = ProcessMemory::residentBytes();
    // Created just before the request so that it covers reading, downloading and refusing, and
    // leaves out the set-up above.
    GuiStallMeter stall;
    f.view.getTilesPath(15, kShanghaiLat, kShanghaiLon);

    const auto shown = [&] {
        int n = 0;
        for (const TileItem *item : f.view.tileItems())
            n += item->pixmap().isNull() ? 0 : 1;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), 81, kWait);
    // 81 requests received does not mean 81 answers handled, so this also waits until no download
    // is running and the ordinary tiles have reached their items.
    QTRY_VERIFY_WITH_TIMEOUT(shown() >= 81 - kBombs && f.view.downloadController()->runningCount() == 0, kWait);
    const qint64 grown = ProcessMemory::peakResidentBytes() - before;
    qInfo("GUI thread held at most %lld ms, peak grew %lld MiB", stall.longestMs(), grown >> 20);

    QCOMPARE(shown(), 81 - kBombs);
    for (const TileItem *item : f.view.tileItems()) {
        // A large picture scaled down or cut would still give a pixmap, so the size is checked on
        // each tile shown.
        if (!item->pixmap().isNull())
            QCOMPARE(item->pixmap().size(), QSize(256, 256));
    }
    QVERIFY2(stall.longestMs() < GuiStallMeter::kFreeThreadMs, qPrintable(QString::number(stall.longestMs()) + " ms"));
    // Ordinary tiles, decoded and as pixmaps, are a few MiB; one refused picture decoded is 16 MiB.
    QVERIFY2(grown < 64 * 1024 * 1024 + ProcessMemory::kAllocatorSlackBytes,
             qPrintable(QString::number(grown >> 20) + " MiB"));
    // Nothing of the refused pictures stays in the cache to be read again.
    const auto provider = createMapProvider(MapProviderType::Amap);
    int cached = 0;
    for (const TileItem *item : f.view.tileItems())
        cached += QFileInfo::exists(provider->tileCachePath(item->mapCol(), item->mapRow(), 15, TILE_SATEMAP)) ? 1 : 0;
    // The 73 ordinary tiles stay on disk under the names the provider gives them, and the eight
    // refused ones leave no file behind.
    QCOMPARE(cached, 81 - kBombs);
    QVERIFY(m_log.count("2048 x 2048", spdlog::level::warn) >= 1);
}

QTEST_MAIN(TestMapGraphicsView)
#include "tst_mapgraphicsview.moc"
