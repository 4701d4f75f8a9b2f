// What the library bundles: its Chinese translation and the pin picture its items draw.
#include "VelmoraMaps/VelmoraMaps.h"

#include <QFile>
#include <QImage>
#include <QTranslator>
#include <QtTest>

class TestVelmoraMaps : public QObject
{
    Q_OBJECT

private slots:
    void bundlesItsResources();
};

void TestVelmoraMaps::bundlesItsResources()
{
    VelmoraMaps marker;
    VelmoraMaps copy;
    copy = marker;
    copy = VelmoraMaps();

    QVERIFY(QFile::exists(":/i18n/VelmoraMaps_zh_CN.qm"));
    QTranslator translator;
    QVERIFY(translator.load(":/i18n/VelmoraMaps_zh_CN.qm"));
    QCOMPARE(translator.language(), QString("zh_CN"));
    QVERIFY(!QImage(":/mapres/mapmodule/res/posmark1.png").isNull());
}

QTEST_GUILESS_MAIN(TestVelmoraMaps)
#include "tst_velmoramaps.moc"
