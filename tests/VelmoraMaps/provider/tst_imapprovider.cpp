// Both tile providers against a table of places (Chinese cities, the southern and western
// hemispheres, the edges of China's box): datum steps, Mercator, tile numbers and pixel offsets,
// with the expected values worked out separately from the published formulas; then URLs, cache
// paths, the factory and the host settings.
#include "tests/support/LogCapture.h"

#include "VelmoraMaps/projection/KovAbstractProjections.h"
#include "VelmoraMaps/provider/IMapProvider.h"
#include "VelmoraMaps/provider/MapTileHosts.h"

#include <QDir>
#include <QtTest>

#include <cmath>

namespace {

// Great-circle metres, used as the error measure of the datum and pixel tests, so that one
// tolerance covers latitude and longitude errors alike. A degree of longitude shrinks with
// latitude, which a tolerance in degrees would ignore.
double metresBetween(const LatLngPoint &a, const LatLngPoint &b)
{
    return KovAbstractProjections::distanceBetweenLatlons(a.lat, a.lng, b.lat, b.lng);
}

} // namespace

class TestIMapProvider : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function and again before each data row, so a row starts
    // from the default hosts and an empty log.
    void init();

    void conversions_data();
    void conversions();
    void datumRoundTrip_data();
    void datumRoundTrip();
    void pixelsAgreeWithTiles_data();
    void pixelsAgreeWithTiles();
    void baiduMercatorBands_data();
    void baiduMercatorBands();
    void metersToPixels_data();
    void metersToPixels();
    void outOfWorldTileNumbers();

    void urlsAndCachePaths_data();
    void urlsAndCachePaths();
    void unknownTileTypeGivesNothing();
    void factory_data();
    void factory();
    void hostSettingsRefuseMoreThanAHost_data();
    void hostSettingsRefuseMoreThanAHost();

private:
    // One capture lives as long as the test object and collects messages from row to row, so the
    // exact counts in factory and hostSettingsRefuseMoreThanAHost rely on init clearing it.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
};

void TestIMapProvider::init()
{
    // The current hosts are shared state outside the test object, and two tests replace them.
    // Without this reset a later row would build its URLs from the hosts of an earlier one.
    MapTileHosts::setCurrent(MapTileHosts::defaults());
    // Cleared after the hosts are set, so nothing logged while setting them can enter a row's
    // counts.
    m_log.clear();
}

