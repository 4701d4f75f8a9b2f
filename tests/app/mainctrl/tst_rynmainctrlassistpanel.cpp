// The assist panel: route management as its only tab.
#include "tests/app/AppTestMain.h"

#include "app/mainctrl/RynMainCtrlAssistPanel.h"
#include "app/missions/RynMissionManagePanel.h"

#include <QLayout>
#include <QTabBar>
#include <QTabWidget>

// Builds one panel and checks it in two stages: its tab and contents before it is shown, then the
// geometry, which needs the panel exposed and laid out.
class TestRynMainCtrlAssistPanel : public QObject
{
    Q_OBJECT

private slots:
    void routeManagementIsTheOnlyTab();
};

void TestRynMainCtrlAssistPanel::routeManagementIsTheOnlyTab()
{
    RynMainCtrlAssistPanel panel;
    QCOMPARE(panel.property("form").toBool(), true);
    QTabWidget *tabs = panel.tabWidget();
    QCOMPARE(tabs->parentWidget(), &panel);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("航线管理"));
    // The cast proves the page's type, the next comparison that the accessor hands out this same
    // page and not a second one.
    QVERIFY(qobject_cast<RynMissionManagePanel *>(tabs->widget(0)));
    QCOMPARE(tabs->widget(0), panel.missionManagePanel());
    QCOMPARE(tabs->tabBar()->cursor().shape(), Qt::PointingHandCursor);

    panel.resize(360, 480);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.missionManagePanel()->isVisible());
    // With no margins and a single widget in the layout, the tab widget covers the panel exactly.
    QCOMPARE(panel.layout()->contentsMargins(), QMargins());
    QCOMPARE(tabs->geometry(), panel.rect());
}

VELMORA_APP_TEST_MAIN(TestRynMainCtrlAssistPanel)
#include "tst_rynmainctrlassistpanel.moc"
