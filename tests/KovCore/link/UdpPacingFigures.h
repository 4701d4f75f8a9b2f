#pragma once

// What the pacer and read loop tests feed their fake clock and simulated socket with.

#include "KovCore/link/KovUdpReadPacer.h"

#include <chrono>

namespace UdpPacingFigures {

// What a stock kernel reports for its largest receive buffer (net.core.rmem_max doubled), and what
// it charges a small datagram on loopback.
constexpr int kStockBuffer = 425984;
constexpr int kChargeBytes = 768;

// Any steady-clock reading far from its epoch, as a real one is.
inline const KovUdpReadPacer::TimePoint kStart = KovUdpReadPacer::TimePoint(std::chrono::seconds(1000));

inline KovUdpReadPacer::TimePoint at(qint64 us)
{
    return kStart + std::chrono::microseconds(us);
}

} // namespace UdpPacingFigures
