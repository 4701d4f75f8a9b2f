// The firmware page against the station's own controller and a simulated vehicle over UDP: the
// refusals before anything is sent, the confirmation, the progress of a real update, a second
// start while it runs, a refusal after a success, and the result texts of a vehicle that refuses
// and of one that stays silent.

#include "tests/app/AppTestMain.h"

#include "app/firmware/FirmwareUpdatePanel.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/basic/KovProgressBar.h"
#include "VelmoraCore/firmware/FirmwareUpdateController.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "VelmoraCore/telemetry/RynFlightStatusDataItem.h"
#include "VelmoraCore/telemetry/RynTelemetryController.h"
#include "VelmoraCore/vehicle/MultiVehicleManager.h"
#include "VelmoraCore/vehicle/VehicleController.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "VelmoraVehicleSim/SimFirmwareReceiver.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "tests/support/SimVehicleLink.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

// Lets SimReply be a test data column, whose values QTest stores as QVariant. It has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(SimReply)

namespace {

// Upper limit for the polling checks; they return as soon as their condition holds, so only a
// failing test waits this long.
constexpr int kWaitMs = 20000;
constexpr quint8 kVehicleId = 21;
// Mask within the simulated stateByte; setFlightStatus() changes this bit and leaves the others
// alone.
constexpr quint8 kArmedBit = 0x20;

OskAppController *appCtrl()
{
    return oskApp()->appCtrler();
}

// Finds a button by its exact caption and gives nullptr when none matches, so a caption changed in
// the page has to be changed in these tests as well.
QPushButton *button(FirmwareUpdatePanel &panel, const QString &text)
{
    for (QPushButton *candidate : panel.findChildren<QPushButton *>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

QLabel *statusLabel(FirmwareUpdatePanel &panel)
{
    return panel.findChild<QLabel *>(QStringLiteral("updateStatusLabel"));
}

KovProgressBar *progressBar(FirmwareUpdatePanel &panel)
{
    return panel.findChild<KovProgressBar *>();
}

QSpinBox *spin(FirmwareUpdatePanel &panel, const char *name)
{
    return panel.findChild<QSpinBox *>(QLatin1String(name));
}

// The path the chooser hands to the page, and the folders the page opened it in.
struct ChosenFile
{
    // The chooser is set for the whole class of pages and captures `this`, so the object must stay
    // in place and alive while a page may ask for a file. The destructor takes the chooser out
    // again. Each call gets the same path.
    explicit ChosenFile(const QString &path)
    {
        FirmwareUpdatePanel::setFileChooser(
            [this, path](QWidget *, const QString &title, const QString &dir, const QString &filter) {
                titles << title + QLatin1Char('|') + filter;
                dirs << dir;
                return path;
            });
    }
    ~ChosenFile() { FirmwareUpdatePanel::setFileChooser({}); }

    QStringList titles;
    QStringList dirs;
};

} // namespace

// The slots run in the order declared, and that order matters: one simulated vehicle is joined by
// the first test that calls connectVehicle() and stays for the later ones, so
// withoutVehicleOnlyTheToast() has to come before it.
class TestFirmwareUpdatePanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void withoutVehicleOnlyTheToast();
    void storedTimeoutsAndTheFileChoice();
    void stepTexts_data();
    void stepTexts();
    void armedOrFlyingIsRefused_data();
    void armedOrFlyingIsRefused();
    void updateRunsToTheEnd();
    void failedUpdatesShowTheirResult_data();
    void failedUpdatesShowTheirResult();

private:
    bool connectVehicle();
    void setFlightStatus(quint8 state, bool armed);
    // The page with an image chosen through the file dialog.
    void chooseImage(FirmwareUpdatePanel &panel, const QString &path);

    QTemporaryDir m_dir;
    QString m_image;
    std::unique_ptr<SimVehicle> m_sim;
    // Set together with m_sim in connectVehicle(); null until then.
    SimFirmwareReceiver *m_receiver = nullptr;
};

void TestFirmwareUpdatePanel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // 120 packets: long enough to start a second time while the first update runs.
    QByteArray image(120 * 512 - 7, '\0');
    // A changing pattern makes a shifted or damaged image differ from the file: byte 0 is 7, byte
    // 1 is 38, byte 8 is 255, and byte 9 wraps from 286 to 30. The size of 61433 bytes makes 119
    // full packets and a last one of 505 bytes.
    for (int i = 0; i < image.size(); ++i) {
        image[i] = char(i * 31 + 7);
    }
    m_image = m_dir.filePath(QStringLiteral("fc.bin"));
    QFile file(m_image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(image), image.size());
}

void TestFirmwareUpdatePanel::init()
{
    // Toast and message box records are shared by the tests; starting from zero lets them compare
    // shownCount() with fixed numbers.
    KovToast::resetTestRecord();
    KovMessageBox::resetTestHook();
}

