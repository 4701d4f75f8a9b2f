/*
 * Drives the two dialogs through real tool bar clicks and compares the bytes a simulated vehicle
 * gets back at the far end. One station and one vehicle serve the whole run, and they are reset
 * before each data row so that exact command counts can be compared. A row holds the typed texts,
 * the answer, and either the expected payload or the refused field with its message. The answer
 * must be armed before the button is clicked, because the checks right after the click already
 * expect a finished dialog. A last test reads the dialogs' defaults with no vehicle involved.
 */
#include "app/mainctrl/RynMainCtrlToolBar.h"
#include "app/mainctrl/RynReturnDialog.h"
#include "app/mainctrl/RynTakeOffDialog.h"

#include "tests/app/AppTestMain.h"
#include "tests/app/mainctrl/CmdBarsTestStation.h"

#include "KovWidgets/button/KovToolButton.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

using namespace CmdBarsTest;

// The take-off and return dialogs as the operator meets them: opened by the tool bar's buttons,
// with what reaches a simulated vehicle over real UDP for every answer.
class TestRynCmdParamsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void answerDecidesWhatTheVehicleGets_data();
    void answerDecidesWhatTheVehicleGets();
    void dialogsStartFromTheirDefaults();

private:
    // Owns the link side of the test; it must be open before a vehicle can join and is closed
    // last.
    Station station;
    SimVehicle *sim = nullptr;
    std::shared_ptr<VehicleController> vehicle;
};

// A failed check here makes Qt Test skip the test functions, so they use sim and vehicle without
// checking them again.
void TestRynCmdParamsDialog::initTestCase()
{
    QVERIFY(station.open());
    sim = station.join(7);
    QVERIFY(sim);
    vehicle = vehicleOf(sim);
}

// Qt Test calls this before every data row, not just once per function; the counts of exactly 1
// and 0 below depend on it.
void TestRynCmdParamsDialog::init()
{
    resetForTest({sim});
}

void TestRynCmdParamsDialog::cleanup()
{
    cleanupTest();
}

void TestRynCmdParamsDialog::cleanupTestCase()
{
    // The shared reference is given up before the station closes, so this object does not keep the
    // controller alive beyond that.
    vehicle.reset();
    station.close();
}

