#pragma once

// Driving the GUI thread's event loop from a benchmark body, and the percentiles it reports.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace BenchEventLoop {

inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class Done>
bool runEventsUntil(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wakeUp; // so that the time-out is looked at even when nothing else happens
    wakeUp.start(50);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The value below which the given share of the values lie; -1 for no values.
template <class T>
T percentile(std::vector<T> values, double share)
{
    if (values.empty())
        return T(-1);
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, std::size_t(share * double(values.size())));
    return values.at(index);
}

} // namespace BenchEventLoop