void TestFirmwareUpdatePanel::cleanup()
{
    // The script stays: the receiver answers through it, and every pushed reply has been used.
    if (m_sim) {
        // failedUpdatesShowTheirResult() compares exact frame counts, so frames from the test or
        // data row before must not remain.
        m_sim->clearReceived();
    }
}

bool TestFirmwareUpdatePanel::connectVehicle()
{
    // Later calls reuse the vehicle and only confirm that one is still active; a second one is not
    // started.
    if (m_sim) {
        return appCtrl()->multiVehicleMgr()->activeVehicle() != nullptr;
    }
    const quint16 port = SimVehicleLink::openUdpLink();
    if (!port) {
        return false;
    }
    m_sim = std::make_unique<SimVehicle>(kVehicleId);
    m_receiver = new SimFirmwareReceiver(m_sim.get());
    // Done before joining, so the first telemetry the station receives already says landed and
    // disarmed. It needs m_sim, which is why it follows its creation.
    setFlightStatus(0, false);
    m_sim->setAnswerTelemetryRequests(true);
    return SimVehicleLink::joinSimVehicle(*m_sim, port) != nullptr;
}

// Changes only what the simulated vehicle will report. The station learns of it with later
// telemetry, so callers poll the flight status item before relying on it. With stateByte at 0x01,
// arming gives 0x21 and disarming gives 0x01 again.
void TestFirmwareUpdatePanel::setFlightStatus(quint8 state, bool armed)
{
    SimTelemetryState &telemetry = m_sim->telemetryState();
    telemetry.flightState = state;
    telemetry.stateByte = armed ? (telemetry.stateByte | kArmedBit) : (telemetry.stateByte & ~kArmedBit);
}

// The chooser is in place for this one click only and is removed on return; a test that wants to
// read the recorded titles and folders makes its own ChosenFile.
void TestFirmwareUpdatePanel::chooseImage(FirmwareUpdatePanel &panel, const QString &path)
{
    ChosenFile chosen(path);
    button(panel, QStringLiteral("选择文件"))->click();
}

void TestFirmwareUpdatePanel::withoutVehicleOnlyTheToast()
{
    QVERIFY(!appCtrl()->multiVehicleMgr()->activeVehicle());
    FirmwareUpdatePanel panel;
    // With a valid image chosen, the missing vehicle is the one reason left for the refusal.
    chooseImage(panel, m_image);
    button(panel, QStringLiteral("更新"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QVERIFY(progressBar(panel)->isHidden());
    QVERIFY(statusLabel(panel)->isHidden());
}

void TestFirmwareUpdatePanel::storedTimeoutsAndTheFileChoice()
{
    OskSettings *settings = OskSettings::getInstance();
    // Written past the page to see how it treats stored values: 500 is one it does not accept,
    // 7000 one it does.
    settings->setValue(QStringLiteral("firmware/firmInfoTimeoutMs"), 500);
    settings->setValue(QStringLiteral("firmware/resetCommandTimeoutMs"), 7000);
    {
        FirmwareUpdatePanel panel;
        QCOMPARE(panel.windowTitle(), QStringLiteral("固件更新"));
        QCOMPARE(panel.size(), QSize(440, 548));
        // Loading the values wrote nothing back.
        QCOMPARE(settings->getValue(QStringLiteral("firmware/firmInfoTimeoutMs")).toInt(), 500);
        // The field shows 10000 in place of the stored 500. That is not its lower bound, since
        // 3000 is accepted just below.
        QCOMPARE(spin(panel, "firmInfoTimeoutSpin")->value(), 10000);
        QCOMPARE(spin(panel, "resetCommandTimeoutSpin")->value(), 7000);
        spin(panel, "firmInfoTimeoutSpin")->setValue(3000);
        QCOMPARE(settings->firmwareUpdateFirmInfoTimeoutMs(), 3000);
        // Typed values are limited instead: 200 becomes 1000, and the limited value is what gets
        // stored.
        spin(panel, "resetCommandTimeoutSpin")->setValue(200);
        QCOMPARE(spin(panel, "resetCommandTimeoutSpin")->value(), 1000);
        QCOMPARE(settings->firmwareUpdateResetCommandTimeoutMs(), 1000);
    }
    // The settings outlast this test, so this is the reset timeout that later pages start with.
    settings->setFirmwareUpdateResetCommandTimeoutMs(2000);

    // Three choices show where the chooser opens: the second in the folder of the file chosen
    // before, the third in the home folder because that folder is gone by then. The file itself is
    // not created; the page shows the path all the same.
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("next.bin"));
    FirmwareUpdatePanel panel;
    ChosenFile chosen(path);
    button(panel, QStringLiteral("选择文件"))->click();
    QCOMPARE(panel.findChild<KovLineEdit *>()->text(), path);
    button(panel, QStringLiteral("选择文件"))->click();
    folder.remove();
    button(panel, QStringLiteral("选择文件"))->click();
    QCOMPARE(chosen.titles.first(), QStringLiteral("选择固件|文件(*.bin)"));
    QCOMPARE(chosen.dirs.at(1), folder.path());
    QCOMPARE(chosen.dirs.at(2), QDir::homePath());
}

void TestFirmwareUpdatePanel::stepTexts_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("reset") << int(FirmwareEnums::Reset) << 0 << 1 << 5 << "正在重置...";
    QTest::newRow("prepare") << int(FirmwareEnums::PrepareData) << 0 << 1 << 10 << "正在准备数据...";
    // 40 of 100 packets gives 42 and not 40, because the bar covers the whole update: preparing
    // stands at 10 and the final answer at 95. The text repeats the bar's value, so with a total
    // of 0, where no share can be worked out, both stay at 33.
    QTest::newRow("40 of 100 packets") << int(FirmwareEnums::UploadingData) << 40 << 100 << 42 << "正在上传数据... 42%";
    QTest::newRow("no packet count keeps the bar")
        << int(FirmwareEnums::UploadingData) << 3 << 0 << 33 << "正在上传数据... 33%";
    QTest::newRow("final ack") << int(FirmwareEnums::WaitingFinalAck) << 0 << 1 << 95 << "等待最终响应...";
    QTest::newRow("finished") << int(FirmwareEnums::Finished) << 1 << 1 << 100 << "固件更新完成";
    QTest::newRow("idle keeps the bar") << int(FirmwareEnums::Idle) << 0 << 0 << 33 << "";
}

