// Zone sync against a local backend: replies good and bad, the progress a listener sees, the cache
// file and the store left alone on every failure, a second start while one runs, a controller that
// goes while its writer runs; and the local import with its checks and size cap.
#include "tests/support/GuiStallMeter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/TestHttpServer.h"

#include "VelmoraCore/nfz/NfzSyncController.h"
#include "VelmoraHttp/VelmoraHttp.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

// Milliseconds, as an upper bound. The waits return as soon as their signal or condition comes, so
// a passing run does not spend this time.
constexpr int kWait = 20000;
// Only a guard against a hang: what the big import checks is the GUI thread's stalls, and reading
// 30 MB of zones takes half a minute in the sanitizer build on a loaded machine.
constexpr int kBigImportWait = 120000;
const QString kPath = QStringLiteral("/no-fly-zone/sync");
// One circle with id 77, which init() puts into both the cache file and the store. kNewData has no
// zone 77, so finding it later proves that nothing was replaced.
const QByteArray kOldCache = R"([{"id":77,"name":"old","shape":0,"lat":30.0,"lng":120.0,"radius":500.0}])";
// Compact, keys in byte order: what the cache receives of a reply's data.
const QByteArray kNewData = QByteArray(R"([{"color":"#00FF00","geometry":"[[120.1,30.1],[120.2,30.1],[120.2,30.2]]",)")
                            + R"("id":1,"name":"禁飞区"},{"id":2,"lat":31.0,"lng":121.0,"radius":100.0,"shape":0}])";

using Phases = QList<QPair<int, int>>; // (percent, phase)

// A file that cannot be opened gives a marker instead of an empty array, so a comparison can tell
// a missing file from one that was emptied.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The QFile closes on return, so the bytes are flushed before the caller opens the same path
// again.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Turns the recorded signals into one list, so a single comparison covers the values, their order
// and any signal too many.
Phases phasesOf(const QSignalSpy &spy)
{
    Phases phases;
    for (const QList<QVariant> &args : spy)
        phases.append({args.at(0).toInt(), args.at(1).toInt()});
    return phases;
}

} // namespace

// QtTest runs each private slot as a test, apart from the set-up and clean-up slots and the _data
// slots, which supply rows. init() and cleanup() run around each row, so folder, cache file and
// store are new every time, while the server and the HTTP client live for the whole run.
class TestNfzSyncController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fullSync_data();
    void fullSync();
    void secondStartWhileRunning();
    void noBackendClient();
    void controllerGoesWhileTheWriterRuns();
    void cacheNotWritable_data();
    void cacheNotWritable();
    void localImport_data();
    void localImport();
    void importSizeCap();
    void deepGeometryInAReply();
    void bigImportLeavesTheGuiThreadFree();

private:
    std::unique_ptr<NfzSyncController> controller(const QString &cachePath);

    // init() clears the recorded requests and not the routes, so a test that expects a reply sets
    // its own route before it starts a sync.
    TestHttpServer m_server;
    std::shared_ptr<VelmoraHttp> m_http;
    // Shared with the controllers under test. A reload by the controller is therefore visible
    // here, and so is the lack of one.
    std::shared_ptr<NfzZoneManager> m_store;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cachePath;
    // Captures from trace level up because secondStartWhileRunning() counts a debug line; a higher
    // level would lose it.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
};

// The server has to run before the client is built, since the client takes its base URL from it.
void TestNfzSyncController::initTestCase()
{
    QVERIFY(m_server.start());
    m_http = std::make_shared<VelmoraHttp>(m_server.baseUrl().toString());
    m_http->start();
}

// Leaves the file and the store in agreement: both hold the one zone of kOldCache. A test can then
// check each of them for change.
void TestNfzSyncController::init()
{
    // Request counts are compared with exact numbers such as 1 and 2, so they must start from zero
    // in each test.
    m_server.clearRequests();
    m_log.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    m_cachePath = m_dir->filePath(QStringLiteral("cache/nfz_cache.json"));
    // QFile does not create missing folders, so the cache folder has to exist before the old cache
    // is written.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("cache"))));
    QVERIFY(writeFile(m_cachePath, kOldCache));
    m_store = std::make_shared<NfzZoneManager>();
    QVERIFY(m_store->reloadFromFile(m_cachePath));
}

