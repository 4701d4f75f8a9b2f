// The connection dialog against the real settings store and the real application controller: the
// choice it opens on, the configuration it builds from what the operator typed or the reason it
// refuses, the local port test on real sockets, and a connect from the menu bar through the dialog
// to a simulated vehicle, after which the next dialog opens on that choice.

#include "tests/app/AppTestMain.h"

#include "app/OskMainWindowMenuBar.h"
#include "app/OskWindowSeams.h"
#include "app/mainctrl/RynConnectChooseDialog.h"

#include "KovCore/link/KovSerialPortLinkConfig.h"
#include "KovCore/link/KovUdpSocketLink.h"
#include "KovCore/link/KovUdpSocketLinkConfig.h"
#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"

#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"
#include "tests/support/TestNet.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTimer>
#include <QUdpSocket>

#include <functional>

namespace {

// Upper limit in milliseconds for the dialog, the link and the vehicle to appear. The waits end as
// soon as their condition holds, so only a failing test spends all of it.
constexpr int kWaitMs = 10000;

// The keys storeSettings() clears. The store is shared by all tests in this process, so a
// connection key used by a test but not listed here would leak into the tests after it.
const QStringList kConnectKeys = {
    QStringLiteral("connect/type"),
    QStringLiteral("connect/serial/portname"),
    QStringLiteral("connect/serial/baudrate"),
    QStringLiteral("connect/udp/port"),
    QStringLiteral("connect/udp/devicePort"),
    QStringLiteral("connect/udp/mode"),
    QStringLiteral("connect/udp/multicastGroup"),
};

// Compared as whole strings with the result label, so a change of wording in the dialog has to be
// made here too.
const QString kLocalPortMessage = QStringLiteral("本地端口无效，请输入1~65535之间的整数");
const QString kDevicePortMessage = QStringLiteral("设备端口无效，请输入1~65535之间的整数或留空");
const QString kInvalidGroup = QStringLiteral("组播地址无效");
const QString kNotIpv4Group = QStringLiteral("组播地址必须为 IPv4 格式");
const QString kGroupRange = QStringLiteral("组播地址范围：224.0.0.0 ~ 239.255.255.255");

OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

// Leaves exactly the given connection settings in the store: the listed keys are removed first,
// then the values are written. A key left out therefore reads as not stored, which is how
// {"connect/type", 3} alone brings up the default port 9528.
void storeSettings(const QVariantMap &values)
{
    for (const QString &key : kConnectKeys)
        OskSettings::getInstance()->removeValue(key);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        OskSettings::getInstance()->setValue(it.key(), it.value());
}

// The dialog's widgets, found by the names it gives them.
struct Fields
{
    // findChild() gives null for a name that does not exist, and most tests use the pointers
    // unchecked; layoutAndFixedSize() is where complete() reports a missing one. The pointers
    // belong to the dialog, so this must not be used after the dialog is gone.
    explicit Fields(RynConnectChooseDialog &dialog)
        : dialog(dialog)
        , type(dialog.findChild<KovComboBox *>(QStringLiteral("connectTypeBox")))
        , serialGroup(dialog.findChild<QWidget *>(QStringLiteral("serialGroup")))
        , port(dialog.findChild<KovComboBox *>(QStringLiteral("serialPortBox")))
        , baud(dialog.findChild<KovComboBox *>(QStringLiteral("baudrateBox")))
        , udpGroup(dialog.findChild<QWidget *>(QStringLiteral("udpGroup")))
        , localPort(dialog.findChild<KovLineEdit *>(QStringLiteral("localPortEdit")))
        , devicePort(dialog.findChild<KovLineEdit *>(QStringLiteral("devicePortEdit")))
        , mode(dialog.findChild<KovComboBox *>(QStringLiteral("udpModeBox")))
        , groupContainer(dialog.findChild<QWidget *>(QStringLiteral("multicastGroupContainer")))
        , group(dialog.findChild<KovLineEdit *>(QStringLiteral("multicastGroupEdit")))
        , test(dialog.findChild<QPushButton *>(QStringLiteral("testPortBtn")))
        , result(dialog.findChild<QLabel *>(QStringLiteral("resultLabel")))
        , cancel(dialog.findChild<QPushButton *>(QStringLiteral("cancelBtn")))
        , confirm(dialog.findChild<QPushButton *>(QStringLiteral("confirmBtn")))
    {}

    bool complete() const
    {
        return type && serialGroup && port && baud && udpGroup && localPort && devicePort && mode && groupContainer
               && group && test && result && cancel && confirm;
    }
    // isVisibleTo() tells whether the widget would show if the dialog did, so it also works on
    // dialogs that are never shown. A hidden container in between makes its children count as
    // hidden.
    bool shown(QWidget *widget) const { return widget->isVisibleTo(&dialog); }