void TestFirmwareUpdatePanel::stepTexts()
{
    QFETCH(int, step);
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, value);
    QFETCH(QString, text);
    FirmwareUpdatePanel panel;
    // No step has 33 as its own value, so a row that expects 33 proves the bar was left alone.
    progressBar(panel)->setValue(33);
    panel.handleUpdateStepAndProgressChanged(FirmwareEnums::UpdateStep(step), done, total);
    QCOMPARE(progressBar(panel)->value(), value);
    QCOMPARE(statusLabel(panel)->text(), text);
}

void TestFirmwareUpdatePanel::armedOrFlyingIsRefused_data()
{
    QTest::addColumn<int>("flightState");
    QTest::addColumn<bool>("armed");
    // Each row meets one condition only, so either one must be enough to refuse: armed in state 0,
    // or disarmed in state 2.
    QTest::newRow("armed on the ground") << 0 << true;
    QTest::newRow("hovering") << 2 << false;
}

void TestFirmwareUpdatePanel::armedOrFlyingIsRefused()
{
    QFETCH(int, flightState);
    QFETCH(bool, armed);
    QVERIFY(connectVehicle());
    const auto vehicle = appCtrl()->multiVehicleMgr()->activeVehicle();
    setFlightStatus(quint8(flightState), armed);
    const auto status = vehicle->teleCtrler()->flightStatusDataItem();
    // Without this wait the click could be judged by the status from before the change.
    QTRY_VERIFY_WITH_TIMEOUT(status->flightState() == flightState && (status->armedState() != 0) == armed, kWaitMs);

    FirmwareUpdatePanel panel;
    chooseImage(panel, m_image);
    button(panel, QStringLiteral("更新"))->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("飞控已解锁或正在飞行，无法更新固件"));
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QVERIFY(!vehicle->firmwareUpdateCtrler()->isRunning());
    QVERIFY(progressBar(panel)->isHidden());

    // The vehicle is shared with the tests that follow, so it is put back, and the station must
    // have heard of it before this test ends.
    setFlightStatus(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(status->flightState() == 0 && status->armedState() == 0, kWaitMs);
}

