// The radar target mark: bounds and drawing with and without icons, the locked icon and its
// fallback, aspect-kept scaling, sizes it refuses, heading and position.
#include "tests/VelmoraMaps/item/MapItemTestSupport.h"

#include "VelmoraMaps/item/RadarTargetGraphicItem.h"

#include <QtTest>

using namespace MapItemTestSupport;

// Checks the target mark's icon choice, size, heading and position. Icons and the locked flag
// decide what is painted, and the icon's aspect ratio within the requested size decides the
// bounds. The painting tests add the item to the fixture's scene and count pixels by colour, cyan
// for the normal icon and red for the locked one. The others only read values back.
class TestRadarTargetGraphicItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newItemDrawsNothing();
    void lockedIconAndItsFallback();
    void sizeKeepsTheIconsAspect();
    void refusedSizes_data();
    void refusedSizes();
    void headingAndPosition();

private:
    QImage renderAround(MapFixture &f, const QGraphicsItem *item)
    {
        // The item's origin lands on pixel (30, 30) of the 60 by 60 picture, which the pixel
        // positions below count from.
        return f.render(QRectF(item->pos() - QPointF(30, 30), QSizeF(60, 60)));
    }
    const QColor m_cyan{0, 255, 255};
    const QColor m_red{255, 0, 0};
};

void TestRadarTargetGraphicItem::initTestCase()
{
    useClosedTileHosts();
}

void TestRadarTargetGraphicItem::newItemDrawsNothing()
{
    MapFixture f;
    auto *item = new RadarTargetGraphicItem(&f.view);
    f.scene.addItem(item);
    QCOMPARE(item->getItemType(), ITEM_RADAR_TARGET);
    QCOMPARE(item->size(), QSizeF(20, 20));
    // With no icon there is no aspect to keep, so the bounds are the full requested size.
    QCOMPARE(item->boundingRect(), QRectF(-10, -10, 20, 20));
    item->setCoord(kLat, kLon + 0.002);
    const QImage image = renderAround(f, item);
    QCOMPARE(countPixels(image, image.rect(), [](const QColor &c) { return c != QColor(Qt::white); }), 0);
}

void TestRadarTargetGraphicItem::lockedIconAndItsFallback()
{
    MapFixture f;
    auto *item = new RadarTargetGraphicItem(&f.view);
    f.scene.addItem(item);
    item->setCoord(kLat, kLon + 0.002);
    item->setIcons(":/test/target.svg", QString());
    item->setLocked(true);
    QVERIFY(item->isLocked());
    QImage image = renderAround(f, item);
    QVERIFY(countNear(image, image.rect(), m_cyan, 10) > 100); // no locked icon: the normal one

    // The icons change while the item is locked, and the next picture must already use the locked
    // one.
    item->setIcons(":/test/target.svg", ":/test/target_locked.svg");
    image = renderAround(f, item);
    // No cyan may remain: the locked icon replaces the normal one and is not drawn over it.
    QCOMPARE(countNear(image, image.rect(), m_cyan, 10), 0);
    QVERIFY(countNear(image, image.rect(), m_red, 10) > 300);

    item->setLocked(false);
    image = renderAround(f, item);
    QCOMPARE(countNear(image, image.rect(), m_red, 10), 0);
    QVERIFY(countNear(image, image.rect(), m_cyan, 10) > 100);
}

void TestRadarTargetGraphicItem::sizeKeepsTheIconsAspect()
{
    MapFixture f;
    auto *item = new RadarTargetGraphicItem(&f.view);
    f.scene.addItem(item);
    item->setCoord(kLat, kLon + 0.002);
    // On a whole-pixel position the icon's edges fall between pixels, so the exact count below is
    // not blurred.
    item->setPos(item->pos().toPoint());
    item->setIcons(":/test/target.svg", QString()); // 40 x 20 into 20 x 20
    // The smaller of 20/40 and 20/20 sets the scale: 0.5 turns 40 x 20 into 20 x 10, centred on
    // the origin.
    QCOMPARE(item->boundingRect(), QRectF(-10, -5, 20, 10));
    const QImage image = renderAround(f, item);
    QCOMPARE(countNear(image, image.rect(), m_cyan, 10), 20 * 10);
    QVERIFY(near(image.pixelColor(30 - 10, 30 - 5), m_cyan, 10));
    // The 20 columns run from -10 to 9 and the 10 rows from -5 to 4, so this is the last pixel
    // inside.
    QVERIFY(near(image.pixelColor(30 + 9, 30 + 4), m_cyan, 10));
}

void TestRadarTargetGraphicItem::refusedSizes_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::newRow("zero width") << 0.0 << 30.0;
    QTest::newRow("negative height") << 30.0 << -1.0;
    // NaN fails every ordered comparison, so it has to be refused explicitly or by a test that
    // only positive numbers pass.
    QTest::newRow("not a number") << qQNaN() << 30.0;
    QTest::newRow("the current size") << 20.0 << 20.0;
}

void TestRadarTargetGraphicItem::refusedSizes()
{
    QFETCH(double, width);
    QFETCH(double, height);
    MapFixture f;
    RadarTargetGraphicItem item(&f.view);
    // This icon fills a square size completely, so the bounds show the accepted size directly.
    item.setIcons(":/test/target_locked.svg", QString());
    item.setSize(width, height);
    QCOMPARE(item.size(), QSizeF(20, 20));
    QCOMPARE(item.boundingRect(), QRectF(-10, -10, 20, 20));
    // A good size after a refused one still takes effect.
    item.setSize(QSizeF(30, 30));
    QCOMPARE(item.boundingRect(), QRectF(-15, -15, 30, 30));
}

void TestRadarTargetGraphicItem::headingAndPosition()
{
    MapFixture f;
    RadarTargetGraphicItem item(&f.view);
    item.setHeading(-370);
    // Whole turns are dropped but the sign stays: -370 becomes -10, not 350.
    QCOMPARE(item.heading(), -10.0);
    item.setCoord(kLat + 0.001, kLon);
    // Only the view moves; the item must follow without another setCoord.
    f.view.centerOnLatLon(kLat + 0.01, kLon);
    QCOMPARE(item.pos(), f.scenePt(kLat + 0.001, kLon));

    RadarTargetGraphicItem viewless(nullptr);
    viewless.setCoord(kLat, kLon);
    // Without a view the coordinate is not stored, and the item stays at the origin.
    QCOMPARE(viewless.lat(), 0.0);
    QCOMPARE(viewless.pos(), QPointF(0, 0));
}

QTEST_MAIN(TestRadarTargetGraphicItem)
#include "tst_radartargetgraphicitem.moc"
