// The receiver of the remote vehicles' topics: which topics it recognises, which payloads become
// messages and which are dropped with a warning.
#include "VelmoraCore/cloud/OskMqttReceiver.h"

#include "tests/support/LogCapture.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {
// Preset in both output strings before parsing. It is neither empty nor one of the codes in the
// table, so a parser that cleared or partly filled its output on a mismatch would be caught.
const std::string kUntouched = "untouched";
}

// Qt Test pairs each slot with the one of the same name plus "_data" and runs the test once per
// row. The bodies that need a receiver build a new one, so a topic already warned about in one row
// starts afresh in the next.
class TestOskMqttReceiver : public QObject
{
    Q_OBJECT

private slots:
    void topicMatching_data();
    void topicMatching();
    void positionPayloads_data();
    void positionPayloads();
    void statusPayloads_data();
    void statusPayloads();
    void refusedPayloads_data();
    void refusedPayloads();
    void otherTopicsOnlyLogged();
    void impossibleOrOversizedDroppedOncePerTopic_data();
    void impossibleOrOversizedDroppedOncePerTopic();
};

void TestOskMqttReceiver::topicMatching_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<bool>("position");
    QTest::addColumn<bool>("status");
    QTest::addColumn<QByteArray>("code");

    // The code is whatever stands between "osk/notify/vehicle/" and the closing "/position" or
    // "/status".
    QTest::newRow("position of ABC123") << QByteArray("osk/notify/vehicle/ABC123/position") << true << false
                                        << QByteArray("ABC123");
    // The code may itself hold a slash: "A/B" comes back whole, so cutting the topic at its
    // slashes and taking one piece would break this row.
    QTest::newRow("status of a code with a slash")
        << QByteArray("osk/notify/vehicle/A/B/status") << false << true << QByteArray("A/B");
    QTest::newRow("one-byte code") << QByteArray("osk/notify/vehicle/x/status") << false << true << QByteArray("x");
    // Prefix and suffix are both present with nothing between them. An empty code counts as no
    // match, not as a vehicle with an empty name.
    QTest::newRow("no code") << QByteArray("osk/notify/vehicle//position") << false << false << QByteArray();
    QTest::newRow("prefix in capitals") << QByteArray("OSK/notify/vehicle/ABC/position") << false << false
                                        << QByteArray();
    // The prefix has to start at the first byte; finding it further along the topic is not enough.
    QTest::newRow("slash before the prefix")
        << QByteArray("/osk/notify/vehicle/ABC/position") << false << false << QByteArray();
    QTest::newRow("suffix in capitals") << QByteArray("osk/notify/vehicle/ABC/Position") << false << false
                                        << QByteArray();
    QTest::newRow("own report topic") << QByteArray("/osk/monitor/vehicle/report/c1") << false << false << QByteArray();
    QTest::newRow("prefix alone") << QByteArray("osk/notify/vehicle/") << false << false << QByteArray();
}

void TestOskMqttReceiver::topicMatching()
{
    QFETCH(QByteArray, topic);
    QFETCH(bool, position);
    QFETCH(bool, status);
    QFETCH(QByteArray, code);

    // Each parser gets its own string and both run on the same topic, so a row also proves that a
    // position topic is not taken for a status one and the other way round.
    std::string positionCode = kUntouched;
    std::string statusCode = kUntouched;
    QCOMPARE(OskMqttReceiver::parsePositionTopic(topic.toStdString(), positionCode), position);
    QCOMPARE(OskMqttReceiver::parseStatusTopic(topic.toStdString(), statusCode), status);
    // The code is written on a match only.
    QCOMPARE(QByteArray::fromStdString(positionCode), position ? code : QByteArray::fromStdString(kUntouched));
    // On a mismatch the expected value is the preset, which makes the empty code column of the
    // refused rows irrelevant.
    QCOMPARE(QByteArray::fromStdString(statusCode), status ? code : QByteArray::fromStdString(kUntouched));
}

void TestOskMqttReceiver::positionPayloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("altitude");

    // A missing member is read as 0 and does not make the payload invalid.
    QTest::newRow("altitude absent") << QByteArray(R"({"latitude":30.5,"longitude":114.25})") << 30.5 << 114.25 << 0.0;
    // The JSON library keeps -30 and 114 as signed and unsigned integers, not as floating point;
    // both must still arrive as doubles.
    QTest::newRow("integers and unsigned")
        << QByteArray(R"({"latitude":-30,"longitude":114,"altitude":12})") << -30.0 << 114.0 << 12.0;
    // The string in "roll" would refuse a status payload, but a position payload never looks at
    // that member. The missing longitude and altitude become 0.
    QTest::newRow("status members ignored") << QByteArray(R"({"roll":"x","latitude":1.5})") << 1.5 << 0.0 << 0.0;
    QTest::newRow("white space around") << QByteArray(" \n{\"altitude\": 7.25}\t\n") << 0.0 << 0.0 << 7.25;
    // The altitude limits belong to the allowed range: 100000 passes here, while 100000.5 is
    // dropped in the table of impossible values.
    QTest::newRow("highest altitude") << QByteArray(R"({"altitude":100000})") << 0.0 << 0.0 << 100000.0;
    QTest::newRow("lowest altitude") << QByteArray(R"({"altitude":-10000})") << 0.0 << 0.0 << -10000.0;
}