void TestFirmwareUpdatePanel::updateRunsToTheEnd()
{
    QVERIFY(connectVehicle());
    const auto vehicle = appCtrl()->multiVehicleMgr()->activeVehicle();
    FirmwareUpdatePanel panel;
    QPushButton *update = button(panel, QStringLiteral("更新"));

    // An empty path is refused before anything is asked.
    update->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("无法更新固件，无效的固件文件"));
    QCOMPARE(KovMessageBox::shownCount(), 0);

    // Declined: nothing is sent.
    chooseImage(panel, m_image);
    // The answer is queued ahead of the click because the page asks its question during the click:
    // 0 declines, 1 accepts.
    KovMessageBox::queueTestAnswer(0);
    update->click();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QVERIFY(!vehicle->firmwareUpdateCtrler()->isRunning());
    QVERIFY(progressBar(panel)->isHidden());

    KovMessageBox::queueTestAnswer(1);
    update->click();
    // The update starts within the click, so its running state and the progress widgets are
    // checked without waiting.
    QVERIFY(vehicle->firmwareUpdateCtrler()->isRunning());
    QVERIFY(!progressBar(panel)->isHidden());
    QVERIFY(!statusLabel(panel)->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(statusLabel(panel)->text().startsWith(QStringLiteral("正在上传数据... ")), kWaitMs);

    // A second start neither asks nor hides the running update's progress.
    const int toasts = KovToast::shownCount();
    update->click();
    QCOMPARE(KovToast::shownCount(), toasts + 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("正在更新固件，无法重复开始"));
    // Still the two questions from before, the declined one and the accepted one.
    QCOMPARE(KovMessageBox::shownCount(), 2);
    QVERIFY(!progressBar(panel)->isHidden());
    QVERIFY(!statusLabel(panel)->isHidden());
    // More than the 10 that preparing gives, so uploaded packets have moved the bar.
    QTRY_VERIFY_WITH_TIMEOUT(progressBar(panel)->value() > 10, kWaitMs);

    // This text belongs to the final result and replaces the one of the finished step, 固件更新完成.
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(panel)->text(), QStringLiteral("固件更新成功"), kWaitMs);
    QVERIFY(progressBar(panel)->isHidden());
    QVERIFY(!statusLabel(panel)->isHidden());
    // One reset in all: neither the declined start nor the one during the update reached the
    // vehicle.
    QCOMPARE(m_receiver->resetCount(), 1);
    QFile file(m_image);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(m_receiver->image(), file.readAll());

    // Armed since: the refused start leaves no earlier success under its toast.
    const auto status = vehicle->teleCtrler()->flightStatusDataItem();
    setFlightStatus(0, true);
    QTRY_VERIFY_WITH_TIMEOUT(status->armedState() != 0, kWaitMs);
    update->click();
    QCOMPARE(KovToast::lastText(), QStringLiteral("飞控已解锁或正在飞行，无法更新固件"));
    QVERIFY(statusLabel(panel)->isHidden());
    QCOMPARE(statusLabel(panel)->text(), QString());
    QVERIFY(progressBar(panel)->isHidden());
    // The count is unchanged, so the refused start sent no reset either.
    QCOMPARE(m_receiver->resetCount(), 1);
    setFlightStatus(0, false);
    QTRY_VERIFY_WITH_TIMEOUT(status->armedState() == 0, kWaitMs);
}

void TestFirmwareUpdatePanel::failedUpdatesShowTheirResult_data()
{
    // `sends` serves twice: as the number of replies scripted and as the number of reset frames
    // the vehicle must have received.
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<int>("sends");
    QTest::addColumn<QString>("text");
    // A refusal is sent again like a lost answer, so the vehicle refuses every send.
    QTest::newRow("reset refused") << SimReply::ack(4) << 3 << "固件更新失败（重置失败）";
    QTest::newRow("silent vehicle") << SimReply::silence() << 3 << "固件更新失败（重置超时）";
}

void TestFirmwareUpdatePanel::failedUpdatesShowTheirResult()
{
    QFETCH(SimReply, reply);
    QFETCH(int, sends);
    QFETCH(QString, text);
    QVERIFY(connectVehicle());
    // One scripted reply for each expected send; with fewer, a later send would find none of them
    // left.
    for (int i = 0; i < sends; ++i) {
        m_sim->pushReply(quint8(RynProtoMsgId::FirmwareReset), reply);
    }
    FirmwareUpdatePanel panel;
    // The lowest value the field takes, so the silent row does not wait longer than needed. It is
    // set before the click that starts the update.
    spin(panel, "resetCommandTimeoutSpin")->setValue(1000);
    chooseImage(panel, m_image);
    KovMessageBox::queueTestAnswer(1);
    button(panel, QStringLiteral("更新"))->click();
    QVERIFY(!progressBar(panel)->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(panel)->text(), text, kWaitMs);
    QVERIFY(progressBar(panel)->isHidden());
    QVERIFY(!statusLabel(panel)->isHidden());
    // An exact match also means that each scripted reply was used, which cleanup() counts on when
    // it leaves the script in place.
    QCOMPARE(m_sim->receivedCount(quint8(RynProtoMsgId::FirmwareReset)), sends);
    // The update must end at the failed reset and not go on to send the firmware information.
    QCOMPARE(m_sim->receivedCount(quint8(RynProtoMsgId::FirmwareInfo)), 0);
}

VELMORA_APP_TEST_MAIN(TestFirmwareUpdatePanel)
#include "tst_firmwareupdatepanel.moc"
