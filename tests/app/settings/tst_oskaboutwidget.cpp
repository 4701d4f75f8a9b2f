// The about page: versions (the flight controller's as a simulated vehicle sends it), the device
// id copied exactly as shown, the developer mode switch in step with the application both ways,
// and the update page's title.

#include "tests/app/AppTestMain.h"
#include "tests/app/params/ParamsFormTestStation.h"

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
    void flightControllerVersion_data();
    void flightControllerVersion();
    void copiesTheDeviceId();
    void developerModeBothWays();
    void updatePageShowsItsTitle();
    void cleanupTestCase();

private:
    ParamsFormTest::Station m_station;
    // Created by the first row of flightControllerVersion and not earlier, because
    // showsVersionsAndDeviceId needs an application without a vehicle. That test must therefore
    // stay ahead in the slot order.
    std::unique_ptr<ParamsFormTest::SimFlightController> m_fc;
    // Stays true across data rows: once one row has read a version, a new page no longer starts
    // with the placeholder.
    bool m_versionRead = false;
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
    QCOMPARE(page.flightControllerVersionLabel()->text(), QStringLiteral("--"));
    QStringList texts;
    // Collects the text of every label below the page, so the check says that a caption is present
    // but not where it stands.
    for (QLabel *label : page.findChildren<QLabel *>()) {
        texts << label->text();
    }
    for (const QString &expected :
         {QStringLiteral("软件版本"), QStringLiteral("2.92.83.261001"), QStringLiteral("通信协议版本"),
          oskApp()->commProtocolVersion(), QStringLiteral("飞控版本"), QStringLiteral("设备ID"),
          QStringLiteral("开发者模式")}) {
        QVERIFY2(texts.contains(expected), qPrintable(expected));
    }
    QCOMPARE(page.deviceIdLabel()->text(), OskSettings::getDeviceUniqueId());
    QCOMPARE(page.findChild<OskSettingsTitleBar *>()->title(), QStringLiteral("关于"));
}

void TestOskAboutWidget::flightControllerVersion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text") << QByteArray("V2.1.7") << QStringLiteral("V2.1.7");
    // The explicit size keeps the zero bytes in the array; without it the literal would end at the
    // first of them. The text shown stops after V3.
    QTest::newRow("zero-filled") << QByteArray("V3\0\0\0\0", 6) << QStringLiteral("V3");
    // The bytes are 01, V, 4, 7F, a dot and 1. Dropping the two control bytes closes the gap and
    // leaves V4.1.
    QTest::newRow("control bytes dropped") << QByteArray("\x01V4\x7f.1", 6) << QStringLiteral("V4.1");
    // Nothing remains after the filtering, so the page shows the same dashes as for an unknown
    // version.
    QTest::newRow("nothing printable") << QByteArray("\x01\x02\x03\x04\x05\x06", 6) << QStringLiteral("--");
}

void TestOskAboutWidget::flightControllerVersion()
{
    using namespace ParamsFormTest;
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // The rows share one vehicle: it is built and joined once, then only its script and payload
    // change.
    if (!m_fc) {
        m_fc = std::make_unique<SimFlightController>(9);
        QVERIFY(m_station.open());
        QVERIFY(m_station.join(*m_fc));
    }
    SimFlightController &fc = *m_fc;
    fc.resetScript();
    OskAboutWidget page;
    // A vehicle whose version was not read yet: its six zero bytes show as nothing known.
    if (!m_versionRead)
        QCOMPARE(page.flightControllerVersionLabel()->text(), QStringLiteral("--"));
    m_versionRead = true;

    QByteArray payload = fc.store->readPayload(RynProtoMsgId::BasicParams);
    QCOMPARE(payload.size(), 48);
    // Swaps the version bytes in place. The rows supply six bytes each, so the payload keeps its
    // 48 bytes and the other parameters their offsets.
    payload.replace(SimParamStore::kVersionOffset, SimParamStore::kVersionSize, bytes);
    fc.store->setReadPayload(RynProtoMsgId::BasicParams, payload);
    // Set up before the request so that the response cannot be missed; its first argument is the
    // result, with 0 for success.
    QSignalSpy read(fc.params().get(), &RynParamsController::basicParamsReadResp);
    fc.params()->readBasicParams();
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(read.first().at(0).toInt(), 0);
    // This page was opened before the read, so the new version has to reach it through an update.
    QCOMPARE(page.flightControllerVersionLabel()->text(), shown);
    // What stays once the vehicle's version is known: a page opened now shows it at once.
    OskAboutWidget later;
    QCOMPARE(later.flightControllerVersionLabel()->text(), shown);
}

void TestOskAboutWidget::copiesTheDeviceId()
{
    OskAboutWidget page;
    // Emptied first, so that text left by an earlier copy cannot make the comparison pass.
    QGuiApplication::clipboard()->clear();
    page.copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), page.deviceIdLabel()->text());
    QCOMPARE(KovToast::lastText(), QStringLiteral("已复制到剪贴板"));
}

void TestOskAboutWidget::developerModeBothWays()
{
    // Set before the page and the spy exist: the switch must start unchecked, and this call is not
    // counted.
    oskApp()->setDeveloperModeEnabled(false);
    OskAboutWidget page;
    KovSwitchButton *toggle = page.developerModeSwitch();
    QVERIFY(!toggle->isChecked());
    QSignalSpy appChanged(oskApp(), &OskApplication::developerModeChanged);
    toggle->click();
    QVERIFY(oskApp()->isDeveloperModeEnabled());
    // Exactly one change: the page reacts to the application's signal without setting the flag
    // again.
    QCOMPARE(appChanged.count(), 1);

    // A change made elsewhere moves the switch without toggling the flag back.
    QSignalSpy toggled(toggle, &KovSwitchButton::toggled);
    oskApp()->setDeveloperModeEnabled(false);
    QVERIFY(!toggle->isChecked());
    // The switch follows the application without emitting toggled. If it did emit, its handler
    // would feed the change back into the application.
    QCOMPARE(toggled.count(), 0);
    // One change from the click and one from the direct call; a third would mean the two sides
    // were answering each other.
    QCOMPARE(appChanged.count(), 2);
}

void TestOskAboutWidget::updatePageShowsItsTitle()
{
    OskUpdateWidget page;
    QCOMPARE(page.titleBar()->title(), QStringLiteral("更新"));
    QCOMPARE(page.property("form").toBool(), true);
}

void TestOskAboutWidget::cleanupTestCase()
{
    // The vehicle is missing when its test was not selected, and then there is no link to close.
    // Otherwise it goes first and the link after it.
    if (m_fc) {
        m_fc.reset();
        oskApp()->appCtrler()->disconnectFromActiveLinkMgr();
    }
}

VELMORA_APP_TEST_MAIN(TestOskAboutWidget)

#include "tst_oskaboutwidget.moc"
