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

    explicit GuiStallMeter(int periodMs = 5)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(periodMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_cpuStart = threadCpuMs();
        m_clock.start();
        m_timer.start();
    }

    // The longest gap so far, the one still open included.
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed()); }
    // Processor time the thread spent since the meter was made.
    qint64 busyMs() const { return threadCpuMs() - m_cpuStart; }

private:
    static qint64 threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    qint64 m_cpuStart = 0;
};