// Runs after a failed test as well. Dropping the QTemporaryDir deletes the folder with everything
// the test put there.
void TestNfzSyncController::cleanup()
{
    m_store.reset();
    m_dir.reset();
}

// The path is a parameter so that a test can put the cache in a nested folder or on another disk
// while the store stays the one loaded by init().
std::unique_ptr<NfzSyncController> TestNfzSyncController::controller(const QString &cachePath)
{
    return std::make_unique<NfzSyncController>(m_http, cachePath, m_store);
}

// The phases column is the complete progress list. The error column is the second argument of
// syncFinished, where 0 stands for success, and businessCode is the third.
void TestNfzSyncController::fullSync_data()
{
    using R = TestHttpServer::Response;
    QTest::addColumn<R>("reply");
    QTest::addColumn<Phases>("phases");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("businessCode");
    QTest::addColumn<bool>("replaced"); // the cache and the store hold the new zones

    // The end follows directly on the first step, without {40, 1}: these replies fail before any
    // saving starts.
    const Phases failed{{0, 0}, {100, 3}};
    QTest::newRow("good reply") << R::json("{\"code\":200,\"msg\":\"ok\",\"data\":" + kNewData + "}")
                                << Phases{{0, 0}, {40, 1}, {100, 2}} << 0 << 0 << true;
    // The code inside the JSON body decides, and it reaches the listener unchanged: 401 in the
    // body is 401 in syncFinished.
    QTest::newRow("business code 401") << R::json(R"({"code":401,"msg":"token expired"})") << failed << 2 << 401
                                       << false;
    // The body "oops" is not JSON and carries no code, and the expected business code is then -1.
    QTest::newRow("http 500") << R::withStatus(500, "oops") << failed << 2 << -1 << false;
    R dropped = R::json("{\"code\":200,\"data\":" + kNewData + "}");
    // Ten bytes of the body are {"code":20, so the connection ends in the middle of the code and
    // before any data.
    dropped.dropAfterBodyBytes = 10;
    QTest::newRow("dropped connection") << dropped << failed << 2 << 0 << false;
    // An explicit null differs from a missing data key in the next row. Null ends with error 3 and
    // no closing progress signal; the missing key gets as far as saving and ends with error 9.
    QTest::newRow("data null") << R::json(R"({"code":200,"data":null})") << Phases{{0, 0}} << 3 << 0 << false;
    // Read into zones while it is saved: a reply the store refuses fails after the saving began,
    // and the cache is left as it was.
    const Phases refused{{0, 0}, {40, 1}, {100, 3}};
    QTest::newRow("no data in the body") << R::json(R"({"code":200})") << refused << 9 << 0 << false;
    QTest::newRow("a zone the store refuses")
        << R::json(R"({"code":200,"data":[{"id":1,"name":5}]})") << refused << 9 << 0 << false;
    // The zones must be the array itself. An object that wraps a list is refused even though it is
    // valid JSON.
    QTest::newRow("data that is an object")
        << R::json(R"({"code":200,"data":{"list":[]}})") << refused << 9 << 0 << false;
    // A zone off the globe would turn the whole map red, and be cached as if sound.
    QTest::newRow("a zone off the globe")
        << R::json(R"({"code":200,"data":[{"id":1,"shape":0,"lat":30,"lng":120,"radius":5},)"
                   R"({"id":4,"shape":0,"lat":95,"lng":200,"radius":5}]})")
        << refused << 10 << 0 << false;
}

