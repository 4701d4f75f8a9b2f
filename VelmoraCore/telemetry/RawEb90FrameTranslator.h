#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/telemetry/TelemetryFrameTranslator.h"

// Passes telemetry frames on byte for byte, as the vehicle sent them; everything else is held back.
class VELMORACORE_EXPORT RawEb90FrameTranslator : public TelemetryFrameTranslator
{
public:
    RawEb90FrameTranslator() = default;

    // At least a whole empty frame, with a message id in the telemetry block.
    static bool isTelemetryFrame(const QByteArray &frame);

    std::optional<QByteArray> translate(const QByteArray &frame, KovAbstractLink *link) override;
};
