// What a tile item draws: its base image, and the road overlay only while the last image the
// view handed it was an overlay.
#include "VelmoraMaps/tile/TileItem.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

namespace {

QImage render(TileItem &item)
{
    QImage out(256, 256, QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    QStyleOptionGraphicsItem option;
    item.paint(&painter, &option, nullptr);
    return out;
}

QPixmap halfRoad()
{
    // Left half opaque yellow, right half transparent, as an overlay lets the satellite through.
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(0, 0, 128, 256, Qt::yellow);
    return QPixmap::fromImage(image);
}

} // namespace

class TestTileItem : public QObject
{
    Q_OBJECT

private slots:
    void drawsOverlayOnlyForOverlayType_data();
    void drawsOverlayOnlyForOverlayType();
    void isATileOfOneTileSize();
};

void TestTileItem::drawsOverlayOnlyForOverlayType_data()
{
    QTest::addColumn<int>("tileType");
    QTest::addColumn<QColor>("left");
    QTest::newRow("overlay delivered last") << int(TILE_ROADMAP) << QColor(Qt::yellow);
    QTest::newRow("base delivered last") << int(TILE_SATEMAP) << QColor(Qt::blue);
}

void TestTileItem::drawsOverlayOnlyForOverlayType()
{
    QFETCH(int, tileType);
    QFETCH(QColor, left);
    TileItem item;
    QPixmap base(256, 256);
    base.fill(Qt::blue);
    item.setPixmap(base);
    item.setRoadPixmap(halfRoad());
    item.setTileType(static_cast<TILETYPE>(tileType));
    const QImage out = render(item);
    QCOMPARE(out.pixelColor(60, 100), left);
    QCOMPARE(out.pixelColor(200, 100), QColor(Qt::blue));

    // Without a base image only the overlay (or nothing) is drawn.
    item.setPixmap(QPixmap());
    QCOMPARE(render(item).pixelColor(200, 100), QColor(Qt::black));
}

void TestTileItem::isATileOfOneTileSize()
{
    TileItem item;
    QCOMPARE(item.getItemType(), ITEM_TILE);
    QCOMPARE(item.boundingRect(), QRectF(-0.5, -0.5, 257, 257));
    QVERIFY(item.pixmap().isNull() && item.roadPixmap().isNull());
}

QTEST_MAIN(TestTileItem)
#include "tst_tileitem.moc"
