/*
 * Exercises the flight route store against real files in a temporary cache folder. Most tests
 * write an index and route files by hand, let a RynFlightRouteManager reload, import, export or
 * save, and then compare its signals, its in-memory list and the bytes left on disk. A second
 * manager on the same folder plays the part of a restarted program. The store does much of its
 * work in background jobs, so a test attaches its spies before the call and waits for the signal
 * and for the store to be idle before it looks at files. Two tests mount a small tmpfs over the
 * folder to get real disk errors.
 */
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynFlightRouteManager.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"
#include "VelmoraCore/settings/OskSettings.h"

#include "KovCore/util/KovInputLimits.h"

#include "tests/support/FifoWatchdog.h"
#include "tests/support/GuiStallMeter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include <cerrno>

namespace {
// Two ids in the form the store accepts, 32 hex digits. The fixtures use kIdA for the route under
// test and kIdB for a sound companion that should survive whatever happens to the first.
const QString kIdA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kIdB = QStringLiteral("fedcba9876543210fedcba9876543210");

// Returns empty bytes when the file is missing or can't be opened, so a comparison with an empty
// result can't tell those cases from an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY leaves this function on failure, not the calling test: the test is marked as failed but
// its next lines still run. The bytes are flushed when the QFile goes out of scope, so a caller
// may read the file right after the call.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Builds a sound route file in compact JSON. Waypoints are numbered from 1 and share one position,
// so points = 3 gives the numbers 1, 2, 3 at latitude 30 and longitude 114.
QByteArray routeJson(const QString &id, const QString &name, int points = 0)
{
    nlohmann::json route = {{"id", id.toStdString()}, {"name", name.toStdString()}, {"type", 1}, {"number", 1}};
    // Set before the loop so that a route with zero points still has an empty "points" array
    // instead of lacking the key.
    route["points"] = nlohmann::json::array();
    for (int i = 1; i <= points; ++i)
        route["points"].push_back({{"number", i}, {"lat", 30.0}, {"lon", 114.0}});
    return QByteArray::fromStdString(route.dump());
}

// The index is a flat array of id strings in list order. Starting from an explicit array makes an
// empty list come out as [] and not as null.
QByteArray indexJson(const QStringList &ids)
{
    nlohmann::json index = nlohmann::json::array();
    for (const QString &id : ids)
        index.push_back(id.toStdString());
    return QByteArray::fromStdString(index.dump());
}

// Keeps the store's order, so comparing the result with a list checks the order of the routes as
// well as their names.
QStringList names(const RynFlightRouteManager &store)
{
    QStringList list;
    for (const auto &route : store.flightRouteList())
        list.append(route->name());
    return list;
}

// qWaitFor keeps the event loop turning, which also delivers signals queued from a job's thread.
// Gives false when a job still runs after 10 seconds.
bool waitIdle(const RynFlightRouteManager &store)
{
    return QTest::qWaitFor([&store] { return !store.isLoadRunning(); }, 10000);
}

// The store's routes read back as a fresh start would.
bool reload(RynFlightRouteManager &store)
{
    // The spy must exist before the refresh starts. Its wait() counts an emission that arrives
    // while it waits, so the second step, waitIdle(), covers the job that may still be ending
    // after the signal.
    QSignalSpy done(&store, &RynFlightRouteManager::flightRoutesRefreshed);
    store.refreshFromLocal();
    return done.wait(10000) && waitIdle(store);
}

// Appends one waypoint with fixed, valid values, so the route's count grows by one.
void addWayPoint(RynFlightRouteDataItem &route)
{
    route.addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.0, 30.0, 10, 5, 1, RYNPROTO_HEADING_DIRECTION_KEEP,
                      RYNPROTO_TRACE_MODE_STOP_AND_TURN, RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0);
}

// Everything in a folder with its size, hidden temporary files too.
QStringList entriesWithSizes(const QString &folder)
{
    // Sorted by name, so two snapshots can be compared directly. An index with one id in compact
    // form has 32 + 2 quotes + 2 brackets = 36 bytes and reads "index.fridx 36"; a truncated file
    // or a leftover temporary one changes the list. Links get -1 because their size would be that
    // of the target.
    QStringList entries;
    for (const QFileInfo &info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        entries << QStringLiteral("%1 %2").arg(info.fileName()).arg(info.isSymLink() ? -1 : info.size());
    return entries;
}

// Switches a mounted tmpfs between read-only and writable while keeping its files. A remount
// replaces the mount flags, so MS_NOSUID and MS_NODEV are passed again. On false, errno holds the
// reason, which the callers print.
bool remount(const QString &folder, bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", flags, nullptr) == 0;
}

// How the disk is made to refuse writes: filled to the brim, or remounted read-only.
enum class DiskFault { Full, ReadOnly };
} // namespace

// Lets DiskFault be a test data column. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace and before the first use in addColumn and QFETCH.
Q_DECLARE_METATYPE(DiskFault)

// The route store in a temporary cache: save, reload, removal, export and import, the files it
// refuses to trust, and saves that meet a running job.
class TestRynFlightRouteManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void saveReloadRemove();
    void damagedFilesOnReload_data();
    void damagedFilesOnReload();
    void exportThenImport();
    void hostileImports_data();
    void hostileImports();
    void routesNoVehicleCanFlyAreRefusedAndSaid_data();
    void routesNoVehicleCanFlyAreRefusedAndSaid();
    void bigRouteFilesLeaveTheGuiThreadFree();
    void saveDuringARunningJobIsKept();
    void defaultWayPoint();
    void stateFileThatIsNoFile_data();
    void stateFileThatIsNoFile();
    void savesTheDiskRefusesKeepTheOldFiles_data();
    void savesTheDiskRefusesKeepTheOldFiles();
    void removalTheDiskRefusesIsSaid();
    void plantedLinksAreLeftAlone_data();
    void plantedLinksAreLeftAlone();

