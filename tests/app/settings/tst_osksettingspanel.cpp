// The settings window: it opens on the general page, makes each page once on first use, and the
// shell's seam gives this window.

#include "tests/app/AppTestMain.h"

#include "app/OskWindowSeams.h"
#include "app/settings/OskAboutWidget.h"
#include "app/settings/OskAdvancedSettingsWidget.h"
#include "app/settings/OskGeneralSettingsWidget.h"
#include "app/settings/OskSettingsPanel.h"
#include "app/settings/OskUpdateWidget.h"

#include <QPushButton>
#include <QStackedWidget>

// Clicks through the navigation buttons of the settings window and watches its page stack. The
// first click on a button makes that page and shows it; later clicks bring back the same widget,
// which the tests prove by comparing pointers and the stack's count. Each test builds a window of
// its own, so the count starts from the general page alone. The last test gets the window through
// the shell's seam instead of building it directly.
class TestOskSettingsPanel : public QObject
{
    Q_OBJECT
private slots:
    void opensOnTheGeneralPage();
    void pagesAreMadeOnceOnFirstUse();
    void shellSeamGivesThisWindow();
};

void TestOskSettingsPanel::opensOnTheGeneralPage()
{
    OskSettingsPanel panel;
    QCOMPARE(panel.windowTitle(), QStringLiteral("设置"));
    QCOMPARE(panel.minimumSize(), QSize(800, 720));
    QVERIFY(!panel.styleSheet().isEmpty());
    const QStringList texts{QStringLiteral("通用设置"), QStringLiteral("高级设置"), QStringLiteral("软件更新"),
                            QStringLiteral("关于")};
    // The expected texts stand in the order of the page enum, because the index serves for both.
    for (int i = 0; i < OskSettingsPanel::PageCount; ++i) {
        QPushButton *button = panel.navButton(static_cast<OskSettingsPanel::Page>(i));
        QCOMPARE(button->text(), texts.at(i));
        QVERIFY(button->isCheckable());
        QCOMPARE(button->property("class").toString(), QStringLiteral("settingsTabBtn"));
    }
    QVERIFY(panel.navButton(OskSettingsPanel::General)->isChecked());
    QVERIFY(qobject_cast<OskGeneralSettingsWidget *>(panel.stack()->currentWidget()));
    QCOMPARE(panel.stack()->count(), 1);
    // Asking for a page that was not opened yet gives null and does not make it.
    QVERIFY(!panel.page(OskSettingsPanel::Advanced));
    // The advanced button wears the general button's icon.
    const auto image = [&panel](OskSettingsPanel::Page page) {
        // Icons have no comparison of their own, so both are rendered at one size and compared
        // pixel by pixel.
        return panel.navButton(page)->icon().pixmap(QSize(24, 24)).toImage();
    };
    QCOMPARE(image(OskSettingsPanel::Advanced), image(OskSettingsPanel::General));
    // Two empty images would also be equal; a differing About icon shows that the match above is
    // not just a lack of icons.
    QVERIFY(image(OskSettingsPanel::About) != image(OskSettingsPanel::General));
}

void TestOskSettingsPanel::pagesAreMadeOnceOnFirstUse()
{
    OskSettingsPanel panel;
    QWidget *general = panel.page(OskSettingsPanel::General);
    // The general page is already current, so this click must neither add a page nor replace it.
    panel.navButton(OskSettingsPanel::General)->click();
    QCOMPARE(panel.stack()->count(), 1);
    QCOMPARE(panel.page(OskSettingsPanel::General), general);

    panel.navButton(OskSettingsPanel::Advanced)->click();
    QVERIFY(qobject_cast<OskAdvancedSettingsWidget *>(panel.stack()->currentWidget()));
    panel.navButton(OskSettingsPanel::Update)->click();
    QVERIFY(qobject_cast<OskUpdateWidget *>(panel.stack()->currentWidget()));
    panel.navButton(OskSettingsPanel::About)->click();
    QVERIFY(qobject_cast<OskAboutWidget *>(panel.stack()->currentWidget()));
    QVERIFY(panel.navButton(OskSettingsPanel::About)->isChecked());
    QVERIFY(!panel.navButton(OskSettingsPanel::General)->isChecked());
    // The general page from opening plus the three just visited.
    QCOMPARE(panel.stack()->count(), 4);

    // Taken after the first visit, so the click below can be checked to show this same widget
    // again.
    QWidget *advanced = panel.page(OskSettingsPanel::Advanced);
    panel.navButton(OskSettingsPanel::Advanced)->click();
    QCOMPARE(panel.stack()->currentWidget(), advanced);
    panel.navButton(OskSettingsPanel::General)->click();
    QCOMPARE(panel.stack()->currentWidget(), general);
    QCOMPARE(panel.stack()->count(), 4);
}

void TestOskSettingsPanel::shellSeamGivesThisWindow()
{
    // The window becomes a child of this widget and is destroyed with it, so the test deletes
    // nothing.
    QWidget parent;
    QWidget *window = OskWindowSeams::createSettingsPanel(&parent);
    QVERIFY(qobject_cast<OskSettingsPanel *>(window));
    QCOMPARE(window->parentWidget(), &parent);
}

VELMORA_APP_TEST_MAIN(TestOskSettingsPanel)

#include "tst_osksettingspanel.moc"
