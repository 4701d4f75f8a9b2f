// The image loader over a prepared cache folder: reading order, memory before disk, the bound
// of the memory cache, missing and broken files, the road overlay and finished downloads.
#include "tests/support/FifoWatchdog.h"
#include "tests/support/LogCapture.h"

#include "VelmoraMaps/provider/IMapProvider.h"
#include "VelmoraMaps/tile/ImageLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Creates the parent folder first, because QImage::save does not. The format argument decides the
// encoding and not the path's ending, so a JPEG can be stored under a .png name.
bool writeImage(const QString &path, const QColor &color, const char *format = "PNG")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(color);
    return image.save(path, format);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Comparing the written count with the size makes a short write fail too, and the && keeps
    // write() from running on a file that did not open.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A column-major grid like the map view's: cols x rows tiles around (100, 200) at zoom 15.
struct Grid
{
    QStringList paths;
    QStringList roadPaths;
    QList<int> keys;

    // Columns form the outer loop, so tile (c, r) has index c * rows + r, and y falls as r grows.
    // In a 3 x 3 grid index 4 is c = 1, r = 1, which gives x = 101 and y = 199. keys takes three
    // numbers per tile (zoom, x, y), so tile i starts at 3 * i. Only names are built here; the
    // tests decide which files exist.
    Grid(const QString &root, int cols, int rows)
    {
        for (int c = 0; c < cols; ++c) {
            for (int r = 0; r < rows; ++r) {
                const int x = 100 + c;
                const int y = 200 - r;
                paths << QString("%1/base/%2_%3.png").arg(root).arg(x).arg(y);
                roadPaths << QString("%1/road/%2_%3.png").arg(root).arg(x).arg(y);
                keys << 15 << x << y;
            }
        }
    }
};

// Relies on argument 0 of the recorded signal being the tile index; the result keeps the order in
// which the signals were emitted.
QList<int> firstColumn(const QSignalSpy &spy)
{
    QList<int> values;
    for (const auto &args : spy)
        values << args.at(0).toInt();
    return values;
}

} // namespace

class TestImageLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readingOrderStartsAtTheGridCentre_data();
    void readingOrderStartsAtTheGridCentre();
    void answersEveryTileAndAsksForMissingOnes();
    void memoryBeforeDisk();
    void memoryCacheIsBounded();
    void roadOverlayOnlyOverSatellite_data();
    void roadOverlayOnlyOverSatellite();
    void overlayArrivesAfterItsDownload();
    void finishedDownloadThatDoesNotDecodeIsRemoved();
    void pictureOfAnotherSizeIsRefused_data();
    void pictureOfAnotherSizeIsRefused();
    void cacheFileNotReadUnlessPlainAndSmall_data();
    void cacheFileNotReadUnlessPlainAndSmall();
    void nullProviderIsIgnored();

private:
    // Lives as long as the test object, so messages pile up over the test functions until init()
    // clears them.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
    // Replacing the pointer in init() destroys the previous folder together with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and again before each data row, so each one starts
// with an empty cache folder and with log counts at zero.
void TestImageLoader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log.clear();
}

void TestImageLoader::readingOrderStartsAtTheGridCentre_data()
{
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("firstFive");
    // The centre is 4 * 9 + 4 = 40. Its four neighbours are equally far away, so the row also
    // fixes how ties are broken: next column (49), next row (41), previous row (39), previous
    // column (31).
    QTest::newRow("9 x 9") << 9 << 9 << QList<int>{40, 49, 41, 39, 31};
    // Grid index = column * 9 + row: the centre is column 8, row 4.
    QTest::newRow("17 x 9 by its own rows and columns") << 17 << 9 << QList<int>{76, 85, 77, 75, 67};
}

// The folder holds no pictures, yet each tile still gets a read signal. The signals are counted
// right after requestTiles without running an event loop, so they must be emitted inside the call.
void TestImageLoader::readingOrderStartsAtTheGridCentre()
{
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(QList<int>, firstFive);
    const Grid grid(m_dir->path(), cols, rows);
    ImageLoader loader(256, 256);
    QSignalSpy read(&loader, &ImageLoader::sign_readFinished);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_SATEMAP, rows);
    QCOMPARE(read.size(), cols * rows);
    const QList<int> order = firstColumn(read);
    QCOMPARE(order.mid(0, 5), firstFive);
    // Every tile once, nearest first: the distance never shrinks along the order.
    QCOMPARE(QSet<int>(order.begin(), order.end()).size(), cols * rows);
    // Starts below any squared distance, so the centre tile with distance 0 passes the first
    // comparison.
    int last = -1;
    for (const int i : order) {
        // Undoes index = column * rows + row. In the 17 x 9 grid index 85 is row 4, column 9, so
        // dr = 0, dc = 1 and the squared distance is 1.
        const int dr = i % rows - rows / 2;
        const int dc = i / rows - cols / 2;
        QVERIFY(dr * dr + dc * dc >= last);
        last = dr * dr + dc * dc;
    }
    // Without the grid's height the loader finds it in the keys.
    QSignalSpy again(&loader, &ImageLoader::sign_readFinished);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_SATEMAP);
    QCOMPARE(firstColumn(again), order);
}

