/*
 * Drives a panel of thirty reserved parameter fields against a simulated flight controller and
 * checks what reaches the wire, what comes back into the fields and what is refused. A written
 * value travels from a field's text through the panel into an 80-byte payload kept by the
 * simulator, and a read brings such a payload back as text with two decimals. One station and one
 * simulated vehicle serve the whole class, so init reads the group afresh and clears the counters
 * before a test looks at them. Results are checked after waiting on the controller's response
 * signals, because the exchange is asynchronous.
 */
#include "app/params/RynResParamsPanel.h"

#include "tests/app/AppTestMain.h"
#include "tests/app/params/ParamsFormTestStation.h"

#include "VelmoraCore/customname/RynCustomNameFieldsConfigManager.h"
#include "VelmoraCore/params/RynResParamsDataItem.h"
#include "VelmoraCore/telemetry/RynCustomNameField.h"

#include <QLabel>
#include <QLineEdit>

using namespace ParamsFormTest;

namespace {

constexpr quint8 kRes = RynProtoMsgId::ResParams;

// res0-res19 are 16-bit on the wire, res20-res29 32-bit.
qint64 wireOf(const QByteArray &payload, int index)
{
    // Twenty 2-byte values fill bytes 0 to 39, so index 19 starts at 38, index 20 at 40 and index
    // 29 at 76, which ends the payload at byte 80.
    return index < 20 ? wireAt(payload, 2 * index, 2, true) : wireAt(payload, 40 + 4 * (index - 20), 4, true);
}

std::shared_ptr<RynCustomNameFieldsConfigManager> customNames()
{
    return oskApp()->appCtrler()->customNameFieldsConfigMgr();
}

// Pushes a one-entry list into the application's shared manager, so the name outlives the panel
// and the test that set it. An empty custom name brings the default label back, which is what
// cleanup relies on.
void nameRes(int index, const QString &customName)
{
    auto field = std::make_shared<RynCustomNameField>();
    field->eid = QString::number(index);
    field->name = QStringLiteral("res%1").arg(index);
    field->customName = customName;
    customNames()->loadResParamsData({field});
}

} // namespace

class TestRynResParamsPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formLayout();
    void writeSendsWireValues_data();
    void writeSendsWireValues();
    void outOfRangeSendsNothing_data();
    void outOfRangeSendsNothing();
    void readShowsTheVehicleValues();
    void batchReadShowsNoToast();
    void customNamesRenameTheLabels();
    void json();
    void vehicleBinding();

private:
    Station m_station;
    // Declared after the station, so it is destroyed before the station it joined.
    SimFlightController m_fc{7};
};

void TestRynResParamsPanel::initTestCase()
{
    // The station has to be open before the vehicle can join; a failure in either line makes Qt
    // Test skip the whole class.
    QVERIFY(m_station.open());
    QVERIFY(m_station.join(m_fc));
}

void TestRynResParamsPanel::init()
{
    KovMessageBox::resetTestHook();
    m_fc.resetScript();
    // The spy exists before the request goes out, so the answer cannot slip past it.
    QSignalSpy read(m_fc.params().get(), &RynParamsController::resParamsReadResp);
    m_fc.params()->readResParams();
    QVERIFY(read.wait(kWaitMs));
    // The read above reaches the simulator too. Clearing afterwards lets the tests that expect no
    // traffic compare the count with zero.
    m_fc.sim.clearReceived();
    KovToast::resetTestRecord();
}

// Runs after a failed test as well, so a custom name for index 7, the one index these tests
// rename, does not leak into the next test's labels.
void TestRynResParamsPanel::cleanup()
{
    nameRes(7, QString());
}

void TestRynResParamsPanel::formLayout()
{
    RynResParamsPanel panel;
    QCOMPARE(panel.name(), QStringLiteral("Res"));
    QCOMPARE(panel.fields().count(), 30);
    for (int i = 0; i < 30; ++i) {
        // Position in the form equals the number in the name, which is why the other tests can use
        // one index for both the edit and the wire offset.
        QCOMPARE(panel.fields().keys().at(i), QStringLiteral("res%1").arg(i));
        QCOMPARE(panel.fields().label(i)->text(), QStringLiteral("res%1").arg(i));
        QCOMPARE(panel.fields().edit(i)->text(), QStringLiteral("0.00"));
        // The ranges are the integer limits divided by 100: 32767 becomes 327.67 and 2147483647
        // becomes 21474836.47.
        QCOMPARE(panel.fields().edit(i)->placeholderText(),
                 i < 20 ? QStringLiteral("-327.68 ~ 327.67") : QStringLiteral("-21474836.48 ~ 21474836.47"));
    }
}

