/*
 * Swaps the default logger of spdlog for one that keeps each record in memory, and puts the
 * earlier one back on destruction. Records arrive through the nested sink, which appends them
 * under its own mutex; the reading methods take the same mutex, so other threads may log
 * meanwhile. Nested captures must end in reverse order, as each restores the logger it found.
 */
#pragma once

// Captures what the default logger writes, so tests can check the lines a class logs.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KovTestLogCapture
{
public:
    struct Line
    {
        spdlog::level::level_enum level;
        std::string text;
    };

    KovTestLogCapture()
        : m_sink(std::make_shared<Sink>())
    {
        m_previous = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("capture", m_sink);
        // A new spdlog logger starts at info level and would drop debug lines.
        logger->set_level(spdlog::level::debug);
        spdlog::set_default_logger(logger);
    }

    ~KovTestLogCapture() { spdlog::set_default_logger(m_previous); }

    KovTestLogCapture(const KovTestLogCapture &) = delete;
    KovTestLogCapture &operator=(const KovTestLogCapture &) = delete;

    std::vector<Line> lines() const
    {
        // The copy lets callers walk the lines without holding the lock.
        std::lock_guard<std::mutex> lock(m_sink->linesMutex);
        return m_sink->lines;
    }

    // Texts of the lines that contain the given piece.
    QStringList matching(const std::string &piece) const
    {
        QStringList found;
        for (const auto &line : lines()) {
            if (line.text.find(piece) != std::string::npos)
                found << QString::fromStdString(line.text);
        }
        return found;
    }

    int count(const std::string &piece) const { return static_cast<int>(matching(piece).size()); }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_sink->linesMutex);
        m_sink->lines.clear();
    }

private:
    struct Sink : public spdlog::sinks::base_sink<std::mutex>
    {
        mutable std::mutex linesMutex;
        std::vector<Line> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg &msg) override
        {
            std::lock_guard<std::mutex> lock(linesMutex);
            // The payload is a view that ends with the call, so its bytes are copied by length.
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_previous;
};