// Tile 4 is a PNG, tile 0 a JPEG under a .png name, tile 1 holds text, and the other six have no
// file. All nine are answered, seven of them with a null image.
void TestImageLoader::answersEveryTileAndAsksForMissingOnes()
{
    const Grid grid(m_dir->path(), 3, 3);
    QVERIFY(writeImage(grid.paths.at(4), Qt::red));
    QVERIFY(writeImage(grid.paths.at(0), Qt::green, "JPG")); // detected from the file, whatever its name
    QVERIFY(writeBytes(grid.paths.at(1), "<html>not a tile</html>"));

    ImageLoader loader(256, 256);
    QSignalSpy read(&loader, &ImageLoader::sign_readFinished);
    QSignalSpy download(&loader, &ImageLoader::sign_notify2DownloadOnLine);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_SATEMAP, 3);

    QCOMPARE(read.size(), 9);
    QCOMPARE(read.first().at(0).toInt(), 4);
    for (const auto &args : std::as_const(read)) {
        const int index = args.at(0).toInt();
        // Ties x and y in the signal to the index: for index 4 these are keys 13 and 14, that is
        // 101 and 199.
        QCOMPARE(args.at(1).toInt(), grid.keys.at(3 * index + 1));
        QCOMPARE(args.at(2).toInt(), grid.keys.at(3 * index + 2));
        const QImage image = args.at(3).value<QImage>();
        QCOMPARE(image.isNull(), index != 4 && index != 0);
        QCOMPARE(args.at(4).value<TILETYPE>(), TILE_SATEMAP);
    }
    // An exact colour can be asked of tile 4 because PNG is lossless; the JPEG tile is only
    // checked for not being null.
    QCOMPARE(read.first().at(3).value<QImage>().pixelColor(100, 100), QColor(Qt::red));

    // Missing and undecodable tiles are asked for, with their zoom level.
    QCOMPARE(download.size(), 7);
    QSet<int> asked;
    for (const auto &args : std::as_const(download)) {
        asked << args.at(0).toInt();
        QCOMPARE(args.at(3).toInt(), 15);
        QCOMPARE(args.at(4).value<TILETYPE>(), TILE_SATEMAP);
    }
    QVERIFY(asked.contains(1));
    QVERIFY(!asked.contains(0) && !asked.contains(4));
    QVERIFY(m_log.matching("sign_").isEmpty());
}

void TestImageLoader::memoryBeforeDisk()
{
    const Grid grid(m_dir->path(), 3, 3);
    for (const QString &path : grid.paths)
        QVERIFY(writeImage(path, Qt::blue));
    ImageLoader loader(256, 256);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_MAP, 3);
    QCOMPARE(loader.diskReadCount(), 9u);

    // Files gone: a reload after a pan still shows every tile, without touching the disk.
    QVERIFY(QDir(m_dir->path() + "/base").removeRecursively());
    // The spies are attached after the first round, so its nine signals are not counted here.
    QSignalSpy read(&loader, &ImageLoader::sign_readFinished);
    QSignalSpy download(&loader, &ImageLoader::sign_notify2DownloadOnLine);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_MAP, 3);
    QCOMPARE(read.size(), 9);
    for (const auto &args : std::as_const(read))
        QVERIFY(!args.at(3).value<QImage>().isNull());
    QCOMPARE(download.size(), 0);
    // The counter adds up over the loader's life, so a value still at 9 means the second round
    // read nothing from disk.
    QCOMPARE(loader.diskReadCount(), 9u);
}

