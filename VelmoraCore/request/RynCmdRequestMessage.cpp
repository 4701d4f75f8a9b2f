/*
 * Builds the record of a request that awaits an acknowledgement and keeps its parts in order.
 * Identity is copied from the frame once, at construction, while the way the reply is judged is
 * either given by the caller or looked up in the protocol registry. Parts are appended at the back
 * and dropped from the front, so they are awaited in the order they were added.
 */
#include "VelmoraCore/request/RynCmdRequestMessage.h"

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

// Leaves the frame null and keeps the member defaults: a 1000 ms timeout and no resends.
RynCmdRequestMessage::RynCmdRequestMessage(quint8 receiverId, quint8 seq, quint8 msgId, RynCmdAckCheckMode ackCheckMode)
    : m_receiverId(receiverId)
    , m_seq(seq)
    , m_msgId(msgId)
    , m_ackCheckMode(ackCheckMode)
{}

// A null frame is accepted and gives zero for all three ids. A later setFrame does not update
// them.
RynCmdRequestMessage::RynCmdRequestMessage(const std::shared_ptr<_RynPFrame_t> &frame, RynCmdAckCheckMode ackCheckMode,
                                           quint8 expectedAckLength, quint8 expectedAckResult, quint32 ackTimeoutMs,
                                           quint8 maxResendCount)
    : m_receiverId(frame ? frame->rx_id : 0)
    , m_seq(frame ? frame->seq : 0)
    , m_msgId(frame ? frame->msg_id : 0)
    , m_ackTimeoutMs(ackTimeoutMs)
    , m_maxResendCount(maxResendCount)
    , m_frame(frame)
    , m_expectedAckLength(expectedAckLength)
    , m_expectedAckResult(expectedAckResult)
    , m_ackCheckMode(ackCheckMode)
{}

std::shared_ptr<RynCmdRequestMessage> RynCmdRequestMessage::create(const std::shared_ptr<_RynPFrame_t> &frame,
                                                                   RynCmdAckCheckMode ackCheckMode,
                                                                   quint8 expectedAckLength, quint8 expectedAckResult,
                                                                   quint32 ackTimeoutMs, quint8 maxResendCount)
{
    return std::make_shared<RynCmdRequestMessage>(frame, ackCheckMode, expectedAckLength, expectedAckResult,
                                                  ackTimeoutMs, maxResendCount);
}

namespace {
// expectedAckLength is one byte wide.
constexpr bool lengthRulesFitTheRequest()
{
    for (const RynProtoRegistry::ReplyRule &rule : RynProtoRegistry::kReplyRules) {
        // Only length rules are checked, since createForReply narrows no other rule's length: 256
        // would become 0 and match an empty reply instead.
        if (rule.check == RynProtoRegistry::AckCheck::PayloadLength && rule.replyLength > 0xFF)
            return false;
    }
    return true;
}
static_assert(lengthRulesFitTheRequest(), "a reply judged by its length must fit expectedAckLength");
} // namespace

std::shared_ptr<RynCmdRequestMessage> RynCmdRequestMessage::createForReply(const std::shared_ptr<_RynPFrame_t> &frame,
                                                                           quint32 ackTimeoutMs, quint8 maxResendCount)
{
    if (!frame)
        return {};
    // The lookup depends on whether the payload is empty as well as on the message id.
    const RynProtoRegistry::ReplyRule *rule = RynProtoRegistry::replyRuleFor(frame->msg_id, frame->len == 0);
    if (!rule)
        return {};
    if (rule->check == RynProtoRegistry::AckCheck::PayloadLength)
        return create(frame, RynCmdAckCheckMode::PayloadLength, static_cast<quint8>(rule->replyLength), 0, ackTimeoutMs,
                      maxResendCount);
    return create(frame, RynCmdAckCheckMode::ResultCode, 0, 0, ackTimeoutMs, maxResendCount);
}

void RynCmdRequestMessage::addChildRequest(const std::shared_ptr<RynCmdRequestMessage> &child)
{
    // Null is skipped because currentRequest dereferences the first child unchecked.
    if (child)
        m_childRequests.append(child);
}

void RynCmdRequestMessage::removeFirstChildRequest()
{
    if (!m_childRequests.isEmpty())
        m_childRequests.removeFirst();
}

// Once the last child is removed this returns the parent itself, so hasChildRequests must tell
// whether parts remain. The reference does not keep a child alive after its removal.
const RynCmdRequestMessage &RynCmdRequestMessage::currentRequest() const
{
    return m_childRequests.isEmpty() ? *this : *m_childRequests.first();
}