private:
    // Asked from the settings on each call, so it is valid once initTestCase() has pointed them at
    // the temporary cache.
    QString folder() const { return OskSettings::getInstance()->getFlightRouteCachePath(); }
    // A route's file name is its id plus the extension, which is why the tests insist that an id
    // can't contain path parts.
    QString file(const QString &id) const { return folder() + QLatin1Char('/') + id + QStringLiteral(".frd"); }
    QString index() const { return folder() + QStringLiteral("/index.fridx"); }

    // Backs both paths given to the settings. It lives as long as the test object, and its content
    // goes with it.
    QTemporaryDir m_cache;
};

void TestRynFlightRouteManager::initTestCase()
{
    QVERIFY(m_cache.isValid());
    // Has to run before folder() is used: init() deletes that folder recursively, so the settings
    // must name the temporary cache by then. If this function fails, Qt Test runs none of the test
    // functions.
    OskSettings::getInstance()->init(m_cache.path(), m_cache.path());
}

// Qt Test calls this before each test function and each data row, so no row sees another's files.
// Two tests also call it midway to empty the store before an import.
void TestRynFlightRouteManager::init()
{
    QDir(folder()).removeRecursively();
    QVERIFY(QDir().mkpath(folder()));
}

void TestRynFlightRouteManager::saveReloadRemove()
{
    RynFlightRouteManager store;
    QSignalSpy added(&store, &RynFlightRouteManager::flightRouteAdded);
    // This id would name a file outside the folder, folder()/../../escape.frd. The store is
    // expected to replace it with a valid one when the route is added.
    auto config = std::make_shared<RynMultiPointRouteConfig>(QStringLiteral("../../escape"));
    config->setName(QStringLiteral("航线-a"));
    const auto a = store.addFlightRoute(config, nullptr);
    QVERIFY(a);
    QVERIFY2(RynFlightRouteAbstractConfig::isValidId(a->id()), qPrintable(a->id())); // a fresh one
    a->addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.0, 30.0, 10, 5, 1, RYNPROTO_HEADING_DIRECTION_KEEP,
                   RYNPROTO_TRACE_MODE_STOP_AND_TURN, RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0);
    // Lets the job started by adding the route finish, so the update below is a save of its own.
    QVERIFY(waitIdle(store));
    store.updateFlightRoute(a); // the same route twice: once in the index
    const auto b = store.addFlightRoute(std::make_shared<RynMultiPointRouteConfig>(), nullptr);
    QVERIFY(b);
    b->setName(QStringLiteral("b"));
    store.updateFlightRoute(b);
    QVERIFY(waitIdle(store));
    // Three updates and saves later there are still two signals: updating a listed route doesn't
    // announce it as added.
    QCOMPARE(added.size(), 2);

    // Both sides are parsed first, so whitespace doesn't matter, but the order of the ids does.
    QCOMPARE(nlohmann::json::parse(readAll(index()).toStdString()),
             nlohmann::json::parse(indexJson({a->id(), b->id()}).toStdString()));
    const QByteArray text = readAll(file(a->id()));
    QVERIFY(text.contains("\n\"name\": \"航线-a\",\n")); // pretty, without indentation, UTF-8 as it is
    // Two route files and the index; a leftover temporary file or a duplicate would raise the
    // count.
    QVERIFY(QDir(folder()).entryList(QDir::Files).size() == 3);

    RynFlightRouteManager again;
    QSignalSpy created(&again, &RynFlightRouteManager::flightRouteCreatedByRefresh);
    QSignalSpy refreshed(&again, &RynFlightRouteManager::flightRoutesRefreshed);
    again.refreshFromLocal();
    // The flag is up as soon as the call returns and is down again by the time the signal has been
    // received.
    QVERIFY(again.isRefreshing());
    QVERIFY(refreshed.wait(10000));
    QVERIFY(!again.isRefreshing());
    QCOMPARE(refreshed.first().first().toInt(), 2);
    QCOMPARE(created.size(), 2);
    QCOMPARE(names(again), QStringList({QStringLiteral("航线-a"), QStringLiteral("b")}));
    QCOMPARE(again.flightRouteList().first()->wayPointCount(), 1);
    QCOMPARE(again.flightRouteList().first()->id(), a->id());

    // Holds its own shared pointer, so the route can be handed to the store again after it has
    // left the list.
    const auto gone = again.flightRouteList().first();
    // The job behind the refresh may outlast its signal, so the removal starts from an idle store.
    QVERIFY(waitIdle(again));
    QSignalSpy willRemove(&again, &RynFlightRouteManager::flightRouteWillRemoved);
    QSignalSpy removed(&again, &RynFlightRouteManager::flightRouteRemoved);
    again.removeFlightRoute(gone);
    // The list and both signals change within the call, while the file and the index are dealt
    // with by a job. That is why the disk is looked at after waitIdle().
    QCOMPARE(willRemove.size(), 1);
    QCOMPARE(removed.size(), 1);
    QVERIFY(waitIdle(again));
    QVERIFY(!QFile::exists(file(a->id())));
    QCOMPARE(nlohmann::json::parse(readAll(index()).toStdString()),
             nlohmann::json::parse(indexJson({b->id()}).toStdString()));
    again.removeFlightRoute(gone); // no longer listed: nothing
    QCOMPARE(removed.size(), 1);
}

