// The observation panel: its title bar and list, folding the list away and back (tool tips,
// icons, the signal the page places it by, the height rule) and the add button's element choice.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/mainctrl/RynTeleDataObservePanel.h"
#include "app/telemetry/CustomTeleDataListWidget.h"

#include "KovWidgets/button/KovImageButton.h"
#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"

#include <QFile>
#include <QLabel>

using namespace TeleViewsTest;
using Ids = QList<RynTeleDataElement::TeleElementId>;

namespace {

// The height handed to setPanelHeight, as a page would. The open panel takes it as it is; a folded
// one ignores it and goes by its title bar instead.
constexpr int kExpandedHeight = 174;
const QString kArrowUp = QStringLiteral(":/images/mainwin/dataDashboard/arrow-up.svg");
const QString kArrowDown = QStringLiteral(":/images/mainwin/dataDashboard/arrow-down.svg");

// The button keeps one picture per state, and the panel uses the same arrow for normal, hover and
// pressed. Comparing the whole map catches a state that was left on the old arrow after a fold.
QMap<KovButtonDetailState, QString> arrowIcons(const QString &path)
{
    return {{KovButtonDetailNormal, path}, {KovButtonDetailHover, path}, {KovButtonDetailPressed, path}};
}

} // namespace

// Q_OBJECT stands in a .cpp file here, so the generated .moc has to be included at the end of the
// file or the test does not link.
class TestRynTeleDataObservePanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsExpanded();
    void foldsAndUnfoldsTheList();
    void addButtonChoosesElements();
};

// Qt Test calls this before each test function. The chosen elements are kept in a file, so a list
// saved by an earlier run would otherwise fill the panel and spoil the checks for an empty list.
void TestRynTeleDataObservePanel::init()
{
    QFile::remove(CustomTeleDataListWidget::elementIdsFilePath());
}

void TestRynTeleDataObservePanel::startsExpanded()
{
    RynTeleDataObservePanel panel;
    QCOMPARE(panel.objectName(), QStringLiteral("teleDataObservePanel"));
    QVERIFY(panel.isListExpanded());
    QCOMPARE(panel.listWidget()->objectName(), QStringLiteral("customTeleDataListWidget"));
    QCOMPARE(panel.listWidget()->parentWidget(), &panel);
    // The panel is not shown in this test, so isVisible() would be false for its children.
    // isVisibleTo() tells whether the list would show once the panel does.
    QVERIFY(panel.listWidget()->isVisibleTo(&panel));
    QCOMPARE(panel.titleBar()->property("class").toString(), QStringLiteral("dataShowTitleBar"));
    const auto *title = panel.titleBar()->findChild<QLabel *>(QStringLiteral("dataShowTitleLabel"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("数据观察"));
    QCOMPARE(panel.listButton()->toolTip(), QStringLiteral("收起列表"));
    QCOMPARE(panel.listButton()->icons(), arrowIcons(kArrowUp));
    QCOMPARE(panel.addButton()->size(), QSize(20, 20));
    QVERIFY(panel.styleSheet().contains(QStringLiteral("dataShowTitleBar")));

    panel.setPanelHeight(kExpandedHeight);
    QCOMPARE(panel.height(), kExpandedHeight);
}

void TestRynTeleDataObservePanel::foldsAndUnfoldsTheList()
{
    QWidget page;
    page.resize(600, 400);
    // The page owns the panel and deletes it when it goes out of scope.
    auto *panel = new RynTeleDataObservePanel(&page);
    panel->setFixedWidth(240);
    // What the page does when the list opens or closes: place the panel again.
    connect(panel, &RynTeleDataObservePanel::listExpandedChanged, panel,
            [panel] { panel->setPanelHeight(kExpandedHeight); });
    panel->setPanelHeight(kExpandedHeight);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Made after the page is up, so the counts below are of the two clicks alone.
    QSignalSpy expanded(panel, &RynTeleDataObservePanel::listExpandedChanged);

    QTest::mouseClick(panel->listButton(), Qt::LeftButton);
    QCOMPARE(expanded.count(), 1);
    QCOMPARE(expanded.at(0).at(0).toBool(), false);
    QVERIFY(!panel->isListExpanded());
    // Means something only because the page is really on screen; in a window not yet shown this
    // would hold for an open list too.
    QVERIFY(!panel->listWidget()->isVisible());
    QCOMPARE(panel->listButton()->toolTip(), QStringLiteral("展开列表"));
    QCOMPARE(panel->listButton()->icons(), arrowIcons(kArrowDown));
    // The connected lambda has just asked for 174 again, yet the folded panel keeps to its title
    // bar: a hint of 28 would give 48.
    QCOMPARE(panel->height(), panel->titleBar()->sizeHint().height() + 20);
    // The title bar still fits: it keeps its own height inside the folded panel.
    QTRY_COMPARE(panel->titleBar()->height(), panel->titleBar()->sizeHint().height());

    QTest::mouseClick(panel->listButton(), Qt::LeftButton);
    QCOMPARE(expanded.count(), 2);
    QCOMPARE(expanded.at(1).at(0).toBool(), true);
    QVERIFY(panel->listWidget()->isVisible());
    QCOMPARE(panel->listButton()->toolTip(), QStringLiteral("收起列表"));
    QCOMPARE(panel->listButton()->icons(), arrowIcons(kArrowUp));
    QCOMPARE(panel->height(), kExpandedHeight);
}

void TestRynTeleDataObservePanel::addButtonChoosesElements()
{
    RynTeleDataObservePanel panel;
    panel.resize(240, kExpandedHeight);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // Armed before the click, because the flag is read right after it with no waiting between. The
    // last argument false turns the choice down: box 400 is ticked, but neither the model nor the
    // file may change.
    auto met =
        answerNextSelectDialog([](RynTeleDataElementsSelectDialog *dialog) { clickCheckBox(dialog, 400); }, false);
    QTest::mouseClick(panel.addButton(), Qt::LeftButton);
    QVERIFY(*met);
    QCOMPARE(panel.listWidget()->model()->teleDataEids(), Ids{});
    QVERIFY(!QFile::exists(CustomTeleDataListWidget::elementIdsFilePath()));

    // The same tick, accepted this time: element 400 arrives in the model as FlightMode, the list
    // has one row and the file is written.
    met = answerNextSelectDialog([](RynTeleDataElementsSelectDialog *dialog) { clickCheckBox(dialog, 400); }, true);
    QTest::mouseClick(panel.addButton(), Qt::LeftButton);
    QVERIFY(*met);
    QCOMPARE(panel.listWidget()->model()->teleDataEids(), Ids{RynTeleDataElement::FlightMode});
    QCOMPARE(panel.listWidget()->model()->rowCount(), 1);
    // isHidden() asks whether the hint itself was hidden, apart from the state of its parents.
    QVERIFY(panel.listWidget()->hintLabel()->isHidden());
    QVERIFY(QFile::exists(CustomTeleDataListWidget::elementIdsFilePath()));
}

VELMORA_APP_TEST_MAIN(TestRynTeleDataObservePanel)
#include "tst_rynteledataobservepanel.moc"
