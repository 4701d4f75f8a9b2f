/*
 * Drives a form that composes a vehicle code from its parts, against a local HTTP server and a
 * simulated vehicle. A reset passes through checks of the parts, a confirmation question, a POST
 * to the backend and finally a write to the vehicle, and the tests stop that chain at its
 * different stages. A read skips the backend and asks the vehicle directly. The port is picked in
 * a start hook in main, and initTestCase later starts the server on it. The tests share one
 * vehicle, which the first of them connects, so the order of the slots matters.
 */
#include "app/params/RynVehicleCodeEditPanel.h"

#include "tests/app/AppTestMain.h"
#include "tests/app/params/ParamsTestVehicle.h"

#include "KovWidgets/basic/KovComboBox.h"
#include "KovWidgets/basic/KovLineEdit.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "tests/support/TestHttpServer.h"

#include <QDate>
#include <QPushButton>

#include <nlohmann/json.hpp>

namespace {

constexpr const char *kGeneratePath = "/app/vehicle/generate-code";

// The backend stand-in; its port is chosen before the application reads its server settings.
TestHttpServer &backend()
{
    // Built on the first call, so it does not exist before main runs.
    static TestHttpServer server;
    return server;
}

// Returns a reference so that the hook in main can store the chosen port; until then it is 0.
quint16 &backendPort()
{
    static quint16 port = 0;
    return port;
}

} // namespace

class TestRynVehicleCodeEditPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    // Qt Test runs slots in the order they are declared. This one has to stay first: it needs an
    // application without a vehicle, and it starts the vehicle that the later tests use.
    void openedWithoutAVehicle();
    void buildsTheForm();
    void readShowsTheVehiclesCode();
    void resetSendsTheParts_data();
    void resetSendsTheParts();
    void refusedParts_data();
    void refusedParts();
    void resetAsksFirst();
    void resetResults_data();
    void resetResults();
    void staysWithItsVehicle();

private:
    // The generate requests the backend got, as JSON.
    QList<nlohmann::json> generateRequests() const;

    ParamsTest::Vehicle m_vehicle;
};

void TestRynVehicleCodeEditPanel::initTestCase()
{
    // By now the application already points at this port, so the server must come up on exactly
    // that one.
    QVERIFY(backend().start(backendPort()));
}

void TestRynVehicleCodeEditPanel::init()
{
    // The vehicle's params are not there until the first test has started it. For the later tests
    // a failed start is caught here, and Qt Test then skips the test body instead of letting it
    // use a null pointer.
    if (QByteArray(QTest::currentTestFunction()) != "openedWithoutAVehicle")
        QVERIFY(m_vehicle.params);
    KovMessageBox::resetTestHook();
    KovToast::resetTestRecord();
    // The server lives as long as the program, so requests from an earlier test would otherwise
    // count in the next one.
    backend().clearRequests();
}

QList<nlohmann::json> TestRynVehicleCodeEditPanel::generateRequests() const
{
    QList<nlohmann::json> bodies;
    // Exceptions are turned off in the parser, so a malformed body becomes a discarded value that
    // fails the later comparison instead of throwing through the test.
    for (const TestHttpServer::Request &request : backend().requests(QString::fromLatin1(kGeneratePath)))
        bodies.append(nlohmann::json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false));
    return bodies;
}

void TestRynVehicleCodeEditPanel::buildsTheForm()
{
    RynVehicleCodeEditPanel editor;
    QCOMPARE(editor.size(), QSize(800, 480));
    QCOMPARE(editor.property("form").toBool(), true);
    QCOMPARE(editor.supplierCodeEdit()->text(), QStringLiteral("TKVX"));
    QCOMPARE(editor.vehicleSymbolEdit()->text(), QStringLiteral("00"));
    QCOMPARE(editor.hardwareVersionEdit()->text(), QStringLiteral("V1"));
    QCOMPARE(editor.makeYearEdit()->text(), QString::number(QDate::currentDate().year()));
    QCOMPARE(editor.makeMonthCombo()->count(), 12);
    QCOMPARE(editor.makeMonthCombo()->currentData().toInt(), QDate::currentDate().month());
    const QMap<int, QString> &types = RynParamsController::getRynTypeMap();
    // The map is ordered by type number, so the last entry holds the highest one, 81. The item
    // data carries that number, which differs from the item's index.
    QCOMPARE(editor.vehicleTypeCombo()->count(), types.size());
    QCOMPARE(editor.vehicleTypeCombo()->currentIndex(), 0);
    QCOMPARE(editor.vehicleTypeCombo()->itemData(types.size() - 1).toInt(), 81);
    QVERIFY(editor.vehicleCodeEdit()->isReadOnly());
    QVERIFY(editor.vehicleCodeEdit()->text().isEmpty());
    QCOMPARE(editor.readButton()->property("btnClass").toString(), QStringLiteral("normalBtn"));
    QCOMPARE(editor.resetButton()->property("btnClass").toString(), QStringLiteral("warningBtn"));

    // The validators take whole matches only.
    editor.vehicleSymbolEdit()->clear();
    // Keys are judged one by one: 7 is taken, a is rejected, 4 is taken and 5 would be a third
    // digit, leaving 74.
    QTest::keyClicks(editor.vehicleSymbolEdit(), QStringLiteral("7a45"));
    QCOMPARE(editor.vehicleSymbolEdit()->text(), QStringLiteral("74"));
    editor.hardwareVersionEdit()->clear();
    // The dash is rejected and x would be a third character, leaving v2. Lower case is kept.
    QTest::keyClicks(editor.hardwareVersionEdit(), QStringLiteral("v-2x"));
    QCOMPARE(editor.hardwareVersionEdit()->text(), QStringLiteral("v2"));
}

