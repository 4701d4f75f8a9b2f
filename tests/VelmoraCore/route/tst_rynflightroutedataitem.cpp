/*
 * Builds routes in memory and watches them through their getters and signal spies. add() appends a
 * waypoint with fixed values and parse() makes a route from JSON text, so each test states only
 * what it changes. Route and waypoints are tied both ways: the route passes on a point's moves,
 * and the point knows its route. Both ties have to follow when points are added, removed, replaced
 * or read back.
 */
#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {
// Made as a shared pointer because a waypoint's constructor takes its route as one.
std::shared_ptr<RynFlightRouteDataItem> newRoute()
{
    return std::make_shared<RynFlightRouteDataItem>(std::make_shared<RynMultiPointRouteConfig>());
}

// Gives back the new waypoint, or null when the route is full.
std::shared_ptr<RynWayPointDataItem> add(RynFlightRouteDataItem &route)
{
    return route.addWayPoint(RYNPROTO_WAYPOINT_TYPE_PASS, 114.0, 30.0, 10, 5, 1, RYNPROTO_HEADING_DIRECTION_KEEP,
                             RYNPROTO_TRACE_MODE_STOP_AND_TURN, RYNPROTO_WAYPOINT_HEIGHT_RELATIVE, 0, -1, 0);
}

// The text has to be well-formed, since the JSON parser throws on a syntax error. What the rows
// vary is missing members and wrong kinds, and a refused route comes back as null.
std::shared_ptr<RynFlightRouteDataItem> parse(const QByteArray &json)
{
    return RynFlightRouteDataItem::fromJson(
        std::make_shared<nlohmann::json>(nlohmann::json::parse(json.toStdString())));
}
} // namespace

// A route's list: numbering on append and removal, the moves it reports, and its JSON form with
// every member that may be missing or of another kind.
class TestRynFlightRouteDataItem : public QObject
{
    Q_OBJECT

private slots:
    void numbering();
    void removalRenumbersTheRest();
    void resetWayPointsDropsTheOldOnes();
    void fromJson_data();
    void fromJson();
    void jsonRoundTrip();
    void areaSettersCompareFuzzily();
};

void TestRynFlightRouteDataItem::numbering()
{
    auto route = newRoute();
    const auto first = add(*route);
    QCOMPARE(first->number(), 1);
    // A new point names its successor in advance, before that one exists: number 1 points to 2.
    // The last possible one, 255, gets 0.
    QCOMPARE(int(first->nextWp()), 2);
    for (int i = 2; i <= 254; ++i)
        add(*route);
    const auto last = add(*route);
    QCOMPARE(last->number(), 255);
    QCOMPARE(int(last->nextWp()), 0);
    // A 256th would be numbered 0 on the wire: the route is full, in either form of adding.
    QVERIFY(route->isFull());
    // Set up after the route is full, so it would catch a signal from a refused point.
    QSignalSpy added(route.get(), &RynFlightRouteDataItem::wayPointAdded);
    QVERIFY(!add(*route));
    QVERIFY(!route->addWayPoint(std::make_shared<RynWayPointDataItem>(route)));
    QCOMPARE(route->wayPointCount(), 255);
    QCOMPARE(added.size(), 0);
    QCOMPARE(route->getWayPointByNum(255), last);
    QVERIFY(!route->getWayPointByNum(256));
    QVERIFY(!route->getWayPointByIndex(-1));
}

void TestRynFlightRouteDataItem::removalRenumbersTheRest()
{
    auto route = newRoute();
    QList<std::shared_ptr<RynWayPointDataItem>> wps;
    for (int i = 0; i < 4; ++i)
        wps.append(add(*route));
    QSignalSpy third(wps[2].get(), &RynWayPointDataItem::numberChanged);
    QSignalSpy removed(route.get(), &RynFlightRouteDataItem::wayPointRemoved);
    QSignalSpy moved(route.get(), &RynFlightRouteDataItem::wayPointPosChanged);

    // Numbers close up behind the gap: 3 becomes 2 and 4 becomes 3, each with a single
    // numberChanged.
    route->removeWayPoint(wps[1]);
    QCOMPARE(route->wayPointCount(), 3);
    QCOMPARE(wps[2]->number(), 2);
    QCOMPARE(wps[3]->number(), 3);
    // This point was number 4 with successor 5. It is now number 3, but removal does not touch the
    // successor.
    QCOMPARE(int(wps[3]->nextWp()), 5); // next-waypoint fields stay
    QCOMPARE(third.size(), 1);
    QCOMPARE(removed.size(), 1);

    // Removing a point twice does nothing and emits nothing.
    route->removeWayPoint(wps[1]); // no longer held
    QCOMPARE(removed.size(), 1);
    wps[1]->setLat(1.0); // its moves are no longer the route's
    wps[3]->setLat(1.0);
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().first().value<std::shared_ptr<RynWayPointDataItem>>(), wps[3]);
}

void TestRynFlightRouteDataItem::resetWayPointsDropsTheOldOnes()
{
    auto route = newRoute();
    const auto old = add(*route);
    auto other = newRoute();
    const auto incoming = add(*other);
    QSignalSpy moved(route.get(), &RynFlightRouteDataItem::wayPointPosChanged);
    // The incoming point comes from another route, and the null entry is skipped, which leaves one
    // point.
    route->resetWayPoints(RynFlightRouteDataItem::WayPointList{incoming, nullptr});
    QCOMPARE(route->wayPointCount(), 1);
    old->setLat(5.0);
    incoming->setLat(6.0);
    // Only the incoming point's move is reported; the replaced one is no longer listened to.
    QCOMPARE(moved.size(), 1);
}

