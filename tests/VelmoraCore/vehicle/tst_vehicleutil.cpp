/*
 * Checks the texts VehicleUtil gives for message ids, result codes and formation commands, its
 * check of a vehicle handle, and how it copies a login identity into a message. The three text
 * tests are table driven: a slot ending in _data fills the rows, and Qt Test runs the slot of the
 * same base name once for each row. A further test repeats a few lookups with translators
 * installed. The last one makes a password login against a local HTTP server and fills a message
 * from the resulting login manager, so it needs a running event loop.
 */
#include "VelmoraCore/vehicle/VehicleUtil.h"

#include "VelmoraCore/cloud/VehicleMessage.h"

#include "VelmoraAccount/OskLoginManager.h"
#include "VelmoraHttp/VelmoraHttp.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {
// Translates a single text in a single context. Any other lookup gets a null string, on which Qt
// asks the next installed translator and finally falls back to the source text, so two of these
// can be installed side by side.
class OneTextTranslator : public QTranslator
{
public:
    OneTextTranslator(const char *context, const QString &source, const QString &target)
        : m_context(context)
        , m_source(source)
        , m_target(target)
    {}
    // No catalogue is loaded, so the base class would report empty, and installTranslator()
    // returns false for an empty translator. The QVERIFY around each install relies on this
    // override.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return (m_context == context && QString::fromUtf8(source) == m_source) ? m_target : QString();
    }

private:
    // Holds a copy of the context, so the comparison in translate() is by content and not by
    // pointer.
    QByteArray m_context;
    QString m_source;
    QString m_target;
};
} // namespace

class TestVehicleUtil : public QObject
{
    Q_OBJECT

private slots:
    void cmdToText_data();
    void cmdToText();
    void oskRetToString_data();
    void oskRetToString();
    void formationCtrlCmdToText_data();
    void formationCtrlCmdToText();
    void textsFollowTheTranslation();
    void checkVehicleValid();
    void fillVehicleMessageWithAuth();
};

void TestVehicleUtil::cmdToText_data()
{
    QTest::addColumn<int>("msgId");
    QTest::addColumn<QString>("text");

    // A plain literal streamed into a QString column is decoded as UTF-8, so this source must stay
    // UTF-8 encoded.
    QTest::newRow("heartbeat") << 0x00 << "心跳包";
    QTest::newRow("basic params") << 0x01 << "基本参数";
    QTest::newRow("M attitude params") << 0x02 << "M姿态参数";
    QTest::newRow("M position params") << 0x03 << "M位置参数";
    QTest::newRow("F attitude params") << 0x04 << "F姿态参数";
    QTest::newRow("F position params") << 0x05 << "F位置参数";
    QTest::newRow("reset params") << 0x09 << "重置所有参数";
    QTest::newRow("acc calibration") << 0x0A << "加速度计校准";
    QTest::newRow("compass calibration") << 0x0B << "磁罗盘校准";
    QTest::newRow("vehicle code") << 0x0E << "无人机序列号";
    QTest::newRow("reserved params") << 0x0F << "预留参数";
    QTest::newRow("telemetry request") << 0x20 << "请求所有数据";
    QTest::newRow("ahrs") << 0x21 << "AHRS数据";
    QTest::newRow("position") << 0x22 << "位置数据";
    QTest::newRow("target attitude") << 0x23 << "期望位姿数据";
    QTest::newRow("remote control") << 0x24 << "遥控器数据";
    QTest::newRow("flight status") << 0x25 << "飞行状态数据";
    QTest::newRow("reserved data") << 0x2F << "预留数据";
    QTest::newRow("download wp basic") << 0x40 << "下载航点基本数据";
    QTest::newRow("download wp detail") << 0x41 << "下载航点详细数据";
    QTest::newRow("upload wp basic") << 0x42 << "上传航点基本数据";
    QTest::newRow("upload wp detail") << 0x43 << "上传航点详细数据";
    QTest::newRow("take-off") << 0x81 << "起飞";
    QTest::newRow("pause") << 0x82 << "暂停";
    QTest::newRow("continue") << 0x83 << "继续";
    // 132 is 0x84, the id that textsFollowTheTranslation() asks for in hex.
    QTest::newRow("land 132") << 132 << "降落";
    QTest::newRow("return home") << 0x85 << "返航";
    QTest::newRow("run route") << 0x86 << "执行航线";
    QTest::newRow("formation") << 0x87 << "编队控制";
    QTest::newRow("idle motor") << 0x89 << "怠速电机检测";
    QTest::newRow("update") << 0xA1 << "更新";
    QTest::newRow("firmware info") << 0xA2 << "更新固件信息";
    QTest::newRow("firmware data") << 0xA3 << "更新固件数据";
    // An id without a text of its own comes back as its decimal number, even when written in hex
    // here: 0x26 gives "38" and 0xA4 gives "164".
    QTest::newRow("no-fly zone 16 unnamed") << 16 << "16";
    QTest::newRow("comprehensive 0x26 unnamed") << 0x26 << "38";
    QTest::newRow("136 unnamed") << 136 << "136";
    QTest::newRow("0xA4 unnamed") << 0xA4 << "164";
    // The sign must survive: narrowing the id to an unsigned byte would give "255" instead.
    QTest::newRow("negative unnamed") << -1 << "-1";
}