// Fills the table of whichever _data slot calls it, so three tests run over the same places and
// each fetches just the columns it needs. The tile and offset columns hold for zoom 15 only, and
// the datum columns are the input of the Mercator and tile columns.
static void addPlaceRows()
{
    QTest::addColumn<MapProviderType>("type");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<double>("datumLat");
    QTest::addColumn<double>("datumLng");
    QTest::addColumn<double>("mercX");
    QTest::addColumn<double>("mercY");
    QTest::addColumn<int>("tileX");
    QTest::addColumn<int>("tileY");
    QTest::addColumn<double>("offsetX");
    QTest::addColumn<double>("offsetY");
    // How far toWgs84(fromWgs84(p)) may land from p: a few metres inside China; nothing at all
    // where Amap leaves a point alone; further off elsewhere, where Baidu's steps are no exact
    // inverses of each other; and at the box's north-east corner the offset carries the point out
    // of the box, so the way back leaves it where it landed.
    QTest::addColumn<double>("roundTripM");

    // At zoom 15 a Baidu tile is 256 px * 8 m = 2048 m wide. Mercator x 12959961.289 / 2048 gives
    // column 6328 with 217.289 m left over, which is 27.16 px from the left edge, or 27.16 - 128 =
    // -100.84 from the centre. Row 2356 comes from y the same way, counted northwards from the
    // equator.
    QTest::newRow("baidu beijing") << MapProviderType::Baidu << 39.9042 << 116.4074 << 39.91186533561899
                                   << 116.42004633029816 << 12959961.289002348 << 4825470.633190186 << 6328 << 2356
                                   << -100.8388747065328 << -80.17085122677963 << 3.0;
    QTest::newRow("baidu shanghai") << MapProviderType::Baidu << 31.2304 << 121.4737 << 31.234310593689997
                                    << 121.484781468503 << 13523771.160137296 << 3640856.297424988 << 6603 << 1777
                                    << -24.60498283803463 << 67.03717812348623 << 3.0;
    QTest::newRow("baidu shenzhen") << MapProviderType::Baidu << 22.5431 << 114.0579 << 22.546041559073544
                                    << 114.06956398703267 << 12698303.94610637 << 2560680.9134720457 << 6200 << 1250
                                    << -40.00673670368269 << -42.88581599429017 << 3.0;
    QTest::newRow("baidu urumqi") << MapProviderType::Baidu << 43.8256 << 87.6168 << 43.83294979479328
                                  << 87.62609977081571 << 9754598.944048116 << 5409754.806082747 << 4762 << 2641
                                  << 124.86800601449795 << -4.649239656631835 << 3.0;
    QTest::newRow("baidu harbin") << MapProviderType::Baidu << 45.8038 << 126.535 << 45.81139582294028
                                  << 126.54765921413988 << 14087374.26610712 << 5719246.634964046 << 6878 << 2792
                                  << 25.78326338995248 << 25.82937050575856 << 3.0;
    // Outside China's box Baidu still shifts the point, here by some 0.006° in both coordinates,
    // whereas Amap's Sydney row stays put. That is why this row has a round-trip tolerance and the
    // Amap one has 0.0.
    QTest::newRow("baidu sydney") << MapProviderType::Baidu << -33.8688 << 151.2093 << -33.8623947364018
                                  << 151.21587031778907 << 16833456.84760496 << -3985866.9577574367 << 8219 << -1947
                                  << -9.894049379974604 << 70.6302803204162 << 20.0;
    QTest::newRow("baidu sao paulo") << MapProviderType::Baidu << -23.5505 << -46.6333 << -23.54438366092026
                                     << -46.626836354751504 << -5190532.157999653 << -2680754.9231766555 << -2535
                                     << -1309 << 15.480250043328851 << -118.36539708194323 << 20.0;
    QTest::newRow("baidu new york") << MapProviderType::Baidu << 40.7128 << -74.006 << 40.71603405777664
                                    << -73.9609343549457 << -8233383.136721568 << 4942412.065544323 << -4021 << 2413
                                    << 75.10790980397724 << -54.49180695961695 << 20.0;
    // Tile numbers are floored, not truncated: x -11461.5 / 2048 = -5.6 belongs to column -6.
    // Truncating to -5 would put the point outside its own tile, left of its edge.
    QTest::newRow("baidu london") << MapProviderType::Baidu << 51.5074 << -0.1278 << 51.510744918726225
                                  << -0.1029594096729816 << -11461.517138371017 << 6678375.105257267 << -6 << 3260
                                  << -24.689642296377087 << 108.88815715839155 << 20.0;
    QTest::newRow("baidu box south west")
        << MapProviderType::Baidu << 0.8293 << 72.004 << 0.8367613208800825 << 72.0141973264188 << 8016671.005074274
        << 92521.69786194539 << 3914 << 45 << -28.12436571577564 << -82.78776725682656 << 3.0;
    QTest::newRow("baidu box north east")
        << MapProviderType::Baidu << 55.8271 << 137.8347 << 55.83549225363653 << 137.85030109887998
        << 15345592.295399487 << 7490041.134398723 << 7492 << 3657 << 119.03692493587732 << -64.85820015962236 << 700.0;
    // The shifted latitude, 60.0079, lies just above the band edge at 60°, so this row exercises
    // the jump between two polynomials that pixelsAgreeWithTiles has to allow for.
    QTest::newRow("baidu lat 60 lng 100")
        << MapProviderType::Baidu << 60.0 << 100.0 << 60.00792565546706 << 100.00951267730339 << 11133129.163379315
        << 8364153.408576727 << 5436 << 4084 << -102.85457758558914 << -112.82392790913582 << 20.0;
    QTest::newRow("baidu lat 10 lng 10") << MapProviderType::Baidu << 10.0 << 10.0 << 10.004556877571291
                                         << 10.019719752912318 << 1115402.2371186507 << 1111916.6395655673 << 544 << 542
                                         << 33.27963983133668 << 109.57994569590664 << 20.0;
    // Amap counts tiles from the north-west corner of the Mercator square, so rows grow
    // southwards. At zoom 15 a tile is 256 * 4.7773 = 1222.99 m wide: (20037508.34 - 4852234.28) /
    // 1222.99 gives row 12416 with 125.55 px left over, and dy is 128 - 125.55 = 2.45, positive
    // because the point is north of the centre.
    QTest::newRow("amap beijing") << MapProviderType::Amap << 39.9042 << 116.4074 << 39.90560334316507
                                  << 116.41364225378803 << 12959107.377081998 << 4852234.281476722 << 26980 << 12416
                                  << -69.52577982143528 << 2.454503320684771 << 3.0;
    QTest::newRow("amap shanghai") << MapProviderType::Amap << 31.2304 << 121.4737 << 31.22845773757727
                                   << 121.47822305927693 << 13522893.933430413 << 3662454.406914513 << 27441 << 13389
                                   << -72.23949768055999 << 42.59877071935493 << 3.0;
    QTest::newRow("amap shenzhen") << MapProviderType::Amap << 22.5431 << 114.0579 << 22.54038281422246
                                   << 114.06301399856547 << 12697436.636666343 << 2576529.53772533 << 26766 << 14277
                                   << -59.134076448876506 << 61.94618674013198 << 3.0;
    QTest::newRow("amap urumqi") << MapProviderType::Amap << 43.8256 << 87.6168 << 43.82680539311119
                                 << 87.61964994946926 << 9753774.815859796 << 5438678.921635583 << 24359 << 11936
                                 << -42.17632411801019 << -121.40945833617789 << 3.0;
    QTest::newRow("amap harbin") << MapProviderType::Amap << 45.8038 << 126.535 << 45.80578152514843
                                 << 126.54104035015793 << 14086484.176230663 << 5749280.011653981 << 27902 << 11683
                                 << -116.04608428456525 << 126.42843836185105 << 3.0;
    // The datum columns repeat the input, and the tolerance must be exactly 0.0: datumRoundTrip
    // picks its branch by that value, and a tiny non-zero number would send the row to the check
    // that the point moved by more than 50 m.
    QTest::newRow("amap sydney") << MapProviderType::Amap << -33.8688 << 151.2093 << -33.8688 << 151.2093
                                 << 16832542.279207345 << -4011198.6473075734 << 30147 << 19663 << -23.934293332469622
                                 << -82.66132510161424 << 0.0;
    QTest::newRow("amap sao paulo") << MapProviderType::Amap << -23.5505 << -46.6333 << -23.5505 << -46.6333
                                    << -5191195.210009964 << -2698729.456154265 << 12139 << 18590 << -42.648462222273515
                                    << -41.15483373721096 << 0.0;
    QTest::newRow("amap new york") << MapProviderType::Amap << 40.7128 << -74.006 << 40.7128 << -74.006
                                   << -8238310.235647004 << 4970071.579142425 << 9647 << 12320 << 79.21208888889204
                                   << 92.4678864822476 << 0.0;
    QTest::newRow("amap london") << MapProviderType::Amap << 51.5074 << -0.1278 << 51.5074 << -0.1278
                                 << -14226.63092338036 << 6711542.475587636 << 16372 << 10896 << -33.95583999999992
                                 << 77.74078244362315 << 0.0;
    // The corner itself is shifted, so the box's lower bounds count as inside.
    QTest::newRow("amap box south west") << MapProviderType::Amap << 0.8293 << 72.004 << 0.8305627680116211
                                         << 72.00770910286256 << 8015861.510520831 << 92461.06269056592 << 22938
                                         << 16308 << -50.76488348403281 << 26.193068962674985 << 3.0;
    // The shift takes the corner to 55.8296, 137.8437, past both upper bounds. The way back
    // therefore changes nothing, and the error is the whole shift, about 630 m, which the 700 m
    // tolerance covers.
    QTest::newRow("amap box north east") << MapProviderType::Amap << 55.8271 << 137.8347 << 55.829618112159295
                                         << 137.84372854975533 << 15344693.671204992 << 7524571.940670538 << 28930
                                         << 10231 << 87.67795085064365 << 23.208914376065817 << 700.0;
    QTest::newRow("amap lat 60 lng 100") << MapProviderType::Amap << 60.0 << 100.0 << 60.0 << 100.0
                                         << 11131949.079327356 << 8399737.889818355 << 25486 << 9515
                                         << -71.1111111112283 << -80.75051959036787 << 0.0;
    QTest::newRow("amap lat 10 lng 10") << MapProviderType::Amap << 10.0 << 10.0 << 10.0 << 10.0 << 1113194.9079327357
                                        << 1118889.9748579597 << 17294 << 15469 << -71.1111111110821
                                        << 96.99529134614083 << 0.0;
}

