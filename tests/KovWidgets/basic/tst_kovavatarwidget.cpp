/*
 * Checks how an avatar gets from a user name to a picture. Table rows pair names with the initial
 * expected from extractInitial(). The renderIcon() pixmaps are then probed for size, pixel ratio,
 * round shape and a white initial. At the end a live widget is rendered alone and must match the
 * static icon pixel for pixel.
 */
#include "KovWidgets/basic/KovAvatarWidget.h"
#include "tests/KovWidgets/KovWidgetsTestSupport.h"

#include <QTest>

class TestKovAvatarWidget : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot first, then calls extractInitial() once for each row it adds.
    void extractInitial_data();
    void extractInitial();
    void renderIconHonoursSizeAndPixelRatio();
    void initialIsDrawnOnlyWhenThereIsOne();
};

void TestKovAvatarWidget::extractInitial_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("initial");
    QTest::newRow("latin lower case") << "alice"
                                      << "A";
    QTest::newRow("leading blanks") << "  \tbob"
                                    << "B";
    QTest::newRow("chinese") << "张三"
                             << "张";
    QTest::newRow("accented") << "élise"
                              << "É";
    QTest::newRow("digit") << "7pilot"
                           << "7";
    // One character of four UTF-8 bytes, held by QString as two QChars, so taking just the first
    // QChar would return half a character. The literal is split because the c of "copter" is a hex
    // digit and would be read as part of \x81.
    QTest::newRow("outside the basic plane") << QString::fromUtf8("\xF0\x9F\x9A\x81"
                                                                  "copter")
                                             << QString::fromUtf8("\xF0\x9F\x9A\x81");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "   "
                           << "";
}

void TestKovAvatarWidget::extractInitial()
{
    QFETCH(QString, name);
    QFETCH(QString, initial);
    QCOMPARE(KovAvatarWidget::extractInitial(name), initial);
}

void TestKovAvatarWidget::renderIconHonoursSizeAndPixelRatio()
{
    const QPixmap one = KovAvatarWidget::renderIcon("alice", 32, 1.0);
    QCOMPARE(one.size(), QSize(32, 32));
    // 32 logical pixels at ratio 2.0 give 64 real ones, while the device independent size stays
    // 32.
    const QPixmap two = KovAvatarWidget::renderIcon("alice", 32, 2.0);
    QCOMPARE(two.size(), QSize(64, 64));
    QCOMPARE(two.deviceIndependentSize(), QSizeF(32, 32));
    // Corners stay transparent: the avatar is round.
    QCOMPARE(qAlpha(two.toImage().pixel(0, 0)), 0);
    // Image coordinates are real pixels, so (32, 32) is the centre of the 64-pixel picture.
    QVERIFY(qAlpha(two.toImage().pixel(32, 32)) > 0);
    QVERIFY(KovAvatarWidget::renderIcon("alice", 0).isNull());
    // The same name always gets the same picture.
    QCOMPARE(KovAvatarWidget::renderIcon("alice", 32).toImage(), one.toImage());
}

void TestKovAvatarWidget::initialIsDrawnOnlyWhenThereIsOne()
{
    // Same colour for both (same trimmed name); only the initial makes them differ.
    const QImage withInitial = KovAvatarWidget::renderIcon("Wang", 48).toImage();
    const QImage blank = KovAvatarWidget::renderIcon("   ", 48).toImage();
    int white = 0;
    // Transparent pixels read as black with lightness 0, so the ground around the circle never
    // counts as white.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            white += withInitial.pixelColor(x, y).lightness() > 230 ? 1 : 0;
    QVERIFY2(white > 10, "the initial is drawn in white on the coloured circle");
    int whiteBlank = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            whiteBlank += blank.pixelColor(x, y).lightness() > 230 ? 1 : 0;
    // Zero also requires the circle's own colour to stay at lightness 230 or below; a paler one
    // would count as white.
    QCOMPARE(whiteBlank, 0);

    KovAvatarWidget widget;
    widget.resize(48, 48);
    widget.setUserName("Wang");
    // QImage comparison also compares the format, hence the conversion to the one renderAlone()
    // uses.
    QCOMPARE(KovWidgetsTest::renderAlone(&widget), withInitial.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Q_OBJECT stands in a .cpp here, so the moc output has to be included below the class.
QTEST_MAIN(TestKovAvatarWidget)
#include "tst_kovavatarwidget.moc"