void TestRynFlightRouteDataItem::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("made");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("repeatTimes");
    QTest::addColumn<int>("points");

    // The type defaults to 1 when it is missing, and the other members to empty or 0.
    QTest::newRow("empty object") << QByteArray("{}") << true << 1 << QString() << 0 << 0;
    QTest::newRow("legacy route without repeat count")
        << QByteArray(R"({"name": "legacy-route", "number": 1, "points": []})") << true << 1 << QString() << 0 << 0;
    QTest::newRow("unknown type") << QByteArray(R"({"type": 3})") << false << 0 << QString() << 0 << 0;
    // The count is held in one byte: 256 becomes 0, while 255 in the area row survives.
    QTest::newRow("repeat count 256 keeps its low byte")
        << QByteArray(R"({"repeatTimes": 256})") << true << 1 << QString() << 0 << 0;
    QTest::newRow("id of another kind") << QByteArray(R"({"id": 12})") << true << 1 << QString() << 0 << 0;
    QTest::newRow("points null") << QByteArray(R"({"points": null})") << true << 1 << QString() << 0 << 0;
    QTest::newRow("points an object") << QByteArray(R"({"points": {"number": 1}})") << true << 1 << QString() << 0 << 0;
    // Entries of an array are not filtered: the empty object, the number and the string each
    // become a waypoint, so the count is 3.
    QTest::newRow("points of any kind") << QByteArray(R"({"id": "x", "points": [{}, 5, "a"]})") << true << 1
                                        << QStringLiteral("x") << 0 << 3;
    QTest::newRow("area") << QByteArray(R"({"type": 2, "repeatTimes": 255, "polygon": [{"lat": 30.5}, 7]})") << true
                          << 2 << QString() << 255 << 0;
}

void TestRynFlightRouteDataItem::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, made);
    QFETCH(int, type);
    QFETCH(QString, id);
    QFETCH(int, repeatTimes);
    QFETCH(int, points);

    const auto route = parse(json);
    QCOMPARE(bool(route), made);
    if (!made)
        return;
    QCOMPARE(int(route->config()->type()), type);
    QCOMPARE(route->id(), id);
    QCOMPARE(int(route->repeatTimes()), repeatTimes);
    QCOMPARE(route->wayPointCount(), points);
    if (type == 2) {
        const auto *area = qobject_cast<RynAreaRouteConfig *>(route->config().get());
        // The spacing is absent from the JSON and falls back to 50. A vertex without a longitude
        // gets 0 for it, and the entry 7, which is no object, becomes a vertex at 0, 0 instead of
        // being dropped.
        QCOMPARE(area->lineSpacing(), 50.0);
        QCOMPARE(area->polygonVertices(), (QList<std::pair<double, double>>{{30.5, 0.0}, {0.0, 0.0}}));
    }
    QVERIFY(!RynFlightRouteDataItem::fromJson(nullptr));
}

void TestRynFlightRouteDataItem::jsonRoundTrip()
{
    auto config = std::make_shared<RynAreaRouteConfig>();
    config->setName(QStringLiteral("route-a"));
    config->setNumber(3);
    config->setRepeatTimes(5);
    config->setLineSpacing(12.5);
    config->setAngle(33.0);
    config->setPolygonVertices({{30.1, 114.1}, {30.2, 114.2}, {30.3, 114.1}});
    auto route = std::make_shared<RynFlightRouteDataItem>(config);
    // Only the first point gets a hover time, so reading 9 back at index 0 also shows that the
    // order is kept.
    add(*route)->setHoverTime(9);
    add(*route);

    const auto back = RynFlightRouteDataItem::fromJson(route->toJson());
    QCOMPARE(back->id(), route->id());
    QCOMPARE(back->name(), QStringLiteral("route-a"));
    QCOMPARE(int(back->number()), 3);
    QCOMPARE(int(back->repeatTimes()), 5);
    const auto *area = qobject_cast<RynAreaRouteConfig *>(back->config().get());
    QVERIFY(area);
    QCOMPARE(area->lineSpacing(), 12.5);
    QCOMPARE(area->angle(), 33.0);
    QCOMPARE(area->polygonVertices(), config->polygonVertices());
    QCOMPARE(back->wayPointCount(), 2);
    QCOMPARE(int(back->getWayPointByIndex(0)->hoverTime()), 9);
    // The points belong to the route just read, not to the one that was written.
    QCOMPARE(back->getWayPointByIndex(0)->flightRoute(), back);
}

void TestRynFlightRouteDataItem::areaSettersCompareFuzzily()
{
    RynAreaRouteConfig config;
    QSignalSpy spacing(&config, &RynAreaRouteConfig::lineSpacingChanged);
    QSignalSpy angle(&config, &RynAreaRouteConfig::angleChanged);
    config.setAngle(0.0);
    // Differs from the default of 50 by about 1e-13, which counts as no change and emits nothing;
    // 50.1 does emit.
    config.setLineSpacing(50.0000000000001);
    QCOMPARE(spacing.size(), 0);
    QCOMPARE(angle.size(), 0);
    config.setLineSpacing(50.1);
    QCOMPARE(spacing.size(), 1);
    QCOMPARE(config.repeatTimes(), uchar(0));
    // A fresh configuration already has a usable id, without one being set.
    QVERIFY(RynFlightRouteAbstractConfig::isValidId(config.id()));
}

QTEST_GUILESS_MAIN(TestRynFlightRouteDataItem)
#include "tst_rynflightroutedataitem.moc"
