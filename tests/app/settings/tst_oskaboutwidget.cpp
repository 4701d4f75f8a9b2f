// The about page: versions, the device id copied exactly as shown, the developer mode switch in
// step with the application both ways, and the update page's title.

#include "tests/app/AppTestMain.h"

#include "app/settings/OskAboutWidget.h"
#include "app/settings/OskSettingsTitleBar.h"
#include "app/settings/OskUpdateWidget.h"

#include "KovWidgets/button/KovImageButton.h"
#include "KovWidgets/button/KovSwitchButton.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QClipboard>
#include <QLabel>

class TestOskAboutWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void showsVersionsAndDeviceId();
    void copiesTheDeviceId();
    void developerModeBothWays();
    void updatePageShowsItsTitle();
};

void TestOskAboutWidget::init()
{
    KovToast::resetTestRecord();
}

void TestOskAboutWidget::showsVersionsAndDeviceId()
{
    OskAboutWidget page;
    // No active vehicle: the check tells the operator once and the version stays empty.
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));
    QVERIFY(page.flightControllerVersionLabel()->text().isEmpty());
    QStringList texts;
    for (QLabel *label : page.findChildren<QLabel *>()) {
        texts << label->text();
    }
    for (const QString &expected : {QStringLiteral("软件版本"), QStringLiteral("2.92.83.261001"),
                                    QStringLiteral("通信协议版本"), oskApp()->commProtocolVersion(),
                                    QStringLiteral("飞控版本"), QStringLiteral("设备ID"), QStringLiteral("开发者模式")}) {
        QVERIFY2(texts.contains(expected), qPrintable(expected));
    }
    QCOMPARE(page.deviceIdLabel()->text(), OskSettings::getDeviceUniqueId());
    QCOMPARE(page.findChild<OskSettingsTitleBar *>()->title(), QStringLiteral("关于"));
}

void TestOskAboutWidget::copiesTheDeviceId()
{
    OskAboutWidget page;
    QGuiApplication::clipboard()->clear();
    page.copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), page.deviceIdLabel()->text());
    QCOMPARE(KovToast::lastText(), QStringLiteral("已复制到剪贴板"));
}

void TestOskAboutWidget::developerModeBothWays()
{
    oskApp()->setDeveloperModeEnabled(false);
    OskAboutWidget page;
    KovSwitchButton *toggle = page.developerModeSwitch();
    QVERIFY(!toggle->isChecked());
    QSignalSpy appChanged(oskApp(), &OskApplication::developerModeChanged);
    toggle->click();
    QVERIFY(oskApp()->isDeveloperModeEnabled());
    QCOMPARE(appChanged.count(), 1);

    // A change made elsewhere moves the switch without toggling the flag back.
    QSignalSpy toggled(toggle, &KovSwitchButton::toggled);
    oskApp()->setDeveloperModeEnabled(false);
    QVERIFY(!toggle->isChecked());
    QCOMPARE(toggled.count(), 0);
    QCOMPARE(appChanged.count(), 2);
}

void TestOskAboutWidget::updatePageShowsItsTitle()
{
    OskUpdateWidget page;
    QCOMPARE(page.titleBar()->title(), QStringLiteral("更新"));
    QCOMPARE(page.property("form").toBool(), true);
}

VELMORA_APP_TEST_MAIN(TestOskAboutWidget)

#include "tst_oskaboutwidget.moc"
