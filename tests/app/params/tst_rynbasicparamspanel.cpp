/*
 * Drives the basic parameter form against a simulated vehicle on the station's own UDP link. An
 * edit passes through the panel's write() into the vehicle's data item and out as a frame, whose
 * bytes the tests check by offset; a read brings the vehicle's values back into the item and from
 * there into the edits. Toasts and message boxes are checked through their test records. The link
 * and vehicle 7 are shared by the tests, so init() restores the store, the item and the records
 * before each one. withoutVehicle has to run first, before any vehicle has joined.
 */
#include "app/params/RynBasicParamsPanel.h"

#include "tests/app/AppTestMain.h"
#include "tests/app/params/ParamsFormTestStation.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovImage.h"
#include "VelmoraCore/params/RynBasicParamsDataItem.h"

#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>

// Lets a SimReply be a column of the test data in writeAnswers_data().
Q_DECLARE_METATYPE(SimReply)

using namespace ParamsFormTest;

namespace {

// Read requests and writes share this message id; writesReceived() tells them apart by their
// payload.
constexpr quint8 kBasic = RynProtoMsgId::BasicParams;
const QString kWriteOk = QStringLiteral("写入基本参数: 指令已执行(0)");

// Where each field lies in the basic write frame: offset, size, signed.
struct WireSlot
{
    int offset;
    int size;
    bool isSigned;
};

// Holds just the fields these tests look at. The last one, reservedParam3, starts at 40 and takes
// 2 bytes, which matches the 42-byte frame that writeSendsWireValues expects.
const QHash<QString, WireSlot> &wireSlots()
{
    static const QHash<QString, WireSlot> offsets = {
        {"ahrsX", {0, 2, true}},
        {"ahrsZ", {4, 1, true}},
        {"gpsY", {7, 2, true}},
        {"vol1", {10, 1, false}},
        {"rynType", {12, 1, false}},
        {"maxFlyAlt", {14, 2, false}},
        {"maxHorDistance", {16, 2, false}},
        {"maxVerSpeed", {20, 2, false}},
        {"modes", {22, 1, false}},
        {"circleRadius", {23, 2, true}},
        {"vehicleId", {27, 1, false}},
        {"accelCutoffFreqHz", {28, 1, false}},
        {"dualAntennaInstallAngleDeg", {30, 2, true}},
        {"lithiumBatteryCellCount", {32, 1, false}},
        {"returnAltitudeM", {33, 2, true}},
        {"yawRateLimitDegS", {36, 2, true}},
        {"pitchRollMaxAngleLimitDeg", {38, 2, true}},
        {"reservedParam3", {40, 2, true}},
    };
    return offsets;
}

// Decodes one field of the last write the store took, so a write must have arrived first. A key
// missing from wireSlots() gives a slot of size 0 and reads as 0 without any error, so a new key
// has to be added there too.
qint64 writtenWire(const SimFlightController &fc, const QString &key)
{
    const WireSlot slot = wireSlots().value(key);
    return wireAt(fc.store->lastWrite(kBasic), slot.offset, slot.size, slot.isSigned);
}

int writesReceived(const SimFlightController &fc)
{
    int writes = 0;
    for (const auto &frame : fc.sim.receivedFrames(kBasic)) {
        // A read request carries no payload, so only frames with data count as writes; the
        // comparison adds 0 or 1.
        writes += frame->len > 0;
    }
    return writes;
}

void selectData(QComboBox *combo, int data)
{
    // Choosing by the item's data keeps the tests independent of the list order. A value that is
    // not listed gives index -1, which clears the selection.
    combo->setCurrentIndex(combo->findData(data));
}

} // namespace

class TestRynBasicParamsPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void withoutVehicle();
    void bindsAndShowsTheVehicleDefaults();
    void writeSendsWireValues_data();
    void writeSendsWireValues();
    void writeThenReadRoundTrip();
    void outOfRangeSendsNothing_data();
    void outOfRangeSendsNothing();
    void writeAnswers_data();
    void writeAnswers();
    void readFailureKeepsTheEdits();
    void newVehicleIdAsksFirst();
    void batchReadShowsNoToast();
    void followsTheActiveVehicle();
    void remoteVehicleIsNotCommanded();
    void jsonExport();
    void jsonImport();
    void typePreviewFollowsTheCombo();

