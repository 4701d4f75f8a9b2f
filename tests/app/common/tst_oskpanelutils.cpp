/*
 * Checks how a return code and a prefix become one message, and which vehicle arguments make the
 * two guards refuse, with or without a toast. The toast counter is shared between tests, so the
 * guard tests compare against a count taken beforehand and not against fixed numbers.
 */
#include "app/common/OskPanelUtils.h"

#include "tests/app/AppTestMain.h"

#include "VelmoraCore/vehicle/VehicleController.h"

class TestOskPanelUtils : public QObject
{
    Q_OBJECT
private slots:
    void retMessage_data();
    void retMessage();
    void missingVehicleIsToldOnce();
    void commandTargets();
};

void TestOskPanelUtils::retMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("executed, no prefix") << 0 << QString() << QStringLiteral("指令已执行(0)");
    QTest::newRow("timeout with prefix") << 5000 << QStringLiteral("读取基本参数: ")
                                         << QStringLiteral("读取基本参数: 指令执行超时(5000)");
    // A code with no text of its own still gives a message: the general 执行出错 followed by the
    // number.
    QTest::newRow("code without a text") << 7 << QStringLiteral("写入基本参数: ")
                                         << QStringLiteral("写入基本参数: 执行出错(7)");
    QTest::newRow("wrong length") << -2001 << QString() << QStringLiteral("目标长度错误(-2001)");
    // The prefix is put in front as it stands, with no separator added; the colon in the rows
    // above is part of their prefix.
    QTest::newRow("out of range") << 8 << QStringLiteral("航线任务") << QStringLiteral("航线任务参数超出范围(8)");
}

void TestOskPanelUtils::retMessage()
{
    QFETCH(int, code);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    QCOMPARE(oskRetMessage(code, prefix), expected);
}

void TestOskPanelUtils::missingVehicleIsToldOnce()
{
    const int before = KovToast::shownCount();
    QVERIFY(!checkVehicleValidWithToast(nullptr));
    QCOMPARE(KovToast::shownCount(), before + 1);
    QCOMPARE(KovToast::lastText(), QStringLiteral("未连接有效飞控"));

    // A remote vehicle passes the check although this test opens no link for it.
    const auto remote = VehicleController::createRemote(QStringLiteral("R-1"), nullptr);
    QVERIFY(checkVehicleValidWithToast(remote));
    QCOMPARE(KovToast::shownCount(), before + 1);
}

void TestOskPanelUtils::commandTargets()
{
    const auto vehicle = VehicleController::createRemote(QStringLiteral("R-2"), nullptr);
    const int before = KovToast::shownCount();

    // Nothing selected to command: refused without bothering the operator.
    QVERIFY(!checkCommandVehicles({}, vehicle));
    QCOMPARE(KovToast::shownCount(), before);

    // Both conditions hold here: at least one target and an active vehicle.
    QVERIFY(checkCommandVehicles({vehicle}, vehicle));

    // No active vehicle: the vehicle check's toast, whatever the targets.
    QVERIFY(!checkCommandVehicles({vehicle}, nullptr));
    // The count was taken before all three calls, so exactly one more also shows that the accepted
    // call raised no toast.
    QCOMPARE(KovToast::shownCount(), before + 1);
}

VELMORA_APP_TEST_MAIN(TestOskPanelUtils)
#include "tst_oskpanelutils.moc"