void TestRynVehicleCodeEditPanel::openedWithoutAVehicle()
{
    // Runs first: the editor opens before any vehicle is there, and stays unbound after one
    // has connected.
    RynVehicleCodeEditPanel editor;
    // The vehicle connects after the editor was built, which is the order under test: the editor
    // must not pick it up by itself.
    QVERIFY(m_vehicle.start());
    for (QPushButton *button : {editor.readButton(), editor.resetButton()}) {
        KovToast::resetTestRecord();
        // A yes is queued so that a reset that got past the vehicle check would run on to the
        // backend, where the request count below would reveal it.
        KovMessageBox::queueTestAnswer(1);
        button->click();
        QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));
    }
    // The count runs from the vehicle's start and one code message is tolerated; a second one
    // would mean a button got through. Proving an absence takes the full 300 ms.
    QVERIFY(!QTest::qWaitFor([this] { return m_vehicle.sim.receivedCount(RynProtoMsgId::VehicleCode) > 1; }, 300));
    QCOMPARE(backend().requestCount(QString::fromLatin1(kGeneratePath)), 0);
}

void TestRynVehicleCodeEditPanel::readShowsTheVehiclesCode()
{
    RynVehicleCodeEditPanel editor;
    // A code made up of zeros is a value like any other and must be shown, not treated as missing.
    m_vehicle.store->setReadPayload(RynProtoMsgId::VehicleCode, "00000000000000000000");
    editor.readButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(editor.vehicleCodeEdit()->text(), QStringLiteral("00000000000000000000"),
                              ParamsTest::kWaitMs);
    QCOMPARE(KovToast::lastText(), QStringLiteral("读取设备序列号: 指令已执行(0)"));

    // A read the station makes by itself is shown the same way.
    m_vehicle.store->setReadPayload(RynProtoMsgId::VehicleCode, "VLM-0000000000000042");
    m_vehicle.params->readVehicleCode();
    QTRY_COMPARE_WITH_TIMEOUT(editor.vehicleCodeEdit()->text(), QStringLiteral("VLM-0000000000000042"),
                              ParamsTest::kWaitMs);

    // An answer of the wrong size leaves the field as it was.
    for (int i = 0; i <= RynParamsController::kMaxResendCount; ++i)
        m_vehicle.sim.pushReply(RynProtoMsgId::VehicleCode, SimReply::wrongLength(5));
    editor.readButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), QStringLiteral("读取设备序列号: 目标长度错误(-2001)"),
                              ParamsTest::kWaitMs);
    // The 20-character code from the previous read survives the five-byte answer.
    QCOMPARE(editor.vehicleCodeEdit()->text(), QStringLiteral("VLM-0000000000000042"));
}

void TestRynVehicleCodeEditPanel::resetSendsTheParts_data()
{
    QTest::addColumn<QString>("supplier");
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("sentType");
    QTest::addColumn<QString>("sentSymbol");
    // Single digits are padded to two, so type 1 is sent as 01 and symbol 7 as 07. Supplier and
    // hardware version go out in the case they were typed in.
    QTest::newRow("one digit, type 1") << "abcd" << 1 << "7"
                                       << "v2"
                                       << "2026" << 3 << "01"
                                       << "07";
    // A year of 0 is accepted and sent as the number 0; only a blank year is refused, as
    // refusedParts shows.
    QTest::newRow("two digits, type 48") << "TKVX" << 48 << "42"
                                         << "V1"
                                         << "0" << 12 << "48"
                                         << "42";
    // The symbol 00 counts as filled in and keeps both digits.
    QTest::newRow("00, type 81") << "TKVX" << 81 << "00"
                                 << "A9"
                                 << "2031" << 1 << "81"
                                 << "00";
}

