// The zone store on a table of documents: the accepted forms, every error text, what a failed load
// leaves, the records each geometry and colour gives, lookups by id and box, and readers that run
// while the list is replaced.
#include "VelmoraMaps/nfz/NfzGeo.h"
#include "VelmoraMaps/nfz/NfzZoneManager.h"

#include "tests/support/ProcessMemory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <thread>

Q_DECLARE_METATYPE(NfzRecord)

namespace {

// Box as (minLat, maxLat, minLng, maxLng).
using Box = QList<double>;

// The four bounds come out in the order the expected boxes use, so records() can compare index by
// index and name the failing bound by number: 0 is minLat, 3 is maxLng.
Box boxOf(const NfzRecord &r)
{
    return {r.minLat, r.maxLat, r.minLng, r.maxLng};
}

// A valid document with one circle, loaded before the document under test. Id 77 appears in none
// of the tables' rows, so finding it or not tells whether the earlier list survived.
const QByteArray kPrevious = R"([{"id":77,"name":"earlier","shape":0,"lat":30,"lng":120,"radius":500}])";

// Gives points as (lat, lng) on a circle of one degree around (30, 120), 0.1 rad apart. An open
// ring of 65 ends at 6.4 rad, a little past a full turn, so its last point does not fall on the
// first by chance.
QList<QPointF> closedRing(int points, bool closed)
{
    QList<QPointF> ring;
    for (int i = 0; i < points; ++i)
        ring.append(QPointF(30.0 + std::sin(i * 0.1), 120.0 + std::cos(i * 0.1)));
    // The last point is overwritten, not added, so the size stays what was asked for:
    // closedRing(65, true) has 65 entries and 64 distinct points.
    if (closed && points > 1)
        ring.last() = ring.first();
    return ring;
}

} // namespace

// Qt Test runs the private slots in order and repeats a slot for the rows of its _data partner. A
// slot that needs a store builds its own, so no zones carry over from one test or row to the next.
class TestNfzZoneManager : public QObject
{
    Q_OBJECT

private slots:
    void documents_data();
    void documents();
    void records_data();
    void records();
    void geometryTexts_data();
    void geometryTexts();
    void deepGeometryInTheCache();
    void filesAndMissingFiles();
    void lookupsByIdAndBox();
    void uploadVertexCount_data();
    void uploadVertexCount();
    void readersNeverSeeAHalfLoadedList();
    void backgroundLoads();
};

