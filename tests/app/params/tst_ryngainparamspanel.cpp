// The four gain panels (attitude and position, multirotor and fixed wing) are one panel; each is
// driven here against the simulated vehicle under its own group, names and texts.

#include "app/params/RynFixedPosCtrlParamsPanel.h"
#include "app/params/RynFixedStabilizeCtrlParamsPanel.h"
#include "app/params/RynPosCtrlParamsPanel.h"
#include "app/params/RynStabilizeCtrlParamsPanel.h"

#include "tests/app/AppTestMain.h"
#include "tests/app/params/ParamsFormTestStation.h"

#include "VelmoraCore/params/RynFixedPosCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynFixedStabCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynPosCtrlParamsDataItem.h"
#include "VelmoraCore/params/RynStabCtrlParamsDataItem.h"
#include "VelmoraCore/settings/OskSettings.h"

#include <QLabel>
#include <QLineEdit>

// Drives each gain form from typed text to the frame the simulated vehicle receives, and back from
// the vehicle's answer to the edits, toasts and message boxes the operator sees. Test rows carry
// the form as an int; infoOf turns it into the message id, texts and answer signals, and GainForm
// builds the matching panel. One station and one simulated vehicle serve the whole run, joined
// once at the start, and the reset before each row lets the counts of frames, toasts and boxes
// start from zero. SimReply needs the metatype because it travels in a test data column.
Q_DECLARE_METATYPE(SimReply)

using namespace ParamsFormTest;

namespace {

enum class Kind { Stabilize, FixedStabilize, Position, FixedPosition };

// What the operator and the parameter file see of each form; the group's answers are read from
// the controller's own row of it.
struct KindInfo
{
    quint8 msgId;
    QString name;
    // A toast is one of these prefixes followed by the result text, such as "指令已执行(0)".
    QString readPrefix;
    QString writePrefix;
    // Signals of the controller, with the result code as argument. Tests spy on them to wait for
    // an answer, and vehicleBinding emits them directly.
    void (RynParamsController::*readResp)(int) = nullptr;
    void (RynParamsController::*writeResp)(int) = nullptr;
};

// The brace lists fill the first four members in declaration order and leave the signal pointers
// null, so the controller's row has to be applied after the switch. Each message id used here must
// have such a row, since the pointer is used at once.
KindInfo infoOf(Kind kind)
{
    KindInfo info;
    switch (kind) {
    case Kind::Stabilize:
        info = {RynProtoMsgId::StabilizeCtrlParams, "StabilizeCtrl", "读取姿态控制参数: ", "写入姿态控制参数: "};
        break;
    case Kind::FixedStabilize:
        info = {RynProtoMsgId::FixedStabilizeCtrlParams, "FixedStabilizeCtrl",
                "读取固定翼姿态控制参数: ", "写入固定翼姿态控制参数: "};
        break;
    case Kind::Position:
        info = {RynProtoMsgId::PosCtrlParams, "PosCtrl", "读取位置控制参数: ", "写入位置控制参数: "};
        break;
    case Kind::FixedPosition:
        info = {RynProtoMsgId::FixedPosCtrlParams, "FixedPosCtrl",
                "读取固定翼位置控制参数: ", "写入固定翼位置控制参数: "};
        break;
    }
    const RynParamsController::Group *group = RynParamsController::findGroup(info.msgId);
    info.readResp = group->readResp;
    info.writeResp = group->writeResp;
    return info;
}

// A gain form of either kind.
struct GainForm
{
    // The fields pointer refers into the panel, so it can only be taken once the switch has built
    // one, and it is valid only while this form owns that panel.
    explicit GainForm(Kind kind)
    {
        switch (kind) {
        case Kind::Stabilize: panel.reset(new RynStabilizeCtrlParamsPanel); break;
        case Kind::FixedStabilize: panel.reset(new RynFixedStabilizeCtrlParamsPanel); break;
        case Kind::Position: panel.reset(new RynPosCtrlParamsPanel); break;
        case Kind::FixedPosition: panel.reset(new RynFixedPosCtrlParamsPanel); break;
        }
        fields = &panel->fields();
    }

