// The area route settings: what reaches the configuration, what the boxes let through and what is
// refused before a generate is asked for.

#include "../AppTestMain.h"

#include "app/missions/RynAreaRouteConfigPanel.h"

#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "VelmoraCore/route/RynAreaRouteConfig.h"

#include <QSignalSpy>
#include <QToolTip>

namespace {

// Looks the box up by its object name, since the panel is reached here only from outside. The
// callers use the pointer unchecked, so "lineSpacingEdit" is a name the panel has to keep.
KovUnitLineEdit *spacingEdit(RynAreaRouteConfigPanel &panel)
{
    return panel.findChild<KovUnitLineEdit *>(QStringLiteral("lineSpacingEdit"));
}

KovUnitLineEdit *angleEdit(RynAreaRouteConfigPanel &panel)
{
    return panel.findChild<KovUnitLineEdit *>(QStringLiteral("angleEdit"));
}

} // namespace

// Each test builds its own panel, so the one thing that can carry over between rows is the
// application-wide tool tip.
class TestRynAreaRouteConfigPanel : public QObject
{
    Q_OBJECT
private slots:
    void startsWithItsDefaults();
    void valuesReachTheConfiguration_data();
    void valuesReachTheConfiguration();
    void refusedValuesAskForNothing_data();
    void refusedValuesAskForNothing();
    void typingFollowsTheValidators();
    void unchangedValuesAnnounceNothing();
    void redrawHidesBeforeAsking();
};

void TestRynAreaRouteConfigPanel::startsWithItsDefaults()
{
    RynAreaRouteConfigPanel panel;
    QCOMPARE(panel.windowTitle(), QStringLiteral("区域航线参数"));
    // Read before any show(), so the size has to be set while the panel is constructed.
    QCOMPARE(panel.size(), QSize(400, 300));
    // 50 here and 0 for the angle are also what a new configuration holds;
    // unchangedValuesAnnounceNothing depends on the two agreeing.
    QCOMPARE(spacingEdit(panel)->text(), QStringLiteral("50"));
    QCOMPARE(spacingEdit(panel)->unit(), QStringLiteral("m"));
    QCOMPARE(spacingEdit(panel)->placeholderText(), QStringLiteral("请输入间距"));
    QCOMPARE(angleEdit(panel)->text(), QStringLiteral("0"));
    QCOMPARE(angleEdit(panel)->unit(), QStringLiteral("°"));
    QCOMPARE(angleEdit(panel)->placeholderText(), QStringLiteral("请输入角度"));
    QCOMPARE(panel.findChild<KovTextButton *>(QStringLiteral("btnRedraw"))->text(), QStringLiteral("重新绘制"));
    QCOMPARE(panel.findChild<KovTextButton *>(QStringLiteral("btnGenerate"))->text(), QStringLiteral("生成航线"));
}

void TestRynAreaRouteConfigPanel::valuesReachTheConfiguration_data()
{
    QTest::addColumn<QString>("spacing");
    QTest::addColumn<QString>("angle");
    QTest::addColumn<double>("wantSpacing");
    QTest::addColumn<double>("wantAngle");
    // An empty box stands for its default. It does not mean "leave the configuration alone": the
    // test puts 10 and 5 in first, and they must become 50 and 0.
    QTest::newRow("both cleared give 50 and 0") << ""
                                                << "" << 50.0 << 0.0;
    QTest::newRow("blanks count as cleared") << "  "
                                             << " " << 50.0 << 0.0;
    // A text that typing may leave half done is still read as a number: "12." gives 12.
    QTest::newRow("unfinished twelve with a point") << "12."
                                                    << "-30" << 12.0 << -30.0;
    // 0.1 is the lowest spacing let through; the refused rows hold its neighbour, 0.09.
    QTest::newRow("least spacing") << "0.1"
                                   << "45.5" << 0.1 << 45.5;
    QTest::newRow("leading point") << ".5"
                                   << "-.25" << 0.5 << -0.25;
}

void TestRynAreaRouteConfigPanel::valuesReachTheConfiguration()
{
    QFETCH(QString, spacing);
    QFETCH(QString, angle);
    QFETCH(double, wantSpacing);
    QFETCH(double, wantAngle);
    RynAreaRouteConfigPanel panel;
    // Set from code, not typed, so this exercises how the panel reads a text at generate time and
    // not the filter on keystrokes.
    spacingEdit(panel)->setText(spacing);
    angleEdit(panel)->setText(angle);
    RynAreaRouteConfig config;
    // 10 and 5 are not expected by any row, so a value that was never written cannot pass as a
    // correct one.
    config.setLineSpacing(10.0);
    config.setAngle(5.0);
    // The spy has to be connected before the click, as the request is counted from here on.
    QSignalSpy generate(&panel, &RynAreaRouteConfigPanel::generateRequested);
    panel.findChild<KovTextButton *>(QStringLiteral("btnGenerate"))->click();
    QCOMPARE(generate.size(), 1);
    QVERIFY(panel.applyToConfig(&config));
    QCOMPARE(config.lineSpacing(), wantSpacing);
    QCOMPARE(config.angle(), wantAngle);
    // With acceptable boxes a null configuration still gives true: the boxes are judged and there
    // is simply nothing to write to.
    QVERIFY(panel.applyToConfig(nullptr));
}