void TestVehicleUtil::cmdToText()
{
    QFETCH(int, msgId);
    QTEST(VehicleUtil::cmdToText(msgId), "text");
}

void TestVehicleUtil::oskRetToString_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("0 executed") << 0 << "指令已执行";
    QTest::newRow("1 suspended") << 1 << "指令暂时挂起";
    QTest::newRow("2 permanently rejected") << 2 << "指令永久拒绝";
    QTest::newRow("3 not supported") << 3 << "指令不支持";
    QTest::newRow("4 failed") << 4 << "指令执行失败";
    QTest::newRow("5 completed") << 5 << "指令执行完成";
    QTest::newRow("6 rejected") << 6 << "指令拒绝";
    // 7 lies between codes that have texts yet gets the general error text, so a plain range check
    // from 0 to 8 would not do.
    QTest::newRow("7 has no text of its own") << 7 << "执行出错";
    QTest::newRow("8 out of range") << 8 << "参数超出范围";
    // Codes outside the small range are matched exactly: 5000 has a text while 5001 falls back,
    // and -2001 has one while -2004 falls back.
    QTest::newRow("5000 timed out") << 5000 << "指令执行超时";
    QTest::newRow("-2001 wrong length") << -2001 << "目标长度错误";
    QTest::newRow("255 an acknowledgement without result") << 255 << "执行出错";
    QTest::newRow("-1 unknown") << -1 << "执行出错";
    QTest::newRow("5001 unknown here") << 5001 << "执行出错";
    QTest::newRow("-2004 unknown here") << -2004 << "执行出错";
}

void TestVehicleUtil::oskRetToString()
{
    QFETCH(int, code);
    QTEST(VehicleUtil::oskRetToString(code), "text");
}

void TestVehicleUtil::formationCtrlCmdToText_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QString>("text");

    QTest::newRow("0 cancels") << 0 << "取消编队飞行";
    QTest::newRow("1 starts") << 1 << "编队开始";
    QTest::newRow("2 starts") << 2 << "编队开始";
    // 0 cancels, and the other values tried, up to the largest an unsigned char holds, all read as
    // a start.
    QTest::newRow("255 starts") << 255 << "编队开始";
}

void TestVehicleUtil::formationCtrlCmdToText()
{
    QFETCH(int, cmd);
    QTEST(VehicleUtil::formationCtrlCmdToText(static_cast<unsigned char>(cmd)), "text");
}

void TestVehicleUtil::textsFollowTheTranslation()
{
    // The lookup matches on context as well as text, so the texts have to be requested under
    // "QObject" for these translators to apply.
    OneTextTranslator landing("QObject", QStringLiteral("降落"), QStringLiteral("Land"));
    OneTextTranslator timeout("QObject", QStringLiteral("指令执行超时"), QStringLiteral("Timed out"));
    QVERIFY(QCoreApplication::installTranslator(&landing));
    QVERIFY(QCoreApplication::installTranslator(&timeout));
    // The rows of cmdToText() normally ask for this id earlier, with no translator installed. A
    // text cached at first use would therefore still be untranslated here.
    const QString land = VehicleUtil::cmdToText(0x84);
    const QString late = VehicleUtil::oskRetToString(5000);
    // Neither translator knows this text, so the source text has to come through.
    const QString other = VehicleUtil::cmdToText(0x81);
    QCoreApplication::removeTranslator(&timeout);
    QCoreApplication::removeTranslator(&landing);

    QCOMPARE(land, QStringLiteral("Land"));
    QCOMPARE(late, QStringLiteral("Timed out"));
    QCOMPARE(other, QStringLiteral("起飞"));
}

