// The simulator program as a person runs it: a real velmora-vehicle-sim process talking UDP to a
// socket of this test that plays the station.

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include "VelmoraVehicleSim/FramePayload.h"

#include <QCryptographicHash>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <optional>
#include <vector>

namespace {

// Passed to the simulator as --id. waitFrame() accepts only frames whose tx_id equals it, and the
// tests expect it back in the basic set, the vehicle code and the printed firmware line.
constexpr quint8 kVehicleId = 9;
constexpr quint8 kStationId = RynProtoRegistry::kStationId;
// Process start under the sanitizers on a loaded machine is slow; the bound only ends a hung run.
constexpr int kWaitMs = 30000;

// The station's side: one UDP socket on loopback and the simulator process aimed at it.
class SimProgram
{
public:
    // extraArgs go after the fixed options. If the bind fails the process is never started, so
    // waitFrame() finds it not running and returns empty without using up kWaitMs.
    explicit SimProgram(const QStringList &extraArgs)
    {
        // Port 0 lets the system pick a free port. The bind has to come before the start, because
        // the chosen port goes on the command line and early datagrams then queue in the socket.
        if (!m_socket.bind(QHostAddress::LocalHost, 0))
            return;
        // Only the error output is passed through to the test's own. Standard output stays
        // readable through process(), which the firmware test relies on.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VELMORA_VEHICLE_SIM_PATH),
                        QStringList{"--id", QString::number(kVehicleId), "--udp",
                                    QStringLiteral("127.0.0.1:%1").arg(m_socket.localPort()), "--heartbeat-hz", "10",
                                    "--telemetry-hz", "10"}
                            + extraArgs);
    }

    ~SimProgram()
    {
        // kill() does not wait for the end, so waitForFinished() follows; otherwise m_process
        // could be destroyed while its program is still running.
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }

    QProcess &process() { return m_process; }

    // The next frame of msgId from the vehicle; also learns where the vehicle listens.
    std::optional<_RynPFrame_t> waitFrame(quint8 msgId)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            // Datagrams are consumed in arrival order and those that don't match are dropped, not
            // kept for a later call. Waiting for BasicParams, for example, discards the heartbeats
            // and telemetry queued ahead of it, while whatever is queued behind the match stays
            // for the next call.
            while (m_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_socket.receiveDatagram();
                // Taken from each datagram before it is parsed, so any received datagram, whatever
                // its message, gives send() its destination.
                m_vehicleAddress = datagram.senderAddress();
                m_vehiclePort = quint16(datagram.senderPort());
                const QByteArray bytes = datagram.data();
                _RynPFrame_t frame;
                if (RynProtoHelper::parseRynProtoFrame(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                       uint32_t(bytes.size()), frame)
                        == RYNPROTO_PARSE_RESULT_OK
                    && frame.msg_id == msgId && frame.tx_id == kVehicleId)
                    return frame;
            }
            // Checked only after the queue is drained, so frames that arrived before the program
            // ended are still looked at.
            if (m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            // Short slices bring the loop back regularly to the deadline and the process state,
            // even when nothing arrives.
            m_socket.waitForReadyRead(100);
        }
        return std::nullopt;
    }

    // Needs an earlier waitFrame() that received something, since until then the port is 0 and the
    // address is unset. The first frame carries sequence number 1, and after 255 the counter wraps
    // to 0. Nothing is resent: a lost datagram shows up as an empty result from the following
    // waitFrame().
    void send(quint8 msgId, const std::vector<uint8_t> &payload)
    {
        _RynPFrame_t frame;
        RynProtoHelper::packRynProtoFrame(frame, kStationId, kVehicleId, ++m_seq, msgId, payload);
        std::vector<uint8_t> bytes;
        RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
        m_socket.writeDatagram(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()), m_vehicleAddress,
                               m_vehiclePort);
    }

    // A request, then its answer.
    std::optional<_RynPFrame_t> exchange(quint8 msgId, const std::vector<uint8_t> &payload)
    {
        // The answer is matched by msgId alone, not by sequence number. A write and a read of the
        // same parameters share one id, so each answer has to be taken before the next request
        // goes out.
        send(msgId, payload);
        return waitFrame(msgId);
    }

