#pragma once

#include <QtGlobal>

// A consistent copy of one vehicle's downlink loss counters, taken at one moment.
struct RynLinkLossStatsSnapshot
{
    quint64 downTelemetryWindowCount = 0;
    quint64 downTelemetryActiveWindowCount = 0;
    quint64 downTelemetrySilentWindowCount = 0;
    double downTelemetrySilentRate = 0.0; // silent windows / windows started
    quint64 downAckExpectedCount = 0;
    quint64 downAckRecvCount = 0;
    quint64 downAckLostCount = 0;
    double downAckLossRate = 0.0; // lost acknowledgements / expected ones
};
