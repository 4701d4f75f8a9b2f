/*
 * Meters warnings in time windows: under the mutex, warn claims lines from the window's quota and
 * counts the excess, then logs after unlocking. No timer ends a window; a later warn or flush
 * rolls it over, so a summary may cover more than kWindowMs.
 */
#include "VelmoraCore/protocol/RynParseWarningLimiter.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

namespace {

qint64 steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// An empty Clock falls back to the steady clock, so m_clock is always callable.
RynParseWarningLimiter::RynParseWarningLimiter(Clock clock) : m_clock(clock ? std::move(clock) : Clock(steadyNowMs)) {}

RynParseWarningLimiter::~RynParseWarningLimiter()
{
    // Whatever was held back still gets its line, even from a window that has not ended.
    if (m_suppressedInWindow > 0)
        writeSummary(m_suppressedInWindow, std::max<qint64>(0, m_clock() - m_windowStartMs));
}

void RynParseWarningLimiter::warn(std::initializer_list<Warning> warnings)
{
    qint64 total = 0;
    for (const Warning &warning : warnings)
        total += qMax<qint64>(0, warning.times);
    if (total == 0)
        return;
    qint64 endedSuppressed = 0;
    qint64 endedWindowMs = 0;
    qint64 lines = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        endedSuppressed = rollWindow(m_clock(), endedWindowMs);
        // With 3 lines already written and 4 due, 2 are written and 2 counted as suppressed.
        lines = std::min<qint64>(total, kLinesPerWindow - m_writtenInWindow);
        m_writtenInWindow += int(lines);
        if (total > lines) {
            m_suppressedInWindow += total - lines;
            m_hasSuppressed.store(true, std::memory_order_relaxed);
        }
    }
    // Written before the new lines, so the log keeps the windows in order.
    if (endedSuppressed > 0)
        writeSummary(endedSuppressed, endedWindowMs);
    for (const Warning &warning : warnings) {
        for (qint64 i = 0; i < warning.times && lines > 0; ++i, --lines)
            spdlog::warn(warning.text);
    }
}

void RynParseWarningLimiter::flush()
{
    // Only a hint, hence relaxed: the counts are read under the mutex, and a stale false just
    // leaves the summary to a later call.
    if (!m_hasSuppressed.load(std::memory_order_relaxed))
        return;
    qint64 endedSuppressed = 0;
    qint64 endedWindowMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        endedSuppressed = rollWindow(m_clock(), endedWindowMs);
    }
    if (endedSuppressed > 0)
        writeSummary(endedSuppressed, endedWindowMs);
}

qint64 RynParseWarningLimiter::rollWindow(qint64 nowMs, qint64 &windowMs)
{
    if (m_windowStarted && nowMs - m_windowStartMs < kWindowMs)
        return 0;
    const qint64 suppressed = m_suppressedInWindow;
    // On the first call this measures from 0, but nothing is suppressed then, so callers ignore
    // it.
    windowMs = nowMs - m_windowStartMs;
    m_windowStarted = true;
    m_windowStartMs = nowMs;
    m_writtenInWindow = 0;
    m_suppressedInWindow = 0;
    m_hasSuppressed.store(false, std::memory_order_relaxed);
    return suppressed;
}

void RynParseWarningLimiter::writeSummary(qint64 suppressed, qint64 windowMs)
{
    spdlog::warn("<Protocol> parse result warnings suppressed: {} lines over {} ms", suppressed, windowMs);
}
