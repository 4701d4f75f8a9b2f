// The advanced settings page against the real settings store and the station's telemetry
// forwarding service: the switch with a free and a busy port, the edits that only count while
// forwarding is off, and the values the page refuses.

#include "tests/app/AppTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestNet.h"

#include "app/settings/OskAdvancedSettingsWidget.h"
#include "app/settings/OskSettingsTitleBar.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/button/KovSwitchButton.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/TelemetryTcpForwardService.h"

#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

OskSettings *settings()
{
    return OskSettings::getInstance();
}

TelemetryTcpForwardService *service()
{
    return oskApp()->appCtrler()->telemetryTcpForwardService();
}

// This and editsDisabled are not opposites: each demands that the three edits agree, so a page
// with only some of them enabled fails both.
bool editsEnabled(const OskAdvancedSettingsWidget &page)
{
    return page.portSpinBox()->isEnabled() && page.maxClientsSpinBox()->isEnabled() && page.formatCombo()->isEnabled();
}

bool editsDisabled(const OskAdvancedSettingsWidget &page)
{
    return !page.portSpinBox()->isEnabled() && !page.maxClientsSpinBox()->isEnabled()
           && !page.formatCombo()->isEnabled();
}

} // namespace

class TestOskAdvancedSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithTheStoredValues();
    void opensOnWithoutStartingAnything();
    void switchOnAndOffWithAFreePort();
    void busyPortTurnsTheSwitchBack();
    void editsWhileOff_data();
    void editsWhileOff();
    void editsWhileOnAreInert();
    void typingAPort();

private:
    // Shared by the tests and emptied in init, so each count covers one test, including the lines
    // its page writes while opening.
    LogCapture m_log{spdlog::level::trace, LogCapture::Restore::Never};
};

void TestOskAdvancedSettingsWidget::init()
{
    // Writes the store directly and does not touch the service, so a test starts from known values
    // with nothing listening. The refused and inert edits below are compared with this 45678 and
    // 5.
    settings()->setTelemetryTcpForwardEnabled(false);
    settings()->setTelemetryTcpForwardPort(45678);
    settings()->setTelemetryTcpForwardMaxClients(5);
    settings()->setTelemetryTcpForwardFormat(TelemetryTcpForwardFormat::RawEb90);
    KovToast::resetTestRecord();
    // Comes last, so that nothing logged during the steps above is counted.
    m_log.clear();
}

void TestOskAdvancedSettingsWidget::cleanup()
{
    // Also runs after a failed test, so a listening service is not carried into the next one.
    // Clearing the stored flag alone would not stop it: the service follows the settings when they
    // are applied, and reports the stop later through its signal.
    if (service()->isListening()) {
        QSignalSpy stopped(service(), &TelemetryTcpForwardService::listenStateChanged);
        settings()->setTelemetryTcpForwardEnabled(false);
        oskApp()->appCtrler()->applyTelemetryTcpForwardFromSettings();
        QVERIFY(stopped.wait(5000));
    }
}

void TestOskAdvancedSettingsWidget::opensWithTheStoredValues()
{
    OskAdvancedSettingsWidget page;
    QCOMPARE(page.findChild<OskSettingsTitleBar *>()->title(), QStringLiteral("高级设置"));
    QVERIFY(!page.forwardSwitch()->isChecked());
    QCOMPARE(page.portSpinBox()->value(), 45678);
    QCOMPARE(page.portSpinBox()->minimum(), 1024);
    QCOMPARE(page.portSpinBox()->maximum(), 65535);
    QCOMPARE(page.maxClientsSpinBox()->value(), 5);
    QCOMPARE(page.maxClientsSpinBox()->minimum(), 1);
    QCOMPARE(page.maxClientsSpinBox()->maximum(), 100);
    QCOMPARE(page.formatCombo()->count(), 1);
    QCOMPARE(page.formatCombo()->currentText(), QStringLiteral("默认协议"));
    QCOMPARE(page.formatCombo()->currentData().toInt(), 0);
    QVERIFY(editsEnabled(page));
    // Filling the widgets from the store must not run the change handlers, which would log as if
    // the operator had edited something.
    QCOMPARE(m_log.count("<Settings>"), 0);
}