void TestNfzZoneManager::documents_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("ok");
    // Compared only when ok is true. After a failed load the test expects the one earlier zone
    // instead, and the 0 in those rows is not read.
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error"); // contained in lastError; empty: lastError is empty

    // Shared by the rows whose JSON parses but whose top level gives no list of zones. Text that
    // is no JSON at all reports a parse error instead.
    const QString expected = QStringLiteral("nfz json: expected array or object.data");
    // Only a document of no bytes counts as an empty list. The row with blanks and a line break
    // goes to the parser and fails there.
    QTest::newRow("zero bytes are an empty list") << QByteArray() << true << 0 << QString();
    QTest::newRow("array of zones") << QByteArray(R"([{"id":1},{"id":2,"shape":0}])") << true << 2 << QString();
    QTest::newRow("object with a data array, other members ignored")
        << QByteArray(R"({"code":200,"msg":"ok","data":[{"id":1}]})") << true << 1 << QString();
    QTest::newRow("object with an empty data array") << QByteArray(R"({"data":[]})") << true << 0 << QString();
    QTest::newRow("null keys count as absent")
        << QByteArray(R"([{"id":null,"name":null,"height":null,"geometry":null}])") << true << 1 << QString();
    // The same boolean that passes here for type and height is an error for the 64-bit id and for
    // the double radius in the rows further down.
    QTest::newRow("32-bit keys take booleans and floats")
        << QByteArray(R"([{"type":true,"level":2.9,"shape":0,"height":false}])") << true << 1 << QString();
    QTest::newRow("object without data") << QByteArray(R"({"zones":[]})") << false << 0 << expected;
    QTest::newRow("data that is an object") << QByteArray(R"({"data":{"id":1}})") << false << 0 << expected;
    QTest::newRow("a bare number") << QByteArray("42") << false << 0 << expected;
    QTest::newRow("white space only") << QByteArray("  \n ") << false << 0 << QStringLiteral("parse error");
    QTest::newRow("trailing comma") << QByteArray(R"([{"id":1},])") << false << 0 << QStringLiteral("parse error");
    QTest::newRow("comment") << QByteArray("[/* x */]") << false << 0 << QStringLiteral("parse error");
    // One wrongly typed member fails the whole document. The zone is not skipped, nor does its
    // name fall back to a default.
    QTest::newRow("name that is a number")
        << QByteArray(R"([{"id":1,"name":5}])") << false << 0 << QStringLiteral("type must be string, but is number");
    QTest::newRow("height that is a string, although not kept")
        << QByteArray(R"([{"height":"12"}])") << false << 0 << QStringLiteral("type must be number, but is string");
    QTest::newRow("64-bit id refuses a boolean")
        << QByteArray(R"([{"id":true}])") << false << 0 << QStringLiteral("type must be number, but is boolean");
    QTest::newRow("double key refuses a boolean") << QByteArray(R"([{"shape":0,"radius":true}])") << false << 0
                                                  << QStringLiteral("type must be number, but is boolean");
    // Zones off the globe: the first one is named, and the document fails whole.
    QTest::newRow("circle centre past the pole")
        << QByteArray(R"([{"id":1},{"id":12,"shape":0,"lat":95,"lng":120,"radius":100}])") << false << 0
        << QStringLiteral("第2个禁飞区(id 12)的圆心纬度95超出范围(-90~90)");
    // The message counts zones from 1. This zone has no id key, so the part with the id in
    // brackets is left out of the text.
    QTest::newRow("circle centre past the date line") << QByteArray(R"([{"shape":0,"lat":30,"lng":200}])") << false << 0
                                                      << QStringLiteral("第1个禁飞区的圆心经度200超出范围(-180~180)");
    // Both coordinates are out of range, yet only the latitude is named: the check stops at the
    // first bad value.
    QTest::newRow("circle centre too large for a number")
        << QByteArray(R"([{"id":3,"shape":0,"lat":1e308,"lng":-1e308}])") << false << 0
        << QStringLiteral("第1个禁飞区(id 3)的圆心纬度1e+308超出范围(-90~90)");
    QTest::newRow("radius wider than the Earth")
        << QByteArray(R"([{"id":3,"shape":0,"lat":30,"lng":120,"radius":1e308}])") << false << 0
        << QStringLiteral("第1个禁飞区(id 3)的半径1e+308超出范围(0~20000000)");
    QTest::newRow("negative radius") << QByteArray(R"([{"id":3,"shape":0,"lat":30,"lng":120,"radius":-5}])") << false
                                     << 0 << QStringLiteral("第1个禁飞区(id 3)的半径-5超出范围(0~20000000)");
    // Points in the geometry text are [lng, lat], so 91.5 is a latitude. Vertices are counted from
    // 1 in the message, as zones are.
    QTest::newRow("ring point off the globe")
        << QByteArray(R"([{"id":5,"geometry":"[[120.1,30.1],[120.2,91.5],[120.3,30.3]]"}])") << false << 0
        << QStringLiteral("第1个禁飞区(id 5)的第2个顶点纬度91.5超出范围(-90~90)");
    QTest::newRow("box corner off the globe")
        << QByteArray(R"([{"id":6,"shape":2,"bboxMinLat":1,"bboxMaxLat":2,"bboxMinLng":3,"bboxMaxLng":181}])") << false
        << 0 << QStringLiteral("第1个禁飞区(id 6)的范围经度181超出范围(-180~180)");
    // The limits are inclusive: latitude -90, longitude 180 and radius 0 all load.
    QTest::newRow("circle on the edges of the globe")
        << QByteArray(R"([{"shape":0,"lat":-90,"lng":180,"radius":0}])") << true << 1 << QString();
    // The geometry text is valid JSON here, but a coordinate has the wrong type, and that fails
    // the load. A geometry text that is broken JSON only costs the zone its ring, as a row of
    // records_data shows.
    QTest::newRow("ring coordinate that is no number")
        << QByteArray(R"([{"geometry":"[[120.1,30.1],[120.2,\"x\"],[120.3,30.3]]"}])") << false << 0
        << QStringLiteral("type must be number, but is string");
}