// Plays one reply through a whole sync and then checks every trace it leaves: signals, cache file,
// store, folder and log.
void TestNfzSyncController::fullSync()
{
    QFETCH(TestHttpServer::Response, reply);
    QFETCH(Phases, phases);
    QFETCH(int, error);
    QFETCH(int, businessCode);
    QFETCH(bool, replaced);

    m_server.route("GET", kPath, reply);
    auto sync = controller(m_cachePath);
    // The spies must be connected before the start, because signals can be emitted inside
    // startFullSync() itself, as noBackendClient() shows.
    QSignalSpy progress(sync.get(), &NfzSyncController::syncProgress);
    QSignalSpy finished(sync.get(), &NfzSyncController::syncFinished);

    sync->startFullSync();
    // Holds right after the call because the reply is delivered through the event loop, which does
    // not run until the wait below.
    QVERIFY(sync->isSyncInProgress());
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), error == 0);
    QCOMPARE(finished.first().at(1).toInt(), error);
    QCOMPARE(finished.first().at(2).toInt(), businessCode);
    QCOMPARE(phasesOf(progress), phases);
    QVERIFY(!sync->isSyncInProgress());
    QVERIFY(m_server.requestCount(kPath) >= 1);
    // Zones are counted from one in the text: the bad one comes second in the array and has id 4.
    // Its longitude of 200 is out of range too, but the latitude is what gets reported.
    if (error == 10)
        QCOMPARE(sync->lastErrorText(), QStringLiteral("第2个禁飞区(id 4)的圆心纬度95超出范围(-90~90)"));

    // The cache receives the data array byte for byte, without the code and msg around it. Zone 77
    // must be gone, so the new set replaces the old one and is not merged into it.
    if (replaced) {
        QCOMPARE(readAll(m_cachePath), kNewData);
        QCOMPARE(m_store->zoneCount(), quint64(2));
        QCOMPARE(m_store->findById(1)->name, QStringLiteral("禁飞区"));
        QVERIFY(!m_store->findById(77));
    } else {
        // File and store are checked separately, since a failure could change one and spare the
        // other.
        QCOMPARE(readAll(m_cachePath), kOldCache);
        QCOMPARE(m_store->zoneCount(), quint64(1));
        QVERIFY(m_store->findById(77));
    }
    // Nothing but the cache itself is left in its folder.
    QCOMPARE(QDir(QFileInfo(m_cachePath).path()).entryList(QDir::Files), QStringList{"nfz_cache.json"});
    // The number in the warning is the one given to the listener, so the HTTP 500 row expects
    // "HTTP business code -1". Exactly one such line may appear for each failed sync.
    if (error == 2)
        QCOMPARE(m_log.count(QStringLiteral("NfzSyncController: HTTP business code %1").arg(businessCode),
                             spdlog::level::warn),
                 1);
}

void TestNfzSyncController::secondStartWhileRunning()
{
    auto slow = TestHttpServer::Response::json("{\"code\":200,\"data\":" + kNewData + "}");
    // Keeps the first sync waiting for its reply while the second start and the import are tried.
    slow.delayMs = 400;
    m_server.route("GET", kPath, slow);
    // A folder that does not exist yet is made for the cache.
    const QString nested = m_dir->filePath(QStringLiteral("a/b/nfz_cache.json"));
    auto sync = controller(nested);
    QSignalSpy progress(sync.get(), &NfzSyncController::syncProgress);
    QSignalSpy finished(sync.get(), &NfzSyncController::syncFinished);

    sync->startFullSync();
    sync->startFullSync();
    QCOMPARE(m_log.count("NfzSyncController: startFullSync ignored, sync already in progress", spdlog::level::debug),
             1);
    // Valid zones with the right count, so that the running sync is the one reason left to refuse
    // them.
    NfzSyncController::LocalImportCandidate candidate{kNewData, 2, {}};
    QString errorText = QStringLiteral("kept");
    QCOMPARE(sync->commitLocalImport(candidate, errorText), NfzSyncController::LocalImportError::Busy);
    // Busy leaves the caller's text alone, whereas a commit that succeeds clears it, as
    // localImport() checks.
    QCOMPARE(errorText, QStringLiteral("kept"));

    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first().at(0).toBool(), true);
    // One sync gives three signals: start, saving and done. The ignored start adds none, and it
    // sends no request either.
    QCOMPARE(progress.size(), 3);
    QCOMPARE(m_server.requestCount(kPath), 1);
    QCOMPARE(readAll(nested), kNewData);

    // Idle again: the next start runs.
    sync->startFullSync();
    // The spy still holds the first result, so wait() here needs a new signal and the total
    // becomes 2.
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.size(), 2);
    QCOMPARE(m_server.requestCount(kPath), 2);
}

