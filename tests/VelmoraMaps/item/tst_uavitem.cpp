// The vehicle mark: heading wrapped into one turn, icon size and scaling, the label's distance
// and course to the target waypoint, and what it paints where.
#include "tests/VelmoraMaps/item/MapItemTestSupport.h"

#include "VelmoraMaps/item/UavItem.h"

#include <QtTest>

#include <cmath>

using namespace MapItemTestSupport;

class TestUavItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headingWrapsIntoOneTurn_data();
    void headingWrapsIntoOneTurn();
    void iconSizeAdoptedThenRescaled();
    void labelValuesFollowTheTarget();
    void labelText_data();
    void labelText();
    void paintsIconTurnedAndLabel();
    void labelStaysLevel_data();
    void labelStaysLevel();
    void followsTheViewAndNeedsOne();
};

void TestUavItem::initTestCase()
{
    useClosedTileHosts();
}

void TestUavItem::headingWrapsIntoOneTurn_data()
{
    QTest::addColumn<double>("heading");
    QTest::addColumn<double>("rotation");
    QTest::newRow("two turns and a bit") << 725.5 << 5.5;
    QTest::newRow("negative keeps its sign") << -370.0 << -10.0;
    QTest::newRow("a full turn") << 360.0 << 0.0;
    QTest::newRow("within a turn") << 123.25 << 123.25;
    QTest::newRow("not a number is ignored") << qQNaN() << 30.0;
    QTest::newRow("infinity is ignored") << qInf() << 30.0;
}

void TestUavItem::headingWrapsIntoOneTurn()
{
    QFETCH(double, heading);
    QFETCH(double, rotation);
    MapFixture f;
    UavItem item(&f.view);
    QCOMPARE(item.getItemType(), ITEM_UAV);
    item.setHeading(30);
    item.setHeading(heading);
    QCOMPARE(item.heading(), rotation);
    QCOMPARE(item.rotation(), rotation);
}

void TestUavItem::iconSizeAdoptedThenRescaled()
{
    MapFixture f;
    UavItem item(&f.view);
    QCOMPARE(item.iconSize(), QSizeF(0, 0));
    QCOMPARE(item.boundingRect(), QRectF(0, 0, 0, 0));
    item.setIcon(":/test/uav.svg");
    QCOMPARE(item.iconSize(), QSizeF(40, 40));
    QCOMPARE(item.boundingRect(), QRectF(-20, -20, 40, 40));
    item.setIconSize(QSizeF(60, 60));
    QCOMPARE(item.boundingRect(), QRectF(-30, -30, 60, 60));
    // A later icon keeps the size that was set.
    item.setIcon(":/test/home.svg");
    QCOMPARE(item.iconSize(), QSizeF(60, 60));
}

void TestUavItem::labelValuesFollowTheTarget()
{
    MapFixture f;
    UavItem item(&f.view);
    item.setCoord(kLat, kLon);
    const double tLat = kLat + 0.01;
    const double tLon = kLon + 0.01;

    // Set while the label is hidden: computed at once.
    item.setTargetWayPointPos(tLat, tLon);
    QCOMPARE(item.distance(), MapGraphicsView::getDistanceBetweenLatlons(kLat, kLon, tLat, tLon));
    QCOMPARE(item.course(), MapGraphicsView::getCourseBetweenLatlons(kLat, kLon, tLat, tLon));
    QVERIFY(item.distance() > 1000);

    // A move while hidden leaves the values; so does the same target again (ignored).
    const double before = item.distance();
    item.setCoord(kLat - 0.01, kLon);
    QCOMPARE(item.distance(), before);
    item.setTargetWayPointPos(tLat, tLon);
    QCOMPARE(item.distance(), before);
    // Showing the label computes nothing either; the next move does.
    item.setDescLabelVisible(true);
    QCOMPARE(item.distance(), before);
    item.setCoord(kLat - 0.02, kLon);
    QCOMPARE(item.distance(), MapGraphicsView::getDistanceBetweenLatlons(kLat - 0.02, kLon, tLat, tLon));
    QVERIFY(item.distance() > before);
}

void TestUavItem::labelText_data()
{
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("course");
    QTest::addColumn<QString>("text");
    QTest::newRow("two decimals") << 1234.567 << 45.0 << QString("0-1: 1234.57m 45.00°");
    QTest::newRow("zero") << 0.0 << 0.0 << QString("0-1: 0.00m 0.00°");
}

void TestUavItem::labelText()
{
    QFETCH(double, distance);
    QFETCH(double, course);
    QFETCH(QString, text);
    QCOMPARE(UavItem::descLabelText(distance, course), text);
}