// The store is filled first, so both outcomes can be seen: a good document must replace the
// earlier zone, a bad one must leave it alone.
void TestNfzZoneManager::documents()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, ok);
    QFETCH(int, count);
    QFETCH(QString, error);

    NfzZoneManager store;
    QVERIFY(store.reloadFromJsonUtf8(kPrevious));
    QCOMPARE(store.reloadFromJsonUtf8(document), ok);
    if (error.isEmpty())
        QVERIFY2(store.lastError().isEmpty(), qPrintable(store.lastError()));
    else
        QVERIFY2(store.lastError().contains(error), qPrintable(store.lastError()));
    if (ok) {
        QCOMPARE(store.zoneCount(), quint64(count));
        // A load replaces the list and does not merge into it, so the earlier zone is gone even
        // when the new document holds no zones.
        QVERIFY(!store.findById(77));
    } else {
        // A failed load leaves the earlier zones as they were.
        QCOMPARE(store.zoneCount(), quint64(1));
        QCOMPARE(store.findById(77)->name, QStringLiteral("earlier"));
    }
}

void TestNfzZoneManager::records_data()
{
    QTest::addColumn<QByteArray>("document");
    // Position of the record to check. Rows about generated ids need a record other than the
    // first.
    QTest::addColumn<int>("index");
    // A zone whose id is absent or 0 gets -(index + 1): -1 for the first element, -2 for the
    // second, -5 for the fifth. Generated ids therefore differ within a document.
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("shape");
    QTest::addColumn<QList<QPointF>>("ring");
    QTest::addColumn<Box>("box");
    QTest::addColumn<QColor>("stroke");

    // The stroke expected whenever the colour key is absent or cannot be read as a colour.
    const QColor red(255, 80, 80, 220);
    // Rings are stored as (lat, lng), the reverse of the text: [120.1,30.1] becomes (30.1, 120.1).
    const QList<QPointF> ring3{{30.1, 120.1}, {30.1, 120.2}, {30.2, 120.2}};
    const Box ring3Box{30.1, 30.2, 120.1, 120.2};
    // Degrees of latitude in one metre, about 0.000009, used to work out the circle boxes below.
    const double dLat = 1.0 / 111320.0;

    QTest::newRow("point list geometry") << QByteArray(
        R"([{"id":9,"name":"a","geometry":"[[120.1,30.1],[120.2,30.1],[120.2,30.2]]"}])")
                                         << 0 << qint64(9) << 1 << ring3 << ring3Box << red;
    // If the inner ring were read as well, its points from (1, 1) to (3, 3) would pull the lower
    // bounds of the box down to 1.
    QTest::newRow("outer ring of a polygon, inner rings ignored")
        << QByteArray(R"([{"id":9,"geometry":"[[[120.1,30.1],[120.2,30.1],[120.2,30.2]],[[1,1],[2,2],[3,3]]]"}])") << 0
        << qint64(9) << 1 << ring3 << ring3Box << red;
    // The entry with a single number is dropped without failing the zone. Three usable points
    // remain, enough for the box to come from the ring.
    QTest::newRow("ring points of one coordinate are skipped")
        << QByteArray(R"([{"geometry":"[[120.1,30.1],[5],[120.2,30.1],[120.2,30.2]]"}])") << 0 << qint64(-1) << 1
        << ring3 << ring3Box << red;
    // The two points stay in the ring, but a box is taken from a ring only when it has at least
    // three.
    QTest::newRow("two usable points and no box keys: box of zeros")
        << QByteArray(R"([{"geometry":"[[120.1,30.1],[120.2,30.1]]"}])") << 0 << qint64(-1) << 1
        << QList<QPointF>{{30.1, 120.1}, {30.1, 120.2}} << Box{0, 0, 0, 0} << red;
    QTest::newRow("too few points take the box keys")
        << QByteArray(R"([{"shape":2,"bboxMinLat":1,"bboxMaxLat":2,"bboxMinLng":3,"bboxMaxLng":4}])") << 0 << qint64(-1)
        << 2 << QList<QPointF>() << Box{1, 2, 3, 4} << red;
    // The box keys count only as a full set of four. With one absent the other three are ignored
    // and the bounds stay 0.
    QTest::newRow("three of four box keys give no box")
        << QByteArray(R"([{"bboxMinLat":1,"bboxMaxLat":2,"bboxMinLng":3}])") << 0 << qint64(-1) << 1 << QList<QPointF>()
        << Box{0, 0, 0, 0} << red;
    QTest::newRow("geometry that is no JSON keeps the zone")
        << QByteArray(R"([{"id":3,"geometry":"[[120.1,"}])") << 0 << qint64(3) << 1 << QList<QPointF>()
        << Box{0, 0, 0, 0} << red;
    // One metre of longitude is wider in degrees away from the equator, so the half width is
    // divided by the cosine of the latitude: 0.00000898 / cos 30° is about 0.0000104 degrees.
    QTest::newRow("circle without radius is one metre")
        << QByteArray(R"([{"shape":0,"lat":30,"lng":120}])") << 0 << qint64(-1) << 0 << QList<QPointF>()
        << Box{30 - dLat, 30 + dLat, 120 - dLat / std::cos(M_PI / 6), 120 + dLat / std::cos(M_PI / 6)} << red;
    // The cosine at the pole is practically zero, so the divisor is held at 1e-9 or more to keep
    // the box finite. Ten metres then span about 89831 degrees each way, and neither these bounds
    // nor the latitude just above 90 is cut to the globe.
    QTest::newRow("circle at the pole") << QByteArray(R"([{"shape":0,"lat":90,"lng":0,"radius":10}])") << 0
                                        << qint64(-1) << 0 << QList<QPointF>()
                                        << Box{90 - 10 * dLat, 90 + 10 * dLat, -10 / (1e-9 * 111320),
                                               10 / (1e-9 * 111320)}
                                        << red;
    // Box keys win over the box worked out from centre and radius, even where the two do not
    // overlap.
    QTest::newRow("circle with box keys") << QByteArray(
        R"([{"shape":0,"lat":30,"lng":120,"radius":5000,"bboxMinLat":1,"bboxMaxLat":2,"bboxMinLng":3,"bboxMaxLng":4}])")
                                          << 0 << qint64(-1) << 0 << QList<QPointF>() << Box{1, 2, 3, 4} << red;
    // The blanks are trimmed before the colour is read. A colour without alpha is opaque, 255, and
    // does not take over the 220 of the default stroke.
    QTest::newRow("colour with blanks around it") << QByteArray(R"([{"color":"  #00FF00 "}])") << 0 << qint64(-1) << 1
                                                  << QList<QPointF>() << Box{0, 0, 0, 0} << QColor(0, 255, 0, 255);
    // QColor reads eight hex digits with the alpha first, so 80 is the alpha and 00ff00 the green.
    QTest::newRow("colour with its own alpha") << QByteArray(R"([{"color":"#8000ff00"}])") << 0 << qint64(-1) << 1
                                               << QList<QPointF>() << Box{0, 0, 0, 0} << QColor(0, 255, 0, 0x80);
    QTest::newRow("colour by name") << QByteArray(R"([{"color":"navy"}])") << 0 << qint64(-1) << 1 << QList<QPointF>()
                                    << Box{0, 0, 0, 0} << QColor(0, 0, 128);
    QTest::newRow("colour QColor refuses")
        << QByteArray(R"([{"color":"#12"}])") << 0 << qint64(-1) << 1 << QList<QPointF>() << Box{0, 0, 0, 0} << red;
    // The 7 takes up a place in the list too, so the {} after it is the second record and gets id
    // -2.
    QTest::newRow("element that is no object has every default")
        << QByteArray(R"([7,{}])") << 1 << qint64(-2) << 1 << QList<QPointF>() << Box{0, 0, 0, 0} << red;
    QTest::newRow("id 0 at index 4") << QByteArray(R"([{},{},{},{},{"id":0}])") << 4 << qint64(-5) << 1
                                     << QList<QPointF>() << Box{0, 0, 0, 0} << red;
}

void TestNfzZoneManager::records()
{
    QFETCH(QByteArray, document);
    QFETCH(int, index);
    QFETCH(qint64, id);
    QFETCH(int, shape);
    QFETCH(QList<QPointF>, ring);
    QFETCH(Box, box);
    QFETCH(QColor, stroke);

    NfzZoneManager store;
    QVERIFY2(store.reloadFromJsonUtf8(document), qPrintable(store.lastError()));
    const auto records = store.snapshot();
    // Checked before at(), so a list that is absent or too short fails the row here instead of
    // throwing.
    QVERIFY(records && int(records->size()) > index);
    const NfzRecord &r = records->at(size_t(index));
    QCOMPARE(r.id, id);
    QCOMPARE(r.shape, shape);
    QCOMPARE(r.ring, ring);
    const Box got = boxOf(r);
    // The tolerance grows with the size of the bound and is 1e-9 at least. It leaves about 0.00009
    // for the 89831 degrees of the pole row, while near latitude 30 it is 0.00000003, far below
    // the 0.000009 that one metre makes.
    for (int i = 0; i < 4; ++i)
        QVERIFY2(
            std::abs(got[i] - box[i]) <= 1e-9 * std::max(1.0, std::abs(box[i])),
            qPrintable(
                QStringLiteral("bound %1: %2, expected %3").arg(i).arg(got[i], 0, 'g', 17).arg(box[i], 0, 'g', 17)));
    QCOMPARE(r.strokeColor, stroke);
    // The fill is the stroke colour with alpha 50, whatever alpha the stroke has: #8000ff00 is
    // filled as (0, 255, 0, 50).
    QColor fill = stroke;
    fill.setAlpha(50);
    QCOMPARE(r.fillColor, fill);
    if (shape != 0)
        QCOMPARE(r.radius, 0.0);
}

void TestNfzZoneManager::geometryTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // Checked on failure too, since a text that is refused can still leave the points read up to
    // then.
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("error"); // contained in the error; empty: left as it was

    QTest::newRow("not an array") << R"({"a":1})" << false << 0 << "geometry not array";
    QTest::newRow("empty array") << "[]" << false << 0 << "empty geometry";
    QTest::newRow("empty outer ring") << "[[]]" << false << 0 << "no ring";
    QTest::newRow("null outer ring") << "[null]" << false << 0 << "no ring";
    QTest::newRow("empty object as ring") << "[{}]" << false << 0 << "no ring";
    QTest::newRow("invalid JSON") << "[[1,2]" << false << 0 << "parse error";
    // Fewer than three points is a refusal without a message: the result is false, both points are
    // kept and the error text is not touched.
    QTest::newRow("two points") << "[[1,2],[3,4]]" << false << 2 << "";
    // Reading stops at the bad coordinate, so the valid [7,8] after it is not added.
    QTest::newRow("broken coordinate keeps the points before it")
        << R"([[1,2],[3,4],[5,"x"],[7,8]])" << false << 2 << "type must be number";
    // An object serves as a ring as well: the values of its members are read as points and the
    // member names play no part.
    QTest::newRow("object members are points") << R"([{"a":[1,2],"b":[3,4],"c":[5,6]}])" << true << 3 << "";
    QTest::newRow("nested one level past the limit")
        << QString(65, '[') + QString(65, ']') << false << 0 << "nested deeper than 64 levels";
    // Passes the depth check, unlike the row before, but holds no coordinates. The result is false
    // with no points and no message.
    QTest::newRow("64 levels are read") << QString(64, '[') + QString(64, ']') << false << 0 << "";
}

void TestNfzZoneManager::geometryTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, points);
    QFETCH(QString, error);

    // Both outputs start with a marker. The point (9, 9) must be gone afterwards, or the sizes
    // would be one too high, and the message shows whether an error was written at all.
    QList<QPointF> ring{{9, 9}};
    QString message = QStringLiteral("untouched");
    QCOMPARE(parseNfzGeometry(text.toStdString(), ring, message), ok);
    QCOMPARE(ring.size(), points);
    if (error.isEmpty())
        QCOMPARE(message, QStringLiteral("untouched"));
    else
        QVERIFY2(message.contains(error), qPrintable(message));
}

void TestNfzZoneManager::deepGeometryInTheCache()
{
    // One zone whose geometry text nests 4 M levels: the whole file is well inside the cap and
    // the document itself is only two levels deep.
    constexpr int levels = 4 * 1024 * 1024;
    QTemporaryDir dir;
    QFile file(dir.filePath("nfz_cache.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"([{"id":5,"name":"deep","geometry":")");
    // Together with the closing brackets this makes 8 MiB of text inside one JSON string, so the
    // nesting is met only when the geometry itself is read.
    file.write(QByteArray(levels, '['));
    file.write(QByteArray(levels, ']'));
    file.write(R"(","bboxMinLat":1,"bboxMaxLat":2,"bboxMinLng":3,"bboxMaxLng":4}])");
    file.close();

    NfzZoneManager store;
    // The peak is a high-water mark that does not fall by itself. It is reset after the file has
    // been written, as the large arrays used for that could otherwise hide what the load takes.
    if (!ProcessMemory::resetPeak())
        QSKIP("the peak resident size cannot be reset here");
    const qint64 before = ProcessMemory::peakResidentBytes();
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(store.reloadFromFile(file.fileName()), qPrintable(store.lastError()));
    const qint64 took = clock.elapsed();
    const qint64 grown = ProcessMemory::peakResidentBytes() - before;
    // The zone stays with the box its keys give, as with any geometry that cannot be read.
    QCOMPARE(store.zoneCount(), quint64(1));
    const NfzRecord zone = *store.findById(5);
    // An empty ring shows the geometry was refused before any point was taken, and the zone is
    // still usable through its box keys.
    QVERIFY(zone.ring.isEmpty());
    QCOMPARE(boxOf(zone), Box({1, 2, 3, 4}));
    // The file's bytes are held a few times over (read, parsed, copied into the record); a parse
    // of the nesting itself took hundreds of MB.
    qInfo("load of a 4 M level geometry: %lld ms, peak resident size grew by %lld KiB", took, grown / 1024);
    // 64 MiB is eight times the geometry text: room for several plain copies of it, but not for a
    // tree with a node per level.
    const qint64 bound = 64LL * 1024 * 1024 + ProcessMemory::kAllocatorSlackBytes;
    QVERIFY2(grown < bound, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
}

// One store goes through all the steps, and their order matters: after a good file has loaded one
// zone, the refused inputs must leave exactly that zone, and only the emptied file at the end
// clears it.
void TestNfzZoneManager::filesAndMissingFiles()
{
    QTemporaryDir dir;
    NfzZoneManager store;
    QCOMPARE(store.zoneCount(), quint64(0));
    // A store that has not loaded anything has no snapshot. After a load that gives no zones there
    // is one, with an empty list, so callers can tell the two states apart.
    QVERIFY(!store.snapshot());

    QVERIFY(store.reloadFromJsonUtf8(kPrevious));
    // A file that does not exist counts as a successful load of no zones: the earlier zone goes
    // and no error is set.
    QVERIFY(store.reloadFromFile(dir.filePath("missing.json")));
    QVERIFY(store.snapshot());
    QCOMPARE(store.zoneCount(), quint64(0));
    QVERIFY(store.lastError().isEmpty());

    QFile file(dir.filePath("zones.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kPrevious);
    file.close();
    QVERIFY(store.reloadFromFile(file.fileName()));
    QCOMPARE(store.zoneCount(), quint64(1));

    // Only a regular file is read: a folder, or a FIFO nobody writes to (which would block an
    // open), is refused at once and the zones stay.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(!store.reloadFromFile(dir.filePath("folder")));
    QCOMPARE(store.lastError(), QStringLiteral("cannot open %1").arg(dir.filePath("folder")));
    QCOMPARE(store.zoneCount(), quint64(1));
    const QString fifo = dir.filePath("fifo.json");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!store.reloadFromFile(fifo));
    QCOMPARE(store.lastError(), QStringLiteral("cannot open %1").arg(fifo));
    QCOMPARE(store.zoneCount(), quint64(1));

    // Over the cap its import has, refused unread (a sparse file: no disk is used).
    QFile huge(dir.filePath("huge.json"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(NfzZoneManager::kMaxFileBytes + 1));
    huge.close();
    QVERIFY(!store.reloadFromFile(huge.fileName()));
    QCOMPARE(store.lastError(), QStringLiteral("cannot open %1").arg(huge.fileName()));
    QCOMPARE(store.zoneCount(), quint64(1));

    // Nesting past the limit is refused before the parser could recurse into it.
    QVERIFY(!store.reloadFromJsonUtf8(QByteArray(100000, '[') + QByteArray(100000, ']')));
    QVERIFY2(store.lastError().contains(QLatin1String("nested deeper than 64")), qPrintable(store.lastError()));
    QCOMPARE(store.zoneCount(), quint64(1));

    // The file now exists with zero bytes, which loads as an empty list just as an absent file
    // does.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    QVERIFY(store.reloadFromFile(file.fileName()));
    QCOMPARE(store.zoneCount(), quint64(0));
}

void TestNfzZoneManager::lookupsByIdAndBox()
{
    NfzZoneManager store;
    // Queries before the first load, when there is no list yet, give an empty result and not a
    // failure.
    QVERIFY(store.queryIntersectingBbox(-90, 90, -180, 180).empty());
    QVERIFY(!store.findById(5));

    // Id 5 is used twice on purpose. Both zones are kept: the lookup by id gives the first in
    // document order, and a box query can return both.
    QVERIFY(store.reloadFromJsonUtf8(R"([
        {"id":5,"name":"first","bboxMinLat":10,"bboxMaxLat":11,"bboxMinLng":20,"bboxMaxLng":21},
        {"id":6,"bboxMinLat":12,"bboxMaxLat":13,"bboxMinLng":20,"bboxMaxLng":21},
        {"id":5,"name":"second","bboxMinLat":30,"bboxMaxLat":31,"bboxMinLng":40,"bboxMaxLng":41},
        {"id":7,"geometry":"[[1,2]]"}
    ])"));
    QCOMPARE(store.findById(5)->name, QStringLiteral("first"));
    QVERIFY(!store.findById(8));

    // Keeps the ids in the order the query returns them, so the comparisons below also fix
    // document order.
    const auto ids = [&store](double minLat, double maxLat, double minLng, double maxLng) {
        QList<qint64> found;
        for (const NfzRecord &r : store.queryIntersectingBbox(minLat, maxLat, minLng, maxLng))
            found.append(r.id);
        return found;
    };
    // The query meets zone 5 only along latitude 11 and zone 6 only along latitude 12, both at
    // longitude 21. Bounds are inclusive on both sides.
    QCOMPARE(ids(11, 12, 21, 25), (QList<qint64>{5, 6})); // touching edges meet
    // Latitudes 11.5 to 11.9 fall in the gap between the two zones, so the wide longitude range
    // alone must not give a match.
    QCOMPARE(ids(11.5, 11.9, 0, 100), QList<qint64>());
    QCOMPARE(ids(0, 90, 0, 180), (QList<qint64>{5, 6, 5, 7}));
    // A zone without a box sits at (0, 0).
    QCOMPARE(ids(-1, 1, -1, 1), QList<qint64>{7});
}

void TestNfzZoneManager::uploadVertexCount_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QList<QPointF>>("ring");
    QTest::addColumn<bool>("circleLike");
    QTest::addColumn<int>("count");

    // A ring counts as a circle only with shape 1, 65 points and equal ends, and is then counted
    // as 4 vertices. The next three rows each break one of these conditions and get the ring's own
    // size.
    QTest::newRow("closed 65-gon is a circle") << 1 << closedRing(65, true) << true << 4;
    QTest::newRow("open 65 points") << 1 << closedRing(65, false) << false << 65;
    QTest::newRow("closed 64 points") << 1 << closedRing(64, true) << false << 64;
    QTest::newRow("closed 65-gon of shape 2") << 2 << closedRing(65, true) << false << 65;
    // A true circle has no ring and is not circle-like in the sense of the polygon check, but it
    // is counted as 4 all the same.
    QTest::newRow("circle") << 0 << QList<QPointF>() << false << 4;
    // The ends differ by 1e-300 in latitude. A comparison with a tolerance would take them as
    // equal and call the ring closed, giving 4; the exact one leaves 65.
    QList<QPointF> nearZero = closedRing(65, true);
    nearZero.first() = QPointF(0.0, 120.0);
    nearZero.last() = QPointF(1e-300, 120.0);
    QTest::newRow("exact 0 equals only 0") << 1 << nearZero << false << 65;
}

void TestNfzZoneManager::uploadVertexCount()
{
    QFETCH(int, shape);
    QFETCH(QList<QPointF>, ring);
    QFETCH(bool, circleLike);
    QFETCH(int, count);
    NfzRecord r;
    r.shape = shape;
    r.ring = ring;
    QCOMPARE(nfzgeo::isPolylineCirclePolygon(r), circleLike);
    QCOMPARE(nfzgeo::uploadVertexCountForRecord(r), count);
}

void TestNfzZoneManager::readersNeverSeeAHalfLoadedList()
{
    // All zones share one box, so a query around it returns the full list. Only 10 and 2000 are
    // then possible sizes, and any other number means a list seen while it was being built.
    const auto document = [](int zones) {
        QByteArray json = "[";
        for (int i = 0; i < zones; ++i) {
            json += QByteArray(i ? "," : "") + R"({"id":)" + QByteArray::number(i + 1)
                    + R"(,"bboxMinLat":1,"bboxMaxLat":2,"bboxMinLng":1,"bboxMaxLng":2})";
        }
        return json + "]";
    };
    const QByteArray small = document(10);
    const QByteArray large = document(2000);

    NfzZoneManager store;
    QVERIFY(store.reloadFromJsonUtf8(small));
    std::atomic_bool stop{false};
    std::atomic_int odd{0};
    std::atomic_int reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // The query and the count are two separate reads, and a reload may fall between them.
            // Each is checked against both sizes, not against the other.
            const size_t n = store.queryIntersectingBbox(0, 3, 0, 3).size();
            const quint64 count = store.zoneCount();
            if ((n != 10 && n != 2000) || (count != 10 && count != 2000))
                ++odd;
            ++reads;
        }
    });
    // The store starts with the small list and the first pass loads the large one, so every reload
    // changes the size under the reader.
    for (int i = 0; i < 40; ++i)
        QVERIFY(store.reloadFromJsonUtf8(i % 2 ? small : large));
    // Makes sure the reader has really run. Without it a thread that started late could leave the
    // count of odd results at 0 without testing anything.
    QTRY_VERIFY(reads.load() > 10);
    // Must come before join(), as the reader loops until it sees the flag.
    stop = true;
    reader.join();
    QCOMPARE(odd.load(), 0);
}

// A large cache is read and parsed in a thread of its own; the list is published in the
// store's thread with zonesChanged. A load started later wins over one still running.
void TestNfzZoneManager::backgroundLoads()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("nfz_cache.json");
    // About 2 MiB of zones: past the size that is parsed on the GUI thread.
    QByteArray document = "[";
    // A pattern, not valid JSON by itself: %1 stands for the zone number in both id and name, and
    // the comma at the end joins it to the next zone.
    const QByteArray zone = R"({"id":%1,"name":"zone with a long name for padding %1","color":"#FF0000",)"
                            R"("geometry":"[[120.1,30.1],[120.2,30.1],[120.2,30.2],[120.1,30.2]]"},)";
    const int zones = 12000;
    for (int i = 1; i <= zones; ++i)
        document += QByteArray(zone).replace("%1", QByteArray::number(i));
    // Turns the comma after the last zone into the closing bracket; a trailing comma would be a
    // parse error.
    document.back() = ']';
    QVERIFY(document.size() > 1024 * 1024);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(document);
    file.close();

    NfzZoneManager store;
    QSignalSpy changed(&store, &NfzZoneManager::zonesChanged);
    QSignalSpy finished(&store, &NfzZoneManager::reloadFinished);
    QThread *gui = QThread::currentThread();
    QThread *publishedIn = nullptr;
    // Connected without a context object, so the lambda runs in whichever thread emits the signal.
    // With a receiver the call could be queued to that object's thread and hide where the list was
    // published.
    QObject::connect(&store, &NfzZoneManager::zonesChanged, [&] { publishedIn = QThread::currentThread(); });
    store.reloadFromFileInBackground(path);
    QCOMPARE(store.zoneCount(), quint64(0)); // nothing read in the caller's thread
    // The wait runs the event loop, which the result needs to get back to this thread.
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(publishedIn, gui);
    QCOMPARE(store.zoneCount(), quint64(zones));
    QVERIFY(store.findById(zones));

    // Refused in the background too: the list stays.
    store.reloadFromFileInBackground(dir.path());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.last().first().toBool(), false);
    QCOMPARE(store.lastError(), QStringLiteral("cannot open %1").arg(dir.path()));
    QCOMPARE(store.zoneCount(), quint64(zones));

    // A direct load after a background one has started is the one that stays.
    store.reloadFromFileInBackground(path);
    // The background load still reports its end, but with false, and neither its zones nor a
    // second change signal may follow.
    QVERIFY(store.reloadFromJsonUtf8(kPrevious));
    QCOMPARE(store.zoneCount(), quint64(1));
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.last().first().toBool(), false);
    QCOMPARE(store.zoneCount(), quint64(1));
    // One signal from the first background load and one from the direct load. The refused folder
    // and the overtaken load add none.
    QCOMPARE(changed.size(), 2);
}

// Runs on a QCoreApplication: the spies need an event loop, but nothing here needs a display.
QTEST_GUILESS_MAIN(TestNfzZoneManager)
#include "tst_nfzzonemanager.moc"