private:
    void writeAndWait(RynBasicParamsPanel &panel);

    Station m_station;
    // The id 7 is what the tests expect in the vehicleId field. The vehicle joins in the first
    // init() that needs it and then stays for the rest of the program.
    SimFlightController m_fc{7};
};

void TestRynBasicParamsPanel::initTestCase()
{
    QVERIFY(m_station.open());
}

void TestRynBasicParamsPanel::init()
{
    KovMessageBox::resetTestHook();
    KovToast::resetTestRecord();
    // The slot is recognised by its name, so renaming it means changing this string as well.
    // Otherwise the vehicle would join before the one test that needs none.
    if (QByteArray(QTest::currentTestFunction()) == "withoutVehicle") {
        return;
    }
    if (!m_fc.vehicle) {
        QVERIFY(m_station.join(m_fc));
    }
    // Fails here if an earlier test left another vehicle active, since new panels bind to the
    // active one.
    QCOMPARE(vehicleMgr()->activeVehicle(), m_fc.vehicle);
    // Scripted answers left over from the previous test would otherwise be used up by the read
    // below. The fresh store also makes that read bring back the defaults.
    m_fc.resetScript();
    // The item back to what the vehicle holds, so no test sees another's writes.
    QSignalSpy read(m_fc.params().get(), &RynParamsController::basicParamsReadResp);
    m_fc.params()->readBasicParams();
    QVERIFY(read.wait(kWaitMs));
    // Cleared after the read, so the frame counts in a test start at 0 and hold only its own
    // traffic.
    m_fc.sim.clearReceived();
    KovToast::resetTestRecord();
}

// For writes that the vehicle should accept. The edits must be in range and the id that of the
// bound vehicle, or a message box comes up in place of the write. The spy is set up before write()
// so the answer cannot be missed.
void TestRynBasicParamsPanel::writeAndWait(RynBasicParamsPanel &panel)
{
    QSignalSpy written(m_fc.params().get(), &RynParamsController::basicParamsWriteResp);
    panel.write();
    QVERIFY(written.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), kWriteOk);
}

void TestRynBasicParamsPanel::withoutVehicle()
{
    RynBasicParamsPanel panel;
    QVERIFY(!panel.vehicle());
    QCOMPARE(panel.name(), QStringLiteral("Basic"));
    panel.edit(QStringLiteral("ahrsX"))->setText(QStringLiteral("1"));
    // The three calls share one signature, so a list of member pointers can run them all. Each
    // must show exactly one toast and leave the typed text alone.
    for (const auto &call :
         {&RynBasicParamsPanel::read, &RynBasicParamsPanel::write, &RynBasicParamsPanel::refreshFromDataItem}) {
        KovToast::resetTestRecord();
        (panel.*call)();
        QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));
        QCOMPARE(KovToast::shownCount(), 1);
    }
    // A write without a vehicle has to stop before it gets to any message about ranges or a
    // changed id.
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->text(), QStringLiteral("1"));
}

void TestRynBasicParamsPanel::bindsAndShowsTheVehicleDefaults()
{
    RynBasicParamsPanel panel;
    QCOMPARE(panel.vehicle(), m_fc.vehicle);
    // The number of decimals depends on the field: two for the offset, one for the voltage, none
    // for the altitude.
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->text(), QStringLiteral("0.00"));
    QCOMPARE(panel.edit(QStringLiteral("vol1"))->text(), QStringLiteral("0.0"));
    QCOMPARE(panel.edit(QStringLiteral("maxFlyAlt"))->text(), QStringLiteral("0"));
    QCOMPARE(panel.edit(QStringLiteral("circleRadius"))->text(), QStringLiteral("0"));
    // The id comes from the vehicle's answer to the read in init(); an item that was never read
    // shows 0, as followsTheActiveVehicle checks.
    QCOMPARE(panel.edit(QStringLiteral("vehicleId"))->text(), QStringLiteral("7"));
    QCOMPARE(panel.edit(QStringLiteral("yawRateLimitDegS"))->text(), QStringLiteral("30"));
    QCOMPARE(panel.comboBox(QStringLiteral("linkProteStrategy"))->currentData().toInt(), 3);
    // The type code 0 is none of the listed types: the combo box keeps its first item.
    QCOMPARE(panel.comboBox(QStringLiteral("rynType"))->currentData().toInt(), 1);
    QCOMPARE(panel.comboBox(QStringLiteral("rynType"))->count(), RynParamsController::getRynTypeMap().size());
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->placeholderText(), QStringLiteral("-10.00 ~ 10.00"));
    QCOMPARE(panel.edit(QStringLiteral("maxHorDistance"))->placeholderText(), QStringLiteral("0 ~ 65000"));
    // Binding to the vehicle and filling the edits happen without a toast.
    QCOMPARE(KovToast::shownCount(), 0);
}