    RynConnectChooseDialog &dialog;
    KovComboBox *type;
    QWidget *serialGroup;
    KovComboBox *port;
    KovComboBox *baud;
    QWidget *udpGroup;
    KovLineEdit *localPort;
    KovLineEdit *devicePort;
    KovComboBox *mode;
    QWidget *groupContainer;
    KovLineEdit *group;
    QPushButton *test;
    QLabel *result;
    QPushButton *cancel;
    QPushButton *confirm;
};

QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Waits for the next connection dialog the station runs modally and lets `answer` work it. A
// dialog still open after the answer is cancelled, so a failing test never hangs in exec().
void answerNextDialog(std::function<void(RynConnectChooseDialog &)> answer)
{
    // Has to be called before the code that opens the dialog: exec() blocks the caller, and the
    // timer then fires from the event loop that exec() runs.
    auto *poll = new QTimer(qApp);
    // Lives on the heap because this function returns long before the last tick; the lambda
    // deletes it on the tick that ends the polling.
    auto *deadline = new QElapsedTimer;
    deadline->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, answer] {
        auto *dialog = qobject_cast<RynConnectChooseDialog *>(QApplication::activeModalWidget());
        // Keeps polling until a dialog is up or the time has run out. In the second case `answer`
        // is never called, which callers notice by their own flag staying false.
        if (!dialog && deadline->elapsed() < kWaitMs)
            return;
        // Stopped before `answer` runs, since an answer may process events and a further tick
        // would then use the deleted deadline. The timer is deleted later because this is still
        // its own signal being handled.
        poll->stop();
        poll->deleteLater();
        delete deadline;
        if (!dialog)
            return;
        // The answer may close or even destroy the dialog, so it is looked at afterwards only
        // through a guarded pointer.
        QPointer<RynConnectChooseDialog> guard(dialog);
        answer(*dialog);
        if (guard && guard->isVisible())
            guard->reject();
    });
    poll->start(10);
}

} // namespace

// The tests share one application, one settings store and one controller. What a test leaves in
// them is undone by init() and cleanup(), which Qt Test runs around every test and every data row.
class TestRynConnectChooseDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutAndFixedSize();
    void fieldLabelsWearTheSheetsLabelLook();
    void startsWithStoredChoice_data();
    void startsWithStoredChoice();
    void serialPortsComeFromTheSystem();
    void switchingTypesKeepsWhatWasLoaded();
    void confirmBuildsUdpConfig_data();
    void confirmBuildsUdpConfig();
    void refusedGroupKeepsEarlierConfigUntilCorrected();
    void portTest_data();
    void portTest();
    void cancelGivesNoConfiguration();
    void menuBarConnectsThroughTheDialog();
};

void TestRynConnectChooseDialog::init()
{
    storeSettings({});
    KovToast::resetTestRecord();
}

// Runs after failed tests as well, so a link opened by one test is closed before the next begins.
// With the chooser emptied, chooseLink() brings up the real dialog, as
// cancelGivesNoConfiguration() relies on.
void TestRynConnectChooseDialog::cleanup()
{
    OskWindowSeams::setLinkChooser({});
    QVERIFY(SimVehicleLink::closeLink());
}

