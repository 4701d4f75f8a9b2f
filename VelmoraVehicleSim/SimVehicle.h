#pragma once

#include "VelmoraProtocol/messages/RynProtoTeleTypes.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

#include <functional>
#include <memory>

struct _RynPFrame_t;
class QSerialPort;
class SimRouteKeeper;
class QTimer;
class QUdpSocket;

// One scripted answer of the simulated vehicle to one request frame.
struct SimReply
{
    enum class Kind {
        Ack,         // payload: the result byte, then `payload`
        Data,        // payload: exactly `payload` (read replies carry no result byte)
        WrongLength, // `length` payload bytes, the first one 0: a success of the wrong size
        Silence,     // no answer at all
        Stray,       // an answer with the request's message id but another sequence number
    };

    Kind kind = Kind::Ack;
    quint8 result = 0;
    QByteArray payload;
    int length = 0;
    int delayMs = 0; // the answer leaves this much later

    static SimReply ack(quint8 result = 0, const QByteArray &extra = {});
    static SimReply data(const QByteArray &payload);
    static SimReply wrongLength(int length);
    static SimReply silence();
    static SimReply stray();
    SimReply after(int ms) const;
};

// What the telemetry frames report; tests and the simulator program change it as they like.
struct SimTelemetryState
{
    double homeLatitude = 30.5;
    double homeLongitude = 114.25;
    double latitude = 30.5001;
    double longitude = 114.2502;
    double altitude = 52.3; // m
    float roll = 1.5f;      // deg
    float pitch = -2.25f;   // deg
    float yaw = 90.0f;      // deg
    float pressureAltitude = 52.0f;
    quint8 flightMode = 3;
    quint8 flightState = 1;
    quint8 stateByte = 0x3F;     // rc, RTK position, heading, link, armed; battery normal
    float supplyVoltage = 24.6f; // V
    quint8 satellites = 18;
    quint16 takeoffCheck = 0x007E;
    // The flight status words of work, IMU and heading sensor state; these defaults report a
    // flight controller that failed to start and faulty sensors (healthyFlightStatus() holds the
    // words of a vehicle in good health).
    quint8 workState = 1;
    quint8 imuState = 0;
    quint8 headingSensorState = 0;
    quint32 totalFlightTime = 3600;
    quint32 currentFlightTime = 120;
    quint32 surplusFlightTime = 900;
};

// A vehicle that speaks the real frame protocol through the project's codec: it sends heartbeats
// and telemetry (0x21-0x26, 0x2F) at set rates, answers every request addressed to its id from a
// script, and records every frame it received. Runs in the thread that created it (the test's).
//
// Answers are chosen per message id, first match wins:
//   1. the replies queued with pushReply (each answers one request, in order);
//   2. the handler set with setReplyHandler (free to look at the request's payload);
//   3. the reply set with setDefaultReply;
//   4. the built-in answer (builtInReply), shaped by the protocol's reply rules: a read gets its
//      data at the rule's length, a write or a command result 0 and what the rule's reply carries
//      after it.
// A telemetry request (0x20) is never acknowledged; with setAnswerTelemetryRequests it is
// answered with one round of telemetry frames.
class SimVehicle : public QObject
{
    Q_OBJECT
public:
    using ReplyHandler = std::function<SimReply(const _RynPFrame_t &request)>;
    using Writer = std::function<void(const QByteArray &bytes)>;

    static constexpr quint8 kStationId = RynProtoRegistry::kStationId;

    explicit SimVehicle(quint8 vehicleId, QObject *parent = nullptr);
    ~SimVehicle() override;

    quint8 vehicleId() const { return m_vehicleId; }

    // Transports. Each start* replaces the previous transport; false with errorString() set.
    // UDP: datagrams go to the station's address; the vehicle's socket is bound on loopback when
    // the station is on loopback, else on every IPv4 address (localPort 0 picks a free one).
    bool startUdp(const QHostAddress &stationHost, quint16 stationPort, quint16 localPort = 0);
    quint16 udpLocalPort() const;
    bool startSerial(const QString &device, qint32 baudRate = 115200);
    // For a transport shared by several vehicles: bytes go out through writer, and whatever
    // arrives for any of them is handed to feed() of each.
    void startWithWriter(Writer writer);
    void feed(const QByteArray &bytes);
    void stop();
    QString errorString() const { return m_errorString; }