void TestRynResParamsPanel::writeSendsWireValues_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qlonglong>("wire");
    // 1.234 times 100 is 123.4, which rounds to 123.
    QTest::newRow("rounded to the scale") << 0 << "1.234" << 123LL;
    QTest::newRow("16-bit highest") << 4 << "327.67" << 32767LL;
    // Index 19 is the last 16-bit value and index 20 in the next row the first 32-bit one, so a
    // wrong split between the widths shows up here.
    QTest::newRow("16-bit lowest") << 19 << "-327.68" << -32768LL;
    QTest::newRow("32-bit highest") << 20 << "21474836.47" << 2147483647LL;
    QTest::newRow("32-bit lowest") << 29 << "-21474836.48" << -2147483648LL;
    // -0.005 times 100 is -0.5. Truncation or rounding half to even would give 0, so -1 pins the
    // rounding down.
    QTest::newRow("negative half away from zero") << 25 << "-0.005" << -1LL;
}

void TestRynResParamsPanel::writeSendsWireValues()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(qlonglong, wire);
    RynResParamsPanel panel;
    panel.fields().edit(index)->setText(text);
    // A second edit travels in the same payload and must arrive as -250 whatever the row writes.
    // It moves to field 2 if a row takes index 1, so the two never overwrite each other.
    panel.fields().edit(index == 1 ? 2 : 1)->setText(QStringLiteral("-2.5"));
    QSignalSpy written(m_fc.params().get(), &RynParamsController::resParamsWriteResp);
    panel.write();
    QVERIFY(written.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), QStringLiteral("写入预留参数: 指令已执行(0)"));
    const QByteArray payload = m_fc.store->lastWrite(kRes);
    QCOMPARE(payload.size(), 80);
    QCOMPARE(wireOf(payload, index), wire);
    QCOMPARE(wireOf(payload, index == 1 ? 2 : 1), -250LL);
    // Index 10 is edited by no row and must still go out as zero.
    QCOMPARE(wireOf(payload, 10), 0LL);
}

void TestRynResParamsPanel::outOfRangeSendsNothing_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    // 327.68 scales to 32768, one more than a signed 16-bit value can hold.
    QTest::newRow("16-bit past its top") << 4 << "327.68"
                                         << "res4：当前 327.68，允许 -327.68 ~ 327.67";
    QTest::newRow("32-bit past its top") << 20 << "21474836.48"
                                         << "res20：当前 21474836.48，允许 -21474836.48 ~ 21474836.47";
    QTest::newRow("empty") << 29 << ""
                           << "res29：当前 空";
}

void TestRynResParamsPanel::outOfRangeSendsNothing()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, line);
    RynResParamsPanel panel;
    // A valid edit next to the bad one shows that the write is all or nothing: res0 stays 0 in the
    // data item and no message is sent, even though 9 alone would have been accepted.
    panel.fields().edit(0)->setText(QStringLiteral("9"));
    panel.fields().edit(index)->setText(text);
    panel.write();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QVERIFY2(KovMessageBox::lastText().contains(line), qPrintable(KovMessageBox::lastText()));
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(m_fc.params()->resParamsDataItem()->res0(), 0.0f);
    QCOMPARE(m_fc.sim.receivedCount(kRes), 0);
}

void TestRynResParamsPanel::readShowsTheVehicleValues()
{
    RynResParamsPanel panel;
    panel.fields().edit(0)->setText(QStringLiteral("1.234"));
    panel.fields().edit(21)->setText(QStringLiteral("12345.67"));
    QSignalSpy written(m_fc.params().get(), &RynParamsController::resParamsWriteResp);
    panel.write();
    QVERIFY(written.wait(kWaitMs));
    // The data item keeps the number as typed, while the wire carried 123. The read further down
    // therefore shows 1.23.
    QCOMPARE(m_fc.params()->resParamsDataItem()->res0(), 1.234f);
    // Compared as a double: a float carries about seven significant digits, too few for the 32-bit
    // range with two decimals.
    QCOMPARE(m_fc.params()->resParamsDataItem()->res21(), 12345.67);

    QByteArray payload = m_fc.store->readPayload(kRes);
    // res3 starts at byte 2 * 3 = 6, low byte first, so FB FF is 0xFFFB, or -5, and the field
    // shows -0.05.
    payload[6] = char(0xFB); // res3 = -5
    payload[7] = char(0xFF);
    m_fc.store->setReadPayload(kRes, payload);
    QSignalSpy read(m_fc.params().get(), &RynParamsController::resParamsReadResp);
    panel.read();
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), QStringLiteral("读取预留参数: 指令已执行(0)"));
    QCOMPARE(panel.fields().edit(0)->text(), QStringLiteral("1.23"));
    QCOMPARE(panel.fields().edit(3)->text(), QStringLiteral("-0.05"));
    QCOMPARE(panel.fields().edit(21)->text(), QStringLiteral("12345.67"));

    panel.fields().edit(0)->setText(QStringLiteral("8"));
    // Silence covers every send, so a resend cannot rescue the read. The response signal still
    // fires, with the timeout result, and the unsaved 8 must stay in the field.
    m_fc.answerEverySend(kRes, SimReply::silence());
    panel.read();
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), QStringLiteral("读取预留参数: 指令执行超时(5000)"));
    QCOMPARE(panel.fields().edit(0)->text(), QStringLiteral("8"));
}