// Without a client the failure is reported before startFullSync() returns. No event loop runs
// before the checks, so a result sent later would fail them. No progress is emitted at all.
void TestNfzSyncController::noBackendClient()
{
    NfzSyncController sync(nullptr, m_cachePath, m_store);
    QSignalSpy progress(&sync, &NfzSyncController::syncProgress);
    QSignalSpy finished(&sync, &NfzSyncController::syncFinished);
    sync.startFullSync();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first(), (QList<QVariant>{false, 1, 0}));
    QCOMPARE(progress.size(), 0);
    QVERIFY(!sync.isSyncInProgress());
}

void TestNfzSyncController::controllerGoesWhileTheWriterRuns()
{
    m_server.route("GET", kPath, TestHttpServer::Response::json("{\"code\":200,\"data\":" + kNewData + "}"));
    auto sync = controller(m_cachePath);
    QSignalSpy finished(sync.get(), &NfzSyncController::syncFinished);
    // Posted as the writer starts, so it runs before the writer's report can be delivered.
    connect(sync.get(), &NfzSyncController::syncProgress, this, [this, &sync](int, int phase) {
        // The reset is queued because this code runs inside a signal of the controller; deleting
        // it here would destroy the sender in the middle of its own emission.
        if (phase == int(NfzSyncController::ProgressPhase::Saving))
            QMetaObject::invokeMethod(
                this, [&sync] { sync.reset(); }, Qt::QueuedConnection);
    });
    sync->startFullSync();
    QTRY_VERIFY_WITH_TIMEOUT(!sync, kWait);
    // Lets anything still queued run before the checks, so that a late reload of the store would
    // be noticed.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(readAll(m_cachePath), kNewData);   // the write itself completed
    QCOMPARE(m_store->zoneCount(), quint64(1)); // nobody reloaded

    // A reply that comes after its controller went is dropped too.
    auto slow = TestHttpServer::Response::json("{\"code\":200,\"data\":[]}");
    slow.delayMs = 300;
    m_server.route("GET", kPath, slow);
    auto late = controller(m_cachePath);
    late->startFullSync();
    late.reset();
    // The first sync's request is counted as well, so 2 means that the late one has arrived. Only
    // after that does zero in flight mean that its reply is finished and not merely yet to begin.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(kPath), 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.inFlight(), 0, kWait);
    QTest::qWait(100); // the dropped reply's callback runs, and finds no controller
    // The late reply holds an empty array, so if it had been written the cache would no longer
    // equal kNewData.
    QCOMPARE(readAll(m_cachePath), kNewData);
}

// Two ways of writing times three obstacles gives six rows, with names such as "sync on a full
// disk".
void TestNfzSyncController::cacheNotWritable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("import"); // a local import rather than a sync
    for (const bool import : {false, true}) {
        const char *door = import ? "import" : "sync";
        // A cache far below the 16 KiB QSaveFile keeps in its buffer: the size that came back
        // empty and reported as saved.
        QTest::newRow(qPrintable(QStringLiteral("%1 on a full disk").arg(door))) << QStringLiteral("full") << import;
        QTest::newRow(qPrintable(QStringLiteral("%1 over a planted link").arg(door)))
            << QStringLiteral("link") << import;
        QTest::newRow(qPrintable(QStringLiteral("%1 over a planted FIFO").arg(door)))
            << QStringLiteral("fifo") << import;
    }
}

