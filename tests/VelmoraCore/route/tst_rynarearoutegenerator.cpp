#include "VelmoraCore/route/RynAreaRouteConfig.h"
#include "VelmoraCore/route/RynAreaRouteGenerator.h"

#include <QtTest>

#include <cmath>
#include <limits>

using Polygon = QList<std::pair<double, double>>;

namespace {
constexpr double kLat0 = 30.0;
constexpr double kLon0 = 114.0;
constexpr double kR = 6378137.0;
constexpr double kPi = 3.14159265358979323846;

// (lat, lon) of a point x metres east and y metres north of (kLat0, kLon0), on the generator's plane.
std::pair<double, double> at(double x, double y)
{
    return {kLat0 + y / kR * 180.0 / kPi, kLon0 + x / kR * 180.0 / kPi / std::cos(kLat0 * kPi / 180.0)};
}

// Metres east and north of (kLat0, kLon0).
QPointF metres(const std::pair<double, double> &p)
{
    return {(p.second - kLon0) * kPi / 180.0 * std::cos(kLat0 * kPi / 180.0) * kR,
            (p.first - kLat0) * kPi / 180.0 * kR};
}

Polygon square(double side)
{
    const double h = side / 2;
    return {at(-h, -h), at(h, -h), at(h, h), at(-h, h)};
}

Polygon circle(int vertices, double radius)
{
    Polygon p;
    for (int i = 0; i < vertices; ++i)
        p.append(at(radius * std::cos(2 * kPi * i / vertices), radius * std::sin(2 * kPi * i / vertices)));
    return p;
}
} // namespace

// The area scan path: how many positions a polygon and spacing give, where the first line lies and
// which way it is flown, and the configurations it refuses.
class TestRynAreaRouteGenerator : public QObject
{
    Q_OBJECT

private slots:
    void generate_data();
    void generate();
    void concaveLineKeepsPairOrder();
};

void TestRynAreaRouteGenerator::generate_data()
{
    QTest::addColumn<Polygon>("polygon");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("count");
    QTest::addColumn<QPointF>("first"); // metres east, north of the reference; not checked when count is 0
    QTest::addColumn<QPointF>("second");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("100 m square, 50 m: two lines, west to east first")
        << square(100) << 50.0 << 0.0 << 4 << QPointF(-50, -25) << QPointF(50, -25);
    QTest::newRow("angle 90: north-south lines from the east side, south to north")
        << square(100) << 50.0 << 90.0 << 4 << QPointF(25, -50) << QPointF(25, 50);
    QTest::newRow("127 lines: 254 positions, the most a result holds")
        << square(100) << 100.0 / 127 << 0.0 << 254 << QPointF(-50, -50 + 50.0 / 127) << QPointF(50, -50 + 50.0 / 127);
    QTest::newRow("128 lines would give 256: refused")
        << square(100) << 100.0 / 128 << 0.0 << 0 << QPointF() << QPointF();
    QTest::newRow("1000-vertex circle near the limit")
        << circle(1000, 500) << 1000.0 / 127 << 0.0 << 254 << QPointF() << QPointF();
    QTest::newRow("spacing wider than twice the polygon: no line")
        << square(100) << 201.0 << 0.0 << 0 << QPointF() << QPointF();
    QTest::newRow("two vertices") << Polygon{at(0, 0), at(10, 10)} << 5.0 << 0.0 << 0 << QPointF() << QPointF();
    QTest::newRow("spacing 0") << square(100) << 0.0 << 0.0 << 0 << QPointF() << QPointF();
    QTest::newRow("negative spacing") << square(100) << -5.0 << 0.0 << 0 << QPointF() << QPointF();
    QTest::newRow("spacing below 0.1 m") << square(100) << 0.05 << 0.0 << 0 << QPointF() << QPointF();
    QTest::newRow("spacing not a number") << square(100) << nan << 0.0 << 0 << QPointF() << QPointF();
    // So far from the reference that 0.1 m is lost in the rounding of y: the line would never move.
    QTest::newRow("a line that does not advance ends the scan")
        << Polygon{{-1e12, 0.0}, {-1e12, 1.0}, {1e12, 1.0}} << 0.1 << 0.0 << 0 << QPointF() << QPointF();
}

void TestRynAreaRouteGenerator::generate()
{
    QFETCH(Polygon, polygon);
    QFETCH(double, spacing);
    QFETCH(double, angle);
    QFETCH(int, count);
    QFETCH(QPointF, first);
    QFETCH(QPointF, second);

    RynAreaRouteConfig config;
    config.setPolygonVertices(polygon);
    config.setLineSpacing(spacing);
    config.setAngle(angle);
    const auto result = RynAreaRouteGenerator::generate(&config);
    QCOMPARE(result.size(), count);
    if (count == 0 || (first.isNull() && second.isNull()))
        return;
    const QPointF a = metres(result.at(0));
    const QPointF b = metres(result.at(1));
    QVERIFY2(QLineF(a, first).length() < 1e-3, qPrintable(QStringLiteral("first at %1, %2").arg(a.x()).arg(a.y())));
    QVERIFY2(QLineF(b, second).length() < 1e-3, qPrintable(QStringLiteral("second at %1, %2").arg(b.x()).arg(b.y())));
    // The next line is flown the other way.
    QVERIFY(QLineF(metres(result.at(2)), b).length() < QLineF(metres(result.at(2)), a).length());
}

void TestRynAreaRouteGenerator::concaveLineKeepsPairOrder()
{
    // A U open to the north: lines above its notch cross it four times.
    RynAreaRouteConfig config;
    config.setPolygonVertices(
        {at(-30, 0), at(30, 0), at(30, 40), at(10, 40), at(10, 20), at(-10, 20), at(-10, 40), at(-30, 40)});
    config.setLineSpacing(20);
    QVERIFY(RynAreaRouteGenerator::generate(nullptr).isEmpty());
    const auto result = RynAreaRouteGenerator::generate(&config);
    // y = 10: one pair, west to east; y = 30: two pairs, the western pair first, each east to west.
    QCOMPARE(result.size(), 6);
    const double xs[] = {-30, 30, -10, -30, 30, 10};
    for (int i = 0; i < 6; ++i)
        QVERIFY2(qAbs(metres(result.at(i)).x() - xs[i]) < 1e-3, qPrintable(QString::number(i)));
}

QTEST_GUILESS_MAIN(TestRynAreaRouteGenerator)
#include "tst_rynarearoutegenerator.moc"