void TestUavItem::paintsIconTurnedAndLabel()
{
    MapFixture f;
    auto *item = new UavItem(&f.view);
    f.scene.addItem(item);
    item->setIcon(":/test/uav.svg"); // 40 x 40: blue above, yellow below
    item->setCoord(kLat + 0.002, kLon + 0.002);
    const QPointF at = item->pos();
    QCOMPARE(at, f.scenePt(kLat + 0.002, kLon + 0.002));
    const QRectF area(at - QPointF(100, 100), QSizeF(300, 200));
    const QPointF c = at - area.topLeft();
    const QColor blue(0, 0, 255);
    const QColor yellow(255, 255, 0);

    QImage image = f.render(area);
    QVERIFY(near(image.pixelColor((c + QPointF(0, -10)).toPoint()), blue));
    QVERIFY(near(image.pixelColor((c + QPointF(0, 10)).toPoint()), yellow));
    QCOMPARE(countPixels(image, QRect(0, 0, 300, 200), reddish), 0);

    // Heading 180 turns the icon about its centre.
    item->setHeading(180);
    image = f.render(area);
    QVERIFY(near(image.pixelColor((c + QPointF(0, -10)).toPoint()), yellow));
    QVERIFY(near(image.pixelColor((c + QPointF(0, 10)).toPoint()), blue));

    // The label box starts at the icon's lower-right corner (turned with the icon) and holds text.
    item->setHeading(0);
    item->setTargetWayPointPos(kLat, kLon);
    item->setDescLabelVisible(true);
    image = f.render(area);
    const QRect labelTop(qRound(c.x()) + 24, qRound(c.y()) + 19, 60, 3);
    QVERIFY(countPixels(image, labelTop, reddish) > 20);
    QVERIFY(item->boundingRect().contains(QRectF(20, 20, 80, 20)));

    // Without an icon the label is still drawn.
    auto *bare = new UavItem(&f.view);
    f.scene.addItem(bare);
    bare->setCoord(kLat + 0.002, kLon + 0.002);
    bare->setDescLabelVisible(true);
    item->setVisible(false);
    image = f.render(area);
    QCOMPARE(countNear(image, QRect(0, 0, 300, 200), blue), 0);
    QVERIFY(countPixels(image, QRect(qRound(c.x()) + 4, qRound(c.y()) - 1, 60, 3), reddish) > 20);
}

void TestUavItem::labelStaysLevel_data()
{
    QTest::addColumn<double>("heading");
    QTest::newRow("east") << 90.0;
    QTest::newRow("south") << 180.0;
    QTest::newRow("west") << 270.0;
    QTest::newRow("north-west") << -45.0;
}

// Whatever the heading, the label reads left to right below right of the mark, and the item
// claims the area it paints there.
void TestUavItem::labelStaysLevel()
{
    QFETCH(double, heading);
    MapFixture f;
    auto *item = new UavItem(&f.view);
    f.scene.addItem(item);
    item->setIcon(":/test/uav.svg");
    item->setCoord(kLat + 0.002, kLon + 0.002);
    item->setTargetWayPointPos(kLat, kLon);
    item->setDescLabelVisible(true);
    item->setHeading(heading);
    const QPointF at = item->pos();
    const QRectF area(at - QPointF(100, 100), QSizeF(300, 200));
    const QPoint c = (at - area.topLeft()).toPoint();

    const QImage image = f.render(area);
    // The box's top and bottom edges run level, 20 pixels apart, from the icon's lower-right corner.
    QVERIFY(countPixels(image, QRect(c.x() + 24, c.y() + 19, 60, 3), reddish) > 20);
    QVERIFY(countPixels(image, QRect(c.x() + 24, c.y() + 39, 60, 3), reddish) > 20);
    // Nothing of it stands on end to the left of or above the mark.
    QCOMPARE(countPixels(image, QRect(0, 0, c.x() + 18, 200), reddish), 0);
    QCOMPARE(countPixels(image, QRect(0, 0, 300, c.y() + 18), reddish), 0);
    QVERIFY(item->mapRectToScene(item->boundingRect()).contains(QRectF(at + QPointF(20, 20), QSizeF(80, 20))));
}

void TestUavItem::followsTheViewAndNeedsOne()
{
    MapFixture f;
    UavItem item(&f.view);
    item.setCoord(kLat + 0.001, kLon);
    f.view.centerOnLatLon(kLat + 0.01, kLon + 0.01);
    QCOMPARE(item.pos(), f.scenePt(kLat + 0.001, kLon));

    UavItem viewless(nullptr);
    viewless.setCoord(kLat, kLon);
    QCOMPARE(viewless.lat(), 0.0);
    QCOMPARE(viewless.lon(), 0.0);
    QCOMPARE(viewless.pos(), QPointF(0, 0));
}

QTEST_MAIN(TestUavItem)
#include "tst_uavitem.moc"
