/*
 * Checks the helper functions that build layouts, buttons and line edits, validate input and load
 * style sheets. Each factory is called with distinct values, and the finished object is asked for
 * them, which shows up swapped arguments. The input checks report through KovToast, so its record
 * tells whether a message appeared and which one. That record and the style type are static state,
 * put back around each test; widgets mostly belong to a parent on the stack and go with it.
 */
#include "KovWidgets/KovWidgets.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/basic/KovUnitLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"
#include "KovWidgets/button/KovToolButton.h"
#include "KovWidgets/feedback/KovToast.h"
#include "KovWidgets/utils/DrawUiUtils.h"
#include "tests/KovWidgets/KovWidgetsTestSupport.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

class TestDrawUiUtils : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boxLayoutsAreInstalledOnTheParent();
    void gridLayoutTakesHorizontalThenVerticalSpacing();
    void buttonsCarryTheirClass();
    void toolButtonsShowTheNormalIconAndFollowHover();
    void unitLineEditKeepsUnitOutOfText();
    void byteNumberEditsAcceptOnly0To255_data();
    void byteNumberEditsAcceptOnly0To255();
    void emptyEditReportsItsMessage_data();
    void emptyEditReportsItsMessage();
    void editsAreCheckedInOrderAndStopAtTheFirstEmpty();
    void invalidInputIsMarkedAndCleared();
    void styleFilesResolveBelowTheStyleFolder_data();
    void styleFilesResolveBelowTheStyleFolder();
    void loadStyleSheetReadsRelativeAndAbsolutePaths();
};

// The empty style type selects the kit's own style folder. The toast record must start at zero
// because the tests compare absolute counts.
void TestDrawUiUtils::init()
{
    KovToast::resetTestRecord();
    DrawUiUtils::setStyleType(QString());
}

// A failed check leaves its test function at once, so the style type is put back here, where it
// happens after a failure too.
void TestDrawUiUtils::cleanup()
{
    DrawUiUtils::setStyleType(QString());
}

void TestDrawUiUtils::boxLayoutsAreInstalledOnTheParent()
{
    QWidget parent;
    // The margins come in the order left, top, right, bottom, followed by the spacing. Five
    // different numbers make any mix-up visible.
    QVBoxLayout *v = DrawUiUtils::createVLayout(1, 2, 3, 4, 5, &parent);
    QCOMPARE(parent.layout(), v);
    QCOMPARE(v->contentsMargins(), QMargins(1, 2, 3, 4));
    QCOMPARE(v->spacing(), 5);

    QWidget other;
    QHBoxLayout *h = DrawUiUtils::createHLayout(8, 6, 4, 2, 9, &other);
    QCOMPARE(other.layout(), h);
    QCOMPARE(h->contentsMargins(), QMargins(8, 6, 4, 2));
    QCOMPARE(h->spacing(), 9);

    // Without a parent the layout is free, to be nested by the caller.
    QHBoxLayout *loose = DrawUiUtils::createHLayout(3, 3, 3, 3, 6);
    QVERIFY(!loose->parent());
    // addLayout() makes the outer layout the parent of the loose one, so from here on it is
    // destroyed together with the widget.
    v->addLayout(loose);
    QCOMPARE(loose->parent(), v);
}

void TestDrawUiUtils::gridLayoutTakesHorizontalThenVerticalSpacing()
{
    QWidget parent;
    // The two spacings differ because the order of the last two numbers is the point here: 12
    // between columns, 8 between rows.
    QGridLayout *grid = DrawUiUtils::createGLayout(0, 40, 0, 0, 12, 8, &parent);
    QCOMPARE(parent.layout(), grid);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 40, 0, 0));
    QCOMPARE(grid->horizontalSpacing(), 12);
    QCOMPARE(grid->verticalSpacing(), 8);
}

