#pragma once

#include "VelmoraCore/request/RynRequestTimings.h"

// Request timings for the tests that wait for acknowledgements or their time-outs: the vehicle's
// queue looks for late ones every 20 ms instead of every 500 ms, so a time-out is seen within 20 ms
// of being due. How long an answer is waited for and how often a command is sent again stay the
// station's unless the test gives its own.
constexpr int kFastCheckPeriodMs = 20;

inline RynRequestTimings fastRequestTimings(quint32 ackTimeoutMs = RynRequestTimings().cmdAckTimeoutMs,
                                            quint8 maxResendCount = RynRequestTimings().cmdMaxResendCount)
{
    RynRequestTimings timings;
    timings.checkPeriodMs = kFastCheckPeriodMs;
    timings.cmdAckTimeoutMs = ackTimeoutMs;
    timings.cmdMaxResendCount = maxResendCount;
    return timings;
}
