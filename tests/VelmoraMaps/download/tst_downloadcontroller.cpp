// The tile downloader against a local server standing in for the tile hosts: what reaches the
// cache (images only, never an error page, a partial body or a non-image), the queue limits,
// overflow by zoom level, one download per tile, reachability.
#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestNet.h"
#include "tests/VelmoraMaps/MapTestSupport.h"

#include "VelmoraMaps/download/DownloadController.h"
#include "VelmoraMaps/provider/IMapProvider.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

constexpr int kWait = 15000;
using R = TestHttpServer::Response;

using MapTestSupport::tileBytes;

// Baidu satellite tiles carry their numbers in the path, so each tile gets a route of its own.
QString baiduSatellitePath(int x, int y, int z)
{
    return QString("/it/u=x=%1;y=%2;z=%3;v=009;type=sate&fm=46&udt=20170712").arg(x).arg(y).arg(z);
}

// A tile as big as real photographs are: noise does not compress.
QByteArray noisyTileBytes()
{
    QImage image(256, 256, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random() & 0xffffffu);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class TestDownloadController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void downloadsReachTheCacheOnlyAsImages_data();
    void downloadsReachTheCacheOnlyAsImages();
    void sameTileTwiceSharesOneDownload();
    void atMostTenRunningAndTheNextOnesFollowCompletions();
    void offlineQueueKeepsEightyOnePending();
    void overflowWaitsForItsLevel();
    void reachability();
    void providerChangeKeepsQueuedRequests();
    void unbuildableRequestsAreDropped();
    void failuresAreSummedUpPerHost();
    void tileOnAFullDiskSaysWhyAndLeavesNothing();

private:
    void waitOnline(DownloadController &controller);

    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    TestHttpServer m_server;
    QString m_cacheRoot;
};

void TestDownloadController::initTestCase()
{
    qRegisterMetaType<TileInfo>("TileInfo");
    qRegisterMetaType<TILETYPE>("TILETYPE");
    QVERIFY(m_server.start());
    MapTestSupport::useLoopbackTileHosts(m_server.port());
    m_cacheRoot = QDir::homePath() + "/MapTiles";
}

void TestDownloadController::init()
{
    m_server.clearRequests();
    m_server.resetMaxInFlight();
    m_log.clear();
}

void TestDownloadController::cleanup()
{
    QDir(m_cacheRoot).removeRecursively();
}

void TestDownloadController::waitOnline(DownloadController &controller)
{
    QTRY_VERIFY_WITH_TIMEOUT(controller.isOnline(), kWait);
}

void TestDownloadController::downloadsReachTheCacheOnlyAsImages_data()
{
    QTest::addColumn<R>("response");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<int>("attempts");
    QTest::newRow("200 png") << R::withStatus(200, tileBytes(Qt::red)) << true << 1;
    QTest::newRow("200 jpeg") << R::withStatus(200, tileBytes(Qt::green, "JPG")) << true << 1;
    QTest::newRow("404 tried three times") << R::withStatus(404, "no such tile") << false << 3;
    QTest::newRow("200 that is not an image")
        << R::withStatus(200, "<html><body>quota exceeded</body></html>") << false << 1;
    QTest::newRow("200 empty body") << R::withStatus(200, QByteArray()) << false << 1;
    R dropped = R::withStatus(200, tileBytes(Qt::blue));
    dropped.dropAfterBodyBytes = 100;
    QTest::newRow("connection dropped mid-body") << dropped << false << 3;
    R slow = R::withStatus(200, tileBytes(Qt::yellow));
    slow.delayMs = 400;
    QTest::newRow("delayed answer") << slow << true << 1;
}

void TestDownloadController::downloadsReachTheCacheOnlyAsImages()
{
    QFETCH(R, response);
    QFETCH(bool, cached);
    QFETCH(int, attempts);
    m_server.route("GET", baiduSatellitePath(3, 4, 15), response);

    DownloadController controller;
    controller.start();
    waitOnline(controller);
    QSignalSpy done(&controller, &DownloadController::sign_downloadcontroller_updateTile);
    controller.slot_requestDownloadFile(7, 3, 4, 15, TILE_SATEMAP);
    QVERIFY(done.wait(kWait));

    const QString path = createMapProvider(MapProviderType::Baidu)->tileCachePath(3, 4, 15, TILE_SATEMAP);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(0).value<TileInfo>(), (TileInfo{7, 3, 4, 15}));
    QCOMPARE(done.first().at(1).toString(), path);
    QCOMPARE(done.first().at(2).value<TILETYPE>(), TILE_SATEMAP);
    QCOMPARE(controller.runningCount(), 0);
    QCOMPARE(m_server.requestCount(baiduSatellitePath(3, 4, 15)), attempts);

    // Success or not, the cache holds exactly the image or nothing, and no leftovers.
    QCOMPARE(filesUnder(m_cacheRoot), cached ? QStringList{path} : QStringList{});
    if (cached)
        QVERIFY(!QImage(path).isNull());
}

