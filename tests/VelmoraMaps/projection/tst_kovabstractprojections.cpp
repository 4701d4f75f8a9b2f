// Course and distance between two points, as the map items measure their legs.
#include "VelmoraMaps/projection/KovAbstractProjections.h"
#include "VelmoraMaps/projection/KovBd09Projections.h"

#include <QtTest>

#include <cmath>

class TestKovAbstractProjections : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs this with courseAndDistance by the _data suffix, so renaming one without the
    // other leaves the test without its rows.
    void courseAndDistance_data();
    void courseAndDistance();
    void samePointIsNoDistance();
};

void TestKovAbstractProjections::courseAndDistance_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("course");
    QTest::addColumn<double>("distance");
    // Distances are arcs on a sphere of radius 6371137 m: one degree of latitude is 6371137 * pi /
    // 180 = 111197.3 m, and half the equator is pi times the radius.
    QTest::newRow("due north is 360, not 0") << 30.0 << 120.0 << 31.0 << 120.0 << 360.0 << 111197.31774563412;
    // Along the 30° parallel the shortest path sets out slightly poleward, by about half the
    // longitude step times sin(lat): 0.5 * 0.5 = 0.25°, hence 89.75 here and 270.25 going west.
    QTest::newRow("east is slightly below 90")
        << 30.0 << 120.0 << 30.0 << 121.0 << 89.74999524026227 << 96299.39642531518;
    QTest::newRow("due south") << 30.0 << 120.0 << 29.0 << 120.0 << 180.0 << 111197.31774563341;
    QTest::newRow("west is slightly above 270")
        << 30.0 << 120.0 << 30.0 << 119.0 << 270.2500047597377 << 96299.39642531518;
    QTest::newRow("beijing to shanghai") << 39.9042 << 116.4074 << 31.2304 << 121.4737 << 153.07267522050117
                                         << 1067333.1220326726;
    QTest::newRow("half the equator") << 0.0 << 0.0 << 0.0 << 180.0 << 90.0 << 20015517.194214113;
    QTest::newRow("sydney to new york") << -33.8688 << 151.2093 << 40.7128 << -74.006 << 65.60240524046364
                                        << 15989099.32425898;
}

void TestKovAbstractProjections::courseAndDistance()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, course);
    QFETCH(double, distance);
    const double c = KovAbstractProjections::courseBetweenLatlons(lat1, lon1, lat2, lon2);
    QVERIFY2(std::fabs(c - course) < 1e-9, qPrintable(QString::number(c, 'g', 17)));
    // The range is open at 0 and closed at 360, so a course folded with a plain modulo 360 would
    // fail on the due north row.
    QVERIFY(c > 0.0 && c <= 360.0);
    const double d = KovAbstractProjections::distanceBetweenLatlons(KovLatLon(lat1, lon1), KovLatLon(lat2, lon2));
    QVERIFY2(std::fabs(d - distance) < 1e-6, qPrintable(QString::number(d, 'g', 17)));
    // The overload taking points has to unpack them in the same order as the four-number one.
    QCOMPARE(KovAbstractProjections::courseBetweenLatlons(KovLatLon(lat1, lon1), KovLatLon(lat2, lon2)), c);
}

void TestKovAbstractProjections::samePointIsNoDistance()
{
    // Equal points are the degenerate case: a rounding error that pushed an acos argument above 1
    // would give NaN, which does not compare equal to 0.0.
    QCOMPARE(KovAbstractProjections::distanceBetweenLatlons(31.2, 121.5, 31.2, 121.5), 0.0);
    QCOMPARE(KovBd09Projections().type(), 0);
}

QTEST_GUILESS_MAIN(TestKovAbstractProjections)
#include "tst_kovabstractprojections.moc"