void TestOskAdvancedSettingsWidget::opensOnWithoutStartingAnything()
{
    // The flag is set in the store before the page exists, so the page finds the switch already
    // on.
    settings()->setTelemetryTcpForwardEnabled(true);
    QSignalSpy listen(service(), &TelemetryTcpForwardService::listenStateChanged);
    OskAdvancedSettingsWidget page;
    QVERIFY(page.forwardSwitch()->isChecked());
    QVERIFY(editsDisabled(page));
    // Gives queued calls a chance to run, so that a start merely postponed by the constructor
    // would be noticed too.
    QCoreApplication::processEvents();
    QCOMPARE(listen.count(), 0);
    QVERIFY(!service()->isListening());
}

void TestOskAdvancedSettingsWidget::switchOnAndOffWithAFreePort()
{
    OskAdvancedSettingsWidget page;
    const quint16 port = TestNet::freeTcpPort();
    // Done while forwarding is off, since the edits are locked afterwards. The value reaches the
    // store at once, without a separate save.
    page.portSpinBox()->setValue(port);
    page.maxClientsSpinBox()->setValue(2);
    QCOMPARE(settings()->telemetryTcpForwardPort(), int(port));

    QSignalSpy listen(service(), &TelemetryTcpForwardService::listenStateChanged);
    page.forwardSwitch()->click();
    // The switch only asks for the start; whether the port could be opened arrives later through
    // this signal, with true for listening.
    QVERIFY(listen.wait(5000));
    QCOMPARE(listen.first().first().toBool(), true);
    QVERIFY(page.forwardSwitch()->isChecked());
    QVERIFY(settings()->telemetryTcpForwardEnabled());
    QCOMPARE(settings()->telemetryTcpForwardMaxClients(), 2);
    QVERIFY(editsDisabled(page));
    QCOMPARE(m_log.count(QStringLiteral("<Settings> telemetry TCP forward enabled on port %1").arg(port),
                         spdlog::level::info),
             1);
    // A client of the forwarding reaches the port the page chose.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    QCOMPARE(KovToast::shownCount(), 0);

    // The client is still connected here, so the service has to stop with a connection open.
    page.forwardSwitch()->click();
    QTRY_VERIFY(!service()->isListening());
    QVERIFY(!settings()->telemetryTcpForwardEnabled());
    QVERIFY(editsEnabled(page));
    QCOMPARE(m_log.count("<Settings> telemetry TCP forward disabled", spdlog::level::info), 1);
}

void TestOskAdvancedSettingsWidget::busyPortTurnsTheSwitchBack()
{
    QTcpServer occupant;
    // Port 0 lets the system pick a free port, which this server then holds so that the service
    // cannot open it.
    QVERIFY(occupant.listen(QHostAddress::AnyIPv4, 0));
    OskAdvancedSettingsWidget page;
    page.portSpinBox()->setValue(occupant.serverPort());

    page.forwardSwitch()->click();
    // The failure is reported after the click has returned, hence the wait. By the time the toast
    // appears, the switch, the stored flag and the edits must all be back in the off state.
    QTRY_VERIFY(KovToast::lastText().startsWith(
        QStringLiteral("TCP 遥测转发启动失败，端口 %1 不可用").arg(occupant.serverPort())));
    QVERIFY(!page.forwardSwitch()->isChecked());
    QVERIFY(!settings()->telemetryTcpForwardEnabled());
    QVERIFY(editsEnabled(page));
    QVERIFY(!service()->isListening());
    QCOMPARE(m_log.count("<Settings> telemetry TCP forward failed to listen", spdlog::level::warn), 1);

    // Once the port is free the same switch works.
    const quint16 port = occupant.serverPort();
    occupant.close();
    QSignalSpy listen(service(), &TelemetryTcpForwardService::listenStateChanged);
    // The port was not entered again: the page and the store kept it through the failed attempt.
    page.forwardSwitch()->click();
    QVERIFY(listen.wait(5000));
    QVERIFY(service()->isListening());
    QCOMPARE(service()->serverPort(), port);
    QVERIFY(page.forwardSwitch()->isChecked());
}