void TestDownloadController::sameTileTwiceSharesOneDownload()
{
    // Slow enough that the third request surely comes while the download runs, even on a busy
    // machine.
    R slow = R::withStatus(200, tileBytes(Qt::red));
    slow.delayMs = 1500;
    m_server.route("GET", baiduSatellitePath(5, 6, 16), slow);

    DownloadController controller;
    controller.start();
    QSignalSpy done(&controller, &DownloadController::sign_downloadcontroller_updateTile);
    // Asked while the first is still queued, and again while it runs: the view re-asks for a
    // missing tile on every load.
    controller.slot_requestDownloadFile(1, 5, 6, 16, TILE_SATEMAP);
    controller.slot_requestDownloadFile(2, 5, 6, 16, TILE_SATEMAP);
    QCOMPARE(controller.pendingRequests().size(), 1);
    waitOnline(controller);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(), 1, kWait);
    controller.slot_requestDownloadFile(3, 5, 6, 16, TILE_SATEMAP);
    QVERIFY(done.wait(kWait));

    // One download, reported once, for the grid slot that asked last.
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(0).value<TileInfo>().sceneidx, 3);
    QCOMPARE(m_server.requestCount(), 1);
    QCOMPARE(controller.runningCount(), 0);

    // Once it has ended, a new request downloads again.
    controller.slot_requestDownloadFile(4, 5, 6, 16, TILE_SATEMAP);
    QVERIFY(done.wait(kWait));
    QCOMPARE(m_server.requestCount(), 2);
}

void TestDownloadController::atMostTenRunningAndTheNextOnesFollowCompletions()
{
    R slow = R::withStatus(200, tileBytes(Qt::red));
    slow.delayMs = 300;
    m_server.route("GET", "/appmaptile", slow);

    DownloadController controller;
    controller.setMapProvider(createMapProvider(MapProviderType::Amap));
    controller.start();
    waitOnline(controller);
    QSignalSpy done(&controller, &DownloadController::sign_downloadcontroller_updateTile);
    for (int i = 0; i < 15; ++i)
        controller.slot_requestDownloadFile(i, 100 + i, 200, 15, TILE_MAP);
    QCOMPARE(controller.pendingRequests().size(), 15);

    controller.slot_timerEvent();
    QCOMPARE(controller.runningCount(), DownloadController::kMaxRunning);
    QCOMPARE(controller.pendingRequests().size(), 5);
    controller.slot_timerEvent(); // nothing ended yet: nothing more goes out
    QCOMPARE(controller.runningCount(), DownloadController::kMaxRunning);

    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 15, kWait);
    QCOMPARE(controller.runningCount(), 0);
    QVERIFY(controller.pendingRequests().isEmpty());
    QCOMPARE(m_server.requestCount(), 15);
    QVERIFY(m_server.maxInFlight() <= 8); // the lane's own limit
    for (int i = 0; i < 15; ++i)
        QVERIFY(QFileInfo::exists(createMapProvider(MapProviderType::Amap)->tileCachePath(100 + i, 200, 15, TILE_MAP)));
}

void TestDownloadController::offlineQueueKeepsEightyOnePending()
{
    DownloadController controller; // never started and never online before the event loop runs
    for (int i = 0; i < 81; ++i)
        controller.slot_requestDownloadFile(i, i, 0, 15, TILE_SATEMAP);
    controller.slot_requestDownloadFile(81, 81, 0, 16, TILE_SATEMAP);

    QCOMPARE(controller.isOnline(), false);
    QCOMPARE(controller.pendingRequests().size(), 81);
    QCOMPARE(controller.pendingRequests().first().tile.sceneidx, 1);
    QCOMPARE(controller.pendingRequests().last().tile.sceneidx, 81);
    // The oldest one moved to the overflow list of the level just asked for, not its own.
    QCOMPARE(controller.overflowRequests(16).size(), 1);
    QCOMPARE(controller.overflowRequests(16).first().tile.sceneidx, 0);
    QCOMPARE(controller.overflowRequests(15).size(), 0);
    QCOMPARE(controller.currentLevel(), 16);
    const RequestsClass first = controller.overflowRequests(16).first();
    QCOMPARE(first.url, createMapProvider(MapProviderType::Baidu)->tileUrl(0, 0, 15, TILE_SATEMAP));
    QCOMPARE(first.filePath, createMapProvider(MapProviderType::Baidu)->tileCachePath(0, 0, 15, TILE_SATEMAP));
    QVERIFY(QFileInfo(QFileInfo(first.filePath).absolutePath()).isDir());

    // Asked for again, a parked tile goes back through the pending queue rather than wait in a
    // list of a level it does not belong to; the same tile is still queued once.
    controller.slot_requestDownloadFile(100, 0, 0, 15, TILE_SATEMAP);
    QVERIFY(controller.overflowRequests(16).isEmpty());
    QCOMPARE(controller.pendingRequests().size(), 81);
    QCOMPARE(controller.pendingRequests().last().tile.sceneidx, 100);
    QCOMPARE(controller.overflowRequests(15).size(), 1);
    QCOMPARE(controller.overflowRequests(15).first().tile.sceneidx, 1);
    QCOMPARE(controller.currentLevel(), 15);
}

