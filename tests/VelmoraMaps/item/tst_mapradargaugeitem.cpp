// The radar range gauge: which configs it draws (and the steps and ring counts it refuses), the
// rings, spokes and labels it lays out, what it paints, how labels thin out on a small gauge, and
// that it follows the view.
#include "tests/VelmoraMaps/item/MapItemTestSupport.h"

#include "VelmoraMaps/item/MapRadarGaugeItem.h"

#include <QtTest>

#include <cmath>
#include <optional>

using namespace MapItemTestSupport;

// Runs the gauge from config to picture: a RadarGaugeConfig and a centre go in, the item builds a
// RadarGaugeLayout in item coordinates, and the tests read that layout or render it. A layout
// needs a usable config, a centre and a view together; lacking one, it stays invalid and the
// bounds shrink to a small box. Ring labels come before bearing labels in the layout, and several
// tests index them on that basis. The label rules are static functions, tested without a view. The
// optional types are declared as metatypes so that they can be columns of the data tables.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Labels drawn in near-white over a blue ground; the rings blend to something darker.
bool labelInk(const QColor &c)
{
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

// Red is only 48 here, so the checks for red above 150 find a line and do not pass on bare ground.
const QColor kGround(48, 96, 192);

} // namespace

class TestMapRadarGaugeItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ringCount_data();
    void ringCount();
    void bearingLabels_data();
    void bearingLabels();
    void nothingWithoutCentreOrView();
    void layoutGeometry();
    void paintsRingsSpokesAndLabels();
    void smallGaugeThinsLabels_data();
    void smallGaugeThinsLabels();
    void labelFontSize_data();
    void labelFontSize();
    void followsTheView();

private:
    static int inkAround(const QImage &image, const QPointF &p) { return countPixels(image, around(p, 6), labelInk); }
};

void TestMapRadarGaugeItem::initTestCase()
{
    useClosedTileHosts();
}

void TestMapRadarGaugeItem::ringCount_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("step");
    QTest::addColumn<std::optional<double>>("maxRange");
    QTest::addColumn<std::optional<int>>("maxRings");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("rings");
    const std::optional<double> noRange;
    const std::optional<int> noLimit;
    // With neither a range nor a limit the count is 20, which also caps a range when no limit is
    // given.
    QTest::newRow("defaults") << 1.0 << 30.0 << noRange << noLimit << true << 20;
    // Only whole rings count: 5 / 2 = 2.5 gives 2.
    QTest::newRow("range 5 over spacing 2") << 2.0 << 30.0 << std::optional<double>(5) << noLimit << true << 2;
    QTest::newRow("range beyond the limit") << 1.0 << 30.0 << std::optional<double>(100) << noLimit << true << 20;
    // A valid config can still have no rings: 1 / 2 rounds down to 0. A range of 0, further down,
    // is refused outright.
    QTest::newRow("range below the spacing") << 2.0 << 30.0 << std::optional<double>(1) << noLimit << true << 0;
    // The quotient would be 1e600, which overflows a double to infinity, so the cap has to apply
    // before the value becomes an int.
    QTest::newRow("huge range, tiny spacing")
        << 1e-300 << 30.0 << std::optional<double>(1e300) << noLimit << true << 20;
    QTest::newRow("ring limit 0") << 1.0 << 30.0 << noRange << std::optional<int>(0) << false << 0;
    // A limit above 20 raises the count as well as bounding it: with no range, all 200 rings are
    // used.
    QTest::newRow("ring limit 200") << 1.0 << 30.0 << noRange << std::optional<int>(200) << true << 200;
    QTest::newRow("ring limit 201 refused") << 1.0 << 30.0 << noRange << std::optional<int>(201) << false << 0;
    // Half a degree is still accepted and means 360 / 0.5 = 720 spokes.
    QTest::newRow("step 0.5") << 1.0 << 0.5 << noRange << noLimit << true << 20;
    QTest::newRow("step 0.4 refused") << 1.0 << 0.4 << noRange << noLimit << false << 0;
    QTest::newRow("step 0") << 1.0 << 0.0 << noRange << noLimit << false << 0;
    // Every ordered comparison with NaN is false, so a check written as "refuse if below the
    // minimum" would let it through.
    QTest::newRow("step NaN") << 1.0 << qQNaN() << noRange << noLimit << false << 0;
    QTest::newRow("spacing 0") << 0.0 << 30.0 << noRange << noLimit << false << 0;
    QTest::newRow("spacing negative") << -1.0 << 30.0 << noRange << noLimit << false << 0;
    QTest::newRow("spacing infinite") << qInf() << 30.0 << noRange << noLimit << false << 0;
    QTest::newRow("range 0") << 1.0 << 30.0 << std::optional<double>(0) << noLimit << false << 0;
}