void TestRynConnectChooseDialog::layoutAndFixedSize()
{
    RynConnectChooseDialog dialog;
    Fields f(dialog);
    // Checked first, because everything below dereferences the fields.
    QVERIFY(f.complete());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("连接"));
    QCOMPARE(dialog.property("form").toBool(), true);
    // Qt 5 gives dialogs the question mark button by default, so its absence has to be asked for.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(itemTexts(f.type), QStringList({QStringLiteral("串口"), QStringLiteral("udp")}));
    // The item data are the numbers stored under connect/type: 1 for serial and 3 for UDP. Row
    // index and stored type therefore differ.
    QCOMPARE(f.type->itemData(0).toInt(), 1);
    QCOMPARE(f.type->itemData(1).toInt(), 3);
    QCOMPARE(f.devicePort->placeholderText(), QStringLiteral("留空则自动识别"));
    QCOMPARE(f.group->placeholderText(), QStringLiteral("224.0.0.0 ~ 239.255.255.255"));
    QCOMPARE(f.test->property("btnClass").toString(), QStringLiteral("warningBtn"));
    QCOMPARE(f.cancel->text(), QStringLiteral("取消"));
    QCOMPARE(f.confirm->text(), QStringLiteral("确认"));
    QCOMPARE(f.confirm->property("btnClass").toString(), QStringLiteral("normalBtn"));
    QVERIFY(!dialog.styleSheet().isEmpty());

    // Sized for the tallest content: the UDP fields with the multicast group, which must fit.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.width(), 380);
    const int height = dialog.height();
    // Equal minimum and maximum mean the height is fixed, so switching to taller or shorter
    // content must not change it.
    QCOMPARE(dialog.minimumHeight(), height);
    QCOMPARE(dialog.maximumHeight(), height);
    f.type->setCurrentIndex(1);
    f.mode->setCurrentIndex(1);
    QVERIFY(f.shown(f.groupContainer));
    QCOMPARE(dialog.height(), height);
    // The multicast field has only just become visible and gets its size when the layout is next
    // processed, hence the retry instead of a plain comparison.
    QTRY_COMPARE(f.group->height(), 32);
    QCOMPARE(f.localPort->height(), 32);
    // geometry() is relative to the parent, so the label is measured against the height of the
    // group around it, while the group and the buttons are compared in the dialog's own
    // coordinates.
    QVERIFY(f.result->geometry().bottom() <= f.udpGroup->height());
    QVERIFY(f.udpGroup->geometry().bottom() < f.confirm->geometry().top());
    QVERIFY(f.confirm->geometry().bottom() < height);

    // The shorter serial fields stay packed under the type box, the room left goes below them.
    f.type->setCurrentIndex(0);
    QCOMPARE(dialog.height(), height);
    QTRY_VERIFY(f.serialGroup->geometry().top() - f.type->geometry().bottom() <= 10);
    // The rate box sits inside the serial group, so its lower edge is mapped to the dialog first.
    // More than 40 pixels must stay free between it and the confirm button.
    QVERIFY(f.baud->mapTo(&dialog, QPoint(0, f.baud->height())).y() + 40 < f.confirm->geometry().top());
}

// The sheet styles its field labels through `fieldLabel`; a label that lost the property falls back
// to the dialog's plain text colour.
void TestRynConnectChooseDialog::fieldLabelsWearTheSheetsLabelLook()
{
    RynConnectChooseDialog dialog;
    QVERIFY(dialog.styleSheet().contains(QStringLiteral("QLabel[fieldLabel=\"true\"]")));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QStringList texts{QStringLiteral("连接类型"), QStringLiteral("串口号"),           QStringLiteral("波特率"),
                            QStringLiteral("本地端口"), QStringLiteral("设备端口（可选）"), QStringLiteral("模式"),
                            QStringLiteral("组播地址")};
    for (const QString &text : texts) {
        QLabel *label = nullptr;
        // findChildren() returns hidden labels too, so the serial and the UDP labels are checked
        // in one pass without switching types.
        for (QLabel *candidate : dialog.findChildren<QLabel *>()) {
            if (candidate->text() == text)
                label = candidate;
        }
        QVERIFY2(label, qPrintable(text));
        // Style sheet colours reach the palette when a widget is polished, which for a label not
        // yet shown has not happened. Without this the hidden ones would report an unstyled
        // colour.
        label->ensurePolished();
        QVERIFY2(label->property("fieldLabel").toBool(), qPrintable(text));
        // White at alpha 204 of 255, that is 80 percent opaque.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 255, 204));
    }
}