// The old cache and its zones stay, the reason is said, and a restart still finds the old zones.
void TestNfzSyncController::cacheNotWritable()
{
    QFETCH(QString, kind);
    QFETCH(bool, import);
    std::unique_ptr<SmallTmpfs> disk;
    QString cachePath = m_cachePath;
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere.json"));
    // Shared by the link and the FIFO. The full disk replaces it below with the system's own text
    // for ENOSPC.
    QString reason = QStringLiteral("not a regular file");
    if (kind == QLatin1String("full")) {
        disk = std::make_unique<SmallTmpfs>(m_dir->filePath(QStringLiteral("disk")), 8192);
        // Where no tmpfs can be mounted the row is skipped instead of failing, since the full disk
        // cannot be set up.
        if (!disk->mounted())
            QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk->errorString()));
        cachePath = disk->path() + QStringLiteral("/nfz_cache.json");
        // The old cache has to be written before fill() uses up the space, or there would be
        // nothing to preserve.
        QVERIFY(writeFile(cachePath, kOldCache));
        QVERIFY(!disk->fill().isEmpty());
        reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    } else {
        // The link's target gets the old zones too, so a write that followed the link would show
        // as a change in this file.
        QVERIFY(writeFile(elsewhere, kOldCache));
        // The name must be free first: neither a link nor a FIFO can be created over an existing
        // file.
        QVERIFY(QFile::remove(cachePath));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere, cachePath));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(cachePath).constData(), 0600), 0);
    }

    auto sync = controller(cachePath);
    if (import) {
        NfzSyncController::LocalImportCandidate candidate{kNewData, 2, {}};
        QString errorText;
        QCOMPARE(sync->commitLocalImport(candidate, errorText),
                 NfzSyncController::LocalImportError::CannotWriteCacheFile);
        QCOMPARE(errorText, reason);
    } else {
        m_server.route("GET", kPath, TestHttpServer::Response::json("{\"code\":200,\"data\":" + kNewData + "}"));
        QSignalSpy progress(sync.get(), &NfzSyncController::syncProgress);
        QSignalSpy finished(sync.get(), &NfzSyncController::syncFinished);
        sync->startFullSync();
        QVERIFY(finished.wait(kWait));
        QCOMPARE(finished.first(), (QList<QVariant>{false, int(NfzSyncController::Error::WriteFailed), 0}));
        // The disk is touched only after saving was announced, so {40, 1} comes before the
        // failure.
        QCOMPARE(phasesOf(progress), (Phases{{0, 0}, {40, 1}, {100, 3}}));
        QCOMPARE(sync->lastErrorText(), reason);
    }
    // The new zones are valid in themselves, yet the store must not take them when the file could
    // not be written. Otherwise the zones in use and those on disk would differ.
    QCOMPARE(m_store->zoneCount(), quint64(1));
    QVERIFY(m_store->findById(77));
    QCOMPARE(m_log.count(QStringLiteral("NfzSyncController: the zone cache %1 was not written, the old one is kept: %2")
                             .arg(cachePath, reason),
                         spdlog::level::err),
             1);

    if (kind == QLatin1String("full")) {
        QCOMPARE(readAll(cachePath), kOldCache);
        // Hidden files are listed as well, so a temporary file left by the failed write would show
        // up. The filler is what fill() put there.
        QCOMPARE(QDir(disk->path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "nfz_cache.json"}));
        // What the next start loads.
        NfzZoneManager restarted;
        QVERIFY(restarted.reloadFromFile(cachePath));
        QCOMPARE(restarted.zoneCount(), quint64(1));
        QVERIFY(restarted.findById(77));
    } else {
        // The target is read and not cachePath, because opening a FIFO for reading would wait for
        // a writer.
        QCOMPARE(readAll(elsewhere), kOldCache);
        // A link must still be a link: a new file renamed over it would leave a regular file at
        // this path.
        QCOMPARE(QFileInfo(cachePath).isSymLink(), kind == QLatin1String("link"));
    }
}

