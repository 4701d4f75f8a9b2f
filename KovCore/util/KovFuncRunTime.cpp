/*
 * Measures elapsed milliseconds and logs them in two ways. The tool reads the clock in its
 * constructor and destructor and warns when the difference exceeds its threshold. The stat sums
 * named stretches between start and stop, logs a summary and clears itself for the next run, while
 * the guard ties that start and stop to a scope. Durations come from the steady clock; the wall
 * clock only supplies the reported start and stop times.
 */
#include "KovCore/util/KovFuncRunTimeStat.h"
#include "KovCore/util/KovFuncRunTimeStatGuard.h"
#include "KovCore/util/KovFuncRunTimeTool.h"

#include <QDateTime>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <chrono>

namespace {

qint64 runTimeClockMs()
{
    using namespace std::chrono;
    // Offset by one so that 0 can keep meaning "no time taken yet".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

quint64 wallClockMs()
{
    return static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

// A null name becomes an empty string, because building a std::string from a null pointer is
// undefined.
KovFuncRunTimeTool::KovFuncRunTimeTool(const char *name, int threshold, bool verbose)
    : m_name(name ? name : "")
    , m_threshold(threshold)
    , m_verbose(verbose)
{
    m_beginTime = getCurrentMilliseconds();
    if (m_verbose)
        spdlog::debug("<FuncRunTime> [{}] begin:{}", m_name, m_beginTime);
}

KovFuncRunTimeTool::~KovFuncRunTimeTool()
{
    const qint64 endTime = getCurrentMilliseconds();
    if (m_verbose)
        spdlog::debug("<FuncRunTime> [{}] end  :{}", m_name, endTime);
    // The limit itself still passes: with a threshold of 100, a cost of 100 stays silent and 101
    // is logged.
    const qint64 cost = endTime - m_beginTime;
    if (cost <= m_threshold)
        return;
    // In verbose mode begin and end were already logged on their own, so the warning carries just
    // the cost.
    if (m_verbose)
        spdlog::warn("<FuncRunTime> [{}] cost:{}", m_name, cost);
    else
        spdlog::warn("<FuncRunTime> [{}]  begin:{}, end:{}, cost:{}", m_name, m_beginTime, endTime, cost);
}

qint64 KovFuncRunTimeTool::getCurrentMilliseconds()
{
    return runTimeClockMs();
}

KovFuncRunTimeStat::KovFuncRunTimeStat(const std::string &name) : m_name(name) {}

KovFuncRunTimeStat::~KovFuncRunTimeStat() = default;

void KovFuncRunTimeStat::start()
{
    // A start during a run is ignored, so the run keeps its first start time and its stretches.
    if (m_running)
        return;
    m_running = true;
    m_startTime = wallClockMs();
    m_monotonicStart = runTimeClockMs();
}

// Calls with one name alternate between opening and closing. Calls at 10, 25, 40 and 47 open,
// close with 15, reopen and close with 7, which leaves a sum of 22 over 2 stretches. The entry
// stays in the map with 0 once closed.
void KovFuncRunTimeStat::updateTimePoint(const std::string &name)
{
    if (!m_running)
        return;
    const qint64 now = runTimeClockMs();
    auto point = m_openPoints.find(name);
    if (point == m_openPoints.end()) {
        m_openPoints.emplace(name, now);
        return;
    }
    if (point->second == 0) {
        point->second = now;
        return;
    }
    const qint64 cost = now - point->second;
    point->second = 0;
    auto fragment = m_fragments.find(name);
    if (fragment == m_fragments.end()) {
        m_fragments.emplace(name, std::make_pair(cost, 1));
    } else {
        fragment->second.first += cost;
        fragment->second.second += 1;
    }
}

void KovFuncRunTimeStat::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // Read before the summary is built, so formatting and logging do not count towards the total.
    const qint64 totalCost = runTimeClockMs() - m_monotonicStart;
    m_stopTime = wallClockMs();

    nlohmann::json summary = nlohmann::json::object();
    summary["name"] = m_name;
    summary["start"] = m_startTime;
    summary["stop"] = m_stopTime;
    summary["totalCost"] = static_cast<quint64>(totalCost);
    // Only closed stretches appear here; one still open at stop() is left out and dropped by the
    // clearing below.
    if (!m_fragments.empty()) {
        nlohmann::json fragments = nlohmann::json::object();
        for (const auto &[name, fragment] : m_fragments)
            fragments[name] = nlohmann::json::array({fragment.first, fragment.second});
        summary["fragments"] = fragments;
    }
    // By default dump() throws on invalid UTF-8. The replace handler substitutes such bytes
    // instead, which matters because names are arbitrary strings and the guard calls stop() from a
    // destructor, where an escaping exception would end the program.
    spdlog::debug("<FuncRunTimeStat> {}", summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    spdlog::debug("<FuncRunTimeStat> start: {}, stop: {}", m_startTime, m_stopTime);

    m_startTime = 0;
    m_stopTime = 0;
    m_monotonicStart = 0;
    m_fragments.clear();
    m_openPoints.clear();
}

// The guard does not own the stat, which must outlive it because the destructor calls stop() on
// it.
KovFuncRunTimeStatGuard::KovFuncRunTimeStatGuard(KovFuncRunTimeStat *stat) : m_stat(stat)
{
    if (m_stat)
        m_stat->start();
}

KovFuncRunTimeStatGuard::~KovFuncRunTimeStatGuard()
{
    if (m_stat)
        m_stat->stop();
}