void TestRynVehicleCodeEditPanel::resetSendsTheParts()
{
    QFETCH(QString, supplier);
    QFETCH(int, typeCode);
    QFETCH(QString, symbol);
    QFETCH(QString, hardware);
    QFETCH(QString, year);
    QFETCH(int, month);
    QFETCH(QString, sentType);
    QFETCH(QString, sentSymbol);
    // This answer holds no generated code, so the reset ends after the request and the vehicle's
    // code is not rewritten by these rows.
    backend().route("POST", QString::fromLatin1(kGeneratePath), TestHttpServer::Response::json(R"({"code":40001})"));

    RynVehicleCodeEditPanel editor;
    editor.supplierCodeEdit()->setText(supplier);
    // Looked up by type number, because the index of an entry says nothing about its type. Months
    // are consecutive, so month 3 is simply index 2.
    editor.vehicleTypeCombo()->setCurrentIndex(editor.vehicleTypeCombo()->findData(typeCode));
    editor.vehicleSymbolEdit()->setText(symbol);
    editor.hardwareVersionEdit()->setText(hardware);
    editor.makeYearEdit()->setText(year);
    editor.makeMonthCombo()->setCurrentIndex(month - 1);
    KovMessageBox::queueTestAnswer(1);
    editor.resetButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(generateRequests().size(), 1, ParamsTest::kWaitMs);
    const nlohmann::json sent = generateRequests().first();
    // Symbol and type travel as strings, which keeps their leading zeros, while year and month are
    // numbers. The dumps below would differ if a field changed its JSON type.
    const nlohmann::json expected = {{"type", 1},
                                     {"supplierCode", supplier.trimmed().toStdString()},
                                     {"vehicleType", sentType.toStdString()},
                                     {"vehicleSymbol", sentSymbol.toStdString()},
                                     {"hardwareVersion", hardware.toStdString()},
                                     {"makeYear", year.toInt()},
                                     {"makeMonth", month}};
    // Both objects sort their keys, so the order in which the editor wrote them does not matter,
    // and comparing text makes a failure readable.
    QCOMPARE(QString::fromStdString(sent.dump()), QString::fromStdString(expected.dump()));
}

void TestRynVehicleCodeEditPanel::refusedParts_data()
{
    QTest::addColumn<QString>("supplier");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("toast");
    QTest::newRow("vendor of three") << "ABC"
                                     << "00"
                                     << "V1"
                                     << "2026"
                                     << "供应商代码长度必须是4";
    // Two parts are wrong here, the empty symbol and the one-character hardware version. The toast
    // names the symbol, which fixes the order of the checks.
    QTest::newRow("no designation first") << "TKVX"
                                          << ""
                                          << "V"
                                          << "2026"
                                          << "设备代号不能为空";
    QTest::newRow("hardware of one") << "TKVX"
                                     << "1"
                                     << "V"
                                     << "2026"
                                     << "固件版本长度必须为2位";
    // A single space counts as no year at all.
    QTest::newRow("no year") << "TKVX"
                             << "1"
                             << "V1"
                             << " "
                             << "出厂年份不能为空";
}

void TestRynVehicleCodeEditPanel::refusedParts()
{
    QFETCH(QString, supplier);
    QFETCH(QString, symbol);
    QFETCH(QString, hardware);
    QFETCH(QString, year);
    QFETCH(QString, toast);
    RynVehicleCodeEditPanel editor;
    editor.supplierCodeEdit()->setText(supplier);
    editor.vehicleSymbolEdit()->setText(symbol);
    editor.hardwareVersionEdit()->setText(hardware);
    editor.makeYearEdit()->setText(year);
    // With a yes waiting, a part that slipped through the checks would reach the backend instead
    // of stopping at the question.
    KovMessageBox::queueTestAnswer(1);
    editor.resetButton()->click();
    QCOMPARE(KovToast::lastText(), toast);
    // The first wrong part ends the check, so one toast appears even when a row has two.
    QCOMPARE(KovToast::shownCount(), 1);
    // Refused before the question, and nothing reached the backend.
    QCOMPARE(KovMessageBox::shownCount(), 0);
    QVERIFY(!QTest::qWaitFor([] { return backend().requestCount(QString::fromLatin1(kGeneratePath)) > 0; }, 300));
    // A refusal leaves the typed text in place for correction.
    QCOMPARE(editor.supplierCodeEdit()->text(), supplier);
}