// The "refreshed" column is the number the signal reports, which counts the valid ids in the index
// and not the routes that loaded. With a good index and a broken file for kIdA it is 2, although
// "b" alone is listed.
void TestRynFlightRouteManager::damagedFilesOnReload_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QByteArray>("fileA");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("refreshed");

    const QByteArray good = indexJson({kIdA, kIdB});
    QTest::newRow("index not JSON") << QByteArray("[\"0123") << routeJson(kIdA, "a") << QStringList() << 0;
    QTest::newRow("index not an array") << QByteArray("{\"a\": 1}") << routeJson(kIdA, "a") << QStringList() << 0;
    // Of the five entries a path, a number, a null and a 32-character string ending in "g", which
    // is no hex digit, are dropped. kIdB remains, hence a count of 1.
    QTest::newRow("index entries that are no route ids") << QByteArray::fromStdString(
        nlohmann::json({"../../../etc/passwd", 5, nullptr, "0123456789ABCDEF0123456789abcdeg", kIdB.toStdString()})
            .dump()) << routeJson(kIdA, "a") << QStringList({"b"})
                                                         << 1;
    QTest::newRow("route file not JSON") << good << QByteArray("{\"name\": ") << QStringList({"b"}) << 2;
    QTest::newRow("route file JSON but no object") << good << QByteArray("[1, 2]") << QStringList({"b"}) << 2;
    // Without an id in the file the route is still loaded, and its id comes from the file's name.
    // The test then saves it and expects no third .frd file.
    QTest::newRow("route file without id")
        << good << QByteArray("{\"name\": \"legacy-route\", \"number\": 1, \"points\": []}")
        << QStringList({"legacy-route", "b"}) << 2;
    // 255 waypoints is the last count accepted; the next row, with 256, loses the whole route
    // instead of having it cut short.
    QTest::newRow("as many waypoints as an upload carries")
        << good << routeJson(kIdA, "a", 255) << QStringList({"a", "b"}) << 2;
    QTest::newRow("one waypoint more than an upload carries")
        << good << routeJson(kIdA, "a", 256) << QStringList({"b"}) << 2;
    // The name is blown up to the cap's length, so the file with its other members lies above the
    // cap. It remains valid JSON, so size is what gets it refused.
    QTest::newRow("route file larger than the cap")
        << good
        << routeJson(kIdA, "a").replace("\"a\"",
                                        "\"" + QByteArray(RynFlightRouteManager::kMaxRouteFileBytes, 'x') + "\"")
        << QStringList({"b"}) << 2;
}

void TestRynFlightRouteManager::damagedFilesOnReload()
{
    QFETCH(QByteArray, index);
    QFETCH(QByteArray, fileA);
    QFETCH(QStringList, listed);
    QFETCH(int, refreshed);

    // The fetched column hides the method of the same name, so the method needs this->.
    write(this->index(), index);
    write(file(kIdA), fileA);
    // kIdB is sound in all rows, which shows that one damaged file doesn't stop the other route
    // from loading.
    write(file(kIdB), routeJson(kIdB, "b"));

    RynFlightRouteManager store;
    QSignalSpy done(&store, &RynFlightRouteManager::flightRoutesRefreshed);
    store.refreshFromLocal();
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toInt(), refreshed);
    QCOMPARE(names(store), listed);
    QVERIFY(waitIdle(store));
    for (const auto &route : store.flightRouteList()) {
        // Saved back where it was read from, whatever the file said its id was.
        store.updateFlightRoute(route);
        QVERIFY(waitIdle(store));
        QVERIFY2(RynFlightRouteAbstractConfig::isValidId(route->id()), qPrintable(route->id()));
    }
    // Saving back must reuse the existing files. A route saved under a new id would leave a third
    // one here.
    QCOMPARE(QDir(folder()).entryList({QStringLiteral("*.frd")}, QDir::Files).size(), 2);
    // Skipped when the route was listed, because the loop above has then saved it again in the
    // store's own format.
    if (!listed.contains("a") && !listed.contains("legacy-route"))
        QCOMPARE(readAll(file(kIdA)), fileA); // a damaged file stays as it was
}

void TestRynFlightRouteManager::exportThenImport()
{
    write(index(), indexJson({kIdA, kIdB}));
    write(file(kIdA), routeJson(kIdA, "a", 3));
    write(file(kIdB), routeJson(kIdB, "b"));
    RynFlightRouteManager store;
    QSignalSpy refreshed(&store, &RynFlightRouteManager::flightRoutesRefreshed);
    store.refreshFromLocal();
    QVERIFY(refreshed.wait(10000));
    // The reload's job may still be ending after its signal, and refuses an export till then.
    QVERIFY(waitIdle(store));

    QTemporaryDir out;
    // Neither level exists yet, so the export has to create the whole path.
    const QString target = out.path() + QStringLiteral("/new/folder");
    QSignalSpy about(&store, &RynFlightRouteManager::allFlightRoutesAboutToBeExported);
    QSignalSpy each(&store, &RynFlightRouteManager::flightRouteExported);
    QSignalSpy exported(&store, &RynFlightRouteManager::allFlightRoutesExported);
    store.exportAllToLocal(target);
    // The export's signals come from its own thread, which may be done before a wait would begin.
    QTRY_COMPARE_WITH_TIMEOUT(exported.size(), 1, 10000);
    QCOMPARE(about.first().first().toInt(), 2);
    QCOMPARE(each.size(), 2);
    // The first value is 0 when the export succeeds and the second is the number of routes.
    // plantedLinksAreLeftAlone() expects a nonzero first value when one file can't be written.
    QCOMPARE(exported.first(), QVariantList({0, 2}));
    // The export keeps the bytes: the hand-written compact JSON comes out as it went in, not
    // reformatted.
    QCOMPARE(readAll(target + "/" + kIdA + ".frd"), readAll(file(kIdA)));
    QCOMPARE(readAll(target + "/index.fridx"), readAll(index()));

    // Empties the store's folder, so whatever the fresh store lists below must have come from the
    // export.
    init();
    RynFlightRouteManager fresh;
    QSignalSpy imported(&fresh, &RynFlightRouteManager::flightRoutesImported);
    QSignalSpy reloaded(&fresh, &RynFlightRouteManager::flightRoutesRefreshed);
    fresh.importAllFromLocal(target);
    QVERIFY(fresh.isImporting());
    QTRY_COMPARE_WITH_TIMEOUT(imported.size(), 1, 10000);
    QCOMPARE(imported.first().first().toInt(), 2);
    // An import is followed by a reload without a further call. The list is complete, and
    // isImporting() false, after this second signal.
    QTRY_COMPARE_WITH_TIMEOUT(reloaded.size(), 1, 10000);
    QVERIFY(!fresh.isImporting());
    QCOMPARE(names(fresh), QStringList({"a", "b"}));
    QCOMPARE(fresh.flightRouteList().first()->wayPointCount(), 3);
}