// Each row pairs stored settings with the fields they must open on. Serial rows leave the UDP
// columns empty and UDP rows leave the rate empty; the test reads only the columns of the type
// that is shown.
void TestRynConnectChooseDialog::startsWithStoredChoice_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("baud");      // serial rows
    QTest::addColumn<QString>("localPort"); // UDP rows from here on
    QTest::addColumn<QString>("devicePort");
    QTest::addColumn<bool>("multicast");
    QTest::addColumn<QString>("group");

    const QString serial = QStringLiteral("串口");
    const QString udp = QStringLiteral("udp");
    QTest::newRow("nothing stored") << QVariantMap() << serial << "115200"
                                    << ""
                                    << "" << false << "";
    QTest::newRow("serial 57600") << QVariantMap{{"connect/type", 1}, {"connect/serial/baudrate", 57600}} << serial
                                  << "57600"
                                  << ""
                                  << "" << false << "";
    QTest::newRow("rate 43000 of the list")
        << QVariantMap{{"connect/type", 1}, {"connect/serial/baudrate", 43000}} << serial << "43000"
        << ""
        << "" << false << "";
    // 4800 is not in the list, so the box stays on its first entry, 9600, and not on the 115200
    // used when no rate is stored.
    QTest::newRow("rate not offered keeps the first")
        << QVariantMap{{"connect/type", 1}, {"connect/serial/baudrate", 4800}} << serial << "9600"
        << ""
        << "" << false << "";
    QTest::newRow("rate 0 means 115200") << QVariantMap{{"connect/type", 1}, {"connect/serial/baudrate", 0}} << serial
                                         << "115200"
                                         << ""
                                         << "" << false << "";
    QTest::newRow("udp unicast with device port") << QVariantMap{{"connect/type", 3},
                                                                 {"connect/udp/port", 14550},
                                                                 {"connect/udp/devicePort", 14551},
                                                                 {"connect/udp/mode", "unicast"}}
                                                  << udp << ""
                                                  << "14550"
                                                  << "14551" << false << "";
    QTest::newRow("udp defaults") << QVariantMap{{"connect/type", 3}} << udp << ""
                                  << "9528"
                                  << "" << false << "";
    // A stored 0 stands for no device port and must appear as an empty field, never as the text 0.
    QTest::newRow("udp device port 0 stays empty")
        << QVariantMap{{"connect/type", 3}, {"connect/udp/port", 15000}, {"connect/udp/devicePort", 0}} << udp << ""
        << "15000"
        << "" << false << "";
    QTest::newRow("udp multicast 239.1.1.1") << QVariantMap{{"connect/type", 3},
                                                            {"connect/udp/port", 14550},
                                                            {"connect/udp/mode", "multicast"},
                                                            {"connect/udp/multicastGroup", "239.1.1.1"}}
                                             << udp << ""
                                             << "14550"
                                             << "" << true << "239.1.1.1";
    // The mode is compared with its case, so this one opens as unicast. The group is still loaded
    // into its hidden field.
    QTest::newRow("mode differing in case is unicast") << QVariantMap{{"connect/type", 3},
                                                                      {"connect/udp/mode", "Multicast"},
                                                                      {"connect/udp/multicastGroup", "239.1.1.1"}}
                                                       << udp << ""
                                                       << "9528"
                                                       << "" << false << "239.1.1.1";
    // A type the dialog does not offer opens on the first type, with that type's fields.
    QTest::newRow("type not offered") << QVariantMap{{"connect/type", 2}} << serial << "115200"
                                      << ""
                                      << "" << false << "";
}

void TestRynConnectChooseDialog::startsWithStoredChoice()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, typeText);
    QFETCH(QString, baud);
    QFETCH(QString, localPort);
    QFETCH(QString, devicePort);
    QFETCH(bool, multicast);
    QFETCH(QString, group);
    // Stored before the dialog is constructed, because the constructor already fills the fields of
    // the type it opens on.
    storeSettings(stored);

    RynConnectChooseDialog dialog;
    Fields f(dialog);
    QCOMPARE(f.type->currentText(), typeText);
    const bool serial = typeText == QStringLiteral("串口");
    QCOMPARE(f.shown(f.serialGroup), serial);
    QCOMPARE(f.shown(f.udpGroup), !serial);
    if (serial) {
        // No row stores a port name, so the first port is selected, or nothing on a machine
        // without serial ports.
        QCOMPARE(f.port->currentIndex(), f.port->count() > 0 ? 0 : -1);
        QCOMPARE(f.baud->currentText(), baud);
        QCOMPARE(f.baud->currentData().toUInt(), baud.toUInt());
        QCOMPARE(f.localPort->text(), QString()); // UDP options wait until UDP is shown
        return;
    }
    // The mirror of the check above: a dialog that opens on UDP leaves the serial lists unfilled
    // until serial is picked.
    QCOMPARE(f.baud->count(), 0);
    QCOMPARE(f.localPort->text(), localPort);
    QCOMPARE(f.devicePort->text(), devicePort);
    QCOMPARE(itemTexts(f.mode), QStringList({QStringLiteral("单播（Unicast）"), QStringLiteral("组播（Multicast）")}));
    QCOMPARE(f.mode->currentData().toInt(), multicast ? 1 : 0);
    QCOMPARE(f.shown(f.groupContainer), multicast);
    QCOMPARE(f.group->text(), group);
}

