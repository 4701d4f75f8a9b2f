#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QList>

#include <memory>

struct _RynPFrame_t;

// How an acknowledgement is judged. Values outside the three accept nothing.
enum class RynCmdAckCheckMode : qint32 {
    Any = 0,           // every frame with the request's message id and sequence number
    PayloadLength = 1, // the frame's payload length equals expectedAckLength
    ResultCode = 2,    // the frame's first payload byte equals expectedAckResult
};

// One acknowledged request to a vehicle: the frame plus the rules for recognising, checking,
// resending and timing out its acknowledgement. A request with child requests stands for the
// whole sequence: the first child is the part currently awaited, the parent carries the common
// settings and is what its end is reported with.
//
// Built in the GUI thread and handed to the vehicle's request queue; once queued, only the queue
// touches it (under its mutex), so the sender must not change it afterwards.
class VELMORACORE_EXPORT RynCmdRequestMessage
{
public:
    RynCmdRequestMessage(quint8 receiverId, quint8 seq, quint8 msgId, RynCmdAckCheckMode ackCheckMode);
    // Receiver id, sequence number and message id come from the frame's header.
    RynCmdRequestMessage(const std::shared_ptr<_RynPFrame_t> &frame, RynCmdAckCheckMode ackCheckMode,
                         quint8 expectedAckLength, quint8 expectedAckResult, quint32 ackTimeoutMs,
                         quint8 maxResendCount);

    static std::shared_ptr<RynCmdRequestMessage> create(const std::shared_ptr<_RynPFrame_t> &frame,
                                                        RynCmdAckCheckMode ackCheckMode, quint8 expectedAckLength,
                                                        quint8 expectedAckResult, quint32 ackTimeoutMs,
                                                        quint8 maxResendCount);
    // A request judged the way the protocol answers its frame: a read by the length of the data it
    // brings back, a write or a command by its result byte, expected 0. Empty when nothing answers
    // such a frame.
    static std::shared_ptr<RynCmdRequestMessage> createForReply(const std::shared_ptr<_RynPFrame_t> &frame,
                                                                quint32 ackTimeoutMs, quint8 maxResendCount);

    quint8 receiverId() const { return m_receiverId; }
    quint8 seq() const { return m_seq; }
    quint8 msgId() const { return m_msgId; }

    // 0 (or anything that reads negative as signed) never times out.
    quint32 ackTimeoutMs() const { return m_ackTimeoutMs; }
    void setAckTimeoutMs(quint32 ms) { m_ackTimeoutMs = ms; }
    bool neverTimesOut() const { return static_cast<qint32>(m_ackTimeoutMs) <= 0; }

    quint8 maxResendCount() const { return m_maxResendCount; }
    void setMaxResendCount(quint8 count) { m_maxResendCount = count; }

    const std::shared_ptr<_RynPFrame_t> &frame() const { return m_frame; }
    void setFrame(const std::shared_ptr<_RynPFrame_t> &frame) { m_frame = frame; }

    quint8 expectedAckLength() const { return m_expectedAckLength; }
    void setExpectedAckLength(quint8 length) { m_expectedAckLength = length; }
    quint8 expectedAckResult() const { return m_expectedAckResult; }
    void setExpectedAckResult(quint8 result) { m_expectedAckResult = result; }

    RynCmdAckCheckMode ackCheckMode() const { return m_ackCheckMode; }
    void setAckCheckMode(RynCmdAckCheckMode mode) { m_ackCheckMode = mode; }

    const QList<std::shared_ptr<RynCmdRequestMessage>> &childRequests() const { return m_childRequests; }
    void addChildRequest(const std::shared_ptr<RynCmdRequestMessage> &child);
    bool hasChildRequests() const { return !m_childRequests.isEmpty(); }
    // Drops the part that has just been answered; the next one becomes current.
    void removeFirstChildRequest();

    // The part whose acknowledgement is awaited: the first child, else this request.
    const RynCmdRequestMessage &currentRequest() const;

private:
    quint8 m_receiverId = 0;
    quint8 m_seq = 0;
    quint8 m_msgId = 0;
    quint32 m_ackTimeoutMs = 1000;
    quint8 m_maxResendCount = 0;
    std::shared_ptr<_RynPFrame_t> m_frame;
    quint8 m_expectedAckLength = 0;
    quint8 m_expectedAckResult = 0;
    RynCmdAckCheckMode m_ackCheckMode = RynCmdAckCheckMode::Any;
    QList<std::shared_ptr<RynCmdRequestMessage>> m_childRequests;
};