void TestRynCmdParamsDialog::answerDecidesWhatTheVehicleGets_data()
{
    QTest::addColumn<bool>("returnHome");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QByteArray>("payload"); // empty: nothing may reach the vehicle
    // Counts the dialog's fields from 0: height and speed for take-off; latitude, longitude and
    // height for return.
    QTest::addColumn<int>("refusedField");   // -1: none
    QTest::addColumn<QString>("message");

    const QString heightMsg = QStringLiteral("起飞高度须为0-65535之间的整数");
    const QString speedMsg = QStringLiteral("起飞速度须为0-255之间的整数");
    const QString latMsg = QStringLiteral("纬度须为-90至90之间的数字");
    const QString lonMsg = QStringLiteral("经度须为-180至180之间的数字");
    const QString altMsg = QStringLiteral("高度须为-3276.8至3276.7之间的数字");
    const QString pointMsg = QStringLiteral("请输入返航点的经纬度");

    // No texts means the fields keep what the dialog opened with, so this payload must match the
    // defaults checked in dialogsStartFromTheirDefaults().
    QTest::newRow("take-off untouched: 5 m at 1 m/s")
        << false << QStringList() << true << takeOffPayload(5, 1) << -1 << QString();
    QTest::newRow("take-off at the top of both ranges")
        << false << QStringList{"65535", "255"} << true << takeOffPayload(65535, 255) << -1 << QString();
    QTest::newRow("take-off height 0") << false << QStringList{"0", "2"} << true << takeOffPayload(0, 2) << -1
                                       << QString();
    QTest::newRow("take-off height above 16 bits")
        << false << QStringList{"65536", "1"} << true << QByteArray() << 0 << heightMsg;
    QTest::newRow("take-off negative height")
        << false << QStringList{"-5", "1"} << true << QByteArray() << 0 << heightMsg;
    QTest::newRow("take-off height not a number")
        << false << QStringList{"abc", "1"} << true << QByteArray() << 0 << heightMsg;
    QTest::newRow("take-off fractional height")
        << false << QStringList{"5.5", "1"} << true << QByteArray() << 0 << heightMsg;
    QTest::newRow("take-off empty height") << false << QStringList{"", "1"} << true << QByteArray() << 0 << heightMsg;
    QTest::newRow("take-off speed above 8 bits")
        << false << QStringList{"5", "256"} << true << QByteArray() << 1 << speedMsg;
    QTest::newRow("take-off negative speed")
        << false << QStringList{"5", "-1"} << true << QByteArray() << 1 << speedMsg;
    // The speed is a single blank here, which is refused just like an empty field.
    QTest::newRow("take-off empty speed") << false << QStringList{"5", " "} << true << QByteArray() << 1 << speedMsg;
    // Both texts are valid, so only the cancelled answer can be what keeps the command from going
    // out.
    QTest::newRow("take-off cancelled") << false << QStringList{"30", "2"} << false << QByteArray() << -1 << QString();

    // Degrees travel as integers scaled by 10^7, low byte first: 30.5123456 becomes 305123456, or
    // 0x122fd080, sent as 80d02f12. The height 120.5 m becomes 1205 decimetres, sent as b504.
    QTest::newRow("return to a typed point") << true << QStringList{"30.5123456", "114.3", "120.5"} << true
                                             << QByteArray::fromHex("80d02f12c0cb2044b5040000") << -1 << QString();
    // Negative values go out in two's complement: -12.5 m is -125 decimetres, sent as 83ff.
    QTest::newRow("return south and west, below home")
        << true << QStringList{"-33.8688", "151.2093", "-12.5"} << true
        << QByteArray::fromHex("0008d0eb48b5205a83ff0000") << -1 << QString();
    // The decimetres are taken from the typed value itself: in single precision 3276.7 and 0.7 lie
    // just below what was typed, and went out one decimetre short.
    QTest::newRow("return at the top of the height range")
        << true << QStringList{"30", "114", "3276.7"} << true << QByteArray::fromHex("00a3e1110005f343ff7f0000") << -1
        << QString();
    QTest::newRow("return at 0.7 m") << true << QStringList{"30", "114", "0.7"} << true
                                     << QByteArray::fromHex("00a3e1110005f34307000000") << -1 << QString();
    // Only the exact point (0, 0) is refused. A longitude of 0.0000001 is one unit of the scaled
    // integer, and that is enough for the point to count as typed.
    QTest::newRow("return on the equator") << true << QStringList{"0", "0.0000001", "0"} << true
                                           << QByteArray::fromHex("000000000100000000000000") << -1 << QString();
    QTest::newRow("return untouched (0, 0)") << true << QStringList() << true << QByteArray() << 0 << pointMsg;
    // A height does not make up for a missing point, and the refusal names the latitude field.
    QTest::newRow("return (0, 0) with a height")
        << true << QStringList{"0", "0", "50"} << true << QByteArray() << 0 << pointMsg;
    QTest::newRow("return latitude beyond the pole")
        << true << QStringList{"90.1", "10", "10"} << true << QByteArray() << 0 << latMsg;
    QTest::newRow("return longitude beyond 180")
        << true << QStringList{"30", "-180.5", "10"} << true << QByteArray() << 1 << lonMsg;
    QTest::newRow("return longitude not a number")
        << true << QStringList{"30", "east", "10"} << true << QByteArray() << 1 << lonMsg;
    // 3276.8 m would be 32768 decimetres, one more than a signed 16-bit value holds.
    QTest::newRow("return height beyond 16-bit decimetres")
        << true << QStringList{"30", "114", "3276.8"} << true << QByteArray() << 2 << altMsg;
    QTest::newRow("return empty latitude")
        << true << QStringList{"", "114", "10"} << true << QByteArray() << 0 << latMsg;
    QTest::newRow("return cancelled") << true << QStringList{"30", "114", "10"} << false << QByteArray() << -1
                                      << QString();
}