// Each row gives a field, the text typed into it and the integer expected in the frame, which is
// the typed number times the field's scale.
void TestRynBasicParamsPanel::writeSendsWireValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qlonglong>("wire");
    // The scale is 100, so 1.234 becomes 123.4 and goes out as 123.
    QTest::newRow("offset rounded to the scale") << "ahrsX"
                                                 << "1.234" << 123LL;
    // -0.005 becomes -0.5, which has to round to -1 and not to 0.
    QTest::newRow("offset half away from zero") << "ahrsX"
                                                << "-0.005" << -1LL;
    QTest::newRow("offset at its lower bound") << "ahrsX"
                                               << "-10" << -1000LL;
    // The same scale of 100 in a single signed byte: -1.00 gives -100, still within its lowest
    // value of -128.
    QTest::newRow("8-bit offset at its bound") << "ahrsZ"
                                               << "-1.00" << -100LL;
    QTest::newRow("gps offset upper bound") << "gpsY"
                                            << "10" << 1000LL;
    // Here the scale is 10, so 5 V goes out as 50.
    QTest::newRow("alarm voltage at 5 V") << "vol1"
                                          << "5" << 50LL;
    QTest::newRow("altitude limit") << "maxFlyAlt"
                                    << "6000" << 6000LL;
    QTest::newRow("distance limit") << "maxHorDistance"
                                    << "65000" << 65000LL;
    QTest::newRow("climb speed") << "maxVerSpeed"
                                 << "60" << 6000LL;
    QTest::newRow("circle radius") << "circleRadius"
                                   << "36" << 3600LL;
    QTest::newRow("cut-off frequency") << "accelCutoffFreqHz"
                                       << "255" << 255LL;
    // With a scale of 10, -3276.8 gives -32768, the lowest value a signed 16-bit field can hold.
    QTest::newRow("antenna angle lowest") << "dualAntennaInstallAngleDeg"
                                          << "-3276.8" << -32768LL;
    QTest::newRow("battery cells") << "lithiumBatteryCellCount"
                                   << "255" << 255LL;
    // The other end of the signed 16-bit range: 3276.7 times 10 is 32767.
    QTest::newRow("return altitude highest") << "returnAltitudeM"
                                             << "3276.7" << 32767LL;
    QTest::newRow("yaw rate limit") << "yawRateLimitDegS"
                                    << "60" << 60LL;
    QTest::newRow("roll limit zero") << "pitchRollMaxAngleLimitDeg"
                                     << "0" << 0LL;
    QTest::newRow("reserved lowest") << "reservedParam3"
                                     << "-32768" << -32768LL;
}

void TestRynBasicParamsPanel::writeSendsWireValues()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(qlonglong, wire);
    RynBasicParamsPanel panel;
    // Only this one field is changed; the others keep what the panel showed when it was created.
    panel.edit(key)->setText(text);
    writeAndWait(panel);
    QCOMPARE(m_fc.store->lastWrite(kBasic).size(), 42);
    QCOMPARE(writtenWire(m_fc, key), wire);
    // The rest goes as it was shown.
    QCOMPARE(writtenWire(m_fc, QStringLiteral("vehicleId")), 7LL);
    // The row that edits the yaw rate itself expects its own value; the others expect the default
    // of 30.
    QCOMPARE(writtenWire(m_fc, QStringLiteral("yawRateLimitDegS")), key == "yawRateLimitDegS" ? wire : 30LL);
}