void TestDownloadController::overflowWaitsForItsLevel()
{
    m_server.route("GET", "/appmaptile", R::withStatus(200, tileBytes(Qt::red)));
    DownloadController controller;
    controller.setMapProvider(createMapProvider(MapProviderType::Amap));
    controller.start();
    QSignalSpy done(&controller, &DownloadController::sign_downloadcontroller_updateTile);

    // 90 tiles of level 15 push 9 into level 15's overflow; one tile of level 16 pushes one more
    // into level 16's, and makes 16 the current level.
    for (int i = 0; i < 90; ++i)
        controller.slot_requestDownloadFile(i, i, 1, 15, TILE_MAP);
    controller.slot_requestDownloadFile(90, 0, 1, 16, TILE_MAP);
    QCOMPARE(controller.overflowRequests(15).size(), 9);
    QCOMPARE(controller.overflowRequests(16).size(), 1);

    waitOnline(controller);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 82, kWait);
    controller.slot_timerEvent();
    QCoreApplication::processEvents();
    QCOMPARE(done.size(), 82);
    QCOMPARE(controller.overflowRequests(15).size(), 9);

    // Back at level 15 its overflow drains, from the front.
    controller.slot_requestDownloadFile(91, 200, 1, 15, TILE_MAP);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 92, kWait);
    QVERIFY(controller.overflowRequests(15).isEmpty());
    QCOMPARE(m_server.requestCount(), 92);
}