void TestImageLoader::memoryCacheIsBounded()
{
    const Grid grid(m_dir->path(), 3, 3);
    for (const QString &path : grid.paths)
        QVERIFY(writeImage(path, Qt::blue));
    ImageLoader loader(256, 256);
    QCOMPARE(loader.memoryCacheLimit(), ImageLoader::kDefaultMemoryCacheBytes);
    // One decoded tile takes 256 * 256 * 4 = 262144 bytes, so the limit set next has room for
    // exactly four.
    const qint64 tileBytes = QImage(256, 256, QImage::Format_ARGB32).sizeInBytes();
    loader.setMemoryCacheLimit(4 * tileBytes);

    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_MAP, 3);
    QCOMPARE(loader.cachedImageCount(), 4);
    QCOMPARE(loader.diskReadCount(), 9u);

    // The tiles read last stay in memory; the first ones were pushed out and come from the disk.
    const QList<int> order = ImageLoader::readingOrder(9, 3);
    // Sends a request of one tile with its own three keys. The tile then has index 0 in that
    // request whatever its place in the grid, so a memory hit cannot depend on the grid index.
    const auto readOne = [&](int index) {
        loader.requestTiles({grid.paths.at(index)}, {grid.roadPaths.at(index)}, grid.keys.mid(3 * index, 3), TILE_MAP,
                            1);
    };
    // The order of these two reads matters: the tile read last must still be in memory, while
    // reading the first one from disk pushes another tile out and leaves the count at 4.
    readOne(order.last());
    QCOMPARE(loader.diskReadCount(), 9u);
    readOne(order.first());
    QCOMPARE(loader.diskReadCount(), 10u);
    QCOMPARE(loader.cachedImageCount(), 4);
}

void TestImageLoader::roadOverlayOnlyOverSatellite_data()
{
    QTest::addColumn<bool>("overlay");
    QTest::addColumn<int>("mapType");
    QTest::addColumn<int>("overlayReads");
    QTest::newRow("satellite with overlay") << true << int(TILE_SATEMAP) << 4;
    QTest::newRow("street map with overlay on") << true << int(TILE_MAP) << 0;
    QTest::newRow("satellite, overlay off") << false << int(TILE_SATEMAP) << 0;
}

// Base and road files exist for all four tiles, so when no overlay signal comes the loader did not
// look for one, rather than finding no file.
void TestImageLoader::roadOverlayOnlyOverSatellite()
{
    QFETCH(bool, overlay);
    QFETCH(int, mapType);
    QFETCH(int, overlayReads);
    const Grid grid(m_dir->path(), 2, 2);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(writeImage(grid.paths.at(i), Qt::blue));
        QVERIFY(writeImage(grid.roadPaths.at(i), QColor(255, 255, 255, 128)));
    }
    ImageLoader loader(256, 256);
    loader.setRoadOverlayEnabled(overlay);
    QSignalSpy read(&loader, &ImageLoader::sign_readFinished);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, static_cast<TILETYPE>(mapType), 2);
    int roads = 0;
    // Matches no tile index, so an overlay signal that came before any base tile would fail the
    // comparison below.
    int previous = -1;
    for (const auto &args : std::as_const(read)) {
        if (args.at(4).value<TILETYPE>() == TILE_ROADMAP) {
            ++roads;
            QCOMPARE(args.at(0).toInt(), previous); // right after its own base tile
            // The half-transparent alpha has to survive decoding, or the overlay would hide the
            // base tile under it.
            QCOMPARE(args.at(3).value<QImage>().pixelColor(5, 5).alpha(), 128);
        }
        previous = args.at(0).toInt();
    }
    QCOMPARE(roads, overlayReads);
    QCOMPARE(read.size(), 4 + overlayReads);
}