// The rows come from the shared table; the round-trip column goes unused in this test.
void TestIMapProvider::conversions_data()
{
    addPlaceRows();
}

// fromWgs84, Mercator, tile at zoom 15 and the pixel offset from that tile's centre.
void TestIMapProvider::conversions()
{
    QFETCH(MapProviderType, type);
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(double, datumLat);
    QFETCH(double, datumLng);
    QFETCH(double, mercX);
    QFETCH(double, mercY);
    QFETCH(int, tileX);
    QFETCH(int, tileY);
    QFETCH(double, offsetX);
    QFETCH(double, offsetY);
    const auto provider = createMapProvider(type);
    // Fixed at 15 because the table's tile and offset columns were worked out for that zoom.
    constexpr int z = 15;

    const LatLngPoint p = provider->fromWgs84({lat, lng});
    // 1e-9° is about a tenth of a millimetre on the ground, so a slightly different ellipsoid
    // constant in the datum step would show.
    QVERIFY2(std::fabs(p.lat - datumLat) < 1e-9 && std::fabs(p.lng - datumLng) < 1e-9,
             qPrintable(QString("%1, %2").arg(p.lat, 0, 'g', 17).arg(p.lng, 0, 'g', 17)));

    const QPointF m = provider->latLngToMercator(p);
    QVERIFY2(std::fabs(m.x() - mercX) < 1e-4 && std::fabs(m.y() - mercY) < 1e-4,
             qPrintable(QString("%1, %2").arg(m.x(), 0, 'f', 6).arg(m.y(), 0, 'f', 6)));

    int x = 0;
    int y = 0;
    // From here on the input is the shifted point p, not the WGS84 one. Passing lat and lng
    // instead would miss the expected offsets by the datum shift, which is tens of pixels at this
    // zoom.
    provider->latLngToTile(p.lat, p.lng, z, x, y);
    QCOMPARE(x, tileX);
    QCOMPARE(y, tileY);

    double dx = 0;
    double dy = 0;
    // The offset is measured from the tile just found, with dx positive eastwards and dy positive
    // northwards for both providers, although their row numbers run in opposite directions.
    provider->pixelOffsetFromTileCenter(p, x, y, z, dx, dy);
    QVERIFY2(std::fabs(dx - offsetX) < 1e-6 && std::fabs(dy - offsetY) < 1e-6,
             qPrintable(QString("%1, %2").arg(dx, 0, 'f', 9).arg(dy, 0, 'f', 9)));
    // The point lies in its own tile.
    QVERIFY(std::fabs(dx) <= 128.0 && std::fabs(dy) <= 128.0);
}