void TestDrawUiUtils::buttonsCarryTheirClass()
{
    QWidget parent;
    QPushButton *plain = DrawUiUtils::createBtn("normalBtn", "登录", &parent);
    QCOMPARE(plain->parentWidget(), &parent);
    // The class is kept as a property, which Qt style sheets can select on, so it is read back by
    // its name.
    QCOMPARE(plain->property("btnClass").toString(), QString("normalBtn"));
    QCOMPARE(plain->text(), QString("登录"));
    QVERIFY(plain->icon().isNull());

    QPushButton *withIcon =
        DrawUiUtils::createBtn("pwdShowBtn", QString(), QIcon(":/kovwidgets/icons/check.svg"), &parent);
    QCOMPARE(withIcon->property("btnClass").toString(), QString("pwdShowBtn"));
    QVERIFY(!withIcon->icon().isNull());

    QPushButton *byPath =
        DrawUiUtils::createBtn("warningBtn", "重置", QString(":/kovwidgets/icons/check.svg"), &parent);
    QVERIFY(!byPath->icon().isNull());

    KovTextButton *text = DrawUiUtils::createTextButton("errorBtn", "删除", &parent);
    QCOMPARE(text->property("btnClass").toString(), QString("errorBtn"));
    QCOMPARE(text->text(), QString("删除"));

    QPushButton *fixed = DrawUiUtils::createFixedBtn("menuBtn", "调参", QIcon(":/kovwidgets/icons/check.svg"),
                                                     QSize(72, 32), QSize(18, 18), &parent);
    QCOMPARE(fixed->size(), QSize(72, 32));
    // Equal minimum and maximum sizes keep a layout from stretching or shrinking the button.
    QCOMPARE(fixed->minimumSize(), fixed->maximumSize());
    QCOMPARE(fixed->iconSize(), QSize(18, 18));
    QCOMPARE(fixed->property("btnClass").toString(), QString("menuBtn"));

    // With a null icon the button has nothing but its text to show, hence the text-only style. The
    // tool button with an image in the next test puts its text under the icon instead.
    KovToolButton *bar = DrawUiUtils::createToolBarToolBtn("添加", QIcon(), "normalBtn", &parent);
    QCOMPARE(bar->property("toolBtnClass").toString(), QString("normalBtn"));
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);
}

void TestDrawUiUtils::toolButtonsShowTheNormalIconAndFollowHover()
{
    const QString normal = ":/kovwidgets/icons/arrow_down.svg";
    const QString hover = ":/kovwidgets/icons/arrow_down_hover.svg";
    QWidget parent;
    KovToolButton *button = DrawUiUtils::createFixedImageBtn(
        {{KovButtonStateNormal, normal}, {KovButtonStateHover, hover}}, QSize(36, 36), QSize(36, 36), &parent);
    QCOMPARE(button->size(), QSize(36, 36));
    QCOMPARE(button->iconSize(), QSize(36, 36));
    // Taken before any hover, as the reference for both comparisons below: hovering must change
    // the pixels, and leaving must bring back exactly these.
    const QImage normalImage = button->icon().pixmap(QSize(36, 36)).toImage();
    QVERIFY(!normalImage.isNull());

    KovWidgetsTest::hover(button, true);
    QCOMPARE(button->buttonState(), KovButtonStateHover);
    QVERIFY(button->icon().pixmap(QSize(36, 36)).toImage() != normalImage);

    KovWidgetsTest::hover(button, false);
    QCOMPARE(button->icon().pixmap(QSize(36, 36)).toImage(), normalImage);

    // The hover image is left out of this map; the normal image alone is enough to give the button
    // an icon.
    KovToolButton *tool = DrawUiUtils::createFixedToolBtn("起飞", QSize(56, 78), {{KovButtonStateNormal, normal}},
                                                          QSize(56, 56), &parent);
    QCOMPARE(tool->text(), QString("起飞"));
    QCOMPARE(tool->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(tool->size(), QSize(56, 78));
    QVERIFY(!tool->icon().isNull());
}

void TestDrawUiUtils::unitLineEditKeepsUnitOutOfText()
{
    QWidget parent;
    // Created without a parent, so the parent found below can only have been set by the edit.
    auto *validator = new QIntValidator();
    KovUnitLineEdit *edit = DrawUiUtils::createUnitLineEdit("5", "m/s", "速度", validator, &parent);
    QCOMPARE(edit->parentWidget(), &parent);
    QCOMPARE(edit->text(), QString("5"));
    QCOMPARE(edit->unit(), QString("m/s"));
    QCOMPARE(edit->placeholderText(), QString("速度"));
    QCOMPARE(edit->validator(), validator);
    // The edit owns a validator handed over without a parent.
    QCOMPARE(validator->parent(), edit);

    // The input area leaves room for the unit, and gives it back when the unit goes.
    edit->resize(160, 32);
    QVERIFY(edit->textMargins().right() > 0);
    edit->setUnit(QString());
    QCOMPARE(edit->textMargins().right(), 0);

    // Every part is optional: empty strings and a null validator give a plain edit that takes any
    // text.
    KovUnitLineEdit *bare = DrawUiUtils::createUnitLineEdit(QString(), QString(), QString(), nullptr, &parent);
    QVERIFY(!bare->validator());
    QVERIFY(bare->unit().isEmpty());
}

void TestDrawUiUtils::byteNumberEditsAcceptOnly0To255_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("upper bound") << "255" << true;
    QTest::newRow("middle") << "17" << true;
    QTest::newRow("one above the byte") << "256" << false;
    QTest::newRow("far above") << "1000" << false;
    QTest::newRow("negative") << "-1" << false;
    // As a number 07 is within the range, so this row fails on its spelling: the check looks at
    // the text and not just at its value.
    QTest::newRow("leading zero") << "07" << false;
    QTest::newRow("not a number") << "abc" << false;
    QTest::newRow("decimal") << "1.5" << false;
    QTest::newRow("empty") << "" << false;
}

