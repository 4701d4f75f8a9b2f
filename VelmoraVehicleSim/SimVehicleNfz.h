#pragma once

#include "VelmoraProtocol/messages/RynProtoNfzTypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>

#include <optional>

class SimVehicle;

// The no-fly zones a simulated vehicle received, read from its frames as a vehicle would: the
// totals (0x10) open a set, each zone frame (0x11) fills one zone (a resent frame replaces its
// zone), and the update time (0x12 with its 7 bytes) closes the set. Manual bindings (0x4A) are
// kept apart. The answers are the vehicle's own (its script, else the built-in acknowledgements);
// this only records.
class SimNfzRecorder : public QObject
{
    Q_OBJECT
public:
    struct Zone
    {
        quint16 number = 0;
        int declaredCount = 0;                    // the frame's vertex count byte
        QList<QPair<qint32, qint32>> rawVertices; // as on the wire: first, second coordinate x 10^7
        QList<QPair<double, double>> vertices;    // the same in degrees
    };

    struct Upload
    {
        quint16 zoneCount = 0; // as announced by the totals
        quint16 vertexCount = 0;
        QList<Zone> zones; // by zone number
        RynProtoNfzUpdateTime_t updateTime;
    };

    struct ManualBind
    {
        quint8 leadByte = 0;
        QList<quint8> numbers;
        QList<QPair<qint32, qint32>> rawCoords;
    };

    explicit SimNfzRecorder(SimVehicle *sim);

    // Sets closed by an update time, oldest first.
    QList<Upload> uploads() const { return m_uploads; }
    std::optional<Upload> lastUpload() const;
    // What arrived since the last totals, not yet closed.
    QMap<quint16, Zone> pendingZones() const { return m_pending; }
    QList<ManualBind> manualBinds() const { return m_binds; }

signals:
    void uploadCompleted();

private:
    void onFrame(quint8 msgId);

    SimVehicle *m_sim;
    quint16 m_zoneCount = 0;
    quint16 m_vertexCount = 0;
    QMap<quint16, Zone> m_pending;
    QList<Upload> m_uploads;
    QList<ManualBind> m_binds;
};
