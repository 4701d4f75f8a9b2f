#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QByteArray>

#include <optional>

class KovAbstractLink;

// Decides what the telemetry forwarding sends to its TCP clients for one frame the station
// received, and in what form. Called in the GUI thread only.
class VELMORACORE_EXPORT TelemetryFrameTranslator
{
public:
    TelemetryFrameTranslator() = default;
    TelemetryFrameTranslator(const TelemetryFrameTranslator &) = default;
    TelemetryFrameTranslator &operator=(const TelemetryFrameTranslator &) = default;
    virtual ~TelemetryFrameTranslator();

    // frame: one whole frame as received, start bytes through checksum. No value: send nothing.
    virtual std::optional<QByteArray> translate(const QByteArray &frame, KovAbstractLink *link) = 0;
};
