/*
 * Bytes from the UDP socket, the serial port or an outside caller meet in feed(), which cuts
 * frames out of one receive buffer and hands those addressed to this vehicle to handleFrame. That
 * records the frame, announces it, picks an answer through chooseReply and passes it to sendReply.
 * Heartbeats, telemetry and replies leave through writeBytes and the one m_writer, which each
 * start method sets and resetTransport clears; without it output is dropped. Telemetry payloads
 * are built from m_state as scaled little-endian integers unless an override is stored for the
 * message id. Timers and delayed replies need a running event loop.
 */
#include "VelmoraVehicleSim/SimVehicle.h"
#include "VelmoraVehicleSim/FramePayload.h"
#include "VelmoraVehicleSim/SimRouteKeeper.h"

#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QDate>
#include <QDateTime>
#include <QSerialPort>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>

namespace {

// Little-endian payload writer.
class LeWriter
{
public:
    // Only the low eight bits are kept, so the wider writers can pass shifted values unmasked:
    // u16(0x1234) appends 0x34, then 0x12.
    LeWriter &u8(quint32 v)
    {
        m_bytes.append(char(v & 0xFF));
        return *this;
    }
    LeWriter &u16(quint32 v) { return u8(v).u8(v >> 8); }
    LeWriter &u32(quint32 v) { return u16(v).u16(v >> 16); }
    // Rounds to the nearest integer and keeps the low 16 bits in two's complement: -981 is 0xFC2B
    // and goes out as 2B FC. Scaled values must lie within -32768..32767, or they wrap.
    LeWriter &i16(double v) { return u16(quint32(qint32(std::lround(v)))); }
    // Degrees times 1e7 fit in 32 signed bits: 180 gives 1800000000, below the limit of
    // 2147483647.
    LeWriter &i32(double v) { return u32(quint32(qint32(std::llround(v)))); }
    LeWriter &zeros(int n)
    {
        m_bytes.append(n, '\0');
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Builds 30 bytes, fifteen 16-bit fields. The field order is the wire layout, so a field added or
// moved shifts everything after it.
QByteArray ahrsPayload(const SimTelemetryState &s)
{
    LeWriter w;
    w.i16(0).i16(0).i16(0);       // angular rates
    w.i16(0).i16(0).i16(-981);    // accelerations x0.01
    w.i16(220).i16(-35).i16(410); // magnetic field
    // Roll and pitch go out in hundredths, yaw in tenths: 1.5 becomes 150 and 90 becomes 900. A
    // yaw of 360 in hundredths would be 36000, too large for a signed 16-bit field.
    w.i16(s.roll * 100).i16(s.pitch * 100).i16(s.yaw * 10).i16(s.yaw * 10).i16(s.pressureAltitude * 10).i16(0);
    return w.bytes();
}

// Builds 60 bytes. The home position comes before the current one, and latitude before longitude
// in both.
QByteArray posPayload(const SimTelemetryState &s)
{
    LeWriter w;
    w.i32(s.homeLatitude * 1e7).i32(s.homeLongitude * 1e7).i32(s.latitude * 1e7).i32(s.longitude * 1e7);
    w.i32(s.altitude * 100);
    w.i32(0).i32(0).i32(0); // RTK north, east, up
    w.i16(0).i16(0).i16(0); // speeds
    w.i32(0).i32(0).i32(0); // fused distances
    w.i16(0).i16(0).i16(0); // fused speeds
    w.i16(s.yaw * 10);      // dual-antenna heading
    w.u8(s.satellites).u8(s.satellites);
    return w.bytes();
}

QByteArray targetPayload(const SimTelemetryState &s)
{
    LeWriter w;
    w.i32(0).i32(0).i32(s.altitude * 100);
    w.i16(0).i16(0).i16(0);
    w.i16(s.roll * 100).i16(s.pitch * 100).i16(s.yaw * 10);
    w.i16(0).i16(0).i16(0);
    w.i16(0).i16(0).i16(0);
    w.u16(500);
    return w.bytes();
}

QByteArray rcPayload()
{
    LeWriter w;
    for (int i = 0; i < 8; ++i)
        w.u16(1500);
    for (int i = 0; i < 16; ++i)
        w.u16(1100);
    return w.bytes();
}

// Builds 28 bytes. The voltage is sent in tenths, so 24.6 becomes 246.
QByteArray flightStatusPayload(const SimTelemetryState &s)
{
    LeWriter w;
    w.u8(s.flightMode).u8(s.flightState).u8(s.stateByte);
    w.u16(quint32(std::lround(s.supplyVoltage * 10)));
    w.u8(s.workState).u8(s.imuState).u8(s.headingSensorState).u8(8).u8(12); // HDOP, VDOP
    w.u16(0x0003).u8(1).u8(0); // GNSS, integrated navigation, emergency protection
    w.u32(s.totalFlightTime).u32(s.currentFlightTime).u32(s.surplusFlightTime);
    w.u16(s.takeoffCheck);
    return w.bytes();
}

// Builds 98 bytes that repeat values of the other telemetry messages from the same state, with 5
// and 10 channel words where rcPayload has 8 and 16. A scale changed in one builder has to be
// changed here too.
QByteArray comprehensivePayload(const SimTelemetryState &s)
{
    LeWriter w;
    w.i16(s.roll * 100).i16(s.pitch * 100).i16(s.yaw * 10).i16(s.pressureAltitude * 10);
    w.i32(s.latitude * 1e7).i32(s.longitude * 1e7).i32(s.altitude * 100);
    w.i32(0).i32(0).i32(0);
    w.i16(0).i16(0).i16(0);
    w.u8(s.satellites);
    w.i32(0).i32(0).i32(s.altitude * 100);
    w.i16(0).i16(0).i16(0);
    w.i16(s.roll * 100).i16(s.pitch * 100).i16(s.yaw * 10);
    for (int i = 0; i < 5; ++i)
        w.u16(1500);
    for (int i = 0; i < 10; ++i)
        w.u16(1100);
    w.u8(s.flightMode).u8(s.flightState).u8(s.stateByte);
    w.u16(quint32(std::lround(s.supplyVoltage * 10)));
    return w.bytes();
}

// Builds 80 bytes: twenty 16-bit fields, then ten 32-bit ones. Each field holds a different value,
// so a receiver that mixes up two of them shows a wrong number.
QByteArray reservedPayload()
{
    LeWriter w;
    for (int i = 0; i < 20; ++i)
        w.i16(i * 100); // res0..res19 = 0.00, 1.00, ...
    for (int i = 20; i < 30; ++i)
        w.i32(i * 100);
    return w.bytes();
}

// What a read reply holds: zeros, but for a vehicle code that is not set and the current time.
QByteArray readReplyData(quint8 msgId, int length)
{
    switch (msgId) {
    // This is the character '0' (0x30), not a zero byte.
    case RynProtoMsgId::VehicleCode: return QByteArray(length, '0');
    // The time takes seven bytes whatever length was passed in. The clock is read once, so the
    // date and the time belong to the same moment.
    case RynProtoMsgId::NfzUpdateTime: {
        const QDateTime now = QDateTime::currentDateTime();
        LeWriter w;
        w.u16(now.date().year()).u8(now.date().month()).u8(now.date().day());
        w.u8(now.time().hour()).u8(now.time().minute()).u8(now.time().second());
        return w.bytes();
    }
    default: return QByteArray(length, '\0');
    }
}

// What an acknowledgement carries after its result byte.
QByteArray ackData(quint8 msgId, const QByteArray &request)
{
    // The echoed parts may come out shorter than the reply needs when the request is short or
    // empty; builtInReply pads them with zeros.
    switch (msgId) {
    case RynProtoMsgId::AccMeterCalibrate:
    case RynProtoMsgId::MagCompassCalibrate: return request.left(1); // the calibration step
    case RynProtoMsgId::NfzZoneData: return request.left(2);         // the zone number
    case RynProtoMsgId::DownWayPointBasicParams: {
        // A route without waypoints: repeat 1, 0 waypoints, 0x0F, the route asked for.
        LeWriter w;
        w.u8(1).u8(0).u8(0x0F).u8(request.isEmpty() ? 0 : quint8(request.at(0)));
        return w.bytes();
    }
    case RynProtoMsgId::DownWayPointData: {
        QByteArray waypoint(25, '\0');
        // A request of fewer than two bytes leaves both numbers at 0, and the waypoint keeps its
        // 25 bytes.
        if (request.size() >= 2) {
            waypoint[0] = request.at(0);  // waypoint number
            waypoint[24] = request.at(1); // route number
        }
        return waypoint;
    }
    default: return {};
    }
}

} // namespace

SimReply SimReply::ack(quint8 result, const QByteArray &extra)
{
    SimReply r;
    r.kind = Kind::Ack;
    r.result = result;
    r.payload = extra;
    return r;
}

SimReply SimReply::data(const QByteArray &payload)
{
    SimReply r;
    r.kind = Kind::Data;
    r.payload = payload;
    return r;
}

SimReply SimReply::wrongLength(int length)
{
    SimReply r;
    r.kind = Kind::WrongLength;
    r.length = length;
    return r;
}

SimReply SimReply::silence()
{
    SimReply r;
    r.kind = Kind::Silence;
    return r;
}

SimReply SimReply::stray()
{
    SimReply r;
    r.kind = Kind::Stray;
    return r;
}

// Works on a copy, so one reply can be reused with different delays: SimReply::ack().after(200)
// answers with result 0 after 200 ms.
SimReply SimReply::after(int ms) const
{
    SimReply r = *this;
    r.delayMs = ms;
    return r;
}

SimVehicle::SimVehicle(quint8 vehicleId, QObject *parent)
    : QObject(parent)
    , m_vehicleId(vehicleId)
    , m_routes(std::make_unique<SimRouteKeeper>())
{
    m_heartbeatTimer = new QTimer(this);
    m_heartbeatTimer->setInterval(1000);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &SimVehicle::sendHeartbeat);
    m_telemetryTimer = new QTimer(this);
    // Interval 0 means off here. The start methods test for it, because a running QTimer with
    // interval 0 would fire on each pass of the event loop.
    m_telemetryTimer->setInterval(0);
    connect(m_telemetryTimer, &QTimer::timeout, this, &SimVehicle::sendTelemetryRound);
}

// Has to be defined where SimRouteKeeper is a complete type: the header only declares it, and the
// unique_ptr member needs the full type to delete it.
SimVehicle::~SimVehicle()
{
    stop();
}

bool SimVehicle::startUdp(const QHostAddress &stationHost, quint16 stationPort, quint16 localPort)
{
    resetTransport();
    m_udpSocket = new QUdpSocket(this);
    const QHostAddress bindAddress =
        stationHost.isLoopback() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::AnyIPv4);
    if (!m_udpSocket->bind(bindAddress, localPort)) {
        // The text is copied before resetTransport closes the socket and drops the pointer to it.
        m_errorString = m_udpSocket->errorString();
        resetTransport();
        return false;
    }
    connect(m_udpSocket, &QUdpSocket::readyRead, this, [this] {
        // Reads until nothing is pending, since one readyRead may stand for several datagrams. The
        // pointer is tested on each pass because feed can reach a slot that stops the vehicle and
        // clears it.
        while (m_udpSocket && m_udpSocket->hasPendingDatagrams()) {
            QByteArray datagram(qMax<qint64>(m_udpSocket->pendingDatagramSize(), 0), '\0');
            const qint64 n = m_udpSocket->readDatagram(datagram.data(), datagram.size());
            if (n >= 0)
                feed(datagram.left(n));
        }
    });
    // The writer holds its own copy of the pointer, so it must not outlive the socket;
    // resetTransport clears the writer before it closes the device.
    QUdpSocket *socket = m_udpSocket;
    m_writer = [socket, stationHost, stationPort](const QByteArray &bytes) {
        socket->writeDatagram(bytes, stationHost, stationPort);
    };
    if (m_heartbeatTimer->interval() > 0)
        m_heartbeatTimer->start();
    if (m_telemetryTimer->interval() > 0)
        m_telemetryTimer->start();
    return true;
}

