// The cloud report's JSON text: key order, number forms, raw UTF-8, and the token left out for
// the log.
#include "VelmoraCore/cloud/VehicleMessage.h"

#include <QtTest>

Q_DECLARE_METATYPE(VehicleMessage)

namespace {

VehicleMessage identity()
{
    VehicleMessage message;
    message.clientId = "mq-1";
    message.clientType = 1;
    message.vehicleId = "VC-0001";
    message.uid = "10086";
    message.token = "tk-A1";
    message.timestamp = 1717171717123;
    return message;
}

} // namespace

class TestVehicleMessage : public QObject
{
    Q_OBJECT

private slots:
    void toJson_data();
    void toJson();
};

void TestVehicleMessage::toJson_data()
{
    QTest::addColumn<VehicleMessage>("message");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<QByteArray>("json");

    VehicleMessage position = identity();
    position.messageType = "position";
    position.payload = VehiclePositionPayload{30.5, 114.25, 12};
    QTest::newRow("position, whole altitude written 12.0")
        << position << true
        << QByteArray(R"({"clientId":"mq-1","clientType":1,"messageType":"position",)"
                      R"("payload":{"altitude":12.0,"latitude":30.5,"longitude":114.25},)"
                      R"("timestamp":1717171717123,"token":"tk-A1","uid":"10086","vehicleId":"VC-0001"})");

    VehicleMessage status = identity();
    status.messageType = "status";
    status.payload = VehicleStatusPayload{double(1.23f), -0.5, 359.0};
    QTest::newRow("status from floats, shortest exact double")
        << status << true
        << QByteArray(R"({"clientId":"mq-1","clientType":1,"messageType":"status",)"
                      R"("payload":{"pitch":-0.5,"roll":1.2300000190734863,"yaw":359.0},)"
                      R"("timestamp":1717171717123,"token":"tk-A1","uid":"10086","vehicleId":"VC-0001"})");

    QTest::newRow("for the log, without the token")
        << status << false
        << QByteArray(R"({"clientId":"mq-1","clientType":1,"messageType":"status",)"
                      R"("payload":{"pitch":-0.5,"roll":1.2300000190734863,"yaw":359.0},)"
                      R"("timestamp":1717171717123,"uid":"10086","vehicleId":"VC-0001"})");

    VehicleMessage fresh;
    fresh.vehicleId = "无人机-7\"";
    QTest::newRow("no identity, non-ASCII raw, empty payload null")
        << fresh << true
        << QByteArray(R"({"clientId":"","clientType":0,"messageType":"","payload":null,"timestamp":0,"token":"",)"
                      R"("uid":"","vehicleId":"无人机-7\""})");

    VehicleMessage broken = identity();
    broken.uid = std::string("u\xff", 2);
    broken.messageType = "status";
    broken.payload = VehicleStatusPayload{};
    QTest::newRow("broken UTF-8 replaced, never thrown")
        << broken << true
        << QByteArray(R"({"clientId":"mq-1","clientType":1,"messageType":"status",)"
                      R"("payload":{"pitch":0.0,"roll":0.0,"yaw":0.0},"timestamp":1717171717123,"token":"tk-A1",)"
                      R"("uid":"u�","vehicleId":"VC-0001"})");
}

void TestVehicleMessage::toJson()
{
    QFETCH(VehicleMessage, message);
    QFETCH(bool, withToken);
    QFETCH(QByteArray, json);

    QCOMPARE(QByteArray::fromStdString(message.toJson(withToken)), json);
}

QTEST_GUILESS_MAIN(TestVehicleMessage)
#include "tst_vehiclemessage.moc"