void TestDrawUiUtils::byteNumberEditsAcceptOnly0To255()
{
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    // No parent is given, so nothing else would delete these edits and the unique pointers own
    // them.
    std::unique_ptr<KovLineEdit> loop(DrawUiUtils::createLoopCountLineEdit());
    std::unique_ptr<KovLineEdit> route(DrawUiUtils::createFlightRouteNumberLintEdit());
    for (KovLineEdit *edit : {loop.get(), route.get()}) {
        QVERIFY(edit->validator());
        // setText() bypasses the validator, so even 1000 gets into the edit, and
        // hasAcceptableInput() is what tells that it is wrong.
        edit->setText(text);
        QCOMPARE(edit->hasAcceptableInput(), acceptable);
    }
    // Typing cannot get past the validator either.
    loop->clear();
    // Typed keys do pass the validator one by one. 2 and 25 may stand, 256 is refused and the 6
    // dropped, then 257 is refused and the 7 dropped, which leaves 25.
    QTest::keyClicks(loop.get(), "2567");
    QCOMPARE(loop->text(), QString("25"));
}

void TestDrawUiUtils::emptyEditReportsItsMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("filled");
    QTest::newRow("empty") << "" << false;
    // Blanks and tabs alone count as empty, while blanks around a text, as in the last row, do no
    // harm.
    QTest::newRow("blanks only") << "  \t " << false;
    QTest::newRow("text") << "a@b.c" << true;
    QTest::newRow("text with blanks") << " x " << true;
}

void TestDrawUiUtils::emptyEditReportsItsMessage()
{
    QFETCH(QString, text);
    QFETCH(bool, filled);
    QWidget window;
    KovLineEdit *edit = DrawUiUtils::createLineEdit(text, "请输入邮箱", nullptr, &window);
    QCOMPARE(edit->placeholderText(), QString("请输入邮箱"));
    QCOMPARE(DrawUiUtils::checkLineEditEmpty(edit, "请填写邮箱"), filled);
    // The function returns true for a filled edit, despite its name. A toast appears only on
    // failure, so for a filled edit the record stays as init() left it.
    QCOMPARE(KovToast::shownCount(), filled ? 0 : 1);
    QCOMPARE(KovToast::lastText(), filled ? QString() : QString("请填写邮箱"));
}

void TestDrawUiUtils::editsAreCheckedInOrderAndStopAtTheFirstEmpty()
{
    QWidget window;
    KovLineEdit *email = DrawUiUtils::createLineEdit(QString(), QString(), nullptr, &window);
    KovLineEdit *password = DrawUiUtils::createLineEdit(QString(), QString(), nullptr, &window);

    // Both edits are empty here, yet only the first one is reported, so the user gets one message
    // at a time.
    QVERIFY(!DrawUiUtils::checkLineEditsEmpty({{email, "请填写邮箱"}, {password, "请填写密码"}}));
    QCOMPARE(KovToast::lastText(), QString("请填写邮箱"));
    QCOMPARE(KovToast::shownCount(), 1); // the second edit is not looked at

    email->setText("pilot@example.org");
    QVERIFY(!DrawUiUtils::checkLineEditsEmpty({{email, "请填写邮箱"}, {password, "请填写密码"}}));
    QCOMPARE(KovToast::lastText(), QString("请填写密码"));
    // The count adds up over the test: one toast from the first call and one from this one.
    QCOMPARE(KovToast::shownCount(), 2);

    password->setText("secret");
    QVERIFY(DrawUiUtils::checkLineEditsEmpty({{email, "请填写邮箱"}, {password, "请填写密码"}}));
    // A successful check shows nothing, so the count stays at 2.
    QCOMPARE(KovToast::shownCount(), 2);
    // An empty list holds no empty edit and so passes.
    QVERIFY(DrawUiUtils::checkLineEditsEmpty({}));
}