// "imported" is the number of routes taken over. In the rows with 0 the test expects the store's
// own route to remain byte for byte.
void TestRynFlightRouteManager::hostileImports_data()
{
    QTest::addColumn<QByteArray>("index"); // empty: no index file at all
    QTest::addColumn<QByteArray>("fileA");
    QTest::addColumn<int>("imported");

    QTest::newRow("no index file") << QByteArray() << routeJson(kIdA, "new a") << 0;
    // A valid index padded with spaces is still valid JSON, so its size is the reason for the
    // refusal.
    QTest::newRow("index larger than the cap")
        << indexJson({kIdA}).append(QByteArray(RynFlightRouteManager::kMaxIndexFileBytes, ' '))
        << routeJson(kIdA, "new a") << 0;
    QTest::newRow("index not JSON") << QByteArray("[[[") << routeJson(kIdA, "new a") << 0;
    // A file for kIdA does lie in the source folder, but none of these entries is a plain id, so
    // it isn't picked up.
    QTest::newRow("ids that climb out of the folder")
        << QByteArray::fromStdString(nlohmann::json({"../" + kIdA.toStdString(), "/etc/passwd", ".."}).dump())
        << routeJson(kIdA, "new a") << 0;
    QTest::newRow("listed route missing from the folder") << indexJson({kIdA}) << QByteArray() << 0;
    QTest::newRow("route file not JSON") << indexJson({kIdA}) << QByteArray("garbage") << 0;
    // One byte above the cap.
    QTest::newRow("route file larger than the cap")
        << indexJson({kIdA}) << QByteArray(RynFlightRouteManager::kMaxRouteFileBytes + 1, ' ') << 0;
    QTest::newRow("one waypoint more than an upload carries")
        << indexJson({kIdA}) << routeJson(kIdA, "new a", 256) << 0;
    // The accepting counterpart to the row before: 255 waypoints pass, and the new file replaces
    // the one the store holds.
    QTest::newRow("a good route replaces the store's") << indexJson({kIdA}) << routeJson(kIdA, "new a", 255) << 1;
}

void TestRynFlightRouteManager::hostileImports()
{
    QFETCH(QByteArray, index);
    QFETCH(QByteArray, fileA);
    QFETCH(int, imported);

    // The store already holds a route of that id.
    const QByteArray own = routeJson(kIdA, "own a");
    write(this->index(), indexJson({kIdA}));
    write(file(kIdA), own);
    QTemporaryDir source;
    // Empty bytes in a row mean that the file isn't created at all, which differs from an empty
    // file.
    if (!index.isEmpty())
        write(source.path() + "/index.fridx", index);
    if (!fileA.isEmpty())
        write(source.path() + "/" + kIdA + ".frd", fileA);

    RynFlightRouteManager store;
    QSignalSpy done(&store, &RynFlightRouteManager::flightRoutesImported);
    store.importAllFromLocal(source.path());
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toInt(), imported);
    // The import's signal comes before the reload that follows it, so the flag may still be up
    // here.
    QTRY_VERIFY(!store.isImporting());
    QVERIFY(waitIdle(store));
    // It is one file or the other in full: the imported bytes unchanged, or the store's own
    // untouched.
    QCOMPARE(readAll(file(kIdA)), imported ? fileA : own);
    // The index and one route file, with no temporary or rejected copy beside them.
    QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 2);
    // Nothing may land in the root of the temporary cache either.
    QCOMPARE(QDir(m_cache.path()).entryList(QDir::Files), QStringList());
}

// A route with one waypoint (or area vertex) changed from a sound one.
QByteArray routeWith(const char *list, int position, const char *key, const nlohmann::json &value)
{
    // Starts from four waypoints and three area vertices, so position runs from 1 to 4 for
    // "points" and from 1 to 3 for "polygon".
    nlohmann::json route = nlohmann::json::parse(routeJson(kIdA, "巡检-a", 4).toStdString());
    route["type"] = 2;
    route["polygon"] = nlohmann::json::array(
        {{{"lat", 30.0}, {"lon", 114.0}}, {{"lat", 30.1}, {"lon", 114.0}}, {{"lat", 30.1}, {"lon", 114.1}}});
    // Positions count from 1 as in the expected messages: routeWith("points", 2, "lat", 91.5)
    // changes points[1], and the text names waypoint 2. A key that the sound route lacks, such as
    // "alt" or "heightType", is added by the assignment.
    route[list][size_t(position - 1)][key] = value;
    return QByteArray::fromStdString(route.dump());
}