// Expectations are read from the machine the test runs on, so it holds with several serial ports,
// with one, or with none. With none the box is empty and confirming still gives a configuration
// with an empty port name.
void TestRynConnectChooseDialog::serialPortsComeFromTheSystem()
{
    QStringList system;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        system << info.portName();
    // The last listed port is picked over the first when it is the stored one.
    storeSettings({{"connect/type", 1},
                   {"connect/serial/portname", system.isEmpty() ? QString("ttyNone") : system.last()},
                   {"connect/serial/baudrate", 921600}});

    RynConnectChooseDialog dialog;
    Fields f(dialog);
    QCOMPARE(itemTexts(f.port), system);
    for (int i = 0; i < f.port->count(); ++i)
        QCOMPARE(f.port->itemData(i).toString(), system.at(i));
    QCOMPARE(f.port->currentText(), system.isEmpty() ? QString() : system.last());

    QStringList rates;
    for (const unsigned int rate : KovSerialPortLinkConfig::supportBaudrateList())
        rates << QString::number(rate);
    QCOMPARE(itemTexts(f.baud), rates);
    QCOMPARE(rates.size(), 17);
    // Ties the row for rate 43000 in startsWithStoredChoice_data() to an entry that is really
    // offered.
    QCOMPARE(f.baud->itemData(4).toUInt(), 43000u);

    f.confirm->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const auto config = std::dynamic_pointer_cast<KovSerialPortLinkConfig>(dialog.linkConfig());
    QVERIFY(config);
    QCOMPARE(config->linkType(), KovLinkAbstractConfig::SerialPort);
    QCOMPARE(config->portName(), f.port->currentText());
    QCOMPARE(config->linkKey(), QStringLiteral("serial:") + f.port->currentText());
    QCOMPARE(config->baundrate(), 921600);
    // Nothing in this test sets these four, so they show what every serial configuration from the
    // dialog carries besides port and rate.
    QCOMPARE(config->dataBits(), 8);
    QCOMPARE(config->parity(), 0);
    QCOMPARE(config->stopBits(), 1);
    QCOMPARE(config->flowControl(), 0);
}

// Each type's fields are filled from the store the first time that type is shown. After that a
// switch only hides and shows the groups, so typed values survive and the lists do not grow.
void TestRynConnectChooseDialog::switchingTypesKeepsWhatWasLoaded()
{
    RynConnectChooseDialog dialog;
    Fields f(dialog);
    QVERIFY(f.shown(f.serialGroup));
    // Remembered so that a second filling of the list, which would add every port again, is
    // noticed after switching back.
    const int ports = f.port->count();

    f.type->setCurrentIndex(1);
    QVERIFY(!f.shown(f.serialGroup));
    QVERIFY(f.shown(f.udpGroup));
    QCOMPARE(f.localPort->text(), QStringLiteral("9528"));
    QCOMPARE(f.devicePort->text(), QString());
    QCOMPARE(f.mode->currentIndex(), 0);
    QVERIFY(!f.shown(f.groupContainer));
    QCOMPARE(f.group->text(), QString());

    f.localPort->setText(QStringLiteral("14560"));
    f.devicePort->setText(QStringLiteral("14561"));
    f.mode->setCurrentIndex(1);
    QVERIFY(f.shown(f.groupContainer));
    f.group->setText(QStringLiteral("239.2.2.2"));
    // Values stored meanwhile are not read again.
    storeSettings({{"connect/udp/port", 1111}, {"connect/udp/mode", "unicast"}, {"connect/serial/baudrate", 9600}});

    f.type->setCurrentIndex(0);
    QVERIFY(f.shown(f.serialGroup));
    QVERIFY(!f.shown(f.udpGroup));
    // Goes there and back once more, since a repeated load could also happen on a later switch.
    f.type->setCurrentIndex(1);
    f.type->setCurrentIndex(0);
    QCOMPARE(f.port->count(), ports);
    // The store now says 9600, so 115200 here proves that the serial fields were not loaded again
    // either.
    QCOMPARE(f.baud->currentText(), QStringLiteral("115200"));
    f.type->setCurrentIndex(1);
    QCOMPARE(f.localPort->text(), QStringLiteral("14560"));
    QCOMPARE(f.devicePort->text(), QStringLiteral("14561"));
    QCOMPARE(f.mode->currentIndex(), 1);
    QVERIFY(f.shown(f.groupContainer));
    QCOMPARE(f.group->text(), QStringLiteral("239.2.2.2"));
    f.mode->setCurrentIndex(0);
    QVERIFY(!f.shown(f.groupContainer));
}

