#pragma once

#include <string>

// Tells the backend about a command an operator gave a local vehicle. Fire and forget: the caller
// never waits for, nor learns about, the report's fate. Implementations derive from QObject first
// and this interface second; vehicles hold them weakly.
class OskEventReporter
{
public:
    virtual ~OskEventReporter() = default;

    // localCreateTime: wall clock, ms since the Unix epoch.
    virtual void reportUavEvent(int eventId, long long localCreateTime, const std::string &details) = 0;
};