    QLineEdit *edit(const QString &key) const { return fields->edit(key); }
    std::shared_ptr<VehicleController> vehicle() const { return panel->vehicle(); }
    // Calls the panel's handler directly, so one form changes vehicle while the manager's active
    // vehicle stays as it is.
    void bind(const std::shared_ptr<VehicleController> &v) { panel->handleActiveVehicleChanged(v); }

    std::unique_ptr<RynGainParamsPanel> panel;
    const RynParamsGridFields *fields = nullptr;
};

// The first key of the form's gain order and its last.
QString firstKey(Kind kind)
{
    // Must name the gain at index 0: the tests type into edit(0) and then look the value up in the
    // JSON under this key.
    return kind == Kind::Stabilize || kind == Kind::FixedStabilize ? QStringLiteral("rollP") : QStringLiteral("posXP");
}

// The enum goes in as an int, which needs no metatype; the tests cast it back with Kind(kind).
void addKindRows()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("multirotor attitude") << int(Kind::Stabilize);
    QTest::newRow("fixed-wing attitude") << int(Kind::FixedStabilize);
    QTest::newRow("multirotor position") << int(Kind::Position);
    QTest::newRow("fixed-wing position") << int(Kind::FixedPosition);
}

} // namespace

class TestRynGainParamsPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formLayout_data();
    void formLayout();
    void writeSendsWireValues_data();
    void writeSendsWireValues();
    void refusedWritesSendNothing_data();
    void refusedWritesSendNothing();
    void writeAnswers_data();
    void writeAnswers();
    void readAndBatchRead_data();
    void readAndBatchRead();
    void json_data();
    void json();
    void userRangesAreKeptPerForm();
    void vehicleBinding_data();
    void vehicleBinding();

private:
    // Writes and waits for the vehicle's answer; the written frame's wire values.
    QVector<qint64> writeAndWait(GainForm &form, const KindInfo &info);

    Station m_station;
    SimFlightController m_fc{7};
};

// The station has to be open before the vehicle can join. A failure here makes Qt Test skip all
// the test functions.
void TestRynGainParamsPanel::initTestCase()
{
    QVERIFY(m_station.open());
    QVERIFY(m_station.join(m_fc));
}

// The order matters. The script is reset first, so a silence or refusal left by the last test
// cannot spoil the read, and the received frames are cleared after it, so the read's own traffic
// does not count in tests that expect none.
void TestRynGainParamsPanel::init()
{
    KovMessageBox::resetTestHook();
    m_fc.resetScript();
    // The items back to what the vehicle holds, so no test sees another's writes.
    m_fc.params()->readAllParams();
    // The batch read is asynchronous; this keeps the event loop running until the last answer is
    // in.
    QTRY_VERIFY_WITH_TIMEOUT(!m_fc.params()->batchReadingParams(), kWaitMs);
    m_fc.sim.clearReceived();
    KovToast::resetTestRecord();
}

void TestRynGainParamsPanel::cleanup()
{
    // Removed here and not at the end of the test that sets it, because a failing check returns
    // from the test early while cleanup still runs.
    OskSettings::getInstance()->removeValue(QStringLiteral("ParamsRange/PosCtrl/posXP"));
}

// The spy exists before the write, so the answer cannot be missed. Any result code counts as an
// answer; if none comes within kWaitMs the vector is empty. The payload is cut into two-byte
// values, so 40 bytes give 20 gains in form order.
QVector<qint64> TestRynGainParamsPanel::writeAndWait(GainForm &form, const KindInfo &info)
{
    QSignalSpy written(m_fc.params().get(), info.writeResp);
    form.panel->write();
    if (!written.wait(kWaitMs)) {
        return {};
    }
    const QByteArray payload = m_fc.store->lastWrite(info.msgId);
    QVector<qint64> wire;
    for (int i = 0; i + 1 < payload.size(); i += 2) {
        wire << wireAt(payload, i, 2, false);
    }
    return wire;
}

