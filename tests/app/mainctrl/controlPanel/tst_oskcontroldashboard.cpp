// The control dashboard: its fixed show values and dial height, and its custom telemetry list
// following the active vehicle while the fixed values stay.
#include "tests/app/AppTestMain.h"
#include "tests/app/telemetry/TeleViewsTestSupport.h"

#include "app/mainctrl/controlPanel/OskControlDashboard.h"
#include "app/telemetry/CustomTeleDataListWidget.h"

#include "KovWidgets/basic/KovVerticalMonitorLabel.h"
#include "KovWidgets/dial/KovAircraftAttiDial.h"
#include "VelmoraCore/telemetry/CustomTeleDataListModel.h"

#include <QFile>

using namespace TeleViewsTest;

namespace {

void chooseRollCard()
{
    QFile file(CustomTeleDataListWidget::elementIdsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(R"({"elementIds":[10],"version":1})"));
}

QString cardValue(const OskControlDashboard &dashboard)
{
    const CustomTeleDataListModel *model = dashboard.customTeleDataList()->model();
    return model->rowCount() == 1 ? model->index(0).data(CustomTeleDataListModel::ValueRole).toString() : QString();
}

// The dial and the five labels as construction leaves them.
void verifyFixedValues(const OskControlDashboard &dashboard)
{
    for (KovVerticalMonitorLabel *label : {dashboard.rollLabel(), dashboard.pitchLabel(), dashboard.yawLabel()}) {
        QCOMPARE(label->value(), QVariant(20));
        QCOMPARE(label->text(), QStringLiteral("20"));
    }
    QCOMPARE(dashboard.latLabel()->value(), QVariant(89.1415926));
    QCOMPARE(dashboard.latLabel()->text(), QStringLiteral("89.1415926"));
    QCOMPARE(dashboard.lonLabel()->value(), QVariant(179.1415926));
    QCOMPARE(dashboard.lonLabel()->text(), QStringLiteral("179.1415926"));
    QCOMPARE(dashboard.attiDial()->roll(), 0.0f);
    QCOMPARE(dashboard.attiDial()->pitch(), 0.0f);
    QCOMPARE(dashboard.attiDial()->yaw(), 0.0f);
}

} // namespace

class TestOskControlDashboard : public QObject
{
    Q_OBJECT

private slots:
    void fixedValuesAndDialHeight();
    void customListFollowsActiveVehicle();
};

void TestOskControlDashboard::fixedValuesAndDialHeight()
{
    OskControlDashboard dashboard;
    QCOMPARE(dashboard.objectName(), QStringLiteral("OskControlDashboard"));
    QVERIFY(dashboard.styleSheet().contains(QStringLiteral("#OskControlDashboard")));
    verifyFixedValues(dashboard);
    for (KovVerticalMonitorLabel *label : {dashboard.rollLabel(), dashboard.latLabel()})
        QCOMPARE(label->valueLevel(), KovMonitorValueNormal);
    // Before any layout the widget is 800 wide.
    QCOMPARE(dashboard.attiDial()->height(), 788);
    dashboard.resize(400, 900);
    dashboard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dashboard));
    QCOMPARE(dashboard.attiDial()->height(), 388);
    QCOMPARE(dashboard.attiDial()->minimumHeight(), 388);
    QCOMPARE(dashboard.attiDial()->maximumHeight(), 388);
}

void TestOskControlDashboard::customListFollowsActiveVehicle()
{
    chooseRollCard();
    OskControlDashboard before;
    LoopbackVehicles vehicles;
    QVERIFY(vehicles.start(21));
    const auto first = LoopbackVehicles::waitVehicle(21);
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(before), QStringLiteral("1.50"), kWaitMs);

    OskControlDashboard after; // made while a vehicle is active: follows it at once
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(after), QStringLiteral("1.50"), kWaitMs);

    SimVehicle *second = vehicles.start(22);
    QVERIFY(second);
    second->telemetryState().roll = -7.25f;
    QVERIFY(LoopbackVehicles::waitVehicle(22));
    QTRY_COMPARE_WITH_TIMEOUT(vehicleMgr()->activeVehicle()->vehicleId(), 22, kWaitMs);
    for (OskControlDashboard *dashboard : {&before, &after}) {
        QTRY_COMPARE_WITH_TIMEOUT(cardValue(*dashboard), QStringLiteral("-7.25"), kWaitMs);
        verifyFixedValues(*dashboard);
    }
    QFile::remove(CustomTeleDataListWidget::elementIdsFilePath());
}

VELMORA_APP_TEST_MAIN(TestOskControlDashboard)

#include "tst_oskcontroldashboard.moc"
