#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>

// Keeps the frame cutter's dropped-byte warnings to a few lines per second: whoever can reach an
// open port can send garbage, and one line per dropped byte would let them fill the disk. Lines
// over the quota are counted, and the count is written as one summary line once their window has
// ended (at the next warning or flush) or when the limiter goes.
//
// Any thread; the lines are written outside the limiter's lock.
class VELMORACORE_EXPORT RynParseWarningLimiter
{
public:
    // Milliseconds of a monotonic clock; tests pass their own.
    using Clock = std::function<qint64()>;

    static constexpr int kLinesPerWindow = 5;
    static constexpr int kWindowMs = 1000;

    explicit RynParseWarningLimiter(Clock clock = {});
    ~RynParseWarningLimiter();

    RynParseWarningLimiter(const RynParseWarningLimiter &) = delete;
    RynParseWarningLimiter &operator=(const RynParseWarningLimiter &) = delete;

    struct Warning
    {
        const char *text = nullptr;
        qint64 times = 0;
    };

    // The same warning, times times over: written while the window's quota lasts, counted after.
    void warn(const char *text, qint64 times = 1) { warn({Warning{text, times}}); }
    // Several warnings, the quota going to them in order, for one lock and one look at the clock:
    // a cutter reports what a whole chunk dropped at once rather than a call per damaged frame.
    void warn(std::initializer_list<Warning> warnings);
    // Writes the summary of an ended window. Costs one atomic load while nothing is suppressed.
    void flush();

private:
    // Under m_mutex: starts a new window when the current one has ended; returns the number of
    // lines the ended window suppressed and its length through windowMs.
    qint64 rollWindow(qint64 nowMs, qint64 &windowMs);
    static void writeSummary(qint64 suppressed, qint64 windowMs);

    Clock m_clock;
    std::mutex m_mutex;
    qint64 m_windowStartMs = 0;
    bool m_windowStarted = false;
    int m_writtenInWindow = 0;
    qint64 m_suppressedInWindow = 0;
    std::atomic_bool m_hasSuppressed{false};
};