void TestRynGainParamsPanel::formLayout_data()
{
    addKindRows();
}

void TestRynGainParamsPanel::formLayout()
{
    QFETCH(int, kind);
    GainForm form{Kind(kind)};
    QCOMPARE(form.panel->name(), infoOf(Kind(kind)).name);
    QCOMPARE(form.fields->count(), 20);
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(form.fields->edit(i)->placeholderText(), QStringLiteral("0.00 ~ 10.00"));
        QCOMPARE(form.fields->edit(i)->text(), QStringLiteral("0.00"));
    }
    const bool attitude = Kind(kind) == Kind::Stabilize || Kind(kind) == Kind::FixedStabilize;
    const QStringList keys = form.fields->keys();
    if (attitude) {
        // mid(8, 3) covers positions 8 to 10, so yawKf sits at 10, the position whose label is
        // checked next.
        QCOMPARE(keys.mid(8, 3), (QStringList{"yawD", "rpKf", "yawKf"}));
        QCOMPARE(form.fields->label(10)->text(), QStringLiteral("航向通道通道前馈"));
        QCOMPARE(form.fields->label(19)->text(), QStringLiteral("航向角速率通道微分"));
    } else {
        QCOMPARE(keys.mid(8, 3), (QStringList{"posZD", "posHKf", "posVKf"}));
        QCOMPARE(form.fields->label(2)->text(), QStringLiteral("高度通道增益"));
        QCOMPARE(form.fields->label(19)->text(), QStringLiteral("垂向速度通道微分"));
    }
}

void TestRynGainParamsPanel::writeSendsWireValues_data()
{
    addKindRows();
}

void TestRynGainParamsPanel::writeSendsWireValues()
{
    QFETCH(int, kind);
    const KindInfo info = infoOf(Kind(kind));
    GainForm form{Kind(kind)};
    // Gain order index, text typed, wire value at the vehicle.
    const QList<std::tuple<int, QString, qint64>> rows = {
        {0, "1.234", 123}, {1, "10", 1000}, {2, "0.005", 1}, {3, "-0.004", 0}, {10, "0", 0}, {19, "9.999", 1000},
    };
    // Fill every gain first, then lay the special rows over them; the other way round they would
    // be overwritten. Index 4 gets 1.25 and must arrive as 125, index 18 gets 4.75 and must arrive
    // as 475.
    for (int i = 0; i < 20; ++i) {
        form.fields->edit(i)->setText(QString::number((i + 1) * 0.25));
    }
    // The wire value is the typed value times 100, rounded: 1.234 gives 123, 0.005 is 0.5 and goes
    // up to 1, 9.999 gives 1000. -0.004 rounds to 0 and is accepted, although -0.01 is refused
    // below.
    for (const auto &[index, text, wire] : rows) {
        form.fields->edit(index)->setText(text);
    }
    const QVector<qint64> written = writeAndWait(form, info);
    // Also catches a missing answer, which leaves the vector empty, before at() indexes into it.
    QCOMPARE(written.size(), 20);
    QCOMPARE(KovToast::lastText(), info.writePrefix + QStringLiteral("指令已执行(0)"));
    for (const auto &[index, text, wire] : rows) {
        QCOMPARE(written.at(index), wire);
    }
    QCOMPARE(written.at(4), 125LL);
    QCOMPARE(written.at(18), 475LL);
    // The item holds the typed values, not the rounded ones.
    QCOMPARE(form.panel->toJson().at(firstKey(Kind(kind)).toStdString()), nlohmann::json("1.234"));
    // Refreshing writes the held values back into the edits with two decimals. The sign left in
    // "-0.00" shows that -0.004 was held, not the 0 that was sent.
    form.panel->refreshFromDataItem();
    QCOMPARE(form.fields->edit(0)->text(), QStringLiteral("1.23"));
    QCOMPARE(form.fields->edit(3)->text(), QStringLiteral("-0.00"));
}

