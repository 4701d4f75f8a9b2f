// The polygon layer: open, closed and cleared states, the dashed preview lines, the filled and
// numbered closed polygon, and re-projection of its vertices.
#include "tests/VelmoraMaps/item/MapItemTestSupport.h"

#include "VelmoraMaps/item/PolygonLayerItem.h"

#include <QtTest>

using namespace MapItemTestSupport;

namespace {

// Feeds vertices and preview points to a polygon layer and checks its state and its pixels.
// Vertices are added while the layer is open, closePolygon() fixes the shape once there are three,
// and clearVertices() opens it again. A vertex stores latitude and longitude next to the scene
// point given by the caller, and refreshPos() recomputes that point from the first two through the
// view. Drawing uses the stored scene points, so the pixel tests pass 0, 0 as coordinates and
// place vertices directly in the scene.
const QColor kGreen(0x39, 0xD3, 0x53);

bool greenish(const QColor &c)
{
    // Looser than a match with kGreen, since thin dashes blend with the white ground. A
    // half-covered pixel is about (156, 233, 169) and passes; white fails on red.
    return c.green() > 150 && c.red() < 190 && c.blue() < 190;
}

} // namespace

class TestPolygonLayerItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openClosedAndCleared();
    void previewLines_data();
    void previewLines();
    void closedTriangleIsFilledAndNumbered();
    void refreshMovesVerticesNotPreview();

private:
    // Vertices around the scene point (1000, 1000), far from the view's anchor.
    static void addSceneVertex(PolygonLayerItem &layer, const QPointF &p) { layer.addVertex(0, 0, p.x(), p.y()); }
};

void TestPolygonLayerItem::initTestCase()
{
    useClosedTileHosts();
}

void TestPolygonLayerItem::openClosedAndCleared()
{
    MapFixture f;
    PolygonLayerItem layer(&f.view, ITEM_POLYGON_LAYER);
    // The bounds are already this size with no vertex in the layer.
    QCOMPARE(layer.boundingRect(), QRectF(-0.5, -0.5, 2305, 2305));
    layer.addVertex(1, 2, 10, 20);
    layer.addVertex(3, 4, 30, 40);
    layer.setPreviewPoint(50, 50);
    QVERIFY(layer.isPreviewVisible());

    // Two vertices do not close; the preview goes anyway and comes back on the next point.
    layer.closePolygon();
    QVERIFY(!layer.isClosed());
    QVERIFY(!layer.isPreviewVisible());
    layer.setPreviewPoint(60, 60);
    QVERIFY(layer.isPreviewVisible());

    layer.addVertex(5, 6, 50, 60);
    layer.closePolygon();
    QVERIFY(layer.isClosed());
    QVERIFY(!layer.isPreviewVisible());
    // A closed polygon ignores both calls: the count stays at 3 and no preview appears.
    layer.addVertex(7, 8, 70, 80);
    layer.setPreviewPoint(90, 90);
    QCOMPARE(layer.vertexCount(), 3);
    QVERIFY(!layer.isPreviewVisible());
    // The point given as (3, 4, 30, 40) must come back unchanged, with latitude first.
    const PolygonLayerItem::Vertex v = layer.vertices().at(1);
    QCOMPARE(v.lat, 3.0);
    QCOMPARE(v.lon, 4.0);
    QCOMPARE(v.x, 30.0);
    QCOMPARE(v.y, 40.0);

    layer.clearVertices();
    QCOMPARE(layer.vertexCount(), 0);
    QVERIFY(!layer.isClosed());
    // Clearing also lifts the closed state; otherwise this vertex would be ignored.
    layer.addVertex(1, 1, 1, 1);
    QCOMPARE(layer.vertexCount(), 1);
}

void TestPolygonLayerItem::previewLines_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<bool>("closingPreview");
    QTest::newRow("one vertex: one line") << 1 << false;
    QTest::newRow("two vertices: last to preview only") << 2 << false;
    // From three vertices on the shape could close, so the line that would return to the first
    // vertex is previewed too.
    QTest::newRow("three vertices: also first to preview") << 3 << true;
}