void TestRynVehicleCodeEditPanel::resetAsksFirst()
{
    RynVehicleCodeEditPanel editor;
    // Answer 0 declines the question, where the other tests queue 1 to accept it. Declining ends
    // the reset silently: no request and no toast.
    KovMessageBox::queueTestAnswer(0);
    editor.resetButton()->click();
    QCOMPARE(KovMessageBox::lastKind(), KovMessageBox::Question);
    QCOMPARE(KovMessageBox::lastTitle(), QStringLiteral("提示"));
    QVERIFY(!QTest::qWaitFor([] { return backend().requestCount(QString::fromLatin1(kGeneratePath)) > 0; }, 300));
    QCOMPARE(KovToast::shownCount(), 0);
}

void TestRynVehicleCodeEditPanel::resetResults_data()
{
    QTest::addColumn<QByteArray>("backendAnswer");
    QTest::addColumn<bool>("vehicleRefuses");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("shown"); // the code field afterwards; "<old>": unchanged

    // The result is read from the code member inside the JSON body, and the new vehicle code from
    // data.code.
    const QByteArray generated = R"({"code":200,"data":{"code":"VLM-NEW-000000000099"}})";
    QTest::newRow("written") << generated << false << "重置设备序列号: 指令已执行(0)"
                             << "VLM-NEW-000000000099";
    // The backend delivered a code, but the vehicle did not take it. The field must keep the old
    // text, because it shows what the vehicle holds and not what was generated.
    QTest::newRow("vehicle refuses") << generated << true << "重置设备序列号: 指令拒绝(6)"
                                     << "<old>";
    QTest::newRow("backend fails") << QByteArray(R"({"code":500})") << false << "生成设备序列号失败(500),请稍后重试"
                                   << "<old>";
    // Success from the backend without a code is still a failure, so this toast reports 200 as the
    // failing result.
    QTest::newRow("no code in the answer")
        << QByteArray(R"({"code":200,"data":{}})") << false << "生成设备序列号失败(200),请稍后重试"
        << "<old>";
}

void TestRynVehicleCodeEditPanel::resetResults()
{
    QFETCH(QByteArray, backendAnswer);
    QFETCH(bool, vehicleRefuses);
    QFETCH(QString, toast);
    QFETCH(QString, shown);
    backend().route("POST", QString::fromLatin1(kGeneratePath), TestHttpServer::Response::json(backendAnswer));
    // A scripted reply left over from an earlier test would be used up by this write and change
    // its result.
    m_vehicle.sim.clearScript();
    if (vehicleRefuses)
        m_vehicle.sim.pushReply(RynProtoMsgId::VehicleCode, SimReply::ack(6));

    RynVehicleCodeEditPanel editor;
    editor.vehicleCodeEdit()->setText(QStringLiteral("old"));
    KovMessageBox::queueTestAnswer(1);
    editor.resetButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(KovToast::lastText(), toast, ParamsTest::kWaitMs);
    QCOMPARE(editor.vehicleCodeEdit()->text(), shown == "<old>" ? QStringLiteral("old") : shown);
    // The backend step and the vehicle step together give one toast, so a generated code is not
    // announced before the write has finished.
    QCOMPARE(KovToast::shownCount(), 1);
    m_vehicle.sim.clearScript();
}

void TestRynVehicleCodeEditPanel::staysWithItsVehicle()
{
    RynVehicleCodeEditPanel editor;
    const auto remote = VehicleController::createRemote(QStringLiteral("VLM-REMOTE-000000001"), oskApp()->appCtrler());
    // The null vehicle comes first, so the editor has to take the remote one afterwards through
    // the same slot.
    editor.handleActiveVehicleChanged(nullptr);
    // A later vehicle (here a remote one, which nothing may command) takes the binding only
    // through the slot; its answers come from its own controller and never reach the link.
    const int sent = m_vehicle.sim.receivedCount(RynProtoMsgId::VehicleCode);
    editor.handleActiveVehicleChanged(remote);
    editor.readButton()->click();
    // A bound vehicle that cannot do the read answers with a result of its own, which differs from
    // the toast shown when no vehicle is bound.
    QTRY_COMPARE(KovToast::lastText(), QStringLiteral("读取设备序列号: 指令不支持(3)"));
    QCOMPARE(m_vehicle.sim.receivedCount(RynProtoMsgId::VehicleCode), sent);
}

// The backend's port is chosen before the application object reads its server settings.
int main(int argc, char *argv[])
{
    // A main written out by hand takes the place of the macro used by the other tests, because the
    // hooks have to be passed in. The /app prefix given to the first hook is also the start of
    // kGeneratePath.
    AppTest::StartHooks hooks;
    hooks.beforeStart = [] { backendPort() = AppTest::pointBackendAtFreePort(QStringLiteral("/app")); };
    // Stops the server after the tests have run, as no test does so itself.
    hooks.afterRun = [] { backend().stop(); };
    return AppTest::runAppTest<TestRynVehicleCodeEditPanel>(argc, argv, __FILE__, hooks);
}

#include "tst_rynvehiclecodeeditpanel.moc"