void TestOskAdvancedSettingsWidget::editsWhileOff_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("storedPort");
    QTest::addColumn<int>("storedClients");
    QTest::addColumn<QString>("toast");
    // The rows sit on both sides of each limit: 1023 and 1024, 65535 and 65536, 0 and 1, 100 and
    // 101. A refused row expects the stored values from init, and an accepted row changes only its
    // own setting.
    const QString portRange = QStringLiteral("TCP 服务端口范围为 1024–65535");
    const QString clientRange = QStringLiteral("最大客户端数范围为 1–100");
    QTest::newRow("port 1024") << QByteArray("onPortChanged") << 1024 << 1024 << 5 << QString();
    QTest::newRow("port 65535") << QByteArray("onPortChanged") << 65535 << 65535 << 5 << QString();
    QTest::newRow("port 1023 refused") << QByteArray("onPortChanged") << 1023 << 45678 << 5 << portRange;
    QTest::newRow("port 65536 refused") << QByteArray("onPortChanged") << 65536 << 45678 << 5 << portRange;
    QTest::newRow("clients 1") << QByteArray("onMaxClientsChanged") << 1 << 45678 << 1 << QString();
    QTest::newRow("clients 100") << QByteArray("onMaxClientsChanged") << 100 << 45678 << 100 << QString();
    QTest::newRow("clients 0 refused") << QByteArray("onMaxClientsChanged") << 0 << 45678 << 5 << clientRange;
    QTest::newRow("clients 101 refused") << QByteArray("onMaxClientsChanged") << 101 << 45678 << 5 << clientRange;
}

void TestOskAdvancedSettingsWidget::editsWhileOff()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, value);
    QFETCH(int, storedPort);
    QFETCH(int, storedClients);
    QFETCH(QString, toast);
    OskAdvancedSettingsWidget page;
    // The spin boxes cannot hold a value out of range; the handlers still guard the store.
    QVERIFY(QMetaObject::invokeMethod(&page, slot.constData(), Q_ARG(int, value)));
    QCOMPARE(settings()->telemetryTcpForwardPort(), storedPort);
    QCOMPARE(settings()->telemetryTcpForwardMaxClients(), storedClients);
    QCOMPARE(KovToast::lastText(), toast);
    // An accepted value leaves one log line, and a refused one leaves a toast and no such line.
    QCOMPARE(m_log.count("<Settings> set telemetry TCP forward", spdlog::level::info), toast.isEmpty() ? 1 : 0);
}

void TestOskAdvancedSettingsWidget::editsWhileOnAreInert()
{
    // Only the stored flag is on and the service is not listening, so it is the setting that makes
    // the handlers ignore edits. The values passed are within range and would be stored if
    // forwarding were off.
    settings()->setTelemetryTcpForwardEnabled(true);
    OskAdvancedSettingsWidget page;
    QVERIFY(QMetaObject::invokeMethod(&page, "onPortChanged", Q_ARG(int, 50000)));
    QVERIFY(QMetaObject::invokeMethod(&page, "onMaxClientsChanged", Q_ARG(int, 9)));
    QVERIFY(QMetaObject::invokeMethod(&page, "onProtocolChanged", Q_ARG(int, 0)));
    QCOMPARE(settings()->telemetryTcpForwardPort(), 45678);
    QCOMPARE(settings()->telemetryTcpForwardMaxClients(), 5);
    QCOMPARE(m_log.count("<Settings>"), 0);
}

void TestOskAdvancedSettingsWidget::typingAPort()
{
    OskAdvancedSettingsWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSpinBox *box = page.portSpinBox();
    // Selects the old number so that the first key replaces it rather than being added to 45678.
    box->selectAll();
    // The prefixes 5, 50 and 500 lie below 1024 and are not stored. 5000 is the first valid value
    // and is stored without Enter or a change of focus; one more 0 then stores 50000.
    QTest::keyClicks(box, QStringLiteral("5000"));
    QCOMPARE(settings()->telemetryTcpForwardPort(), 5000);
    QTest::keyClicks(box, QStringLiteral("0"));
    QCOMPARE(settings()->telemetryTcpForwardPort(), 50000);
    // The prefixes below the minimum are not values yet: nothing was refused.
    QCOMPARE(KovToast::shownCount(), 0);
}

VELMORA_APP_TEST_MAIN(TestOskAdvancedSettingsWidget)

#include "tst_oskadvancedsettingswidget.moc"