// The reasons are the exact texts shown to the user. They give the waypoint's or vertex's number,
// the field and the value, plus the range where there is one; too many waypoints is a fault of the
// whole route and names none.
void TestRynFlightRouteManager::routesNoVehicleCanFlyAreRefusedAndSaid_data()
{
    QTest::addColumn<QByteArray>("fileA");
    QTest::addColumn<QString>("reason");

    QTest::newRow("256 waypoints") << routeJson(kIdA, "巡检-a", 256)
                                   << QStringLiteral("航线超出飞控可接收的范围(最多255个航点)");
    QTest::newRow("latitude past the pole")
        << routeWith("points", 2, "lat", 91.5) << QStringLiteral("第2个航点的纬度91.5超出范围(-90~90)");
    QTest::newRow("longitude past the date line")
        << routeWith("points", 3, "lon", -200.0) << QStringLiteral("第3个航点的经度-200超出范围(-180~180)");
    // 1e308 is still a finite double, so it parses as a normal number and has to be caught by the
    // range check.
    QTest::newRow("latitude too large for a number")
        << routeWith("points", 1, "lat", 1e308) << QStringLiteral("第1个航点的纬度1e+308超出范围(-90~90)");
    // The range is that of a signed 32-bit integer counting hundredths: 2147483647 / 100 =
    // 21474836.47.
    QTest::newRow("altitude too large for the wire")
        << routeWith("points", 4, "alt", -1e308)
        << QStringLiteral("第4个航点的高度-1e+308超出范围(-21474836.48~21474836.47)");
    QTest::newRow("waypoint type without a meaning")
        << routeWith("points", 2, "type", 255) << QStringLiteral("第2个航点的类型255未定义");
    QTest::newRow("heading mode without a meaning")
        << routeWith("points", 3, "headingDirection", 3) << QStringLiteral("第3个航点的航向指向3未定义");
    QTest::newRow("height type without a meaning")
        << routeWith("points", 1, "heightType", 3) << QStringLiteral("第1个航点的高度类型3未定义");
    QTest::newRow("area vertex off the globe")
        << routeWith("polygon", 2, "lon", 181.5) << QStringLiteral("区域第2个顶点的经度181.5超出范围(-180~180)");
}

// A reload and an import that meet a route no vehicle can fly leave it out and say so, naming the
// route and the first value at fault; the store's file stays as it was, an imported one is not
// written.
void TestRynFlightRouteManager::routesNoVehicleCanFlyAreRefusedAndSaid()
{
    QFETCH(QByteArray, fileA);
    QFETCH(QString, reason);

    write(index(), indexJson({kIdA, kIdB}));
    write(file(kIdA), fileA);
    write(file(kIdB), routeJson(kIdB, "b", 2));
    {
        // The inner scope ends this store before init() empties its folder below.
        RynFlightRouteManager store;
        QSignalSpy refused(&store, &RynFlightRouteManager::flightRouteRefused);
        QSignalSpy done(&store, &RynFlightRouteManager::flightRoutesRefreshed);
        store.refreshFromLocal();
        QVERIFY(done.wait(10000));
        QCOMPARE(names(store), QStringList({"b"}));
        // One refusal for the one bad route; kIdB loads without a word.
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first(), QVariantList({QStringLiteral("巡检-a"), reason}));
        QVERIFY(waitIdle(store));
        QCOMPARE(readAll(file(kIdA)), fileA);
    }

    QTemporaryDir source;
    write(source.path() + "/index.fridx", indexJson({kIdA}));
    write(source.path() + "/" + kIdA + ".frd", fileA);
    // With the folder empty, the check at the end shows whether the import wrote the refused file.
    init();
    RynFlightRouteManager store;
    QSignalSpy refused(&store, &RynFlightRouteManager::flightRouteRefused);
    QSignalSpy imported(&store, &RynFlightRouteManager::flightRoutesImported);
    store.importAllFromLocal(source.path());
    QVERIFY(imported.wait(10000));
    // The import still finishes and reports zero routes, so a caller waiting for the signal isn't
    // left hanging.
    QCOMPARE(imported.first().first().toInt(), 0);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first(), QVariantList({QStringLiteral("巡检-a"), reason}));
    QVERIFY(waitIdle(store));
    QVERIFY(!QFile::exists(file(kIdA)));
}

void TestRynFlightRouteManager::bigRouteFilesLeaveTheGuiThreadFree()
{
    // A million empty waypoints in 3 MB, under the file cap; and a route an upload can carry
    // with 3 MB of members no route has.
    QByteArray million = "{\"id\":\"" + kIdA.toUtf8() + "\",\"name\":\"million\",\"points\":[";
    // The first entry takes 2 bytes and the other 999999 take 3, which makes 2999999 bytes of
    // waypoints.
    for (int i = 0; i < 1000000; ++i)
        million += i ? ",{}" : "{}";
    million += "]}";
    // Keeps the fixture honest: above the cap the file would be refused for its size, before its
    // waypoints mattered.
    QVERIFY(million.size() < RynFlightRouteManager::kMaxRouteFileBytes);
    QByteArray bulky = routeJson(kIdB, "bulky", 255);
    // Drops the closing brace so another member can be appended to the object, which is closed
    // again after the array.
    bulky.chop(1);
    bulky += ",\"extra\":[" + QByteArray("0,").repeated(1500000) + "0]}";
    QVERIFY(bulky.size() < RynFlightRouteManager::kMaxRouteFileBytes);
    write(index(), indexJson({kIdA, kIdB}));
    write(file(kIdA), million);
    write(file(kIdB), bulky);

    LogCapture log(spdlog::level::warn);
    RynFlightRouteManager store;
    QSignalSpy done(&store, &RynFlightRouteManager::flightRoutesRefreshed);
    // Created right before the refresh, so building the fixtures above doesn't count as a stall.
    GuiStallMeter stall;
    store.refreshFromLocal();
    QVERIFY(done.wait(30000));
    qInfo("GUI thread: longest stall %lld ms, busy %lld ms", stall.longestMs(), stall.busyMs());
    // Parsing megabytes of JSON in the GUI thread would show up as one long gap, so this fails if
    // that work moves back there.
    QVERIFY2(stall.longestMs() < GuiStallMeter::kFreeThreadMs,
             qPrintable(QStringLiteral("GUI thread held for %1 ms").arg(stall.longestMs())));
    QCOMPARE(names(store), QStringList({"bulky"}));
    QCOMPARE(store.flightRouteList().first()->wayPointCount(), 255);
    // arg() fills both %1 places with the same id. The message must appear exactly once for the
    // refused file.
    QCOMPARE(log.count(QStringLiteral("<FlightRouteMgr> %1.frd holds 1000000 waypoints, more than the 255 an upload "
                                      "can carry, can not load %1 from local")
                           .arg(kIdA)),
             1);
    QVERIFY(waitIdle(store));
    QCOMPARE(readAll(file(kIdA)), million); // refused, not removed
}