// Writes a set of values, spoils two of the fields and reads, so only the vehicle's answer can
// bring the values back.
void TestRynBasicParamsPanel::writeThenReadRoundTrip()
{
    RynBasicParamsPanel panel;
    panel.edit(QStringLiteral("ahrsX"))->setText(QStringLiteral("1.234"));
    panel.edit(QStringLiteral("circleRadius"))->setText(QStringLiteral("12.5"));
    selectData(panel.comboBox(QStringLiteral("rynType")), 48);
    selectData(panel.comboBox(QStringLiteral("workMode")), 1);
    selectData(panel.comboBox(QStringLiteral("protocolType")), 1);
    selectData(panel.comboBox(QStringLiteral("rcSignalAbnormalProtect")), 2);
    writeAndWait(panel);
    // The item holds what was typed, before and whatever the vehicle answers.
    QCOMPARE(m_fc.params()->basicParamsDataItem()->ahrsX(), 1.234f);
    QCOMPARE(int(m_fc.params()->basicParamsDataItem()->rynType()), 48);
    QCOMPARE(writtenWire(m_fc, QStringLiteral("rynType")), 48LL);
    // One byte collects several of the combo box choices, so it is compared as a whole.
    QCOMPARE(writtenWire(m_fc, QStringLiteral("modes")), 0x11LL);

    panel.edit(QStringLiteral("ahrsX"))->clear();
    selectData(panel.comboBox(QStringLiteral("rynType")), 1);
    QSignalSpy read(m_fc.params().get(), &RynParamsController::basicParamsReadResp);
    panel.read();
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), QStringLiteral("读取基本参数: 指令已执行(0)"));
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->text(), QStringLiteral("1.23"));
    // 12.5 went out as 1250, at a scale of 100, and comes back without loss.
    QCOMPARE(panel.edit(QStringLiteral("circleRadius"))->text(), QStringLiteral("12.5"));
    QCOMPARE(panel.comboBox(QStringLiteral("rynType"))->currentData().toInt(), 48);
    QCOMPARE(panel.comboBox(QStringLiteral("workMode"))->currentText(), QStringLiteral("仿真模式"));
    QCOMPARE(panel.comboBox(QStringLiteral("rcSignalAbnormalProtect"))->currentText(), QStringLiteral("悬停"));
}

// The third column is the line the message box must contain: the field's label, the text as typed
// and what is allowed or wrong.
void TestRynBasicParamsPanel::outOfRangeSendsNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    // At a scale of 100, 1.5 would be 150, more than the 127 a signed byte can hold.
    QTest::newRow("8-bit offset past its bound") << "ahrsZ"
                                                 << "1.5"
                                                 << "IMU_Z：当前 1.5，允许 -1.00 ~ 1.00";
    // 65001 would still fit an unsigned 16-bit field, so the limit tested here is the form's own
    // and not that of the wire type.
    QTest::newRow("distance past 65000") << "maxHorDistance"
                                         << "65001"
                                         << "最大水平飞行距离：当前 65001，允许 0 ~ 65000";
    QTest::newRow("voltage past 5 V") << "vol1"
                                      << "5.1"
                                      << "一级报警电压：当前 5.1，允许 0.0 ~ 5.0";
    // 3276.8 times 10 is 32768, one more than a signed 16-bit field can hold.
    QTest::newRow("angle past the wire type") << "dualAntennaInstallAngleDeg"
                                              << "3276.8"
                                              << "双天线角度：当前 3276.8，允许 -3276.8 ~ 3276.7";
    // An empty edit and a text that is no number are reported in different words, and neither line
    // is compared with a range.
    QTest::newRow("empty id") << "vehicleId"
                              << ""
                              << "ID：当前 空";
    QTest::newRow("not a number") << "maxFlyAlt"
                                  << "abc"
                                  << "最大飞行高度：当前 abc，不是有效数字";
}

void TestRynBasicParamsPanel::outOfRangeSendsNothing()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, line);
    RynBasicParamsPanel panel;
    // A valid edit next to the bad one. The item still holding 0 at the end shows that a single
    // bad field stops the whole write, with nothing stored in part.
    panel.edit(QStringLiteral("ahrsX"))->setText(QStringLiteral("2"));
    panel.edit(key)->setText(text);
    panel.write();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QVERIFY2(KovMessageBox::lastText().contains(line), qPrintable(KovMessageBox::lastText()));
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(m_fc.params()->basicParamsDataItem()->ahrsX(), 0.0f);
    // A read goes out and comes back before anything that might still be on its way.
    QSignalSpy read(m_fc.params().get(), &RynParamsController::basicParamsReadResp);
    m_fc.params()->readBasicParams();
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(writesReceived(m_fc), 0);
}