void TestOskMqttReceiver::positionPayloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, altitude);

    OskMqttReceiver receiver;
    // The spy has to be connected before the message is handed over. Its size is checked straight
    // after the call with no event loop in between, so the signal must be emitted during the call.
    QSignalSpy spy(&receiver, &OskMqttReceiver::remoteVehicleMessageReceived);
    receiver.handleMessageArrived("osk/notify/vehicle/ABC123/position", payload.toStdString());
    QCOMPARE(spy.size(), 1);
    const auto message = spy.first().first().value<RemoteVehicleBaseMessagePtr>();
    QVERIFY(message);
    QCOMPARE(message->type(), RemoteVehicleMessageType::Position);
    QCOMPARE(message->vehicleCode, std::string("ABC123"));
    // The cast is unchecked and relies on the type comparison above: a failed QCOMPARE leaves the
    // function, so this line is reached for a position message only.
    const auto &position = static_cast<const RemoteVehiclePositionMessage &>(*message);
    QCOMPARE(position.latitude, latitude);
    QCOMPARE(position.longitude, longitude);
    QCOMPARE(position.altitude, altitude);
}

void TestOskMqttReceiver::statusPayloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<double>>("values"); // roll, pitch, yaw, speed

    // An object without members is still a message, with four zeros; a payload of no bytes is a
    // parse error instead.
    QTest::newRow("empty object") << QByteArray("{}") << QList<double>{0, 0, 0, 0};
    QTest::newRow("speed as integer 5") << QByteArray(R"({"speed":5})") << QList<double>{0, 0, 0, 5};
    // The attitude is kept as float, so the values are fractions such as 1.25 and 359.75 that a
    // float holds exactly and that compare equal once widened to double. The unknown member "x" is
    // passed over.
    QTest::newRow("all four") << QByteArray(R"({"roll":1.25,"pitch":-2.5,"yaw":359.75,"speed":3.5,"x":[1]})")
                              << QList<double>{1.25, -2.5, 359.75, 3.5};
    // The limits themselves are accepted. Yaw has a wider range than roll and pitch: -360 to 360
    // against -180 to 180.
    QTest::newRow("edges of the ranges") << QByteArray(R"({"roll":-180,"pitch":180,"yaw":-360,"speed":-1000})")
                                         << QList<double>{-180, 180, -360, -1000};
}

void TestOskMqttReceiver::statusPayloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(QList<double>, values);

    OskMqttReceiver receiver;
    QSignalSpy spy(&receiver, &OskMqttReceiver::remoteVehicleMessageReceived);
    receiver.handleMessageArrived("osk/notify/vehicle/A/B/status", payload.toStdString());
    QCOMPARE(spy.size(), 1);
    const auto message = spy.first().first().value<RemoteVehicleBaseMessagePtr>();
    QCOMPARE(message->type(), RemoteVehicleMessageType::Status);
    QCOMPARE(message->vehicleCode, std::string("A/B"));
    const auto &status = static_cast<const RemoteVehicleStatusMessage &>(*message);
    // The outer parentheses are needed: without them the preprocessor would take the commas inside
    // the braces as separators of macro arguments.
    QCOMPARE((QList<double>{status.roll, status.pitch, status.yaw, status.speed}), values);
}

// The warning column holds the start of the expected log line, which names the topic; the reason
// column holds a piece of the JSON library's error text looked for in that same line.
void TestOskMqttReceiver::refusedPayloads_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("reason");

    const QByteArray status("osk/notify/vehicle/V1/status");
    const QByteArray position("osk/notify/vehicle/V1/position");
    const QString statusFailed("<OskMqttReceiver> Failed to parse status payload, topic: osk/notify/vehicle/V1/status");
    const QString positionFailed(
        "<OskMqttReceiver> Failed to parse position payload, topic: osk/notify/vehicle/V1/position");
    QTest::newRow("roll as string") << status << QByteArray(R"({"roll":"1"})") << statusFailed
                                    << "type must be number, but is string";
    // A boolean is not converted to 1 or 0, and the good pitch beside it does not save the
    // payload.
    QTest::newRow("roll as true") << status << QByteArray(R"({"pitch":1,"roll":true})") << statusFailed
                                  << "type must be number, but is boolean";
    // A null member differs from a missing one: missing gives 0, null refuses the payload.
    QTest::newRow("roll as null") << status << QByteArray(R"({"roll":null})") << statusFailed
                                  << "type must be number, but is null";
    // This is well-formed JSON, so parsing succeeds; it fails when a member is looked up, which
    // works on objects only.
    QTest::newRow("array payload") << status << QByteArray("[1,2]") << statusFailed << "cannot use value() with array";
    QTest::newRow("empty payload") << position << QByteArray() << positionFailed << "parse error";
    QTest::newRow("text after the value")
        << position << QByteArray(R"({"latitude":1} x)") << positionFailed << "parse error";
    QTest::newRow("comment") << position << QByteArray("{/* c */}") << positionFailed << "parse error";
    // The latitude is fine and the altitude is not. No message with just the good member may go
    // out.
    QTest::newRow("late bad member drops all") << position << QByteArray(R"({"latitude":1,"altitude":{}})")
                                               << positionFailed << "type must be number, but is object";
}

