/*
 * Checks a single waypoint item: how it tracks its route's number, when its setters emit, and how
 * it is built from the protocol struct and from JSON. The sources differ in whose route number
 * wins: the struct path takes it from the route passed in, the JSON path from the JSON. Malformed
 * JSON values must end in defaults or truncated numbers and never in a failure. A final round trip
 * sends a struct through an item and its JSON and compares the fields.
 */
#include "VelmoraCore/route/RynFlightRouteDataItem.h"
#include "VelmoraCore/route/RynMultiPointRouteConfig.h"
#include "VelmoraCore/route/RynWayPointDataItem.h"

#include <QSignalSpy>
#include <QtTest>

#include <nlohmann/json.hpp>

namespace {
// The number sits in the route's configuration, so it has to be set there before the route is
// built around it.
std::shared_ptr<RynFlightRouteDataItem> routeNumbered(uchar number)
{
    auto config = std::make_shared<RynMultiPointRouteConfig>();
    config->setNumber(number);
    return std::make_shared<RynFlightRouteDataItem>(config);
}
} // namespace

// One waypoint: its change signals, the bits it shares in the mode byte, the route number it
// follows, and the JSON it is read from, which may be any value at all.
class TestRynWayPointDataItem : public QObject
{
    Q_OBJECT

private slots:
    void followsItsRouteNumber();
    void settersAnnounceOnlyTheirOwnChange();
    void fromJson_data();
    void fromJson();
    void jsonRoundTrip();
};

void TestRynWayPointDataItem::followsItsRouteNumber()
{
    auto route = routeNumbered(5);
    // The item is given the route but never added to it, so number 1 and the type text are what a
    // new item starts with.
    auto wp = std::make_shared<RynWayPointDataItem>(route);
    QCOMPARE(wp->number(), 1);
    QCOMPARE(wp->typeText(), QStringLiteral("过路点"));
    QCOMPARE(int(wp->routeNumber()), 5);
    QSignalSpy changed(wp.get(), &RynWayPointDataItem::routeNumberChanged);
    route->setNumber(6);
    QCOMPARE(int(wp->routeNumber()), 6);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(wp->flightRoute(), route);
    // The test held the one lasting reference, so the route is destroyed here and the waypoint's
    // link must turn null.
    route.reset();
    QVERIFY(!wp->flightRoute()); // a waypoint never keeps its route alive

    RynProtoWayPointData_t data;
    data.routeNumber = 9;
    // With no route the number in the struct stands. With one, as in the next check, the route's 2
    // replaces the 9.
    QCOMPARE(int(RynWayPointDataItem::fromProtoData(nullptr, data)->routeNumber()), 9);
    QCOMPARE(int(RynWayPointDataItem::fromProtoData(routeNumbered(2), data)->routeNumber()), 2);
}

void TestRynWayPointDataItem::settersAnnounceOnlyTheirOwnChange()
{
    RynProtoWayPointData_t data;
    // 0x1C is 11100 in binary: heading in bits 0 and 1 is 0, turn mode in bit 2 is 1, height type
    // in bits 3 and 4 is 3.
    data.mode = 0x1C; // turn mode 1, height type 3
    auto wp = RynWayPointDataItem::fromProtoData(nullptr, data);
    QSignalSpy heading(wp.get(), &RynWayPointDataItem::headingDirectionChanged);
    QSignalSpy trace(wp.get(), &RynWayPointDataItem::traceModeChanged);
    QSignalSpy lat(wp.get(), &RynWayPointDataItem::latChanged);
    QSignalSpy lon(wp.get(), &RynWayPointDataItem::lonChanged);

    wp->setHeadingDirection(RYNPROTO_HEADING_DIRECTION_FIXED);
    // The heading value 2 goes into the low two bits, 11100 to 11110, and the turn and height bits
    // next to it must stay as they were.
    QCOMPARE(int(wp->protoData().mode), 0x1E);
    // The same heading again, and below it the turn mode that the byte already holds: neither is a
    // change, so neither may emit.
    wp->setHeadingDirection(RYNPROTO_HEADING_DIRECTION_FIXED);
    wp->setTraceMode(RYNPROTO_TRACE_MODE_COORDINATED_TURN);
    wp->setLat(30.5);
    wp->setLat(30.5);
    QCOMPARE(heading.size(), 1);
    QCOMPARE(trace.size(), 0);
    QCOMPARE(lat.size(), 1);
    QCOMPARE(lon.size(), 0);
    // Height type 3 fits its two bits but has no name, so the text is empty.
    QCOMPARE(wp->heightTypeText(), QString());
    QCOMPARE(RynWayPointDataItem::typeToText(RYNPROTO_WAYPOINT_TYPE_LAND), QStringLiteral("降落点"));
    QCOMPARE(RynWayPointDataItem::typeToText(static_cast<RynProtoWayPointType>(0)), QString());
}