void TestIMapProvider::datumRoundTrip_data()
{
    addPlaceRows();
}

// Sends a WGS84 point into the provider's datum and back, and bounds the error by the row's own
// tolerance. The table's datum columns serve as a second witness that the first step did
// something.
void TestIMapProvider::datumRoundTrip()
{
    QFETCH(MapProviderType, type);
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(double, datumLat);
    QFETCH(double, datumLng);
    QFETCH(double, roundTripM);
    const auto provider = createMapProvider(type);
    const LatLngPoint wgs(lat, lng);
    const LatLngPoint back = provider->toWgs84(provider->fromWgs84(wgs));
    // The comparison includes equality because the rows with tolerance 0.0 come back with an error
    // of exactly 0.
    QVERIFY2(metresBetween(wgs, back) <= roundTripM, qPrintable(QString::number(metresBetween(wgs, back))));
    if (roundTripM == 0.0) {
        // This checks the table rather than the provider: a row that claims no error must also
        // list a datum point equal to its input.
        QCOMPARE(LatLngPoint(datumLat, datumLng), wgs);
        QCOMPARE(back, wgs);
    } else {
        // The datum really moved the point: some hundreds of metres.
        QVERIFY(metresBetween(wgs, {datumLat, datumLng}) > 50.0);
    }
}

void TestIMapProvider::pixelsAgreeWithTiles_data()
{
    addPlaceRows();
}