    // Periodic output; 0 switches it off. Defaults: heartbeat 1000 ms, telemetry off.
    void setHeartbeatIntervalMs(int ms);
    void setTelemetryIntervalMs(int ms);
    void setAnswerTelemetryRequests(bool on) { m_answerTelemetryRequests = on; }

    SimTelemetryState &telemetryState() { return m_state; }
    // Replaces the payload built from the state for one telemetry message id.
    void setTelemetryPayload(quint8 msgId, const QByteArray &payload);
    static QList<quint8> telemetryMsgIds();
    QByteArray telemetryPayload(quint8 msgId) const;
    // Whole telemetry records (SimVehicleTelemetry.cpp): from now on that message carries the
    // record as a vehicle puts it on the wire (scaled integers; the flight status state byte is
    // built from its six states).
    void setTelemetryRecord(const RynProtoAhrsData_t &record);
    void setTelemetryRecord(const RynProtoPosData_t &record);
    void setTelemetryRecord(const RynProtoTargetStabilizeData_t &record);
    void setTelemetryRecord(const RynProtoRCData_t &record);
    void setTelemetryRecord(const RynProtoFlightStatusData_t &record);
    void setTelemetryRecord(const RynProtoComprehensiveData_t &record);
    void setTelemetryRecord(const RynProtoResData_t &record);
    // Silences every telemetry frame (rounds and answers to requests) until resumed; heartbeats
    // and replies go on.
    void setTelemetryPaused(bool paused) { m_telemetryPaused = paused; }

    // One-off output.
    void sendHeartbeat();
    void sendTelemetryRound();
    void sendTelemetry(quint8 msgId);
    void sendFrame(quint8 msgId, quint8 seq, const QByteArray &payload, quint8 rxId = kStationId);
    void sendRaw(const QByteArray &bytes);
    static QByteArray packFrame(quint8 txId, quint8 rxId, quint8 seq, quint8 msgId, const QByteArray &payload);

    // Script.
    void pushReply(quint8 msgId, const SimReply &reply);
    void setReplyHandler(quint8 msgId, ReplyHandler handler);
    void setDefaultReply(quint8 msgId, const SimReply &reply);
    void clearScript();
    static SimReply builtInReply(const _RynPFrame_t &request);
    // The route uploaded to the vehicle and its download answers; consulted after the script.
    SimRouteKeeper &routes() { return *m_routes; }

    // Recording of the frames addressed to this vehicle, in arrival order.
    QList<std::shared_ptr<_RynPFrame_t>> receivedFrames() const { return m_received; }
    QList<std::shared_ptr<_RynPFrame_t>> receivedFrames(quint8 msgId) const;
    int receivedCount(quint8 msgId) const;
    void clearReceived() { m_received.clear(); }
    int sentFrameCount() const { return m_sentFrames; }

signals:
    void frameReceived(quint8 msgId, quint8 seq);
    void replySent(quint8 msgId, quint8 seq);

private:
    void handleFrame(const std::shared_ptr<_RynPFrame_t> &frame);
    SimReply chooseReply(const _RynPFrame_t &request);
    void sendReply(quint8 msgId, quint8 seq, const SimReply &reply);
    void writeBytes(const QByteArray &bytes);
    void resetTransport();
    quint8 nextOwnSeq();

    quint8 m_vehicleId;
    QString m_errorString;
    Writer m_writer;
    QUdpSocket *m_udpSocket = nullptr;
    QSerialPort *m_serialPort = nullptr;
    QByteArray m_rxBuffer;

    QTimer *m_heartbeatTimer = nullptr;
    QTimer *m_telemetryTimer = nullptr;
    bool m_answerTelemetryRequests = false;
    bool m_telemetryPaused = false;
    SimTelemetryState m_state;
    QHash<quint8, QByteArray> m_telemetryOverrides;
    quint8 m_ownSeq = 0;

    QHash<quint8, QQueue<SimReply>> m_pushedReplies;
    QHash<quint8, ReplyHandler> m_handlers;
    QHash<quint8, SimReply> m_defaults;

    QList<std::shared_ptr<_RynPFrame_t>> m_received;
    int m_sentFrames = 0;
    std::unique_ptr<SimRouteKeeper> m_routes;
};