// A row with a message expects a refusal, and its three expected values are placeholders the test
// does not compare. The other rows expect the configuration those values describe.
void TestRynConnectChooseDialog::confirmBuildsUdpConfig_data()
{
    QTest::addColumn<QString>("localPort");
    QTest::addColumn<QString>("devicePort");
    QTest::addColumn<bool>("multicast");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("expectedDevicePort");
    QTest::addColumn<QString>("expectedGroup");

    QTest::newRow("unicast 14550") << "14550"
                                   << "" << false << ""
                                   << "" << 14550 << 0 << "";
    QTest::newRow("blanks around both ports") << " 14550 "
                                              << " 14551 " << false << ""
                                              << "" << 14550 << 14551 << "";
    // Blanks are trimmed before the field is judged, so this counts as left empty and gives device
    // port 0 instead of a refusal.
    QTest::newRow("device port of blanks only") << "14550"
                                                << "   " << false << ""
                                                << "" << 14550 << 0 << "";
    QTest::newRow("highest port") << "65535"
                                  << "65535" << false << ""
                                  << "" << 65535 << 65535 << "";
    // In unicast the group is neither checked nor handed on: "abc" is accepted and the
    // configuration's group stays empty.
    QTest::newRow("group ignored in unicast") << "14550"
                                              << "" << false << "abc"
                                              << "" << 14550 << 0 << "";
    QTest::newRow("multicast lowest group") << "14550"
                                            << "" << true << "224.0.0.0"
                                            << "" << 14550 << 0 << "224.0.0.0";
    QTest::newRow("multicast highest group") << "14550"
                                             << "14551" << true << "239.255.255.255"
                                             << "" << 14550 << 14551 << "239.255.255.255";
    QTest::newRow("multicast group trimmed") << "14550"
                                             << "" << true << " 239.1.1.1 "
                                             << "" << 14550 << 0 << "239.1.1.1";
    QTest::newRow("group just below the range") << "14550"
                                                << "" << true << "223.255.255.255" << kGroupRange << 0 << 0 << "";
    QTest::newRow("group just above the range") << "14550"
                                                << "" << true << "240.0.0.0" << kGroupRange << 0 << 0 << "";
    QTest::newRow("unicast address as group") << "14550"
                                              << "" << true << "127.0.0.1" << kGroupRange << 0 << 0 << "";
    // This is a valid address, but of the wrong family, so it gets its own message and not the one
    // for text that is no address at all.
    QTest::newRow("IPv6 group") << "14550"
                                << "" << true << "ff02::1" << kNotIpv4Group << 0 << 0 << "";
    QTest::newRow("group not an address") << "14550"
                                          << "" << true << "abc" << kInvalidGroup << 0 << 0 << "";
    QTest::newRow("group empty") << "14550"
                                 << "" << true << "" << kInvalidGroup << 0 << 0 << "";
    QTest::newRow("local port out of range") << "70000"
                                             << "" << false << "" << kLocalPortMessage << 0 << 0 << "";
    QTest::newRow("local port not a number") << "14a50"
                                             << "" << false << "" << kLocalPortMessage << 0 << 0 << "";
    QTest::newRow("local port empty") << ""
                                      << "" << false << "" << kLocalPortMessage << 0 << 0 << "";
    QTest::newRow("local port 0") << "0"
                                  << "" << false << "" << kLocalPortMessage << 0 << 0 << "";
    QTest::newRow("local port negative") << "-1"
                                         << "" << false << "" << kLocalPortMessage << 0 << 0 << "";
    // One above 65535, so a value cut down to 16 bits would turn into 0 and pass for an empty
    // field.
    QTest::newRow("device port out of range") << "14550"
                                              << "65536" << false << "" << kDevicePortMessage << 0 << 0 << "";
    QTest::newRow("device port not a number") << "14550"
                                              << "x1" << false << "" << kDevicePortMessage << 0 << 0 << "";
}