void TestRynFlightRouteManager::saveDuringARunningJobIsKept()
{
    write(index(), indexJson({kIdA}));
    write(file(kIdA), routeJson(kIdA, "a"));
    RynFlightRouteManager store;
    QSignalSpy refreshed(&store, &RynFlightRouteManager::flightRoutesRefreshed);
    store.refreshFromLocal();
    QVERIFY(refreshed.wait(10000));
    QVERIFY(waitIdle(store));
    const auto route = store.flightRouteList().first();

    // The export waits in its first signal, in its own thread, until the saves have arrived, so
    // the job is certainly running while they do.
    QSemaphore saved;
    // The direct connection runs the lambda in the export's thread and holds that thread. A queued
    // one would run in the test's thread and block the very code that releases the semaphore.
    connect(
        &store, &RynFlightRouteManager::allFlightRoutesAboutToBeExported, this, [&saved] { saved.acquire(); },
        Qt::DirectConnection);
    QTemporaryDir out;
    QSignalSpy exported(&store, &RynFlightRouteManager::allFlightRoutesExported);
    store.exportAllToLocal(out.path());
    QVERIFY(store.isLoadRunning());

    route->setName(QStringLiteral("renamed while exporting"));
    store.updateFlightRoute(route);
    const auto added = store.addFlightRoute(std::make_shared<RynMultiPointRouteConfig>(), nullptr);
    QVERIFY(added);
    // The list in memory grows at once, though the files can't be written until the export ends.
    QCOMPARE(store.flightRouteList().size(), 2);

    // Must come after both saves and before the wait, since the export can't finish without it.
    saved.release();
    QVERIFY(exported.wait(10000));
    QVERIFY(waitIdle(store));

    QVERIFY(readAll(file(kIdA)).contains("renamed while exporting"));
    QVERIFY(QFile::exists(file(added->id())));
    // The save that arrived during the job reaches the index too, in the order the routes were
    // added.
    QCOMPARE(nlohmann::json::parse(readAll(index()).toStdString()),
             nlohmann::json::parse(indexJson({kIdA, added->id()}).toStdString()));
}

void TestRynFlightRouteManager::defaultWayPoint()
{
    {
        RynFlightRouteManager store;
        QVERIFY(!store.defaultWayPointData());
        QSignalSpy changed(&store, &RynFlightRouteManager::defaultWayPointDataChanged);
        // Setting null where nothing is set is no change, so no signal follows.
        store.setDefaultWayPointData(nullptr);
        QCOMPARE(changed.size(), 0);
        auto wp = std::make_shared<RynWayPointDataItem>(nullptr);
        wp->setAlt(42.5);
        store.setDefaultWayPointData(wp);
        QCOMPARE(changed.size(), 1);
    }
    // This file is indented by four spaces, unlike the route files, which have line breaks but no
    // indentation.
    QVERIFY(readAll(folder() + "/default_waypoint.json").contains("\n    \"alt\": 42.5"));
    // The default waypoint is read when the store is constructed; no refresh is needed.
    RynFlightRouteManager again;
    QVERIFY(again.defaultWayPointData());
    QCOMPARE(again.defaultWayPointData()->alt(), 42.5);
}

// Puts a FIFO in place of one file. Opening a FIFO for reading normally blocks until a writer
// comes, so a store that opened it like a plain file would hang. What is lost depends on the file:
// the default waypoint costs no route, the index costs both, a route file costs its own route.
void TestRynFlightRouteManager::stateFileThatIsNoFile_data()
{
    QTest::addColumn<QString>("fifo");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("default waypoint") << "default_waypoint.json" << QStringList({"a", "b"});
    QTest::newRow("index") << "index.fridx" << QStringList();
    QTest::newRow("route file") << kIdA + ".frd" << QStringList({"b"});
}

void TestRynFlightRouteManager::stateFileThatIsNoFile()
{
    QFETCH(QString, fifo);
    QFETCH(QStringList, listed);
    write(index(), indexJson({kIdA, kIdB}));
    write(file(kIdA), routeJson(kIdA, "a"));
    write(file(kIdB), routeJson(kIdB, "b"));
    const QString path = folder() + '/' + fifo;
    // The FIFO can't be created over an existing file. For the default waypoint there is none, and
    // the result is ignored.
    QFile::remove(path);
    QVERIFY(FifoWatchdog::make(path));

    // Set up before the store, whose constructor already reads the default waypoint.
    FifoWatchdog watchdog(path);
    RynFlightRouteManager store;
    QVERIFY(!store.defaultWayPointData());
    QSignalSpy done(&store, &RynFlightRouteManager::flightRoutesRefreshed);
    store.refreshFromLocal();
    QVERIFY(done.wait(30000));
    QCOMPARE(names(store), listed);
    QVERIFY(waitIdle(store));
    QVERIFY(!watchdog.fired());
}