void TestOskMqttReceiver::refusedPayloads()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, warning);
    QFETCH(QString, reason);

    // The capture must exist before the payload is handled, or the warning would be missed.
    LogCapture log;
    OskMqttReceiver receiver;
    QSignalSpy spy(&receiver, &OskMqttReceiver::remoteVehicleMessageReceived);
    receiver.handleMessageArrived(topic.toStdString(), payload.toStdString());
    QCOMPARE(spy.size(), 0);
    const QStringList lines = log.matching(warning);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    QCOMPARE(log.count(warning, spdlog::level::warn), 1);

    // Nothing sticks: the next good payload is a message again.
    receiver.handleMessageArrived("osk/notify/vehicle/V1/status", "{}");
    // The refused payload emitted nothing, so the one signal counted here comes from the good
    // payload. For the status rows it arrives on the very topic that has just failed.
    QCOMPARE(spy.size(), 1);
}

void TestOskMqttReceiver::otherTopicsOnlyLogged()
{
    LogCapture log;
    OskMqttReceiver receiver;
    QSignalSpy spy(&receiver, &OskMqttReceiver::remoteVehicleMessageReceived);
    // The payload is deliberately not JSON: were it parsed despite the unrecognised topic, a parse
    // warning would be logged as well.
    receiver.handleMessageArrived("osk/notify/vehicle//position", "not json");
    QCOMPARE(spy.size(), 0);
    QCOMPARE(
        log.count("<OskMqttReceiver> Received message on topic: osk/notify/vehicle//position", spdlog::level::debug),
        1);
    // The whole log is counted, not just the matching lines, so the debug line above must be the
    // sole output.
    QCOMPARE(log.lines().size(), std::size_t(1));
}

