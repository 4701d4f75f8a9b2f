/*
 * Drives a switch button through code and mouse clicks and checks its state, its toggled() signals
 * and the place of its knob. A disabled switch must neither change nor signal.
 */
#include "KovWidgets/button/KovSwitchButton.h"

#include <QSignalSpy>
#include <QTest>

class TestKovSwitchButton : public QObject
{
    Q_OBJECT

private slots:
    void setCheckedAndClicksToggle();
    void knobShowsTheState();
    void disabledSwitchIgnoresClicks();
};

void TestKovSwitchButton::setCheckedAndClicksToggle()
{
    KovSwitchButton button;
    button.resize(button.sizeHint());
    QVERIFY(button.isCheckable());
    QVERIFY(!button.isChecked());
    QSignalSpy toggled(&button, &KovSwitchButton::toggled);

    button.setChecked(true);
    QCOMPARE(toggled.size(), 1);
    // takeFirst() also empties the spy, so the next count starts from zero.
    QCOMPARE(toggled.takeFirst().at(0).toBool(), true);
    button.setChecked(true); // no change, no signal
    QCOMPARE(toggled.size(), 0);

    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled.takeFirst().at(0).toBool(), false);
    QVERIFY(!button.isChecked());

    // A click near the corner must toggle just like one in the centre.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QVERIFY(button.isChecked());
}

void TestKovSwitchButton::knobShowsTheState()
{
    KovSwitchButton button;
    button.resize(44, 24);
    // Row 12 is half the height of 24. Columns 12 and 32 mirror each other in a width of 44, each
    // 12 from its side: off puts the light knob at 12, on at 32. The track must stay at lightness
    // 230 or below to be told apart from it.
    const auto knobAt = [&](int x) { return button.grab().toImage().pixelColor(x, 12).lightness() > 230; };
    QVERIFY(knobAt(12));
    QVERIFY(!knobAt(32));
    button.setChecked(true);
    QVERIFY(!knobAt(12));
    QVERIFY(knobAt(32));
}

void TestKovSwitchButton::disabledSwitchIgnoresClicks()
{
    KovSwitchButton button;
    button.resize(button.sizeHint());
    button.setEnabled(false);
    QSignalSpy toggled(&button, &KovSwitchButton::toggled);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
    QCOMPARE(toggled.size(), 0);
    QVERIFY(!button.isChecked());
}

QTEST_MAIN(TestKovSwitchButton)
#include "tst_kovswitchbutton.moc"
