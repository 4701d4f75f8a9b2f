#pragma once

#include "VelmoraVehicleSim/SimVehicle.h"

#include <QByteArray>
#include <QHash>
#include <QMap>

#include <optional>

struct _RynPFrame_t;

// The route a simulated vehicle keeps: what an upload gave it (basic parameters 0x42, then one
// waypoint 0x43 each) and what it answers to a download (0x40, 0x41). Download replies follow the
// vehicle's reply layout, latitude before longitude. Faults make any part refuse or stay silent.
class SimRouteKeeper
{
public:
    struct Fault
    {
        SimReply reply;
        int times = -1; // answers it still gives; -1 for ever
    };

    // The answer to a route request, or nothing when the keeper has no opinion (the vehicle's
    // built-in answer then holds: a download of a route it does not keep reports no waypoints).
    std::optional<SimReply> reply(const _RynPFrame_t &request);

    // wayPointNumber: the part's waypoint number for 0x41 and 0x43, -1 for any part of msgId.
    void setFault(quint8 msgId, int wayPointNumber, const SimReply &reply, int times = -1);
    void clearFaults() { m_faults.clear(); }

    bool hasRoute() const { return m_hasRoute; }
    quint8 repeatTimes() const { return m_repeatTimes; }
    quint8 wayPointCount() const { return m_wayPointCount; }
    quint8 routeNumber() const { return m_routeNumber; }
    // The waypoints uploaded so far, by number, as their upload payload (25 bytes).
    QMap<int, QByteArray> wayPoints() const { return m_wayPoints; }
    // Keeps a route as if it had been uploaded.
    void keep(quint8 repeatTimes, quint8 routeNumber, const QList<QByteArray> &wayPointPayloads);
    void forget();

    // The download reply of one kept waypoint: its upload payload with latitude and longitude in
    // the reply's order.
    static QByteArray replyLayout(const QByteArray &uploadPayload);

private:
    std::optional<SimReply> faultFor(quint8 msgId, int wayPointNumber);

    bool m_hasRoute = false;
    quint8 m_repeatTimes = 0;
    quint8 m_wayPointCount = 0;
    quint8 m_routeNumber = 0;
    QMap<int, QByteArray> m_wayPoints;
    QHash<quint32, Fault> m_faults; // msgId << 16 | (wayPointNumber + 1)
};