void TestRynGainParamsPanel::refusedWritesSendNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    // The first two rows lie one wire step outside the range: 10.01 is 1001 against 1000, and
    // -0.01 is -1 against 0.
    QTest::newRow("attitude past 10.00") << int(Kind::Stabilize) << 0 << "10.01"
                                         << "滚转通道增益：当前 10.01，允许 0.00 ~ 10.00";
    QTest::newRow("fixed attitude below 0") << int(Kind::FixedStabilize) << 13 << "-0.01"
                                            << "航向角速率通道增益：当前 -0.01，允许 0.00 ~ 10.00";
    QTest::newRow("position empty") << int(Kind::Position) << 10 << ""
                                    << "高度通道前馈：当前 空";
    QTest::newRow("fixed position not a number") << int(Kind::FixedPosition) << 19 << "x"
                                                 << "垂向速度通道微分：当前 x，不是有效数字";
}

void TestRynGainParamsPanel::refusedWritesSendNothing()
{
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, line);
    GainForm form{Kind(kind)};
    // A second, valid edit that is never the bad one: index 1 when the bad one is 0, otherwise
    // index 0.
    form.fields->edit(0 == index ? 1 : 0)->setText(QStringLiteral("5"));
    form.fields->edit(index)->setText(text);
    form.panel->write();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QVERIFY2(KovMessageBox::lastText().contains(line), qPrintable(KovMessageBox::lastText()));
    QCOMPARE(KovToast::shownCount(), 0);
    // One bad gain stops the whole write: the valid 5 did not reach the item either, so the
    // refresh brings back 0.00.
    form.panel->refreshFromDataItem();
    QCOMPARE(form.fields->edit(0 == index ? 1 : 0)->text(), QStringLiteral("0.00"));
    QCOMPARE(m_fc.sim.receivedCount(infoOf(Kind(kind)).msgId), 0);
}

void TestRynGainParamsPanel::writeAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<SimReply>("reply");
    QTest::addColumn<QString>("result");
    QTest::newRow("attitude refused") << int(Kind::Stabilize) << SimReply::ack(6) << "指令拒绝(6)";
    // The vehicle does not send 5000; it is the result reported when no answer comes.
    QTest::newRow("fixed attitude no answer")
        << int(Kind::FixedStabilize) << SimReply::silence() << "指令执行超时(5000)";
    QTest::newRow("position no answer") << int(Kind::Position) << SimReply::silence() << "指令执行超时(5000)";
    QTest::newRow("fixed position failed") << int(Kind::FixedPosition) << SimReply::ack(4) << "指令执行失败(4)";
}

void TestRynGainParamsPanel::writeAnswers()
{
    QFETCH(int, kind);
    QFETCH(SimReply, reply);
    QFETCH(QString, result);
    const KindInfo info = infoOf(Kind(kind));
    GainForm form{Kind(kind)};
    m_fc.answerEverySend(info.msgId, reply);
    form.fields->edit(5)->setText(QStringLiteral("2.5"));
    QSignalSpy written(m_fc.params().get(), info.writeResp);
    form.panel->write();
    QVERIFY(written.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), info.writePrefix + result);
    QCOMPARE(KovToast::shownCount(), 1);
    // The answer to a write leaves the edits alone; "2.5" is not even reformatted.
    QCOMPARE(form.fields->edit(5)->text(), QStringLiteral("2.5"));
    // A refused or unanswered write is not rolled back: the item keeps the typed 2.5, so the
    // refresh shows 2.50 and not the vehicle's value.
    form.panel->refreshFromDataItem();
    QCOMPARE(form.fields->edit(5)->text(), QStringLiteral("2.50"));
}

