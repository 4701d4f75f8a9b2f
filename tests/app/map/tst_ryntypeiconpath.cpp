// The picture of each vehicle type: every type of the parameter controller's table has its own
// compiled-in picture, and any other code the generic vehicle.
#include "app/OskAppResources.h"
#include "app/map/RynTypeIconPath.h"

#include "VelmoraCore/params/RynParamsController.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QtTest>

class TestRynTypeIconPath : public QObject
{
    Q_OBJECT
private slots:
    // The pictures are compiled-in resources and have to be registered before a QImage can load
    // them.
    void initTestCase() { oskInitAppResources(); }
    void namedCodes_data();
    void namedCodes();
    void everyTypeHasItsOwnPicture();
    void otherCodesGiveTheGenericVehicle_data();
    void otherCodesGiveTheGenericVehicle();
};

void TestRynTypeIconPath::namedCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("path");
    QTest::newRow("quad") << 1 << ":/images/map/vehicle-types/quad.png";
    QTest::newRow("coaxial eight") << 9 << ":/images/map/vehicle-types/coaxial-eight.png";
    QTest::newRow("tandem heli") << 34 << ":/images/map/vehicle-types/tandem-heli.png";
    QTest::newRow("fixed wing") << 48 << ":/images/map/vehicle-types/fixed-wing.png";
    QTest::newRow("tailsitter") << 81 << ":/images/map/vehicle-types/tailsitter.png";
}

void TestRynTypeIconPath::namedCodes()
{
    QFETCH(int, code);
    QFETCH(QString, path);
    // The code is passed as one byte, as the function takes it.
    QCOMPARE(rynTypeIconPath(static_cast<quint8>(code)), path);
}

void TestRynTypeIconPath::everyTypeHasItsOwnPicture()
{
    const QMap<int, QString> &types = RynParamsController::getRynTypeMap();
    // A type added to the table changes this number, a reminder that it needs a picture too.
    QCOMPARE(types.size(), 18);
    QSet<QString> paths;
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        const QString path = rynTypeIconPath(static_cast<quint8>(it.key()));
        QVERIFY2(path.startsWith(QStringLiteral(":/images/map/vehicle-types/")), qPrintable(path));
        // The path alone proves little; loading it shows that the picture is compiled in and
        // readable.
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        paths.insert(path);
    }
    // The set drops repeated paths, so two types sharing a picture would give 17 against 18.
    QCOMPARE(paths.size(), types.size());
    // Every other code names no type.
    for (int code = 0; code <= 255; ++code) {
        // Covers the rest of the byte's range: 256 codes less the 18 types leaves 238.
        if (!types.contains(code))
            QCOMPARE(rynTypeIconPath(static_cast<quint8>(code)), QStringLiteral(":/images/mainwin/uav.png"));
    }
}

void TestRynTypeIconPath::otherCodesGiveTheGenericVehicle_data()
{
    QTest::addColumn<int>("code");
    // The ends of the byte's range and codes beside named ones, such as 10 after 9, 35 after 34,
    // 49 after 48 and 82 after 81, where a wrong range limit would show.
    for (int code : {0, 10, 31, 35, 49, 67, 79, 82, 255})
        QTest::newRow(qPrintable(QString::number(code))) << code;
}

void TestRynTypeIconPath::otherCodesGiveTheGenericVehicle()
{
    QFETCH(int, code);
    QCOMPARE(rynTypeIconPath(static_cast<quint8>(code)), QStringLiteral(":/images/mainwin/uav.png"));
    // The fallback picture has to load as well, or an unknown type would have nothing to draw.
    QVERIFY(!QImage(rynTypeIconPath(static_cast<quint8>(code))).isNull());
}

QTEST_MAIN(TestRynTypeIconPath)
#include "tst_ryntypeiconpath.moc"