private:
    QUdpSocket m_socket;
    QProcess m_process;
    QHostAddress m_vehicleAddress;
    quint16 m_vehiclePort = 0;
    quint8 m_seq = 0;
};

// The first flight status the program reports; none when no readable one came in time.
std::optional<_RynProtoFlightStatusData_t> firstFlightStatus(SimProgram &sim)
{
    const std::optional<_RynPFrame_t> frame = sim.waitFrame(RynProtoMsgId::TeleFlightStatus);
    _RynProtoFlightStatusData_t status;
    // The missing frame is tested first, so *frame is never dereferenced when empty. status holds
    // nothing usable until the parse succeeds.
    if (!frame || !RynProtoTeleProcesser::parseFlightStatusData(*frame, status))
        return std::nullopt;
    return status;
}

} // namespace

// Each test starts its own simulator, so parameters written or options given in one don't reach
// another. A failed check returns from the test function, and the SimProgram destructor then ends
// the process. The slots ending in _data supply the rows for the slot of the same name.
class TestVelmoraVehicleSim : public QObject
{
    Q_OBJECT

private slots:
    void parameterReadsAnswerWhatWasWritten();
    void armedChoice_data();
    void armedChoice();
    void armedAndDisarmedExcludeEachOther();
    void healthyUnlessAFaultIsAsked_data();
    void healthyUnlessAFaultIsAsked();
    void impossibleFiguresOnRequest_data();
    void impossibleFiguresOnRequest();
    void unknownFaultIsRefused();
    void vehicleCodeIsMadeFromTheId();
    void firmwareImageArrivesWholeAndIsReported();
};

void TestVelmoraVehicleSim::parameterReadsAnswerWhatWasWritten()
{
    SimProgram sim({});
    // The heartbeat is awaited for the vehicle's address; without it exchange() would have nowhere
    // to send.
    QVERIFY(sim.waitFrame(RynProtoMsgId::Heartbeat));

    // A station that reads the basic set learns the vehicle's own id from it, not 0.
    const std::optional<_RynPFrame_t> basic = sim.exchange(RynProtoMsgId::BasicParams, {});
    QVERIFY(basic);
    QCOMPARE(int(basic->len),
             RynProtoRegistry::replyLength(RynProtoMsgId::BasicParams, RynProtoRegistry::RequestForm::Read));
    QCOMPARE(int(basic->data.at(33)), int(kVehicleId));

    const int length =
        RynProtoRegistry::replyLength(RynProtoMsgId::StabilizeCtrlParams, RynProtoRegistry::RequestForm::Read);
    std::vector<uint8_t> written(std::size_t(length), 0);
    // Gives 1, 8, 15, 22 and so on, so neighbouring bytes differ and a shifted or zeroed reply
    // can't pass for the written one.
    for (int i = 0; i < length; ++i)
        written[std::size_t(i)] = uint8_t(i * 7 + 1);
    const std::optional<_RynPFrame_t> ack = sim.exchange(RynProtoMsgId::StabilizeCtrlParams, written);
    QVERIFY(ack);
    // Result 0 only says the write was accepted; the read that follows shows that the values were
    // kept.
    QCOMPARE(RynProtoHelper::parseRynProtoFrameResult(*ack), uint8_t(0));
    const std::optional<_RynPFrame_t> read = sim.exchange(RynProtoMsgId::StabilizeCtrlParams, {});
    QVERIFY(read);
    QCOMPARE(int(read->len), length);
    // The frame's data ends with the two checksum bytes.
    QCOMPARE(std::vector<uint8_t>(read->data.begin(), read->data.begin() + length), written);
}

void TestVelmoraVehicleSim::armedChoice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("armed");
    QTest::addColumn<int>("flightState");
    QTest::newRow("default: armed and flying") << QStringList() << 1 << 1;
    QTest::newRow("--armed") << QStringList{"--armed"} << 1 << 1;
    QTest::newRow("--disarmed: on the ground") << QStringList{"--disarmed"} << 0 << 0;
}

