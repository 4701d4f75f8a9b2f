/*
 * Lets telemetry frames through unchanged and answers std::nullopt for the rest, judging by length
 * and message id alone.
 */
#include "VelmoraCore/telemetry/RawEb90FrameTranslator.h"

#include "VelmoraProtocol/frame/RynProtoHelper.h"
#include "VelmoraProtocol/registry/RynProtoRegistry.h"

namespace {
// Start bytes (2), sender, receiver, sequence number, then the message id.
constexpr int kMsgIdOffset = 5;
} // namespace

bool RawEb90FrameTranslator::isTelemetryFrame(const QByteArray &frame)
{
    // Comes before the read of the message id, as a shorter frame may have no byte at that offset.
    if (frame.size() < RYNPROTO_FRAME_OVERHEAD)
        return false;
    return RynProtoRegistry::inTelemetryBlock(static_cast<uint8_t>(frame.at(kMsgIdOffset)));
}

std::optional<QByteArray> RawEb90FrameTranslator::translate(const QByteArray &frame, KovAbstractLink *)
{
    if (!isTelemetryFrame(frame))
        return std::nullopt;
    return frame;
}