void TestPolygonLayerItem::previewLines()
{
    QFETCH(int, vertices);
    QFETCH(bool, closingPreview);
    MapFixture f;
    auto *layer = new PolygonLayerItem(&f.view, ITEM_POLYGON_LAYER);
    f.scene.addItem(layer);
    // First vertex at the left, the last one at the top; the preview to the right.
    const QList<QPointF> points{{1000, 1100}, {1050, 1000}, {1100, 950}};
    for (int i = 0; i < vertices; ++i)
        addSceneVertex(*layer, points.at(i));
    const QPointF preview(1200, 1100);
    layer->setPreviewPoint(preview.x(), preview.y());

    const QRectF area(950, 900, 300, 250);
    const QImage image = f.render(area);
    // Counts how many of five points, at 30 to 70 percent of the segment, have green nearby. A
    // point may fall into a gap between dashes, so the callers ask for two hits, not five.
    auto segmentLit = [&](const QPointF &from, const QPointF &to) {
        // Samples along the middle part of the segment, clear of the markers.
        int lit = 0;
        for (int k = 3; k <= 7; ++k) {
            const QPointF p = from + (to - from) * (k / 10.0) - area.topLeft();
            lit += countPixels(image, around(p, 1), greenish) > 0 ? 1 : 0;
        }
        return lit;
    };
    // The line to the preview starts at the newest vertex, whatever their number.
    QVERIFY(segmentLit(points.at(vertices - 1), preview) >= 2);
    if (closingPreview)
        QVERIFY(segmentLit(points.first(), preview) >= 2);
    else if (vertices > 1)
        QCOMPARE(segmentLit(points.first(), preview), 0);
}

void TestPolygonLayerItem::closedTriangleIsFilledAndNumbered()
{
    MapFixture f;
    auto *layer = new PolygonLayerItem(&f.view, ITEM_POLYGON_LAYER);
    f.scene.addItem(layer);
    const QList<QPointF> points{{1000, 1000}, {1200, 1000}, {1100, 1150}};
    for (const QPointF &p : points)
        addSceneVertex(*layer, p);
    // Three vertices are the fewest that close; without this call there would be no fill to
    // sample.
    layer->closePolygon();

    const QRectF area(950, 950, 300, 250);
    const QImage image = f.render(area);
    // Inside: the colour at alpha 45 over white.
    const QColor fill = image.pixelColor((QPointF(1100, 1050) - area.topLeft()).toPoint());
    // Each channel moves 45/255 of the way from white to the colour: red 255 - 198 x 45/255 is
    // about 220, green about 247 and blue about 225.
    const QColor expected(qRound(255 + (0x39 - 255) * 45 / 255.0), qRound(255 + (0xD3 - 255) * 45 / 255.0),
                          qRound(255 + (0x53 - 255) * 45 / 255.0));
    QVERIFY2(near(fill, expected, 4), qPrintable(fill.name()));
    // Outside: untouched.
    QCOMPARE(image.pixelColor((QPointF(1010, 1100) - area.topLeft()).toPoint()), QColor(Qt::white));
    // Three solid edges, the closing one included.
    for (int i = 0; i < 3; ++i) {
        // The remainder wraps the last edge round: for i = 2 it joins point 2 to point 0, with its
        // middle at (1050, 1075).
        const QPointF mid = (points.at(i) + points.at((i + 1) % 3)) / 2 - area.topLeft();
        QVERIFY2(countNear(image, around(mid, 1), kGreen, 30) > 0, qPrintable(QString::number(i)));
    }
    // Markers: filled circles with a white number inside.
    for (const QPointF &p : points) {
        const QRect marker = around(p - area.topLeft(), 5);
        QVERIFY(countNear(image, marker, kGreen, 30) > 20);
        QVERIFY(countPixels(image, around(p - area.topLeft(), 3),
                            [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; })
                > 0);
    }
}

void TestPolygonLayerItem::refreshMovesVerticesNotPreview()
{
    MapFixture f;
    PolygonLayerItem layer(&f.view, ITEM_POLYGON_LAYER);
    // The vertex starts with the scene point that matches its coordinates, so a later difference
    // can only come from the new level.
    const QPointF p = f.scenePt(kLat + 0.001, kLon);
    layer.addVertex(kLat + 0.001, kLon, p.x(), p.y());
    layer.setPreviewPoint(5, 6);
    f.view.getTilesPath(kLevel + 1, kLat, kLon);
    // The layer is refreshed explicitly, as changing the level is followed here by no other call
    // on it.
    layer.refreshPos();
    const QPointF moved = f.scenePt(kLat + 0.001, kLon);
    // Makes sure that the level change moved the point; otherwise the comparisons below would pass
    // without a refresh.
    QVERIFY(moved != p);
    QCOMPARE(layer.vertices().first().x, moved.x());
    QCOMPARE(layer.vertices().first().y, moved.y());
    QCOMPARE(layer.vertices().first().lat, kLat + 0.001);

    PolygonLayerItem viewless(nullptr, ITEM_POLYGON_LAYER);
    viewless.addVertex(1, 2, 3, 4);
    viewless.refreshPos();
    // With no view to project through, refreshing leaves the stored scene point as it was.
    QCOMPARE(viewless.vertices().first().x, 3.0);
}

QTEST_MAIN(TestPolygonLayerItem)
#include "tst_polygonlayeritem.moc"
