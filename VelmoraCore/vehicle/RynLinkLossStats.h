#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"
#include "VelmoraCore/vehicle/RynLinkLossStatsSnapshot.h"

#include <mutex>

// Downlink loss counters of one vehicle: telemetry request windows and command acknowledgements.
// Marks come from the GUI thread, the request-queue thread and the telemetry request task; one
// mutex guards every counter so a snapshot never mixes two moments.
class VELMORACORE_EXPORT RynLinkLossStats
{
public:
    RynLinkLossStats() = default;
    ~RynLinkLossStats() = default;

    RynLinkLossStats(const RynLinkLossStats &) = delete;
    RynLinkLossStats &operator=(const RynLinkLossStats &) = delete;

    void markTelemetryWindowStarted();
    void markTelemetryWindowActive();
    void markTelemetryWindowSilent();

    void markAckExpected();
    void markAckReceived();
    void markAckLost();

    void reset();
    RynLinkLossStatsSnapshot snapshot() const;

private:
    static double rate(quint64 numerator, quint64 denominator);

    mutable std::mutex m_mutex;
    quint64 m_teleWindowStarted = 0;
    quint64 m_teleWindowActive = 0;
    quint64 m_teleWindowSilent = 0;
    quint64 m_ackExpected = 0;
    quint64 m_ackReceived = 0;
    quint64 m_ackLost = 0;
};