void TestRynWayPointDataItem::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("lat");
    QTest::addColumn<int>("hoverTime");
    QTest::addColumn<int>("nextWp");
    QTest::addColumn<int>("headingDirection");
    QTest::addColumn<int>("routeNumber");

    QTest::newRow("empty object: defaults, route number 0 too")
        << QByteArray("{}") << 0 << 34 << 0.0 << 0 << 0 << 0 << 0;
    QTest::newRow("an array") << QByteArray("[1, 2]") << 0 << 34 << 0.0 << 0 << 0 << 0 << 0;
    QTest::newRow("null") << QByteArray("null") << 0 << 34 << 0.0 << 0 << 0 << 0 << 0;
    // The parser keeps 3.0 as a floating value, which an integer field does not accept, so the
    // default 0 stays. The reverse is allowed: a latitude of 30 is read as 30.0.
    QTest::newRow("floating number is no integer")
        << QByteArray("{\"number\": 3.0}") << 0 << 34 << 0.0 << 0 << 0 << 0 << 0;
    QTest::newRow("integer latitude") << QByteArray("{\"lat\": 30}") << 0 << 34 << 30.0 << 0 << 0 << 0 << 0;
    QTest::newRow("strings and booleans count as missing")
        << QByteArray("{\"number\": \"4\", \"type\": true, \"lat\": \"30\"}") << 0 << 34 << 0.0 << 0 << 0 << 0 << 0;
    // Each field keeps as many bits as it has: 258 - 256 = 2, 70000 - 65536 = 4464, 256 becomes 0,
    // 513 - 512 = 1, and heading 5, binary 101, keeps its low two bits, 1.
    QTest::newRow("wide values keep their low bits") << QByteArray(
        "{\"number\": 258, \"hoverTime\": 70000, \"nextWp\": 256, \"headingDirection\": 5, \"routeNumber\": 513}")
                                                     << 2 << 34 << 0.0 << 4464 << 0 << 1 << 1;
    // In the 8-bit fields -1 wraps to 255, while the type is signed and keeps -3.
    QTest::newRow("negative values") << QByteArray("{\"number\": -1, \"nextWp\": -1, \"type\": -3}") << 255 << -3 << 0.0
                                     << 0 << 255 << 0 << 0;
}

void TestRynWayPointDataItem::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(int, number);
    QFETCH(int, type);
    QFETCH(double, lat);
    QFETCH(int, hoverTime);
    QFETCH(int, nextWp);
    QFETCH(int, headingDirection);
    QFETCH(int, routeNumber);

    // The route passed in has number 7, yet no row expects 7: the number comes from the JSON, or
    // is 0 when missing there.
    const auto wp = RynWayPointDataItem::fromJson(routeNumbered(7), nlohmann::json::parse(json.toStdString()));
    QCOMPARE(wp->number(), number);
    QCOMPARE(int(wp->type()), type);
    QCOMPARE(wp->lat(), lat);
    QCOMPARE(int(wp->hoverTime()), hoverTime);
    QCOMPARE(int(wp->nextWp()), nextWp);
    QCOMPARE(int(wp->headingDirection()), headingDirection);
    QCOMPARE(int(wp->routeNumber()), routeNumber);
    // A null pointer to JSON gives no item at all, unlike the JSON value null in the rows above,
    // which gives an item with defaults.
    QVERIFY(!RynWayPointDataItem::fromJson(nullptr, std::shared_ptr<nlohmann::json>()));
}

void TestRynWayPointDataItem::jsonRoundTrip()
{
    const auto route = routeNumbered(3);
    RynProtoWayPointData_t data;
    data.number = 12;
    data.type = RYNPROTO_WAYPOINT_TYPE_CIRCLE;
    // The coordinates carry nine decimals, and 7.3f and 0.1f have no exact binary form, so a
    // writer that rounds to a few digits would show up. QCOMPARE allows floating values a tiny
    // relative difference.
    data.lon = 114.123456789;
    data.lat = -30.987654321;
    data.height = 123.456;
    data.speed = 7.3f;
    data.radius = 0.1f;
    data.mode = 0xFF; // bits 5-7 are not the item's
    data.hoverTime = 65535;
    data.nextWayPoint = 13;
    data.heading = -179.9f;
    const auto wp = RynWayPointDataItem::fromProtoData(route, data);
    const auto back = RynWayPointDataItem::fromJson(route, wp->toJson());
    // The reference points into the item, so back has to stay alive until the last comparison.
    const RynProtoWayPointData_t &b = back->protoData();
    QCOMPARE(b.number, data.number);
    QCOMPARE(b.type, data.type);
    QCOMPARE(b.lon, data.lon);
    QCOMPARE(b.lat, data.lat);
    QCOMPARE(b.height, data.height);
    QCOMPARE(b.speed, data.speed);
    QCOMPARE(b.radius, data.radius);
    // 0xFF & 0x1F = 0x1F: heading, turn mode and height type survive and the three upper bits are
    // dropped.
    QCOMPARE(int(b.mode), 0x1F);
    QCOMPARE(b.hoverTime, data.hoverTime);
    QCOMPARE(b.nextWayPoint, data.nextWayPoint);
    QCOMPARE(b.heading, data.heading);
    // The struct never had a route number set, so the 3 can only come from the route.
    QCOMPARE(int(b.routeNumber), 3);
}

QTEST_GUILESS_MAIN(TestRynWayPointDataItem)
#include "tst_rynwaypointdataitem.moc"