void TestDownloadController::reachability()
{
    DownloadController controller;
    waitOnline(controller);

    QHostInfo failed;
    failed.setError(QHostInfo::HostNotFound);
    controller.handleNetworkReachableChanged(QNetworkInformation::Reachability::Disconnected);
    QCOMPARE(controller.isOnline(), false);
    controller.onLookupHost(failed);
    QCOMPARE(controller.isOnline(), false);

    // Offline, a pass looks the host up again instead of dispatching.
    controller.slot_requestDownloadFile(0, 1, 1, 15, TILE_SATEMAP);
    controller.slot_timerEvent();
    QCOMPARE(controller.runningCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(controller.isOnline(), kWait);

    for (const auto r : {QNetworkInformation::Reachability::Unknown, QNetworkInformation::Reachability::Local,
                         QNetworkInformation::Reachability::Site}) {
        controller.handleNetworkReachableChanged(QNetworkInformation::Reachability::Online);
        QCOMPARE(controller.isOnline(), true);
        controller.handleNetworkReachableChanged(r);
        QCOMPARE(controller.isOnline(), false);
    }
}

void TestDownloadController::providerChangeKeepsQueuedRequests()
{
    DownloadController controller;
    controller.slot_requestDownloadFile(0, 10, 20, 15, TILE_MAP);
    const RequestsClass queued = controller.pendingRequests().first();
    QVERIFY(queued.url.contains("/onlinelabel/"));

    m_log.clear();
    controller.setMapProvider(nullptr);
    QVERIFY(m_log.texts().isEmpty());
    controller.setMapProvider(createMapProvider(MapProviderType::Amap));
    QCOMPARE(m_log.count("<DownloadController> map provider updated to: 高德地图", spdlog::level::info), 1);
    QCOMPARE(controller.pendingRequests().first().url, queued.url);
    QCOMPARE(controller.pendingRequests().first().filePath, queued.filePath);
    controller.slot_requestDownloadFile(1, 10, 20, 15, TILE_MAP);
    QVERIFY(controller.pendingRequests().last().url.contains("/appmaptile?"));
}

void TestDownloadController::unbuildableRequestsAreDropped()
{
    DownloadController controller;
    controller.slot_requestDownloadFile(0, 10, 20, 15, static_cast<TILETYPE>(3));
    QVERIFY(controller.pendingRequests().isEmpty());
    QCOMPARE(
        m_log.count("<DownloadController> failed to build URL or file path for tile (10, 20, 15)", spdlog::level::warn),
        1);
}

void TestDownloadController::failuresAreSummedUpPerHost()
{
    // Satellite tiles from a host nobody listens on, street tiles from one that has none (404).
    MapTileHosts hosts = MapTileHosts::current();
    const QString unreachable = QStringLiteral("127.0.0.1:%1").arg(TestNet::freeTcpPort());
    const QString answering = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
    hosts.baiduSatellite = unreachable;
    MapTileHosts::setCurrent(hosts);
    constexpr int kIntervalMs = 1000;

    const QRegularExpression summary(QStringLiteral(
        R"(^<DownloadController> (\d+) tile download\(s\) from (\S+) failed since the last report, last: http status (\d+))"));
    // Failures reported per host, and in how many lines.
    auto reported = [this, &summary](QMap<QString, int> *lines) {
        QMap<QString, int> counts;
        for (const QString &text : m_log.matching(QStringLiteral("failed since the last report"))) {
            const QRegularExpressionMatch match = summary.match(text);
            if (!match.hasMatch())
                continue;
            counts[match.captured(2)] += match.captured(1).toInt();
            if (lines)
                (*lines)[match.captured(2)] += 1;
        }
        return counts;
    };

    QMap<QString, int> failed;
    qint64 elapsed = 0;
    {
        DownloadController controller;
        controller.setFailureReportIntervalMs(kIntervalMs);
        controller.start();
        waitOnline(controller);
        QSignalSpy done(&controller, &DownloadController::sign_downloadcontroller_updateTile);
        QElapsedTimer clock;
        clock.start();
        // The view asks again for every missing tile at every look: a steady stream of failures.
        for (int x = 0; clock.elapsed() < 3 * kIntervalMs; ++x) {
            controller.slot_requestDownloadFile(x, 100 + x, 200, 15, TILE_SATEMAP);
            controller.slot_requestDownloadFile(x, 100 + x, 200, 15, TILE_MAP);
            failed[unreachable] += 1;
            failed[answering] += 1;
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2 * (x + 1), kWait);
        }
        elapsed = clock.elapsed();
        // What failed after the last report still gets its line once the interval is up.
        QTRY_COMPARE_WITH_TIMEOUT(reported(nullptr), failed, kWait);
    }
    MapTestSupport::useLoopbackTileHosts(m_server.port());

    QMap<QString, int> lines;
    reported(&lines);
    for (const QString &host : {unreachable, answering})
        QVERIFY2(lines.value(host) <= elapsed / kIntervalMs + 2,
                 qPrintable(host + ": " + QString::number(lines.value(host))));
    for (const QString &text : m_log.matching(QStringLiteral("failed since the last report")))
        QVERIFY2(text.contains(QLatin1String("last: http status ") + (text.contains(unreachable) ? "0" : "404")),
                 qPrintable(text));
    // Nothing per request reaches a log that keeps debug lines.
    for (const LogCapture::Line &line : m_log.lines()) {
        const QString text = QString::fromStdString(line.text);
        QVERIFY2(line.level < spdlog::level::debug || !text.contains(QLatin1String("request")), qPrintable(text));
    }
}

void TestDownloadController::tileOnAFullDiskSaysWhyAndLeavesNothing()
{
    const QByteArray tile = noisyTileBytes();
    QVERIFY(tile.size() > 64 * 1024);
    m_server.route("GET", baiduSatellitePath(5, 6, 15), R::withStatus(200, tile));
    const QString path = createMapProvider(MapProviderType::Baidu)->tileCachePath(5, 6, 15, TILE_SATEMAP);
    // The tile's folder on a disk with room for a part of it.
    SmallTmpfs disk(QFileInfo(path).absolutePath(), 32 * 1024);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));

    DownloadController controller;
    controller.start();
    waitOnline(controller);
    QSignalSpy done(&controller, &DownloadController::sign_downloadcontroller_updateTile);
    controller.slot_requestDownloadFile(7, 5, 6, 15, TILE_SATEMAP);
    QVERIFY(done.wait(kWait));

    QCOMPARE(filesUnder(disk.path()), QStringList{});
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QStringList said = m_log.matching(QStringLiteral("error: "));
    QVERIFY2(!said.isEmpty(), qPrintable(m_log.texts().join(QLatin1Char('\n'))));
    for (const QString &line : said)
        QVERIFY2(line.contains(reason), qPrintable(line));
}

QTEST_MAIN(TestDownloadController)
#include "tst_downloadcontroller.moc"
