/*
 * Samples one background pixel of a text button to see which look of its table is painted as it is
 * hovered, left and checked. States without an entry must show the normal look. The rounded
 * corners and the clicked() signal are checked as well.
 */
#include "KovWidgets/button/KovTextButton.h"
#include "tests/KovWidgets/KovWidgetsTestSupport.h"

#include <QSignalSpy>
#include <QTest>

using KovWidgetsTest::hover;

class TestKovTextButton : public QObject
{
    Q_OBJECT

private slots:
    void paintsTheLookOfItsState();
    void missingStateFallsBackToNormal();
};

void TestKovTextButton::paintsTheLookOfItsState()
{
    const QColor normal(42, 91, 144);
    const QColor hovered(51, 142, 245);
    // Each row reads text colour, background, border colour, border width and radius. Just the
    // background differs, so one pixel identifies the look.
    KovTextButton button("起飞",
                         {{KovButtonDetailNormal, {QColor(254, 254, 254), normal, QColor(255, 255, 255), 0, 6}},
                          {KovButtonDetailHover, {QColor(254, 254, 254), hovered, QColor(255, 255, 255), 0, 6}},
                          {KovButtonDetailPressed, {QColor(254, 254, 254), hovered, QColor(255, 255, 255), 0, 6}}});
    button.resize(100, 32);
    // Away from the rounded corners and from the text.
    const QPoint probe(8, 16);
    // The probe is 8 pixels from the left edge, past the radius of 6, and at half of the height of
    // 32.
    QCOMPARE(button.grab().toImage().pixelColor(probe), normal);
    hover(&button, true);
    QCOMPARE(button.grab().toImage().pixelColor(probe), hovered);
    hover(&button, false);
    QCOMPARE(button.grab().toImage().pixelColor(probe), normal);
    // Corners outside the radius are not painted.
    const QImage clear = KovWidgetsTest::renderAlone(&button);
    // On a transparent ground, alpha 0 proves that the button left the corner alone; grab() could
    // have filled it with the window background.
    QCOMPARE(clear.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(clear.pixelColor(probe), normal);

    QSignalSpy clicked(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
}

void TestKovTextButton::missingStateFallsBackToNormal()
{
    const QColor normal(0x1F, 0x78, 0xD1);
    KovTextButton button("连接", {{KovButtonDetailNormal, {Qt::white, normal, Qt::white, 0, 6}}});
    button.resize(60, 32);
    hover(&button, true);
    QCOMPARE(button.grab().toImage().pixelColor(6, 16), normal);
    button.setCheckable(true);
    button.setChecked(true);
    // The button is still hovered here, so this covers checked and hovered together.
    QCOMPARE(button.grab().toImage().pixelColor(6, 16), normal);
}

QTEST_MAIN(TestKovTextButton)
#include "tst_kovtextbutton.moc"