// Two kinds of refusal meet here: "Dropped" for values out of range or payloads too long, and
// "Failed to parse" for what cannot be read. The test limits the number of lines for the first
// kind only.
void TestOskMqttReceiver::impossibleOrOversizedDroppedOncePerTopic_data()
{
    QTest::addColumn<QByteArray>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("warning");

    const QByteArray position("osk/notify/vehicle/V1/position");
    const QByteArray status("osk/notify/vehicle/V1/status");
    const QString positionDropped(
        "<OskMqttReceiver> Dropped position payload, topic: osk/notify/vehicle/V1/position, ");
    QTest::newRow("latitude 999") << position << QByteArray(R"({"latitude":999,"longitude":1})")
                                  << positionDropped + "latitude 999";
    // Only the beginning of the number is given, since the warning text is matched in part:
    // "latitude 1" also fits "latitude 1e+308".
    QTest::newRow("latitude 1e308") << position << QByteArray(R"({"latitude":1e308})")
                                    << positionDropped + "latitude 1";
    QTest::newRow("latitude -90.5") << position << QByteArray(R"({"latitude":-90.5})")
                                    << positionDropped + "latitude -90.5";
    // The longitude is the one out of range, but the warning lists the latitude first, and that is
    // 0 because the payload has none.
    QTest::newRow("longitude 180.001") << position << QByteArray(R"({"longitude":180.001})")
                                       << positionDropped + "latitude 0";
    // The JSON library itself refuses a number beyond double.
    QTest::newRow("altitude beyond double") << position << QByteArray(R"({"altitude":1e999})")
                                            << QStringLiteral("<OskMqttReceiver> Failed to parse position payload, "
                                                              "topic: osk/notify/vehicle/V1/position, error: ");
    // The text before the colon lists the values read; after it come the first value out of range
    // and its limits.
    QTest::newRow("altitude 1e308") << position
                                    << QByteArray(R"({"latitude":30.5,"longitude":114.25,"altitude":1e308})")
                                    << positionDropped
                                           + "latitude 30.5, longitude 114.25, altitude 1e+308: "
                                             "altitude 1e+308 outside -10000..100000";
    QTest::newRow("altitude just above")
        << position << QByteArray(R"({"altitude":100000.5})")
        << positionDropped + "latitude 0, longitude 0, altitude 100000.5: altitude 100000.5 outside -10000..100000";
    QTest::newRow("altitude just below")
        << position << QByteArray(R"({"altitude":-10000.5})")
        << positionDropped + "latitude 0, longitude 0, altitude -10000.5: altitude -10000.5 outside -10000..100000";
    const QString statusDropped("<OskMqttReceiver> Dropped status payload, topic: osk/notify/vehicle/V1/status, ");
    // Finite as doubles; as the float the attitude is kept in, 1e308 and 1e39 are infinite.
    QTest::newRow("roll 1e308") << status << QByteArray(R"({"roll":1e308,"pitch":-1e300,"yaw":1e39})")
                                << statusDropped
                                       + "roll 1e+308, pitch -1e+300, yaw 1e+39, speed 0: roll 1e+308 "
                                         "outside -180..180";
    // The logged value is -1e+300 and not an infinity, so the range is checked on the double,
    // before it is narrowed to float.
    QTest::newRow("pitch -1e300") << status << QByteArray(R"({"pitch":-1e300})")
                                  << statusDropped
                                         + "roll 0, pitch -1e+300, yaw 0, speed 0: pitch -1e+300 outside -180..180";
    QTest::newRow("yaw 1e39") << status << QByteArray(R"({"yaw":1e39})")
                              << statusDropped + "roll 0, pitch 0, yaw 1e+39, speed 0: yaw 1e+39 outside -360..360";
    QTest::newRow("roll past a half turn")
        << status << QByteArray(R"({"roll":180.5})")
        << statusDropped + "roll 180.5, pitch 0, yaw 0, speed 0: roll 180.5 outside -180..180";
    QTest::newRow("yaw past a full turn")
        << status << QByteArray(R"({"yaw":360.5})")
        << statusDropped + "roll 0, pitch 0, yaw 360.5, speed 0: yaw 360.5 outside -360..360";
    QTest::newRow("speed 1001") << status << QByteArray(R"({"speed":1001})")
                                << statusDropped + "roll 0, pitch 0, yaw 0, speed 1001: speed 1001 outside -1000..1000";
    // The padding alone is 64 * 1024 = 65536 bytes; the JSON around it adds 23, giving 65559. The
    // payload is otherwise valid with a possible latitude, so its length is the one reason to drop
    // it.
    QByteArray padded = R"({"latitude":1,"pad":")" + QByteArray(64 * 1024, 'x') + R"("})";
    QTest::newRow("over 64 KiB") << position << padded
                                 << positionDropped + QStringLiteral("payload of %1 bytes").arg(padded.size());
    // The brackets are balanced, so the depth of 65, one over the limit of 64, is what refuses it.
    // Without that limit the error would be the one about value() on an array.
    QTest::newRow("nested 65 deep") << status << QByteArray(65, '[') + QByteArray(65, ']')
                                    << QStringLiteral("<OskMqttReceiver> Failed to parse status payload, topic: "
                                                      "osk/notify/vehicle/V1/status, error: nested deeper than 64");
}

void TestOskMqttReceiver::impossibleOrOversizedDroppedOncePerTopic()
{
    QFETCH(QByteArray, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, warning);

    LogCapture log;
    OskMqttReceiver receiver;
    QSignalSpy spy(&receiver, &OskMqttReceiver::remoteVehicleMessageReceived);
    // The same payload comes three times on one topic: each must be dropped, but the warning about
    // it is due once.
    for (int i = 0; i < 3; ++i)
        receiver.handleMessageArrived(topic.toStdString(), payload.toStdString());
    QCOMPARE(spy.size(), 0);
    const QStringList lines = log.matching(warning);
    QVERIFY2(!lines.isEmpty(), qPrintable(log.texts().join(QLatin1Char('\n'))));
    // The count takes in any "Dropped" warning, not just the expected text, so a second one worded
    // differently fails too. Rows expecting "Failed to parse" need just one matching line or more.
    if (warning.contains(QLatin1String("Dropped")))
        QCOMPARE(log.count(QStringLiteral("<OskMqttReceiver> Dropped"), spdlog::level::warn), 1);

    // The edges of the globe are places.
    receiver.handleMessageArrived("osk/notify/vehicle/V1/position", R"({"latitude":-90,"longitude":-180})");
    receiver.handleMessageArrived("osk/notify/vehicle/V1/position", R"({"latitude":90,"longitude":180})");
    // The three earlier payloads emitted nothing, so both signals come from the two corner
    // positions. They also show that a topic with a dropped payload behind it still delivers good
    // ones.
    QCOMPARE(spy.size(), 2);
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOskMqttReceiver)
#include "tst_oskmqttreceiver.moc"
