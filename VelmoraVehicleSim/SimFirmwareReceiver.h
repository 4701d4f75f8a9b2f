#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>

class SimVehicle;

// The simulated vehicle's firmware receiver: acknowledges the reset (0xA1), the image information
// (0xA2) and every data packet (0xA3) with 0, puts the image together from the packets by their
// index, and once every announced packet has come sends its unasked final acknowledgement (0xA4)
// with finalResult, or nothing when that is negative. Refusals and silence of single steps are
// scripted on the sim (pushReply), which wins over the receiver.
//
// A child of the sim it is attached to; same thread.
class SimFirmwareReceiver : public QObject
{
    Q_OBJECT
public:
    explicit SimFirmwareReceiver(SimVehicle *sim);

    void setFinalResult(int result) { m_finalResult = result; }
    void setFinalDelayMs(int ms) { m_finalDelayMs = ms; }

    int resetCount() const { return m_resetCount; }
    quint16 announcedPacketCount() const { return m_packetCount; }
    quint32 announcedSize() const { return m_size; }
    int packetsReceived() const { return int(m_received.size()); }
    // The image as it came, cut to the announced size.
    QByteArray image() const { return m_image.left(qsizetype(m_size)); }

signals:
    // Every announced packet has come; image() holds what they carried.
    void imageReceived();
    void finalAckSent(int result);

private:
    void finish();

    SimVehicle *m_sim;
    int m_finalResult = 0;
    int m_finalDelayMs = 0;
    int m_resetCount = 0;
    quint16 m_packetCount = 0;
    quint32 m_size = 0;
    QByteArray m_image;
    QSet<quint16> m_received;
    bool m_finished = false;
};