void TestRynFlightRouteManager::savesTheDiskRefusesKeepTheOldFiles_data()
{
    QTest::addColumn<DiskFault>("fault");
    QTest::addColumn<int>("error");
    QTest::newRow("full disk") << DiskFault::Full << ENOSPC;
    QTest::newRow("read-only disk") << DiskFault::ReadOnly << EROFS;
}

// Route files and the index far below QSaveFile's buffer on a real file system that refuses them:
// an edited route, a new one and the default waypoint are said to have failed with the system's
// reason and stay marked unsaved; every file keeps its old content, also for a store started
// afterwards, and the next save once there is room again goes through.
void TestRynFlightRouteManager::savesTheDiskRefusesKeepTheOldFiles()
{
    QFETCH(DiskFault, fault);
    QFETCH(int, error);
    // The system's own text for the error, which the store is expected to pass on unchanged.
    const QString reason = qt_error_string(error);

    // The mount covers the folder, so the fixtures have to be written after it; files written
    // earlier would be hidden.
    SmallTmpfs disk(folder(), 64 * 1024);
    // Mounting needs rights that the test run may not have, so the test is skipped then and
    // doesn't fail.
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no small file system to fill: %1").arg(disk.errorString())));
    write(index(), indexJson({kIdA}));
    write(file(kIdA), routeJson(kIdA, "a", 10));

    RynFlightRouteManager store;
    QVERIFY(reload(store));
    auto defaults = std::make_shared<RynWayPointDataItem>(nullptr);
    defaults->setAlt(42.5);
    store.setDefaultWayPointData(defaults);
    const QByteArray oldIndex = readAll(index());
    const QByteArray oldRoute = readAll(file(kIdA));
    const QByteArray oldDefaults = readAll(folder() + "/default_waypoint.json");
    // Checks the premise of the test: content this small stays in the write buffer, so the error
    // turns up when it is flushed and not in the write call itself.
    QVERIFY(oldRoute.size() > 0 && oldRoute.size() < 16 * 1024);
    QVERIFY(!oldDefaults.isEmpty());

    // Path of the file that uses up the space, kept so that deleting it makes room again. It stays
    // empty in the read-only case.
    QString filler;
    if (fault == DiskFault::Full)
        QVERIFY(!(filler = disk.fill()).isEmpty());
    else
        QVERIFY2(remount(folder(), true), strerror(errno));
    // Taken after the fault is in place, so the filler is part of the snapshot and doesn't count
    // as a change.
    const QStringList before = entriesWithSizes(folder());

    QSignalSpy failed(&store, &RynFlightRouteManager::flightRouteSaveFailed);
    QSignalSpy defaultsFailed(&store, &RynFlightRouteManager::defaultWayPointSaveFailed);
    const auto route = store.flightRouteList().first();
    addWayPoint(*route);
    store.updateFlightRoute(route);
    auto config = std::make_shared<RynMultiPointRouteConfig>();
    config->setName(QStringLiteral("b"));
    const auto added = store.addFlightRoute(config, nullptr);
    QVERIFY(added);
    auto newDefaults = std::make_shared<RynWayPointDataItem>(nullptr);
    newDefaults->setAlt(7.5);
    store.setDefaultWayPointData(newDefaults);
    // The default waypoint is saved within the call, so its failure is there at once. Route saves
    // go through a job and need the wait below.
    QCOMPARE(defaultsFailed.size(), 1);
    QCOMPARE(defaultsFailed.first().first().toString(), reason);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 10000);
    QVERIFY(waitIdle(store));
    // Failures arrive in the order of the saves, the edited route first and the new one second.
    QCOMPARE(failed.at(0).at(0).value<std::shared_ptr<RynFlightRouteDataItem>>(), route);
    QCOMPARE(failed.at(0).at(1).toString(), reason);
    QCOMPARE(failed.at(1).at(0).value<std::shared_ptr<RynFlightRouteDataItem>>(), added);
    QCOMPARE(failed.at(1).at(1).toString(), reason);
    QVERIFY(!route->isSaved());
    QVERIFY(!added->isSaved());
    QCOMPARE(route->wayPointCount(), 11); // the edit lives on in memory

    QCOMPARE(readAll(index()), oldIndex);
    QCOMPARE(readAll(file(kIdA)), oldRoute);
    QCOMPARE(readAll(folder() + "/default_waypoint.json"), oldDefaults);
    QCOMPARE(entriesWithSizes(folder()), before); // nothing emptied, nothing left behind
    {
        // Started while the disk still refuses writes: it sees the old 10 waypoints and the old
        // default altitude, not the edit held in memory by the first store.
        RynFlightRouteManager restarted;
        QVERIFY(reload(restarted));
        QCOMPARE(names(restarted), QStringList({"a"}));
        QCOMPARE(restarted.flightRouteList().first()->wayPointCount(), 10);
        QVERIFY(restarted.defaultWayPointData());
        QCOMPARE(restarted.defaultWayPointData()->alt(), 42.5);
    }

    if (fault == DiskFault::Full)
        QVERIFY(QFile::remove(filler));
    else
        QVERIFY2(remount(folder(), false), strerror(errno));
    // The routes are handed in again by the caller, with the edit still in memory, so nothing has
    // to be entered twice.
    store.updateFlightRoute(route);
    store.updateFlightRoute(added);
    QTRY_VERIFY_WITH_TIMEOUT(route->isSaved() && added->isSaved(), 10000);
    QVERIFY(waitIdle(store));
    // Still the two failures from before, none from the repeated saves.
    QCOMPARE(failed.size(), 2);
    RynFlightRouteManager restarted;
    QVERIFY(reload(restarted));
    QCOMPARE(names(restarted), QStringList({"a", "b"}));
    QCOMPARE(restarted.flightRouteList().first()->wayPointCount(), 11);
}