// Each toast names the action, the result in words and its code in brackets. With no answer at
// all, the time-out is reported under the code 5000.
void TestRynBasicParamsPanel::writeAnswers_data()
{
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("toast");
    QTest::newRow("refused") << SimReply::ack(2) << "写入基本参数: 指令永久拒绝(2)";
    QTest::newRow("out of range") << SimReply::ack(8) << "写入基本参数: 参数超出范围(8)";
    QTest::newRow("no answer") << SimReply::silence() << "写入基本参数: 指令执行超时(5000)";
}

void TestRynBasicParamsPanel::writeAnswers()
{
    QFETCH(SimReply, reply);
    QFETCH(QString, toast);
    RynBasicParamsPanel panel;
    // One reply is queued for the first send and one for each resend. With fewer, a resend after
    // silence could reach the store and be accepted.
    m_fc.answerEverySend(kBasic, reply);
    panel.edit(QStringLiteral("ahrsX"))->setText(QStringLiteral("2.5"));
    QSignalSpy written(m_fc.params().get(), &RynParamsController::basicParamsWriteResp);
    panel.write();
    QVERIFY(written.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), toast);
    // One toast for the whole request, however many times it was sent.
    QCOMPARE(KovToast::shownCount(), 1);
    // The item keeps the edit although the vehicle kept its own; the edits are not refreshed.
    QCOMPARE(m_fc.params()->basicParamsDataItem()->ahrsX(), 2.5f);
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->text(), QStringLiteral("2.5"));
}

void TestRynBasicParamsPanel::readFailureKeepsTheEdits()
{
    RynBasicParamsPanel panel;
    panel.edit(QStringLiteral("gpsX"))->setText(QStringLiteral("3.3"));
    // Silence for each send makes the read time out. A successful one would replace 3.3 with the
    // vehicle's own value.
    m_fc.answerEverySend(kBasic, SimReply::silence());
    QSignalSpy read(m_fc.params().get(), &RynParamsController::basicParamsReadResp);
    panel.read();
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), QStringLiteral("读取基本参数: 指令执行超时(5000)"));
    QCOMPARE(panel.edit(QStringLiteral("gpsX"))->text(), QStringLiteral("3.3"));
}

// A changed id is confirmed by the user before anything is stored or sent. The test declines, then
// confirms, then goes back to the vehicle's own id.
void TestRynBasicParamsPanel::newVehicleIdAsksFirst()
{
    RynBasicParamsPanel panel;
    panel.edit(QStringLiteral("vehicleId"))->setText(QStringLiteral("8"));
    panel.edit(QStringLiteral("ahrsX"))->setText(QStringLiteral("1"));

    // The answer is queued before write() because the question comes up inside that call; 0
    // declines and 1 confirms.
    KovMessageBox::queueTestAnswer(0);
    panel.write();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QVERIFY(KovMessageBox::lastText().contains(QStringLiteral("7")));
    QVERIFY(KovMessageBox::lastText().contains(QStringLiteral("8")));
    QCOMPARE(int(m_fc.params()->basicParamsDataItem()->vehicleId()), 7);
    // Declining drops the whole write, including the edit that has nothing to do with the id.
    QCOMPARE(m_fc.params()->basicParamsDataItem()->ahrsX(), 0.0f);

    // Confirmed, it goes out; the vehicle refuses it here, so the station keeps it under its id.
    KovMessageBox::queueTestAnswer(1);
    m_fc.answerEverySend(kBasic, SimReply::ack(2));
    QSignalSpy written(m_fc.params().get(), &RynParamsController::basicParamsWriteResp);
    panel.write();
    QVERIFY(written.wait(kWaitMs));
    QCOMPARE(KovMessageBox::shownCount(), 2);
    QCOMPARE(KovToast::lastText(), QStringLiteral("写入基本参数: 指令永久拒绝(2)"));
    // Exactly one write in total: the declined attempt sent nothing, and a refusal is not sent
    // again although replies for resends were queued.
    QCOMPARE(writesReceived(m_fc), 1);
    // Taken from the received frame, as the vehicle refused this write and its store need not hold
    // it.
    const auto frames = m_fc.sim.receivedFrames(kBasic);
    QCOMPARE(int(frames.last()->data.at(wireSlots().value(QStringLiteral("vehicleId")).offset)), 8);
    QCOMPARE(int(m_fc.params()->basicParamsDataItem()->vehicleId()), 8);
    // Drops the refusals still queued, which would otherwise answer the next write.
    m_fc.resetScript();

    // The bound vehicle's own id is written without a question.
    panel.edit(QStringLiteral("vehicleId"))->setText(QStringLiteral("7"));
    writeAndWait(panel);
    // Still two questions, although the item holds 8 at this point: the typed id is compared with
    // the bound vehicle's and not with the item's.
    QCOMPARE(KovMessageBox::shownCount(), 2);
    QCOMPARE(writtenWire(m_fc, QStringLiteral("vehicleId")), 7LL);
}

