// velmora-vehicle-sim: runs simulated vehicles that speak the vehicle link protocol, so the station
// can be tried without hardware.
//
//   velmora-vehicle-sim --id 1,2 --udp 127.0.0.1:14550
//   velmora-vehicle-sim --id 5 --serial /dev/pts/7 --reply 0x84=ack:4 --reply 0x81=silence
//   velmora-vehicle-sim --id 3 --disarmed          (on the ground, so a firmware update may start)
//   velmora-vehicle-sim --id 4 --fault imu,battery-low
//   velmora-vehicle-sim --id 6 --impossible-figures   (figures the station must show as unknown)

#include "VelmoraVehicleSim/HealthyFlightStatus.h"
#include "VelmoraVehicleSim/SimFirmwareReceiver.h"
#include "VelmoraVehicleSim/SimImpossibleFigures.h"
#include "VelmoraVehicleSim/SimParamStore.h"
#include "VelmoraVehicleSim/SimVehicle.h"
#include "VelmoraVehicleSim/SimVehicleNfz.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/messages/RynProtoTeleProcesser.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSerialPort>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The stream is built on first use and lives to the end of the program. Messages end with
// Qt::endl, which flushes; without that they would wait in the stream's buffer.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Leaves value untouched on failure, so callers may preset a default. Base 0 also reads a leading
// 0 as octal: "010" gives 8. 256 is refused, not wrapped to 0.
bool parseByte(const QString &text, quint8 &value)
{
    bool ok = false;
    const uint number = text.trimmed().toUInt(&ok, 0); // accepts 0x.. and decimal
    if (!ok || number > 255)
        return false;
    value = quint8(number);
    return true;
}

// "0x84=ack:4", "0x81=silence", "0x01=wrong-length:40", "0x85=stray"
bool parseReply(const QString &text, quint8 &msgId, SimReply &reply)
{
    // Only the first '=' separates, so "0x84=ack:4" gives message id 0x84 and the parts "ack" and
    // "4".
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq < 0 || !parseByte(text.left(eq), msgId))
        return false;
    const QStringList parts = text.mid(eq + 1).split(QLatin1Char(':'));
    const QString kind = parts.value(0).trimmed().toLower();
    quint8 value = 0;
    // The number is optional: a plain "ack" keeps the preset 0. "ack:1:2" has three parts, matches
    // no kind and falls through to the final refusal.
    if (kind == QLatin1String("ack") && parts.size() <= 2) {
        if (parts.size() == 2 && !parseByte(parts.at(1), value))
            return false;
        reply = SimReply::ack(value);
        return true;
    }
    if (kind == QLatin1String("wrong-length") && parts.size() == 2) {
        bool ok = false;
        // Decimal only, unlike the ack value: "wrong-length:0x28" is refused. Length 0 is allowed.
        const int length = parts.at(1).toInt(&ok);
        if (!ok || length < 0 || length > 2043)
            return false;
        reply = SimReply::wrongLength(length);
        return true;
    }
    // Takes no argument, so "silence:1" is refused rather than its number ignored.
    if (kind == QLatin1String("silence") && parts.size() == 1) {
        reply = SimReply::silence();
        return true;
    }
    if (kind == QLatin1String("stray") && parts.size() == 1) {
        reply = SimReply::stray();
        return true;
    }
    return false;
}

// What a --fault name breaks in an otherwise healthy flight status.
struct Fault
{
    const char *name;
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*apply)(RynProtoFlightStatusData_t &status);
};

// Both the help text and the lookup read this table, so a new name is added here alone. Its effect
// reaches a vehicle only if main copies the changed field into the telemetry state; armed_state,
// for one, is taken from the options instead.
const Fault kFaults[] = {
    {"work", [](RynProtoFlightStatusData_t &s) { s.work_state = 1; }},
    {"imu", [](RynProtoFlightStatusData_t &s) { s.imu_state = 0; }},
    {"heading-sensor", [](RynProtoFlightStatusData_t &s) { s.heading_sensor_state = 0; }},
    {"rc", [](RynProtoFlightStatusData_t &s) { s.rc_state = 0; }},
    {"position", [](RynProtoFlightStatusData_t &s) { s.position_state = 0; }},
    {"link", [](RynProtoFlightStatusData_t &s) { s.link_state = 0; }},
    {"battery-low", [](RynProtoFlightStatusData_t &s) { s.battery_state = 1; }},
    {"battery-critical", [](RynProtoFlightStatusData_t &s) { s.battery_state = 2; }},
};