void TestRynResParamsPanel::batchReadShowsNoToast()
{
    RynResParamsPanel panel;
    QByteArray payload = m_fc.store->readPayload(kRes);
    // Only the low byte changes: 100 on the wire is shown as 1.00.
    payload[0] = char(100);
    m_fc.store->setReadPayload(kRes, payload);
    QSignalSpy read(m_fc.params().get(), &RynParamsController::resParamsReadResp);
    m_fc.params()->readAllParams();
    QVERIFY(read.wait(kWaitMs));
    // The reserved group is the fourth of six: the batch ends with the answers after it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fc.params()->batchReadingParams(), kWaitMs);
    // The open panel takes over the new value without a toast, unlike a read started through the
    // panel itself.
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(panel.fields().edit(0)->text(), QStringLiteral("1.00"));
}

void TestRynResParamsPanel::customNamesRenameTheLabels()
{
    RynResParamsPanel panel;
    nameRes(7, QStringLiteral("横滚补偿："));
    QCOMPARE(panel.fields().label(7)->text(), QStringLiteral("横滚补偿："));
    QCOMPARE(panel.fields().label(8)->text(), QStringLiteral("res8"));
    // A panel made later shows the same names.
    RynResParamsPanel later;
    QCOMPARE(later.fields().label(7)->text(), QStringLiteral("横滚补偿："));

    panel.fields().edit(7)->setText(QStringLiteral("400"));
    panel.write();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    // The custom name already ends in a full-width colon, and the message has just one before the
    // value, whereas for a plain name such as res4 the colon is added.
    QVERIFY2(KovMessageBox::lastText().contains(QStringLiteral("横滚补偿：当前 400，允许 -327.68 ~ 327.67")),
             qPrintable(KovMessageBox::lastText()));
    QCOMPARE(panel.fields().edit(7)->text(), QStringLiteral("400"));
    // The JSON key stays res7 whatever the label says, so renaming a field does not break saved
    // files. The refused text is exported unchanged.
    QCOMPARE(panel.toJson().at("res7"), nlohmann::json("400"));

    nameRes(7, QString());
    QCOMPARE(panel.fields().label(7)->text(), QStringLiteral("res7"));
}

void TestRynResParamsPanel::json()
{
    RynResParamsPanel panel;
    // Export takes the raw text without checking that it is a number, so abc survives the round
    // trip below.
    panel.fields().edit(12)->setText(QStringLiteral("abc"));
    const nlohmann::json json = panel.toJson();
    QCOMPARE(int(json.size()), 30);
    QCOMPARE(json.at("res12"), nlohmann::json("abc"));
    QCOMPARE(json.at("res29"), nlohmann::json("0.00"));
    QStringList order;
    for (const auto &member : json.items()) {
        QVERIFY(member.value().is_string());
        order << QString::fromStdString(member.key());
    }
    // nlohmann::json sorts object keys as text, so res10 comes before res2.
    QCOMPARE(order.mid(0, 4), (QStringList{"res0", "res1", "res10", "res11"}));

    nlohmann::json file = json;
    // A missing key and a number instead of a string both blank their field; only string values
    // are taken over.
    file.erase("res3");
    file["res4"] = 2;
    file["res5"] = "-1.5";
    panel.fromJson(file);
    QCOMPARE(panel.fields().edit(12)->text(), QStringLiteral("abc"));
    QCOMPARE(panel.fields().edit(3)->text(), QString());
    QCOMPARE(panel.fields().edit(4)->text(), QString());
    QCOMPARE(panel.fields().edit(5)->text(), QStringLiteral("-1.5"));

    // A document that is not an object clears the whole form instead of leaving the old texts in
    // place.
    panel.fromJson(nlohmann::json(5));
    for (int i = 0; i < 30; ++i) {
        QCOMPARE(panel.fields().edit(i)->text(), QString());
    }
    QCOMPARE(m_fc.sim.receivedCount(kRes), 0);
}

void TestRynResParamsPanel::vehicleBinding()
{
    nameRes(7, QStringLiteral("偏置"));
    RynResParamsPanel panel;
    // A null vehicle does not unbind the panel: it keeps the one it had.
    emit vehicleMgr()->activeVehicleChanged(nullptr);
    QCOMPARE(panel.vehicle(), m_fc.vehicle);

    const auto remote = VehicleController::createRemote(QStringLiteral("RC-3"), oskApp()->appCtrler());
    // With the remote vehicle bound, read and write produce neither a toast nor traffic to the
    // simulated controller.
    panel.handleActiveVehicleChanged(remote);
    panel.fields().edit(0)->setText(QStringLiteral("1"));
    panel.read();
    panel.write();
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(panel.fields().label(7)->text(), QStringLiteral("偏置"));

    panel.handleActiveVehicleChanged(m_fc.vehicle);
    // Binding back replaces the typed 1 with the vehicle's known value, without a new read on the
    // link, as the zero count below confirms.
    QCOMPARE(panel.fields().edit(0)->text(), QStringLiteral("0.00"));
    QCOMPARE(panel.fields().label(7)->text(), QStringLiteral("偏置"));
    QCOMPARE(m_fc.sim.receivedCount(kRes), 0);
}

Q_DECLARE_METATYPE(SimReply)

VELMORA_APP_TEST_MAIN(TestRynResParamsPanel)
#include "tst_rynresparamspanel.moc"