quint16 SimVehicle::udpLocalPort() const
{
    return m_udpSocket ? m_udpSocket->localPort() : 0;
}

// Keeps the same contract as startUdp: the old transport goes first, and a failed open leaves no
// transport but a filled error string. Serial reads may end in the middle of a frame; feed keeps
// the rest until more bytes arrive.
bool SimVehicle::startSerial(const QString &device, qint32 baudRate)
{
    resetTransport();
    m_serialPort = new QSerialPort(device, this);
    m_serialPort->setBaudRate(baudRate);
    if (!m_serialPort->open(QIODevice::ReadWrite)) {
        m_errorString = m_serialPort->errorString();
        resetTransport();
        return false;
    }
    connect(m_serialPort, &QSerialPort::readyRead, this, [this] {
        if (m_serialPort)
            feed(m_serialPort->readAll());
    });
    QSerialPort *port = m_serialPort;
    m_writer = [port](const QByteArray &bytes) { port->write(bytes); };
    if (m_heartbeatTimer->interval() > 0)
        m_heartbeatTimer->start();
    if (m_telemetryTimer->interval() > 0)
        m_telemetryTimer->start();
    return true;
}

// Opens no device and so cannot fail. The caller has to pass incoming bytes to feed() itself.
void SimVehicle::startWithWriter(Writer writer)
{
    resetTransport();
    m_writer = std::move(writer);
    if (m_heartbeatTimer->interval() > 0)
        m_heartbeatTimer->start();
    if (m_telemetryTimer->interval() > 0)
        m_telemetryTimer->start();
}