// A removal on a read-only store would come back at the next start: said with the reason.
void TestRynFlightRouteManager::removalTheDiskRefusesIsSaid()
{
    SmallTmpfs disk(folder(), 64 * 1024);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no small file system to fill: %1").arg(disk.errorString())));
    write(index(), indexJson({kIdA, kIdB}));
    write(file(kIdA), routeJson(kIdA, "a", 2));
    write(file(kIdB), routeJson(kIdB, "b", 2));
    RynFlightRouteManager store;
    QVERIFY(reload(store));
    QVERIFY2(remount(folder(), true), strerror(errno));

    QSignalSpy removeFailed(&store, &RynFlightRouteManager::flightRouteRemoveFailed);
    store.removeFlightRoute(store.flightRouteList().first());
    // The route leaves the list at once, whether or not the disk agrees; the failure is reported
    // later by the job.
    QCOMPARE(names(store), QStringList({"b"}));
    QTRY_COMPARE_WITH_TIMEOUT(removeFailed.size(), 1, 10000);
    // Names the route by its name, since it is no longer in the list.
    QCOMPARE(removeFailed.first(), QVariantList({QStringLiteral("a"), qt_error_string(EROFS)}));
    QVERIFY(waitIdle(store));
    RynFlightRouteManager restarted;
    QVERIFY(reload(restarted));
    QCOMPARE(names(restarted), QStringList({"a", "b"}));
    // Undoes the remount, so the file system is writable again when disk goes out of scope.
    QVERIFY2(remount(folder(), false), strerror(errno));
}

// The value selects both where the link is planted and which operation then runs into it.
void TestRynFlightRouteManager::plantedLinksAreLeftAlone_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("route file") << "route";
    QTest::newRow("index of a new route") << "index";
    QTest::newRow("default waypoint") << "default";
    QTest::newRow("route file an import replaces") << "import";
    QTest::newRow("route file in the export folder") << "export";
}

// A link in place of one of the store's files, or of a file an export replaces, is refused and
// said; the link and whatever it points at stay as they were.
void TestRynFlightRouteManager::plantedLinksAreLeftAlone()
{
    QFETCH(QString, planted);
    // Taken from the library and not spelled out, so the test follows the wording for a path that
    // isn't a regular file.
    const QString notRegular =
        QString::fromLatin1(KovInputLimits::readErrorText(KovInputLimits::ReadError::NotRegular));
    write(index(), indexJson({kIdA}));
    write(file(kIdA), routeJson(kIdA, "a", 2));
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious"));
    write(precious, "not the station's");
    QTemporaryDir exportDir;

    const QString link = planted == "route" || planted == "import" ? file(kIdA)
                         : planted == "index"                      ? index()
                         : planted == "default"                    ? folder() + "/default_waypoint.json"
                                                                   : exportDir.filePath(kIdA + ".frd");
    RynFlightRouteManager store;
    // Loads while the real files are in place, so the link is met by the later write and not by
    // this reload.
    QVERIFY(reload(store));
    // A link can't be created over an existing file. For the default waypoint and the export
    // folder there is nothing to remove.
    QFile::remove(link);
    QVERIFY(QFile::link(precious, link));

    QSignalSpy failed(&store, &RynFlightRouteManager::flightRouteSaveFailed);
    QSignalSpy refused(&store, &RynFlightRouteManager::flightRouteRefused);
    QSignalSpy defaultsFailed(&store, &RynFlightRouteManager::defaultWayPointSaveFailed);
    QSignalSpy exported(&store, &RynFlightRouteManager::allFlightRoutesExported);
    QSignalSpy imported(&store, &RynFlightRouteManager::flightRoutesImported);
    if (planted == "route") {
        store.updateFlightRoute(store.flightRouteList().first());
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(failed.first().at(1).toString(), notRegular);
    } else if (planted == "index") {
        // Adding a route changes the index, so the link there makes the save of the new route
        // fail.
        QVERIFY(store.addFlightRoute(std::make_shared<RynMultiPointRouteConfig>(), nullptr));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(failed.first().at(1).toString(), notRegular);
    } else if (planted == "default") {
        store.setDefaultWayPointData(std::make_shared<RynWayPointDataItem>(nullptr));
        QCOMPARE(defaultsFailed.size(), 1);
        QCOMPARE(defaultsFailed.first().first().toString(), notRegular);
    } else if (planted == "import") {
        QTemporaryDir source;
        write(source.filePath("index.fridx"), indexJson({kIdA}));
        // This route is sound, so the refusal can come only from the link at its destination. The
        // message carries the name from the imported file, not the store's "a".
        write(source.filePath(kIdA + ".frd"), routeJson(kIdA, "imported a", 3));
        store.importAllFromLocal(source.path());
        QTRY_COMPARE_WITH_TIMEOUT(imported.size(), 1, 10000);
        QCOMPARE(imported.first().first().toInt(), 0);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first(), QVariantList({QStringLiteral("imported a"), notRegular}));
    } else {
        store.exportAllToLocal(exportDir.path());
        QTRY_COMPARE_WITH_TIMEOUT(exported.size(), 1, 10000);
        // A failed file doesn't stop the export or its final signal; the nonzero value tells of
        // it.
        QVERIFY(exported.first().first().toInt() != 0);
        QCOMPARE(readAll(exportDir.filePath("index.fridx")), readAll(index())); // the rest is exported
    }
    QVERIFY(waitIdle(store));
    // Replacing the link with a regular file would also leave the target intact, so the link
    // itself is checked too.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), precious);
    QCOMPARE(readAll(precious), QByteArray("not the station's"));
    // Removes the link, not the file it points at.
    QFile::remove(link);
}

// Runs with a QCoreApplication, which supplies the event loop that the spies and waits need
// without requiring a display.
QTEST_GUILESS_MAIN(TestRynFlightRouteManager)
#include "tst_rynflightroutemanager.moc"