// An empty error column means that the error text must be empty too, so the two kinds of empty
// input are told apart by their result alone.
void TestNfzSyncController::localImport_data()
{
    using E = NfzSyncController::LocalImportError;
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<E>("result");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error"); // contained in the error text

    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("array after a byte-order mark and blanks")
        << bom + " \r\n\t" + kNewData << E::None << 2 << QString();
    // The import takes the bare array. The wrapper that a server reply has around its zones is
    // refused here.
    QTest::newRow("object with a data array") << QByteArray("{\"data\":" + kNewData + "}") << E::InvalidFormat << 0
                                              << QStringLiteral("Expected a top-level JSON array");
    // Valid JSON with no zones in it, as opposed to the next two rows, whose input has no JSON at
    // all.
    QTest::newRow("empty array") << QByteArray(" [ ] ") << E::EmptyZoneList << 0 << QString();
    QTest::newRow("white space only") << bom + " \n " << E::EmptySource << 0 << QString();
    QTest::newRow("empty file") << QByteArray() << E::EmptySource << 0 << QString();
    QTest::newRow("zone of a wrong value type") << QByteArray(R"([{"id":"one"}])") << E::InvalidFormat << 0
                                                << QStringLiteral("type must be number, but is string");
    // The first character is right, so a look at the opening bracket is not enough to refuse this;
    // the parser has to.
    QTest::newRow("broken JSON after the bracket")
        << QByteArray("[{") << E::InvalidFormat << 0 << QStringLiteral("parse error");
    // The first zone has no radius and is accepted, so the error names the second.
    QTest::newRow("circle centre off the globe")
        << QByteArray(R"([{"id":1,"shape":0,"lat":30,"lng":120},{"id":8,"shape":0,"lat":-1e308,"lng":1e308}])")
        << E::ZoneOutOfRange << 0 << QStringLiteral("第2个禁飞区(id 8)的圆心纬度-1e+308超出范围(-90~90)");
    QTest::newRow("negative radius") << QByteArray(R"([{"id":2,"shape":0,"lat":30,"lng":120,"radius":-5}])")
                                     << E::ZoneOutOfRange << 0
                                     << QStringLiteral("第1个禁飞区(id 2)的半径-5超出范围(0~20000000)");
}

void TestNfzSyncController::localImport()
{
    using E = NfzSyncController::LocalImportError;
    QFETCH(QByteArray, content);
    QFETCH(E, result);
    QFETCH(int, count);
    QFETCH(QString, error);

    const QString source = m_dir->filePath(QStringLiteral("import.json"));
    QVERIFY(writeFile(source, content));
    auto sync = controller(m_cachePath);
    QSignalSpy progress(sync.get(), &NfzSyncController::syncProgress);

    // Filled with stale values on purpose: a failed prepare has to empty the JSON, set the count
    // to 0 and replace or clear the text.
    NfzSyncController::LocalImportCandidate candidate{"stale", 9, {}};
    QString errorText = QStringLiteral("stale");
    QCOMPARE(sync->prepareLocalImport(source, candidate, errorText), result);
    QVERIFY2(error.isEmpty() ? errorText.isEmpty() : errorText.contains(error), qPrintable(errorText));
    QCOMPARE(candidate.zoneCount, quint64(count));
    QCOMPARE(readAll(m_cachePath), kOldCache); // preparing changes nothing

    if (result != E::None) {
        QVERIFY(candidate.utf8Json.isEmpty());
        // A commit checks again, whatever it is handed.
        NfzSyncController::LocalImportCandidate forged{content, 3, {}};
        QCOMPARE(sync->commitLocalImport(forged, errorText), result);
        QCOMPARE(readAll(m_cachePath), kOldCache);
        QCOMPARE(m_store->zoneCount(), quint64(1));
        QVERIFY(!sync->isSyncInProgress());
        return;
    }
    // The mark is three bytes long, and the one row that gets this far starts with it. The blanks
    // after it are kept and end up in the cache.
    QCOMPARE(candidate.utf8Json, content.mid(3)); // without the mark
    QCOMPARE(sync->commitLocalImport(candidate, errorText), E::None);
    QVERIFY(errorText.isEmpty());
    QCOMPARE(readAll(m_cachePath), content.mid(3));
    QCOMPARE(m_store->zoneCount(), quint64(count));
    QVERIFY(!m_store->findById(77));
    QVERIFY(!sync->isSyncInProgress());
    // Unlike a sync, an import emits no progress signals.
    QCOMPARE(progress.size(), 0);
}

