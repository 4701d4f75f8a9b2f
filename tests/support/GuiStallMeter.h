#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

// Measures how long the thread's event loop was held: a timer asks to run every few
// milliseconds, and the longest gap between two of its runs is what a user would have seen as a
// frozen window. The processor time the thread spent meanwhile tells a hold by work in the thread
// from one by a machine too busy to give it a core.
class GuiStallMeter : public QObject
{
public:
    // The longest hold a test accepts while work meant to run elsewhere goes on: far below the
    // seconds a parse of a big input takes in the thread, above what a busy machine's scheduling
    // adds to a free one.
    static constexpr qint64 kFreeThreadMs = 500;

    explicit GuiStallMeter(int periodMs = 5) : m_periodMs(periodMs)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(periodMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 gap = m_clock.restart();
            m_longest = std::max(m_longest, gap);
            const double cpuMs = threadCpuMs();
            m_longestCpu = std::max(m_longestCpu, cpuMs - m_cpuAtLast);
            m_cpuAtLast = cpuMs;
            m_onTimeInARow = gap <= 2 * m_periodMs ? m_onTimeInARow + 1 : 0;
            ++m_ticks;
        });
        m_cpuStart = m_cpuAtLast = threadCpuMs();
        m_clock.start();
        m_timer.start();
    }

    // The longest gap so far, the one still open included.
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed()); }
    // The processor time the thread spent in the longest closed gap, by that measure: the
    // thread's own work, which a busy machine does not stretch.
    double longestCpuMs() const { return m_longestCpu; }
    // Processor time the thread spent since the meter was made.
    qint64 busyMs() const { return qint64(threadCpuMs() - m_cpuStart); }
    // Longest figures from now on (the gap open now counts in whole).
    void restart()
    {
        m_longest = 0;
        m_longestCpu = 0;
    }
    int ticks() const { return m_ticks; }
    // Ticks in a row that came at most a period late.
    int onTimeInARow() const { return m_onTimeInARow; }

private:
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    const int m_periodMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    double m_longestCpu = 0;
    double m_cpuStart = 0;
    double m_cpuAtLast = 0;
    int m_ticks = 0;
    int m_onTimeInARow = 0;
};