void TestVelmoraVehicleSim::armedChoice()
{
    QFETCH(QStringList, args);
    QFETCH(int, armed);
    QFETCH(int, flightState);
    SimProgram sim(args);
    const std::optional<_RynProtoFlightStatusData_t> status = firstFlightStatus(sim);
    QVERIFY(status);
    QCOMPARE(int(status->armed_state), armed);
    QCOMPARE(int(status->flight_state), flightState);
}

void TestVelmoraVehicleSim::armedAndDisarmedExcludeEachOther()
{
    SimProgram sim({"--armed", "--disarmed"});
    // The refusal is expected at startup, so no frame is awaited first. The same exit code, 2, is
    // expected for an unknown fault name.
    QVERIFY(sim.process().waitForFinished(kWaitMs));
    QCOMPARE(sim.process().exitCode(), 2);
}

void TestVelmoraVehicleSim::healthyUnlessAFaultIsAsked_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("work");
    QTest::addColumn<int>("imu");
    QTest::addColumn<int>("headingSensor");
    QTest::addColumn<int>("battery");
    QTest::newRow("default: healthy") << QStringList() << 2 << 0x27 << 0x85 << 0;
    QTest::newRow("--fault imu") << QStringList{"--fault", "imu"} << 2 << 0 << 0x85 << 0;
    // Covers both ways of naming several faults, a comma list and a repeated option, and that they
    // add up. The IMU isn't named, so it keeps its healthy 0x27.
    QTest::newRow("--fault work,heading-sensor --fault battery-low")
        << QStringList{"--fault", "work,heading-sensor", "--fault", "battery-low"} << 1 << 0x27 << 0 << 1;
}

void TestVelmoraVehicleSim::impossibleFiguresOnRequest_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<float>("voltage");
    QTest::newRow("default: a real pack") << QStringList() << 24.6f;
    // 6553.5 is 65535 tenths, and 65535 is the largest unsigned 16-bit value.
    QTest::newRow("--impossible-figures: the largest the link carries")
        << QStringList{"--impossible-figures"} << 6553.5f;
}

void TestVelmoraVehicleSim::impossibleFiguresOnRequest()
{
    QFETCH(QStringList, args);
    QFETCH(float, voltage);
    SimProgram sim(args);
    const std::optional<_RynProtoFlightStatusData_t> status = firstFlightStatus(sim);
    QVERIFY(status);
    // Copied out of the packed record: a reference into it would be misaligned.
    const float sent = status->fc_voltage;
    // QCOMPARE compares floats with a small relative tolerance, so rounding in the last digits of
    // 24.6 doesn't fail the row.
    QCOMPARE(sent, voltage);
}

void TestVelmoraVehicleSim::healthyUnlessAFaultIsAsked()
{
    QFETCH(QStringList, args);
    QFETCH(int, work);
    QFETCH(int, imu);
    QFETCH(int, headingSensor);
    QFETCH(int, battery);
    SimProgram sim(args);
    const std::optional<_RynProtoFlightStatusData_t> status = firstFlightStatus(sim);
    QVERIFY(status);
    QCOMPARE(int(status->work_state), work);
    QCOMPARE(int(status->imu_state), imu);
    QCOMPARE(int(status->heading_sensor_state), headingSensor);
    QCOMPARE(int(status->battery_state), battery);
    // From here on the expected values are the same for all rows: the requested faults must leave
    // these fields alone, takeoff_check included.
    QCOMPARE(int(status->rc_state), 1);
    QCOMPARE(int(status->position_state), 3);
    QCOMPARE(int(status->heading_state), 1);
    QCOMPARE(int(status->link_state), 1);
    QCOMPARE(int(status->takeoff_check), 0x7E); // take-off allowed, every check passed
}

void TestVelmoraVehicleSim::unknownFaultIsRefused()
{
    SimProgram sim({"--fault", "gyro"});
    QVERIFY(sim.process().waitForFinished(kWaitMs));
    QCOMPARE(sim.process().exitCode(), 2);
}