void TestMapRadarGaugeItem::ringCount()
{
    QFETCH(double, spacing);
    QFETCH(double, step);
    QFETCH(std::optional<double>, maxRange);
    QFETCH(std::optional<int>, maxRings);
    QFETCH(bool, valid);
    QFETCH(int, rings);
    RadarGaugeConfig config;
    config.ringSpacingKm = spacing;
    config.bearingStepDeg = step;
    config.maxRangeKm = maxRange;
    config.maxRingCount = maxRings;
    // Validity and count are compared separately because a count of 0 occurs with valid and with
    // refused configs.
    QCOMPARE(config.isValid(), valid);
    QCOMPARE(config.ringCount(), rings);

    // Drawn as the config says: an empty layout when there is nothing to draw.
    if (spacing < 1e-6 || rings > 20)
        return; // laid out at a scale that makes no picture; the count is what matters
    MapFixture f;
    MapRadarGaugeItem item(&f.view);
    // The centre comes before the config here and after it in other tests; either order has to end
    // in a layout.
    item.setCenter(kLat, kLon);
    item.setConfig(config);
    // The layout's validity follows the ring count and not isValid(): spacing 2 with range 1 is a
    // valid config but gives an invalid layout.
    QCOMPARE(item.layout().valid, rings > 0);
    QCOMPARE(item.layout().ringCount, rings);
    QCOMPARE(item.layout().rings.size(), rings);
    if (rings == 0)
        QCOMPARE(item.boundingRect(), QRectF(-2, -2, 4, 4));
}

void TestMapRadarGaugeItem::bearingLabels_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("default 30") << 30.0 << QStringList{"N", "30",  "60",  "E", "120", "150",
                                                       "S", "210", "240", "W", "300", "330"};
    QTest::newRow("45") << 45.0 << QStringList{"N", "45", "E", "135", "S", "225", "W", "315"};
    // Bearing 360 is the same direction as 0, so the spokes stop before it and N appears once.
    QTest::newRow("360: one spoke") << 360.0 << QStringList{"N"};
    // The halves tell the rounding rules apart: 22.5 must give 23 and 112.5 must give 113, where
    // rounding half to even would give 22 and 112.
    QTest::newRow("rounded half away from zero")
        << 22.5 << QStringList{"N", "23",  "45",  "68",  "E", "113", "135", "158",
                               "S", "203", "225", "248", "W", "293", "315", "338"};
}

void TestMapRadarGaugeItem::bearingLabels()
{
    QFETCH(double, step);
    QFETCH(QStringList, labels);
    MapFixture f;
    MapRadarGaugeItem item(&f.view);
    RadarGaugeConfig config;
    config.bearingStepDeg = step;
    // A fractional spacing covers both label forms: ring 2 is at 2 x 2.5 = 5 and reads "5 km" with
    // no decimals, while rings 1 and 3 keep one.
    config.ringSpacingKm = 2.5;
    config.maxRingCount = 3;
    item.setConfig(config);
    item.setCenter(kLat, kLon);
    const RadarGaugeLayout &layout = item.layout();
    QCOMPARE(layout.spokes.size(), labels.size());
    QStringList ringTexts;
    QStringList bearingTexts;
    for (const RadarGaugeLabel &label : layout.labels) {
        if (label.kind == RadarGaugeLabel::Ring) {
            QVERIFY(bearingTexts.isEmpty()); // ring labels first
            // Ring indexes count from 1, so the outermost ring's index equals the ring count. The
            // thinning rule for tiny gauges depends on that.
            QCOMPARE(label.ringIndex, ringTexts.size() + 1);
            ringTexts << label.text;
        } else {
            // Bearing labels belong to no ring and carry -1.
            QCOMPARE(label.ringIndex, -1);
            bearingTexts << label.text;
        }
    }
    QCOMPARE(ringTexts, (QStringList{"2.5 km", "5 km", "7.5 km"}));
    QCOMPARE(bearingTexts, labels);
}

void TestMapRadarGaugeItem::nothingWithoutCentreOrView()
{
    MapFixture f;
    MapRadarGaugeItem item(&f.view);
    QCOMPARE(item.getItemType(), ITEM_RADAR_GAUGE);
    QCOMPARE(item.zValue(), 13.0);
    QVERIFY(!item.hasCenter());
    // Setting a config must not produce a layout while the centre is unknown.
    item.setConfig(RadarGaugeConfig());
    QVERIFY(!item.layout().valid);
    QCOMPARE(item.boundingRect(), QRectF(-2, -2, 4, 4));

    MapRadarGaugeItem viewless(nullptr);
    viewless.setCenter(kLat, kLon);
    // The centre is kept even without a view; only the layout, which needs a projection, is
    // missing.
    QVERIFY(viewless.hasCenter());
    QCOMPARE(viewless.lat(), kLat);
    QVERIFY(!viewless.layout().valid);
    QCOMPARE(viewless.boundingRect(), QRectF(-2, -2, 4, 4));
}