void TestRynBasicParamsPanel::batchReadShowsNoToast()
{
    RynBasicParamsPanel panel;
    panel.edit(QStringLiteral("maxFlyAlt"))->setText(QStringLiteral("1200"));
    writeAndWait(panel);
    // The vehicle now holds 1200 and the edit shows 5, so 1200 appearing again proves that the
    // batch read refreshed the panel even without a toast.
    panel.edit(QStringLiteral("maxFlyAlt"))->setText(QStringLiteral("5"));
    KovToast::resetTestRecord();

    QSignalSpy lastGroup(m_fc.params().get(), &RynParamsController::resParamsReadResp);
    QSignalSpy basic(m_fc.params().get(), &RynParamsController::basicParamsReadResp);
    m_fc.params()->readAllParams();
    // The flag is polled because the batch goes through several groups, of which the basic one is
    // only a part.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fc.params()->batchReadingParams(), kWaitMs);
    QCOMPARE(basic.size(), 1);
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(panel.edit(QStringLiteral("maxFlyAlt"))->text(), QStringLiteral("1200"));

    // A single read after the batch shows its toast again, so the silence ends with the batch.
    panel.read();
    QVERIFY(basic.wait(kWaitMs));
    QCOMPARE(KovToast::shownCount(), 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("读取基本参数: 指令已执行(0)"));
}

// Takes the panel from the first vehicle to a second one and back, checking at each step whose
// answers it shows and who receives its requests.
void TestRynBasicParamsPanel::followsTheActiveVehicle()
{
    RynBasicParamsPanel panel;
    const std::shared_ptr<RynParamsController> firstParams = m_fc.params();
    // Another receiver of the first vehicle's answers keeps its connection through the switches.
    QSignalSpy otherReceiver(firstParams.get(), &RynParamsController::basicParamsReadResp);

    SimFlightController second(9);
    // Removes the second vehicle even when a failed check returns early; left active, it would
    // fail the check in init() for the tests that follow. The guard is declared after the vehicle
    // and so runs before the vehicle is destroyed.
    const auto leave = qScopeGuard([&second] { vehicleMgr()->removeLocalVehicle(second.vehicle); });
    QVERIFY(m_station.join(second));
    QCOMPARE(panel.vehicle(), second.vehicle);
    // Never read yet: the new vehicle's item shows its defaults at once.
    QCOMPARE(panel.edit(QStringLiteral("vehicleId"))->text(), QStringLiteral("0"));
    QCOMPARE(panel.edit(QStringLiteral("yawRateLimitDegS"))->text(), QStringLiteral("30"));

    // A change to no vehicle leaves the panel bound to the one it has.
    emit vehicleMgr()->activeVehicleChanged(nullptr);
    QCOMPARE(panel.vehicle(), second.vehicle);

    KovToast::resetTestRecord();
    // The panel must no longer react to the first vehicle, while the spy still receives the
    // signal. This fails if the panel drops all of the controller's connections and not just its
    // own.
    emit firstParams->basicParamsReadResp(4);
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(otherReceiver.size(), 1);

    QSignalSpy secondRead(second.params().get(), &RynParamsController::basicParamsReadResp);
    panel.read();
    QVERIFY(secondRead.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), QStringLiteral("读取基本参数: 指令已执行(0)"));
    QCOMPARE(panel.edit(QStringLiteral("vehicleId"))->text(), QStringLiteral("9"));
    // Only the second vehicle gets the request; the first one's count has stood at 0 since init().
    QCOMPARE(second.sim.receivedCount(kBasic), 1);
    QCOMPARE(m_fc.sim.receivedCount(kBasic), 0);

    // Back to the first vehicle when the second leaves.
    vehicleMgr()->removeLocalVehicle(second.vehicle);
    QCOMPARE(panel.vehicle(), m_fc.vehicle);
    QCOMPARE(panel.edit(QStringLiteral("vehicleId"))->text(), QStringLiteral("7"));
    KovToast::resetTestRecord();
    // Bound to the first vehicle again, the panel shows its answers once more, here a failure with
    // code 4. The spy has now seen both signals sent by hand.
    emit firstParams->basicParamsReadResp(4);
    QCOMPARE(KovToast::lastText(), QStringLiteral("读取基本参数: 指令执行失败(4)"));
    QCOMPARE(otherReceiver.size(), 2);
}