void TestRynConnectChooseDialog::confirmBuildsUdpConfig()
{
    QFETCH(QString, localPort);
    QFETCH(QString, devicePort);
    QFETCH(bool, multicast);
    QFETCH(QString, group);
    QFETCH(QString, message);
    QFETCH(int, port);
    QFETCH(int, expectedDevicePort);
    QFETCH(QString, expectedGroup);
    // Only the type is stored. The last check of this test needs the port key to be absent
    // beforehand.
    storeSettings({{"connect/type", 3}});

    RynConnectChooseDialog dialog;
    Fields f(dialog);
    // Shown without exec() so that visibility tells the outcome: a refusal leaves the dialog open,
    // an accepted choice closes it.
    dialog.show();
    f.localPort->setText(localPort);
    f.devicePort->setText(devicePort);
    f.mode->setCurrentIndex(multicast ? 1 : 0);
    f.group->setText(group);
    f.confirm->click();

    if (!message.isEmpty()) {
        QCOMPARE(f.result->text(), message);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.linkConfig());
        return;
    }
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const auto config = std::dynamic_pointer_cast<KovUdpSocketLinkConfig>(dialog.linkConfig());
    QVERIFY(config);
    QCOMPARE(config->linkType(), KovLinkAbstractConfig::UdpSocket);
    // The key is made from the local port alone; the device port and the group do not enter it.
    QCOMPARE(config->linkKey(), QStringLiteral("udp:%1").arg(port));
    // The local port serves for both sending and receiving. The vehicle's port is kept apart, with
    // 0 when none was typed.
    QCOMPARE(int(config->sendPort()), port);
    QCOMPARE(int(config->recvPort()), port);
    QCOMPARE(int(config->deviceRecvPort()), expectedDevicePort);
    QCOMPARE(config->linkMode(), multicast ? KovUdpSocketLinkConfig::Multicast : KovUdpSocketLinkConfig::Unicast);
    QCOMPARE(config->multicastGroupAddress(), expectedGroup);
    QCOMPARE(config->broadcastAddress(), QStringLiteral("255.255.255.255"));
    // The core stores a choice once it has connected with it; the dialog never does.
    QCOMPARE(OskSettings::getInstance()->getValue(QStringLiteral("connect/udp/port")), QVariant());
}

void TestRynConnectChooseDialog::refusedGroupKeepsEarlierConfigUntilCorrected()
{
    storeSettings({{"connect/type", 3}, {"connect/udp/port", 14550}});
    RynConnectChooseDialog dialog;
    Fields f(dialog);
    dialog.show();
    f.confirm->click();
    // Held on to so that the later checks can compare the object itself and not just its contents.
    const auto first = dialog.linkConfig();
    QVERIFY(first);
    QCOMPARE(first->linkKey(), QStringLiteral("udp:14550"));

    dialog.show();
    // The new port is valid and only the group is wrong, which shows that a refusal keeps the
    // earlier configuration whole and takes over no part of the new input.
    f.localPort->setText(QStringLiteral("14570"));
    f.mode->setCurrentIndex(1);
    f.group->setText(QStringLiteral("192.168.1.1"));
    f.confirm->click();
    QCOMPARE(f.result->text(), kGroupRange);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.linkConfig(), first);

    f.group->setText(QStringLiteral("239.0.0.1"));
    f.confirm->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const auto second = std::dynamic_pointer_cast<KovUdpSocketLinkConfig>(dialog.linkConfig());
    // The correction must give a new object; changing the first one in place would also alter it
    // for whoever already holds it.
    QVERIFY(second && second != first);
    QCOMPARE(second->linkKey(), QStringLiteral("udp:14570"));
    QCOMPARE(second->multicastGroupAddress(), QStringLiteral("239.0.0.1"));
    // An accepted choice also clears the message left by the refusal before it.
    QCOMPARE(f.result->text(), QString());
}

void TestRynConnectChooseDialog::portTest_data()
{
    // "free" and "busy" make the test pick a port itself; any other value is typed into the field
    // as it stands.
    QTest::addColumn<QString>("kind");
    QTest::newRow("free port") << "free";
    QTest::newRow("port held by another socket") << "busy";
    QTest::newRow("not a number") << "abc";
    QTest::newRow("empty field") << "";
    QTest::newRow("port 0") << "0";
}

void TestRynConnectChooseDialog::portTest()
{
    QFETCH(QString, kind);
    storeSettings({{"connect/type", 3}});
    RynConnectChooseDialog dialog;
    Fields f(dialog);
    // A leftover text, so the check also fails if the button leaves the label untouched.
    f.result->setText(QStringLiteral("earlier outcome"));

    QUdpSocket holder;
    QString expected = kLocalPortMessage;
    if (kind == QLatin1String("free") || kind == QLatin1String("busy")) {
        const quint16 port = TestNet::freeUdpPort();
        QVERIFY(port != 0);
        f.localPort->setText(QString::number(port));
        expected = QStringLiteral("端口可用");
        if (kind == QLatin1String("busy")) {
            // The socket lives until the test returns, so the port is still taken when the button
            // is clicked. Sharing is ruled out, otherwise a second bind could succeed.
            QVERIFY(holder.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress));
            QString error;
            // The reason is taken from the link's own port check instead of being spelled out
            // here, and the dialog has to show the same text.
            QVERIFY(!KovUdpSocketLink::checkPortIsOk(port, error));
            expected = error;
        }
    } else {
        f.localPort->setText(kind);
    }
    f.test->click();
    QCOMPARE(f.result->text(), expected);
    // Covers a port check that fails with an empty reason, where the comparison above would hold
    // for an empty label.
    QVERIFY(!f.result->text().isEmpty());
    QVERIFY(!dialog.linkConfig());
}