void TestMapRadarGaugeItem::layoutGeometry()
{
    MapFixture f;
    MapRadarGaugeItem item(&f.view);
    RadarGaugeConfig config;
    config.maxRingCount = 2;
    item.setConfig(config);
    item.setCenter(kLat, kLon);
    QCOMPARE(item.pos(), f.scenePt(kLat, kLon));
    const RadarGaugeLayout &layout = item.layout();
    QVERIFY(layout.valid);
    QCOMPARE(layout.rings.size(), 2);
    QCOMPARE(layout.rings.first().size(), 91); // 90 bearings and the closing point
    // The first point is repeated at the end so that the ring closes. Its 90 steps are 4 degrees
    // each, starting at north.
    QCOMPARE(layout.rings.first().first(), layout.rings.first().last());

    // Ring 1 due north is 1 km away: about 1/111.2 of a degree of latitude.
    const QPointF north = layout.rings.first().first();
    // The fixture projects the point itself, and taking off the item's position turns it into item
    // coordinates.
    const QPointF expected = f.scenePt(kLat + 1.0 / 111.195, kLon) - item.pos();
    QVERIFY2(std::abs(north.x()) < 0.5 && std::abs(north.y() - expected.y()) < 0.5,
             qPrintable(QString("%1 %2").arg(north.y()).arg(expected.y())));
    // Scene y grows downwards, so north is negative. The size also rules out a collapsed ring.
    QVERIFY(north.y() < -100);

    // The north spoke ends on the outer ring; its label sits 12 further out.
    QCOMPARE(layout.spokes.first().p1(), QPointF(0, 0));
    QVERIFY(std::abs(layout.spokes.first().p2().y() - layout.rings.last().first().y()) < 1e-6);
    // Two ring labels come first, so index 2 is the first bearing label.
    const RadarGaugeLabel &n = layout.labels.at(2);
    QCOMPARE(n.text, QString("N"));
    // Further out along north means a smaller y, hence minus 12.
    QVERIFY(std::abs(n.pos.y() - (layout.spokes.first().p2().y() - 12)) < 1e-6);
    const RadarGaugeLabel &ring = layout.labels.at(0);
    QCOMPARE(ring.text, QString("1 km"));

    double farthest = 0;
    for (const QPolygonF &r : layout.rings)
        for (const QPointF &p : r)
            farthest = std::max(farthest, std::hypot(p.x(), p.y()));
    QVERIFY(layout.maxRadius >= farthest);
    // The radius must cover every ring point yet exceed the farthest by less than 1 percent, so
    // the bounds are neither cut short nor loose.
    QVERIFY(layout.maxRadius < farthest * 1.01);
    // The 40 beyond the radius leaves room for the bearing labels, whose anchors lie 12 outside
    // the outer ring.
    const double r = layout.maxRadius + 40;
    QCOMPARE(item.boundingRect(), QRectF(-r, -r, 2 * r, 2 * r));
}

void TestMapRadarGaugeItem::paintsRingsSpokesAndLabels()
{
    MapFixture f;
    auto *item = new MapRadarGaugeItem(&f.view);
    f.scene.addItem(item);
    RadarGaugeConfig config;
    config.maxRingCount = 1;
    config.lineWidth = 2;
    config.fontPixelSize = 14;
    item->setConfig(config);
    item->setCenter(kLat, kLon);
    const RadarGaugeLayout &layout = item->layout();
    const double r = layout.maxRadius;
    // The same 40 margin as the bounds, moved to scene coordinates, so that outer labels are
    // inside the picture.
    const QRectF area(item->pos() - QPointF(r + 40, r + 40), QSizeF(2 * r + 80, 2 * r + 80));
    // Turns item coordinates into image pixels: add the item's position to get scene coordinates,
    // then subtract the picture's corner. This relies on one pixel per scene unit.
    auto local = [&](const QPointF &itemPt) { return itemPt + item->pos() - area.topLeft(); };

    QImage image = f.render(area, kGround);
    // The ring, due east (bearing 90 is ring point 22 + a half step: take the point at 88).
    const QPointF east = layout.rings.first().at(22);
    QVERIFY(countPixels(image, around(local(east), 1), [](const QColor &c) { return c.red() > 150; }) > 0);
    // A spoke, half-way to the 30 degree label.
    QVERIFY(countPixels(image, around(local(layout.spokes.at(1).center()), 1),
                        [](const QColor &c) { return c.red() > 150; })
            > 0);
    // Labels: ring "1 km", N and 30.
    for (int i : {0, 1, 2})
        QVERIFY2(inkAround(image, local(layout.labels.at(i).pos)) > 3, qPrintable(layout.labels.at(i).text));

    // Hiding the labels must clear the ink at the same three spots, which shows that the counts
    // above came from text. The ring check at the end shows that the lines stay.
    config.showLabels = false;
    item->setConfig(config);
    image = f.render(area, kGround);
    for (int i : {0, 1, 2})
        QCOMPARE(inkAround(image, local(layout.labels.at(i).pos)), 0);
    QVERIFY(countPixels(image, around(local(east), 1), [](const QColor &c) { return c.red() > 150; }) > 0);
}