// Checks that the provider's conversions between points, tiles and pixels agree with one another,
// with no expected numbers from outside. It starts from the datum columns, so the datum step plays
// no part, and what is left is the error of the projection and its inverse.
void TestIMapProvider::pixelsAgreeWithTiles()
{
    QFETCH(MapProviderType, type);
    QFETCH(double, datumLat);
    QFETCH(double, datumLng);
    const auto provider = createMapProvider(type);
    const LatLngPoint p(datumLat, datumLng);
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    // Baidu's Mercator reads a southern latitude with its equator band one way and with the
    // proper band the other way, so south of the equator its pixels drift from its tiles.
    const bool baiduSouth = type == MapProviderType::Baidu && p.lat < 0;

    // The zooms lie within the range of both providers, 5 to 19 for Baidu and 5 to 18 for Amap,
    // and include the lowest zoom and Amap's highest.
    for (const int z : {5, 12, 15, 18}) {
        double metresPerPixel = 0;
        double unused = 0;
        // One metre converted at this zoom gives pixels per metre; the next step inverts it. For
        // Baidu at zoom 15 that is 0.125, so 8 metres per pixel.
        provider->metersToPixels(1.0, 1.0, z, metresPerPixel, unused);
        metresPerPixel = 1.0 / metresPerPixel;
        // Amap agrees with itself to a hundredth of a pixel. Baidu's two polynomial tables undo
        // each other to centimetres, and jump by up to 15 m at the 60° band edge; south of the equator only
        // to some hundreds of metres.
        const double slackM = type == MapProviderType::Amap ? 0.0 : (baiduSouth ? 800.0 : 20.0);
        // The larger bound wins. Amap has no slack, so a hundredth of a pixel applies: 0.048 m at
        // zoom 15. For Baidu at zoom 15 that would be 0.08 m, so the 20 m of slack applies
        // instead, which is 2.5 px as tolerancePx.
        const double tolerance = std::max(0.01 * metresPerPixel, slackM);
        const double tolerancePx = tolerance / metresPerPixel;
        int x = 0;
        int y = 0;
        provider->latLngToTile(p.lat, p.lng, z, x, y);
        double dx = 0;
        double dy = 0;
        provider->pixelOffsetFromTileCenter(p, x, y, z, dx, dy);
        // Pixel (128 + dx, 128 - dy) of the tile, counted east and down from its corner, is p.
        const LatLngPoint fromPixel = provider->tilePixelToLatLng(x, y, 128.0 + dx, 128.0 - dy, z);
        // For Baidu this also pins down the vertical flip: rows count northwards but pixels within
        // a tile count downwards. Beijing at zoom 15 has dy -80.17, hence pixel y 208.17 from the
        // top, which is 47.83 px above the tile's southern edge.
        QVERIFY2(metresBetween(p, fromPixel) < tolerance,
                 qPrintable(QString("%1 z%2: %3 m").arg(tag).arg(z).arg(metresBetween(p, fromPixel))));

        // The tile's corner is its pixel (0, 0).
        double cornerLat = 0;
        double cornerLon = 0;
        // The corner is the north-western one for both providers. For Baidu, whose rows grow
        // northwards, that is the edge shared with row y + 1, not the edge at y times the tile
        // size.
        provider->tileToLatLng(x, y, z, cornerLat, cornerLon);
        const LatLngPoint corner = provider->tilePixelToLatLng(x, y, 0, 0, z);
        QVERIFY(std::fabs(corner.lat - cornerLat) < 1e-12 && std::fabs(corner.lng - cornerLon) < 1e-12);

        // Moving by pixels moves the offset by as many pixels (dy of the move points south).
        const LatLngPoint moved = provider->offsetLatLngByPixels(p, 10.0, 20.0, z);
        double mdx = 0;
        double mdy = 0;
        // Measured against the original tile, not the one the moved point falls in, so the result
        // may pass the tile's edge: Baidu's Urumqi row goes from dx 124.87 to 134.87 at zoom 15.
        // Looking up the tile again would make the offset jump by 256 there.
        provider->pixelOffsetFromTileCenter(moved, x, y, z, mdx, mdy);
        // South of the equator the move goes through Baidu's mismatched bands in both directions,
        // so the pixel difference says nothing useful there; the looser check on fromPixel still
        // covers those rows.
        if (!baiduSouth) {
            QVERIFY2(std::fabs(mdx - (dx + 10.0)) < tolerancePx && std::fabs(mdy - (dy - 20.0)) < tolerancePx,
                     qPrintable(QString("%1 z%2: %3, %4").arg(tag).arg(z).arg(mdx - dx).arg(mdy - dy)));
        }
    }

    // The Mercator round trip without tiles or pixels. If this fails together with the checks
    // above, the projection is at fault rather than the tile arithmetic.
    if (!baiduSouth) {
        const LatLngPoint back = provider->mercatorToLatLng(provider->latLngToMercator(p));
        QVERIFY2(metresBetween(p, back) < (type == MapProviderType::Amap ? 0.01 : 10.0),
                 qPrintable(QString::number(metresBetween(p, back))));
    }
}

void TestIMapProvider::baiduMercatorBands_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<int>("row");
    // A band includes its lower edge: 15.0 itself takes the row of the higher latitudes and 14.999
    // the row below it. A strict comparison in the search would move exactly this value.
    QTest::newRow("15 is row 4") << 15.0 << 4;
    QTest::newRow("just below 15 is row 5") << 14.999 << 5;
    QTest::newRow("0 is row 5") << 0.0 << 5;
    // A northern 20 would fall in row 4, between 15 and 30. The southern side lands in the equator
    // row instead, and the expected value keeps that choice, since the tile numbers of the
    // southern places depend on it.
    QTest::newRow("-20 is row 5 by the second search") << -20.0 << 5;
    QTest::newRow("80 is row 0") << 80.0 << 0;
    QTest::newRow("45 is row 2") << 45.0 << 2;
}