void TestRynBasicParamsPanel::remoteVehicleIsNotCommanded()
{
    RynBasicParamsPanel panel;
    panel.edit(QStringLiteral("ahrsX"))->setText(QStringLiteral("4"));
    const std::shared_ptr<VehicleController> remote =
        VehicleController::createRemote(QStringLiteral("RC-1"), oskApp()->appCtrler());
    // Called directly, so the manager still has the simulated vehicle as its active one and
    // nothing needs undoing there.
    panel.handleActiveVehicleChanged(remote);
    QCOMPARE(panel.vehicle(), remote);
    // For a remote vehicle the three calls do nothing and show nothing, unlike the case without a
    // vehicle, where each shows a toast.
    panel.read();
    panel.write();
    panel.refreshFromDataItem();
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->text(), QStringLiteral("4"));

    panel.handleActiveVehicleChanged(m_fc.vehicle);
    // Binding to a local vehicle refills the edits from its item, so the typed 4 gives way to
    // 0.00.
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->text(), QStringLiteral("0.00"));
    QSignalSpy read(m_fc.params().get(), &RynParamsController::basicParamsReadResp);
    panel.read();
    QVERIFY(read.wait(kWaitMs));
    // One toast and not two: the switch to the remote vehicle and back has not connected the panel
    // twice.
    QCOMPARE(KovToast::shownCount(), 1);
}

void TestRynBasicParamsPanel::jsonExport()
{
    RynBasicParamsPanel panel;
    // Text that is no number is exported just as typed, so an export makes no range check.
    panel.edit(QStringLiteral("gpsZ"))->setText(QStringLiteral("abc"));
    // Selected but never written: the export takes what the form shows and not what the data item
    // holds.
    selectData(panel.comboBox(QStringLiteral("rynType")), 81);
    const nlohmann::json json = panel.toJson();
    QVERIFY(json.is_object());
    QCOMPARE(int(json.size()), 29);
    QCOMPARE(json.at("ahrsX"), nlohmann::json("0.00"));
    QCOMPARE(json.at("gpsZ"), nlohmann::json("abc"));
    QCOMPARE(json.at("maxFlyAlt"), nlohmann::json("0"));
    QCOMPARE(json.at("vehicleId"), nlohmann::json(7));
    QCOMPARE(json.at("rynType"), nlohmann::json(81));
    QCOMPARE(json.at("linkProteStrategy"), nlohmann::json(3));
    QCOMPARE(json.at("yawRateLimitDegS"), nlohmann::json("30"));
    int strings = 0;
    int integers = 0;
    for (const auto &member : json.items()) {
        // Each comparison adds 0 or 1. The 21 strings and 8 integers add up to the 29 members, so
        // no member has another type.
        strings += member.value().is_string();
        integers += member.value().is_number_integer();
    }
    QCOMPARE(strings, 21);
    QCOMPARE(integers, 8);
    // Members are sorted by name, as parameter files list them.
    QCOMPARE(QString::fromStdString(json.begin().key()), QStringLiteral("accelCutoffFreqHz"));

    panel.edit(QStringLiteral("vehicleId"))->setText(QStringLiteral("x"));
    // The id is exported as a number, so a text that cannot be read as one becomes 0.
    QCOMPARE(panel.toJson().at("vehicleId"), nlohmann::json(0));
}