void SimVehicle::stop()
{
    resetTransport();
}

// Brings the vehicle back to having no transport, and may be called when there is none. The
// script, kept route, recorded frames, telemetry overrides and own sequence number survive, so a
// restart carries on with them.
void SimVehicle::resetTransport()
{
    m_heartbeatTimer->stop();
    m_telemetryTimer->stop();
    m_writer = nullptr;
    // deleteLater: a test may stop the vehicle from a slot that the device's own signal reached.
    if (m_udpSocket) {
        // Cuts the device's signals to this vehicle at once, as the object itself lives on until
        // the event loop deletes it.
        m_udpSocket->disconnect(this);
        m_udpSocket->close();
        m_udpSocket->deleteLater();
        m_udpSocket = nullptr;
    }
    if (m_serialPort) {
        m_serialPort->disconnect(this);
        m_serialPort->close();
        m_serialPort->deleteLater();
        m_serialPort = nullptr;
    }
    // Half a frame from the old transport must not be joined to the first bytes of the next one.
    m_rxBuffer.clear();
}

// Without a transport only the interval is stored, and the next start method puts it to use.
// Negative values count as 0.
void SimVehicle::setHeartbeatIntervalMs(int ms)
{
    m_heartbeatTimer->setInterval(qMax(ms, 0));
    if (ms > 0 && m_writer)
        m_heartbeatTimer->start();
    else if (ms <= 0)
        m_heartbeatTimer->stop();
}

