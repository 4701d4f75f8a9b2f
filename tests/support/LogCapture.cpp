/*
 * Puts a logger of its own in place of spdlog's default one, so that whatever is logged through
 * the default logger lands in a list in memory. The queries each work on a fresh copy of that
 * list, so logging may go on in other threads meanwhile.
 */
#include "tests/support/LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex>
{
public:
    std::vector<Line> lines() const
    {
        // Readers come in without the base sink's lock, so the list has a mutex of its own, taken
        // here and on writing.
        std::lock_guard<std::mutex> lock(m_linesMutex);
        return m_lines;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        m_lines.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        std::lock_guard<std::mutex> lock(m_linesMutex);
        // The payload is only a view into the message being logged, so its text is copied to
        // outlast the call.
        m_lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    mutable std::mutex m_linesMutex;
    std::vector<Line> m_lines;
};

LogCapture::LogCapture(spdlog::level::level_enum level, Restore restore)
    : m_sink(std::make_shared<Sink>())
    , m_previous(spdlog::default_logger())
    , m_restore(restore)
{
    auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
    // Messages below this level are dropped before they reach the sink.
    logger->set_level(level);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture()
{
    if (m_restore == Restore::OnDestruction)
        spdlog::set_default_logger(m_previous);
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    return m_sink->lines();
}

QStringList LogCapture::texts() const
{
    QStringList texts;
    for (const Line &line : lines())
        texts << QString::fromStdString(line.text);
    return texts;
}

QStringList LogCapture::matching(const QString &piece) const
{
    QStringList found;
    for (const QString &text : texts()) {
        if (text.contains(piece))
            found << text;
    }
    return found;
}

int LogCapture::count(const QString &piece) const
{
    // Counts lines, not occurrences: a line holding the piece twice adds one.
    return static_cast<int>(matching(piece).size());
}

int LogCapture::count(const QString &piece, spdlog::level::level_enum level) const
{
    int n = 0;
    for (const Line &line : lines()) {
        // The level must be equal, so counting warnings leaves errors out.
        if (line.level == level && QString::fromStdString(line.text).contains(piece))
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    m_sink->clear();
}
