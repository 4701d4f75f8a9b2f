#pragma once

#include <QtGlobal>

// The time figures of a vehicle's requests. The defaults are the station's; tests hand shorter ones
// so that only one test per behaviour waits out the real figures. With the defaults an unanswered
// command is sent three times and reported 6.0 to 7.5 s after its first send.
struct RynRequestTimings
{
    int checkPeriodMs = 500;        // how often the queue's thread looks for late acknowledgements
    quint32 cmdAckTimeoutMs = 2000; // a flight command's wait for its acknowledgement, after each send
    quint8 cmdMaxResendCount = 2;
};