// What gets cleared is the mark: the inputInvalid property turns true on bad input and false again
// on the next good one.
void TestDrawUiUtils::invalidInputIsMarkedAndCleared()
{
    QWidget window;
    KovLineEdit *edit = DrawUiUtils::createLoopCountLineEdit(&window);
    edit->setText("300");
    // The caller decides whether the input is valid and passes the verdict in. 300 is above 255,
    // so the edit reports it as not acceptable.
    QVERIFY(!DrawUiUtils::checkLineEditInputValidWithTooltip(edit, edit->hasAcceptableInput(), "循环次数范围为0-255"));
    QVERIFY(edit->property("inputInvalid").toBool());

    edit->setText("30");
    QVERIFY(DrawUiUtils::checkLineEditInputValidWithTooltip(edit, edit->hasAcceptableInput(), "循环次数范围为0-255"));
    QVERIFY(!edit->property("inputInvalid").toBool());
    // A null edit must give false and not be dereferenced.
    QVERIFY(!DrawUiUtils::checkLineEditInputValidWithTooltip(nullptr, false, "x"));
}

void TestDrawUiUtils::styleFilesResolveBelowTheStyleFolder_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("full");
    // The rule is :/styles/, then the style name, then the path, so subfolders in the path carry
    // over unchanged.
    QTest::newRow("dark") << "dark"
                          << "/OskMainWindow.css"
                          << ":/styles/dark/OskMainWindow.css";
    QTest::newRow("dark subfolder") << "dark"
                                    << "/mainctrl/RynAlertPanel.css"
                                    << ":/styles/dark/mainctrl/RynAlertPanel.css";
    // The missing slash is put in, otherwise the style name and the file name would run together.
    QTest::newRow("no leading slash") << "dark"
                                      << "common.css"
                                      << ":/styles/dark/common.css";
    // A path that already starts at the resource root is returned as it is; prefixing it would
    // repeat the folder.
    QTest::newRow("absolute stays") << "dark"
                                    << ":/styles/dark/OskMainWindowMenuBar.css"
                                    << ":/styles/dark/OskMainWindowMenuBar.css";
    // The empty style maps to the kit's own folder, which lies outside :/styles.
    QTest::newRow("default style") << ""
                                   << "/kovwidgets.css"
                                   << ":/kovwidgets/styles/kovwidgets.css";
}

void TestDrawUiUtils::styleFilesResolveBelowTheStyleFolder()
{
    QFETCH(QString, style);
    QFETCH(QString, path);
    QFETCH(QString, full);
    // The style is passed in, so the outcome does not depend on what setStyleType() last set.
    QCOMPARE(DrawUiUtils::joinStyleFilePath(style, path), full);
}

void TestDrawUiUtils::loadStyleSheetReadsRelativeAndAbsolutePaths()
{
    const QString kitSheet = KovWidgets::getDefaultStyleSheet();
    // Makes sure the sheet has content. If it were empty, the comparisons below could pass with
    // nothing loaded.
    QVERIFY(kitSheet.contains("KovComboBox"));

    QWidget widget;
    // init() left the style type empty, so this relative path resolves to the kit's folder.
    QVERIFY(DrawUiUtils::loadStyleSheet(&widget, "/kovwidgets.css"));
    QCOMPARE(widget.styleSheet(), kitSheet);

    // Replaces the sheet, so the next comparison cannot pass on what the first load left behind.
    widget.setStyleSheet("QWidget { color: red; }");
    // The file is not below the dark folder, so the load succeeds only if an absolute path ignores
    // the style type.
    DrawUiUtils::setStyleType("dark");
    QVERIFY(DrawUiUtils::loadStyleSheet(&widget, ":/kovwidgets/styles/kovwidgets.css"));
    QCOMPARE(widget.styleSheet(), kitSheet);

    // A missing file leaves the widget's sheet as it was.
    widget.setStyleSheet("QWidget { color: red; }");
    QVERIFY(!DrawUiUtils::loadStyleSheet(&widget, "/no/such.css"));
    QCOMPARE(widget.styleSheet(), QString("QWidget { color: red; }"));
    // A null widget is refused even though the file exists.
    QVERIFY(!DrawUiUtils::loadStyleSheet(nullptr, "/kovwidgets.css"));

    // The sheet still on the widget sets only a colour, so it does not compete with the font size.
    DrawUiUtils::setFontPixelSize(&widget, 16);
    QCOMPARE(widget.font().pixelSize(), 16);
}

QTEST_MAIN(TestDrawUiUtils)
#include "tst_drawuiutils.moc"