void TestVelmoraVehicleSim::vehicleCodeIsMadeFromTheId()
{
    SimProgram sim({});
    QVERIFY(sim.waitFrame(RynProtoMsgId::Heartbeat));
    const std::optional<_RynPFrame_t> code = sim.exchange(RynProtoMsgId::VehicleCode, {});
    QVERIFY(code);
    const QByteArray expected = "VSIM0000000000000009"; // vehicle 9
    QCOMPARE(payloadOf(*code), expected);
    // Kept across a reset of all parameters, as a serial number is.
    QVERIFY(sim.exchange(RynProtoMsgId::ResetAllParams, {}));
    const std::optional<_RynPFrame_t> again = sim.exchange(RynProtoMsgId::VehicleCode, {});
    QVERIFY(again);
    QCOMPARE(payloadOf(*again), expected);
}

void TestVelmoraVehicleSim::firmwareImageArrivesWholeAndIsReported()
{
    SimProgram sim({"--disarmed"});
    QVERIFY(sim.waitFrame(RynProtoMsgId::Heartbeat));
    constexpr int kPacket = 512;
    // 1636 bytes, which is three full packets and a last one of 100, so the short final packet is
    // exercised too.
    QByteArray image(3 * kPacket + 100, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 31 + 7);
    // Rounds up: (1636 + 511) / 512 = 4.
    const int packets = (int(image.size()) + kPacket - 1) / kPacket;

    // A missing answer becomes -1, which no 8-bit result can equal, so a failure message tells
    // silence from a refusal.
    const auto resultOf = [](const std::optional<_RynPFrame_t> &frame) {
        return frame ? int(RynProtoHelper::parseRynProtoFrameResult(*frame)) : -1;
    };
    QCOMPARE(resultOf(sim.exchange(RynProtoMsgId::FirmwareReset, {0xAA})), 0);
    const quint32 size = quint32(image.size());
    // Packet count in two bytes, then image size in four, low byte first: 4 becomes 04 00 and 1636
    // (0x0664) becomes 64 06 00 00.
    QCOMPARE(resultOf(sim.exchange(RynProtoMsgId::FirmwareInfo,
                                   {uint8_t(packets), uint8_t(packets >> 8), uint8_t(size), uint8_t(size >> 8),
                                    uint8_t(size >> 16), uint8_t(size >> 24)})),
             0);
    for (int index = 0; index < packets; ++index) {
        // mid() stops at the end of the image, so index 3 starts at 1536 and yields the remaining
        // 100 bytes.
        const QByteArray part = image.mid(qsizetype(index) * kPacket, kPacket);
        std::vector<uint8_t> payload(std::size_t(part.size()) + 2);
        // The packet index leads in two bytes, low byte first, which makes payloads of 514 bytes
        // and a last one of 102.
        payload[0] = uint8_t(index);
        payload[1] = uint8_t(index >> 8);
        std::copy(part.begin(), part.end(), payload.begin() + 2);
        // Each packet is acknowledged before the next is sent, and the first one refused or
        // unanswered ends the test.
        QCOMPARE(resultOf(sim.exchange(RynProtoMsgId::FirmwareData, payload)), 0);
    }
    // Nothing is sent for this one; the vehicle reports by itself after the last packet. It has to
    // arrive after that packet's own answer, because the wait for that answer would have discarded
    // it.
    const std::optional<_RynPFrame_t> final = sim.waitFrame(RynProtoMsgId::FirmwareFinalAck);
    QVERIFY(final);
    QCOMPARE(int(final->data.at(0)), 0);

    // The digest is computed here from the image that was sent, so a matching line shows that the
    // content arrived intact, not just the right number of bytes.
    const QByteArray line =
        QStringLiteral("vehicle 9: firmware received, %1 bytes in %2 packets, sha256 %3")
            .arg(image.size())
            .arg(packets)
            .arg(QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()))
            .toUtf8();
    QByteArray printed;
    // Reading empties the process buffer and the line may come in pieces, so every retry appends
    // to printed and searches the whole text. The macro also runs the event loop between tries,
    // which lets new output in.
    QTRY_VERIFY_WITH_TIMEOUT((printed += sim.process().readAllStandardOutput()).contains(line), kWaitMs);
}

// A core application without a GUI is enough: it provides the event loop and needs no display.
QTEST_GUILESS_MAIN(TestVelmoraVehicleSim)
#include "tst_velmoravehiclesim.moc"