// These sources all fail with CannotReadSource, so the error text is what tells the user the
// cause.
void TestNfzSyncController::importSizeCap()
{
    using E = NfzSyncController::LocalImportError;
    auto sync = controller(m_cachePath);
    NfzSyncController::LocalImportCandidate candidate;
    QString errorText;

    // The reason a file cannot be read is the error text, as the file's own error string would be.
    QCOMPARE(sync->prepareLocalImport(m_dir->filePath("missing.json"), candidate, errorText), E::CannotReadSource);
    QCOMPARE(errorText, QStringLiteral("No such file or directory"));
    QVERIFY(QDir().mkpath(m_dir->filePath("folder.json")));
    QCOMPARE(sync->prepareLocalImport(m_dir->filePath("folder.json"), candidate, errorText), E::CannotReadSource);
    QCOMPARE(errorText, QStringLiteral("not a regular file"));

    // A sparse file one byte over the cap: refused before it is read.
    QFile big(m_dir->filePath(QStringLiteral("big.json")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.write("[") == 1);
    // Growing the file by resize() writes no data, so a file over the cap costs almost no disk
    // space or time.
    QVERIFY(big.resize(NfzSyncController::kMaxImportBytes + 1));
    big.close();
    QCOMPARE(sync->prepareLocalImport(big.fileName(), candidate, errorText), E::CannotReadSource);
    QCOMPARE(errorText, QStringLiteral("file too large"));
    QVERIFY(candidate.utf8Json.isEmpty());
    QCOMPARE(readAll(m_cachePath), kOldCache);

    // A FIFO picked in the file dialog: refused at once instead of waiting for a writer.
    const QString fifo = m_dir->filePath(QStringLiteral("pipe.json"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(sync->prepareLocalImport(fifo, candidate, errorText), E::CannotReadSource);
    QCOMPARE(errorText, QStringLiteral("not a regular file"));
    QCOMPARE(readAll(m_cachePath), kOldCache);
}

void TestNfzSyncController::deepGeometryInAReply()
{
    // 4 M levels inside one zone's geometry string: a 8 MiB reply whose document nests two levels.
    constexpr int levels = 4 * 1024 * 1024;
    // The brackets sit inside a string, so the outer parser sees no depth. mid(1) drops the
    // opening bracket of kNewData: its two zones follow the deep one and its closing bracket ends
    // the array, which makes three zones.
    const QByteArray reply = R"({"code":200,"data":[{"id":3,"name":"deep","geometry":")" + QByteArray(levels, '[')
                             + QByteArray(levels, ']') + R"("},)" + kNewData.mid(1) + "}";
    m_server.route("GET", kPath, TestHttpServer::Response::json(reply));
    auto sync = controller(m_cachePath);
    QSignalSpy finished(sync.get(), &NfzSyncController::syncFinished);
    GuiStallMeter stall;
    sync->startFullSync();
    QVERIFY(finished.wait(kWait));
    QCOMPARE(finished.first(), (QList<QVariant>{true, 0, 0}));
    // The deep zone is kept without a ring, as any zone whose geometry cannot be read.
    QCOMPARE(m_store->zoneCount(), quint64(3));
    QVERIFY(m_store->findById(3)->ring.isEmpty());
    // The neighbour keeps its three points, so one unreadable geometry does not spoil the rest of
    // the reply.
    QCOMPARE(m_store->findById(1)->ring.size(), 3);
    qInfo("GUI thread: longest stall %lld ms, busy %lld ms", stall.longestMs(), stall.busyMs());
    // The result alone would not show on which thread the 8 MiB were handled; the longest stall
    // does.
    QVERIFY2(stall.longestMs() < GuiStallMeter::kFreeThreadMs,
             qPrintable(QStringLiteral("GUI thread held for %1 ms").arg(stall.longestMs())));
}