QString faultNames()
{
    QStringList names;
    for (const Fault &fault : kFaults)
        names << QString::fromLatin1(fault.name);
    return names.join(QLatin1String(", "));
}

// Matches the whole name, case included. The result points into the static table, so it stays
// valid and must not be deleted; null means an unknown name.
const Fault *findFault(const QString &name)
{
    for (const Fault &fault : kFaults) {
        if (name == QLatin1String(fault.name))
            return &fault;
    }
    return nullptr;
}

// A code per vehicle, so an operator tells simulated vehicles apart by it: "VSIM" and the id,
// 20 characters as the protocol carries them.
QByteArray vehicleCodeFor(quint8 id)
{
    // Four letters and the id padded to 16 decimal digits: id 7 gives VSIM0000000000000007.
    return QStringLiteral("VSIM%1").arg(int(id), 16, 10, QLatin1Char('0')).toLatin1();
}

// Turns a rate into a timer period, where 0 means off. The fraction is cut: 5 Hz gives 200 ms, 3
// Hz gives 333. The floor of 1 keeps a rate above 1000 from being cut to 0 and so switching the
// timer off.
int intervalMs(double hz)
{
    return hz <= 0 ? 0 : qMax(1, int(1000.0 / hz));
}

} // namespace

// Reads the options, builds and wires the vehicles, then starts them on one serial device or on a
// UDP port each, and runs the event loop. A refused option value ends the program with 2, a device
// or port that cannot be opened with 1.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-vehicle-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated vehicles for the Velmora station: heartbeats, telemetry (0x21-0x26, 0x2F) and "
                       "scripted answers to requests, over UDP or a serial device."));
    parser.addHelpOption();
    const QCommandLineOption idOption(QStringList{"i", "id"}, "Vehicle ids, comma separated or repeated (default 1).",
                                      "ids");
    const QCommandLineOption udpOption(QStringList{"u", "udp"}, "Station UDP address (default 127.0.0.1:14550).",
                                       "host:port");
    const QCommandLineOption localPortOption(
        "local-port", "First vehicle's own UDP port; the next ones count up (default: any free port).", "port");
    const QCommandLineOption serialOption(QStringList{"s", "serial"},
                                          "Serial device instead of UDP, shared by all vehicles.", "device");
    const QCommandLineOption baudOption("baud", "Serial baud rate (default 115200).", "rate", "115200");
    const QCommandLineOption heartbeatOption("heartbeat-hz", "Heartbeats per second (default 1, 0 off).", "hz", "1");
    const QCommandLineOption telemetryOption("telemetry-hz", "Telemetry rounds per second (default 5, 0 off).", "hz",
                                             "5");
    const QCommandLineOption answerOption("answer-telemetry-requests",
                                          "Answer each telemetry request (0x20) with one telemetry round.");
    const QCommandLineOption replyOption(
        "reply",
        "Answer a message id from a script, repeatable: ID=ack:N, ID=silence, ID=wrong-length:N or ID=stray "
        "(for example 0x84=ack:4). Other requests get result 0 or a read reply of the right length.",
        "rule");
    const QCommandLineOption armedOption("armed", "Report the vehicles armed and flying (the default).");
    const QCommandLineOption disarmedOption("disarmed", "Report the vehicles disarmed and on the ground.");
    const QCommandLineOption faultOption(
        "fault",
        QStringLiteral("Report a fault, repeatable or comma separated: %1. Without it the vehicles are healthy.")
            .arg(faultNames()),
        "name");
    // These are the ends of the wire ranges: 2147483647 divided by 10^7 is 214.7 degrees and by
    // 100 is 21474836 m, 65535 divided by 10 is 6553.5 V, and -32768 divided by 100 or 10 gives
    // the roll and yaw.
    const QCommandLineOption impossibleOption(
        "impossible-figures",
        "Report figures no vehicle can have, the largest the link carries: latitude 214.7, longitude -214.7, "
        "altitude 21474836 m, supply 6553.5 V, roll -327.7 and yaw -3276.8 degrees.");
    const QCommandLineOption verboseOption(QStringList{"v", "verbose"}, "Print every frame a vehicle receives.");
    parser.addOptions({idOption, udpOption, localPortOption, serialOption, baudOption, heartbeatOption, telemetryOption,
                       answerOption, replyOption, armedOption, disarmedOption, faultOption, impossibleOption,
                       verboseOption});
    // Prints the help or reports an unknown option and exits by itself, so the code below sees
    // only options declared above.
    parser.process(app);

    QList<quint8> ids;
    for (const QString &value : parser.values(idOption)) {
        // Empty parts are skipped and parseByte trims blanks, so "1,,2" and "1, 2" both give
        // vehicles 1 and 2.
        for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            quint8 id = 0;
            if (!parseByte(part, id) || id == SimVehicle::kStationId) {
                err() << "invalid vehicle id: " << part << " (0-255, not 0x81)" << Qt::endl;
                return 2;
            }
            // A repeated id is dropped, so "--id 1,1" runs one vehicle, and the order given is
            // kept; local UDP ports are handed out in that order.
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    // Reached without --id and also when its value held only commas.
    if (ids.isEmpty())
        ids.append(1);

    bool okHeartbeat = false;
    bool okTelemetry = false;
    const double heartbeatHz = parser.value(heartbeatOption).toDouble(&okHeartbeat);
    const double telemetryHz = parser.value(telemetryOption).toDouble(&okTelemetry);
    // Zero passes, since it switches the sender off; the upper limit matches the shortest period
    // intervalMs can give, 1 ms.
    if (!okHeartbeat || !okTelemetry || heartbeatHz < 0 || telemetryHz < 0 || heartbeatHz > 1000
        || telemetryHz > 1000) {
        err() << "rates must be numbers from 0 to 1000" << Qt::endl;
        return 2;
    }

    // Parsed before any vehicle exists, so a bad rule stops the program before anything is sent.
    QList<QPair<quint8, SimReply>> rules;
    for (const QString &value : parser.values(replyOption)) {
        quint8 msgId = 0;
        SimReply reply;
        if (!parseReply(value, msgId, reply)) {
            err() << "invalid --reply rule: " << value << "" << Qt::endl;
            return 2;
        }
        rules.append({msgId, reply});
    }

    // This is the only place that reads --armed: armed is the default, so the option only serves
    // to refuse a contradiction.
    if (parser.isSet(armedOption) && parser.isSet(disarmedOption)) {
        err() << "--armed and --disarmed exclude each other" << Qt::endl;
        return 2;
    }
    const bool disarmed = parser.isSet(disarmedOption);

    // Starts healthy and lets each fault overwrite its field. Faults on the same field do not add
    // up: with "battery-low,battery-critical" the later one wins and the battery state is 2.
    RynProtoFlightStatusData_t health = healthyFlightStatus();
    for (const QString &value : parser.values(faultOption)) {
        for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const Fault *fault = findFault(part.trimmed());
            if (!fault) {
                err() << "unknown fault: " << part << " (one of " << faultNames() << ")" << Qt::endl;
                return 2;
            }
            fault->apply(health);
        }
    }
    RynProtoComprehensiveStateBits_t stateBits;
    stateBits.rc_state = health.rc_state;
    stateBits.position_state = health.position_state;
    stateBits.heading_state = health.heading_state;
    stateBits.link_state = health.link_state;
    // Comes from the option, not from the health record, so faults and arming are chosen
    // independently.
    stateBits.armed_state = disarmed ? 0 : 1;
    stateBits.battery_state = health.battery_state;

    // Checked by isSet, so even naming the default UDP address next to --serial is refused.
    if (parser.isSet(serialOption) && (parser.isSet(udpOption) || parser.isSet(localPortOption))) {
        err() << "--serial cannot be combined with --udp or --local-port" << Qt::endl;
        return 2;
    }

    // Held by pointer so that a vehicle keeps its address while the vector grows; the helpers and
    // connections made below hold that address.
    std::vector<std::unique_ptr<SimVehicle>> vehicles;
    for (quint8 id : ids) {
        auto vehicle = std::make_unique<SimVehicle>(id);
        vehicle->setHeartbeatIntervalMs(intervalMs(heartbeatHz));
        vehicle->setTelemetryIntervalMs(intervalMs(telemetryHz));
        vehicle->setAnswerTelemetryRequests(parser.isSet(answerOption));
        SimTelemetryState &state = vehicle->telemetryState();
        state.stateByte = RynProtoTeleProcesser::encodeComprehensiveStateByte(stateBits);
        state.workState = health.work_state;
        state.imuState = health.imu_state;
        state.headingSensorState = health.heading_sensor_state;
        state.takeoffCheck = health.takeoff_check;
        // Goes with the cleared armed state, so the two do not contradict each other. An armed
        // vehicle keeps the flight state it was built with.
        if (disarmed)
            state.flightState = 0;
        // Set after the health fields, so these figures replace whatever the state held before.
        if (parser.isSet(impossibleOption)) {
            for (ImpossibleFigure figure : kImpossibleFigures)
                setImpossibleFigure(state, figure);
        }
        // Parameter reads answer what was last written, so the vehicle keeps its id and settings
        // across a write. Owned by the vehicle. A scripted --reply rule replaces its answer.
        auto *params = new SimParamStore(vehicle.get());
        params->setVehicleCode(vehicleCodeFor(id));
        // Owned by the vehicle; says what an update left on it, so a user can compare it with the
        // image sent (sha256sum).
        auto *firmware = new SimFirmwareReceiver(vehicle.get());
        // The receiver is also the context object, so the connection ends with it and the captured
        // pointer is not used after its deletion.
        QObject::connect(firmware, &SimFirmwareReceiver::imageReceived, firmware, [id, firmware] {
            const QByteArray image = firmware->image();
            out() << "vehicle " << int(id) << ": firmware received, " << image.size() << " bytes in "
                  << firmware->announcedPacketCount() << " packets, sha256 "
                  << QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex() << Qt::endl;
        });
        // Every vehicle gets all the rules. The handler keeps its own copy of the reply and
        // ignores the frame's content, so each request with that id is answered alike.
        for (const auto &rule : rules) {
            const SimReply reply = rule.second;
            vehicle->setReplyHandler(rule.first, [reply](const _RynPFrame_t &) { return reply; });
        }
        if (parser.isSet(verboseOption)) {
            QObject::connect(vehicle.get(), &SimVehicle::frameReceived, vehicle.get(), [id](quint8 msgId, quint8 seq) {
                out() << "vehicle " << int(id) << ": received message 0x"
                      << QString::number(msgId, 16).rightJustified(2, '0') << " seq " << int(seq) << Qt::endl;
            });
        }
        // Owned by the vehicle; says what each zone upload left on it.
        auto *zones = new SimNfzRecorder(vehicle.get());
        QObject::connect(zones, &SimNfzRecorder::uploadCompleted, zones, [id, zones] {
            // Dereferencing the optional relies on the closed set being stored before the signal
            // is sent.
            const SimNfzRecorder::Upload upload = *zones->lastUpload();
            // The first number counts the zones that arrived, the second is what the totals
            // announced, so "3 of 4" shows a lost zone. The vertex figure is the announced one,
            // not a count.
            out() << "vehicle " << int(id) << ": no-fly zones received, " << upload.zones.size() << " of "
                  << upload.zoneCount << " zones, " << upload.vertexCount << " vertices" << Qt::endl;
        });
        // Only the pointer moves; the vehicle itself stays where its helpers expect it.
        vehicles.push_back(std::move(vehicle));
    }

    // Declared outside the branch because the handlers capture it by reference and run later,
    // inside app.exec().
    QSerialPort serialPort;
    if (parser.isSet(serialOption)) {
        bool ok = false;
        const int baud = parser.value(baudOption).toInt(&ok);
        serialPort.setPortName(parser.value(serialOption));
        // Name and rate are set while the port is still closed; they take effect when it opens.
        if (!ok || baud <= 0 || !serialPort.setBaudRate(baud)) {
            err() << "invalid baud rate: " << parser.value(baudOption) << "" << Qt::endl;
            return 2;
        }
        if (!serialPort.open(QIODevice::ReadWrite)) {
            err() << "cannot open " << serialPort.portName() << ": " << serialPort.errorString() << "" << Qt::endl;
            return 1;
        }
        // The vehicles share one line, so one reader takes the bytes and hands the same piece to
        // each of them. readAll empties the port, so separate readers would leave nothing for the
        // second. A piece may begin or end in the middle of a frame.
        QObject::connect(&serialPort, &QSerialPort::readyRead, &serialPort, [&] {
            const QByteArray bytes = serialPort.readAll();
            for (auto &vehicle : vehicles)
                vehicle->feed(bytes);
        });
        for (auto &vehicle : vehicles) {
            // All vehicles write to the same port. The write is buffered and goes out as the event
            // loop runs.
            vehicle->startWithWriter([&serialPort](const QByteArray &bytes) { serialPort.write(bytes); });
            out() << "vehicle " << int(vehicle->vehicleId()) << " on serial " << serialPort.portName() << Qt::endl;
        }
    } else {
        const QString target = parser.isSet(udpOption) ? parser.value(udpOption) : QStringLiteral("127.0.0.1:14550");
        const int colon = target.lastIndexOf(QLatin1Char(':'));
        // Accepts numeric addresses only and looks up no names, so "localhost:14550" is refused by
        // the check below.
        const QHostAddress host(target.left(colon));
        bool okPort = false;
        const uint port = target.mid(colon + 1).toUInt(&okPort);
        // A colon at 0 means an empty host, -1 means none was given; port 0 cannot be a
        // destination.
        if (colon <= 0 || host.isNull() || !okPort || port == 0 || port > 65535) {
            err() << "invalid --udp address: " << target << " (expected ip:port)" << Qt::endl;
            return 2;
        }
        uint localPort = 0;
        if (parser.isSet(localPortOption)) {
            bool ok = false;
            localPort = parser.value(localPortOption).toUInt(&ok);
            // The last vehicle's port counts too: from 65534, two vehicles end at 65535 and pass,
            // three would need 65536.
            if (!ok || localPort == 0 || localPort + uint(vehicles.size()) - 1 > 65535) {
                err() << "invalid --local-port: " << parser.value(localPortOption) << "" << Qt::endl;
                return 2;
            }
        }
        for (std::size_t i = 0; i < vehicles.size(); ++i) {
            auto &vehicle = vehicles.at(i);
            // 0 lets the system pick a free port. With --local-port 14600, three vehicles take
            // 14600, 14601 and 14602.
            const quint16 own = localPort == 0 ? 0 : quint16(localPort + i);
            if (!vehicle->startUdp(host, quint16(port), own)) {
                err() << "vehicle " << int(vehicle->vehicleId()) << ": cannot bind UDP port " << own << ": "
                      << vehicle->errorString() << "" << Qt::endl;
                return 1;
            }
            // Asks the vehicle for its port, since the requested one may have been 0.
            out() << "vehicle " << int(vehicle->vehicleId()) << " on udp port " << vehicle->udpLocalPort() << " -> "
                  << target << Qt::endl;
        }
    }

    // Timers, sockets and the serial port are served only from here on, while the vehicles and the
    // port above stay alive as locals of main.
    return app.exec();
}