// Each band's polynomial, written out: the row a latitude uses shows in its Mercator y.
void TestIMapProvider::baiduMercatorBands()
{
    QFETCH(double, lat);
    QFETCH(int, row);
    // Rows run from the highest latitudes down to the equator. In each row the first seven numbers
    // are the coefficients of t^0 to t^6 and the eighth is the latitude that scales t.
    static const double c[6][8] = {
        {1704480524535203.0, -1.033898737604234e+16, 2.611266785660388e+16, -3.51496691766537e+16,
         2.659570071840392e+16, -1.072501245418824e+16, 1800819912950474.0, 82.5},
        {647795574.6671607, -4082003173.641316, 10774905663.51142, -15171875531.51559, 12053065338.62167,
         -5124939663.577472, 913311935.9512032, 67.5},
        {4481351.045890365, -23393751.19931662, 79682215.47186455, -115964993.2797253, 97236711.15602145,
         -43661946.33752821, 8477230.501135234, 52.5},
        {51751.86112841131, 3796837.749470245, 992013.7397791013, -1221952.21711287, 1340652.697009075,
         -620943.6990984312, 144416.9293806241, 37.5},
        {278.2353980772752, 2485758.690035394, 6070.750963243378, 54821.18345352118, 9540.606633304236,
         -2710.55326746645, 1405.483844121726, 22.5},
        {0.00369383431289, 823725.6402795718, 0.46104986909093, 2351.343141331292, 1.58060784298199, 8.77738589078284,
         0.37238884252424, 7.45},
    };
    // The polynomial works on the latitude's size divided by the row's scale: 15 in row 4 gives 15
    // / 22.5 = 0.667, while -20 in row 5 gives 20 / 7.45 = 2.68.
    const double t = std::fabs(lat) / c[row][7];
    double y = 0;
    for (int k = 6; k >= 0; --k)
        y += c[row][k] * std::pow(t, k);
    // The sign was dropped for t, so it is put back here. Otherwise a southern latitude would be
    // expected north of the equator.
    if (lat < 0)
        y = -y;
    const auto baidu = createMapProvider(MapProviderType::Baidu);
    const QPointF m = baidu->latLngToMercator({lat, 100.0});
    // The tolerance is relative for large values but has a floor of 1e-6 m. At latitude 0 the
    // polynomial leaves only its constant term, 0.0037, and a purely relative bound would be
    // needlessly tight there.
    QVERIFY2(std::fabs(m.y() - y) <= 1e-6 * std::max(1.0, std::fabs(y)), qPrintable(QString::number(m.y() - y)));

    // The sign of Mercator x carries over to the longitude.
    QVERIFY(baidu->mercatorToLatLng({-1000000.0, m.y()}).lng < 0);
    // Same y as the line before, so the sign of x is the only difference between the two.
    QVERIFY(baidu->mercatorToLatLng({1000000.0, m.y()}).lng > 0);
}

void TestIMapProvider::metersToPixels_data()
{
    QTest::addColumn<MapProviderType>("type");
    QTest::addColumn<int>("z");
    QTest::addColumn<double>("metresPerPixel");
    QTest::newRow("baidu z18") << MapProviderType::Baidu << 18 << 1.0;
    QTest::newRow("baidu z15") << MapProviderType::Baidu << 15 << 8.0;
    // Above zoom 18 the resolution goes below one metre per pixel, so a power of two computed in
    // integers would give 0 here instead of 0.5.
    QTest::newRow("baidu z19") << MapProviderType::Baidu << 19 << 0.5;
    // The whole Mercator width on one 256 px tile: 2 * 20037508.34 / 256 = 156543.03. Each zoom
    // halves it, so zoom 15 divides it by 32768 and gives 4.7773.
    QTest::newRow("amap z0") << MapProviderType::Amap << 0 << 156543.03392804097;
    QTest::newRow("amap z15") << MapProviderType::Amap << 15 << 4.777314267823516;
}

void TestIMapProvider::metersToPixels()
{
    QFETCH(MapProviderType, type);
    QFETCH(int, z);
    QFETCH(double, metresPerPixel);
    double px = 0;
    double py = 0;
    // The two axes get different lengths and signs, so a swapped or absolute value would show:
    // Baidu at zoom 15 must give 125 and -250.
    createMapProvider(type)->metersToPixels(1000.0, -2000.0, z, px, py);
    QVERIFY(std::fabs(px - 1000.0 / metresPerPixel) < 1e-9);
    QVERIFY(std::fabs(py + 2000.0 / metresPerPixel) < 1e-9);
}

