#pragma once

// The stream the station-side benchmarks feed: heartbeats and telemetry of a few vehicles, as a
// link delivers them, and the CPU clock of the whole process they report with.

#include "VelmoraProtocol/frame/RynPFrame.h"
#include "VelmoraProtocol/frame/RynProtoHelper.h"

#include <QByteArray>

#include <ctime>
#include <vector>

namespace BenchTelemetryStream {

constexpr int kVehicles = 4;

struct Kind
{
    uint8_t msgId;
    int length;
};
inline constexpr Kind kKinds[] = {{0x00, 0},  {0x21, 30}, {0x22, 60}, {0x23, 38},
                                  {0x24, 48}, {0x25, 28}, {0x26, 98}, {0x2F, 80}};

// Frame i: telemetry rounds of seven messages, a heartbeat before every fifth round (one a
// second at five rounds a second); the vehicles take turns round by round.
inline QByteArray packed(int i)
{
    const int inCycle = i % 36;
    const Kind &kind = inCycle == 0 ? kKinds[0] : kKinds[1 + (inCycle - 1) % 7];
    std::vector<uint8_t> payload(kind.length);
    for (int b = 0; b < kind.length; ++b)
        payload[b] = uint8_t(i * 7 + b);
    _RynPFrame_t frame;
    RynProtoHelper::packRynProtoFrame(frame, uint8_t(1 + (i / 7) % kVehicles), 0x81, uint8_t(i), kind.msgId, payload);
    std::vector<uint8_t> bytes;
    RynProtoHelper::rynPFrameToSendBytes(bytes, frame);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

inline double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds of every thread of the process.
inline double processCpuSeconds()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// CPU seconds of the calling thread.
inline double threadCpuSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

} // namespace BenchTelemetryStream
