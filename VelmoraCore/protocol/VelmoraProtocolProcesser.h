#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

struct _RynPFrame_t;

// Cuts EB 90 frames out of the byte stream of one link manager's links. The handlers run in the
// thread of the link that delivered the bytes, and so are the signals emitted; receivers in the
// GUI thread get them queued, in emission order. Within one good frame addressed to the station
// the order is: raw frame, heartbeat (message id 0x00), parsed frame.
//
// Receivers must not feed the processor again from a direct connection: the buffer's mutex is
// held while the signals are emitted.
class VELMORACORE_EXPORT VelmoraProtocolProcesser : public QObject
{
    Q_OBJECT
public:
    explicit VelmoraProtocolProcesser(QObject *parent = nullptr);
    ~VelmoraProtocolProcesser() override;

    static constexpr quint8 kStationId = RynProtoRegistry::kStationId;
    static constexpr quint8 kHeartbeatMsgId = RynProtoMsgId::Heartbeat;
    // The largest payload any vehicle message can carry (a no-fly zone of 255 vertices). A
    // header announcing more is a corrupted length, not a frame to wait for.
    static constexpr quint16 kMaxRecvPayloadLength = 2043;

public slots:
    void handleSerialLinkData(const QByteArray &bytes, KovAbstractLink *link);
    void handleUdpLinkData(const QString &address, const QByteArray &bytes, KovAbstractLink *link);

signals:
    void rynHeartbeatFrameReceived(int vehicleId, KovAbstractLink *link, QString address);
    void rynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link);
    void originPFrameDataReceived(std::shared_ptr<QByteArray> bytes, KovAbstractLink *link);
    void dataReceived(std::shared_ptr<QByteArray> bytes, KovAbstractLink *link);

private:
    void handleEB90FrameData(const QByteArray &bytes, KovAbstractLink *link, const QString &address);

    // Only one link of a manager is meant to be open, but a closing link's thread may still
    // deliver its last bytes while the next link starts; the mutex keeps the two apart.
    std::mutex m_bufferMutex;
    QByteArray m_buffer;
};