void TestRynGainParamsPanel::readAndBatchRead_data()
{
    addKindRows();
}

void TestRynGainParamsPanel::readAndBatchRead()
{
    QFETCH(int, kind);
    const KindInfo info = infoOf(Kind(kind));
    GainForm form{Kind(kind)};
    QByteArray payload;
    for (int i = 0; i < 20; ++i) {
        // Low byte first, high byte zero: index 0 is 150 and shows 1.50, index 19 is 169 and shows
        // 1.69.
        payload.append(char(150 + i)).append('\0');
    }
    m_fc.store->setReadPayload(info.msgId, payload);

    QSignalSpy read(m_fc.params().get(), info.readResp);
    form.panel->read();
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), info.readPrefix + QStringLiteral("指令已执行(0)"));
    QCOMPARE(form.fields->edit(0)->text(), QStringLiteral("1.50"));
    QCOMPARE(form.fields->edit(19)->text(), QStringLiteral("1.69"));

    // All six groups at once: every answer refreshes its form, none says so.
    payload[0] = char(200);
    m_fc.store->setReadPayload(info.msgId, payload);
    // Text that is no number shows that a batch answer overwrites whatever is in the edit; the new
    // first byte, 200, must turn it into 2.00.
    form.fields->edit(0)->setText(QStringLiteral("abc"));
    KovToast::resetTestRecord();
    m_fc.params()->readAllParams();
    QTRY_VERIFY_WITH_TIMEOUT(!m_fc.params()->batchReadingParams(), kWaitMs);
    // One signal from the single read and one from the batch, so the missing toast is the panel's
    // doing and not a missing answer.
    QCOMPARE(read.size(), 2);
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(form.fields->edit(0)->text(), QStringLiteral("2.00"));

    // A failed single read says so and keeps the edits.
    form.fields->edit(0)->setText(QStringLiteral("7"));
    m_fc.answerEverySend(info.msgId, SimReply::silence());
    form.panel->read();
    QVERIFY(read.wait(kWaitMs));
    QCOMPARE(KovToast::lastText(), info.readPrefix + QStringLiteral("指令执行超时(5000)"));
    QCOMPARE(form.fields->edit(0)->text(), QStringLiteral("7"));
}

void TestRynGainParamsPanel::json_data()
{
    addKindRows();
}

void TestRynGainParamsPanel::json()
{
    QFETCH(int, kind);
    GainForm form{Kind(kind)};
    const QString first = firstKey(Kind(kind));
    // Export takes the text of the edits unchecked, so "abc" comes out unchanged and no write is
    // needed first.
    form.edit(first)->setText(QStringLiteral("abc"));
    const nlohmann::json json = form.panel->toJson();
    QCOMPARE(int(json.size()), 20);
    for (const QString &key : form.fields->keys()) {
        QVERIFY(json.at(key.toStdString()).is_string());
    }
    QCOMPARE(json.at(first.toStdString()), nlohmann::json("abc"));
    QCOMPARE(json.at(form.fields->keys().last().toStdString()), nlohmann::json("0.00"));

    // Three cases side by side: key 10 is missing, key 11 is a number and key 12 is a string. Only
    // the string is taken; the other two edits are emptied instead of keeping their old text, and
    // an empty gain is refused on write.
    nlohmann::json file = json;
    file.erase(form.fields->keys().at(10).toStdString());
    file[form.fields->keys().at(11).toStdString()] = 1.5;
    file[form.fields->keys().at(12).toStdString()] = "3.25";
    form.panel->fromJson(file);
    QCOMPARE(form.panel->toJson().at(first.toStdString()), nlohmann::json("abc"));
    QCOMPARE(form.fields->edit(10)->text(), QString());
    QCOMPARE(form.fields->edit(11)->text(), QString());
    QCOMPARE(form.fields->edit(12)->text(), QStringLiteral("3.25"));

    // A document that is not an object counts as one with every key missing: it empties all the
    // edits and does not throw.
    form.panel->fromJson(nlohmann::json(5));
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(form.fields->edit(i)->text(), QString());
    }
    QCOMPARE(m_fc.sim.receivedCount(infoOf(Kind(kind)).msgId), 0);
}