void TestImageLoader::overlayArrivesAfterItsDownload()
{
    const Grid grid(m_dir->path(), 1, 1);
    QVERIFY(writeImage(grid.paths.at(0), Qt::blue));
    ImageLoader loader(256, 256);
    loader.setRoadOverlayEnabled(true);
    QSignalSpy read(&loader, &ImageLoader::sign_readFinished);
    QSignalSpy download(&loader, &ImageLoader::sign_notify2DownloadOnLine);
    QSignalSpy reloaded(&loader, &ImageLoader::sign_reLoadImageFinished);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_SATEMAP, 1);

    // A missing overlay is still answered, with a null image of type TILE_ROADMAP, and it causes
    // the only download request because the base tile was found.
    QCOMPARE(read.size(), 2);
    QVERIFY(!read.at(0).at(3).value<QImage>().isNull());
    QVERIFY(read.at(1).at(3).value<QImage>().isNull());
    QCOMPARE(read.at(1).at(4).value<TILETYPE>(), TILE_ROADMAP);
    QCOMPARE(download.size(), 1);
    QCOMPARE(download.first().at(4).value<TILETYPE>(), TILE_ROADMAP);

    // The download finished: the loader reads the file once, off the GUI thread, and hands the
    // image over.
    QVERIFY(writeImage(grid.roadPaths.at(0), QColor(255, 255, 0, 200)));
    // The fields are index, x, y and zoom, the same numbers that Grid gives its single tile.
    const TileInfo tile{0, 100, 200, 15};
    loader.slot_imagereader_updateTileImage(tile, grid.roadPaths.at(0), TILE_ROADMAP);
    // wait() only sees a signal emitted after it starts, so this also proves that the slot
    // returned before the image was delivered through the event loop.
    QVERIFY(reloaded.wait());
    QCOMPARE(reloaded.size(), 1);
    QCOMPARE(reloaded.first().at(0).value<TileInfo>(), tile);
    QCOMPARE(reloaded.first().at(1).value<QImage>().pixelColor(3, 3), QColor(255, 255, 0, 200));
    QCOMPARE(reloaded.first().at(2).value<TILETYPE>(), TILE_ROADMAP);

    // From now on the overlay comes from memory.
    const quint64 reads = loader.diskReadCount();
    // Cleared so that positions 0 and 1 below belong to the new request and not to the first one.
    read.clear();
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_SATEMAP, 1);
    QCOMPARE(read.size(), 2);
    QVERIFY(!read.at(1).at(3).value<QImage>().isNull());
    QCOMPARE(loader.diskReadCount(), reads);
}

void TestImageLoader::finishedDownloadThatDoesNotDecodeIsRemoved()
{
    const QString path = m_dir->path() + "/base/1_2.png";
    // The eight-byte PNG signature followed by junk: the file looks like a PNG at its start but
    // has no valid header after it.
    QVERIFY(writeBytes(path, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x')));
    ImageLoader loader(256, 256);
    QSignalSpy reloaded(&loader, &ImageLoader::sign_reLoadImageFinished);
    loader.slot_imagereader_updateTileImage(TileInfo{0, 1, 2, 15}, path, TILE_SATEMAP);
    // Decoding happens after the slot has returned, so the log is polled. The existence check that
    // follows relies on the file being gone by the time the message appears.
    QTRY_COMPARE(m_log.count("<ImageLoader> downloaded tile does not decode, removed", spdlog::level::warn), 1);
    QVERIFY(!QFileInfo::exists(path));
    // Gives a queued signal the chance to arrive before the count is checked; without it a late
    // delivery would go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(reloaded.size(), 0);

    // A failed download left no file at all: nothing to do.
    loader.slot_imagereader_updateTileImage(TileInfo{0, 1, 2, 15}, path, TILE_SATEMAP);
    QCOMPARE(reloaded.size(), 0);
}

void TestImageLoader::pictureOfAnotherSizeIsRefused_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("type");
    QTest::newRow("2048 x 2048 satellite") << QSize(2048, 2048) << int(TILE_SATEMAP);
    QTest::newRow("2048 x 2048 road overlay") << QSize(2048, 2048) << int(TILE_ROADMAP);
    QTest::newRow("one pixel short") << QSize(256, 255) << int(TILE_SATEMAP);
    // 1 * 65535 pixels is one fewer than the 65536 of a real tile, so a bound on the number of
    // pixels alone would let this picture through.
    QTest::newRow("a tall strip") << QSize(1, 65535) << int(TILE_SATEMAP);
}

// The same file goes through two stages: first it is found in the cache by requestTiles, then it
// is handed over as a finished download. Only the second stage is expected to delete it.
void TestImageLoader::pictureOfAnotherSizeIsRefused()
{
    // Found in the cache and left by a download alike: refused from its header, never decoded.
    QFETCH(QSize, size);
    QFETCH(int, type);
    const TILETYPE tileType = static_cast<TILETYPE>(type);
    const Grid grid(m_dir->path(), 1, 1);
    const QString path = tileType == TILE_ROADMAP ? grid.roadPaths.at(0) : grid.paths.at(0);
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(picture.save(path, "PNG"));
    // With a good base tile beside it the overlay is the only picture refused, which keeps the
    // number of download requests at one.
    if (tileType == TILE_ROADMAP)
        QVERIFY(writeImage(grid.paths.at(0), Qt::blue));

    ImageLoader loader(256, 256);
    loader.setRoadOverlayEnabled(tileType == TILE_ROADMAP);
    QSignalSpy read(&loader, &ImageLoader::sign_readFinished);
    QSignalSpy download(&loader, &ImageLoader::sign_notify2DownloadOnLine);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_SATEMAP, 1);
    // An overlay row yields two read signals, base and road, so the one for the tested type is
    // searched for instead of taking a fixed position.
    const auto refusedRead = std::find_if(read.cbegin(), read.cend(), [&](const QList<QVariant> &args) {
        return args.at(4).value<TILETYPE>() == tileType;
    });
    QVERIFY(refusedRead != read.cend());
    QVERIFY(refusedRead->at(3).value<QImage>().isNull());
    // As a file that does not decode: a fresh download is asked for.
    QCOMPARE(download.size(), 1);
    QCOMPARE(download.first().at(4).value<TILETYPE>(), tileType);
    const QString sizeText = QString("a %1 x %2 px picture, not 256 x 256").arg(size.width()).arg(size.height());
    QCOMPARE(m_log.count("cached tile picture(s) refused since the last report", spdlog::level::warn), 1);
    QCOMPARE(m_log.count(sizeText, spdlog::level::warn), 1);

    QSignalSpy reloaded(&loader, &ImageLoader::sign_reLoadImageFinished);
    // Needs the file to be still there after the first stage, since the message below quotes the
    // size read from it.
    loader.slot_imagereader_updateTileImage(TileInfo{0, 100, 200, 15}, path, tileType);
    QTRY_COMPARE(m_log.count("<ImageLoader> downloaded tile is " + sizeText, spdlog::level::warn), 1);
    QVERIFY(!QFileInfo::exists(path));
    QCoreApplication::processEvents();
    QCOMPARE(reloaded.size(), 0);
}