// Tile numbers of points no tile holds stay defined ints: clamped, and 0 for NaN.
void TestIMapProvider::outOfWorldTileNumbers()
{
    for (const auto type : {MapProviderType::Baidu, MapProviderType::Amap}) {
        const auto provider = createMapProvider(type);
        // Starts at 1 so that the 0 expected for NaN has to be written by the call and cannot be
        // left over.
        int x = 1;
        int y = 1;
        // Converting a double that does not fit into an int is undefined behaviour in C++, so the
        // limit must be applied while the tile number is still a double.
        provider->latLngToTile(0.0, 1e300, 18, x, y);
        QCOMPARE(x, std::numeric_limits<int>::max());
        provider->latLngToTile(0.0, -1e300, 18, x, y);
        QCOMPARE(x, std::numeric_limits<int>::min());
        // NaN needs its own case: every ordered comparison with it is false, so a plain clamp
        // would pass it on to the conversion.
        provider->latLngToTile(std::nan(""), std::nan(""), 18, x, y);
        QCOMPARE(x, 0);
        QCOMPARE(y, 0);
    }
}

// The negative row number checks that the minus sign survives unchanged in both the URL and the
// file name, as happens with Baidu tiles south of the equator.
void TestIMapProvider::urlsAndCachePaths_data()
{
    QTest::addColumn<MapProviderType>("type");
    QTest::addColumn<int>("tileType");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("path");
    const QString baidu = QDir::homePath() + "/MapTiles/BaiduMap";
    const QString amap = QDir::homePath() + "/MapTiles/Amap";
    // The extension is part of the expected path and differs by layer: Baidu's satellite and map
    // tiles end in jpg and its road overlay in png, while Amap's three layers all end in png.
    QTest::newRow("baidu satellite") << MapProviderType::Baidu << 0
                                     << "http://sat.test:81/it/u=x=100;y=-200;z=15;v=009;type=sate&fm=46&udt=20170712"
                                     << baidu + "/satemap/15/100/-200.jpg";
    QTest::newRow("baidu map")
        << MapProviderType::Baidu << 1
        << "http://map.test/onlinelabel/?qt=tile&x=100&y=-200&z=15&styles=pl&udt=20170712&scaler=1&p=1"
        << baidu + "/map/15/100/-200.jpg";
    QTest::newRow("baidu road overlay") << MapProviderType::Baidu << 2
                                        << "http://road.test/tile/?qt=tile&x=100&y=-200&z=15&styles=sl&udt=20170712"
                                        << baidu + "/roadmap/15/100/-200.png";
    QTest::newRow("amap satellite") << MapProviderType::Amap << 0
                                    << "http://asat.test/appmaptile?style=6&x=100&y=-200&z=15"
                                    << amap + "/amap_satemap/15/100/-200.png";
    QTest::newRow("amap map") << MapProviderType::Amap << 1
                              << "http://amap.test:8080/appmaptile?lang=zh_cn&size=1&scale=1&style=7&x=100&y=-200&z=15"
                              << amap + "/amap_map/15/100/-200.png";
    // Amap's road overlay shares the satellite host and differs from that layer by style=8 instead
    // of style=6, so changing amapSatellite moves both layers.
    QTest::newRow("amap road overlay on the satellite host")
        << MapProviderType::Amap << 2 << "http://asat.test/appmaptile?style=8&x=100&y=-200&z=15"
        << amap + "/amap_roadmap/15/100/-200.png";
}

void TestIMapProvider::urlsAndCachePaths()
{
    QFETCH(MapProviderType, type);
    QFETCH(int, tileType);
    QFETCH(QString, url);
    QFETCH(QString, path);
    MapTileHosts hosts = MapTileHosts::defaults();
    // Every host gets a different name, two of them with a port, so a URL built from the wrong
    // field cannot match by chance.
    hosts.baiduSatellite = "sat.test:81";
    hosts.baiduMap = "map.test";
    hosts.baiduRoadOverlay = "road.test";
    hosts.amapSatellite = "asat.test";
    hosts.amapMap = "amap.test:8080";
    // Set before the provider is created, so the test holds whether a provider reads the hosts on
    // construction or on each call.
    MapTileHosts::setCurrent(hosts);
    const auto provider = createMapProvider(type);
    QCOMPARE(provider->tileUrl(100, -200, 15, static_cast<TILETYPE>(tileType)), url);
    QCOMPARE(provider->tileCachePath(100, -200, 15, static_cast<TILETYPE>(tileType)), path);
    // The slash matters: without it a sibling folder whose name merely begins with the root's name
    // would pass.
    QVERIFY(path.startsWith(provider->cacheRootPath() + "/"));
}

// The known tile types are 0 to 2. The values just outside on either side must give empty strings
// rather than a URL or path of some default layer.
void TestIMapProvider::unknownTileTypeGivesNothing()
{
    for (const auto type : {MapProviderType::Baidu, MapProviderType::Amap}) {
        const auto provider = createMapProvider(type);
        QVERIFY(provider->tileUrl(1, 2, 15, static_cast<TILETYPE>(3)).isEmpty());
        QVERIFY(provider->tileCachePath(1, 2, 15, static_cast<TILETYPE>(3)).isEmpty());
        QVERIFY(provider->tileCachePath(1, 2, 15, static_cast<TILETYPE>(-1)).isEmpty());
    }
}

