#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "KovCore/link/KovAbstractLink.h"
#include "KovCore/task/KovTurnBatch.h"
#include "VelmoraCore/protocol/RynFrameRouter.h"
#include "VelmoraCore/protocol/RynParseWarningLimiter.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

struct _RynPFrame_t;

// Cuts EB 90 frames out of what one link manager's links receive. A serial link is a byte stream:
// its bytes go through a buffer kept across chunks (and across the manager's links), so a frame
// may arrive in pieces. A UDP datagram stands alone: its frames are cut from it alone, and bytes
// that do not make a whole frame within it are dropped, never joined to another datagram or to
// another sender's bytes. Dropped bytes are warned about through a rate limit.
//
// The handlers run in the thread of the link that delivered the bytes, and so are the signals
// emitted; receivers in the GUI thread get them queued, in emission order. Within one good frame
// addressed to the station the order is: raw frame, heartbeat (message id 0x00), parsed frame.
// The signals are emitted only while someone is connected to them. Besides them, the frames go to
// the frame router of the link manager, which is how the vehicles and the vehicle manager (the
// heartbeats) get them: a link thread hands over what it cut when its event loop is about to wait
// for more input (or, on a link that never waits, every kMaxPendingFrames frames), so a burst of
// reads crosses to the GUI thread once. Heartbeats and periodic telemetry may wait up to
// kMaxWaitMs for company, so a fleet whose datagrams arrive one by one does not wake the GUI
// thread for each; kEnoughCompany of them wait no longer.
//
// Receivers must not feed the processor again from a direct connection: a mutex is held while the
// signals are emitted. The threads that feed it must have ended before it goes (the link manager
// stops its links first).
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

    // The router that gets every frame addressed to the station; set before the links start.
    void setFrameRouter(RynFrameRouter *router) { m_frameRouter.store(router); }

    // Drops the start of a stream frame still held, so a new link never completes a frame that
    // the previous link began. Any thread.
    void clearBuffer();

    // Frames a link thread keeps before it hands them over without waiting for its event loop:
    // about a millisecond of cutting. Each handover may have to wake the GUI thread, which costs
    // a system call that a link flooded with input should pay rarely.
    static constexpr std::size_t kMaxPendingFrames = 16384;
    // How long heartbeats and telemetry may wait in a link thread for more frames.
    static constexpr qint64 kMaxWaitMs = 10;
    // Frames this close to kMaxWaitMs go when the link thread is about to wait anyway.
    static constexpr qint64 kEarlyHandOverMs = 3;
    // Frames that go when the link thread is about to wait, however short their wait so far: that
    // many share the GUI thread's wake-up already, and waiting for more company only delays them.
    static constexpr std::size_t kEnoughCompany = 1024;

public slots:
    void handleSerialLinkData(const QByteArray &bytes, KovAbstractLink *link);
    // Heartbeats announced from a datagram carry its sender's "ip:port" text.
    void handleUdpLinkData(const KovDatagramSource &source, const QByteArray &bytes, KovAbstractLink *link);

signals:
    void rynHeartbeatFrameReceived(int vehicleId, KovAbstractLink *link, QString address);
    void rynPFrameReceived(std::shared_ptr<_RynPFrame_t> frame, KovAbstractLink *link);
    void originPFrameDataReceived(std::shared_ptr<QByteArray> bytes, KovAbstractLink *link);
    void dataReceived(std::shared_ptr<QByteArray> bytes, KovAbstractLink *link);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    // Which of the signals have receivers.
    struct Listeners
    {
        bool data = false;
        bool origin = false;
        bool heartbeat = false;
        bool frame = false;
    };

    enum class CutMode {
        Stream,   // an incomplete frame waits for the next chunk
        Datagram, // nothing will complete a frame later: what is left over is dropped
    };

    // What the serial side and the datagram side each cut with (defined in the .cpp).
    struct CutContext;
    // Takes each good frame cut, in order: routes and announces those for the station.
    struct FrameSink;

    // Cuts the frames at the front of bytes and returns how many bytes it consumed; no frame is
    // cut that would start at stopAt or later. Called with the context's mutex held; the frames
    // for the station wait in the context for the router, the bytes dropped are counted there.
    qsizetype cutFrames(CutContext &context, const char *bytes, qsizetype size, CutMode mode, KovAbstractLink *link,
                        const KovDatagramSource &source, qsizetype stopAt = std::numeric_limits<qsizetype>::max());
    void announceChunk(CutContext &context, const QByteArray &bytes, KovAbstractLink *link);
    // The context's mutex held.
    const Listeners &listeners(CutContext &context);
    // End of a chunk, the context's mutex held: warns of what it dropped, and hands over.
    void endChunk(CutContext &context);
    // The context's mutex held: hands the waiting frames to the router now or
    // arranges for the calling thread to do so before it waits for more input.
    void handOver(CutContext &context);
    // The link thread is about to wait, or the wait of the pending frames is over.
    void flushPending(CutContext &context, KovTurnBatch::Turn &turn);
    // Hands the pending frames to the router; the context's mutex held.
    void post(CutContext &context);

    // Only one link of a manager is meant to be open, but a closing link's thread may still
    // deliver its last bytes while the next link starts; the serial context's mutex keeps the
    // two apart, and guards the buffer.
    std::unique_ptr<CutContext> m_serial;
    std::unique_ptr<CutContext> m_datagram;
    std::vector<char> m_buffer; // the start of a serial frame still incomplete
    std::atomic<RynFrameRouter *> m_frameRouter{nullptr};
    std::atomic<unsigned> m_connectionsChanged{1}; // counts connects and disconnects
    RynParseWarningLimiter m_parseWarnings;
};