// Cancels in three ways: by the button, by the Escape key, and inside the modal run that the menu
// bar uses. None of them may give a configuration.
void TestRynConnectChooseDialog::cancelGivesNoConfiguration()
{
    storeSettings({{"connect/type", 3}, {"connect/udp/port", 14550}});
    {
        RynConnectChooseDialog dialog;
        dialog.show();
        Fields(dialog).cancel->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.linkConfig());
    }
    {
        RynConnectChooseDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.linkConfig());
    }
    // Run modally the way the menu bar runs it, and cancelled there.
    bool answered = false;
    // Armed before chooseLink(), which does not return until the dialog has been closed.
    answerNextDialog([&answered](RynConnectChooseDialog &dialog) {
        answered = true;
        Fields(dialog).cancel->click();
    });
    QVERIFY(!OskWindowSeams::chooseLink(nullptr));
    // Without this a chooseLink() that opened no dialog at all would pass as a cancelled one.
    QVERIFY(answered);
    QCOMPARE(OskSettings::getInstance()->getValue(QStringLiteral("connect/udp/port")).toInt(), 14550);
}

void TestRynConnectChooseDialog::menuBarConnectsThroughTheDialog()
{
    const quint16 port = TestNet::freeUdpPort();
    const quint16 vehiclePort = TestNet::freeUdpPort();
    // The application and the simulated vehicle each bind one of these ports on the same machine,
    // so they must differ.
    QVERIFY(port != 0 && vehiclePort != 0 && port != vehiclePort);
    // Serial is stored on purpose: when the next dialog opens on UDP, that can only come from the
    // connect made here.
    storeSettings({{"connect/type", 1}});

    OskMainWindowMenuBar bar;
    QPushButton *connectBtn = bar.findChild<QPushButton *>(QStringLiteral("btnConnect"));
    QVERIFY(connectBtn);
    bool answered = false;
    // The lambda uses this function's locals by reference. That works because it runs within
    // connectBtn->click(), while the modal dialog is up.
    answerNextDialog([&](RynConnectChooseDialog &dialog) {
        Fields f(dialog);
        // Picks UDP by its stored type number, so the order of the entries does not matter.
        f.type->setCurrentIndex(f.type->findData(3));
        f.localPort->setText(QString::number(port));
        f.devicePort->setText(QString::number(vehiclePort));
        f.mode->setCurrentIndex(0);
        f.confirm->click();
        answered = true;
    });
    QSignalSpy opened(appCtrl(), &OskAppController::linkConnectResp);
    connectBtn->click();
    QVERIFY(answered);
    // The response may have come during the click, in which case wait() would sit out its time for
    // a second one that never arrives.
    QVERIFY(opened.count() > 0 || opened.wait(kWaitMs));
    QCOMPARE(opened.first().at(1).toBool(), true);
    QCOMPARE(connectBtn->text(), QStringLiteral("断开"));

    SimVehicle sim(7);
    sim.setHeartbeatIntervalMs(200);
    // The simulator uses the same two ports that were typed into the dialog, so its traffic
    // reaches the link just opened.
    QVERIFY2(sim.startUdp(QHostAddress::LocalHost, port, vehiclePort), qPrintable(sim.errorString()));
    MultiVehicleManager *vehicles = appCtrl()->multiVehicleMgr();
    // No vehicle is active until its messages have come through the link, so the pointer is tested
    // first on each retry. The id 7 is the one given to the simulator.
    QTRY_VERIFY_WITH_TIMEOUT(vehicles->activeVehicle() && vehicles->activeVehicle()->vehicleId() == 7, kWaitMs);

    // Nothing in this test wrote UDP settings, so the values found here were stored by the
    // application once the connect had succeeded.
    RynConnectChooseDialog next;
    Fields f(next);
    QCOMPARE(f.type->currentText(), QStringLiteral("udp"));
    QVERIFY(f.shown(f.udpGroup));
    QCOMPARE(f.localPort->text(), QString::number(port));
    QCOMPARE(f.devicePort->text(), QString::number(vehiclePort));
    QCOMPARE(f.mode->currentIndex(), 0);
    QVERIFY(!f.shown(f.groupContainer));
    // Stopped while the link is still open; cleanup() closes the link afterwards.
    sim.stop();
}

// The test class is defined in this .cpp, so its generated moc code has to be included below,
// after the class definition.
int main(int argc, char *argv[])
{
    return AppTest::runAppTest<TestRynConnectChooseDialog>(argc, argv, __FILE__);
}

#include "tst_rynconnectchoosedialog.moc"