// Only one box is wrong in each row. Its name says which one must carry the mark and also selects
// the message expected.
void TestRynAreaRouteConfigPanel::refusedValuesAskForNothing_data()
{
    QTest::addColumn<QString>("spacing");
    QTest::addColumn<QString>("angle");
    QTest::addColumn<QString>("markedField");
    QTest::newRow("spacing 0") << "0"
                               << "0"
                               << "lineSpacingEdit";
    QTest::newRow("spacing under the least step") << "0.09"
                                                  << "0"
                                                  << "lineSpacingEdit";
    QTest::newRow("spacing that is no number") << "abc"
                                               << "0"
                                               << "lineSpacingEdit";
    // A typed minus never gets into the spacing box, so a negative spacing can only be reached
    // through setText().
    QTest::newRow("negative spacing set from code") << "-5"
                                                    << "0"
                                                    << "lineSpacingEdit";
    // A lone minus has to be allowed while "-30" is being typed, which leaves it to the generate
    // step to turn it down.
    QTest::newRow("angle of a lone minus") << "50"
                                           << "-"
                                           << "angleEdit";
    QTest::newRow("angle that is no number") << "50"
                                             << "north"
                                             << "angleEdit";
}

void TestRynAreaRouteConfigPanel::refusedValuesAskForNothing()
{
    QFETCH(QString, spacing);
    QFETCH(QString, angle);
    QFETCH(QString, markedField);
    // A tool tip left from the previous row would otherwise answer for this one.
    QToolTip::hideText();
    RynAreaRouteConfigPanel panel;
    spacingEdit(panel)->setText(spacing);
    angleEdit(panel)->setText(angle);
    RynAreaRouteConfig config;
    // The values that must survive. In the angle rows the spacing of 50 is good, yet 10 has to
    // stay: one bad box keeps both values out.
    config.setLineSpacing(10.0);
    config.setAngle(5.0);
    QSignalSpy generate(&panel, &RynAreaRouteConfigPanel::generateRequested);
    panel.findChild<KovTextButton *>(QStringLiteral("btnGenerate"))->click();
    QCOMPARE(generate.size(), 0);
    QVERIFY(!panel.applyToConfig(&config));
    QCOMPARE(config.lineSpacing(), 10.0);
    QCOMPARE(config.angle(), 5.0);
    // The mark is a dynamic property on the box itself, read after both the click and
    // applyToConfig() have judged the texts.
    QVERIFY(panel.findChild<KovUnitLineEdit *>(markedField)->property("inputInvalid").toBool());
    QCOMPARE(QToolTip::text(), markedField == QLatin1String("lineSpacingEdit")
                                   ? QStringLiteral("航线间距不能小于0.1m")
                                   : QStringLiteral("请输入有效的倾斜角度"));
}

void TestRynAreaRouteConfigPanel::typingFollowsTheValidators()
{
    RynAreaRouteConfigPanel panel;
    // The box starts with "0", which would otherwise remain in the text along with the typed keys.
    angleEdit(panel)->clear();
    // Keys arrive one at a time, so "-" and "-3" must each be let through on the way to "-30".
    QTest::keyClicks(angleEdit(panel), QStringLiteral("-30"));
    QCOMPARE(angleEdit(panel)->text(), QStringLiteral("-30"));
    spacingEdit(panel)->clear();
    // The minus is dropped as it is typed and the keys after it still go in, so "-12.5" ends as
    // "12.5".
    QTest::keyClicks(spacingEdit(panel), QStringLiteral("-12.5"));
    QCOMPARE(spacingEdit(panel)->text(), QStringLiteral("12.5"));
}

void TestRynAreaRouteConfigPanel::unchangedValuesAnnounceNothing()
{
    RynAreaRouteConfigPanel panel;
    RynAreaRouteConfig config; // 50 and 0, as the boxes
    QSignalSpy spacing(&config, &RynAreaRouteConfig::lineSpacingChanged);
    QSignalSpy angle(&config, &RynAreaRouteConfig::angleChanged);
    QVERIFY(panel.applyToConfig(&config));
    // Writing a value equal to the one held must stay silent.
    QCOMPARE(spacing.size(), 0);
    QCOMPARE(angle.size(), 0);
    angleEdit(panel)->setText(QStringLiteral("15"));
    QVERIFY(panel.applyToConfig(&config));
    QCOMPARE(spacing.size(), 0);
    // The spies keep counting over both calls. Only the angle moved, from 0 to 15, so it has one
    // signal and the spacing still none.
    QCOMPARE(angle.size(), 1);
}

void TestRynAreaRouteConfigPanel::redrawHidesBeforeAsking()
{
    RynAreaRouteConfigPanel panel;
    // A panel that was never shown is not visible anyway, and the check at the end would then
    // prove nothing.
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Starts as true, so the last check also fails if the signal never comes.
    bool visibleWhenAsked = true;
    // Runs directly inside the emission, so it records whether the panel was visible at that
    // moment and not after click() returned.
    connect(&panel, &RynAreaRouteConfigPanel::redrawPolygonRequested, this,
            [&] { visibleWhenAsked = panel.isVisible(); });
    QSignalSpy redraw(&panel, &RynAreaRouteConfigPanel::redrawPolygonRequested);
    panel.findChild<KovTextButton *>(QStringLiteral("btnRedraw"))->click();
    QCOMPARE(redraw.size(), 1);
    QVERIFY(!visibleWhenAsked);
}

// The test class is declared in a source file, so its moc output has to be included below for the
// slots to be found.
VELMORA_APP_TEST_MAIN(TestRynAreaRouteConfigPanel)
#include "tst_rynarearouteconfigpanel.moc"
