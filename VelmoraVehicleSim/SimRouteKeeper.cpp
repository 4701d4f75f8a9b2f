/*
 * Holds one route for the simulated vehicle and answers its upload and download requests. An
 * upload's basic parameters start a new route and its waypoints are then stored by number;
 * downloads read the same state back. Scripted faults are looked up before a request is handled,
 * so a faulted upload stores nothing. An empty result means the keeper gives no answer of its own.
 */
#include "VelmoraVehicleSim/SimRouteKeeper.h"
#include "VelmoraVehicleSim/FramePayload.h"

#include "VelmoraProtocol/frame/RynPFrame.h"

namespace {
constexpr int kWayPointSize = 25;
constexpr int kLonOffset = 2;
constexpr int kLatOffset = 6;

// Packs message id and waypoint number into one key. The added 1 makes room for -1, which stands
// for any waypoint: for id 0x41, waypoint 3 gives 0x410004 and -1 gives 0x410000.
quint32 faultKey(quint8 msgId, int wayPointNumber)
{
    return (quint32(msgId) << 16) | quint32(wayPointNumber + 1);
}

} // namespace

void SimRouteKeeper::setFault(quint8 msgId, int wayPointNumber, const SimReply &reply, int times)
{
    m_faults.insert(faultKey(msgId, wayPointNumber), {reply, times});
}

std::optional<SimReply> SimRouteKeeper::faultFor(quint8 msgId, int wayPointNumber)
{
    // A fault for the exact waypoint wins; once it is used up, the one for any waypoint applies.
    for (const int number : {wayPointNumber, -1}) {
        auto it = m_faults.find(faultKey(msgId, number));
        if (it == m_faults.end() || it->times == 0)
            continue;
        // Only positive counts run down, so a negative one repeats without end.
        if (it->times > 0)
            --it->times;
        return it->reply;
    }
    return std::nullopt;
}

// Puts a route in place without an upload. Each payload must be non-empty, as its first byte is
// the waypoint number.
void SimRouteKeeper::keep(quint8 repeatTimes, quint8 routeNumber, const QList<QByteArray> &wayPointPayloads)
{
    m_hasRoute = true;
    m_repeatTimes = repeatTimes;
    m_routeNumber = routeNumber;
    m_wayPointCount = quint8(wayPointPayloads.size());
    m_wayPoints.clear();
    for (const QByteArray &payload : wayPointPayloads)
        m_wayPoints.insert(quint8(payload.at(0)), payload);
}

void SimRouteKeeper::forget()
{
    // The remaining route fields may go stale, since reply() checks this flag before using them.
    m_hasRoute = false;
    m_wayPoints.clear();
}

QByteArray SimRouteKeeper::replyLayout(const QByteArray &uploadPayload)
{
    QByteArray reply = uploadPayload;
    // Uploads carry longitude before latitude, downloads the reverse. Both halves are copied from
    // the untouched upload, so the first replacement cannot spoil the second.
    reply.replace(kLonOffset, 4, uploadPayload.mid(kLatOffset, 4));
    reply.replace(kLatOffset, 4, uploadPayload.mid(kLonOffset, 4));
    return reply;
}

std::optional<SimReply> SimRouteKeeper::reply(const _RynPFrame_t &request)
{
    const QByteArray payload = payloadOf(request);
    switch (request.msg_id) {
    case RynProtoMsgId::UpWayPointBasicParams: {
        if (auto fault = faultFor(request.msg_id, -1))
            return fault;
        // Malformed parts are acknowledged like any write (the built-in answer) but not kept.
        if (payload.size() < 4)
            return std::nullopt;
        m_hasRoute = true;
        m_repeatTimes = quint8(payload.at(0));
        m_wayPointCount = quint8(payload.at(1));
        m_routeNumber = quint8(payload.at(3));
        // Waypoints of an earlier route must not show up in downloads of the new one.
        m_wayPoints.clear();
        return SimReply::ack(0);
    }
    case RynProtoMsgId::UpWayPointData: {
        const int number = payload.isEmpty() ? 0 : quint8(payload.at(0));
        if (auto fault = faultFor(request.msg_id, number))
            return fault;
        if (!m_hasRoute || payload.size() != kWayPointSize)
            return std::nullopt;
        m_wayPoints.insert(number, payload);
        return SimReply::ack(0);
    }
    case RynProtoMsgId::DownWayPointBasicParams: {
        if (auto fault = faultFor(request.msg_id, -1))
            return fault;
        if (!m_hasRoute || payload.isEmpty() || quint8(payload.at(0)) != m_routeNumber)
            return std::nullopt;
        QByteArray basic;
        // With the result byte this makes the 5 payload bytes the registry gives for this reply.
        basic.append(char(m_repeatTimes)).append(char(m_wayPointCount)).append(char(0x0F)).append(char(m_routeNumber));
        return SimReply::ack(0, basic);
    }
    case RynProtoMsgId::DownWayPointData: {
        const int number = payload.isEmpty() ? 0 : quint8(payload.at(0));
        if (auto fault = faultFor(request.msg_id, number))
            return fault;
        if (!m_hasRoute || payload.size() < 2 || quint8(payload.at(1)) != m_routeNumber)
            return std::nullopt;
        if (!m_wayPoints.contains(number))
            return SimReply::ack(4, QByteArray(kWayPointSize, '\0'));
        return SimReply::ack(0, replyLayout(m_wayPoints.value(number)));
    }
    default: return std::nullopt;
    }
}
