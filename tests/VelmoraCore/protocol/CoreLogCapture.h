/*
 * Swaps in a logger whose sink stores each message with its level, and puts the earlier logger
 * back on destruction. Writers and readers share one mutex, so counting or clearing can overlap
 * with logging from other threads.
 */
#pragma once

// Routes the default logger into memory for the life of the object, so a test can count the lines
// a class wrote (from any thread).

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CoreLogCapture
{
public:
    CoreLogCapture() : m_sink(std::make_shared<Sink>())
    {
        m_previous = spdlog::default_logger();
        auto logger = std::make_shared<spdlog::logger>("core-capture", m_sink);
        // A new spdlog logger starts at info, which would drop debug and trace lines before they
        // reach the sink.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    // Nested captures must end in reverse order, or the wrong logger is left as default.
    ~CoreLogCapture() { spdlog::set_default_logger(m_previous); }

    CoreLogCapture(const CoreLogCapture &) = delete;
    CoreLogCapture &operator=(const CoreLogCapture &) = delete;

    // The level must match exactly, and a line holding the text twice still adds one.
    int count(const std::string &text, spdlog::level::level_enum level) const
    {
        std::lock_guard<std::mutex> lock(m_sink->linesMutex);
        int n = 0;
        for (const auto &line : m_sink->lines) {
            if (line.level == level && line.text.find(text) != std::string::npos)
                ++n;
        }
        return n;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_sink->linesMutex);
        m_sink->lines.clear();
    }

private:
    struct Line
    {
        spdlog::level::level_enum level;
        std::string text;
    };
    struct Sink : public spdlog::sinks::base_sink<std::mutex>
    {
        // The mutex inside base_sink is protected, so the outer class needs this one to read
        // lines.
        mutable std::mutex linesMutex;
        std::vector<Line> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg &msg) override
        {
            std::lock_guard<std::mutex> lock(linesMutex);
            // The payload is only a view, valid during this call, hence the copy; it lacks the
            // pattern's timestamp and level.
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> m_sink;
    std::shared_ptr<spdlog::logger> m_previous;
};