void TestRynBasicParamsPanel::jsonImport()
{
    RynBasicParamsPanel panel;
    const nlohmann::json before = panel.toJson();
    // JSON that is not an object is ignored and leaves the form as it was.
    panel.fromJson(nlohmann::json::array({1, 2}));
    panel.fromJson(nlohmann::json("text"));
    QCOMPARE(panel.toJson(), before);

    selectData(panel.comboBox(QStringLiteral("workMode")), 1);
    selectData(panel.comboBox(QStringLiteral("rynType")), 48);
    // An empty object does change the form: a missing key clears its edit, sets the id to 0 and
    // puts the combo boxes back, the type from 48 to 1.
    panel.fromJson(nlohmann::json::object());
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->text(), QString());
    QCOMPARE(panel.edit(QStringLiteral("vehicleId"))->text(), QStringLiteral("0"));
    QCOMPARE(panel.comboBox(QStringLiteral("rynType"))->currentData().toInt(), 1);
    QCOMPARE(panel.comboBox(QStringLiteral("workMode"))->currentText(), QStringLiteral("标准模式"));
    QCOMPARE(panel.comboBox(QStringLiteral("linkProteStrategy"))->currentData().toInt(), 0);

    panel.fromJson(panel.toJson());
    // Mixes right and wrong value types. The id is expected as a number, so "7" gives 0; the
    // altitude is expected as a string, so 300 leaves its edit empty.
    const nlohmann::json file = {
        {"ahrsX", "1.5"},   {"vehicleId", "7"}, {"rynType", 99}, {"maxFlyAlt", 300}, {"rcSignalAbnormalProtect", 2},
        {"protocolType", 1}};
    // 64 differs from the first item's 1, so the check below can tell that the unlisted type 99
    // keeps the selection and does not reset it as a missing key would.
    selectData(panel.comboBox(QStringLiteral("rynType")), 64);
    panel.fromJson(file);
    QCOMPARE(panel.edit(QStringLiteral("ahrsX"))->text(), QStringLiteral("1.5"));
    QCOMPARE(panel.edit(QStringLiteral("vehicleId"))->text(), QStringLiteral("0"));
    QCOMPARE(panel.edit(QStringLiteral("maxFlyAlt"))->text(), QString());
    QCOMPARE(panel.comboBox(QStringLiteral("rynType"))->currentData().toInt(), 64);
    QCOMPARE(panel.comboBox(QStringLiteral("rcSignalAbnormalProtect"))->currentData().toInt(), 2);
    QCOMPARE(panel.comboBox(QStringLiteral("protocolType"))->currentText(), QStringLiteral("其他"));
    // An import reaches nothing but the edits.
    QCOMPARE(m_fc.params()->basicParamsDataItem()->ahrsX(), 0.0f);
    QCOMPARE(m_fc.sim.receivedCount(kBasic), 0);
}

void TestRynBasicParamsPanel::typePreviewFollowsTheCombo()
{
    RynBasicParamsPanel panel;
    // The vehicle reports type 0, which is not listed, so the preview starts with the combo box's
    // first item.
    QCOMPARE(panel.typePreviewTitle()->text(), QStringLiteral("四旋翼无人机"));
    QCOMPARE(panel.typePreviewImage()->imagePath(), QStringLiteral(":/images/map/vehicle-types/quad.png"));
    selectData(panel.comboBox(QStringLiteral("rynType")), 48);
    QCOMPARE(panel.typePreviewTitle()->text(), QStringLiteral("固定翼无人机"));
    QCOMPARE(panel.typePreviewImage()->imagePath(), QStringLiteral(":/images/map/vehicle-types/fixed-wing.png"));
    QCOMPARE(panel.typePreviewImage()->width(), 220);
    // Choosing a type changes only the preview; no frame goes out before a write.
    QCOMPARE(m_fc.sim.receivedCount(kBasic), 0);
}

VELMORA_APP_TEST_MAIN(TestRynBasicParamsPanel)
#include "tst_rynbasicparamspanel.moc"