void TestRynGainParamsPanel::userRangesAreKeptPerForm()
{
    // The setting is keyed by form name and gain key, and its limits are wire values: 0 to 500
    // means 0.00 ~ 5.00. Both position forms have a posXP, so only the form name keeps them apart.
    OskSettings::getInstance()->setValue(QStringLiteral("ParamsRange/PosCtrl/posXP"), QVariantList{0LL, 500LL});
    GainForm multirotor{Kind::Position};
    GainForm fixedWing{Kind::FixedPosition};
    multirotor.edit(QStringLiteral("posXP"))->setText(QStringLiteral("6"));
    fixedWing.edit(QStringLiteral("posXP"))->setText(QStringLiteral("6"));
    multirotor.panel->write();
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QVERIFY(KovMessageBox::lastText().contains(QStringLiteral("水平位置X通道增益：当前 6，允许 0.00 ~ 5.00")));
    // The same 6 passes under the default range and arrives as 600. The box count stays at 1, so
    // this write raised none.
    const QVector<qint64> written = writeAndWait(fixedWing, infoOf(Kind::FixedPosition));
    QCOMPARE(KovMessageBox::shownCount(), 1);
    // value() gives 0 for an empty vector, so a missing answer fails the comparison instead of
    // indexing out of range.
    QCOMPARE(written.value(0), 600LL);
    QCOMPARE(m_fc.sim.receivedCount(RynProtoMsgId::PosCtrlParams), 0);
}

void TestRynGainParamsPanel::vehicleBinding_data()
{
    addKindRows();
}

void TestRynGainParamsPanel::vehicleBinding()
{
    QFETCH(int, kind);
    const KindInfo info = infoOf(Kind(kind));
    GainForm form{Kind(kind)};
    // No bind was needed: a new form already holds the active vehicle. The null announcement that
    // follows must not take it away.
    QCOMPARE(form.vehicle(), m_fc.vehicle);
    emit vehicleMgr()->activeVehicleChanged(nullptr);
    QCOMPARE(form.vehicle(), m_fc.vehicle);

    // A vehicle watched through the cloud is bound but never commanded.
    const auto remote = VehicleController::createRemote(QStringLiteral("RC-2"), oskApp()->appCtrler());
    form.bind(remote);
    QCOMPARE(form.vehicle(), remote);
    // 3 is within range, so the write is not stopped by the range check; the absence of toast and
    // box comes from the remote vehicle.
    form.fields->edit(0)->setText(QStringLiteral("3"));
    form.panel->read();
    form.panel->write();
    QCOMPARE(KovToast::shownCount(), 0);
    QCOMPARE(KovMessageBox::shownCount(), 0);
    // The previous vehicle's answers no longer reach the form.
    emit(m_fc.params().get()->*info.readResp)(2);
    QCOMPARE(KovToast::shownCount(), 0);

    // Binding again reloads the edits from the vehicle's items, so the typed 3 gives way to 0.00,
    // and the answers reach the form once more.
    form.bind(m_fc.vehicle);
    QCOMPARE(form.fields->edit(0)->text(), QStringLiteral("0.00"));
    emit(m_fc.params().get()->*info.readResp)(2);
    QCOMPARE(KovToast::lastText(), info.readPrefix + QStringLiteral("指令永久拒绝(2)"));
    // The answers above were emitted by hand, so the vehicle must have received no frame at all in
    // this test.
    QCOMPARE(m_fc.sim.receivedCount(info.msgId), 0);
}

// The Q_OBJECT class is defined in this source file, so the generated moc code has to be included
// after it.
VELMORA_APP_TEST_MAIN(TestRynGainParamsPanel)
#include "tst_ryngainparamspanel.moc"