void SimVehicle::setTelemetryIntervalMs(int ms)
{
    m_telemetryTimer->setInterval(qMax(ms, 0));
    if (ms > 0 && m_writer)
        m_telemetryTimer->start();
    else if (ms <= 0)
        m_telemetryTimer->stop();
}

// From here on, changes to telemetryState() no longer reach this message; clearScript does not
// remove the override.
void SimVehicle::setTelemetryPayload(quint8 msgId, const QByteArray &payload)
{
    m_telemetryOverrides.insert(msgId, payload);
}

// Taken from the registry, so a telemetry message added there joins the rounds by itself. It goes
// out with an empty payload until telemetryPayload has a case for it or an override is set.
QList<quint8> SimVehicle::telemetryMsgIds()
{
    QList<quint8> ids;
    for (const RynProtoRegistry::MsgInfo &msg : RynProtoRegistry::kMessages) {
        if (msg.kind == RynProtoRegistry::MsgKind::Telemetry)
            ids.append(msg.id);
    }
    return ids;
}

QByteArray SimVehicle::telemetryPayload(quint8 msgId) const
{
    // Tests for the key and not for content, so an empty override is sent as an empty payload.
    if (m_telemetryOverrides.contains(msgId))
        return m_telemetryOverrides.value(msgId);
    switch (msgId) {
    case RynProtoMsgId::TeleAhrs: return ahrsPayload(m_state);
    case RynProtoMsgId::TelePos: return posPayload(m_state);
    case RynProtoMsgId::TeleTargetStabilize: return targetPayload(m_state);
    case RynProtoMsgId::TeleRC: return rcPayload();
    case RynProtoMsgId::TeleFlightStatus: return flightStatusPayload(m_state);
    case RynProtoMsgId::TeleComprehensive: return comprehensivePayload(m_state);
    case RynProtoMsgId::TeleRes: return reservedPayload();
    default: return {};
    }
}