void TestImageLoader::cacheFileNotReadUnlessPlainAndSmall_data()
{
    QTest::addColumn<bool>("fifo");
    // Each reason completes the text "is ..." that the last check of the test looks for in the
    // log.
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << true << "not a regular file";
    QTest::newRow("past the cap") << false << "file too large";
}

void TestImageLoader::cacheFileNotReadUnlessPlainAndSmall()
{
    // A FIFO at a cache path would hold the GUI thread until something writes to it.
    QFETCH(bool, fifo);
    QFETCH(QString, reason);
    const Grid grid(m_dir->path(), 1, 1);
    const QString path = grid.paths.at(0);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (fifo) {
        QVERIFY(FifoWatchdog::make(path));
    } else {
        QVERIFY(writeImage(path, Qt::blue));
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        // The PNG in front of these zeros is complete, so the file is refused for its length of
        // over 2 MiB and not because its content is damaged.
        QVERIFY(f.write(QByteArray(2 * 1024 * 1024, '\0')) > 0);
    }
    // Has to exist before requestTiles, which reads on this thread: if the call blocked, no later
    // line could start a watchdog.
    FifoWatchdog watchdog(path, std::chrono::seconds(3));

    ImageLoader loader(256, 256);
    QSignalSpy read(&loader, &ImageLoader::sign_readFinished);
    QSignalSpy download(&loader, &ImageLoader::sign_notify2DownloadOnLine);
    loader.requestTiles(grid.paths, grid.roadPaths, grid.keys, TILE_SATEMAP, 1);
    QVERIFY(!watchdog.fired());
    // A file that is not read is answered like a missing one: a null image and one download
    // request.
    QCOMPARE(read.size(), 1);
    QVERIFY(read.first().at(3).value<QImage>().isNull());
    QCOMPARE(download.size(), 1);
    QCOMPARE(m_log.count("is " + reason, spdlog::level::warn), 1);
}

void TestImageLoader::nullProviderIsIgnored()
{
    ImageLoader loader(256, 256);
    const auto before = loader.mapProvider();
    QVERIFY(before);
    // Constructing the loader may log, and the check below wants an empty log after the null call
    // alone.
    m_log.clear();
    loader.setMapProvider(nullptr);
    QCOMPARE(loader.mapProvider(), before);
    QVERIFY(m_log.texts().isEmpty());
    // The counterpart to the null call: a real provider is taken over and reported.
    loader.setMapProvider(createMapProvider(MapProviderType::Amap));
    QCOMPARE(m_log.count("<ImageLoader> map provider updated to: 高德地图", spdlog::level::info), 1);
}

// Supplies the application object whose event loop the waiting checks need. The moc file is
// included below it because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestImageLoader)
#include "tst_imageloader.moc"