void TestMapRadarGaugeItem::smallGaugeThinsLabels_data()
{
    QTest::addColumn<double>("maxRadius");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ringIndex");
    QTest::addColumn<bool>("shown");
    const int ring = RadarGaugeLabel::Ring;
    const int bearing = RadarGaugeLabel::Bearing;
    // Two limits are tried from both sides. From 40 up these labels show; from 24 to just under 40
    // numbers go but compass letters and rings stay; below 24 the compass letter and the inner
    // ring go too and the outer ring remains.
    QTest::newRow("large: a number") << 40.0 << bearing << "30" << -1 << true;
    QTest::newRow("large: inner ring") << 40.0 << ring << "1 km" << 1 << true;
    QTest::newRow("small: a number") << 39.9 << bearing << "30" << -1 << false;
    QTest::newRow("small: N") << 39.9 << bearing << "N" << -1 << true;
    // Compass letters are matched without regard to case.
    QTest::newRow("small: lower-case w") << 30.0 << bearing << "w" << -1 << true;
    QTest::newRow("small: empty text") << 30.0 << bearing << "" << -1 << false;
    QTest::newRow("small: inner ring") << 24.0 << ring << "1 km" << 1 << true;
    QTest::newRow("tiny: N") << 23.9 << bearing << "N" << -1 << false;
    QTest::newRow("tiny: inner ring") << 23.9 << ring << "1 km" << 1 << false;
    // Ring 3 counts as the outer one because the layout built in the test has a ring count of 3.
    QTest::newRow("tiny: outer ring") << 23.9 << ring << "3 km" << 3 << true;
}

void TestMapRadarGaugeItem::smallGaugeThinsLabels()
{
    QFETCH(double, maxRadius);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, ringIndex);
    QFETCH(bool, shown);
    // Filled in by hand, since the rule is static and the table needs exact radii.
    RadarGaugeLayout layout;
    layout.valid = true;
    layout.ringCount = 3;
    layout.maxRadius = maxRadius;
    RadarGaugeLabel label;
    label.kind = kind;
    label.text = text;
    label.ringIndex = ringIndex;
    QCOMPARE(MapRadarGaugeItem::isLabelShown(label, layout), shown);
}

void TestMapRadarGaugeItem::labelFontSize_data()
{
    QTest::addColumn<double>("configured");
    QTest::addColumn<double>("maxRadius");
    QTest::addColumn<int>("pixels");
    QTest::newRow("as configured") << 10.0 << 100.0 << 10;
    QTest::newRow("small gauge") << 10.0 << 30.0 << 9;
    QTest::newRow("tiny gauge") << 10.0 << 20.0 << 7;
    QTest::newRow("capped at 24") << 100.0 << 100.0 << 24;
    QTest::newRow("at least 6") << 1.0 << 100.0 << 6;
    // The minimum applies after the reduction for a tiny gauge; otherwise 7 would shrink below 6.
    QTest::newRow("tiny never below 6") << 7.0 << 10.0 << 6;
    // Infinity is limited to the maximum like other large sizes, while NaN cannot be ordered and
    // falls back to 10.
    QTest::newRow("infinite") << qInf() << 100.0 << 24;
    QTest::newRow("not a number") << qQNaN() << 100.0 << 10;
}

void TestMapRadarGaugeItem::labelFontSize()
{
    QFETCH(double, configured);
    QFETCH(double, maxRadius);
    QFETCH(int, pixels);
    QCOMPARE(MapRadarGaugeItem::labelPixelSize(configured, maxRadius), pixels);
}

void TestMapRadarGaugeItem::followsTheView()
{
    MapFixture f;
    MapRadarGaugeItem item(&f.view);
    item.setCenter(kLat + 0.001, kLon);
    // No config was set, so this radius comes from the default one. It has to be above 0, or the
    // last check could not pass.
    const double before = item.layout().maxRadius;
    // One level deeper doubles the map scale, so the radius in scene units should double too.
    f.view.getTilesPath(kLevel + 1, kLat, kLon);
    f.view.centerOnLatLon(kLat, kLon); // emits the re-projection signal
    QCOMPARE(item.pos(), f.scenePt(kLat + 0.001, kLon));
    QVERIFY(std::abs(item.layout().maxRadius - 2 * before) < before * 0.01);
}

QTEST_MAIN(TestMapRadarGaugeItem)
#include "tst_mapradargaugeitem.moc"