// Types are plain ints because 7 is no enumerator. The requested and the made type are separate
// columns, since the fallback rows ask for 2 or 7 and get provider 0.
void TestIMapProvider::factory_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("madeType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minZoom");
    QTest::addColumn<int>("maxZoom");
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("level");
    QTest::newRow("baidu") << 0 << 0 << "百度地图" << 5 << 19 << "Creating Baidu map provider"
                           << int(spdlog::level::info);
    QTest::newRow("amap") << 1 << 1 << "高德地图" << 5 << 18 << "Creating Amap map provider"
                          << int(spdlog::level::info);
    // A known but unsupported type is logged as a warning and an unknown one as an error, so the
    // two fallbacks can be told apart in the log although they return the same provider.
    QTest::newRow("osm falls back") << 2 << 0 << "百度地图" << 5 << 19
                                    << "OpenStreetMap provider not implemented yet, using Baidu as fallback"
                                    << int(spdlog::level::warn);
    QTest::newRow("unknown 7 falls back")
        << 7 << 0 << "百度地图" << 5 << 19 << "Unknown map provider type: 7, using Baidu as fallback"
        << int(spdlog::level::err);
}

void TestIMapProvider::factory()
{
    QFETCH(int, type);
    QFETCH(int, madeType);
    QFETCH(QString, name);
    QFETCH(int, minZoom);
    QFETCH(int, maxZoom);
    QFETCH(QString, log);
    QFETCH(int, level);
    const auto provider = createMapProvider(static_cast<MapProviderType>(type));
    QCOMPARE(static_cast<int>(provider->providerType()), madeType);
    QCOMPARE(provider->displayName(), name);
    QCOMPARE(provider->minZoomLevel(), minZoom);
    QCOMPARE(provider->maxZoomLevel(), maxZoom);
    // Exactly one message at exactly this level, so the factory may be called only once in this
    // test before the count is taken.
    QCOMPARE(m_log.count(log, static_cast<spdlog::level::level_enum>(level)), 1);
    // The caller is the sole owner: a factory that kept a shared copy, for example in a cache,
    // would raise this count.
    QCOMPARE(provider.use_count(), 1L);
    QVERIFY(provider->createProjection() != nullptr);
    // Both providers hand out a projection of type 0, the same type that KovBd09Projections
    // reports in the projection test.
    QCOMPARE(provider->createProjection()->type(), 0);
}

void TestIMapProvider::hostSettingsRefuseMoreThanAHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("name") << "tiles.example.test" << true;
    QTest::newRow("name and port") << "127.0.0.1:8080" << true;
    QTest::newRow("ipv6 literal") << "[::1]:8080" << true;
    QTest::newRow("path") << "evil.test/x" << false;
    QTest::newRow("dot dot") << "evil.test/../x" << false;
    QTest::newRow("credentials") << "user:pw@evil.test" << false;
    QTest::newRow("query") << "evil.test?x=1" << false;
    QTest::newRow("fragment") << "evil.test#x" << false;
    QTest::newRow("space") << "evil .test" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("bad port") << "host:port" << false;
}

void TestIMapProvider::hostSettingsRefuseMoreThanAHost()
{
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(MapTileHosts::isValidHost(host), valid);
    MapTileHosts hosts = MapTileHosts::defaults();
    // Only this field changes, so an invalid value can cause just one warning, and the other hosts
    // stay at their defaults.
    hosts.amapMap = host;
    MapTileHosts::setCurrent(hosts);
    // The map layer is the one that uses amapMap; a satellite URL would not show whether the
    // setting was taken.
    const QString url = createMapProvider(MapProviderType::Amap)->tileUrl(1, 2, 3, TILE_MAP);
    // A refused host falls back to that field's default instead of leaving the URL without a host.
    const QString expectedHost = valid ? host : MapTileHosts::defaults().amapMap;
    // The expected prefix runs on to the path, so a host whose port was cut off would not match.
    QVERIFY2(url.startsWith("http://" + expectedHost + "/appmaptile?"), qPrintable(url));
    // The warning comes once, however often the setting is then used for building URLs in this
    // test, and a valid host must not cause it at all.
    QCOMPARE(m_log.count("<Map> tile host setting amapMap is not a host name", spdlog::level::warn), valid ? 0 : 1);
}

// Runs on QCoreApplication, so the test needs no display. The generated moc file is included below
// because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestIMapProvider)
#include "tst_imapprovider.moc"