void TestNfzSyncController::bigImportLeavesTheGuiThreadFree()
{
    using E = NfzSyncController::LocalImportError;
    // 200 000 polygons, about 30 MB: seconds of parsing, all of it in the worker.
    constexpr int zones = 200000;
    QByteArray content = "[";
    for (int i = 1; i <= zones; ++i) {
        content += R"({"id":)" + QByteArray::number(i) + R"(,"name":"zone )" + QByteArray::number(i)
                   + R"(","geometry":"[[120.1,30.1],[120.2,30.1],[120.2,30.2],[120.1,30.2]]","color":"#FF0000"})";
        // A comma follows each zone but the last, where the closing bracket completes the array.
        content += i < zones ? "," : "]";
    }
    const QString source = m_dir->filePath(QStringLiteral("big-import.json"));
    QVERIFY(writeFile(source, content));
    auto sync = controller(m_cachePath);

    bool prepared = false;
    NfzSyncController::LocalImportCandidate candidate;
    qint64 held = 0;
    {
        // Each stage has its own meter in its own scope, so building the test data is not
        // measured. The longer of the two stalls is kept in held for the final check.
        GuiStallMeter stall;
        sync->prepareLocalImportInBackground(
            source, [&](E result, const NfzSyncController::LocalImportCandidate &c, const QString &errorText) {
                QCOMPARE(result, E::None);
                QVERIFY(errorText.isEmpty());
                // Copied out because the commit below needs the candidate after this callback has
                // returned.
                candidate = c;
                prepared = true;
            });
        QTRY_VERIFY_WITH_TIMEOUT(prepared, kBigImportWait);
        held = stall.longestMs();
        qInfo("GUI thread while the file is read: longest stall %lld ms, busy %lld ms", held, stall.busyMs());
    }
    QCOMPARE(candidate.zoneCount, quint64(zones));
    QCOMPARE(readAll(m_cachePath), kOldCache);

    bool committed = false;
    {
        GuiStallMeter stall;
        sync->commitLocalImportInBackground(candidate, [&](E result, const QString &errorText) {
            QCOMPARE(result, E::None);
            QVERIFY(errorText.isEmpty());
            // The controller is idle again by the time it answers, so a callback may start the
            // next operation.
            QVERIFY(!sync->isSyncInProgress());
            committed = true;
        });
        // The commit counts as running as soon as the call returns, before any event is processed.
        QVERIFY(sync->isSyncInProgress());
        QTRY_VERIFY_WITH_TIMEOUT(committed, kBigImportWait);
        held = std::max(held, stall.longestMs());
        qInfo("GUI thread while the zones are saved: longest stall %lld ms, busy %lld ms", stall.longestMs(),
              stall.busyMs());
    }
    QCOMPARE(m_store->zoneCount(), quint64(zones));
    // The last id is looked up, which shows that the list was read to its end with its four-point
    // rings.
    QCOMPARE(m_store->findById(zones)->ring.size(), 4);
    QCOMPARE(readAll(m_cachePath).size(), content.size());
    QVERIFY2(held < GuiStallMeter::kFreeThreadMs, qPrintable(QStringLiteral("GUI thread held for %1 ms").arg(held)));

    // A controller that goes while its import is read answers nobody and leaves the cache.
    bool answered = false;
    sync->prepareLocalImportInBackground(
        source, [&](E, const NfzSyncController::LocalImportCandidate &, const QString &) { answered = true; });
    // No events are processed between the start and this reset, so a queued answer could arrive
    // only in the processEvents() call below.
    sync.reset();
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

// Runs on a QCoreApplication, so no display is needed. The "GUI thread" in the messages above is
// the main thread that runs these tests.
QTEST_GUILESS_MAIN(TestNfzSyncController)
#include "tst_nfzsynccontroller.moc"