void TestVehicleUtil::checkVehicleValid()
{
    {
        // Each block has its own capture, so the line logged for the empty handle cannot be
        // counted in the second block.
        LogCapture capture;
        QVERIFY(!VehicleUtil::checkVehicleValid(std::shared_ptr<VehicleController>()));
        const auto lines = capture.lines();
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines.front().level, spdlog::level::info);
        QCOMPARE(QString::fromStdString(lines.front().text), QStringLiteral("vehicle is not valid"));
    }
    {
        // Only the handle is tested; the vehicle behind it is never touched.
        LogCapture capture;
        auto owner = std::make_shared<int>(0);
        // The aliasing constructor shares ownership with the int but stores the cast address. The
        // handle is non-null without a VehicleController being built, and releasing it destroys
        // just the int. Dereferencing it would be undefined behaviour.
        std::shared_ptr<VehicleController> vehicle(owner, reinterpret_cast<VehicleController *>(owner.get()));
        QVERIFY(VehicleUtil::checkVehicleValid(vehicle));
        QVERIFY(capture.lines().empty());
    }
}

void TestVehicleUtil::fillVehicleMessageWithAuth()
{
    // Declared first and so destroyed last, after the client and the login manager that talk to
    // it.
    TestHttpServer backend;
    QVERIFY(backend.start());
    backend.route(
        "POST", "/account/login",
        TestHttpServer::Response::json(
            R"({"code":200,"data":{"uid":"10086","token":"tk-Fill-1","mqttClientId":"mq-7","teamCode":"T"}})"));
    // This reply has no data, so the identity compared below can only come from the login reply.
    backend.route("GET", "/account/user-profile", TestHttpServer::Response::json(R"({"code":200})"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto http = std::make_shared<VelmoraHttp>(backend.baseUrl().toString());
    // A client that has not been started refuses calls, so this must precede the login.
    http->start();
    const auto login = std::make_shared<OskLoginManager>(http, dir.path());
    // The spy is connected before the login is requested, so the signal cannot slip past it.
    QSignalSpy loggedIn(login.get(), &OskLoginManager::passwordLoginResp);
    login->loginPassword(QStringLiteral("pilot"), QStringLiteral("pw"), VelmoraAccountEnums::Personal);
    // wait() runs the event loop and needs an emission after it begins; one made inside
    // loginPassword() would not satisfy it.
    QVERIFY(loggedIn.wait(15000));

    // The identity, and nothing else, comes from the login.
    VehicleMessage message;
    // These three are set beforehand to show that filling in the identity leaves them alone.
    message.vehicleId = "VC-1";
    message.messageType = "status";
    message.timestamp = 5;
    VehicleUtil::fillVehicleMessageWithAuth(message, login);
    QCOMPARE(message.uid, std::string("10086"));
    QCOMPARE(message.token, std::string("tk-Fill-1"));
    // The reply's mqttClientId ends up as the message's clientId.
    QCOMPARE(message.clientId, std::string("mq-7"));
    QCOMPARE(message.clientType, 1);
    QCOMPARE(message.vehicleId, std::string("VC-1"));
    QCOMPARE(message.messageType, std::string("status"));
    QCOMPARE(message.timestamp, std::int64_t(5));

    // Without a login manager the message stays as it was, its client type included.
    VehicleMessage untouched;
    // 7 differs from the 1 seen after a real fill, so writing the client type before testing for a
    // null manager would show.
    untouched.clientType = 7;
    untouched.uid = "kept";
    VehicleUtil::fillVehicleMessageWithAuth(untouched, nullptr);
    QCOMPARE(untouched.clientType, 7);
    QCOMPARE(untouched.uid, std::string("kept"));
    QCOMPARE(untouched.clientId, std::string());
    http->stop();
}

// Creates a QCoreApplication, which the translators and the event loop need, but no GUI
// application, so no display is required.
QTEST_GUILESS_MAIN(TestVehicleUtil)
#include "tst_vehicleutil.moc"
