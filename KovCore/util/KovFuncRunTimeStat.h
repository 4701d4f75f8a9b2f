#pragma once

#include "KovCore/KovCoreGlobal.h"

#include <QtGlobal>

#include <map>
#include <string>
#include <utility>

// Times a run made of named stretches: between start() and stop(), two updateTimePoint() calls
// with one name open and close a stretch; stop() logs one JSON summary with the total time and,
// per name, the summed time and the number of closed stretches. Not synchronised: one thread at a
// time. Start and stop are reported as wall-clock times; every duration is measured on a monotonic
// clock, so a clock adjustment during a run cannot make a cost negative.
class KOVCORE_EXPORT KovFuncRunTimeStat
{
public:
    explicit KovFuncRunTimeStat(const std::string &name = std::string());
    KovFuncRunTimeStat(const KovFuncRunTimeStat &) = default;
    KovFuncRunTimeStat &operator=(const KovFuncRunTimeStat &) = default;
    ~KovFuncRunTimeStat();

    void start();
    void updateTimePoint(const std::string &name);
    void stop();

private:
    bool m_running = false;
    std::string m_name;
    quint64 m_startTime = 0;
    quint64 m_stopTime = 0;
    qint64 m_monotonicStart = 0;
    std::map<std::string, std::pair<qint64, qint32>> m_fragments;
    // Monotonic time at which the stretch of that name was opened; 0 while none is open.
    std::map<std::string, qint64> m_openPoints;
};
