/*
 * Checks which detail state an image button reports for each mix of hover, check and the no-hover
 * switch, and that its icons can be replaced at run time. The first test reads detailState() after
 * a synthetic enter or leave event; the second compares grabbed pictures before and after
 * setIcons().
 */
#include "KovWidgets/button/KovImageButton.h"
#include "tests/KovWidgets/KovWidgetsTestSupport.h"

#include <QTest>

using KovWidgetsTest::hover;

namespace {

// Paths starting with a colon are read from Qt resources, so these icons must be linked into the
// test program.
const QString kGrey = ":/kovwidgets/icons/arrow_down.svg";
const QString kCyan = ":/kovwidgets/icons/arrow_down_hover.svg";

} // namespace

class TestKovImageButton : public QObject
{
    Q_OBJECT

private slots:
    void looksFollowHoverAndCheck_data();
    void looksFollowHoverAndCheck();
    void iconsCanBeSwapped();
};

void TestKovImageButton::looksFollowHoverAndCheck_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("noHover");
    QTest::addColumn<int>("state");
    QTest::newRow("idle") << false << false << false << int(KovButtonDetailNormal);
    QTest::newRow("hovered") << false << true << false << int(KovButtonDetailHover);
    QTest::newRow("checked") << true << false << false << int(KovButtonDetailChecked);
    // Hover wins over checked; the next row shows that setCheckedNoHover(true) turns this round.
    QTest::newRow("checked and hovered") << true << true << false << int(KovButtonDetailHover);
    QTest::newRow("checked, hovered, no hover look") << true << true << true << int(KovButtonDetailChecked);
}

void TestKovImageButton::looksFollowHoverAndCheck()
{
    QFETCH(bool, checked);
    QFETCH(bool, hovered);
    QFETCH(bool, noHover);
    QFETCH(int, state);
    // The video-wall button: normal icon for states 0 and 1, selected icon for 2 and 3.
    KovImageButton button({{KovButtonDetailNormal, kGrey},
                           {KovButtonDetailHover, kGrey},
                           {KovButtonDetailPressed, kCyan},
                           {KovButtonDetailChecked, kCyan}},
                          KovButtonModeFill);
    button.resize(22, 22);
    // Has to come before setChecked(), which does nothing on a button that is not checkable.
    button.setCheckable(true);
    button.setChecked(checked);
    button.setCheckedNoHover(noHover);
    // Rows without hover still send a leave event, which must not disturb the state.
    hover(&button, hovered);
    QCOMPARE(int(button.detailState()), state);
}

void TestKovImageButton::iconsCanBeSwapped()
{
    KovImageButton button(kGrey, KovButtonModeFill);
    button.resize(24, 24);
    const QImage grey = button.grab().toImage();
    // The stroke is drawn: something is visible.
    bool anyInk = false;
    // Both loop conditions test anyInk, so the search stops at the first visible pixel.
    for (int y = 0; y < grey.height() && !anyInk; ++y)
        for (int x = 0; x < grey.width() && !anyInk; ++x)
            anyInk = grey.pixelColor(x, y).alpha() > 0;
    QVERIFY(anyInk);

    // The button is neither hovered nor checked, so the normal entry is the one that shows.
    button.setIcons({{KovButtonDetailNormal, kCyan}});
    QVERIFY(button.grab().toImage() != grey);
    button.setIcons({{KovButtonDetailNormal, kGrey}});
    // Identical pixels after swapping back show that nothing of the cyan icon lingers, for
    // instance in a cache.
    QCOMPARE(button.grab().toImage(), grey);
}

QTEST_MAIN(TestKovImageButton)
#include "tst_kovimagebutton.moc"