void SimVehicle::sendHeartbeat()
{
    sendFrame(RynProtoMsgId::Heartbeat, nextOwnSeq(), {});
}

void SimVehicle::sendTelemetryRound()
{
    for (quint8 msgId : telemetryMsgIds())
        sendTelemetry(msgId);
}

void SimVehicle::sendTelemetry(quint8 msgId)
{
    // Returns before nextOwnSeq, so a pause leaves no gap in the sequence numbers.
    if (m_telemetryPaused)
        return;
    sendFrame(msgId, nextOwnSeq(), telemetryPayload(msgId));
}

void SimVehicle::sendFrame(quint8 msgId, quint8 seq, const QByteArray &payload, quint8 rxId)
{
    writeBytes(packFrame(m_vehicleId, rxId, seq, msgId, payload));
    // Counts calls of this method, with or without a writer; bytes sent with sendRaw are not
    // counted.
    ++m_sentFrames;
}

// Sends the bytes untouched, which allows partial, joined or damaged frames.
void SimVehicle::sendRaw(const QByteArray &bytes)
{
    writeBytes(bytes);
}

// Uses no vehicle state, so frames with any sender and receiver id can be made. The codec first
// fills the frame, then turns it into the bytes to send.
QByteArray SimVehicle::packFrame(quint8 txId, quint8 rxId, quint8 seq, quint8 msgId, const QByteArray &payload)
{
    _RynPFrame_t frame;
    const std::vector<uint8_t> body(payload.begin(), payload.end());
    RynProtoHelper::packRynProtoFrame(frame, txId, rxId, seq, msgId, body);
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void SimVehicle::writeBytes(const QByteArray &bytes)
{
    if (m_writer)
        m_writer(bytes);
}

// One counter serves heartbeats and telemetry: it starts at 0 and returns to 0 after 255. Replies
// carry the request's number instead and do not advance it.
quint8 SimVehicle::nextOwnSeq()
{
    return m_ownSeq++;
}

void SimVehicle::pushReply(quint8 msgId, const SimReply &reply)
{
    m_pushedReplies[msgId].enqueue(reply);
}

void SimVehicle::setReplyHandler(quint8 msgId, ReplyHandler handler)
{
    m_handlers.insert(msgId, std::move(handler));
}

void SimVehicle::setDefaultReply(quint8 msgId, const SimReply &reply)
{
    m_defaults.insert(msgId, reply);
}

// Leaves the kept route and its faults in place; those are cleared through routes().
void SimVehicle::clearScript()
{
    m_pushedReplies.clear();
    m_handlers.clear();
    m_defaults.clear();
}

SimReply SimVehicle::builtInReply(const _RynPFrame_t &request)
{
    using RynProtoRegistry::AckCheck;
    using RynProtoRegistry::RequestForm;
    // Whether the request is empty is part of the lookup, so one message id can have one rule for
    // a read and another for a write.
    const RynProtoRegistry::ReplyRule *rule = RynProtoRegistry::replyRuleFor(request.msg_id, request.len == 0);
    if (!rule)
        return SimReply::ack(0);
    if (rule->form == RequestForm::Read && rule->check == AckCheck::PayloadLength)
        return SimReply::data(readReplyData(request.msg_id, rule->replyLength));
    // The rule's length includes the result byte, so a length of 3 leaves 2 bytes of data: a
    // one-byte calibration step gains one zero. The last argument of leftJustified also cuts data
    // that is too long.
    const int dataLength = qMax(int(rule->replyLength) - 1, 0);
    return SimReply::ack(0, ackData(request.msg_id, payloadOf(request)).leftJustified(dataLength, '\0', true));
}

// The list shares the recorded frames and does not copy them, so a change to one shows in the
// record too.
QList<std::shared_ptr<_RynPFrame_t>> SimVehicle::receivedFrames(quint8 msgId) const
{
    QList<std::shared_ptr<_RynPFrame_t>> frames;
    for (const auto &frame : m_received) {
        if (frame->msg_id == msgId)
            frames.append(frame);
    }
    return frames;
}

int SimVehicle::receivedCount(quint8 msgId) const
{
    return static_cast<int>(receivedFrames(msgId).size());
}

void SimVehicle::feed(const QByteArray &bytes)
{
    m_rxBuffer.append(bytes);
    qsizetype consumed = 0;
    // Stops when fewer bytes are left than the smallest frame has. Several frames in one call are
    // handled in order.
    while (m_rxBuffer.size() - consumed >= RYNPROTO_FRAME_OVERHEAD) {
        auto frame = std::make_shared<_RynPFrame_t>();
        const auto *begin = reinterpret_cast<const uint8_t *>(m_rxBuffer.constData()) + consumed;
        const uint16_t result =
            RynProtoHelper::parseRynProtoFrame(begin, static_cast<uint32_t>(m_rxBuffer.size() - consumed), *frame);
        if (result == RYNPROTO_PARSE_RESULT_OK) {
            consumed += frame->len + RYNPROTO_FRAME_OVERHEAD;
            // Frames for other ids are skipped but neither recorded nor answered, so vehicles on a
            // shared transport can all be fed the same bytes.
            if (frame->rx_id == m_vehicleId)
                handleFrame(frame);
        } else if (result == RYNPROTO_PARSE_RESULT_MOH_NOT_MATCH) {
            // No frame starts here, so the search moves on by one byte.
            consumed += 1;
        } else if (result == RYNPROTO_PARSE_RESULT_CRC_CHECK_ERR) {
            // Skips two bytes, not the declared length, which may itself be damaged; a good frame
            // further on can still be found.
            consumed += 2;
        } else {
            // Other results end the loop and keep the bytes, to be parsed again when more have
            // arrived.
            break;
        }
    }
    m_rxBuffer.remove(0, consumed);
}

void SimVehicle::handleFrame(const std::shared_ptr<_RynPFrame_t> &frame)
{
    // Recording comes before the signal, because SimNfzRecorder reads the last recorded frame in
    // its slot. The signal comes before the answer, so a directly connected slot can still push
    // the reply to this very request.
    m_received.append(frame);
    emit frameReceived(frame->msg_id, frame->seq);

    if (frame->msg_id == RynProtoMsgId::TeleRequest) {
        if (m_answerTelemetryRequests)
            sendTelemetryRound();
        return;
    }
    sendReply(frame->msg_id, frame->seq, chooseReply(*frame));
}

SimReply SimVehicle::chooseReply(const _RynPFrame_t &request)
{
    auto pushed = m_pushedReplies.find(request.msg_id);
    // A used-up queue stays in the hash, so finding the key is not enough; dequeue needs an
    // element.
    if (pushed != m_pushedReplies.end() && !pushed->isEmpty())
        return pushed->dequeue();
    // value() gives a copy of the handler, so it may replace itself while it runs. A handler that
    // is an empty function is passed over.
    if (const auto handler = m_handlers.value(request.msg_id))
        return handler(request);
    if (m_defaults.contains(request.msg_id))
        return m_defaults.value(request.msg_id);
    if (const auto kept = m_routes->reply(request))
        return *kept;
    return builtInReply(request);
}

void SimVehicle::sendReply(quint8 msgId, quint8 seq, const SimReply &reply)
{
    if (reply.kind == SimReply::Kind::Silence)
        return;
    if (reply.delayMs > 0) {
        SimReply now = reply;
        // Without this the second call would schedule itself again and never send.
        now.delayMs = 0;
        // The timer is tied to this vehicle and dies with it. stop() does not cancel it: the reply
        // then goes to whatever writer is set when it fires. A later request with a shorter delay
        // can be answered first.
        QTimer::singleShot(reply.delayMs, this, [this, msgId, seq, now] { sendReply(msgId, seq, now); });
        return;
    }

    quint8 replySeq = seq;
    QByteArray payload;
    switch (reply.kind) {
    case SimReply::Kind::Ack: payload.append(char(reply.result)).append(reply.payload); break;
    case SimReply::Kind::Data: payload = reply.payload; break;
    case SimReply::Kind::WrongLength: payload = QByteArray(qMax(reply.length, 0), '\0'); break;
    case SimReply::Kind::Stray:
        // Request 41 is answered with 42, and 255 with 0. The single zero byte reads as a success,
        // so the sequence number is what gives the reply away.
        replySeq = quint8(seq + 1);
        payload.append('\0');
        break;
    case SimReply::Kind::Silence: return;
    }
    sendFrame(msgId, replySeq, payload);
    // Reports the number that was sent, which for a stray reply differs from the request's.
    // Silence never gets here.
    emit replySent(msgId, replySeq);
}