void TestRynCmdParamsDialog::answerDecidesWhatTheVehicleGets()
{
    QFETCH(bool, returnHome);
    QFETCH(QStringList, texts);
    QFETCH(bool, confirm);
    QFETCH(QByteArray, payload);
    QFETCH(int, refusedField);
    QFETCH(QString, message);
    const quint8 msgId = returnHome ? RynProtoMsgId::ReturnHome : RynProtoMsgId::TakeOff;

    RynMainCtrlToolBar bar(nullptr);
    auto dialog = answerDialogs(texts, confirm);
    // The spy is set up before the click so that an early response cannot be missed.
    QSignalSpy answered(vehicle.get(), respOf(msgId));
    bar.buttons().at(returnHome ? 4 : 0)->click();
    // Exactly one showing: a refusal must not open the dialog a second time.
    QCOMPARE(dialog->shown, 1);
    QCOMPARE(dialog->title, returnHome ? QStringLiteral("返航") : QStringLiteral("起飞"));
    QCOMPARE(dialog->refusedField, refusedField);
    QCOMPARE(dialog->message, message);

    if (!payload.isEmpty()) {
        QCOMPARE(dialog->result, int(QDialog::Accepted));
        QVERIFY(answered.wait(kWaitMs));
        // The count is compared as well as the payload, so a command sent twice fails even if both
        // copies are right.
        QCOMPARE(sim->receivedCount(msgId), 1);
        QCOMPARE(lastPayload(*sim, msgId), payload);
        return;
    }
    QCOMPARE(dialog->result, int(QDialog::Rejected));
    // A land goes out afterwards: had the command been sent, it would have arrived first.
    QSignalSpy landed(vehicle.get(), &VehicleController::landResp);
    // Waiting for the land response bounds the check for absence: once it is back, the two zero
    // counts below mean something without a fixed delay.
    bar.buttons().at(3)->click();
    QVERIFY(landed.wait(kWaitMs));
    QCOMPARE(sim->receivedCount(msgId), 0);
    QCOMPARE(answered.size(), 0);
}

void TestRynCmdParamsDialog::dialogsStartFromTheirDefaults()
{
    RynTakeOffDialog takeOff;
    QCOMPARE(takeOff.heightEdit()->text(), QStringLiteral("5"));
    QCOMPARE(takeOff.speedEdit()->text(), QStringLiteral("1"));
    QCOMPARE(takeOff.heightEdit()->unit(), QStringLiteral("m"));
    QCOMPARE(takeOff.speedEdit()->unit(), QStringLiteral("m/s"));
    QCOMPARE(takeOff.height(), quint16(5));
    QCOMPARE(takeOff.speed(), quint8(1));
    // The validator stops typing at the speed's digits; what still lies above 8 bits is no value.
    takeOff.speedEdit()->clear();
    // Key clicks pass through the field's validator, which setText() would bypass. The fourth
    // digit is dropped and 256 stays, one above what quint8 holds, so speed() has to give 0
    // instead of a wrapped value.
    QTest::keyClicks(takeOff.speedEdit(), QStringLiteral("2560"));
    QCOMPARE(takeOff.speedEdit()->text(), QStringLiteral("256"));
    QCOMPARE(takeOff.speed(), quint8(0));

    RynReturnDialog back;
    for (KovUnitLineEdit *edit : {back.latitudeEdit(), back.longitudeEdit(), back.altitudeEdit()})
        QCOMPARE(edit->text(), QStringLiteral("0"));
    // The dialog was never shown or run; the click alone has to set the result.
    back.cancelButton()->click();
    QCOMPARE(back.result(), int(QDialog::Rejected));
}

VELMORA_APP_TEST_MAIN(TestRynCmdParamsDialog)
#include "tst_ryncmdparamsdialog.moc"
