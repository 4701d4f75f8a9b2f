#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

class SimVehicle;

// The simulated vehicle's parameter sets: reads of 0x01-0x05, 0x0F and 0x0E answer what was last
// written (the basic set with its version bytes put back in), writes are stored and acknowledged
// with 0, and reset-all (0x09) restores the defaults. Calibration steps keep the sim's built-in
// answer (result 0, the step echoed). Replies queued on the sim with pushReply win over the store,
// so a refused or unanswered write changes nothing; resends need one queued reply each.
//
// A child of the sim it is attached to; same thread.
class SimParamStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int kVersionOffset = 13;
    static constexpr int kVersionSize = 6;

    explicit SimParamStore(SimVehicle *sim);

    // The read reply of a set as the vehicle holds it now.
    QByteArray readPayload(quint8 msgId) const { return m_sets.value(msgId); }
    void setReadPayload(quint8 msgId, const QByteArray &payload) { m_sets.insert(msgId, payload); }
    // The last write payload of a set, as it came; empty when none came.
    QByteArray lastWrite(quint8 msgId) const { return m_lastWrites.value(msgId); }
    int resetCount() const { return m_resetCount; }
    // The vehicle's code (20 characters), read back from now on and kept across reset-all, as
    // a serial number is; "00000000000000000000" (no code set) until then.
    void setVehicleCode(const QByteArray &code);

    void restoreDefaults();

private:
    QByteArray defaultPayload(quint8 msgId) const;

    SimVehicle *m_sim;
    QHash<quint8, QByteArray> m_sets;
    QHash<quint8, QByteArray> m_lastWrites;
    QByteArray m_vehicleCode;
    int m_resetCount = 0;
};
