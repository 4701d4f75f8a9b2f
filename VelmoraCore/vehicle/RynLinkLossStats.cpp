/*
 * Counts how the telemetry windows and acknowledgements of one vehicle turn out, and works out two
 * loss rates from them on demand. Each mark adds one to one counter under the mutex; pairing a
 * start with its outcome is left to the callers. Rates are computed while a snapshot is taken and
 * are not stored.
 */
#include "VelmoraCore/vehicle/RynLinkLossStats.h"

void RynLinkLossStats::markTelemetryWindowStarted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_teleWindowStarted;
}

void RynLinkLossStats::markTelemetryWindowActive()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_teleWindowActive;
}

void RynLinkLossStats::markTelemetryWindowSilent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_teleWindowSilent;
}

void RynLinkLossStats::markAckExpected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ackExpected;
}

void RynLinkLossStats::markAckReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ackReceived;
}

void RynLinkLossStats::markAckLost()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ackLost;
}

// All six counters go to zero under one lock, so a snapshot sees either the old counts or none.
void RynLinkLossStats::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_teleWindowStarted = 0;
    m_teleWindowActive = 0;
    m_teleWindowSilent = 0;
    m_ackExpected = 0;
    m_ackReceived = 0;
    m_ackLost = 0;
}

RynLinkLossStatsSnapshot RynLinkLossStats::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    RynLinkLossStatsSnapshot snap;
    snap.downTelemetryWindowCount = m_teleWindowStarted;
    snap.downTelemetryActiveWindowCount = m_teleWindowActive;
    snap.downTelemetrySilentWindowCount = m_teleWindowSilent;
    // Divided by what was started, not by the settled outcomes: an open window or an awaited
    // acknowledgement weighs in the denominator only.
    snap.downTelemetrySilentRate = rate(m_teleWindowSilent, m_teleWindowStarted);
    snap.downAckExpectedCount = m_ackExpected;
    snap.downAckRecvCount = m_ackReceived;
    snap.downAckLostCount = m_ackLost;
    snap.downAckLossRate = rate(m_ackLost, m_ackExpected);
    return snap;
}

// With nothing started the rate is 0.0 instead of a division by zero. The casts come before the
// division because integers would truncate: 3 of 12 gives 0.25, not 0.
double RynLinkLossStats::rate(quint64 numerator, quint64 denominator)
{
    if (denominator == 0) {
        return 0.0;
    }
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}
