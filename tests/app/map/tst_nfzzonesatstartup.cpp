// The no-fly-zone cache on the map right after start-up: the cache file is there before the
// station starts, the map canvas exists before the cache is loaded (as in the station, where the
// main window is shown first), and the zone shows on screen without a pan or a zoom.
#include "tests/app/AppTestMain.h"

#include "app/map/MapCanvasWidget.h"

#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraMaps/nfz/NfzMapOverlay.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"
#include "VelmoraMaps/view/MapGraphicsView.h"

#include <QDir>
#include <QFile>
#include <QGraphicsPolygonItem>

namespace {

constexpr int kWaitMs = 30000;
constexpr qint64 kZoneId = 42;
// Where the canvas opens; the zone is a square of about 110 m around it.
constexpr double kLat = 30.5928;
constexpr double kLon = 114.3055;
constexpr double kHalf = 0.0005;

bool writeCache()
{
    const QString folder = OskSettings::getInstance()->appCachePath();
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("nfz_cache.json")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString geometry = QStringLiteral("[[%1,%2],[%3,%2],[%3,%4],[%1,%4]]")
                                 .arg(kLon - kHalf, 0, 'f', 6)
                                 .arg(kLat - kHalf, 0, 'f', 6)
                                 .arg(kLon + kHalf, 0, 'f', 6)
                                 .arg(kLat + kHalf, 0, 'f', 6);
    file.write(QStringLiteral(R"([{"id":%1,"name":"start-up zone","color":"#FF0000","geometry":"%2"}])")
                   .arg(kZoneId)
                   .arg(geometry)
                   .toUtf8());
    return true;
}

} // namespace

class TestNfzZonesAtStartup : public QObject
{
    Q_OBJECT

private slots:
    void cachedZoneDrawnWithoutAPan();
};

void TestNfzZonesAtStartup::cachedZoneDrawnWithoutAPan()
{
    const auto store = oskApp()->appCtrler()->nfzZoneManager();
    QVERIFY(store);
    MapCanvasWidget canvas;
    // The load the controller posted at start-up has not run yet.
    QCOMPARE(store->zoneCount(), quint64(0));
    canvas.resize(1000, 700);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_COMPARE_WITH_TIMEOUT(store->zoneCount(), quint64(1), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(canvas.nfzOverlay()->zoneItems().contains(kZoneId), kWaitMs);

    // On screen where the map shows the zone's middle: tinted red; 300 pixels beside it: not.
    auto *view = canvas.findChild<MapGraphicsView *>();
    QVERIFY(view);
    QPointF scene;
    view->getScenePtFromGPS(kLat, kLon, &scene);
    const QPoint middle = view->mapFromScene(scene);
    const QPoint beside = middle + QPoint(300, 0);
    QVERIFY(view->viewport()->rect().contains(middle));
    QVERIFY(view->viewport()->rect().contains(beside));
    const QImage shot = view->viewport()->grab().toImage();
    const QColor inside = shot.pixelColor(middle);
    const QColor outside = shot.pixelColor(beside);
    QVERIFY2(inside.red() > outside.red() + 10 && inside.red() > inside.green() + 10,
             qPrintable(QStringLiteral("inside %1, outside %2").arg(inside.name(), outside.name())));
}

int main(int argc, char *argv[])
{
    AppTest::StartHooks hooks;
    hooks.beforeController = [] { return writeCache(); };
    return AppTest::runAppTest<TestNfzZonesAtStartup>(argc, argv, __FILE__, hooks);
}

#include "tst_nfzzonesatstartup.moc"
